/*
 * Turns keys, controller buttons and stick axes into 32-bit binding words, stores them in the
 * front end's settings, and runs the pages that edit bindings and calibrate sticks. Capture
 * empties the chosen slot, waits for input, then stores a word and resolves clashes within the
 * same key map, or puts the old word back. Calibration fills the per-axis limits that later axis
 * captures copy into their words, so bindings made earlier keep the old limits. The settings in
 * Front_gSettings are the shared state, including the byte that says which of two binding columns
 * is being edited.
 */
#include "frontend/pc/fecontrol.h"

#include <cctype>
#include <cstdio>

#include "frontend/common/fe3d.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "frontend/pc/controls.h"
#include "frontend/pc/qzinput.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "lib/gfx/draw.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

namespace {

constexpr uint8_t kScanEsc = 0x01, kScanEnter = 0x1C, kScanSpace = 0x39, kScanF1 = 0x3B, kScanF10 = 0x44;
constexpr uint8_t kScanUp = 0x48, kScanLeft = 0x4B, kScanRight = 0x4D, kScanDown = 0x50;
constexpr int32_t kDevices = FeSettings_kJoysticks, kAxes = FeSettings_kJoyAxes;
constexpr int32_t kStripX = 506;

bool held(uint8_t scan) { return keydowntable[scan].load(std::memory_order_relaxed) != 0; }

bool present(int32_t device) { return FeSettings_JoyPresent(Front_gSettings, device) != 0; }

// Zero for a controller that is absent or whose capabilities cannot be read, so loops over the
// mask skip it without a separate test.
uint32_t axismask(int32_t device) {
  uint32_t buttons = 0, axes = 0;
  if (!present(device) || !QZInput_GetJoystickCaps(device, &buttons, &axes)) return 0;
  return axes;
}

// Scales an axis to 0..255, so 32768 gives 128. The clamp matters because a binding word keeps its
// axis limits in 8-bit fields.
int32_t reading(int32_t device, int32_t axis) {
  const int32_t r = Controls_JoystickAxis(device, axis) / 256;
  return r < 0 ? 0 : r > 255 ? 255 : r;
}

uint32_t buttons(int32_t device) { return present(device) ? Controls_JoystickButtons(device) : 0; }

// One turn of a blocking wait: capture holds up the menu loop, so sound and screenshots are
// serviced here, and the sleep keeps the wait from spinning.
void idle() {
  Feaudio_Service();
  Feutil_CheckScreenshot();
  sleepms(2);
}

// What a word binds, without the parts that do not tell two sources apart
// (a key's character).
uint32_t source(uint32_t word) {
  // The masks follow each kind's layout: a key keeps kind and scan code, a button keeps kind,
  // button number and device. An axis keeps its limits too, so two sides of one axis count as
  // different sources. Unknown kinds and empty words give 0.
  switch (Fecontrol_BindingKind(word)) {
    case FeSettings_kBindKey: return word & 0xFFFF;
    case FeSettings_kBindButton: return word & 0xFF001FFF;
    case FeSettings_kBindAxis: return word;
    default: return 0;
  }
}

// The scan code of a key that came as its character only (typed text):
// the key the keyboard's tables give that character for.
uint8_t scanofcharacter(uint32_t character) {
  // The character must come in upper case, since the table's is raised before comparing. The
  // lowest matching scan code wins, and 0 means no key gives it.
  for (uint8_t scan = 1; scan < 0x80; scan++) {
    const uint16_t code = translatescan(scan);
    if (code && code < 256 && std::toupper(int(code)) == int(character)) return scan;
  }
  return 0;
}

// True when an axis word's full value lies above its zero value, that is, when it binds the upper
// side of the centre.
bool positive(uint32_t word) { return (word >> 8 & 0xFF) > (word >> 16 & 0xFF); }

// The page as the option pages draw it, with the capture's prompt in place
// of the hint line while one runs.
void drawpage(MenuScreen* s, bool prompt) {
  Menu_ComposePage(s);
  // Prompt and hint share the height of text 309, so one takes the other's place; 409 stands in
  // when text 309 has no x of its own.
  if (prompt)
    Front_DrawText(Text_String(309), Text_X(309) ? Text_X(309) : 409, Text_Y(309), 18, 5, 4);
  else
    Front_DrawText(Text_String(311), 409, Text_Y(309), 18, 5, 4);
  Feutil_Present();
}

}  // namespace

