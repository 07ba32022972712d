// The controls screens: the bindings screen, where each of a player's ten
// driving controls is bound to a key, a controller button or a controller
// axis by pressing or moving it, and the calibration screen, which measures
// the range of every axis of the first two controllers.
//
// Binding words are the settings record's (FeSettings_kBind... kinds): a
// key keeps its scan code in bits 8..15 and its upper-case character in
// bits 24..31; a button its number in bits 8..12 and the controller in bits
// 24..31; an axis its full end in bits 8..15, its zero end in bits 16..23,
// the axis in bits 24..27 and the controller in bits 28..31 (the full end
// above the zero end: the positive direction). The race polls them as they
// are (controls.h).
#pragma once

#include <cstdint>

#include "frontend/common/fesettings.h"

struct MenuScreen;
struct MenuItem;

uint32_t Fecontrol_BindingKind(uint32_t word);
// kind + (character x 65536 + scan) x 256.
uint32_t Fecontrol_MakeBinding(uint32_t kind, uint32_t character, uint32_t scan);
uint32_t Fecontrol_ButtonBinding(int32_t device, int32_t button);
uint32_t Fecontrol_AxisBinding(int32_t device, int32_t axis, int32_t zero, int32_t full);

// The axis binding a move from rest to reading (both 0..255) makes on
// device 0..1, or 0 when the move is too small: at least 65 up binds the
// positive direction (upper centre to maximum of the calibration), more
// than 64 down the negative (lower centre to minimum). A rest at 63 or
// below (a pedal, not a centred stick) takes fixed ends instead.
uint32_t Fecontrol_AxisCapture(const FeSettings& s, int32_t device, int32_t axis, int32_t rest, int32_t reading);

// The offset of the word an Enter on a binding item captures into: a pair
// item (value kind 13) by the settings' bind column. -1 for other items.
int32_t Fecontrol_BindingOffset(const FeSettings& s, const MenuItem* item);
// A new binding at offset written: every other word of the same player (of
// both players for the split-screen table) bound to the same key, button or
// axis direction is cleared, and another binding of the same axis is turned
// to the other direction so the two do not overlap.
void Fecontrol_StoreBinding(FeSettings& s, int32_t offset, uint32_t word);

// Enter over a binding item: waits for Enter and the buttons to be
// released, shows the prompt and binds the first key, button or axis move
// (Esc keeps the old binding, F1..F10 are ignored). 1 when bound.
int32_t Fecontrol_CaptureBinding(MenuScreen* screen, MenuItem* item);

// The split-screen bindings page: the pointer over the right strip (x 506
// and on) or left and right over a binding item choose the column a capture
// writes; everything else is the menu engine's.
intptr_t Fecontrol_BindingsScreen(MenuScreen* screen);

// The calibration page: the running range of every present axis of the two
// controllers; Esc or Enter ends it (back) and stores the centres from the
// stick's position then.
intptr_t Fecontrol_CalibrateScreen(MenuScreen* screen);
// What the end of the calibration stores for one axis: the measured range
// and centres just inside it around the reading at the end.
void Fecontrol_EndCalibration(FeSettings& s, int32_t device, int32_t axis, int32_t reading, int32_t minimum,
                              int32_t maximum);

// 1 when a binding can drive: any word but an axis binding, or an axis of a
// present controller (0..1) that has that axis and is not a force-feedback
// device only (one that reports force feedback and no buttons: its axes
// are the effect's, nobody moves them).
int32_t Fecontrol_BindingUsable(uint32_t word);
// 1 when every axis binding of steering, gas and brake (of one player, or
// both in split screen) is usable. The menu rules grey the bindings pages'
// accept item while it is 0; the hand-off list drives an unusable binding
// by the control's default key instead.
int32_t Fecontrol_CheckJoystickBindings();

// 1 while the front end's input is active and a button or one of Esc,
// Space, Enter or the arrows is down, or another key waits.
int32_t Fecontrol_AnyInput();
