// The hand-off list the front end builds from the settings: its records for
// the kinds of race, the opponents and traffic it chooses, the grid, the
// bindings and the flag word; and the set-up record it gives is the one a
// text setup of the same choices gives.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/feconfig.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/handoff.h"
#include "frontend/pc/fecontrol.h"
#include "frontend/pc/forcefb.h"
#include "game/common/gamesetup.h"
#include "game/common/minfront.h"
#include "lib/sys/mem.h"
#include "platform/input.h"
#include "tests/frontend_common/fedata.h"

namespace {

// One tagged entry of the list: the tag, then the words that follow it. For a per-racer tag
// values[0] is the racer index and values[1] the value; for the lineup values[0] is the count. The
// tests let build() write and split a list, then look tags up with scalar() or value(), or regroup
// the per-racer ones with cars().
struct Record {
  int32_t tag;
  std::vector<int32_t> values;
};

// The list as records, by the shape of each tag; a tag 0 ends it.
std::vector<Record> records(const std::vector<int32_t>& w) {
  std::vector<Record> out;
  size_t i = 0;
  while (i < w.size() && w[i] != 0) {
    const int32_t tag = w[i++];
    // The lineup carries its own length, so a lineup of 13 takes 14 words after the tag. Tags from
    // SETUP_CARTYPE up take a racer index and a value, the rest one word. A new tag of another
    // shape must be added here, or every record after it is read out of step.
    size_t n = tag == SETUP_LINEUP ? size_t(w[i]) + 1 : tag >= SETUP_CARTYPE ? 2 : 1;
    Record r{tag, {}};
    for (size_t k = 0; k < n && i < w.size(); k++) r.values.push_back(w[i++]);
    out.push_back(r);
  }
  return out;
}

std::vector<Record> build() {
  // Filled with -1 and not 0, so that a word the writer skipped cannot pass for the tag 0 that
  // ends the list.
  std::vector<int32_t> words(16384, -1);
  const int32_t n = Front_WriteDataStream(words.data(), int32_t(words.size()));
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. A failed write then gives an empty list, and the lookups that follow fail as well.
  EXPECT_GT(n, 0);
  words.resize(size_t(n > 0 ? n : 0));
  return records(words);
}
// The first record with the tag, or nothing if there is none. For a per-racer tag that would be
// the first racer written only, which is why those go through cars().
std::vector<int32_t> value(const std::vector<Record>& r, int32_t tag) {
  for (const Record& x : r)
    if (x.tag == tag) return x.values;
  return {};
}
int32_t scalar(const std::vector<Record>& r, int32_t tag) {
  const std::vector<int32_t> v = value(r, tag);
  // The -9999 stands for a tag that is not in the list, so a test can tell a missing record from
  // one that holds 0.
  return v.empty() ? -9999 : v[0];
}
// Racer index -> tag -> value.
std::map<int32_t, std::map<int32_t, int32_t>> cars(const std::vector<Record>& r) {
  std::map<int32_t, std::map<int32_t, int32_t>> c;
  // A later record for the same racer and tag replaces an earlier one.
  for (const Record& x : r)
    if (x.tag >= SETUP_CARTYPE) c[x.values[0]][x.tag] = x.values[1];
  return c;
}

class HandOff : public FrontEndSettings {
 protected:
  // Puts back the globals the list is built from besides the settings. It is also called in the
  // middle of a test to start again from the defaults, so it has to work more than once per test.
  void SetUp() override {
    FrontEndSettings::SetUp();
    Front_gPersonaBase = 0;
    Front_gRandomPosition = 0;
    Front_gKnockout = nullptr;
    Front_gTournament = nullptr;
    GameSetup_gData = {};
  }
  // Runs after a failed ASSERT too, so a knockout begun by one test does not reach the next.
  void TearDown() override { Front_EndKnockout(); }

