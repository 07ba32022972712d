#include "frontend/common/feconfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "frontend/pc/forcefb.h"
#include "frontend/pc/qzinput.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/sys/mem.h"
#include "platform/input.h"
#include "platform/kernel.h"
#include "tests/frontend_pc/fakeinput.h"
#include "tests/frontend_pc/standin.h"
#include "tests/sys/scratchdir.h"

namespace {

using Image = std::vector<uint8_t>;

void put16(Image& im, int32_t at, uint16_t v) {
  im[at] = uint8_t(v);
  im[at + 1] = uint8_t(v >> 8);
}
void put32(Image& im, int32_t at, uint32_t v) {
  for (int k = 0; k < 4; k++) im[at + k] = uint8_t(v >> (8 * k));
}

// The defaults written out from the field table by hand, for English, with
// no text table, no track records and no devices; the seed as given.
Image expectedDefaults(uint16_t seed = 0) {
  Image im(684, 0);
  put16(im, 0x000, seed);  // seed: low 16 bits of the clock
  im[0x00b] = 1;             // style
  im[0x00e] = 1;             // catchUp
  im[0x00f] = 1;             // keepPlayerStats
  im[0x020] = 1;  // p1Transmission
  const uint8_t colours[15] = {60, 30, 82, 66, 30, 56, 24, 51, 42, 35, 77, 72, 30, 24, 87};
  for (int c = 0; c < 15; c++) im[0x021 + c] = im[0x03c + c] = colours[c];
  im[0x032] = 1;  // p1Steering
  im[0x035] = 1;  // p1GearRatio
  im[0x036] = 1;  // p1RampSteering
  im[0x037] = 1;  // p1BrakeBias
  im[0x038] = 1;
  im[0x039] = 1;
  im[0x03b] = 1;  // p2Transmission
  im[0x04c] = 1;  // p2Steering
  im[0x050] = 1;  // p2GearRatio
  im[0x051] = 1;  // p2BrakeBias
  im[0x052] = im[0x053] = im[0x054] = 1;
  im[0x055] = 12;  // opponentCar
  im[0x056] = 2;   // opponentMode
  im[0x058] = 1;   // noTraffic
  im[0x059] = 1;   // noTrafficRestore
  im[0x05c] = im[0x05d] = im[0x05e] = 128;
  const uint32_t keys[10] = {0x00004B04, 0x00004D04, 0x00004804, 0x00005004, 0x42003004,
                             0x43002E04, 0x20003904, 0x48002304, 0x41001E04, 0x5A002C04};
  const uint32_t split1[10] = {0x4B04, 0x4D04, 0x4804, 0x5004, 0x5104, 0x4904, 0x4704, 0x4F04, 0x5204, 0x5304};
  const uint32_t split2[10] = {0x53001F04, 0x46002104, 0x45001204, 0x44002004, 0x5A002C04,
                               0x52001304, 0x57001104, 0x54001404, 0x51001004, 0x41001E04};
  for (int i = 0; i < 10; i++) {
    put32(im, 0x06c + 4 * i, keys[i]);
    put32(im, 0x094 + 8 * i, split1[i]);
    put32(im, 0x094 + 8 * i + 4, split2[i]);
  }
  im[0x12d] = 2;    // menuMotion
  im[0x134] = 100;  // forceStrength
  const uint16_t cal[4] = {0, 104, 152, 255};
  for (int a = 0; a < 4; a++)
    for (int k = 0; k < 12; k++) put16(im, 0x136 + 24 * a + 2 * k, cal[a]);
  im[0x19e] = 1;  // soundQuality
  im[0x19f] = 1;  // interactiveMusic
  im[0x1a2] = 8;  // netOpponentCar
  im[0x1a4] = 3;  // linkPort
  std::memcpy(&im[0x1ac], "1", 2);  // no text table: the number alone
  std::memcpy(&im[0x1b5], "2", 2);
  return im;
}

Image record() { return Image(Front_gSettings.bytes, Front_gSettings.bytes + 684); }
uint16_t seedof(const Image& im) { return static_cast<uint16_t>(im[0] | im[1] << 8); }
Image image(const FeSettings& s) { return Image(s.bytes, s.bytes + 684); }

// Equal images, or the first offset where they differ.
testing::AssertionResult same(const Image& got, const Image& want) {
  if (got.size() != want.size()) return testing::AssertionFailure() << "size " << got.size() << " vs " << want.size();
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i])
      return testing::AssertionFailure() << "offset 0x" << std::hex << i << ": 0x" << int(got[i]) << " vs 0x"
                                         << int(want[i]);
  return testing::AssertionSuccess();
}

class FeConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_TRUE(dir.ok());
    std::memcpy(savedpaths, PathTable, sizeof savedpaths);
    dir.mkdirs("config");
    folder = dir.winpath("config/");
    PathTable[0] = "english";
    PathTable[1] = "local";
    PathTable[25] = folder.c_str();
    savedlevels[0] = gMusicLevelFrontEnd;
    savedlevels[1] = gMusicLevelRace;
    savedlevels[2] = gSfxLevel;
    savedlevels[3] = gSfxLevelSaved;
    std::memset(Front_gSettings.bytes, 0xEE, 684);
    Front_gKnockout = Front_gTournament = nullptr;
    Front_gFirstRun = 0;
  }
  void TearDown() override {
    std::memcpy(PathTable, savedpaths, sizeof savedpaths);
    QZInput_Release();
    ForceFb_ResetState();
    for (int32_t id : pads) plat::detach_virtual_pad(id);
    gMusicLevelFrontEnd = savedlevels[0];
    gMusicLevelRace = savedlevels[1];
    gSfxLevel = savedlevels[2];
    gSfxLevelSaved = savedlevels[3];
    Front_gSettings = FeSettings{};
    Front_gKnockout = Front_gTournament = nullptr;
  }
  void writeConfig(const Image& im) { dir.write("config/config.dat", im); }
  Image readConfig() { return dir.read("config/config.dat"); }
  // A controller the input layer finds at its next enumeration.
  void attach(int32_t buttons) {
    int32_t id = plat::attach_virtual_pad(plat::PadType::kJoystick, "Config Test Stick", 2, buttons, 0);
    ASSERT_GE(id, 0);
    pads.push_back(id);
  }
  // Loads with the controllers attached now; the calendar seconds read
  // before and after through first and last.
  void load(int64_t* first = nullptr, int64_t* last = nullptr) {
    QZInput_Release();
    int64_t t0 = plat::calendar_seconds();
    Front_LoadConfig();
    int64_t t1 = plat::calendar_seconds();
    if (first) *first = t0;
    if (last) *last = t1;
  }

  ScratchDir dir;
  std::string folder;
  const char* savedpaths[PathTable_kSlots];
  int32_t savedlevels[4];
  std::vector<int32_t> pads;
  WindowStandIn standin;
};

// The seed and the random position come from the calendar at the load.
testing::AssertionResult fromclock(int64_t first, int64_t last) {
  uint16_t seed = seedof(record());
  for (int64_t t = first; t <= last; t++)
    if (seed == static_cast<uint16_t>(t & 0xFFFF) && Front_gRandomPosition == static_cast<uint8_t>(t & 0xFF))
      return testing::AssertionSuccess();
  return testing::AssertionFailure() << "seed " << seed << " position " << int(Front_gRandomPosition) << " not of "
                                     << first << ".." << last;
}

TEST_F(FeConfigTest, MissingFileGivesTheDefaultsFieldByField) {
  int64_t t0, t1;
  load(&t0, &t1);
  EXPECT_EQ(Front_gFirstRun, 1);
  EXPECT_TRUE(fromclock(t0, t1));
  Image want = expectedDefaults(seedof(record()));
  Image got = record();
  for (int i = 0; i < 684; i++) EXPECT_EQ(int(got[i]), int(want[i])) << "offset 0x" << std::hex << i;
  EXPECT_FALSE(dir.exists("config/config.dat"));  // loading writes nothing
}

