/*
 * Turns pointer, keyboard and joystick input into menu keys and matches typed codes.
 * Feutil_MenuKey and Feutil_PollKey run the audio service and the screenshot check, then try a
 * click, a queued key and a timed joystick reading, sharing one joystick deadline. Feutil_MenuKey
 * also feeds the matcher, whose progress lasts between calls; a completed code may change the
 * settings bytes, the typed flags or the car overrides. Shape drawing, presenting and the
 * disk-space test stand apart from that path.
 */
#include "frontend/common/feutil.h"

#include <cstdio>

#include "frontend/common/dialog.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/pc/controls.h"
#include "game/braxel/graphics.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/timer.h"
#include "platform/files.h"

int32_t Front_gTypedFlags[Front_kTypedFlags] = {};
uint8_t Front_gCarOverride[2] = {};
int32_t Feutil_gRedraw = 0;

// Matcher progress is left as it is, and what a code wrote into the settings is not undone.
void Front_ClearTypedCodes() {
  for (int32_t& f : Front_gTypedFlags) f = 0;
  Front_gCarOverride[0] = Front_gCarOverride[1] = 0;
}

namespace {

constexpr int32_t kScanTab = 15, kScanP = 25, kScanAlt = 56, kScanLShift = 42, kScanRShift = 54, kScanF10 = 68;

int32_t g_joyDeadline = 0;
int32_t g_shots = 0;
bool g_shotHeld = false;

// Splits an entry into key and scan code: 0x440041 gives key 65 and scan 68.
int32_t ringkey(int32_t* scan) {
  const int32_t k = readkeyring();
  if (scan) *scan = k >> 16 & 0xFF;
  return k & 0xFFFF;
}

// ---- Typed codes ----------------------------------------------------------------

constexpr uint8_t kShift = 7;
constexpr int32_t kCodeLength = 9;

// The codes as the program keeps them: every letter moved on by kShift.
struct Code {
  uint8_t letters[kCodeLength];
  // At most eight letters are stored, so the ninth byte stays 0 and ends the longest code. 'Z'
  // (90) is kept as 97.
  constexpr Code(const char* plain) : letters() {
    for (int32_t i = 0; i < kCodeLength - 1 && plain[i]; i++) letters[i] = uint8_t(plain[i] + kShift);
  }
};
// The position is the number apply switches on, so reordering the list changes what the codes do.
constexpr Code kCodes[17] = {"ZEPHYR", "QUASAR",  "NEBULA",   "SUMMIT", "FIREFLY", "GLACIER",
                             "TINKER", "ORBITAL", "NOTHING",  "PRISM",  "RAINBOW", "RUSHHOUR",
                             "BIGRIG", "HOTROD",  "OLDTIMER", "LOWRIDER", "NIGHTOWL"};
constexpr uint8_t kCarLetters[2] = {'K' + kShift, 'V' + kShift};

int32_t g_positions[17] = {};
int32_t g_carState = 0, g_carTens = 0;

void accepted() { Sfx_PlayFrontEndEffect(5, 127); }

void apply(int32_t code) {
  uint8_t* s = Front_gSettings.bytes;
  uint8_t& bonus = s[FeSettings_kBonusCars];
  switch (code) {
    // Codes 0 to 2 only raise the bonus level: at level 3, code 1 changes neither the level nor
    // the car.
    case 0:
      if (bonus < 3) bonus = 3, s[FeSettings_kP1Car] = 14;
      break;
    case 1:
      if (bonus <= 1) bonus = 2, s[FeSettings_kP1Car] = 13;
      break;
    case 2:
      if (bonus == 0) bonus = 1, s[FeSettings_kP1Car] = 12;
      break;
    case 3:
      s[FeSettings_kExtraTrack] |= 1;
      s[FeSettings_kTrackIndex] = 7;
      Menu_ApplyRules(nullptr);
      break;
    case 4:
      Front_gTypedFlags[Front_kTyped04] = 1;
      Dialog_MessageBox(846);
      break;
    case 5: Front_gTypedFlags[Front_kTyped08] = 1; break;
    case 6:
      s[FeSettings_kExtraOption] = 1;
      Front_gTypedFlags[Front_kTypedReenter] = 1;
      break;
    case 7: Front_gTypedFlags[Front_kTyped80] = 1; break;
    case 8: break;
    case 9: Front_gTypedFlags[Front_kTyped100] = 1; break;
    case 10: Front_gTypedFlags[Front_kTyped200] = 1; break;
    case 11: Front_gTypedFlags[Front_kTypedTraffic] = 1; break;
    default: {
      // Codes 12..15: a special vehicle for both players, with traffic.
      static const uint8_t kCars[4] = {43, 42, 20, 35};
      if (code < 12 || code > 16) break;
      if (code == 16) {
        Front_gTypedFlags[Front_kTyped800] = 1;
        break;
      }
      Front_gCarOverride[0] = Front_gCarOverride[1] = kCars[code - 12];
      if (code > 12) Front_gTypedFlags[Front_kTyped04] = 1;
      Front_gTypedFlags[Front_kTypedTraffic] = 1;
      break;
    }
  }
  accepted();
}

}  // namespace