uint32_t Fecontrol_BindingKind(uint32_t word) { return word & 0xFF; }

// Kind in bits 0..7, scan code from bit 8, character in bits 24..31. Character 0x41 with scan 0x1E
// gives 0x41001E00 plus the kind; a character above 255 would lose its upper bits.
uint32_t Fecontrol_MakeBinding(uint32_t kind, uint32_t character, uint32_t scan) {
  return kind + (character * 65536u + scan) * 256u;
}

// Button in bits 8..12, device in bits 24..31: button 3 of device 1 gives 0x01000300 plus the
// kind.
uint32_t Fecontrol_ButtonBinding(int32_t device, int32_t button) {
  return FeSettings_kBindButton | (uint32_t(button) & 0x1F) << 8 | (uint32_t(device) & 0xFF) << 24;
}

// The value at full deflection goes in bits 8..15, the value where travel starts in 16..23, then
// axis and device in four bits each. Device 1, axis 2, from 140 to 250 gives 0x128CFA00 plus the
// kind.
uint32_t Fecontrol_AxisBinding(int32_t device, int32_t axis, int32_t zero, int32_t full) {
  return FeSettings_kBindAxis | (uint32_t(full) & 0xFF) << 8 | (uint32_t(zero) & 0xFF) << 16 |
         (uint32_t(axis) & 0xF) << 24 | (uint32_t(device) & 0xF) << 28;
}

// Gives an axis word once the reading is at least 65 away from rest, otherwise 0. From a rest of
// 128, 192 is still nothing and 193 binds the upper side, from the calibrated centre edge to the
// maximum. A rest of 63 or less takes fixed limits instead of the calibration.
uint32_t Fecontrol_AxisCapture(const FeSettings& s, int32_t device, int32_t axis, int32_t rest, int32_t r) {
  if (device < 0 || device >= kDevices || axis < 0 || axis >= kAxes) return 0;
  const bool calibrated = rest > 63;
  auto cal = [&](int32_t which) { return int32_t(FeSettings_Calibration(s, which, device, axis)); };
  if (r - rest >= 65) {
    if (!calibrated) return Fecontrol_AxisBinding(device, axis, 32, 255);
    return Fecontrol_AxisBinding(device, axis, cal(FeSettings_kCalCentreHigh), cal(FeSettings_kCalMax));
  }
  if (rest - r > 64) {
    if (!calibrated) return Fecontrol_AxisBinding(device, axis, 223, 0);
    return Fecontrol_AxisBinding(device, axis, cal(FeSettings_kCalCentreLow), cal(FeSettings_kCalMin));
  }
  return 0;
}

// Byte offset of the word an item edits, or -1 for an item that holds no binding. Kind 13 has two
// words side by side, and the column byte picks the second, four bytes on.
int32_t Fecontrol_BindingOffset(const FeSettings& s, const MenuItem* item) {
  if (!item || item->setting < 0) return -1;
  if (item->valueKind == 12) return item->setting;
  if (item->valueKind == 13) return item->setting + (FeSettings_Byte(s, FeSettings_kBindColumn) ? 4 : 0);
  return -1;
}