// Units and the layout-dependent key characters follow the language.
TEST_F(FeConfigTest, DefaultsFollowTheLanguage) {
  struct Case {
    const char* language;
    uint8_t index, units;
    uint32_t shiftUp, shiftDown, split2Look, split2Handbrake, split2ShiftUp, split2ShiftDown;
  };
  const Case cases[] = {
      {"english", 0, 0, 0x41001E04, 0x5A002C04, 0x5A002C04, 0x57001104, 0x51001004, 0x41001E04},
      {"german", 1, 1, 0x41001E04, 0x59002C04, 0x59002C04, 0x57001104, 0x51001004, 0x41001E04},
      {"french", 2, 1, 0x51001E04, 0x57002C04, 0x57002C04, 0x5A001104, 0x41001004, 0x51001E04},
      {"swedish", 5, 1, 0x41001E04, 0x5A002C04, 0x5A002C04, 0x57001104, 0x51001004, 0x41001E04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    PathTable[0] = c.language;
    Front_LoadConfig();
    const FeSettings& s = Front_gSettings;
    EXPECT_EQ(FeSettings_Byte(s, FeSettings_kLanguage), c.index);
    EXPECT_EQ(FeSettings_Byte(s, FeSettings_kUnits), c.units);
    EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kShiftUp), c.shiftUp);
    EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kShiftDown), c.shiftDown);
    EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kLookBehind), c.split2Look);
    EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kHandbrake), c.split2Handbrake);
    EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kShiftUp), c.split2ShiftUp);
    EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kShiftDown), c.split2ShiftDown);
  }
}

TEST_F(FeConfigTest, LanguageAndRemoteComeFromThePathTable) {
  Image im = expectedDefaults();
  im[0x05b] = 4;
  im[0x12c] = 1;
  writeConfig(im);
  PathTable[0] = "klingon";  // no match: the file's language stays
  PathTable[1] = "local";
  Front_LoadConfig();
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kLanguage], 4);
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kRemote], 0);
  PathTable[0] = "spanish";
  PathTable[1] = "remote";
  Front_LoadConfig();
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kLanguage], 3);
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kRemote], 1);
}

// Without a text table the names are the player numbers, ended within
// their nine bytes.
TEST_F(FeConfigTest, DefaultNamesWithoutATextTableAreTheNumbers) {
  std::memset(Front_gSettings.bytes, 0xEE, 684);
  Front_DefaultNames();
  EXPECT_STREQ(FeSettings_PlayerName(Front_gSettings, 0), "1");
  EXPECT_STREQ(FeSettings_PlayerName(Front_gSettings, 1), "2");
  for (int32_t i = 2; i < 9; i++) {
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kP1Name + i], 0);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kP2Name + i], 0);
  }
}

TEST_F(FeConfigTest, DefaultTuningResetsOnePlayer) {
  std::memset(Front_gSettings.bytes, 2, 684);
  Front_DefaultTuning(2);
  const uint8_t* b = Front_gSettings.bytes;
  EXPECT_EQ(b[0x04c], 1);
  EXPECT_EQ(b[0x04e], 0);
  EXPECT_EQ(b[0x04f], 0);
  EXPECT_EQ(b[0x050], 1);
  EXPECT_EQ(b[0x051], 1);
  EXPECT_EQ(b[0x052], 2);  // ramps are not tuning
  EXPECT_EQ(b[0x032], 2);  // the other player is left alone
  Front_DefaultTuning(1);
  EXPECT_EQ(b[0x032], 1);
  EXPECT_EQ(b[0x033], 0);
  EXPECT_EQ(b[0x034], 0);
  EXPECT_EQ(b[0x035], 1);
  EXPECT_EQ(b[0x037], 1);
  EXPECT_EQ(b[0x036], 2);
  Front_DefaultTuning(0);  // not a player: nothing
  Front_DefaultTuning(3);
  EXPECT_EQ(b[0x04d], 2);
}

