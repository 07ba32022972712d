// Input devices: up to 16 game controllers (joysticks, wheels and pads),
// the buffered mouse, and the force-feedback effect layer the game's force
// feedback plays through.
//
// Device numbers: 0..15 one controller, 16 all controllers (for the effect
// commands: every force-feedback controller), 17 the mouse, 18 a second
// device slot that is never created (operations on it do nothing), 19
// everything. Numbers outside these do nothing.
//
// Calls come from the main thread and the input thread's sampling; the
// mouse is read by the main thread only.
#pragma once

#include <cstdint>

#include "platform/input.h"

constexpr int32_t QZInput_kMaxJoysticks = 16;
enum : int32_t {
  QZInput_kAllJoysticks = 16,
  QZInput_kMouse = 17,
  QZInput_kSecondDevice = 18,
  QZInput_kEverything = 19,
};

// Controller kinds.
enum : uint8_t { QZInput_kJoystick = 1, QZInput_kWheel = 2, QZInput_kPad = 4 };

// Axis bits of the axis mask (also the axis numbers of the bindings).
enum : int32_t {
  QZInput_kAxisX,
  QZInput_kAxisY,
  QZInput_kAxisZ,
  QZInput_kAxisRz,
  QZInput_kAxisSlider0,
  QZInput_kAxisSlider1,
  QZInput_kAxes
};

struct QZInput_Joystick {
  uint32_t buttonMask;  // bit i: the controller has button i
  uint32_t axisMask;    // bit j: the controller has axis j
  uint8_t kind;
  char productName[80];
};

// Cooperative levels as the callers pass them.
enum : uint32_t {
  QZInput_kExclusiveForeground = plat::kCoopExclusive | plat::kCoopForeground,  // 5
  QZInput_kExclusiveBackground = plat::kCoopExclusive | plat::kCoopBackground,  // 9
};

void QZInput_Create();
int32_t QZInput_EnumJoysticks();
QZInput_Joystick* QZInput_GetJoystickCaps(int32_t device, uint32_t* buttons, uint32_t* axes);
int QZInput_SetCooperativeLevel(int32_t device, uint32_t flags);
int32_t QZInput_Acquire(int32_t device);
void QZInput_Unacquire(int32_t device);
// Any output may be null. The interface is the controller's device.
int QZInput_PollJoystick(int32_t device, uint32_t* buttons, int32_t* x, int32_t* y, int32_t* z, int32_t* rz,
                         int32_t* slider0, int32_t* slider1, plat::Pad** interface);
int QZInput_InitMouse();
void QZInput_ReadMouse(uint32_t* buttons, int32_t* x, int32_t* y);
void QZInput_SetMouseLimits(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void QZInput_SetMousePosition(int32_t x, int32_t y);
void QZInput_Release();

// The number of controllers found, and the force-feedback mask (bit n for
// controller n).
int32_t QZInput_JoystickCount();
uint32_t QZInput_ForceMask();

// ---- Force-feedback effects -----------------------------------------------

constexpr int32_t QZInput_kMaxEffects = 30;
constexpr int32_t QZInput_kInfinite = 0xFFFFFF;  // duration in milliseconds

// Effect kinds (the index used at creation).
enum : uint8_t {
  ForceFb_kConstant,
  ForceFb_kRamp,
  ForceFb_kCustom,
  ForceFb_kSquare,
  ForceFb_kSine,
  ForceFb_kTriangle,
  ForceFb_kSawtoothUp,
  ForceFb_kSawtoothDown,
  ForceFb_kSpring1,
  ForceFb_kSpring2,
  ForceFb_kDamper,
  ForceFb_kInertia,
  ForceFb_kFriction,
  ForceFb_kKinds
};

// Axes selector of the creation record.
enum : uint8_t { ForceFb_kAxisX, ForceFb_kAxisY, ForceFb_kAxesXY };

// The creation record. The type-specific block holds plat::FfConstant,
// FfRamp, FfPeriodic or one or two FfCondition.
struct ForceFb_EffectParams {
  uint8_t kind;
  alignas(4) uint8_t typeSpecific[48];
  uint32_t duration;         // milliseconds, QZInput_kInfinite
  uint32_t gain;             // 0..10000
  uint8_t axes;              // ForceFb_kAxisX ...
  uint8_t triggerButton;     // 0..31, 255 none
  uint32_t triggerInterval;  // milliseconds
  int32_t direction;         // degrees
};

using QZInput_Envelope = plat::FfEnvelope;

// Bytes of the type-specific block of a kind (0 for a kind above 12).
uint32_t QZInput_TypeSpecificSize(uint8_t kind);

// The slot, or -1.
int32_t QZInput_CreateEffect(int32_t device, const ForceFb_EffectParams* params);
// Takes over the parameters given (not null) that differ from the slot's and
// sends them. Mode 1 then starts the effect unless it runs, mode 2 does so
// only when something was sent, mode 3 downloads it when nothing was sent.
// Direction (degrees) and duration (milliseconds) come back clamped; the
// trigger is 0..31 a button, -1 none. 1 when something was sent.
int QZInput_SetEffect(int32_t slot, int32_t mode, int32_t* direction, int32_t* duration, const int32_t* gain,
                      const void* typespecific, const int8_t* trigger, const QZInput_Envelope* envelope);
void QZInput_StartEffect(int32_t slot);
void QZInput_StopEffect(int32_t slot);
void QZInput_UnloadEffect(int32_t slot);
// Whether the slot's effect runs now (its running flag, cleared when a
// finite effect has played out).
int QZInput_EffectRunning(int32_t slot);
void QZInput_StopAllEffects(int32_t device);
void QZInput_PauseEffects(int32_t device);
void QZInput_ContinueEffects(int32_t device);
void QZInput_ActuatorsOff(int32_t device);
void QZInput_ActuatorsOn(int32_t device);
uint32_t QZInput_ResetForce();
// 1 when every force-feedback device of the number took the gain; 0 when
// one refused it or there is none.
int QZInput_SetGain(int32_t device, int32_t percent);
