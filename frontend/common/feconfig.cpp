/*
 * Fills the block Front_gSettings at start-up and writes it back to the config file. Loading takes
 * a stored image of the exact size or rebuilds the defaults, then overlays what belongs to this
 * run: controllers found, force device, seeds, language and remote flag from PathTable. Much of
 * the default data hangs on the language byte, so that has to be settled before key maps, names
 * and units are made. The sound levels live in globals while the program runs; a loaded image sets
 * them, and saving copies them back into the block. The detail defaults are separate and depend on
 * the processor clock alone.
 */
#include "frontend/common/feconfig.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/fetext.h"
#include "frontend/common/front.h"
#include "frontend/common/stattool.h"
#include "frontend/pc/controls.h"
#include "frontend/pc/forcefb.h"
#include "frontend/pc/qzinput.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/sys/cpu.h"
#include "lib/sys/file.h"
#include "lib/sys/fileutil.h"
#include "platform/files.h"
#include "platform/kernel.h"

int16_t Front_gFirstRun = 0;
uint8_t Front_gRandomPosition = 0;

namespace {

void setlevels(int32_t music, int32_t raceMusic, int32_t sfx) {
  gMusicLevelFrontEnd = music;
  gMusicLevelRace = raceMusic;
  gSfxLevel = sfx;
  gSfxLevelSaved = sfx;
}

// 1 when the controller is there and answers a poll; its buttons through
// buttons.
bool joystickpresent(int32_t device, uint32_t* buttons) {
  const QZInput_Joystick* j = QZInput_GetJoystickCaps(device, nullptr, nullptr);
  // On this exit buttons is left as it was, so the caller has to preset it. When only the poll
  // fails, the mask has already been written although the result is false.
  if (!j) return false;
  *buttons = j->buttonMask;
  uint32_t b = 0;
  int32_t x = 0, y = 0, z = 0, rz = 0, s0 = 0, s1 = 0;
  return Controls_PollJoystick(device, &b, &x, &y, &z, &rz, &s0, &s1, nullptr) != 0;
}

// The directory entry is joined to the name without a separator, so it has to end in one. A null
// entry leaves the bare file name.
void configname(char* out, size_t size) {
  std::snprintf(out, size, "%sconfig.dat", PathTable[25] ? PathTable[25] : "");
}

// Clamps v to 0..max; max may not exceed 255 or the cast would wrap. With max 127, 128 gives 127
// and -5 gives 0.
uint8_t level(int32_t v, int32_t max) { return static_cast<uint8_t>(v < 0 ? 0 : v > max ? max : v); }

// The characters of the keys whose letter moves with the keyboard layout.
uint8_t layoutchar(uint8_t scan, uint8_t language) {
  // These numbers have to agree with the positions in kLanguageNames.
  constexpr uint8_t kGerman = 1, kFrench = 2;
  switch (scan) {
    case 0x1E: return language == kFrench ? 'Q' : 'A';
    case 0x2C: return language == kFrench ? 'W' : language == kGerman ? 'Y' : 'Z';
    case 0x10: return language == kFrench ? 'A' : 'Q';
    case 0x11: return language == kFrench ? 'Z' : 'W';
    default: return 0;
  }
}

// One default key: its scan code and the letter it carries, 0 where it has none.
struct Key {
  uint8_t scan, character;  // character 0xFF: by the keyboard layout
};
constexpr uint8_t kLayout = 0xFF;
// Indexed by control number.
constexpr Key kKeyMap[FeSettings_kKeyMapWords] = {
    {0x4B, 0}, {0x4D, 0}, {0x48, 0}, {0x50, 0}, {0x30, 'B'},
    {0x2E, 'C'}, {0x39, ' '}, {0x23, 'H'}, {0x1E, kLayout}, {0x2C, kLayout},
};
// Indexed by control, then player. Only the four scan codes that layoutchar knows may be marked
// kLayout; another one would get character 0.
constexpr Key kSplitKeyMap[FeSettings_kKeyMapWords][2] = {
    {{0x4B, 0}, {0x1F, 'S'}},    {{0x4D, 0}, {0x21, 'F'}},       {{0x48, 0}, {0x12, 'E'}},
    {{0x50, 0}, {0x20, 'D'}},    {{0x51, 0}, {0x2C, kLayout}},   {{0x49, 0}, {0x13, 'R'}},
    {{0x47, 0}, {0x11, kLayout}}, {{0x4F, 0}, {0x14, 'T'}},      {{0x52, 0}, {0x10, kLayout}},
    {{0x53, 0}, {0x1E, kLayout}},
};

uint32_t binding(const Key& k, uint8_t language) {
  return FeSettings_KeyBinding(k.scan, k.character == kLayout ? layoutchar(k.scan, language) : k.character);
}

// The position in this list is the language number stored in the settings.
constexpr const char* kLanguageNames[FeSettings_kLanguages] = {"english", "german", "french",
                                                              "spanish", "italian", "swedish"};

}  // namespace