// Save writes the record as it stands, with the live levels; the file
// loads back to the same bytes.
TEST_F(FeConfigTest, SaveAndLoadRoundTripByteForByte) {
  Front_LoadConfig();
  FeSettings& s = Front_gSettings;
  FeSettings_SetByte(s, FeSettings_kTrackIndex, 5);
  FeSettings_SetByte(s, FeSettings_kP1Car, 9);
  FeSettings_SetColour(s, 0, 9, 40);
  FeSettings_SetWord32(s, FeSettings_kTourPersonaShift, 7);
  FeSettings_SetByte(s, 0x002, 0xA5);  // unused bytes are kept as found
  FeSettings_SetByte(s, 0x2AB, 0x5A);
  FeSettings_SetNetCar(s, FeSettings_kNetCar, 7, FeSettings_kNoCar);
  FeSettings_SetCalibration(s, FeSettings_kCalMax, 1, 5, -3);
  std::memcpy(FeSettings_PlayerName(s, 0), "Kim", 4);
  std::memcpy(&s.bytes[FeSettings_kPhoneNumber], "5551234", 8);
  gMusicLevelFrontEnd = 10;
  gMusicLevelRace = 20;
  gSfxLevel = 127;
  Front_SaveConfig();
  Image saved = readConfig();
  ASSERT_EQ(saved.size(), 684u);
  EXPECT_TRUE(same(saved, record()));
  EXPECT_EQ(saved[0x05c], 10);
  EXPECT_EQ(saved[0x05d], 20);
  EXPECT_EQ(saved[0x05e], 127);
  EXPECT_EQ(saved[0x021 + 9], 40);

  std::memset(s.bytes, 0xEE, 684);
  gMusicLevelFrontEnd = gMusicLevelRace = gSfxLevel = gSfxLevelSaved = 0;
  Front_LoadConfig();
  EXPECT_EQ(Front_gFirstRun, 0);
  saved[0] = record()[0];  // a new seed
  saved[1] = record()[1];
  EXPECT_TRUE(same(record(), saved));
  EXPECT_EQ(gMusicLevelFrontEnd, 10);
  EXPECT_EQ(gMusicLevelRace, 20);
  EXPECT_EQ(gSfxLevel, 127);
  EXPECT_EQ(gSfxLevelSaved, 127);
  Front_SaveConfig();
  EXPECT_TRUE(same(readConfig(), saved));
}

// Any other size is removed and replaced by the defaults; the right size
// is taken.
TEST_F(FeConfigTest, WrongSizeIsDeletedAndDefaultsApply) {
  for (size_t size : {size_t(0), size_t(1), size_t(683), size_t(685), size_t(1368)}) {
    SCOPED_TRACE(size);
    Image im(size, 0x11);
    writeConfig(im);
    std::memset(Front_gSettings.bytes, 0xEE, 684);
    Front_gFirstRun = 0;
    Front_LoadConfig();
    EXPECT_FALSE(dir.exists("config/config.dat"));
    EXPECT_EQ(Front_gFirstRun, 1);
    EXPECT_TRUE(same(record(), expectedDefaults(seedof(record()))));
  }
  Image good = expectedDefaults();
  good[0x055] = 3;
  writeConfig(good);
  Front_gFirstRun = 1;
  Front_LoadConfig();
  EXPECT_TRUE(dir.exists("config/config.dat"));
  EXPECT_EQ(Front_gFirstRun, 0);
  put16(good, 0x000, seedof(record()));
  EXPECT_TRUE(same(record(), good));
}

// What is recomputed at load is never taken from the file.
TEST_F(FeConfigTest, LoadRewritesTheRunTimeFields) {
  Image im = expectedDefaults();
  im[0x009] = 4;  // commMode network
  im[0x00a] = 2;  // knockout
  put32(im, 0x1a8, 0xDEADBEEF);
  put16(im, 0x196, 1);
  put16(im, 0x198, 1);
  put16(im, 0x19a, 0x7FFF);
  put16(im, 0x000, 0x1111);
  im[0x133] = 2;
  writeConfig(im);
  int64_t t0, t1;
  load(&t0, &t1);  // no controller, so no force-feedback device
  const FeSettings& s = Front_gSettings;
  EXPECT_EQ(FeSettings_Byte(s, FeSettings_kCommMode), 0);
  EXPECT_EQ(FeSettings_Byte(s, FeSettings_kRaceType), 0);
  EXPECT_EQ(FeSettings_Word32(s, FeSettings_kModemRecord), 0u);
  EXPECT_EQ(FeSettings_JoyPresent(s, 0), 0);
  EXPECT_EQ(FeSettings_JoyPresent(s, 1), 0);
  EXPECT_EQ(FeSettings_JoyButtons(s, 0), 0);
  EXPECT_EQ(FeSettings_Byte(s, FeSettings_kForceDevice), 0);
  EXPECT_TRUE(fromclock(t0, t1));
}