void Feutil_TypedKey(int32_t key) {
  const uint8_t* s = Front_gSettings.bytes;
  if (s[FeSettings_kCommMode] > 1 || s[FeSettings_kRaceType] != 0) return;
  if (key >= 'a' && key <= 'z') key -= 32;
  // A key outside 1 to 255 breaks every sequence in progress.
  if (key <= 0 || key > 255) {
    g_carState = 0;
    for (int32_t& p : g_positions) p = 0;
    return;
  }
  // The hidden-car code: two letters, two digits.
  const int32_t shifted = key + kShift;
  // K, V, 2, 4 walks through states 0 to 3 and gives n = 24, which is swapped for 20. K, V, 5, 2
  // gives 52, which is out of range, so no car is set.
  if (g_carState < 2 && shifted == kCarLetters[g_carState]) {
    g_carState++;
  } else if (g_carState >= 2 && key >= '0' && key <= '9') {
    if (g_carState == 2) {
      g_carTens = key - '0';
      g_carState = 3;
    } else {
      int32_t n = g_carTens * 10 + (key - '0');
      g_carState = 0;
      if (n >= 18 && n <= 51) {
        if (n == 18 || n == 22 || n == 24 || n == 25 || n == 29 || n == 30 || n == 32) n = 20;
        Front_gCarOverride[0] = Front_gCarOverride[1] = uint8_t(n);
        accepted();
      }
    }
  } else {
    g_carState = 0;
  }
  for (int32_t c = 0; c < 17; c++) {
    int32_t& pos = g_positions[c];
    if (shifted == kCodes[c].letters[pos]) {
      pos++;
      // ZEPHYR completes when pos reaches 6, where the stored byte is 0. The position is reset
      // before apply runs, so the code can be typed again.
      if (pos >= kCodeLength - 1 || kCodes[c].letters[pos] == 0) {
        pos = 0;
        apply(c);
      }
    } else {
      pos = 0;
    }
  }
}

// ---- Keys ---------------------------------------------------------------------------

int32_t Feutil_JoystickKey() {
  // Holding Tab mutes the joysticks.
  if (keydowntable[kScanTab].load()) return 0;
  for (int32_t d = 0; d < FeSettings_kJoysticks; d++) {
    if (!FeSettings_JoyPresent(Front_gSettings, d)) continue;
    if (Controls_JoystickButtons(d)) return Menu_kKeyEnter;
    const int32_t caps = FeSettings_JoyButtons(Front_gSettings, d);
    int32_t key = 0;
    if (caps & 1) {
      // Quotients from 65 to 191 are a dead zone: a raw 16639 gives 64 and counts as left, 16640
      // gives 65 and does nothing. A vertical push overrides a horizontal one, and the first
      // device with a key wins.
      const int32_t v = Controls_JoystickAxis(d, 0) / 256;
      if (v <= 64) key = Menu_kKeyLeft;
      if (v >= 192) key = Menu_kKeyRight;
    }
    if (caps & 2) {
      const int32_t v = Controls_JoystickAxis(d, 1) / 256;
      if (v <= 64) key = Menu_kKeyUp;
      if (v >= 192) key = Menu_kKeyDown;
    }
    if (key) return key;
  }
  return 0;
}

