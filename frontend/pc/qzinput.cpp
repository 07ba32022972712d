/*
 * Keeps the game controllers, the buffered mouse and the force-feedback effects in one static
 * state, S, and reaches the devices through the platform's input backend. A non-null S.backend
 * means the input system has started; many calls start it on demand through ready(), while the
 * effect commands and the release calls do nothing without it. Enumeration opens the controllers,
 * then reads their capabilities, and that step fills the force mask which effect creation and the
 * device-wide effect commands test. Effects live in numbered slots that remember the last
 * parameters, so that an update sends only the parts it flags. Release closes everything in
 * reverse and leaves the state ready for a new start.
 */
#include "frontend/pc/qzinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/sys/debug.h"
#include "lib/sys/mouse.h"
#include "lib/sys/window.h"
#include "platform/window.h"

namespace {

// One created effect. The slot stays taken until QZInput_Release, even after the effect is stopped
// or unloaded.
struct EffectSlot {
  plat::Effect* fx;
  int32_t device;
  uint8_t kind;
  // Set by a successful start. It can be out of date for a finite effect until runs() asks the
  // backend.
  int32_t running;
  // The parameters last handed to the backend, kept so QZInput_SetEffect can tell what changed.
  plat::EffectDesc params;
};

// All state of the input layer. Entries 0 to count-1 of records and pads belong together; later
// pads are null.
struct State {
  plat::InputBackend* backend;  // null: no input system
  QZInput_Joystick records[QZInput_kMaxJoysticks];
  plat::Pad* pads[QZInput_kMaxJoysticks];
  // True once the button and axis masks of that controller have been read, so they are scanned
  // only once per start.
  bool capsread[QZInput_kMaxJoysticks];
  int32_t count;
  bool enumerated;
  // Bit n is set when controller n reported force feedback; it stays 0 until the capabilities are
  // read.
  uint32_t ffmask;

  plat::Pad* mouse;
  // The cursor position, built up from relative movements and kept within x0..x1 and y0..y1, both
  // ends included.
  int32_t mousex, mousey;
  uint32_t held;
  int32_t x0, y0, x1, y1;
  // The handler that was installed before ours: called first on each message and put back by
  // QZInput_Release.
  WinHandler oldsetcursor;
  bool cursorhooked;