// An image of another size is refused with the settings untouched. An accepted one loses the state
// of the session that saved it (race type, link mode, modem record, controller presence) before
// the rest is sanitized.
int32_t FeConfig_TakeImage(FeSettings& s, const uint8_t* data, int32_t size) {
  if (!data || size != FeSettings_kSize) return 0;
  std::memcpy(s.bytes, data, FeSettings_kSize);
  s.bytes[FeSettings_kRaceType] = 0;
  s.bytes[FeSettings_kCommMode] = 0;
  FeSettings_SetWord32(s, FeSettings_kModemRecord, 0);
  for (int32_t d = 0; d < FeSettings_kJoysticks; d++) FeSettings_SetInt16(s, FeSettings_kJoyPresent + 2 * d, 0);
  FeSettings_Sanitize(s);
  return 1;
}

// A null or unknown name keeps the language already set.
void Front_SetLanguageFromPaths() {
  const char* name = PathTable[0];
  if (!name) return;
  for (int32_t i = 0; i < FeSettings_kLanguages; i++)
    if (std::strcmp(name, kLanguageNames[i]) == 0) Front_gSettings.bytes[FeSettings_kLanguage] = static_cast<uint8_t>(i);
}

// Players count from 1 here but from 0 in the settings block; other numbers change nothing.
void Front_DefaultTuning(int32_t player) {
  if (player != 1 && player != 2) return;
  FeSettings& s = Front_gSettings;
  int32_t p = player - 1;
  using F = FeSettings_PlayerField;
  FeSettings_SetByte(s, FeSettings_PlayerOffset(p, F::steering), 1);
  FeSettings_SetByte(s, FeSettings_PlayerOffset(p, F::frontDownforce), 0);
  FeSettings_SetByte(s, FeSettings_PlayerOffset(p, F::rearDownforce), 0);
  FeSettings_SetByte(s, FeSettings_PlayerOffset(p, F::gearRatio), 1);
  FeSettings_SetByte(s, FeSettings_PlayerOffset(p, F::brakeBias), 1);
}

// Rewrites the single and both split maps for the current language, discarding the player's own
// bindings.
void Front_DefaultKeys() {
  FeSettings& s = Front_gSettings;
  for (int32_t i = 0; i < FeSettings_kKeyMapWords; i++) {
    FeSettings_SetKeyMap(s, i, Front_DefaultKey(false, 0, i));
    for (int32_t p = 0; p < 2; p++) FeSettings_SetSplitKeyMap(s, p, i, Front_DefaultKey(true, p, i));
  }
}

// Out-of-range arguments give 0; player is checked even when split is false and it is not used.
// Example: split, player 1, control 4 is scan code 0x2C, which carries 'Y' in German, 'W' in
// French and 'Z' otherwise.
uint32_t Front_DefaultKey(bool split, int32_t player, int32_t control) {
  if (control < 0 || control >= FeSettings_kKeyMapWords || player < 0 || player > 1) return 0;
  const uint8_t language = Front_gSettings.bytes[FeSettings_kLanguage];
  return binding(split ? kSplitKeyMap[control][player] : kKeyMap[control], language);
}

void Front_DefaultNames() {
  Text_Load(Front_gSettings.bytes[FeSettings_kLanguage]);
  const char* base = Text_String(FeConfig_kDefaultNameText);
  for (int32_t p = 0; p < 2; p++) {
    // Zero-filled because the whole field is copied below, so the bytes after the terminator are
    // defined. A long base text is cut to fit, losing the digit first.
    char name[FeSettings_kNameSize] = {};
    std::snprintf(name, sizeof name, "%s%d", base ? base : "", static_cast<int>(p + 1));
    std::memcpy(FeSettings_PlayerName(Front_gSettings, p), name, sizeof name);
  }
  // Only now, since base is used by both passes of the loop.
  Text_Free();
}