  // Static, so the lambdas in the case tables can use it without capturing anything; a lambda that
  // captures does not convert to the plain function pointer those tables hold.
  static uint8_t& at(int32_t offset) { return Front_gSettings.bytes[offset]; }
};

TEST_F(HandOff, ASingleRaceAgainstAFullField) {
  at(FeSettings_kTrackIndex) = 4;
  at(FeSettings_kLaps) = 8;
  Front_gPersonaBase = 3;
  const std::vector<Record> r = build();
  EXPECT_EQ(scalar(r, SETUP_RACETYPE), 0);
  EXPECT_EQ(scalar(r, SETUP_TRACK), 3);  // track index 4 is track 3
  EXPECT_EQ(scalar(r, SETUP_NUMLAPS), 8);
  EXPECT_EQ(scalar(r, SETUP_STYLE), 1);
  EXPECT_EQ(scalar(r, SETUP_WILDARCADE), 1);
  EXPECT_EQ(scalar(r, SETUP_RAMP), 1);
  EXPECT_EQ(scalar(r, SETUP_NUMSMACKABLES), 3);
  // The leading 13 is the record's own count, followed by 0 to 12 in order. The lineup covers 13
  // places though only eight cars race here.
  std::vector<int32_t> lineup = {13};
  for (int32_t i = 0; i < 13; i++) lineup.push_back(i);
  EXPECT_EQ(value(r, SETUP_LINEUP), lineup);
  // One player, then seven opponents of the top class (the random top
  // class is the default opponent car), personas from the base, colours by
  // persona.
  const auto c = cars(r);
  // Fatal, because the at() calls below would throw for a racer that is not there.
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c.at(0).at(SETUP_CARCLASS), GameSetup_kHuman);
  EXPECT_EQ(c.at(0).at(SETUP_FRONTDOWNFORCE), 65536);
  EXPECT_EQ(c.at(0).at(SETUP_STEERINGSENSITIVITY), 65536);
  EXPECT_EQ(c.at(0).at(SETUP_BRAKEBIAS), 0);
  const int32_t kCars[7] = {3, 0, 7, 3, 1, 1, 0};
  // First colour and number of colours for each car type. The persona picks within the car's own
  // range: opponent 0 has car 3 and persona 3, so 66 + 4 % 6 = 70; opponent 2 has car 7 and
  // persona 5, so 51 + 6 % 5 = 52.
  const int32_t kFirst[15] = {60, 30, 82, 66, 30, 56, 24, 51, 42, 35, 77, 72, 30, 24, 87};
  const int32_t kCount[15] = {6, 5, 5, 6, 1, 4, 6, 5, 9, 7, 5, 5, 1, 1, 2};
  for (int32_t i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    const auto& o = c.at(1 + i);
    EXPECT_EQ(o.at(SETUP_CARCLASS), GameSetup_kAI);
    EXPECT_EQ(o.at(SETUP_CARTYPE), kCars[i]);
    const int32_t persona = (i + 3) % 11;
    EXPECT_EQ(o.at(SETUP_PERSONA), persona);
    EXPECT_EQ(o.at(SETUP_COLOUR), kFirst[kCars[i]] + (persona + 1) % kCount[kCars[i]]);
  }
  EXPECT_EQ(scalar(r, SETUP_NUMPLAYERRACECARS), 1);
  EXPECT_EQ(scalar(r, SETUP_NUMOPPONENTRACECARS), 7);
  EXPECT_EQ(scalar(r, SETUP_OPPONENTCARTYPE), 12);
  EXPECT_EQ(scalar(r, SETUP_NUMCARS), 8);
  // The keyboard's bindings, and the fixed interface keys.
  EXPECT_EQ(uint32_t(scalar(r, SETUP_C1_LEFT)), FeSettings_KeyMap(Front_gSettings, FeSettings_kLeft));
  EXPECT_EQ(uint32_t(scalar(r, SETUP_C1_HORN)), FeSettings_KeyMap(Front_gSettings, FeSettings_kHorn));
  EXPECT_EQ(uint32_t(scalar(r, SETUP_I_SELECT)), FeSettings_KeyBinding(0x1C, 0));
  // With one player the second player's bindings are left out of the list altogether, not written
  // as 0.
  EXPECT_EQ(scalar(r, SETUP_C2_LEFT), -9999);
  EXPECT_EQ(scalar(r, SETUP_SGGE), 0);
}