// A knockout or tournament over a link keeps the record as it is.
TEST_F(FeConfigTest, RunInProgressOverALinkReadsNothing) {
  uint8_t knockout[18] = {};
  struct Case {
    bool knockout, tournament;
    uint8_t commMode;
    bool reads;
  };
  const Case cases[] = {{true, false, 2, false}, {false, true, 4, false}, {true, false, 1, true},
                        {false, false, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.commMode));
    Image im = expectedDefaults();
    im[0x055] = 5;
    writeConfig(im);
    std::memset(Front_gSettings.bytes, 0, 684);
    Front_gSettings.bytes[FeSettings_kCommMode] = c.commMode;
    Front_gKnockout = c.knockout ? knockout : nullptr;
    Front_gTournament = c.tournament ? knockout : nullptr;
    Front_LoadConfig();
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kOpponentCar], c.reads ? 5 : 0);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kCommMode], c.reads ? 0 : c.commMode);
  }
}

// Joystick bindings without a joystick bring back the default keys, all
// thirty words; with one, they stay.
TEST_F(FeConfigTest, JoystickBindingsWithoutAJoystickAreReset) {
  Image im = expectedDefaults();
  const uint32_t custom = 0x58002D04;  // 'X' key on player one's left
  put32(im, 0x06c, custom);
  put32(im, 0x094 + 8 * 5 + 4, 0x00000302);  // a button on player two's cycle camera
  struct Case {
    int32_t joysticks;
    uint32_t extra;  // kind of a third binding put on keyMap gas
    bool reset;
  };
  const Case cases[] = {{0, 0x00000302, true}, {0, 0x00FF0001, true}, {1, 0x00000302, false}, {2, 0x00FF0001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joysticks);
    put32(im, 0x06c + 8, c.extra);
    writeConfig(im);
    while (static_cast<int32_t>(pads.size()) < c.joysticks) attach(4);
    load();
    const FeSettings& s = Front_gSettings;
    if (c.reset) {
      EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kLeft), 0x00004B04u);
      EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kGas), 0x00004804u);
      EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kCycleCamera), 0x52001304u);
    } else {
      EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kLeft), custom);
      EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kGas), c.extra);
      EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kCycleCamera), 0x00000302u);
    }
  }
  // Keys alone are kept without a joystick.
  put32(im, 0x06c + 8, 0x00004804);
  put32(im, 0x094 + 8 * 5 + 4, 0x52001304);
  writeConfig(im);
  for (int32_t id : pads) plat::detach_virtual_pad(id);
  pads.clear();
  load();
  EXPECT_EQ(FeSettings_KeyMap(Front_gSettings, FeSettings_kLeft), custom);
}

TEST_F(FeConfigTest, JoystickPresenceAndButtonsAreTakenAtLoad) {
  attach(20);
  attach(2);
  attach(6);  // only the first two count
  // The second is found, then pulled out before the load polls it.
  QZInput_Release();
  ASSERT_EQ(QZInput_EnumJoysticks(), 3);
  plat::detach_virtual_pad(pads[1]);
  pads.erase(pads.begin() + 1);
  Front_LoadConfig();
  const FeSettings& s = Front_gSettings;
  EXPECT_EQ(FeSettings_JoyPresent(s, 0), 1);
  EXPECT_EQ(FeSettings_JoyPresent(s, 1), 0);
  EXPECT_EQ(uint16_t(FeSettings_JoyButtons(s, 0)), 0xFFFF);
  EXPECT_EQ(FeSettings_JoyButtons(s, 1), 3);
  EXPECT_EQ(FeSettings_Byte(s, FeSettings_kForceDevice), 0);  // none has force feedback
  // None left: both cleared.
  for (int32_t id : pads) plat::detach_virtual_pad(id);
  pads.clear();
  load();
  EXPECT_EQ(FeSettings_JoyPresent(s, 0), 0);
  EXPECT_EQ(FeSettings_JoyPresent(s, 1), 0);
  EXPECT_EQ(FeSettings_JoyButtons(s, 0), 0);
  EXPECT_EQ(FeSettings_JoyButtons(s, 1), 0);
}