// Writes the word, then walks the key map that holds the offset so that no other slot there keeps
// the same source. The other map is left alone, and storing 0 just empties the slot.
void Fecontrol_StoreBinding(FeSettings& s, int32_t offset, uint32_t word) {
  FeSettings_SetWord32(s, offset, word);
  const bool split = offset >= FeSettings_kSplitKeyMap && offset < FeSettings_kSplitKeyMap + 80;
  const int32_t first = split ? FeSettings_kSplitKeyMap : FeSettings_kKeyMap;
  const int32_t words = split ? 20 : FeSettings_kKeyMapWords;
  if (!word) return;
  for (int32_t i = 0; i < words; i++) {
    const int32_t at = first + 4 * i;
    if (at == offset) continue;
    const uint32_t other = FeSettings_Word32(s, at);
    if (Fecontrol_BindingKind(other) != Fecontrol_BindingKind(word)) continue;
    if (source(other) == source(word)) {
      FeSettings_SetWord32(s, at, 0);
      continue;
    }
    // The same axis of the same controller: the other takes the other side
    // of the centre.
    if (Fecontrol_BindingKind(word) == FeSettings_kBindAxis && (other >> 24) == (word >> 24)) {
      const int32_t device = int32_t(word >> 28), axis = int32_t(word >> 24 & 15);
      auto cal = [&](int32_t which) { return int32_t(FeSettings_Calibration(s, which, device, axis)); };
      // Built from the current calibration. If the new word binds the upper side, the other slot
      // gets centre-low to minimum, even if it was already on that side.
      const uint32_t turned =
          positive(word) ? Fecontrol_AxisBinding(device, axis, cal(FeSettings_kCalCentreLow), cal(FeSettings_kCalMin))
                         : Fecontrol_AxisBinding(device, axis, cal(FeSettings_kCalCentreHigh), cal(FeSettings_kCalMax));
      FeSettings_SetWord32(s, at, turned);
    }
  }
}

// Blocks until something is bound (1) or Esc is pressed (0); an item without a binding gives 0 at
// once. Enter and the buttons must first be released, or the press that opened the capture would
// be bound itself. Rest positions are read only after that, as the base for judging stick
// movement.
int32_t Fecontrol_CaptureBinding(MenuScreen* screen, MenuItem* item) {
  FeSettings& s = Front_gSettings;
  const int32_t offset = Fecontrol_BindingOffset(s, item);
  if (offset < 0) return 0;
  const uint32_t old = FeSettings_Word32(s, offset);
  // Emptied before the page is drawn, so the slot holds no binding while the prompt is up; the old
  // word is kept for Esc.
  FeSettings_SetWord32(s, offset, 0);
  if (screen) drawpage(screen, true);
  while (held(kScanEnter) || buttons(0) || buttons(1)) idle();
  int32_t rest[kDevices][kAxes] = {};
  uint32_t axes[kDevices] = {};
  for (int32_t d = 0; d < kDevices; d++) {
    axes[d] = axismask(d);
    for (int32_t a = 0; a < kAxes; a++)
      if (axes[d] >> a & 1) rest[d][a] = reading(d, a);
  }
  flushkeys();
  Pointer_Clicked();
  uint32_t word = 0;
  bool escaped = false;
  while (!word && !escaped) {
    if (const int32_t k = readkeyring()) {
      uint8_t scan = uint8_t(k >> 16);
      const uint32_t code = uint32_t(k & 0xFFFF);
      if (scan == kScanEsc) {
        escaped = true;
        break;
      }
      // F1 to F10 cannot be bound; they are dropped and the wait goes on.
      if (scan >= kScanF1 && scan <= kScanF10) continue;
      const uint32_t character = code >= 32 && code < 256 ? uint32_t(std::toupper(int(code))) : 0;
      if (!scan && character) scan = scanofcharacter(character);
      // With neither a scan code nor a character the table knows, word stays 0 and the loop reads
      // on.
      if (scan) word = Fecontrol_MakeBinding(FeSettings_kBindKey, character, scan);
      continue;
    }
    for (int32_t d = 0; d < kDevices && !word; d++) {
      const uint32_t b = buttons(d);
      for (int32_t i = 0; i < 32 && !word; i++)
        if (b >> i & 1) {
          // Waiting for the release keeps the menu from seeing the same press. An absent
          // controller reads as no buttons, which also ends the wait.
          word = Fecontrol_ButtonBinding(d, i);
          while (buttons(d) >> i & 1) idle();
        }
      for (int32_t a = 0; a < kAxes && !word; a++) {
        if (!(axes[d] >> a & 1)) continue;
        word = Fecontrol_AxisCapture(s, d, a, rest[d][a], reading(d, a));
        // As with a button, the stick goes back before the page reads it
        // again (held, the menu would take it as keys); a stick that never
        // comes back is given two seconds.
        const int32_t since = readtickcount();
        while (word && Fecontrol_AxisCapture(s, d, a, rest[d][a], reading(d, a)) &&
               readtickcount() - since < 2 * tickspersecond.load())
          idle();
      }
    }
    if (!word) idle();
  }
  char line[48];
  std::snprintf(line, sizeof line, "Fecontrol capture %08x", unsigned(escaped ? old : word));
  Platform_Trace(line);
  if (escaped) {
    FeSettings_SetWord32(s, offset, old);
  } else {
    Fecontrol_StoreBinding(s, offset, word);
    Sfx_PlayFrontEndEffect(2, 127);
  }
  // Keys that arrived during the capture are dropped so the page does not act on them.
  flushkeys();
  Feutil_gRedraw = 1;
  return escaped ? 0 : 1;
}