// The menus' style setting spreads over two tags: the defaults give STYLE 1 with WILDARCADE 1,
// setting 2 gives 1 and 0, and setting 0 gives 0 and 0, as the text setup test below has it.
TEST_F(HandOff, StyleRaceTypeTournamentAndOpponentChoices) {
  struct Case {
    const char* what;
    void (*set)();
    int32_t tag, want;
  } const cases[] = {
      {"arcade is style 1 without the wild arcade", [] { at(FeSettings_kStyle) = 2; }, SETUP_WILDARCADE, 0},
      {"arcade is style 1", [] { at(FeSettings_kStyle) = 2; }, SETUP_STYLE, 1},
      {"a multiplayer single race is a single race", [] { at(FeSettings_kRaceType) = 3; }, SETUP_RACETYPE, 0},
      {"it keeps the typed codes",
       [] {
         at(FeSettings_kRaceType) = 3;
         Front_gTypedFlags[Front_kTyped04] = 1;
       },
       SETUP_SGGE, 0x04},
      {"a tournament has none", [] {
         // The flag is set directly because typed keys have no effect in a tournament. So this
         // case shows that the list itself leaves the code out.
         at(FeSettings_kRaceType) = 1;
         Front_gTypedFlags[Front_kTyped04] = 1;
       },
       SETUP_SGGE, 0},
      {"a tournament is raced at expert skill", [] { at(FeSettings_kRaceType) = 1; }, SETUP_SKILL, 1},
      {"over four laps", [] { at(FeSettings_kRaceType) = 1; }, SETUP_NUMLAPS, 4},
      {"a knockout over two", [] { at(FeSettings_kRaceType) = 2; }, SETUP_NUMLAPS, 2},
      {"against seven", [] { at(FeSettings_kRaceType) = 1; }, SETUP_NUMOPPONENTRACECARS, 7},
      {"a knockout against eight", [] { at(FeSettings_kRaceType) = 2; }, SETUP_NUMOPPONENTRACECARS, 8},
      {"no car with a full field is the lower class",
       [] { at(FeSettings_kOpponentCar) = 15; }, SETUP_OPPONENTCARTYPE, 14},
      {"split screen with one opponent has none",
       [] {
         // The second player takes the single opponent's place, which leaves none. In the full
         // field of eight, two players leave 8 - 2 = 6.
         at(FeSettings_kCommMode) = 1;
         at(FeSettings_kOpponentMode) = 1;
       },
       SETUP_NUMOPPONENTRACECARS, 0},
      {"split screen with a full field has six",
       [] { at(FeSettings_kCommMode) = 1; }, SETUP_NUMOPPONENTRACECARS, 6},
      {"an extra option means expert skill", [] { at(FeSettings_kP1Extra) = 1; }, SETUP_SKILL, 1},
      {"and its flag", [] { at(FeSettings_kP1Extra) = 1; }, SETUP_SGGE, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What one case sets must not reach the next: the last one wants exactly 0x10, and a typed
    // 0x04 left from an earlier case would spoil it.
    SetUp();
    c.set();
    EXPECT_EQ(scalar(build(), c.tag), c.want);
  }
  // A tournament's cars take the neutral set, whatever the settings say.
  SetUp();
  at(FeSettings_kRaceType) = 1;
  at(FeSettings_kP1FrontDownforce) = 2;
  at(FeSettings_kP1BrakeBias) = 0;
  const auto c = cars(build());
  EXPECT_EQ(c.at(0).at(SETUP_FRONTDOWNFORCE), 65536);
  EXPECT_EQ(c.at(0).at(SETUP_BRAKEBIAS), 0);
}

TEST_F(HandOff, AMirroredTrackSwapsLeftAndRightOfBothPlayers) {
  at(FeSettings_kMirrored) = 1;
  at(FeSettings_kCommMode) = 1;
  const std::vector<Record> r = build();
  // The exchange is made when the list is written: the left tag gets the key set for right. In
  // split screen the keys come from each player's split map and not from the single-player one.
  EXPECT_EQ(uint32_t(scalar(r, SETUP_C1_LEFT)), FeSettings_SplitKeyMap(Front_gSettings, 0, FeSettings_kRight));
  EXPECT_EQ(uint32_t(scalar(r, SETUP_C1_RIGHT)), FeSettings_SplitKeyMap(Front_gSettings, 0, FeSettings_kLeft));
  EXPECT_EQ(uint32_t(scalar(r, SETUP_C2_LEFT)), FeSettings_SplitKeyMap(Front_gSettings, 1, FeSettings_kRight));
  EXPECT_EQ(uint32_t(scalar(r, SETUP_C2_RIGHT)), FeSettings_SplitKeyMap(Front_gSettings, 1, FeSettings_kLeft));
  EXPECT_EQ(uint32_t(scalar(r, SETUP_C2_RESERVED2)), FeSettings_KeyBinding(0x58, 0));
}

TEST_F(HandOff, AKnockoutsSecondRoundStartsTheLastWinnerAtTheBack) {
  // One human and three opponents still in (slots 0, 1, 3, 5), placed 2,
  // 1, 3 and 4 in the first round.
  Front_BeginKnockout();
  // Each slot has two entries in the table, and the first tells whether it is still in.
  for (int32_t s = 0; s < 9; s++) Front_gKnockout[2 * s] = s == 0 || s == 1 || s == 3 || s == 5;
  const uint8_t places[9] = {2, 1, 9, 3, 9, 4, 9, 9, 9};
  std::memcpy(Front_gKnockoutPlaces, places, sizeof places);
  at(FeSettings_kRaceType) = 2;
  at(FeSettings_kTrackIndex) = 1;
  // SetUp cleared the set-up record, so the one human of the first round is put back by hand.
  GameSetup_gData.NUMPLAYERRACECARS = 1;
  const std::vector<Record> r = build();
  // After the count of 4, the entry at a racer's index is its grid place, 0 at the front. Slots 0,
  // 1, 3 and 5 close up to racers 0 to 3, which came in 2, 1, 3 and 4; taking each from 4 gives 2,
  // 3, 1 and 0, so the winner, racer 1, starts last.
  EXPECT_EQ(value(r, SETUP_LINEUP), (std::vector<int32_t>{4, 2, 3, 1, 0}));
  // The opponents of the slots still in: three written, five left out.
  EXPECT_EQ(scalar(r, SETUP_NUMOPPONENTRACECARS), 3);
  EXPECT_EQ(cars(r).size(), 4u);
  // Track index 1 is track 2, index 2 is track 4 and index 4 is track 3 in these tests, so the
  // index is looked up and not shifted by a fixed amount.
  EXPECT_EQ(scalar(r, SETUP_TRACK), 2);
}

TEST_F(HandOff, TrafficIsPickedWithoutRepeatsWhereThereIsRoom) {
  // Traffic has to be turned on here; the settings' default is without it.
  at(FeSettings_kNoTraffic) = 0;
  at(FeSettings_kOpponentMode) = 1;
  at(FeSettings_kOpponentCar) = 3;
  for (uint8_t track : {uint8_t(1), uint8_t(2), uint8_t(5), uint8_t(7)})
    for (int32_t start = 0; start < 256; start += 37) {
      SCOPED_TRACE(track * 1000 + start);
      at(FeSettings_kTrackIndex) = track;
      Front_gRandomPosition = uint8_t(start);
      const auto c = cars(build());
      ASSERT_EQ(c.size(), 6u);  // the player, one opponent, four traffic cars
      std::multiset<int32_t> picks;
      // Racers are numbered with the player first, then the opponents, then traffic, so with one
      // opponent traffic is 2 to 5.
      for (int32_t i = 2; i < 6; i++) {
        EXPECT_EQ(c.at(i).at(SETUP_CARCLASS), GameSetup_kTraffic);
        picks.insert(c.at(i).at(SETUP_CARTYPE));
      }
      // Track 7's list holds each of its two cars twice.
      for (int32_t car : picks) EXPECT_LE(int32_t(picks.count(car)), track == 7 ? 2 : 1) << car;
    }
  // None on the first track, in a full field or outside single races; the
  // traffic code's ten cars with one opponent.
  at(FeSettings_kTrackIndex) = 0;
  EXPECT_EQ(cars(build()).size(), 2u);
  at(FeSettings_kTrackIndex) = 3;
  at(FeSettings_kOpponentMode) = 2;
  EXPECT_EQ(scalar(build(), SETUP_NUMCARS), 8);
  at(FeSettings_kOpponentMode) = 1;
  Front_gTypedFlags[Front_kTypedTraffic] = 1;
  const std::vector<Record> r = build();
  // The player, one opponent and ten traffic cars; the code also shows in the flag word as 0x400.
  EXPECT_EQ(scalar(r, SETUP_NUMCARS), 12);
  EXPECT_EQ(scalar(r, SETUP_SGGE), 0x400);
}

// Responses 1, 2 and 3 move the low end three, two and one quarters of the way to the high end,
// and 0 leaves it. The division drops toward zero in both directions: from 21 to 10 at response 1,
// -33 / 4 is -8, which gives 13, where rounding down would give 12.
TEST(SteeringResponse, MovesTheLowEndOfAnalogBindingsOnly) {
  auto axis = [](uint32_t low, uint32_t high) { return FeSettings_kBindAxis | low << 8 | high << 16 | 0x30000000u; };
  struct Case {
    uint32_t low, high;
    int32_t response;
    uint32_t low2;
  } const cases[] = {
      {100, 200, 0, 100}, {100, 200, 1, 175}, {100, 200, 2, 150}, {100, 200, 3, 125},
      {10, 21, 1, 18},    {10, 21, 2, 15},    {10, 21, 3, 12},    // 11 * 3 / 4 = 8, toward zero
      {200, 100, 1, 125}, {200, 100, 3, 175}, {21, 10, 1, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low * 1000 + c.high * 10 + uint32_t(c.response));
    // The whole word is compared, so the high end, the kind and the top bits must come through
    // unchanged.
    EXPECT_EQ(Front_SteeringScale(axis(c.low, c.high), c.response), axis(c.low2, c.high));
  }
  // A key's word holds no range, so scaling it would turn it into another key.
  const uint32_t key = FeSettings_KeyBinding(0x4B, 0);
  EXPECT_EQ(Front_SteeringScale(key, 2), key);
}

// The set-up record a list gives, from a clean record.
GameSetup applied(void* list) {
  // A field the list has no record for keeps its value, so without this the second list could
  // inherit from the first and hide a difference. The result is returned as a copy because the
  // next call overwrites the global.
  GameSetup_gData = {};
  GameSetup_Apply(list);
  return GameSetup_gData;
}

TEST_F(HandOff, TheRecordIsTheOneATextSetupOfTheSameChoicesGives) {
  // A simulation race on track index 2 over two laps, expert, mirrored,
  // against one opponent of car 5 (persona 0 from a base of 0).
  at(FeSettings_kTrackIndex) = 2;
  at(FeSettings_kLaps) = 2;
  at(FeSettings_kStyle) = 0;
  at(FeSettings_kSkill) = 1;
  at(FeSettings_kMirrored) = 1;
  at(FeSettings_kOpponentMode) = 1;
  at(FeSettings_kOpponentCar) = 5;
  at(FeSettings_kP1Car) = 9;
  at(FeSettings_kP1GearRatio) = 2;
  at(FeSettings_kP1Steering) = 0;
  FeSettings_SetInt16(Front_gSettings, FeSettings_kSeed, 4321);
  std::vector<int32_t> words(16384);
  const int32_t n = Front_WriteDataStream(words.data(), int32_t(words.size()));
  ASSERT_GT(n, 0);
  void* list = allocmem("FE Data Stream", 4 * n, 0);
  std::memcpy(list, words.data(), size_t(4 * n));
  const GameSetup menus = applied(list);

  const uint32_t left = FeSettings_KeyMap(Front_gSettings, FeSettings_kLeft);
  const uint32_t right = FeSettings_KeyMap(Front_gSettings, FeSettings_kRight);
  // Key bindings are of the kind the text setup calls "Intface".
  auto binding = [](const char* name, uint32_t word) {
    char line[64];
    // The kind is the low byte of the word and is given by name in the text, so only the bits
    // above it are printed: 0x00004804 becomes 0x48.
    std::snprintf(line, sizeof line, "%s=Intface,0x%X\n", name, unsigned(word >> 8));
    return std::string(line);
  };
  // What the settings above should come to, worked out by hand. Steering 0 is 52429, about 0.8 of
  // the neutral 65536, and gear ratio 2 is 75366, about 1.15 of it. The opponent's colour is 56 +
  // 1 % 4 = 57, from car 5 and persona 0. LINEUP is written here without the count the list
  // carries.
  std::string text =
      "RACETYPE=0\nNUMLAPS=2\nSKILL=1\nSTYLE=0\nWILDARCADE=0\nCOMMMODE=0\nLOCALCAR=0\nCATCHUPLOGIC=1\nTRACK=4\n"
      "RANDOM=4321\nNUMCARS=2\nNUMPLAYERRACECARS=1\nNUMOPPONENTRACECARS=1\nOPPONENTCARTYPE=5\nNUMSMACKABLES=3\n"
      "LANGUAGE=0\nBESTLAP=0\nBACKWARD=0\nMIRRORED=1\nWINDOWSIZE=0\nGRAPHICSDETAIL=0\nFEI_CARDETAIL=0\n"
      "VIEWDISTANCE=0\nHORIZONDISPLAY=0\nINTERACTIVE=1\nSGGE=0\nLINEUP=0,1,2,3,4,5,6,7,8,9,10,11,12\n"
      "CAR[0].carType=9\nCAR[0].carClass=1\nCAR[0].Transmission=1\nCAR[0].Colour=35\nCAR[0].RampSteering=1\n"
      "CAR[0].RampGas=1\nCAR[0].RampBrake=1\nCAR[0].FrontDownForce=65536\nCAR[0].RearDownForce=65536\n"
      "CAR[0].SteeringSensitivity=52429\nCAR[0].BrakeBias=0\nCAR[0].GearRatio=75366\n"
      "CAR[1].carType=5\nCAR[1].carClass=2\nCAR[1].Transmission=1\nCAR[1].Colour=57\n";
  // Crossed over because the track is mirrored.
  text += binding("C1_LEFT", right) + binding("C1_RIGHT", left);
  // In the order of controls 2 to 9; a name moved here would be paired with another control's key.
  const char* const kNames[8] = {"C1_GAS", "C1_BRAKE", "C1_LOOKBEHIND", "C1_CYCLECAMERA",
                                 "C1_HANDBRAKE", "C1_HORN", "C1_SHIFTUP", "C1_SHIFTDOWN"};
  for (int32_t i = 0; i < 8; i++) text += binding(kNames[i], FeSettings_KeyMap(Front_gSettings, 2 + i));
  text += binding("C1_RESERVED2", FeSettings_KeyBinding(0x57, 0));
  // These do not come from the settings, and mirroring leaves them alone: I_LEFT stays 0x4B and
  // I_RIGHT 0x4D.
  const struct {
    const char* name;
    uint8_t scan;
  } kInterface[] = {{"MAINEXIT", 1},   {"I_UP", 0x48},     {"I_DOWN", 0x50},    {"I_LEFT", 0x4B},  {"I_RIGHT", 0x4D},
                    {"I_SELECT", 0x1C}, {"I_PAUSE", 0x19}, {"I_CAPTURE", 0x0F}, {"I_GAMMA", 0x44}};
  for (const auto& k : kInterface) text += binding(k.name, FeSettings_KeyBinding(k.scan, 0));

  auto* block = static_cast<int32_t*>(allocmem("FE Data Stream", MinFront_kBlockBytes, 0));
  MinFront_Writer w;
  MinFront_InitWriter(&w, block, MinFront_kBlockBytes / 4);
  MinFront_ParseText(text.c_str(), int32_t(text.size()), "setup", 1, &w);
  // The tag 0 that ends the list is put after the parsed words here.
  block[w.count] = 0;
  const GameSetup typed = applied(block);

  // Checked by value first, because two records left equally empty would also match byte for byte.
  EXPECT_EQ(menus.TRACK, 4);
  EXPECT_EQ(menus.NUMCARS, 2);
  EXPECT_EQ(menus.cars[1].carType, 5);
  for (size_t i = 0; i < sizeof menus; i++)
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&menus)[i], reinterpret_cast<const uint8_t*>(&typed)[i]) << "byte " << i;
}