// The force-feedback device is opened after the record is taken, at the
// strength the file holds; one that cannot be opened is recorded as none.
TEST_F(FeConfigTest, TheForceDeviceIsOpenedAtTheFilesStrength) {
  FakeInput input;
  FakeController wheel;
  wheel.forcefeedback = true;
  input.attach(wheel);
  Image im = expectedDefaults();
  im[0x134] = 40;
  im[0x133] = 0;
  writeConfig(im);
  load();
  EXPECT_EQ(FeSettings_Byte(Front_gSettings, FeSettings_kForceDevice), 2);
  EXPECT_EQ(input.pad(0).gain, 4000u);
  EXPECT_EQ(FeSettings_JoyPresent(Front_gSettings, 0), 1);

  QZInput_Release();
  ForceFb_ResetState();
  input.pad(0).gainresult = plat::InputResult::kFailed;
  load();
  EXPECT_EQ(FeSettings_Byte(Front_gSettings, FeSettings_kForceDevice), 0);
  QZInput_Release();
}

// The sound levels are 0..127; the record's 128 default is cut on the way in.
TEST_F(FeConfigTest, LevelsEnterTheAudioInRange) {
  Image im = expectedDefaults();
  im[0x05c] = 128;
  im[0x05d] = 5;
  im[0x05e] = 255;
  writeConfig(im);
  Front_LoadConfig();
  EXPECT_EQ(gMusicLevelFrontEnd, 127);
  EXPECT_EQ(gMusicLevelRace, 5);
  EXPECT_EQ(gSfxLevel, 127);
  EXPECT_EQ(gSfxLevelSaved, 127);
  EXPECT_EQ(Front_gSettings.bytes[0x05c], 128);  // the record keeps what the file said
}

// Every choice that selects from a fixed set is brought into range where
// the file enters; in-range values pass untouched.
TEST_F(FeConfigTest, OutOfRangeChoicesTakeTheirDefaults) {
  struct Case {
    int32_t offset;
    uint8_t bad, want;
  };
  const Case cases[] = {
      {0x008, 2, 0},   {0x00b, 3, 1},    {0x00d, 2, 0},    {0x010, 7, 0},   {0x019, 3, 0},
      {0x01d, 4, 0},   {0x01f, 12, 0},   {0x03a, 255, 0},  {0x020, 2, 1},   {0x03b, 9, 1},
      {0x031, 2, 0},   {0x032, 3, 1},    {0x033, 3, 0},    {0x034, 200, 0}, {0x035, 3, 1},
      {0x037, 3, 1},   {0x04c, 3, 1},    {0x04e, 3, 0},    {0x04f, 3, 0},   {0x050, 3, 1},
      {0x051, 3, 1},   {0x055, 16, 12},  {0x056, 3, 2},    {0x05a, 2, 0},   {0x05b, 6, 0},
      {0x060, 4, 0},   {0x130, 3, 0},    {0x134, 101, 100}, {0x134, 255, 100}, {0x19e, 2, 1},
      {0x1a0, 18, 0},  {0x1a2, 16, 8},   {0x1a3, 3, 0},    {0x1a4, 4, 3},
  };
  PathTable[0] = "none";  // keep the file's language
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset);
    Image im = expectedDefaults();
    im[c.offset] = c.bad;
    FeSettings s{};
    ASSERT_EQ(FeConfig_TakeImage(s, im.data(), 684), 1);
    EXPECT_EQ(int(s.bytes[c.offset]), int(c.want));
    im[c.offset] = c.want;
    EXPECT_TRUE(same(image(s), im));  // nothing else moved
  }
  // The largest value of each range is kept.
  const Case edges[] = {{0x00b, 2, 2}, {0x019, 2, 2}, {0x01d, 3, 3}, {0x055, 15, 15}, {0x060, 3, 3},
                        {0x134, 100, 100}, {0x1a0, 17, 17}, {0x1a4, 0, 0}, {0x05b, 5, 5}};
  for (const Case& c : edges) {
    Image im = expectedDefaults();
    im[c.offset] = c.bad;
    FeSettings s{};
    FeConfig_TakeImage(s, im.data(), 684);
    EXPECT_TRUE(same(image(s), im)) << std::hex << c.offset;
  }
}