intptr_t Fecontrol_BindingsScreen(MenuScreen* s) {
  for (int32_t id : {Menu_kKeys, Menu_kSplitKeys}) Menu_Grey(Menu_FindItem(id, 285), 0);
  Menu_EnterScreen(s);
  // A reference into the settings, so Fecontrol_BindingOffset sees a column change at once.
  uint8_t& column = Front_gSettings.bytes[FeSettings_kBindColumn];
  int32_t lastx = Pointer_X(), lasty = Pointer_Y();
  int32_t deadline = 0;
  intptr_t r = 0;
  bool changed = true;
  while (r == 0) {
    if (changed || Feutil_gRedraw) {
      drawpage(s, false);
      changed = false;
    }
    Pointer_Update();
    if (Pointer_HitTest(s)) changed = true;
    // The pointer chooses the column only when it moves, so that a column
    // chosen with the keys stays while the pointer rests.
    if (Pointer_X() != lastx || Pointer_Y() != lasty) {
      lastx = Pointer_X(), lasty = Pointer_Y();
      const uint8_t want = lastx >= kStripX ? 1 : 0;
      if (want != column) {
        column = want;
        Sfx_PlayFrontEndEffect(1, 127);
        changed = true;
      }
    }
    if (const int32_t key = Menu_TakeKey(&deadline)) {
      // Left and right switch columns only on a two-column binding item; elsewhere they go to the
      // menu like other keys.
      const bool onbinding = s->current >= 0 && s->current < s->count && s->items[s->current]->valueKind == 13;
      if (onbinding && (key == Menu_kKeyLeft || key == Menu_kKeyRight)) {
        column ^= 1;
        Sfx_PlayFrontEndEffect(0, 127);
      } else {
        r = Menu_HandleKey(s, key);
      }
      // The engine may have put the pointer on the new item: not a move.
      lastx = Pointer_X(), lasty = Pointer_Y();
      changed = true;
    } else {
      sleepms(2);
    }
  }
  return r;
}

// The centre edges lie a tenth of the way from the resting value r to each extreme, leaving a dead
// zone. With r 128, minimum 10 and maximum 250 they are 116 and 140.
void Fecontrol_EndCalibration(FeSettings& s, int32_t device, int32_t axis, int32_t r, int32_t minimum,
                              int32_t maximum) {
  FeSettings_SetCalibration(s, FeSettings_kCalMin, device, axis, int16_t(minimum));
  FeSettings_SetCalibration(s, FeSettings_kCalMax, device, axis, int16_t(maximum));
  FeSettings_SetCalibration(s, FeSettings_kCalCentreLow, device, axis, int16_t((9 * r + minimum) / 10));
  FeSettings_SetCalibration(s, FeSettings_kCalCentreHigh, device, axis, int16_t((9 * r + maximum) / 10));
}

