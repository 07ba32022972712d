/*
 * Plays an input layer entirely in memory: answers come from fields the test sets, and calls leave
 * counters, flags and log lines behind for it to check. Pads and the mouse share one handle type,
 * whose index is a position in pads_ or -1 for the mouse, and of() turns a handle into its
 * controller or null. Handles live until close() or the destructor. Effects stay in the effects
 * vector even after release, so their position there is the number the log uses.
 */
#include "tests/frontend_pc/fakeinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Same order as the axis numbers of setaxis(), so a controller with axes = 2 has X and Y.
constexpr uint32_t kAxisOffsets[6] = {plat::kPadX,  plat::kPadY,       plat::kPadZ,
                                      plat::kPadRz, plat::kPadSlider0, plat::kPadSlider1};

const char* commandname(plat::FfCommand c) {
  switch (c) {
    case plat::FfCommand::kReset: return "reset";
    case plat::FfCommand::kStopAll: return "stopall";
    case plat::FfCommand::kPause: return "pause";
    case plat::FfCommand::kContinue: return "continue";
    case plat::FfCommand::kActuatorsOn: return "actuatorson";
    case plat::FfCommand::kActuatorsOff: return "actuatorsoff";
  }
  return "?";
}

int32_t effectindex(const std::vector<FakeEffect*>& v, const plat::Effect* e) {
  for (size_t i = 0; i < v.size(); i++)
    if (v[i] == e) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

FakeInput::FakeInput() { plat::set_input_backend(this); }

FakeInput::~FakeInput() {
  // Uninstalled first, so the installed backend is never one whose handles are already freed.
  plat::set_input_backend(nullptr);
  // Includes the released effects, which release_effect() only marks.
  for (FakeEffect* e : effects) delete e;
  for (Handle* h : handles_) delete h;
}

// The stored copy gets its axes set to 32768 and its hats to all ones, whatever c.state held;
// buttons are kept as given. pads_ is a deque, so references from pad() stay valid when more
// controllers are attached.
int32_t FakeInput::attach(const FakeController& c) {
  pads_.push_back(c);
  FakeController& p = pads_.back();
  for (int32_t a = 0; a < 6; a++) setaxis(static_cast<int32_t>(pads_.size() - 1), a, 32768);
  for (uint32_t& v : p.state.pov) v = 0xFFFFFFFFu;
  return static_cast<int32_t>(pads_.size() - 1);
}

void FakeInput::setaxis(int32_t i, int32_t axis, int32_t value) {
  plat::PadState& s = pad(i).state;
  // The axis number is not checked and must be 0..5.
  int32_t* f[6] = {&s.x, &s.y, &s.z, &s.rz, &s.slider[0], &s.slider[1]};
  *f[axis] = value;
}

void FakeInput::setbutton(int32_t i, int32_t button, bool down) { pad(i).state.buttons[button] = down ? 0x80 : 0; }

FakeController* FakeInput::of(plat::Pad* p) {
  auto* h = static_cast<Handle*>(p);
  // Null for a null handle and for the mouse. Callers that use the result unchecked, such as
  // poll() and ff_command(), need a pad's handle.
  return h && h->index >= 0 ? &pads_[static_cast<size_t>(h->index)] : nullptr;
}

bool FakeInput::start() {
  log.push_back("start");
  started = startok;
  return startok;
}

void FakeInput::stop() {
  log.push_back("stop");
  started = false;
}

int32_t FakeInput::count_pads() { return static_cast<int32_t>(pads_.size()); }

bool FakeInput::describe_pad(int32_t index, plat::PadDesc* out) {
  if (index < 0 || index >= count_pads()) return false;
  std::snprintf(out->name, sizeof out->name, "%s", pad(index).name.c_str());
  out->type = pad(index).type;
  return true;
}

plat::Pad* FakeInput::open_pad(int32_t index) {
  // The range test comes first because pad() does not check its index.
  if (index < 0 || index >= count_pads() || pad(index).openfails) return nullptr;
  auto* h = new Handle;
  h->index = index;
  handles_.push_back(h);
  pad(index).opened = true;
  return h;
}

plat::Pad* FakeInput::open_mouse(int32_t buffersize) {
  if (mouseopenfails) return nullptr;
  auto* h = new Handle;
  h->index = -1;
  h->buffersize = buffersize;
  handles_.push_back(h);
  return h;
}

void FakeInput::close(plat::Pad* p) {
  auto* h = static_cast<Handle*>(p);
  // Looked up while the handle still exists; erasing it from handles_ then keeps the destructor
  // from deleting it a second time.
  if (FakeController* c = of(p)) c->opened = false;
  handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
  delete h;
}

plat::InputResult FakeInput::set_cooperative(plat::Pad* p, plat::Window* w, uint32_t flags) {
  log.push_back("coop " + std::to_string(flags) + (w ? "" : " nowindow"));
  FakeController* c = of(p);
  return c ? c->coop : mousecoop;
}

plat::InputResult FakeInput::acquire(plat::Pad* p) {
  auto* h = static_cast<Handle*>(p);
  FakeController* c = of(p);
  // The mouse keeps its acquired state in the handle: a second acquire without an unacquire
  // between answers kFalse. A pad answers its scripted result instead, and failed attempts count
  // too.
  if (!c) {
    mouseacquires++;
    bool was = h->acquired;
    h->acquired = true;
    return was ? plat::InputResult::kFalse : plat::InputResult::kOk;
  }
  c->acquires++;
  if (plat::input_succeeded(c->acquire)) c->acquired = true;
  return c->acquire;
}

plat::InputResult FakeInput::unacquire(plat::Pad* p) {
  auto* h = static_cast<Handle*>(p);
  h->acquired = false;
  if (FakeController* c = of(p)) c->acquired = false;
  return plat::InputResult::kOk;
}

plat::InputResult FakeInput::caps(plat::Pad* p, plat::PadCaps* out) {
  FakeController* c = of(p);
  if (!c) return plat::InputResult::kUnsupported;
  c->capsreads++;
  out->forcefeedback = c->forcefeedback;
  out->axes = c->axes;
  out->buttons = c->buttons;
  out->povs = 0;
  // The fields are filled in even when the scripted result is a failure.
  return c->capsresult;
}

bool FakeInput::has_object(plat::Pad* p, uint32_t offset) {
  FakeController* c = of(p);
  if (!c) return false;
  // A non-empty object list replaces the axis and button counts entirely.
  if (!c->objects.empty()) return std::find(c->objects.begin(), c->objects.end(), offset) != c->objects.end();
  for (int32_t a = 0; a < std::min(c->axes, 6); a++)
    if (kAxisOffsets[a] == offset) return true;
  // With buttons = 4, kPadButton0 to kPadButton0 + 3 are present and kPadButton0 + 4 is not.
  return offset >= plat::kPadButton0 && offset < plat::kPadButton0 + static_cast<uint32_t>(std::min(c->buttons, 32));
}

plat::InputResult FakeInput::poll(plat::Pad* p) {
  FakeController* c = of(p);
  c->polls++;
  return c->poll;
}

plat::InputResult FakeInput::read_state(plat::Pad* p, plat::PadState* out) {
  FakeController* c = of(p);
  // On a scripted failure the caller's state is left untouched.
  if (plat::input_succeeded(c->read)) *out = c->state;
  return c->read;
}

plat::InputResult FakeInput::read_mouse(plat::Pad* mouse, plat::MouseEvent* events, int32_t max, int32_t* n) {
  auto* h = static_cast<Handle*>(mouse);
  // Zeroed before any return, so a flush or a failure reports no events.
  if (n) *n = 0;
  std::lock_guard<std::mutex> hold(mouselock);
  // A null buffer means flush. It is handled before mouseresult, so it succeeds even while reads
  // are scripted to fail.
  if (!events) {
    mouseflushes++;
    mouseevents.clear();
    return plat::InputResult::kOk;
  }
  if (!plat::input_succeeded(mouseresult)) return mouseresult;
  int32_t k = 0;
  // With a buffer size of 16, max 32 and 20 events queued, this read takes 16 and leaves 4 for the
  // next.
  while (k < max && k < h->buffersize && !mouseevents.empty()) {
    events[k++] = mouseevents.front();
    mouseevents.pop_front();
  }
  if (n) *n = k;
  return plat::InputResult::kOk;
}

plat::InputResult FakeInput::ff_command(plat::Pad* p, plat::FfCommand cmd) {
  FakeController* c = of(p);
  c->commands.push_back(cmd);
  log.push_back(std::string("command ") + commandname(cmd) + " " + std::to_string(static_cast<Handle*>(p)->index));
  for (FakeEffect* e : effects) {
    // Released effects have controller -1 and must be skipped before pad() indexes with it.
    if (e->controller < 0 || &pad(e->controller) != c) continue;
    if (cmd == plat::FfCommand::kStopAll) e->playing = false;
    // A reset also drops the downloads, while stop-all keeps them; the other commands are only
    // recorded.
    if (cmd == plat::FfCommand::kReset) e->playing = e->downloaded = false;
  }
  return plat::InputResult::kOk;
}

plat::InputResult FakeInput::ff_set_gain(plat::Pad* p, uint32_t gain) {
  FakeController* c = of(p);
  log.push_back("gain " + std::to_string(gain));
  // The attempt is logged either way, but a failure keeps the old gain.
  if (!plat::input_succeeded(c->gainresult)) return c->gainresult;
  c->gain = gain;
  return plat::InputResult::kOk;
}

plat::Effect* FakeInput::create_effect(plat::Pad* p, const plat::EffectDesc& d) {
  // Released effects still count: with a limit of 2 the third creation fails even if both were
  // released. A negative limit never fails.
  if (createfailsafter >= 0 && static_cast<int32_t>(effects.size()) >= createfailsafter) return nullptr;
  auto* e = new FakeEffect;
  e->controller = static_cast<Handle*>(p)->index;
  e->created = d;
  e->desc = d;
  effects.push_back(e);
  log.push_back("create " + std::to_string(effects.size() - 1));
  return e;
}

// The which flags are only recorded: desc is replaced by the whole of d, and created keeps the
// first description. Counts as a download for the flag, but not in downloads.
plat::InputResult FakeInput::set_effect(plat::Effect* eff, const plat::EffectDesc& d, uint32_t which) {
  auto* e = static_cast<FakeEffect*>(eff);
  e->sends.push_back({which, d});
  e->desc = d;
  e->downloaded = true;
  log.push_back("send " + std::to_string(effectindex(effects, e)));
  return plat::InputResult::kOk;
}

plat::InputResult FakeInput::download(plat::Effect* eff) {
  auto* e = static_cast<FakeEffect*>(eff);
  e->downloads++;
  e->downloaded = true;
  log.push_back("download " + std::to_string(effectindex(effects, e)));
  return plat::InputResult::kOk;
}

plat::InputResult FakeInput::unload(plat::Effect* eff) {
  auto* e = static_cast<FakeEffect*>(eff);
  e->unloads++;
  e->downloaded = e->playing = false;
  log.push_back("unload " + std::to_string(effectindex(effects, e)));
  return plat::InputResult::kOk;
}

plat::InputResult FakeInput::start_effect(plat::Effect* eff) {
  auto* e = static_cast<FakeEffect*>(eff);
  e->starts++;
  // Starting downloads implicitly, without raising the downloads counter.
  e->downloaded = e->playing = true;
  log.push_back("start " + std::to_string(effectindex(effects, e)));
  return plat::InputResult::kOk;
}

plat::InputResult FakeInput::stop_effect(plat::Effect* eff) {
  auto* e = static_cast<FakeEffect*>(eff);
  e->stops++;
  e->playing = false;
  log.push_back("stop " + std::to_string(effectindex(effects, e)));
  return plat::InputResult::kOk;
}

// Changes only through calls; no duration runs out here.
bool FakeInput::effect_playing(plat::Effect* eff) { return static_cast<FakeEffect*>(eff)->playing; }

void FakeInput::release_effect(plat::Effect* eff) {
  auto* e = static_cast<FakeEffect*>(eff);
  log.push_back("release " + std::to_string(effectindex(effects, e)));
  // Kept allocated so a test can still read its counters; -1 takes it out of reach of later device
  // commands.
  e->controller = -1;
}

// The type is not checked: the caller must know that d describes a constant force.
plat::FfConstant constantof(const plat::EffectDesc& d) {
  plat::FfConstant c;
  std::memcpy(&c, d.specific, sizeof c);
  return c;
}

plat::FfPeriodic periodicof(const plat::EffectDesc& d) {
  plat::FfPeriodic p;
  std::memcpy(&p, d.specific, sizeof p);
  return p;
}

// Copies two consecutive conditions, so d.specific must hold both and out must have room for them.
void conditionsof(const plat::EffectDesc& d, plat::FfCondition out[2]) {
  std::memcpy(out, d.specific, 2 * sizeof(plat::FfCondition));
}