void Front_DefaultSettings() {
  FeSettings& s = Front_gSettings;
  // Kept across the clearing, as units, keys and names below are chosen by it; a number outside
  // the list becomes 0.
  uint8_t language = s.bytes[FeSettings_kLanguage];
  std::memset(s.bytes, 0, sizeof s.bytes);
  s.bytes[FeSettings_kLanguage] = language < FeSettings_kLanguages ? language : 0;
  Front_SetLanguageFromPaths();

  uint8_t* b = s.bytes;
  b[FeSettings_kStyle] = 1;
  b[FeSettings_kCatchUp] = 1;
  b[FeSettings_kKeepPlayerStats] = 1;
  for (int32_t p = 0; p < 2; p++) {
    using F = FeSettings_PlayerField;
    b[FeSettings_PlayerOffset(p, F::transmission)] = 1;
    for (int32_t car = 0; car < FeSettings_kCarIds; car++)
      FeSettings_SetColour(s, p, car, FeSettings_kCarColours[car].first);
    b[FeSettings_PlayerOffset(p, F::rampSteering)] = 1;
    b[FeSettings_PlayerOffset(p, F::rampGas)] = 1;
    b[FeSettings_PlayerOffset(p, F::rampBrake)] = 1;
  }
  Front_DefaultTuning(1);
  Front_DefaultTuning(2);
  b[FeSettings_kOpponentCar] = 12;
  b[FeSettings_kOpponentMode] = 2;
  b[FeSettings_kNoTraffic] = 1;
  b[FeSettings_kNoTrafficRestore] = 1;
  b[FeSettings_kUnits] = b[FeSettings_kLanguage] == 0 ? 0 : 1;
  b[FeSettings_kMusicLevel] = 128;
  b[FeSettings_kRaceMusicLevel] = 128;
  b[FeSettings_kSfxLevel] = 128;
  b[FeSettings_kMenuMotion] = 2;
  b[FeSettings_kForceStrength] = 100;
  // The same four rising values go to every axis of every device.
  static constexpr int16_t kCalibration[4] = {0, 104, 152, 255};
  for (int32_t which = 0; which < 4; which++)
    for (int32_t d = 0; d < FeSettings_kJoysticks; d++)
      for (int32_t axis = 0; axis < FeSettings_kJoyAxes; axis++)
        FeSettings_SetCalibration(s, which, d, axis, kCalibration[which]);
  b[FeSettings_kSoundQuality] = 1;
  b[FeSettings_kInteractiveMusic] = 1;
  b[FeSettings_kNetOpponentCar] = 8;
  b[FeSettings_kLinkPort] = 3;
  Front_DefaultKeys();
  Front_DefaultNames();
  int32_t lap = Stattool_GetLapRecord(0);
  FeSettings_SetWord32(s, FeSettings_kBestLap, static_cast<uint32_t>(lap));
}

void Front_LoadConfig() {
  FeSettings& s = Front_gSettings;
  // A run in progress over a link keeps the settings it has.
  if ((Front_gKnockout || Front_gTournament) && s.bytes[FeSettings_kCommMode] > 1) return;

  char name[kFileMaxPath + 1];
  configname(name, sizeof name);
  int32_t size = filesize(name);
  uint8_t image[FeSettings_kSize];
  // The size is compared before reading because image holds exactly that many bytes.
  bool taken = size == FeSettings_kSize && loadfileadr(name, image, FeSettings_kSize) &&
               FeConfig_TakeImage(s, image, FeSettings_kSize);
  if (taken) {
    // The file may hold up to 255, but the globals get at most 127: a stored 128 becomes 127.
    setlevels(level(s.bytes[FeSettings_kMusicLevel], 127), level(s.bytes[FeSettings_kRaceMusicLevel], 127),
                level(s.bytes[FeSettings_kSfxLevel], 127));
    Front_gFirstRun = 0;
  } else {
    // Only a file of the wrong size is removed; one that failed to read
    // may be fine next time.
    if (size != FeSettings_kSize && fileexists(name)) plat::file_delete(name);
    Front_gFirstRun = 1;
    Front_DefaultSettings();
  }
  s.bytes[FeSettings_kRaceType] = 0;
  s.bytes[FeSettings_kCommMode] = 0;
  FeSettings_SetWord32(s, FeSettings_kModemRecord, 0);
  // The button masks are cleared here because a loaded image still carries them; a device not
  // found below would otherwise keep its old mask.
  for (int32_t d = 0; d < FeSettings_kJoysticks; d++) {
    FeSettings_SetInt16(s, FeSettings_kJoyPresent + 2 * d, 0);
    FeSettings_SetInt16(s, FeSettings_kJoyButtons + 2 * d, 0);
  }

  int32_t joysticks = QZInput_EnumJoysticks();
  for (int32_t d = 0; d < joysticks && d < FeSettings_kJoysticks; d++) {
    uint32_t buttons = 0;
    int32_t present = joystickpresent(d, &buttons) ? 1 : 0;
    FeSettings_SetInt16(s, FeSettings_kJoyPresent + 2 * d, static_cast<int16_t>(present));
    FeSettings_SetInt16(s, FeSettings_kJoyButtons + 2 * d, static_cast<int16_t>(buttons & 0xFFFF));
  }
  s.bytes[FeSettings_kForceDevice] = static_cast<uint8_t>(ForceFb_OpenDevice());

  if (joysticks <= 0) {
    // The bits of all bindings are merged, so a single axis or button binding is enough to reset
    // every map when no controller is there to serve it.
    uint32_t kinds = 0;
    for (int32_t i = 0; i < FeSettings_kKeyMapWords; i++) {
      kinds |= FeSettings_KeyMap(s, i);
      kinds |= FeSettings_SplitKeyMap(s, 0, i) | FeSettings_SplitKeyMap(s, 1, i);
    }
    if (kinds & (FeSettings_kBindAxis | FeSettings_kBindButton)) Front_DefaultKeys();
  }

  FeSettings_SetInt16(s, FeSettings_kSeed, static_cast<int16_t>(plat::calendar_seconds() & 0xFFFF));
  Front_gRandomPosition = static_cast<uint8_t>(plat::calendar_seconds() & 0xFF);
  // Repeated after loading so that the language named in PathTable wins over the one in the file.
  Front_SetLanguageFromPaths();
  s.bytes[FeSettings_kRemote] = PathTable[1] && std::strcmp(PathTable[1], "remote") == 0 ? 1 : 0;
}

