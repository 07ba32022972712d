// A scripted input backend: attached controllers whose state the test
// sets, a mouse whose events it queues, and a force-feedback device that
// records what is sent to it. Installed for the life of the object.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.h"

struct FakeController {
  std::string name = "Fake Stick";
  plat::PadType type = plat::PadType::kJoystick;
  int32_t axes = 2;
  int32_t buttons = 4;
  bool forcefeedback = false;
  // Objects the controller has; empty: the first `axes` of X, Y, Z, Rz,
  // slider 0, slider 1 and the first `buttons` buttons.
  std::vector<uint32_t> objects;
  bool openfails = false;
  plat::InputResult coop = plat::InputResult::kOk;
  plat::InputResult acquire = plat::InputResult::kOk;
  plat::InputResult poll = plat::InputResult::kOk;
  plat::InputResult read = plat::InputResult::kOk;
  plat::InputResult capsresult = plat::InputResult::kOk;
  plat::PadState state{};

  // Counters.
  int32_t acquires = 0;
  int32_t polls = 0;
  int32_t capsreads = 0;
  bool opened = false;
  bool acquired = false;
  uint32_t gain = 10000;
  plat::InputResult gainresult = plat::InputResult::kOk;  // what setting the gain answers
  std::vector<plat::FfCommand> commands;
};

struct FakeEffect : plat::Effect {
  int32_t controller = -1;
  plat::EffectDesc created{};  // as created
  plat::EffectDesc desc{};     // as the device has it now
  bool downloaded = false;
  bool playing = false;
  int32_t starts = 0;
  int32_t stops = 0;
  int32_t downloads = 0;
  int32_t unloads = 0;
  struct Send {
    uint32_t which;
    plat::EffectDesc desc;
  };
  std::vector<Send> sends;
};

class FakeInput : public plat::InputBackend {
 public:
  FakeInput();
  ~FakeInput() override;

  // Adds a controller and returns its index.
  int32_t attach(const FakeController& c = FakeController());
  FakeController& pad(int32_t i) { return pads_[static_cast<size_t>(i)]; }
  // Sets an axis (0..5 as X, Y, Z, Rz, slider 0, slider 1) of a controller.
  void setaxis(int32_t i, int32_t axis, int32_t value);
  void setbutton(int32_t i, int32_t button, bool down);

  // Effects in creation order.
  std::vector<FakeEffect*> effects;
  // Every call as a line, for order checks.
  std::vector<std::string> log;
  void clearlog() { log.clear(); }

  bool startok = true;
  bool started = false;
  bool mouseopenfails = false;
  plat::InputResult mouseresult = plat::InputResult::kOk;
  plat::InputResult mousecoop = plat::InputResult::kOk;
  std::deque<plat::MouseEvent> mouseevents;
  // Held while the mouse is read: a test queueing events from another
  // thread while a loop runs holds it too.
  std::mutex mouselock;
  int32_t mouseacquires = 0;
  int32_t mouseflushes = 0;
  int32_t createfailsafter = -1;  // fail creations once this many exist

  bool start() override;
  void stop() override;
  int32_t count_pads() override;
  bool describe_pad(int32_t index, plat::PadDesc* out) override;
  plat::Pad* open_pad(int32_t index) override;
  plat::Pad* open_mouse(int32_t buffersize) override;
  void close(plat::Pad* p) override;
  plat::InputResult set_cooperative(plat::Pad* p, plat::Window* w, uint32_t flags) override;
  plat::InputResult acquire(plat::Pad* p) override;
  plat::InputResult unacquire(plat::Pad* p) override;
  plat::InputResult caps(plat::Pad* p, plat::PadCaps* out) override;
  bool has_object(plat::Pad* p, uint32_t offset) override;
  plat::InputResult poll(plat::Pad* p) override;
  plat::InputResult read_state(plat::Pad* p, plat::PadState* out) override;
  plat::InputResult read_mouse(plat::Pad* mouse, plat::MouseEvent* events, int32_t max, int32_t* n) override;
  plat::InputResult ff_command(plat::Pad* p, plat::FfCommand c) override;
  plat::InputResult ff_set_gain(plat::Pad* p, uint32_t gain) override;
  plat::Effect* create_effect(plat::Pad* p, const plat::EffectDesc& d) override;
  plat::InputResult set_effect(plat::Effect* e, const plat::EffectDesc& d, uint32_t which) override;
  plat::InputResult download(plat::Effect* e) override;
  plat::InputResult unload(plat::Effect* e) override;
  plat::InputResult start_effect(plat::Effect* e) override;
  plat::InputResult stop_effect(plat::Effect* e) override;
  bool effect_playing(plat::Effect* e) override;
  void release_effect(plat::Effect* e) override;

 private:
  struct Handle : plat::Pad {
    int32_t index;  // -1 the mouse
    int32_t buffersize = 0;
    bool acquired = false;
  };
  FakeController* of(plat::Pad* p);
  std::deque<FakeController> pads_;
  std::vector<Handle*> handles_;
};

// Type-specific blocks of a sent or created description.
plat::FfConstant constantof(const plat::EffectDesc& d);
plat::FfPeriodic periodicof(const plat::EffectDesc& d);
void conditionsof(const plat::EffectDesc& d, plat::FfCondition out[2]);