// Bindings against the controllers found at the settings' load: what the
// menu rules let the player accept and what the list hands the race.
class PadBindings : public FrontEndData {
 protected:
  void SetUp() override {
    FrontEndData::SetUp();
    ASSERT_EQ(Menu_LoadScreens(), 1);
    dir.mkdirs("config");
    folder = dir.winpath("config/");
    savedconfig = PathTable[25];
    // The table keeps only the pointer, so the string is a member of the fixture and must not
    // change until TearDown has put the old path back.
    PathTable[25] = folder.c_str();
  }
  void TearDown() override {
    // The input lets go of the controllers before the virtual pads are detached, and the base
    // class is taken down last.
    QZInput_Release();
    ForceFb_ResetState();
    for (int32_t id : pads) plat::detach_virtual_pad(id);
    PathTable[25] = savedconfig;
    Front_DefaultSettings();
    FrontEndData::TearDown();
  }
  // The settings loaded with the controllers attached now.
  void load() {
    // Controllers are looked for while the settings load, so those held from before are let go
    // first.
    QZInput_Release();
    Front_LoadConfig();
  }
  static bool greyed(int32_t screen, int32_t text) {
    const MenuItem* item = Menu_FindItem(screen, text);
    EXPECT_NE(item, nullptr) << screen << " " << text;
    // The flag is only as fresh as the last Menu_ApplyRules call. A missing item fails the check
    // above and then reads as not greyed, so the test can go on.
    return item && (item->flags & MenuItem_kGreyed);
  }