void Front_SaveConfig() {
  // Checked before anything is touched: without room the existing file stays as it is.
  if (!Feutil_EnoughDiskSpace(FeSettings_kSize)) return;
  FeSettings& s = Front_gSettings;
  s.bytes[FeSettings_kMusicLevel] = level(gMusicLevelFrontEnd, 255);
  s.bytes[FeSettings_kRaceMusicLevel] = level(gMusicLevelRace, 255);
  s.bytes[FeSettings_kSfxLevel] = level(gSfxLevel, 255);
  char name[kFileMaxPath + 1];
  configname(name, sizeof name);
  FeSettings image = s;
  savefile(name, image.bytes, FeSettings_kSize);
}

// The bounds are inclusive: 100 gives 1, 101 gives 2, and anything above 166 gives 4.
int32_t Front_DetailLevel(uint32_t mhz) {
  if (mhz <= 90) return 0;
  if (mhz <= 100) return 1;
  if (mhz <= 133) return 2;
  if (mhz <= 166) return 3;
  return 4;
}

// Without the cpuid instruction the clock is passed as 0, meaning unknown.
void Front_DetailDefaults() { Front_DetailDefaultsForClock(hascpuid() ? getcpuspeed() : 0); }

// An unknown clock gets level 4 with full menu motion. The division drops the fraction:
// 120,900,000 Hz counts as 120, giving level 2 and menu motion 0, while 133 MHz has the same level
// but keeps motion 2.
void Front_DetailDefaultsForClock(uint64_t hz) {
  FeSettings& s = Front_gSettings;
  s.bytes[FeSettings_kMenuMotion] = 2;
  int32_t lvl = 4;
  if (hz) {
    uint64_t mhz = hz / 1000000;
    // Limited before narrowing, or a huge value would wrap to a small one and pick a slow level.
    lvl = Front_DetailLevel(mhz > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(mhz));
    if (mhz <= 120) s.bytes[FeSettings_kMenuMotion] = 0;
  }
  // viewSize, graphicsDetail, viewDistance, horizon, carDetail. The HUD's
  // start word is 0 at every level; the HUD clears it itself when it sets
  // up its fields.
  static constexpr uint8_t kLevels[5][5] = {
      {1, 2, 2, 1, 1}, {1, 2, 2, 1, 1}, {0, 0, 2, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0},
  };
  const uint8_t* row = kLevels[lvl];
  s.bytes[FeSettings_kViewSize] = row[0];
  s.bytes[FeSettings_kGraphicsDetail] = row[1];
  s.bytes[FeSettings_kViewDistance] = row[2];
  s.bytes[FeSettings_kHorizon] = row[3];
  s.bytes[FeSettings_kCarDetail] = row[4];
  // Set at every clock speed; this only stores the value and sends nothing to the driver.
  Fe3d_gGamma = 1.5f;
}