// Tracks the extremes of each axis while the user moves the sticks. Minimum starts at 255 and
// maximum at 0, so the first reading sets both. Esc and Enter both end the page and both store the
// result; the sticks should be at rest then, because the reading taken on leaving becomes the
// centre.
intptr_t Fecontrol_CalibrateScreen(MenuScreen* s) {
  Menu_EnterScreen(s);
  int32_t minimum[kDevices][kAxes], maximum[kDevices][kAxes];
  uint32_t axes[kDevices] = {};
  for (int32_t d = 0; d < kDevices; d++) {
    axes[d] = axismask(d);
    for (int32_t a = 0; a < kAxes; a++) minimum[d][a] = 255, maximum[d][a] = 0;
  }
  intptr_t r = 0;
  int32_t deadline = 0;
  while (r == 0) {
    Fe3d_ClearFrame();
    fillclip(0);
    if (s) Menu_DrawShape(s->background, 0x0400, 0, 0);
    int32_t row = 0;
    for (int32_t d = 0; d < kDevices; d++)
      for (int32_t a = 0; a < kAxes; a++) {
        if (!(axes[d] >> a & 1)) continue;
        const int32_t v = reading(d, a);
        if (v < minimum[d][a]) minimum[d][a] = v;
        if (v > maximum[d][a]) maximum[d][a] = v;
        // Rows are counted by axes drawn, so absent ones leave no gap: 244, 289, 334 and so on.
        const int32_t y = 244 + 45 * row++;
        Menu_DrawShape("cali", 0x3000, 280, y);
        Menu_DrawShape("ctab", 0x3000, 325 + minimum[d][a], y);
        Menu_DrawShape("ctab", 0x3000, 325 + maximum[d][a], y);
      }
    if (s) Menu_DrawItems(s);
    Feutil_Present();
    const int32_t key = Menu_TakeKey(&deadline);
    if (key == Menu_kKeyEsc || key == Menu_kKeyEnter) r = Menu_kBack;
    else sleepms(2);
  }
  for (int32_t d = 0; d < kDevices; d++)
    for (int32_t a = 0; a < kAxes; a++)
      if ((axes[d] >> a & 1) && maximum[d][a] >= minimum[d][a])
        Fecontrol_EndCalibration(Front_gSettings, d, a, reading(d, a), minimum[d][a], maximum[d][a]);
  return r;
}

// Only axis words can fail; keys, buttons and empty slots pass. The device field can hold up to
// 15, so it is checked against kDevices before the settings are asked.
int32_t Fecontrol_BindingUsable(uint32_t w) {
  if (Fecontrol_BindingKind(w) != FeSettings_kBindAxis) return 1;
  const int32_t device = int32_t(w >> 28), axis = int32_t(w >> 24 & 15);
  uint32_t buttons = 0, axes = 0;
  if (device >= kDevices || !present(device) || !QZInput_GetJoystickCaps(device, &buttons, &axes)) return 0;
  // A device in the force mask that reports no buttons does not count as a source for an axis.
  const bool forceonly = (QZInput_ForceMask() >> device & 1) && !buttons;
  return (axes >> axis & 1) && !forceonly ? 1 : 0;
}

// Gives 0 at the first steering, gas or brake binding whose axis is unusable, looking at both
// players' maps in split mode and the single map otherwise.
int32_t Fecontrol_CheckJoystickBindings() {
  const FeSettings& s = Front_gSettings;
  const bool split = FeSettings_CommMode(s) == 1;
  for (int32_t control : {FeSettings_kLeft, FeSettings_kRight, FeSettings_kGas, FeSettings_kBrake})
    for (int32_t p = 0; p < (split ? 2 : 1); p++)
      if (!Fecontrol_BindingUsable(split ? FeSettings_SplitKeyMap(s, p, control) : FeSettings_KeyMap(s, control)))
        return 0;
  return 1;
}

// Polls for a press of a button, one of a few held keys or a waiting key. Stick movement does not
// count, and nothing does while Fe3d_gActive is zero.
int32_t Fecontrol_AnyInput() {
  if (!Fe3d_gActive) return 0;
  if (buttons(0) || buttons(1)) return 1;
  for (uint8_t scan : {kScanEsc, kScanSpace, kScanEnter, kScanUp, kScanDown, kScanLeft, kScanRight})
    if (held(scan)) return 1;
  return peekkey() != 0 ? 1 : 0;
}
