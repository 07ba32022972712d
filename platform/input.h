// Game controllers (joysticks, wheels, pads), the buffered mouse and force
// feedback, in the shape the input layer above expects of a device
// interface: devices are opened, acquired, polled and read; the mouse
// delivers a buffer of movement and button events; force-feedback effects
// are created on a device, sent, started and stopped.
//
// Everything goes through one InputBackend. The default one runs over SDL2
// (joysticks, game controllers and the haptic interface; mouse events are
// taken from SDL's event stream as the window thread pumps it). Tests
// register a backend of their own to drive controllers and force feedback
// without hardware.
#pragma once

#include <cstdint>

namespace plat {

struct Window;

// ---- Results --------------------------------------------------------------

enum class InputResult : int {
  kOk,
  kFalse,                // success with nothing done: already acquired, no polling needed
  kInputLost,            // the device was lost; acquire it again
  kNotAcquired,
  kOtherAppHasPriority,  // cannot be had now; try again later
  kInvalidParam,
  kUnsupported,
  kFailed,
};

inline bool input_succeeded(InputResult r) { return r == InputResult::kOk || r == InputResult::kFalse; }

// ---- Controllers ----------------------------------------------------------

enum class PadType : uint8_t { kOther, kJoystick, kGamepad, kWheel };

struct PadDesc {
  char name[80];  // product name, NUL-terminated
  PadType type;
};

struct PadCaps {
  bool forcefeedback;
  int32_t axes;
  int32_t buttons;
  int32_t povs;
};

// The standard joystick record: axes 0..65535 (centre 32768), point-of-view
// hats in hundredths of a degree clockwise from up (0xFFFFFFFF centred),
// buttons with bit 7 set while pressed.
struct PadState {
  int32_t x, y, z, rx, ry, rz;
  int32_t slider[2];
  uint32_t pov[4];
  uint8_t buttons[32];
};
static_assert(sizeof(PadState) == 80);

// Object offsets in PadState, by which axes, hats, buttons and effect axes
// and trigger buttons are named.
enum : uint32_t {
  kPadX = 0,
  kPadY = 4,
  kPadZ = 8,
  kPadRx = 12,
  kPadRy = 16,
  kPadRz = 20,
  kPadSlider0 = 24,
  kPadSlider1 = 28,
  kPadPov0 = 32,
  kPadButton0 = 48,
};

// Cooperative levels.
enum : uint32_t {
  kCoopExclusive = 1,
  kCoopNonExclusive = 2,
  kCoopForeground = 4,
  kCoopBackground = 8,
};

// An opened controller or the mouse, and a force-feedback effect of a
// controller: each backend derives its own.
struct Pad {
  virtual ~Pad() = default;
};
struct Effect {
  virtual ~Effect() = default;
};

// ---- Mouse ----------------------------------------------------------------

// One buffered mouse event: a movement delta of an axis, or a button with
// data bit 7 set for a press.
struct MouseEvent {
  uint32_t object;  // kMouseX ...
  int32_t data;
};

enum : uint32_t {
  kMouseX = 0,
  kMouseY = 4,
  kMouseZ = 8,
  kMouseButton0 = 12,  // buttons 0..3 at 12..15: left, right, middle, fourth
};

// ---- Force feedback -------------------------------------------------------

enum class EffectType : uint8_t {
  kConstant,
  kRamp,
  kCustom,
  kSquare,
  kSine,
  kTriangle,
  kSawtoothUp,
  kSawtoothDown,
  kSpring,
  kDamper,
  kInertia,
  kFriction,
};

constexpr uint32_t kEffectInfinite = 0xFFFFFFFFu;

// Type-specific blocks as they are held in EffectDesc::specific. Magnitudes,
// offsets, coefficients and saturations run -10000..10000 (saturations and
// the dead band 0..10000); the period is in microseconds, the phase in
// hundredths of a degree.
struct FfConstant {
  int32_t magnitude;
};
struct FfRamp {
  int32_t start, end;
};
struct FfPeriodic {
  uint32_t magnitude;
  int32_t offset;
  uint32_t phase;
  uint32_t period;
};
struct FfCondition {
  int32_t offset;
  int32_t poscoefficient, negcoefficient;
  uint32_t possaturation, negsaturation;
  int32_t deadband;
};
static_assert(sizeof(FfConstant) == 4 && sizeof(FfRamp) == 8 && sizeof(FfPeriodic) == 16 &&
              sizeof(FfCondition) == 24);

struct FfEnvelope {
  uint32_t attacklevel;  // 0..10000
  uint32_t attacktime;   // microseconds
  uint32_t fadelevel;
  uint32_t fadetime;
};

struct EffectDesc {
  EffectType type;
  uint32_t duration;        // microseconds, or kEffectInfinite
  uint32_t gain;            // 0..10000
  int32_t triggerbutton;    // object offset of a button, -1 none
  uint32_t triggerinterval; // microseconds
  int32_t naxes;            // 1 or 2
  uint32_t axes[2];         // object offsets
  int32_t direction;        // polar, hundredths of a degree
  bool hasenvelope;
  FfEnvelope envelope;
  uint32_t specificsize;    // bytes used of specific
  alignas(4) uint8_t specific[48];  // FfConstant, FfRamp, FfPeriodic or 1-2 FfCondition
};

// Which parameters an update carries.
enum : uint32_t {
  kEffDuration = 0x01,
  kEffGain = 0x04,
  kEffTriggerButton = 0x08,
  kEffTriggerInterval = 0x10,
  kEffAxes = 0x20,
  kEffDirection = 0x40,
  kEffEnvelope = 0x80,
  kEffTypeSpecific = 0x100,
};

enum class FfCommand : uint8_t { kReset, kStopAll, kPause, kContinue, kActuatorsOn, kActuatorsOff };

// ---- The device interface -------------------------------------------------

class InputBackend {
 public:
  virtual ~InputBackend() = default;

