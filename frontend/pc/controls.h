// Control bindings: every control of the race is a 32-bit word naming its
// source (nothing, a controller axis, a controller button, a keyboard key,
// or an interface key that also answers to the controllers' directions
// while a menu is up). Polling a binding gives 0..255. Also the controllers
// the bindings use, the menu directions derived from them, and the
// calibration of axis bindings from "JOYCAL.CFG".
//
// The menu directions are derived while the race is paused
// (Race_PausedFlag) or the set-up's mode is a replay or demo
// (GameSetup_gData.mode 2 or more): a controller's X below 0x4000 is left,
// above 0xC000 right, Y below 0x4000 up, above 0xC000 down, and a pressed
// button select (in a replay or demo only a button of its menu-button mask).
// The Intface bindings of the arrows and Enter then answer to them.
#pragma once

#include <cstdint>

#include "platform/input.h"

// Bits 0..7 the kind; the code handed to the kind's operations is the word
// shifted right by 8 with its sign kept.
//  Analog:  byte 1 full end F, byte 2 zero end Z, bits 24..26 axis,
//           bits 28..31 controller
//  Button:  bits 8..12 button, bits 24..31 controller
//  Key:     byte 1 scan code
//  Intface: byte 1 scan code (0: no key)
using ControlBinding = uint32_t;

enum : uint8_t {
  Controls_kNull,
  Controls_kAnalog,
  Controls_kButton,
  Controls_kKey,
  Controls_kIntface,
  Controls_kKinds
};

constexpr ControlBinding Controls_AnalogWord(uint32_t controller, uint32_t axis, uint32_t zero, uint32_t full) {
  return Controls_kAnalog | (full & 0xFF) << 8 | (zero & 0xFF) << 16 | (axis & 7) << 24 | (controller & 0xF) << 28;
}
constexpr ControlBinding Controls_ButtonWord(uint32_t controller, uint32_t button) {
  return Controls_kButton | (button & 0x1F) << 8 | (controller & 0xFF) << 24;
}
constexpr ControlBinding Controls_KeyWord(uint32_t scan) { return Controls_kKey | (scan & 0xFF) << 8; }
constexpr ControlBinding Controls_IntfaceWord(uint32_t scan) { return Controls_kIntface | (scan & 0xFF) << 8; }

// The 88 bindings: 2 players x 12, then 32 interface and 32 debug bindings.
constexpr int32_t Controls_kBindingCount = 88;
enum : int32_t {
  Controls_kPlayerBindings = 12,
  Controls_kInterfaceBase = 24,
  Controls_kDebugBase = 56,
  Controls_kMainExit = Controls_kInterfaceBase,
  Controls_kIUp,
  Controls_kIDown,
  Controls_kILeft,
  Controls_kIRight,
  Controls_kISelect,
  Controls_kIPause,
  Controls_kInterface7,
  Controls_kICapture,
  Controls_kIGamma,
  Controls_kIDetail,
  Controls_kIScreenSize,
  Controls_kIInterlace,
  Controls_kIViewDistance,
  Controls_kIHorizon,
  Controls_kIDebugHud,
  Controls_kIHud,
  Controls_kIRearView,
  Controls_kIMap1,
  Controls_kIMap2,
  Controls_kIHangUp,
  Controls_kISfx,
  Controls_kIMusic,
  Controls_kC1LookBehind,
  Controls_kC1CycleCamera,
  Controls_kC2LookBehind,
  Controls_kC2CycleCamera,
};

extern ControlBinding Controls_Bindings[Controls_kBindingCount];

struct BindingKind {
  const char* name;
  int32_t (*poll)(int32_t code);  // 0..255
  void (*set)(int32_t code);      // null: nothing to do
};
extern const BindingKind BindingKindTable[Controls_kKinds];

// A binding word polled and set by its kind; a kind outside the table
// polls 0 and sets nothing.
int32_t Controls_PollBinding(ControlBinding word);
void Controls_SetBinding(ControlBinding word);

// Per controller: where each poll writes (null, or the record's own value
// slot once registered) and the values.
struct Controls_InputRecord {
  int32_t* axisOut[6];  // X, Y, Z, Rz, slider 0, slider 1
  plat::Pad** interfaceOut;
  uint32_t* buttonsOut;
  int32_t axis[6];
  plat::Pad* interface;
  uint32_t buttons;
};
extern Controls_InputRecord Controls_gInputs[16];
// Controllers in registration order, ended by -1.
extern int32_t Controls_gActive[17];

// Menu flags, rebuilt at every poll.
enum : uint8_t {
  Controls_kMenuUp = 1,
  Controls_kMenuDown = 2,
  Controls_kMenuLeft = 4,
  Controls_kMenuRight = 8,
  Controls_kMenuSelect = 16,
};
extern uint8_t Controls_gMenuFlags;
// Per controller: the buttons that count as select in a replay or demo.
extern uint32_t Controls_gMenuButtons[16];
extern int32_t Controls_gJoystickCount;

void Controls_Init();
void Controls_AddActiveDevice(int32_t controller);
void Controls_PollDevices();
int Controls_PollJoystick(int32_t controller, uint32_t* buttons, int32_t* x, int32_t* y, int32_t* z, int32_t* rz,
                          int32_t* slider0, int32_t* slider1, plat::Pad** interface);
uint32_t Controls_JoystickButtons(int32_t controller);
int32_t Controls_JoystickAxis(int32_t controller, int32_t axis);
void Controls_ResetBindings();
// The camera-cycle binding of player 0 or 1 pressed in the current input
// sample (Input_InterfaceKey).
int Controls_CycleCameraPressed(int32_t player);
// 1 when a word of player one's key map in the settings record is a
// controller axis or button.
int Controls_UsesJoystick();

// ---- Calibration ----------------------------------------------------------

// One row of "JOYCAL.CFG": int32 count, then count rows of five int32,
// little-endian.
struct Controls_CalRow {
  int32_t controller;
  int32_t axis;
  int32_t centre;
  int32_t minimum;
  int32_t maximum;
};
constexpr int32_t Controls_kCalRowBytes = 20;
constexpr int32_t Controls_kMaxCalRows = 4096;

extern const char* const Controls_kCalibrationFile;

// 1 when a calibration was loaded; a missing, short or inconsistent file
// leaves none.
int Controls_LoadCalibration();
void Controls_FreeCalibration();
int Controls_CalibrationLoaded();
// Writes the file; the bytes written, 0 on failure.
int32_t Controls_SaveCalibration(const Controls_CalRow* rows, int32_t count);
// An Analog word calibrated by one row, and by every matching row of the
// loaded file in turn. Other words come back as they are.
ControlBinding Controls_CalibrateRow(ControlBinding word, const Controls_CalRow& row);
ControlBinding Controls_Calibrate(ControlBinding word);