// The settings' own rules on unlocks, the persona shift, colours, the
// multiplayer table and the text fields.
TEST_F(FeConfigTest, DependentFieldsAreKeptConsistent) {
  auto take = [](const Image& im) {
    FeSettings s{};
    EXPECT_EQ(FeConfig_TakeImage(s, im.data(), 684), 1);
    return s;
  };
  Image im = expectedDefaults();
  im[0x01d] = 3;   // three bonus cars
  im[0x01f] = 14;  // the last of them
  im[0x03a] = 13;
  im[0x01c] = 1;   // extra track offered
  im[0x010] = 7;
  FeSettings s = take(im);
  EXPECT_EQ(s.bytes[0x01f], 14);
  EXPECT_EQ(s.bytes[0x03a], 13);
  EXPECT_EQ(s.bytes[0x010], 7);
  im[0x01d] = 2;  // car 14 no longer unlocked
  im[0x01c] = 2;  // bit 0 clear: seven tracks
  s = take(im);
  EXPECT_EQ(s.bytes[0x01f], 0);
  EXPECT_EQ(s.bytes[0x03a], 13);
  EXPECT_EQ(s.bytes[0x010], 0);

  im = expectedDefaults();
  im[0x030] = 1;
  im[0x04b] = 1;
  s = take(im);  // extra option not offered
  EXPECT_EQ(s.bytes[0x030], 0);
  EXPECT_EQ(s.bytes[0x04b], 0);
  im[0x01e] = 1;
  s = take(im);
  EXPECT_EQ(s.bytes[0x030], 1);
  EXPECT_EQ(s.bytes[0x04b], 1);

  const struct {
    int32_t in, out;
  } shifts[] = {{0, 0}, {10, 10}, {11, 0}, {23, 1}, {-1, 10}, {-11, 0}, {INT32_MIN, 9}, {INT32_MAX, 1}};
  for (auto c : shifts) {
    im = expectedDefaults();
    put32(im, 0x004, uint32_t(c.in));
    EXPECT_EQ(FeSettings_Int32(take(im), FeSettings_kTourPersonaShift), c.out) << c.in;
  }

  im = expectedDefaults();
  im[0x021 + 0] = 65;   // car 0: 60..65
  im[0x021 + 1] = 35;   // car 1: 30..34
  im[0x03c + 4] = 31;   // car 4 has one colour, 30
  im[0x03c + 14] = 88;  // car 14: 87..88
  im[0x03c + 13] = 0;
  s = take(im);
  EXPECT_EQ(FeSettings_Colour(s, 0, 0), 65);
  EXPECT_EQ(FeSettings_Colour(s, 0, 1), 30);
  EXPECT_EQ(FeSettings_Colour(s, 1, 4), 30);
  EXPECT_EQ(FeSettings_Colour(s, 1, 14), 88);
  EXPECT_EQ(FeSettings_Colour(s, 1, 13), 24);

  im = expectedDefaults();
  auto net = [](int array, int player) { return 0x1fa + 2 * (8 * array + player); };
  put16(im, net(0, 0), 36);      // no car: kept
  put16(im, net(0, 1), 15);      // not a race car
  put16(im, net(0, 2), 0xFFFF);  // -1
  put16(im, net(0, 3), 8);
  put16(im, net(2, 3), 99);      // colours are handed on as they are
  put16(im, net(1, 4), 2);
  put16(im, net(3, 5), 3);
  put16(im, net(5, 6), 0xFFFF);
  put16(im, net(7, 7), 2);
  s = take(im);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetCar, 0), 36);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetCar, 1), 0);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetCar, 2), 0);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetColour, 3), 99);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetTransmission, 4), 1);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetSteering, 5), 1);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetRearDownforce, 6), 0);
  EXPECT_EQ(FeSettings_NetCar(s, FeSettings_kNetBrakeBias, 7), 2);

  im = expectedDefaults();
  std::memset(&im[0x0e4], 'A', 72);
  std::memset(&im[0x1ac], 'B', 9 + 9 + 40 + 18);
  s = take(im);
  for (int r = 0; r < 8; r++) {
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(FeSettings_RacerName(s, r))), 8u);
  }
  EXPECT_EQ(std::strlen(FeSettings_PlayerName(s, 0)), 8u);
  EXPECT_EQ(std::strlen(FeSettings_PlayerName(s, 1)), 8u);
  EXPECT_EQ(s.bytes[0x1be + 39], 0);
  EXPECT_EQ(s.bytes[0x1be + 38], 'B');
  EXPECT_EQ(s.bytes[0x1e6 + 17], 0);
}