  // The input system as a whole; false when it cannot be had.
  virtual bool start() = 0;
  virtual void stop() = 0;

  // Controllers attached now, described by index 0..count-1.
  virtual int32_t count_pads() = 0;
  virtual bool describe_pad(int32_t index, PadDesc* out) = 0;
  // Opens the controller of that index with the standard record as its data
  // format; null when it cannot be had.
  virtual Pad* open_pad(int32_t index) = 0;
  // The system mouse with a buffer of that many events.
  virtual Pad* open_mouse(int32_t buffersize) = 0;
  virtual void close(Pad* p) = 0;

  virtual InputResult set_cooperative(Pad* p, Window* w, uint32_t flags) = 0;
  virtual InputResult acquire(Pad* p) = 0;
  virtual InputResult unacquire(Pad* p) = 0;
  virtual InputResult caps(Pad* p, PadCaps* out) = 0;
  // Whether the controller has the axis, hat or button at that offset.
  virtual bool has_object(Pad* p, uint32_t offset) = 0;
  virtual InputResult poll(Pad* p) = 0;
  virtual InputResult read_state(Pad* p, PadState* out) = 0;

  // Takes up to max buffered events, oldest first (count through *n). With
  // events null the buffer is emptied.
  virtual InputResult read_mouse(Pad* mouse, MouseEvent* events, int32_t max, int32_t* n) = 0;

  virtual InputResult ff_command(Pad* p, FfCommand c) = 0;
  virtual InputResult ff_set_gain(Pad* p, uint32_t gain) = 0;  // 0..10000
  // A new effect, not on the device until downloaded or started.
  virtual Effect* create_effect(Pad* p, const EffectDesc& d) = 0;
  // Takes over the parameters named in which and puts the effect on the
  // device (a playing effect changes at once).
  virtual InputResult set_effect(Effect* e, const EffectDesc& d, uint32_t which) = 0;
  virtual InputResult download(Effect* e) = 0;
  virtual InputResult unload(Effect* e) = 0;  // stops it and takes it off the device
  virtual InputResult start_effect(Effect* e) = 0;
  virtual InputResult stop_effect(Effect* e) = 0;
  // Whether the effect still plays (a finite one ends by itself).
  virtual bool effect_playing(Effect* e) = 0;
  virtual void release_effect(Effect* e) = 0;
};

// The backend in use (the SDL one unless another is registered).
InputBackend* input_backend();
// Registers a backend; null goes back to the SDL one.
void set_input_backend(InputBackend* b);

// The system's count of joystick devices.
int32_t joystick_device_count();

// ---- Virtual controllers of the SDL backend -------------------------------

// A software controller the SDL backend sees as attached: for exercising
// the SDL path without hardware. Returns its id, or -1.
int32_t attach_virtual_pad(PadType type, const char* name, int32_t axes, int32_t buttons, int32_t hats);
void detach_virtual_pad(int32_t id);
// Raw values as the system reports them: axes -32768..32767; hats as
// up 1, right 2, down 4, left 8 combined.
void set_virtual_pad_axis(int32_t id, int32_t axis, int32_t value);
void set_virtual_pad_button(int32_t id, int32_t button, bool down);
void set_virtual_pad_hat(int32_t id, int32_t hat, uint8_t value);

}  // namespace plat
