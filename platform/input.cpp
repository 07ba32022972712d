/*
 * Implements the game's input devices over SDL 2. Controllers are read as state: poll asks SDL to
 * update its joysticks, and read_state then copies the values into the game's record. Mice are
 * read as events: a watch on SDL's event stream translates motion, wheel and buttons into a
 * bounded buffer per opened mouse, which read_mouse drains. Force-feedback effects keep their
 * description in the caller's units and are converted to SDL's each time they are downloaded.
 * Devices have to be acquired before their input can be read. Virtual controllers, fed by setter
 * functions, reach the same path as SDL joysticks.
 */
#include "platform/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel.h"
#include "platform/window.h"

namespace plat {

namespace {

// SDL axis i of a controller stands for record field kAxisOffsets[i]: the
// first six are the axes the game reads, the last two the rotations it
// ignores.
constexpr uint32_t kAxisOffsets[8] = {kPadX, kPadY, kPadZ, kPadRz, kPadSlider0, kPadSlider1, kPadRx, kPadRy};
// These bound what is reported from one controller; axes, buttons and hats beyond them are left
// out by caps and read_state.
constexpr int32_t kMaxAxes = 8;
constexpr int32_t kMaxButtons = 32;
constexpr int32_t kMaxHats = 4;

// Goes from a record offset back to SDL's axis number, or -1 when the offset names no axis.
int32_t axisindex(uint32_t offset) {
  for (int32_t i = 0; i < kMaxAxes; i++)
    if (kAxisOffsets[i] == offset) return i;
  return -1;
}

// Angles run clockwise from up in hundredths of a degree, so right-down is 13500. A centred hat,
// or a combination not listed, gives all ones, which cannot be mistaken for up (0).
uint32_t hatangle(uint8_t h) {
  switch (h) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

struct SdlEffect;

// Stands for a controller or a mouse. A mouse has no joystick or haptic device and uses only the
// flags and the event buffer; a controller leaves the buffer unused.
struct SdlPad final : Pad {
  bool mouse = false;
  SDL_Joystick* joy = nullptr;
  SDL_JoystickID id = -1;
  SDL_Haptic* haptic = nullptr;
  // Set at the first attempt to open the haptic device, so a failed attempt is remembered and not
  // repeated on every force-feedback call.
  bool haptictried = false;
  bool acquired = false;
  // Force-feedback state the device interface has but SDL does not.
  uint32_t gain = 10000;
  // While set, a new gain is only stored, and effect starts on a device without a gain setting are
  // recorded but not run.
  bool actuatorsoff = false;
  // Every effect created on this pad and not yet released; close releases what is left.
  std::vector<SdlEffect*> effects;
  // Mouse buffer (guarded by the backend's mouse lock).
  int32_t buffersize = 0;
  // Oldest event first, holding no more than buffersize entries.
  std::vector<MouseEvent> buffer;
};

// One effect, which may exist without being on the device. Its description stays here, so it can
// be downloaded again after a reset or an unload. The pad pointer is plain, so an effect must not
// outlive its pad.
struct SdlEffect final : Effect {
  SdlPad* pad = nullptr;
  EffectDesc desc{};
  int id = -1;  // SDL's effect id while downloaded
  bool started = false;
  // It also marks the effects that kContinue has to start again.
  bool pausedrun = false;  // stopped by a pause the device cannot do itself
  uint32_t startms = 0;
};

// Clamping comes first, so the narrowing cannot overflow: 5000 gives 16383, and both -10000 and
// anything below it give -32767.
int16_t level16(int64_t v) {  // -10000..10000 -> SDL's signed level
  v = std::clamp<int64_t>(v, -10000, 10000);
  return static_cast<int16_t>(v * 32767 / 10000);
}
// 5000 gives 32767 and 10000 gives 65535; negative input becomes 0.
uint16_t ulevel16(int64_t v) {  // 0..10000 -> SDL's unsigned level
  v = std::clamp<int64_t>(v, 0, 10000);
  return static_cast<uint16_t>(v * 65535 / 10000);
}
// Microseconds to milliseconds, rounded to the nearest and capped at 65535: 1499 gives 1 and 1500
// gives 2.
uint16_t ms16(uint32_t us) { return static_cast<uint16_t>(std::min<uint32_t>((us + 500) / 1000, 0xFFFF)); }
// The infinite marker is not an amount of time, so it is translated before any arithmetic. Finite
// lengths round as in ms16 but keep 32 bits.
uint32_t length(uint32_t us) { return us == kEffectInfinite ? SDL_HAPTIC_INFINITY : (us + 500) / 1000; }

// Two locks divide the work: lock_ serialises start and stop, while mouselock_ guards the list of
// mice, their buffers and changes of the acquired flag. The event watch takes only mouselock_, so
// it does not wait on a start or stop through lock_.
class SdlBackend final : public InputBackend {
 public:
  bool start() override {
    VideoGuard video;  // first: the pump calls our watch with it held
    std::lock_guard<std::mutex> g(lock_);
    // SDL counts subsystem starts, so a repeated start must not initialise again: one stop gives
    // back just one reference.
    if (started_) return true;
    // Exclusive and background: controllers keep reporting without the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
    // Failing here does not fail the start. Controllers still work, and hapticof then returns null
    // for each of them.
    haptic_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    // A watch sees events as they are queued without removing them, so the window's own event
    // handling still receives them.
    SDL_AddEventWatch(&SdlBackend::watch, this);
    started_ = true;
    // The development option of scripted input starts with the devices.
    static std::atomic<int> scripted{0};
    // The exchange lets the script load once per process, even when the backend is stopped and
    // started again. The flag is touched only when the variable is present.
    if (const char* script = env_get("KORVAL_INPUT"); script && !scripted.exchange(1)) input_script_load(script);
    return true;
  }

  void stop() override {
    VideoGuard video;
    std::lock_guard<std::mutex> g(lock_);
    if (!started_) return;
    // The watch goes first, so no more events are delivered to this object while the subsystems
    // shut down.
    SDL_DelEventWatch(&SdlBackend::watch, this);
    if (haptic_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    haptic_ = false;
    started_ = false;
  }

  // SDL reports an error as a negative count, which is taken as no controllers.
  int32_t count_pads() override { return started_ ? std::max(SDL_NumJoysticks(), 0) : 0; }

  // Works on a device index, without opening the device. Such an index is only a position in SDL's
  // current list and can shift when controllers come or go.
  bool describe_pad(int32_t index, PadDesc* out) override {
    if (!started_ || index < 0 || index >= SDL_NumJoysticks()) return false;
    const char* name = SDL_JoystickNameForIndex(index);
    // A device without a name gets an empty string, and a long name is cut to fit with its
    // terminator kept.
    std::snprintf(out->name, sizeof out->name, "%s", name ? name : "");
    SDL_JoystickType t = SDL_JoystickGetDeviceType(index);
    // The wheel test comes before the controller test, because SDL may also have a controller
    // mapping for a wheel, which would then be reported as a gamepad.
    if (t == SDL_JOYSTICK_TYPE_WHEEL)
      out->type = PadType::kWheel;
    else if (t == SDL_JOYSTICK_TYPE_GAMECONTROLLER || SDL_IsGameController(index))
      out->type = PadType::kGamepad;
    else if (t == SDL_JOYSTICK_TYPE_FLIGHT_STICK || t == SDL_JOYSTICK_TYPE_ARCADE_STICK)
      out->type = PadType::kJoystick;
    else
      out->type = PadType::kOther;
    return true;
  }

  // The new pad starts unacquired, and the caller gives it back through close. Its haptic device
  // is not opened until force feedback is first asked for.
  Pad* open_pad(int32_t index) override {
    if (!started_) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return nullptr;
    auto* p = new SdlPad;
    p->joy = j;
    p->id = SDL_JoystickInstanceID(j);
    return p;
  }

  // No SDL device stands behind a mouse pad. Being in mice_ is what makes the watch feed it, and
  // events are stored only once it is acquired.
  Pad* open_mouse(int32_t buffersize) override {
    if (!started_) return nullptr;
    auto* p = new SdlPad;
    p->mouse = true;
    // At least one slot, since a capacity of zero or less would drop every event.
    p->buffersize = std::max(buffersize, 1);
    std::lock_guard<std::mutex> g(mouselock_);
    mice_.push_back(p);
    return p;
  }

  void close(Pad* pad) override {
    auto* p = static_cast<SdlPad*>(pad);
    if (!p) return;
    if (p->mouse) {
      // The watch walks the list under this same lock, so once the pad is out of it the watch can
      // no longer reach the pad deleted below.
      std::lock_guard<std::mutex> g(mouselock_);
      mice_.erase(std::remove(mice_.begin(), mice_.end(), p), mice_.end());
    } else {
      while (!p->effects.empty()) release_effect(p->effects.back());
      // Teardown runs from the inside out: effects while their haptic device is open, then that
      // device, then the joystick it was opened from.
      if (p->haptic) SDL_HapticClose(p->haptic);
      if (p->joy) SDL_JoystickClose(p->joy);
    }
    delete p;
  }

  // Cooperative levels mean nothing to SDL: every level is granted.
  InputResult set_cooperative(Pad*, Window*, uint32_t) override { return InputResult::kOk; }

  // A second acquire changes nothing and answers kFalse, as does unacquire on a pad that is not
  // acquired.
  InputResult acquire(Pad* pad) override {
    auto* p = static_cast<SdlPad*>(pad);
    // A controller that has gone cannot be had now, but may come back.
    if (!p->mouse && !SDL_JoystickGetAttached(p->joy)) return InputResult::kOtherAppHasPriority;
    std::lock_guard<std::mutex> g(mouselock_);
    if (p->acquired) return InputResult::kFalse;
    p->acquired = true;
    return InputResult::kOk;
  }

  InputResult unacquire(Pad* pad) override {
    auto* p = static_cast<SdlPad*>(pad);
    std::lock_guard<std::mutex> g(mouselock_);
    if (!p->acquired) return InputResult::kFalse;
    p->acquired = false;
    // Unread events are dropped, so the next acquire does not begin with movement from before.
    p->buffer.clear();
    return InputResult::kOk;
  }

  InputResult caps(Pad* pad, PadCaps* out) override {
    auto* p = static_cast<SdlPad*>(pad);
    if (p->mouse) return InputResult::kUnsupported;
    if (!SDL_JoystickGetAttached(p->joy)) return InputResult::kInputLost;
    // SDL answers 1, 0 or a negative error here, so only an exact 1 counts as force feedback.
    out->forcefeedback = haptic_ && SDL_JoystickIsHaptic(p->joy) == 1;
    out->axes = std::clamp(SDL_JoystickNumAxes(p->joy), 0, kMaxAxes);
    out->buttons = std::clamp(SDL_JoystickNumButtons(p->joy), 0, kMaxButtons);
    out->povs = std::clamp(SDL_JoystickNumHats(p->joy), 0, kMaxHats);
    return InputResult::kOk;
  }

  // Tells whether the connected controller really has the control at a record offset. Buttons take
  // one byte each and hats four; an offset that is neither is looked up among the axes.
  bool has_object(Pad* pad, uint32_t offset) override {
    auto* p = static_cast<SdlPad*>(pad);
    if (p->mouse || !p->joy) return false;
    if (offset >= kPadButton0 && offset < kPadButton0 + kMaxButtons)
      return static_cast<int32_t>(offset - kPadButton0) < SDL_JoystickNumButtons(p->joy);
    // The hats lie between kPadPov0 and the first button. For example kPadPov0 + 8 is hat 2, which
    // exists only on a device with at least three hats; an unaligned offset names no hat.
    if (offset >= kPadPov0 && offset < kPadButton0 && offset % 4 == 0)
      return static_cast<int32_t>((offset - kPadPov0) / 4) < SDL_JoystickNumHats(p->joy);
    int32_t a = axisindex(offset);
    return a >= 0 && a < SDL_JoystickNumAxes(p->joy);
  }

  InputResult poll(Pad* pad) override {
    auto* p = static_cast<SdlPad*>(pad);
    if (p->mouse) return InputResult::kFalse;
    if (!p->acquired) return InputResult::kNotAcquired;
    // The input thread reads between the window thread's event pumps: bring
    // the state up to date here, under SDL's joystick lock.
    SDL_LockJoysticks();
    // read_state does not update the joysticks itself, so a caller wanting fresh values polls
    // first.
    SDL_JoystickUpdate();
    bool attached = SDL_JoystickGetAttached(p->joy);
    SDL_UnlockJoysticks();
    return attached ? InputResult::kOk : InputResult::kInputLost;
  }

  InputResult read_state(Pad* pad, PadState* out) override {
    auto* p = static_cast<SdlPad*>(pad);
    if (p->mouse) return InputResult::kUnsupported;
    if (!p->acquired) return InputResult::kNotAcquired;
    SDL_LockJoysticks();
    bool attached = SDL_JoystickGetAttached(p->joy);
    // When the controller has gone the caller's record is left untouched and only the result tells
    // of it.
    if (attached) {
      std::memset(out, 0, sizeof *out);
      // The order must match kAxisOffsets; otherwise has_object would answer for a different axis
      // than the one filled here.
      int32_t* fields[kMaxAxes] = {&out->x,  &out->y,         &out->z,         &out->rz,
                                   &out->slider[0], &out->slider[1], &out->rx, &out->ry};
      int32_t naxes = std::min(SDL_JoystickNumAxes(p->joy), kMaxAxes);
      // SDL's -32768..32767 is shifted to 0..65535. An axis the device lacks reads 32768, the same
      // as an SDL axis at rest at 0, so it does not look pushed to one end.
      for (int32_t i = 0; i < kMaxAxes; i++) *fields[i] = i < naxes ? SDL_JoystickGetAxis(p->joy, i) + 32768 : 32768;
      int32_t nhats = std::min(SDL_JoystickNumHats(p->joy), kMaxHats);
      // Missing hats must be set to centred explicitly, because the zero left by the memset would
      // mean up.
      for (int32_t h = 0; h < kMaxHats; h++) out->pov[h] = h < nhats ? hatangle(SDL_JoystickGetHat(p->joy, h)) : 0xFFFFFFFFu;
      int32_t nbuttons = std::min(SDL_JoystickNumButtons(p->joy), kMaxButtons);
      // A pressed button sets the high bit of its byte; buttons the device lacks stay 0 from the
      // memset.
      for (int32_t b = 0; b < nbuttons; b++) out->buttons[b] = SDL_JoystickGetButton(p->joy, b) ? 0x80 : 0;
    }
    SDL_UnlockJoysticks();
    return attached ? InputResult::kOk : InputResult::kInputLost;
  }

  // Moves the oldest events out to the caller. A null events pointer empties the buffer instead
  // and reports a count of 0.
  InputResult read_mouse(Pad* pad, MouseEvent* events, int32_t max, int32_t* n) override {
    auto* p = static_cast<SdlPad*>(pad);
    if (n) *n = 0;
    if (!p || !p->mouse) return InputResult::kInvalidParam;
    std::lock_guard<std::mutex> g(mouselock_);
    if (!p->acquired) return InputResult::kNotAcquired;
    if (!events) {
      p->buffer.clear();
      return InputResult::kOk;
    }
    // With 5 events waiting and max 3, three are handed over and two stay for the next call. A max
    // of zero or less takes none.
    int32_t k = std::clamp<int32_t>(static_cast<int32_t>(p->buffer.size()), 0, std::max(max, 0));
    std::copy(p->buffer.begin(), p->buffer.begin() + k, events);
    p->buffer.erase(p->buffer.begin(), p->buffer.begin() + k);
    if (n) *n = k;
    return InputResult::kOk;
  }

  // ---- Force feedback -----------------------------------------------------

  InputResult ff_command(Pad* pad, FfCommand c) override {
    auto* p = static_cast<SdlPad*>(pad);
    SDL_Haptic* h = hapticof(p);
    if (!h) return InputResult::kUnsupported;
    // The capability bits decide below between the device's own pause or gain and a substitute
    // made from stopping and starting effects.
    unsigned int q = SDL_HapticQuery(h);
    switch (c) {
      case FfCommand::kReset:
        SDL_HapticStopAll(h);
        // Effects leave the device but their objects survive, so a later start_effect downloads
        // them again.
        for (SdlEffect* e : p->effects) takeoff(e);
        return InputResult::kOk;
      case FfCommand::kStopAll:
        SDL_HapticStopAll(h);
        // Unlike a reset, the effects stay downloaded and keep their ids.
        for (SdlEffect* e : p->effects) e->started = e->pausedrun = false;
        return InputResult::kOk;
      case FfCommand::kPause:
        // Without pausing, the running effects are stopped and started
        // again on continuing.
        if (q & SDL_HAPTIC_PAUSE) return SDL_HapticPause(h) == 0 ? InputResult::kOk : InputResult::kFailed;
        for (SdlEffect* e : p->effects) {
          // Only downloaded effects marked as started are stopped and flagged, so continuing does
          // not set off idle ones.
          if (!e->started || e->id < 0) continue;
          SDL_HapticStopEffect(h, e->id);
          e->pausedrun = true;
        }
        return InputResult::kOk;
      case FfCommand::kContinue:
        if (q & SDL_HAPTIC_PAUSE) return SDL_HapticUnpause(h) == 0 ? InputResult::kOk : InputResult::kFailed;
        for (SdlEffect* e : p->effects) {
          // The run begins anew rather than at the point of the pause. An effect stopped in the
          // meantime has lost its marks and stays silent.
          if (e->pausedrun && e->started && e->id >= 0) SDL_HapticRunEffect(h, e->id, 1);
          e->pausedrun = false;
        }
        return InputResult::kOk;
      case FfCommand::kActuatorsOff:
        // SDL has no actuator switch: a zero device gain silences the
        // effects while they keep running; without a gain they are stopped
        // and further starts are held back.
        p->actuatorsoff = true;
        if (q & SDL_HAPTIC_GAIN) SDL_HapticSetGain(h, 0);
        else SDL_HapticStopAll(h);
        return InputResult::kOk;
      case FfCommand::kActuatorsOn:
        p->actuatorsoff = false;
        // The gain here runs to 10000 and SDL's to 100, so 7500 becomes 75. This also applies a
        // gain that was set while the actuators were off.
        if (q & SDL_HAPTIC_GAIN) SDL_HapticSetGain(h, static_cast<int>(p->gain / 100));
        return InputResult::kOk;
    }
    return InputResult::kInvalidParam;
  }

  InputResult ff_set_gain(Pad* pad, uint32_t gain) override {
    auto* p = static_cast<SdlPad*>(pad);
    SDL_Haptic* h = hapticof(p);
    if (!h) return InputResult::kUnsupported;
    p->gain = std::min<uint32_t>(gain, 10000);
    // Without a device gain the effects are scaled by it as they are
    // downloaded; the caller downloads them again after a change.
    if (!(SDL_HapticQuery(h) & SDL_HAPTIC_GAIN)) return InputResult::kOk;
    // Sending the gain now would make the silenced effects felt again; the stored value is applied
    // by kActuatorsOn.
    if (p->actuatorsoff) return InputResult::kOk;
    return SDL_HapticSetGain(h, static_cast<int>(p->gain / 100)) == 0 ? InputResult::kOk : InputResult::kFailed;
  }

  // Creates the object without downloading it. The trial conversion rejects types that cannot be
  // expressed, and SDL's type value doubles as the capability bit tested against the device. The
  // pad lists the effect until release_effect.
  Effect* create_effect(Pad* pad, const EffectDesc& d) override {
    auto* p = static_cast<SdlPad*>(pad);
    SDL_Haptic* h = hapticof(p);
    if (!h) return nullptr;
    SDL_HapticEffect fx;
    if (!tosdl(d, scalegain(p), &fx) || !(SDL_HapticQuery(h) & fx.type)) return nullptr;
    auto* e = new SdlEffect;
    e->pad = p;
    e->desc = d;
    p->effects.push_back(e);
    return e;
  }

  // Merges only the parts named in which into the kept description, then downloads the whole. The
  // effect type is not among them and stays as created.
  InputResult set_effect(Effect* eff, const EffectDesc& d, uint32_t which) override {
    auto* e = static_cast<SdlEffect*>(eff);
    EffectDesc& k = e->desc;
    if (which & kEffDuration) k.duration = d.duration;
    if (which & kEffGain) k.gain = d.gain;
    if (which & kEffTriggerButton) k.triggerbutton = d.triggerbutton;
    if (which & kEffTriggerInterval) k.triggerinterval = d.triggerinterval;
    if (which & kEffAxes) {
      k.naxes = d.naxes;
      std::memcpy(k.axes, d.axes, sizeof k.axes);
    }
    if (which & kEffDirection) k.direction = d.direction;
    if (which & kEffEnvelope) {
      k.hasenvelope = d.hasenvelope;
      k.envelope = d.envelope;
    }
    if (which & kEffTypeSpecific) {
      // The size is capped to the storage before the copy, so an oversized count cannot write past
      // it.
      k.specificsize = std::min<uint32_t>(d.specificsize, sizeof k.specific);
      std::memcpy(k.specific, d.specific, k.specificsize);
    }
    return download(e);
  }

  InputResult download(Effect* eff) override {
    auto* e = static_cast<SdlEffect*>(eff);
    SDL_Haptic* h = hapticof(e->pad);
    SDL_HapticEffect fx;
    if (!h || !tosdl(e->desc, scalegain(e->pad), &fx)) return InputResult::kFailed;
    // An effect already on the device is updated in place and keeps its id. SDL does not allow the
    // type to change in an update, which holds because set_effect leaves it alone.
    if (e->id >= 0) return SDL_HapticUpdateEffect(h, e->id, &fx) == 0 ? InputResult::kOk : InputResult::kFailed;
    e->id = SDL_HapticNewEffect(h, &fx);
    return e->id >= 0 ? InputResult::kOk : InputResult::kFailed;
  }

  InputResult unload(Effect* eff) override {
    takeoff(static_cast<SdlEffect*>(eff));
    return InputResult::kOk;
  }

  // Downloads the effect first if it is not on the device, so callers may start one straight after
  // creating it or after a reset.
  InputResult start_effect(Effect* eff) override {
    auto* e = static_cast<SdlEffect*>(eff);
    if (e->id < 0 && download(e) != InputResult::kOk) return InputResult::kFailed;
    if (e->pad->actuatorsoff && !(SDL_HapticQuery(e->pad->haptic) & SDL_HAPTIC_GAIN)) {
      e->started = true;  // plays silently, as with the actuators off
      e->startms = SDL_GetTicks();
      return InputResult::kOk;
    }
    // One iteration; how long it plays is part of the downloaded effect.
    if (SDL_HapticRunEffect(e->pad->haptic, e->id, 1) != 0) return InputResult::kFailed;
    e->started = true;
    e->startms = SDL_GetTicks();
    return InputResult::kOk;
  }

  InputResult stop_effect(Effect* eff) override {
    auto* e = static_cast<SdlEffect*>(eff);
    // The marks are cleared before the device is asked, so a later kContinue does not revive the
    // effect even if the stop fails. An effect that is not downloaded counts as stopped.
    e->started = false;
    e->pausedrun = false;
    if (e->id < 0) return InputResult::kOk;
    return SDL_HapticStopEffect(e->pad->haptic, e->id) == 0 ? InputResult::kOk : InputResult::kFailed;
  }

  bool effect_playing(Effect* eff) override {
    auto* e = static_cast<SdlEffect*>(eff);
    if (!e->started || e->id < 0) return false;
    // An effect halted by the substitute pause is still reported as playing, though the device
    // itself would say it has stopped.
    if (e->pausedrun) return true;
    if (SDL_HapticQuery(e->pad->haptic) & SDL_HAPTIC_STATUS) {
      int s = SDL_HapticGetEffectStatus(e->pad->haptic, e->id);
      // A negative status is an error and falls through to the estimate by time.
      if (s >= 0) return s == 1;
    }
    if (e->desc.duration == kEffectInfinite) return true;
    // The unsigned difference stays right when SDL's millisecond counter wraps. A duration of
    // 2000000 microseconds counts as playing for 2000 ms after the start.
    return SDL_GetTicks() - e->startms < length(e->desc.duration);
  }

  void release_effect(Effect* eff) override {
    auto* e = static_cast<SdlEffect*>(eff);
    if (!e) return;
    // The device's copy has to go while the object still holds its id and pad.
    takeoff(e);
    auto& v = e->pad->effects;
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
    delete e;
  }

 private:
  // Opens the haptic device on first use and returns the same result afterwards. Null means no
  // force feedback: a mouse, no haptic subsystem, or a device without it.
  SDL_Haptic* hapticof(SdlPad* p) {
    if (!p || p->mouse || !haptic_) return nullptr;
    if (!p->haptictried) {
      p->haptictried = true;
      if (SDL_JoystickIsHaptic(p->joy) == 1) p->haptic = SDL_HapticOpenFromJoystick(p->joy);
    }
    return p->haptic;
  }

  // Removes the effect from the device, which also stops it, and resets the running marks. The
  // description is kept; id -1 makes the next download create it afresh.
  void takeoff(SdlEffect* e) {
    if (e->id >= 0 && e->pad->haptic) SDL_HapticDestroyEffect(e->pad->haptic, e->id);
    e->id = -1;
    e->started = false;
    e->pausedrun = false;
  }

  // The device gain the effects carry themselves: the pad's own on a device
  // that has no gain setting, else none (10000).
  static uint32_t scalegain(const SdlPad* p) {
    return p->haptic && !(SDL_HapticQuery(p->haptic) & SDL_HAPTIC_GAIN) ? p->gain : 10000;
  }

  // Builds the SDL effect from a description, or returns false for a type it cannot express. It
  // touches no device, so create_effect can use it as a test.
  static bool tosdl(const EffectDesc& d, uint32_t devicegain, SDL_HapticEffect* fx) {
    std::memset(fx, 0, sizeof *fx);
    // Both gains are fractions of 10000 and multiply: an effect gain of 5000 with a device gain of
    // 8000 gives 4000, so a magnitude of 10000 ends as 4000. The 64-bit type keeps the products
    // from overflowing.
    int64_t gain = static_cast<int64_t>(std::min<uint32_t>(d.gain, 10000)) * devicegain / 10000;
    auto scaled = [gain](int64_t v) { return v * gain / 10000; };
    // SDL takes trigger buttons counted from 1, 0 meaning none.
    uint16_t button = 0;
    if (d.triggerbutton >= static_cast<int32_t>(kPadButton0) &&
        d.triggerbutton < static_cast<int32_t>(kPadButton0) + kMaxButtons)
      button = static_cast<uint16_t>(d.triggerbutton - kPadButton0 + 1);
    SDL_HapticDirection dir{};
    dir.type = SDL_HAPTIC_POLAR;
    dir.dir[0] = d.direction;
    uint16_t attack = d.hasenvelope ? ms16(d.envelope.attacktime) : 0;
    // Halving brings the unsigned level into the 0..32767 that SDL uses for envelopes, so 10000
    // becomes 32767.
    uint16_t attacklevel = d.hasenvelope ? ulevel16(d.envelope.attacklevel) / 2 : 0;
    uint16_t fade = d.hasenvelope ? ms16(d.envelope.fadetime) : 0;
    uint16_t fadelevel = d.hasenvelope ? ulevel16(d.envelope.fadelevel) / 2 : 0;

    switch (d.type) {
      case EffectType::kConstant: {
        FfConstant c;
        // The type-specific part is kept as raw bytes, and copying it into a typed struct avoids
        // alignment and aliasing trouble.
        std::memcpy(&c, d.specific, sizeof c);
        fx->constant = {};
        fx->constant.type = SDL_HAPTIC_CONSTANT;
        fx->constant.direction = dir;
        fx->constant.length = length(d.duration);
        fx->constant.button = button;
        fx->constant.interval = ms16(d.triggerinterval);
        fx->constant.level = level16(scaled(c.magnitude));
        fx->constant.attack_length = attack;
        fx->constant.attack_level = attacklevel;
        fx->constant.fade_length = fade;
        fx->constant.fade_level = fadelevel;
        return true;
      }
      case EffectType::kRamp: {
        FfRamp r;
        std::memcpy(&r, d.specific, sizeof r);
        fx->ramp.type = SDL_HAPTIC_RAMP;
        fx->ramp.direction = dir;
        fx->ramp.length = length(d.duration);
        fx->ramp.button = button;
        fx->ramp.interval = ms16(d.triggerinterval);
        fx->ramp.start = level16(scaled(r.start));
        fx->ramp.end = level16(scaled(r.end));
        fx->ramp.attack_length = attack;
        fx->ramp.attack_level = attacklevel;
        fx->ramp.fade_length = fade;
        fx->ramp.fade_level = fadelevel;
        return true;
      }
      case EffectType::kSquare:  // SDL has no square wave: the sine is closest
      case EffectType::kSine:
      case EffectType::kTriangle:
      case EffectType::kSawtoothUp:
      case EffectType::kSawtoothDown: {
        FfPeriodic w;
        std::memcpy(&w, d.specific, sizeof w);
        fx->periodic.type = d.type == EffectType::kTriangle       ? SDL_HAPTIC_TRIANGLE
                            : d.type == EffectType::kSawtoothUp   ? SDL_HAPTIC_SAWTOOTHUP
                            : d.type == EffectType::kSawtoothDown ? SDL_HAPTIC_SAWTOOTHDOWN
                                                                  : SDL_HAPTIC_SINE;
        fx->periodic.direction = dir;
        fx->periodic.length = length(d.duration);
        fx->periodic.button = button;
        fx->periodic.interval = ms16(d.triggerinterval);
        // A period under half a millisecond would round to 0, so 1 ms is the shortest passed on.
        fx->periodic.period = std::max<uint16_t>(ms16(w.period), 1);
        fx->periodic.magnitude = level16(scaled(static_cast<int64_t>(w.magnitude)));
        fx->periodic.offset = level16(w.offset);
        // Whole turns are removed so the phase fits 16 bits: 45000 becomes 9000.
        fx->periodic.phase = static_cast<uint16_t>(w.phase % 36000);
        fx->periodic.attack_length = attack;
        fx->periodic.attack_level = attacklevel;
        fx->periodic.fade_length = fade;
        fx->periodic.fade_level = fadelevel;
        return true;
      }
      case EffectType::kSpring:
      case EffectType::kDamper:
      case EffectType::kInertia:
      case EffectType::kFriction: {
        FfCondition c[2];
        std::memcpy(c, d.specific, sizeof c);
        // The second condition counts only when the description is large enough to hold two;
        // otherwise the first serves all axes.
        int32_t n = d.specificsize >= 2 * sizeof(FfCondition) ? 2 : 1;
        fx->condition.type = d.type == EffectType::kSpring    ? SDL_HAPTIC_SPRING
                             : d.type == EffectType::kDamper  ? SDL_HAPTIC_DAMPER
                             : d.type == EffectType::kInertia ? SDL_HAPTIC_INERTIA
                                                              : SDL_HAPTIC_FRICTION;
        fx->condition.direction = dir;
        fx->condition.length = length(d.duration);
        fx->condition.button = button;
        fx->condition.interval = ms16(d.triggerinterval);
        for (int a = 0; a < 3; a++) {
          // SDL has room for three axes. With two conditions, axes 0, 1 and 2 take conditions 0, 1
          // and 1; with one, all take condition 0.
          const FfCondition& k = c[std::min(a, n - 1)];
          fx->condition.right_sat[a] = ulevel16(scaled(k.possaturation));
          fx->condition.left_sat[a] = ulevel16(scaled(k.negsaturation));
          fx->condition.right_coeff[a] = level16(scaled(k.poscoefficient));
          fx->condition.left_coeff[a] = level16(scaled(k.negcoefficient));
          // Dead band and centre describe positions, not strengths, so the gain is not applied to
          // them.
          fx->condition.deadband[a] = ulevel16(k.deadband);
          fx->condition.center[a] = level16(k.offset);
        }
        return true;
      }
      case EffectType::kCustom:  // sample tables are not carried here
        return false;
    }
    return false;
  }

  // Runs on the thread that pumps SDL's events (the window thread).
  static int SDLCALL watch(void* self, SDL_Event* ev) {
    auto* b = static_cast<SdlBackend*>(self);
    // Two entries are enough: a motion event gives at most an x and a y step, and the other events
    // give one.
    MouseEvent m[2];
    int k = 0;
    switch (ev->type) {
      case SDL_MOUSEMOTION:
        if (ev->motion.xrel) m[k++] = {kMouseX, ev->motion.xrel};
        if (ev->motion.yrel) m[k++] = {kMouseY, ev->motion.yrel};
        break;
      case SDL_MOUSEWHEEL:
        // One wheel step counts as 120, so a movement of 2 becomes 240.
        if (ev->wheel.y) m[k++] = {kMouseZ, ev->wheel.y * 120};
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int bt = ev->button.button == SDL_BUTTON_LEFT     ? 0
                 : ev->button.button == SDL_BUTTON_RIGHT  ? 1
                 : ev->button.button == SDL_BUTTON_MIDDLE ? 2
                 : ev->button.button == SDL_BUTTON_X1     ? 3
                                                          : -1;
        // Buttons other than the four mapped above are dropped.
        if (bt >= 0) m[k++] = {kMouseButton0 + bt, ev->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0};
        break;
      }
      default:
        return 1;
    }
    // Taken only after the translation, so it is held just for the copying. Each acquired mouse
    // receives its own copy of the events.
    std::lock_guard<std::mutex> g(b->mouselock_);
    for (SdlPad* p : b->mice_) {
      if (!p->acquired) continue;
      // A full buffer loses the newest events, as the device interface does.
      for (int i = 0; i < k && static_cast<int32_t>(p->buffer.size()) < p->buffersize; i++) p->buffer.push_back(m[i]);
    }
    return 1;
  }

  std::mutex lock_;
  std::mutex mouselock_;
  std::vector<SdlPad*> mice_;
  bool started_ = false;
  bool haptic_ = false;
};

// Built on first use, so it does not depend on the order of static initialisation; SDL itself is
// not touched until start.
SdlBackend& sdlbackend() {
  static SdlBackend b;
  return b;
}

// Null means the SDL backend is used.
InputBackend* g_backend = nullptr;

// Virtual controllers: SDL's joystick for each, kept open to feed it.
struct VirtualPad {
  int32_t id;
  SDL_Joystick* joy;
};
// Guards g_virtual; virtualjoy does not lock, so its callers must already hold this.
std::mutex g_vlock;
std::vector<VirtualPad> g_virtual;

SDL_Joystick* virtualjoy(int32_t id) {
  for (const VirtualPad& v : g_virtual)
    if (v.id == id) return v.joy;
  return nullptr;
}

}  // namespace

InputBackend* input_backend() { return g_backend ? g_backend : &sdlbackend(); }
// The pointer is not owned: the backend must live for as long as it is set. Null brings the SDL
// one back.
void set_input_backend(InputBackend* b) { g_backend = b; }

int32_t joystick_device_count() { return input_backend()->count_pads(); }

// Returns SDL's instance id, which stays with the device while indices shift, or -1 on failure.
// The other virtual pad functions take this id.
int32_t attach_virtual_pad(PadType type, const char* name, int32_t axes, int32_t buttons, int32_t hats) {
  VideoGuard video;
  std::lock_guard<std::mutex> g(g_vlock);
  // Each virtual pad holds its own reference on the joystick subsystem, so it can be attached
  // before the backend starts and outlast its stop.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
  SDL_VirtualJoystickDesc d;
  std::memset(&d, 0, sizeof d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = static_cast<Uint16>(type == PadType::kWheel      ? SDL_JOYSTICK_TYPE_WHEEL
                               : type == PadType::kGamepad  ? SDL_JOYSTICK_TYPE_GAMECONTROLLER
                               : type == PadType::kJoystick ? SDL_JOYSTICK_TYPE_FLIGHT_STICK
                                                            : SDL_JOYSTICK_TYPE_UNKNOWN);
  // These limits are wider than those of the reading side: a pad made with 12 axes has all 12 in
  // SDL, while caps reports 8.
  d.naxes = static_cast<Uint16>(std::clamp(axes, 0, 16));
  d.nbuttons = static_cast<Uint16>(std::clamp(buttons, 0, 64));
  d.nhats = static_cast<Uint16>(std::clamp(hats, 0, 8));
  d.name = name;
  int index = SDL_JoystickAttachVirtualEx(&d);
  SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!j) {
    // Gives back the reference taken above, since no pad was recorded that detach_virtual_pad
    // could release later.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return -1;
  }
  int32_t id = SDL_JoystickInstanceID(j);
  g_virtual.push_back({id, j});
  return id;
}

// An unknown id does nothing. For a known one it undoes attach_virtual_pad: the device, the open
// joystick, the list entry and the subsystem reference.
void detach_virtual_pad(int32_t id) {
  VideoGuard video;
  std::lock_guard<std::mutex> g(g_vlock);
  for (size_t i = 0; i < g_virtual.size(); i++) {
    if (g_virtual[i].id != id) continue;
    // SDL detaches by device index, so the present index is searched for by instance id.
    int n = SDL_NumJoysticks();
    for (int k = 0; k < n; k++)
      if (SDL_JoystickGetDeviceInstanceID(k) == id) SDL_JoystickDetachVirtual(k);
    SDL_JoystickClose(g_virtual[i].joy);
    g_virtual.erase(g_virtual.begin() + static_cast<std::ptrdiff_t>(i));
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return;
  }
}

// Takes SDL's signed range, and the clamp keeps 40000 from wrapping to -25536 in 16 bits. The
// value shows in read_state after the next joystick update, such as poll makes.
void set_virtual_pad_axis(int32_t id, int32_t axis, int32_t value) {
  std::lock_guard<std::mutex> g(g_vlock);
  if (SDL_Joystick* j = virtualjoy(id))
    SDL_JoystickSetVirtualAxis(j, axis, static_cast<Sint16>(std::clamp(value, -32768, 32767)));
}

void set_virtual_pad_button(int32_t id, int32_t button, bool down) {
  std::lock_guard<std::mutex> g(g_vlock);
  if (SDL_Joystick* j = virtualjoy(id)) SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
}

// The value is made of SDL's hat bits, the form that hatangle later turns into an angle.
void set_virtual_pad_hat(int32_t id, int32_t hat, uint8_t value) {
  std::lock_guard<std::mutex> g(g_vlock);
  if (SDL_Joystick* j = virtualjoy(id)) SDL_JoystickSetVirtualHat(j, hat, value);
}

}  // namespace plat