TEST_F(FeConfigTest, TakeImageRefusesAnyOtherSize) {
  Image im(685, 0x22);
  FeSettings s;
  std::memset(s.bytes, 0x33, 684);
  EXPECT_EQ(FeConfig_TakeImage(s, im.data(), 683), 0);
  EXPECT_EQ(FeConfig_TakeImage(s, im.data(), 685), 0);
  EXPECT_EQ(FeConfig_TakeImage(s, nullptr, 684), 0);
  EXPECT_EQ(FeConfig_TakeImage(s, im.data(), -684), 0);
  for (uint8_t b : s.bytes) ASSERT_EQ(b, 0x33);
}

// Level 4 above 166 MHz, down to 0 at 90 and below; no menu motion at
// 120 MHz or less.
TEST_F(FeConfigTest, ProcessorSpeedDetailDefaults) {
  struct Case {
    uint32_t mhz;
    int level;
    uint8_t menuMotion;
  };
  const Case cases[] = {{50, 0, 0},   {90, 0, 0},   {91, 1, 0},   {100, 1, 0},  {101, 2, 0},
                        {120, 2, 0},  {121, 2, 2},  {133, 2, 2},  {134, 3, 2},  {166, 3, 2},
                        {167, 4, 2},  {3000, 4, 2}};
  // viewSize, graphicsDetail, viewDistance, horizon, carDetail by level.
  const uint8_t fields[5][5] = {{1, 2, 2, 1, 1}, {1, 2, 2, 1, 1}, {0, 0, 2, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    EXPECT_EQ(Front_DetailLevel(c.mhz), c.level);
    std::memset(Front_gSettings.bytes, 0x77, 684);
    Fe3d_gGamma = 2.0f;
    Front_DetailDefaultsForClock(uint64_t(c.mhz) * 1000000 + 999999);  // whole MHz, rounded down
    const uint8_t* b = Front_gSettings.bytes;
    EXPECT_EQ(b[0x12d], c.menuMotion);
    EXPECT_EQ(b[0x12e], fields[c.level][0]);
    EXPECT_EQ(b[0x12f], fields[c.level][1]);
    EXPECT_EQ(b[0x130], fields[c.level][2]);
    EXPECT_EQ(b[0x132], fields[c.level][3]);
    EXPECT_EQ(b[0x131], fields[c.level][4]);
    EXPECT_EQ(b[0x133], 0x77);
    EXPECT_EQ(Fe3d_gGamma, 1.5f);
  }
  // No measurement: the top level, full menu motion.
  std::memset(Front_gSettings.bytes, 0x77, 684);
  Front_DetailDefaultsForClock(0);
  EXPECT_EQ(Front_gSettings.bytes[0x12d], 2);
  EXPECT_EQ(Front_gSettings.bytes[0x12e], 0);
  EXPECT_EQ(Front_gSettings.bytes[0x130], 0);
}

}  // namespace