namespace {

// The deadline moves whether or not a key is found, so a held stick repeats no faster than once
// per interval.
int32_t joystickevery(int32_t ticks) {
  const int32_t now = readtickcount();
  if (now - g_joyDeadline < 0) return 0;
  g_joyDeadline = now + ticks;
  return Feutil_JoystickKey();
}

}  // namespace

int32_t Feutil_MenuKey() {
  Feaudio_Service();
  Feutil_CheckScreenshot();
  // A click returns before the key ring is read, so waiting keys stay for a later call.
  if (Pointer_Clicked()) return Menu_kKeyEnter;
  int32_t scan = 0;
  const int32_t key = ringkey(&scan);
  if (!key) return joystickevery(30);
  if (scan == kScanF10) {
    // F10 does not reach the matcher, and flushkeys drops the keys queued behind it.
    Fe3d_StepGamma(keydowntable[kScanLShift].load() || keydowntable[kScanRShift].load() ? 1 : 0);
    flushkeys();
    return 0;
  }
  Feutil_TypedKey(key);
  while (const int32_t more = ringkey(nullptr)) Feutil_TypedKey(more);
  return key;
}

int32_t Feutil_PollKey() {
  Feaudio_Service();
  Feutil_CheckScreenshot();
  if (Pointer_Clicked()) return Menu_kKeyEnter;
  if (const int32_t key = ringkey(nullptr)) return key;
  return joystickevery(40);
}

void Feutil_CheckScreenshot() {
  const bool held = keydowntable[kScanAlt].load() && keydowntable[kScanP].load();
  // Acts on the press alone: g_shotHeld blocks repeats until one of the two keys is let go.
  if (held && !g_shotHeld) {
    char name[32];
    std::snprintf(name, sizeof name, "scn%04d.tga", int(++g_shots));
    Draw_SaveScreenshot(name);
  }
  g_shotHeld = held;
}

int32_t Feutil_ScreenshotCount() { return g_shots; }

// The size widens to 64 bits for the comparison, so a large free count is not cut down.
int32_t Feutil_Enough(uint64_t freebytes, uint32_t bytes) { return freebytes >= bytes ? 1 : 0; }

int32_t Feutil_EnoughDiskSpace(uint32_t bytes) {
  uint64_t freebytes = 0;
  if (!plat::disk_free(".", &freebytes)) return 0;
  return Feutil_Enough(freebytes, bytes);
}

// ---- Drawing ------------------------------------------------------------------------

void Menu_DrawShape(const char* name, int32_t mode, int32_t x, int32_t y) {
  if (const void* shape = Menu_Shape(name)) Menu_DrawImage(shape, mode, x, y);
}

void Menu_DrawImage(const void* shape, int32_t mode, int32_t x, int32_t y) {
  if (!shape) return;
  // Mode 0x2080 splits into operation 0x2000, a blend by hot spot, and opacity 0x80, or 128. An
  // operation value without a case draws nothing.
  const int32_t opacity = mode & 0x1FF;
  switch (mode & 0x3C00) {
    case 0x0400: copyshapepos(shape); break;
    case 0x0800: copyshapehot(shape, x, y); break;
    case 0x0C00: copyshape(shape, x, y); break;
    case 0x1000: keyshapepos(shape); break;
    case 0x1400: keyshapehot(shape, x, y); break;
    case 0x1800: keyshape(shape, x, y); break;
    case 0x1C00: blendshapepos(shape, opacity); break;
    case 0x2000: blendshapehot(shape, x, y, opacity); break;
    case 0x2400: blendshape(shape, x, y, opacity); break;
    case 0x2800: alphashapepos(shape); break;
    case 0x2C00: alphashapehot(shape, x, y); break;
    case 0x3000: alphashape(shape, x, y); break;
    default: break;
  }
}

void Feutil_Present() {
  Fe3d_PresentFrame();
  Feutil_gRedraw = 0;
}