  EffectSlot effects[QZInput_kMaxEffects];
  int32_t neffects;
};

State S = {nullptr, {}, {}, {}, 0, false, 0, nullptr, 0, 0, 0, 0, 0, 640, 480, nullptr, false, {}, 0};

// Both the buffer size asked of the device and the length of the array that QZInput_ReadMouse
// reads into, so one read can take a full buffer.
constexpr int32_t kMouseBuffer = 32;

// Starts the input system on first use. After a failed start the backend stays null, so the next
// call tries again.
bool ready() {
  if (!S.backend) QZInput_Create();
  return S.backend != nullptr;
}

// Null for a number outside 0..15 as well as for a controller that was not opened, so callers need
// one test only.
plat::Pad* padof(int32_t device) {
  if (device < 0 || device >= QZInput_kMaxJoysticks) return nullptr;
  return S.pads[device];
}

// The padof test comes first and also keeps the shift within 0..15.
bool hasforce(int32_t device) { return padof(device) && (S.ffmask >> device & 1); }

bool lostorunacquired(plat::InputResult r) {
  return r == plat::InputResult::kInputLost || r == plat::InputResult::kNotAcquired;
}

// Gives 1 when the device is acquired, else 0. kFalse counts as success; another application's
// priority or a bad parameter fails quietly, and other results are reported. A null pad returns
// before the backend is touched.
int32_t acquireone(plat::Pad* p, int32_t device) {
  if (!p) return 0;
  switch (S.backend->acquire(p)) {
    case plat::InputResult::kOk:
    case plat::InputResult::kFalse:
      return 1;
    case plat::InputResult::kOtherAppHasPriority:
    case plat::InputResult::kInvalidParam:
      return 0;
    default:
      ABORTMSG("Unknown Error acquiring device %d\n", static_cast<int>(device));
      return 0;
  }
}

int32_t clampi(int32_t v, int32_t lo, int32_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Adds in 64 bits so that a large movement cannot overflow before the clamp: 630 plus 50 with a
// limit of 640 gives 640.
int32_t moveclamped(int32_t v, int32_t delta, int32_t lo, int32_t hi) {
  int64_t r = static_cast<int64_t>(v) + delta;
  if (r > hi) r = hi;
  if (r < lo) r = lo;
  return static_cast<int32_t>(r);
}

// Lets the earlier handler run first, then overrides its result with 1 to mark the message as
// handled. When the hide call returns -2, the show call takes the count back to -1, so it does not
// sink further with each message.
int setcursorhandler(DisplayContext* ctx, plat::Window* w, uint32_t msg, intptr_t wparam, intptr_t lparam,
                     intptr_t* result) {
  if (S.oldsetcursor) S.oldsetcursor(ctx, w, msg, wparam, lparam, result);
  // Hidden, without running the show count down on every message.
  if (plat::cursor_show(false) < -1) plat::cursor_show(true);
  if (result) *result = 1;
  return 1;
}

// ---- Effects --------------------------------------------------------------

EffectSlot* slotof(int32_t slot) {
  // Rejects -1, the failure value of QZInput_CreateEffect, so callers may pass on a failed slot
  // without harm.
  if (slot < 0 || slot >= S.neffects || !S.effects[slot].fx) return nullptr;
  return &S.effects[slot];
}

// The running flag, cleared once a finite effect has played out.
bool runs(EffectSlot* s) {
  if (s->running && !S.backend->effect_playing(s->fx)) s->running = 0;
  return s->running != 0;
}

void startslot(EffectSlot* s) {
  // A refused start leaves the flag as it was.
  if (plat::input_succeeded(S.backend->start_effect(s->fx))) s->running = 1;
}

// The table follows the order of the ForceFb kinds; both spring kinds map to the same platform
// type and differ only in their data size. The index is not checked here, so kind must be below
// ForceFb_kKinds.
plat::EffectType kindtype(uint8_t kind) {
  static constexpr plat::EffectType kTypes[ForceFb_kKinds] = {
      plat::EffectType::kConstant,   plat::EffectType::kRamp,         plat::EffectType::kCustom,
      plat::EffectType::kSquare,     plat::EffectType::kSine,         plat::EffectType::kTriangle,
      plat::EffectType::kSawtoothUp, plat::EffectType::kSawtoothDown, plat::EffectType::kSpring,
      plat::EffectType::kSpring,     plat::EffectType::kDamper,       plat::EffectType::kInertia,
      plat::EffectType::kFriction};
  return kTypes[kind];
}

uint32_t microseconds(uint32_t ms) {
  // Tested before the cap below, which would otherwise turn the infinite marker into a finite
  // time.
  if (ms == static_cast<uint32_t>(QZInput_kInfinite)) return plat::kEffectInfinite;
  // The cap keeps the product within 32 bits: 4000000 ms becomes 4000000000, just under the limit
  // of 4294967295.
  return std::min<uint32_t>(ms, 4000000) * 1000;
}

// Runs fn on the one controller, or on every force-feedback controller for
// 16; others are skipped.
template <typename Fn>
void forcedevices(int32_t device, Fn fn) {
  if (!S.backend) return;
  if (device == QZInput_kAllJoysticks) {
    for (int32_t d = 0; d < QZInput_kMaxJoysticks; d++)
      if (hasforce(d)) fn(d);
  } else if (hasforce(device)) {
    fn(device);
  }
}

// Commands to a whole device stop its effects without going through the slots, so the flags are
// cleared here to match.
void clearrunning(int32_t device) {
  for (int32_t i = 0; i < S.neffects; i++)
    if (S.effects[i].device == device) S.effects[i].running = 0;
}

}  // namespace

void QZInput_Create() {
  // A second call must not wipe the tables while devices are open.
  if (S.backend) return;
  std::memset(S.records, 0, sizeof S.records);
  std::memset(S.pads, 0, sizeof S.pads);
  std::memset(S.capsread, 0, sizeof S.capsread);
  std::memset(static_cast<void*>(S.effects), 0, sizeof S.effects);
  S.count = 0;
  S.neffects = 0;
  S.ffmask = 0;
  plat::InputBackend* b = plat::input_backend();
  // Stored only after a successful start, so the rest of the code can take a non-null backend as a
  // running one.
  if (b && b->start()) S.backend = b;
}

int32_t QZInput_EnumJoysticks() {
  if (!ready()) return 0;
  if (S.enumerated) return S.count;
  // Set before the search, so it runs once per start whatever it finds; QZInput_Release clears it.
  S.enumerated = true;
  int32_t n = S.backend->count_pads();
  // i counts the backend's devices and S.count the ones kept. A device that cannot be described or
  // opened leaves no gap: if backend device 0 fails to open, device 1 becomes controller 0.
  for (int32_t i = 0; i < n && S.count < QZInput_kMaxJoysticks; i++) {
    plat::PadDesc d{};
    if (!S.backend->describe_pad(i, &d)) continue;
    plat::Pad* p = S.backend->open_pad(i);
    if (!p) continue;
    // Without a window, or when the level is refused, the search ends here; controllers already
    // recorded stay usable.
    if (!displayctx.window ||
        !plat::input_succeeded(S.backend->set_cooperative(p, displayctx.window, QZInput_kExclusiveBackground))) {
      S.backend->close(p);
      break;
    }
    QZInput_Joystick& r = S.records[S.count];
    std::memset(&r, 0, sizeof r);
    // Ends the name by force, because the %s below reads up to a zero byte.
    d.name[sizeof d.name - 1] = 0;
    std::snprintf(r.productName, sizeof r.productName, "%s", d.name);
    r.kind = d.type == plat::PadType::kGamepad ? QZInput_kPad
             : d.type == plat::PadType::kWheel ? QZInput_kWheel
                                               : QZInput_kJoystick;
    S.pads[S.count] = p;
    S.capsread[S.count] = false;
    S.count++;
  }
  // Must follow the opening of the pads: this fills the button and axis masks and S.ffmask,
  // without which no effect can be created.
  QZInput_GetJoystickCaps(QZInput_kAllJoysticks, nullptr, nullptr);
  QZInput_Acquire(QZInput_kAllJoysticks);
  return S.count;
}

QZInput_Joystick* QZInput_GetJoystickCaps(int32_t device, uint32_t* buttons, uint32_t* axes) {
  if (!ready()) return nullptr;
  if (device == QZInput_kAllJoysticks) {
    QZInput_Joystick* r = nullptr;
    // Runs downwards so that controller 0 comes last: its record is the one returned, and the
    // outputs hold the masks of the lowest controller that answered.
    for (int32_t d = QZInput_kMaxJoysticks - 1; d >= 0; d--) r = QZInput_GetJoystickCaps(d, buttons, axes);
    return r;
  }
  plat::Pad* p = padof(device);
  if (!p) return nullptr;
  acquireone(p, device);
  QZInput_Joystick& r = S.records[device];
  // A failed read returns before capsread is set, so the next call tries again.
  if (!S.capsread[device]) {
    plat::PadCaps c{};
    if (!plat::input_succeeded(S.backend->caps(p, &c))) return nullptr;
    if (c.forcefeedback) S.ffmask |= 1u << device;
    r.buttonMask = 0;
    // Button numbers may have gaps, so the scan goes on until the reported number is found or 32
    // are tested. Three buttons at 0, 1 and 4 give the mask 0x13 and end the scan after 4.
    for (int32_t i = 0, found = 0; i < 32 && found < c.buttons; i++) {
      if (S.backend->has_object(p, plat::kPadButton0 + static_cast<uint32_t>(i))) {
        r.buttonMask |= 1u << i;
        found++;
      }
    }
    // In the order of the QZInput_kAxis numbers, since the index becomes the bit in axisMask.
    static constexpr uint32_t kAxisOffsets[QZInput_kAxes] = {plat::kPadX,  plat::kPadY,       plat::kPadZ,
                                                             plat::kPadRz, plat::kPadSlider0, plat::kPadSlider1};
    r.axisMask = 0;
    for (int32_t j = 0, found = 0; j < QZInput_kAxes && found < c.axes; j++) {
      if (S.backend->has_object(p, kAxisOffsets[j])) {
        r.axisMask |= 1u << j;
        found++;
      }
    }
    S.capsread[device] = true;
  }
  if (buttons) *buttons = r.buttonMask;
  if (axes) *axes = r.axisMask;
  return &r;
}

int QZInput_SetCooperativeLevel(int32_t device, uint32_t flags) {
  if (!ready() || !displayctx.window) return 0;
  auto one = [flags](plat::Pad* p) {
    return p && plat::input_succeeded(S.backend->set_cooperative(p, displayctx.window, flags));
  };
  if (device == QZInput_kAllJoysticks) {
    bool ok = true;
    // The call stands left of && so that every controller gets the level even after one has
    // refused. With no controllers the result is 1.
    for (int32_t d = 0; d < S.count; d++) ok = one(S.pads[d]) && ok;
    return ok ? 1 : 0;
  }
  if (device == QZInput_kMouse) return one(S.mouse) ? 1 : 0;
  return one(padof(device)) ? 1 : 0;
}

// Returns how many devices were acquired. For everything it adds up the groups; the second device
// has no pad and adds 0.
int32_t QZInput_Acquire(int32_t device) {
  if (!ready()) return 0;
  if (device == QZInput_kAllJoysticks) {
    int32_t n = 0;
    for (int32_t d = 0; d < QZInput_kMaxJoysticks; d++)
      if (S.pads[d]) n += acquireone(S.pads[d], d);
    return n;
  }
  if (device == QZInput_kEverything)
    return QZInput_Acquire(QZInput_kMouse) + QZInput_Acquire(QZInput_kSecondDevice) +
           QZInput_Acquire(QZInput_kAllJoysticks);
  if (device == QZInput_kMouse) return acquireone(S.mouse, device);
  return acquireone(padof(device), device);
}

void QZInput_Unacquire(int32_t device) {
  if (!S.backend) return;
  if (device == QZInput_kAllJoysticks || device == QZInput_kEverything) {
    for (int32_t d = 0; d < QZInput_kMaxJoysticks; d++)
      if (S.pads[d]) S.backend->unacquire(S.pads[d]);
    // For everything, control goes on to the mouse below.
    if (device == QZInput_kAllJoysticks) return;
  }
  if (device == QZInput_kMouse || device == QZInput_kEverything) {
    if (S.mouse) S.backend->unacquire(S.mouse);
    return;
  }
  if (plat::Pad* p = padof(device)) S.backend->unacquire(p);
}

int QZInput_PollJoystick(int32_t device, uint32_t* buttons, int32_t* x, int32_t* y, int32_t* z, int32_t* rz,
                         int32_t* slider0, int32_t* slider1, plat::Pad** interface) {
  // With no such controller only the buttons and the interface are cleared; the axis outputs keep
  // the caller's values.
  plat::Pad* p = ready() ? padof(device) : nullptr;
  if (!p) {
    if (buttons) *buttons = 0;
    if (interface) *interface = nullptr;
    return 0;
  }
  plat::InputResult r = S.backend->poll(p);
  plat::PadState st{};
  if (plat::input_succeeded(r)) r = S.backend->read_state(p, &st);
  // A lost device is acquired again for the next poll, but this one still fails and leaves all
  // outputs untouched.
  if (!plat::input_succeeded(r)) {
    if (lostorunacquired(r)) acquireone(p, device);
    return 0;
  }
  if (buttons) {
    uint32_t m = 0;
    // The high bit of a button's byte means pressed.
    for (int32_t i = 0; i < 32; i++)
      if (st.buttons[i] & 0x80) m |= 1u << i;
    *buttons = m;
  }
  if (x) *x = st.x;
  if (y) *y = st.y;
  if (z) *z = st.z;
  if (rz) *rz = st.rz;
  if (slider0) *slider0 = st.slider[0];
  if (slider1) *slider1 = st.slider[1];
  if (interface) *interface = p;
  return 1;
}

int QZInput_InitMouse() {
  if (!ready()) return 0;
  // Opening and hooking happen once. Later calls only acquire the mouse again, forget held buttons
  // and restore the 640x480 limits.
  if (!S.mouse) {
    plat::Pad* m = S.backend->open_mouse(kMouseBuffer);
    if (!m) return 0;
    if (!displayctx.window ||
        !plat::input_succeeded(S.backend->set_cooperative(m, displayctx.window, QZInput_kExclusiveForeground))) {
      S.backend->close(m);
      return 0;
    }
    S.mouse = m;
    WinHandler old = getwinhandler(plat::kMsgSetCursor);
    // Never chains to our own handler, which would call itself without end.
    S.oldsetcursor = old == setcursorhandler ? nullptr : old;
    S.cursorhooked = setwinhandler(plat::kMsgSetCursor, setcursorhandler) != 0 ||
                     getwinhandler(plat::kMsgSetCursor) == setcursorhandler;
    if (!S.cursorhooked) return 0;
  }
  int32_t ok = acquireone(S.mouse, QZInput_kMouse);
  S.held = 0;
  S.x0 = 0;
  S.y0 = 0;
  S.x1 = 640;
  S.y1 = 480;
  return ok ? 1 : 0;
}

void QZInput_ReadMouse(uint32_t* buttons, int32_t* x, int32_t* y) {
  plat::MouseEvent ev[kMouseBuffer];
  int32_t n = 0;
  // Without a backend or mouse the result is kFailed, which takes the failure path below but does
  // not try to acquire anything.
  plat::InputResult r = S.backend && S.mouse ? S.backend->read_mouse(S.mouse, ev, kMouseBuffer, &n)
                                             : plat::InputResult::kFailed;
  if (!plat::input_succeeded(r)) {
    // Release events may be missed while the device is lost, so no button is kept as held. The
    // position stays.
    S.held = 0;
    if (buttons) *buttons = 0;
    if (x) *x = S.mousex;
    if (y) *y = S.mousey;
    if (lostorunacquired(r)) acquireone(S.mouse, QZInput_kMouse);
    return;
  }
  // Keeps the loop inside ev whatever count comes back.
  n = clampi(n, 0, kMouseBuffer);
  // Collects presses apart from S.held so that a quick click is not lost: button 0 going down and
  // up in one batch leaves held at 0 but still reports 1, and the next read reports 0.
  uint32_t pressed = 0;
  for (int32_t i = 0; i < n; i++) {
    const plat::MouseEvent& e = ev[i];
    if (e.object == plat::kMouseX) {
      S.mousex = moveclamped(S.mousex, e.data, S.x0, S.x1);
    } else if (e.object == plat::kMouseY) {
      S.mousey = moveclamped(S.mousey, e.data, S.y0, S.y1);
    } else if (e.object >= plat::kMouseButton0 && e.object < plat::kMouseButton0 + 4) {
      uint32_t bit = 1u << (e.object - plat::kMouseButton0);
      if (e.data & 0x80) {
        S.held |= bit;
        pressed |= bit;
      } else {
        S.held &= ~bit;
      }
    }
  }
  uint32_t out = pressed | S.held;
  if (buttons) *buttons = out;
  if (x) *x = S.mousex;
  if (y) *y = S.mousey;
  // Called only when a button went down in this batch, but with all the buttons held as well.
  if (pressed && mouseops.buttonevent) mouseops.buttonevent(static_cast<int32_t>(out));
}

void QZInput_SetMouseLimits(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  S.x0 = x0;
  S.y0 = y0;
  S.x1 = x1;
  S.y1 = y1;
  // Pulls the present position inside the new limits.
  QZInput_SetMousePosition(S.mousex, S.mousey);
}

void QZInput_SetMousePosition(int32_t x, int32_t y) {
  if (S.backend && S.mouse) {
    int32_t n = 0;
    // Passes no array and ignores the count, so no event from this read alters the position set
    // below.
    S.backend->read_mouse(S.mouse, nullptr, 0, &n);
  }
  S.mousex = clampi(x, S.x0, S.x1);
  S.mousey = clampi(y, S.y0, S.y1);
}

// Order matters: effects are released before their controllers are closed, and the backend stops
// last because all the other steps call it.
void QZInput_Release() {
  if (!S.backend) return;
  if (S.mouse) {
    S.backend->unacquire(S.mouse);
    S.backend->close(S.mouse);
    S.mouse = nullptr;
    // The old handler is put back only while ours is still installed, so one that was set later is
    // not overwritten.
    if (S.cursorhooked && getwinhandler(plat::kMsgSetCursor) == setcursorhandler)
      setwinhandler(plat::kMsgSetCursor, S.oldsetcursor);
    S.cursorhooked = false;
    S.oldsetcursor = nullptr;
  }
  for (int32_t i = 0; i < S.neffects; i++)
    if (S.effects[i].fx) S.backend->release_effect(S.effects[i].fx);
  std::memset(static_cast<void*>(S.effects), 0, sizeof S.effects);
  S.neffects = 0;
  for (int32_t d = 0; d < QZInput_kMaxJoysticks; d++) {
    if (!S.pads[d]) continue;
    S.backend->unacquire(S.pads[d]);
    S.backend->close(S.pads[d]);
    S.pads[d] = nullptr;
  }
  S.backend->stop();
  S.backend = nullptr;
  S.count = 0;
  S.ffmask = 0;
  // The devices are gone: a later start finds them again.
  S.enumerated = false;
}

int32_t QZInput_JoystickCount() { return S.count; }
uint32_t QZInput_ForceMask() { return S.ffmask; }

// ---- Effects --------------------------------------------------------------

uint32_t QZInput_TypeSpecificSize(uint8_t kind) {
  // In the order of the kinds. The second spring kind holds two conditions of 24 bytes, and its 48
  // is also the full size of typeSpecific.
  static constexpr uint8_t kSizes[ForceFb_kKinds] = {4, 8, 16, 16, 16, 16, 16, 16, 24, 48, 24, 24, 24};
  return kind < ForceFb_kKinds ? kSizes[kind] : 0;
}

// Needs an enumerated controller with force feedback, as it does not start the input system
// itself. Slots are given out in order and not reused before QZInput_Release, so at most 30
// effects can be created per start.
int32_t QZInput_CreateEffect(int32_t device, const ForceFb_EffectParams* params) {
  if (!params || !S.backend || S.neffects >= QZInput_kMaxEffects || !hasforce(device) ||
      params->kind >= ForceFb_kKinds)
    return -1;
  plat::EffectDesc d{};
  d.type = kindtype(params->kind);
  d.duration = microseconds(params->duration);
  d.gain = std::min<uint32_t>(params->gain, 10000);
  // Button numbers from 32 up, 255 among them, mean no trigger.
  d.triggerbutton = params->triggerButton < 32 ? static_cast<int32_t>(plat::kPadButton0 + params->triggerButton) : -1;
  d.triggerinterval = microseconds(params->triggerInterval);
  // A wheel gets the X axis alone, whatever axes were asked for.
  if (S.records[device].kind == QZInput_kWheel || params->axes == ForceFb_kAxisX) {
    d.naxes = 1;
    d.axes[0] = plat::kPadX;
  } else if (params->axes == ForceFb_kAxisY) {
    d.naxes = 1;
    d.axes[0] = plat::kPadY;
  } else {
    d.naxes = 2;
    d.axes[0] = plat::kPadX;
    d.axes[1] = plat::kPadY;
  }
  // Degrees become hundredths of a degree: 90 gives 9000.
  d.direction = clampi(params->direction, 0, 360) * 100;
  d.hasenvelope = false;
  d.specificsize = QZInput_TypeSpecificSize(params->kind);
  std::memcpy(d.specific, params->typeSpecific, d.specificsize);
  plat::Effect* fx = S.backend->create_effect(S.pads[device], d);
  if (!fx) return -1;
  EffectSlot& s = S.effects[S.neffects];
  s.fx = fx;
  s.device = device;
  s.kind = params->kind;
  s.running = 0;
  s.params = d;
  return S.neffects++;
}

int QZInput_SetEffect(int32_t slot, int32_t mode, int32_t* direction, int32_t* duration, const int32_t* gain,
                      const void* typespecific, const int8_t* trigger, const QZInput_Envelope* envelope) {
  EffectSlot* s = slotof(slot);
  if (!s) return 0;
  plat::EffectDesc& p = s->params;
  // Gathers a flag for each part to be sent; zero at the end means the backend needs no update.
  uint32_t which = 0;
  if (direction) {
    *direction = clampi(*direction, 0, 360);
    if (*direction * 100 != p.direction) {
      p.direction = *direction * 100;
      which |= plat::kEffDirection;
    }
  }
  if (duration) {
    // Finite durations are held to 1500 ms here, unlike at creation: 2000 comes back as 1500 and
    // is stored as 1500000 microseconds. The infinite marker passes unclamped.
    if (*duration != QZInput_kInfinite) *duration = clampi(*duration, 0, 1500);
    uint32_t us = microseconds(static_cast<uint32_t>(*duration));
    if (us != p.duration) {
      p.duration = us;
      which |= plat::kEffDuration;
    }
  }
  if (gain) {
    uint32_t g = static_cast<uint32_t>(clampi(*gain, 0, 10000));
    if (g != p.gain) {
      p.gain = g;
      which |= plat::kEffGain;
    }
  }
  if (typespecific) {
    // The size comes from the slot's kind, so the caller's block must hold at least that many
    // bytes.
    uint32_t n = QZInput_TypeSpecificSize(s->kind);
    if (std::memcmp(p.specific, typespecific, n) != 0) {
      std::memcpy(p.specific, typespecific, n);
      which |= plat::kEffTypeSpecific;
    }
  }
  if (envelope) {
    // A first envelope is sent even if its bytes equal the stored ones, because none was in use
    // until then.
    if (!p.hasenvelope || std::memcmp(&p.envelope, envelope, sizeof p.envelope) != 0) {
      p.hasenvelope = true;
      p.envelope = *envelope;
      which |= plat::kEffEnvelope;
    }
  }
  // Values outside -1..31 are ignored.
  if (trigger && *trigger >= -1 && *trigger < 32) {
    p.triggerbutton = *trigger < 0 ? -1 : static_cast<int32_t>(plat::kPadButton0) + *trigger;
    which |= plat::kEffTriggerButton;
  }
  if (which) {
    S.backend->set_effect(s->fx, p, which);
    // runs() refreshes the flag first, so a finite effect that has played out is started again.
    if ((mode == 1 || mode == 2) && !runs(s)) startslot(s);
    return 1;
  }
  if (mode == 1) {
    if (!runs(s)) startslot(s);
  } else if (mode == 3) {
    S.backend->download(s->fx);
  }
  return 0;
}

// Does not ask whether the effect runs, so a running one gets a new start command.
void QZInput_StartEffect(int32_t slot) {
  if (EffectSlot* s = slotof(slot)) startslot(s);
}

void QZInput_StopEffect(int32_t slot) {
  if (EffectSlot* s = slotof(slot)) {
    S.backend->stop_effect(s->fx);
    s->running = 0;
  }
}

void QZInput_UnloadEffect(int32_t slot) {
  if (EffectSlot* s = slotof(slot)) {
    S.backend->unload(s->fx);
    s->running = 0;  // an unloaded effect no longer plays
  }
}

int QZInput_EffectRunning(int32_t slot) {
  EffectSlot* s = slotof(slot);
  return s && runs(s) ? 1 : 0;
}

void QZInput_StopAllEffects(int32_t device) {
  forcedevices(device, [](int32_t d) {
    S.backend->ff_command(S.pads[d], plat::FfCommand::kStopAll);
    clearrunning(d);
  });
}

// Leaves the running flags alone, since paused effects are meant to go on with
// QZInput_ContinueEffects.
void QZInput_PauseEffects(int32_t device) {
  forcedevices(device, [](int32_t d) { S.backend->ff_command(S.pads[d], plat::FfCommand::kPause); });
}

void QZInput_ContinueEffects(int32_t device) {
  forcedevices(device, [](int32_t d) { S.backend->ff_command(S.pads[d], plat::FfCommand::kContinue); });
}

void QZInput_ActuatorsOff(int32_t device) {
  forcedevices(device, [](int32_t d) { S.backend->ff_command(S.pads[d], plat::FfCommand::kActuatorsOff); });
}

// Stops the effects before power returns, so none plays on by itself; they must be started again.
void QZInput_ActuatorsOn(int32_t device) {
  forcedevices(device, [](int32_t d) {
    S.backend->ff_command(S.pads[d], plat::FfCommand::kStopAll);
    clearrunning(d);
    S.backend->ff_command(S.pads[d], plat::FfCommand::kActuatorsOn);
  });
}

uint32_t QZInput_ResetForce() {
  if (!ready()) return 0;
  // The force mask is filled by enumeration, so without it no device would be reset and 0
  // returned.
  if (!S.enumerated) QZInput_EnumJoysticks();
  forcedevices(QZInput_kAllJoysticks, [](int32_t d) {
    S.backend->ff_command(S.pads[d], plat::FfCommand::kReset);
    clearrunning(d);
  });
  return S.ffmask;
}

int QZInput_SetGain(int32_t device, int32_t percent) {
  // Percent to the 0..10000 scale: 75 gives 7500. The limits are tested before the multiplication,
  // so it cannot overflow.
  uint32_t gain = percent > 100 ? 10000 : percent < 0 ? 0 : static_cast<uint32_t>(percent) * 100;
  bool any = false, all = true;
  forcedevices(device, [gain, &any, &all](int32_t d) {
    // The device's effects are unloaded before the gain changes and downloaded after it. They are
    // not started again: their flags are cleared, and the caller must restart those it wants.
    for (int32_t i = 0; i < S.neffects; i++) {
      if (S.effects[i].device != d) continue;
      S.backend->unload(S.effects[i].fx);
      S.effects[i].running = 0;
    }
    any = true;
    // A refusal is noted but does not end the work: the effects are still downloaded and the other
    // devices still get the gain.
    if (!plat::input_succeeded(S.backend->ff_set_gain(S.pads[d], gain))) all = false;
    for (int32_t i = 0; i < S.neffects; i++)
      if (S.effects[i].device == d) S.backend->download(S.effects[i].fx);
  });
  return any && all ? 1 : 0;
}