  std::string folder;
  const char* savedconfig = nullptr;
  std::vector<int32_t> pads;
  WindowStandIn standin;
};

TEST_F(PadBindings, AnAxisTheControllersLackIsNotAcceptedAndTheRaceDrivesItByTheDefaultKey) {
  const int32_t id = plat::attach_virtual_pad(plat::PadType::kGamepad, "Bindings Test Pad", 2, 4, 0);
  ASSERT_GE(id, 0);
  // Noted only once the attach is known to have worked, so TearDown detaches valid pads only.
  pads.push_back(id);
  load();
  ASSERT_EQ(FeSettings_JoyPresent(Front_gSettings, 0), 1);
  ASSERT_EQ(FeSettings_JoyPresent(Front_gSettings, 1), 0);
  struct Case {
    const char* what;
    bool split;
    int32_t player, control, tag, ramptag;
    uint32_t word, fallback;  // the control's default key
    bool usable;
  } const cases[] = {
      {"the pad's Y", false, 0, FeSettings_kGas, SETUP_C1_GAS, SETUP_RAMPGAS, Fecontrol_AxisBinding(0, 1, 152, 255),
       0x00004804, true},
      {"a second pad", false, 0, FeSettings_kGas, SETUP_C1_GAS, SETUP_RAMPGAS, Fecontrol_AxisBinding(1, 1, 152, 255),
       0x00004804, false},
      {"an axis the pad lacks", false, 0, FeSettings_kGas, SETUP_C1_GAS, SETUP_RAMPGAS,
       Fecontrol_AxisBinding(0, 3, 152, 255), 0x00004804, false},
      {"steering on the pad's X", false, 0, FeSettings_kLeft, SETUP_C1_LEFT, SETUP_RAMPSTEERING,
       Fecontrol_AxisBinding(0, 0, 104, 0), 0x00004B04, true},
      {"steering on a second pad", false, 0, FeSettings_kLeft, SETUP_C1_LEFT, SETUP_RAMPSTEERING,
       Fecontrol_AxisBinding(1, 0, 104, 0), 0x00004B04, false},
      {"split, player two on the pad", true, 1, FeSettings_kBrake, SETUP_C2_BRAKE, SETUP_RAMPBRAKE,
       Fecontrol_AxisBinding(0, 1, 104, 0), 0x44002004, true},
      {"split, player two on a second pad", true, 1, FeSettings_kBrake, SETUP_C2_BRAKE, SETUP_RAMPBRAKE,
       Fecontrol_AxisBinding(1, 1, 104, 0), 0x44002004, false},
      // Beyond steering, gas and brake the page accepts it; the race still
      // takes the key.
      {"shift up on a second pad", false, 0, FeSettings_kShiftUp, SETUP_C1_SHIFTUP, 0,
       Fecontrol_AxisBinding(1, 1, 152, 255), 0x41001E04, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the binding of the case before; a refused axis left on another control would keep the
    // page refused.
    Front_DefaultKeys();
    Front_gSettings.bytes[FeSettings_kCommMode] = c.split ? 1 : 0;
    if (c.split) FeSettings_SetSplitKeyMap(Front_gSettings, c.player, c.control, c.word);
    else FeSettings_SetKeyMap(Front_gSettings, c.control, c.word);
    EXPECT_EQ(Fecontrol_CheckJoystickBindings(), c.usable ? 1 : 0);
    Menu_ApplyRules(nullptr);
    EXPECT_EQ(greyed(c.split ? Menu_kSplitKeys : Menu_kKeys, 285), !c.usable);
    // Asks about this one binding, where the check above judges the whole page. For shift up on
    // the second pad the page says 1 and this 0.
    const bool drives = Fecontrol_BindingUsable(c.word) != 0;
    // Only steering the race takes from an axis has a response to set.
    EXPECT_EQ(greyed(Menu_kControls, 329), !(c.control == FeSettings_kLeft && drives));
    const std::vector<Record> r = build();
    EXPECT_EQ(uint32_t(scalar(r, c.tag)), drives ? c.word : c.fallback);
    if (c.ramptag) {
      // Ramping goes with keys: it is off when an axis drives the control and on when the default
      // key stands in. Shift up has no ramp tag and is passed over.
      EXPECT_EQ(cars(r)[c.player][c.ramptag], drives ? 0 : 1);
    }
    // The settings keep the axis for when the controller is back.
    EXPECT_EQ(c.split ? FeSettings_SplitKeyMap(Front_gSettings, c.player, c.control)
                      : FeSettings_KeyMap(Front_gSettings, c.control),
              c.word);
  }
  // The defaults make the page acceptable again.
  Front_gSettings.bytes[FeSettings_kCommMode] = 0;
  // The page is made unacceptable first, so that the last check shows the defaults lifting the
  // refusal.
  FeSettings_SetKeyMap(Front_gSettings, FeSettings_kGas, Fecontrol_AxisBinding(1, 1, 152, 255));
  Menu_ApplyRules(nullptr);
  ASSERT_TRUE(greyed(Menu_kKeys, 285));
  Front_DefaultKeys();
  Menu_ApplyRules(nullptr);
  EXPECT_FALSE(greyed(Menu_kKeys, 285));
}

// A device that reports force feedback and no buttons only plays the
// effects: its axes are refused; a force-feedback wheel's are driven.
TEST_F(PadBindings, AForceFeedbackOnlyDevicesAxesAreRefused) {
  FakeInput input;
  FakeController box, wheel;
  box.name = "Force Box";
  box.forcefeedback = true;
  box.buttons = 0;
  wheel.name = "Force Wheel";
  wheel.type = plat::PadType::kWheel;
  wheel.forcefeedback = true;
  // The order of attaching gives the device numbers the loop uses: the box is 0 and the wheel 1.
  input.attach(box);
  input.attach(wheel);
  load();
  // Both count as present, so presence alone does not decide whether an axis may be used.
  ASSERT_EQ(FeSettings_JoyPresent(Front_gSettings, 0), 1);
  ASSERT_EQ(FeSettings_JoyPresent(Front_gSettings, 1), 1);
  for (int32_t device : {0, 1}) {
    SCOPED_TRACE(device);
    const uint32_t gas = Fecontrol_AxisBinding(device, 1, 152, 255);
    FeSettings_SetKeyMap(Front_gSettings, FeSettings_kGas, gas);
    const bool wheeled = device == 1;
    EXPECT_EQ(Fecontrol_CheckJoystickBindings(), wheeled ? 1 : 0);
    Menu_ApplyRules(nullptr);
    EXPECT_EQ(greyed(Menu_kKeys, 285), !wheeled);
    EXPECT_EQ(uint32_t(scalar(build(), SETUP_C1_GAS)), wheeled ? gas : 0x00004804u);
  }
  // The fake input and its controllers are locals and are gone before TearDown runs, so they are
  // let go while they still exist.
  QZInput_Release();
}

}  // namespace
