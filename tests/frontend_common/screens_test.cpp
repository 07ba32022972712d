// The pages: what a screen file must be to be taken, and the menu rules
// that keep the settings consistent and grey what does not apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/menu.h"
#include "frontend/common/screens.h"
#include "tests/frontend_common/fedata.h"
#include "tools/lib/fescreens.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The offset of item k of a page in the writer's file.
size_t itemat(const Bytes& f, int page, int k = 0) {
  size_t at = 8;
  for (int n = 0; n < page; n++) {
    const int items = f[at + 20] | f[at + 21] << 8;
    at += 22;
    for (int i = 0; i < items; i++) at += 20 + 2 * f[at + 10];
  }
  at += 22;
  for (int i = 0; i < k; i++) at += 20 + 2 * f[at + 10];
  return at;
}
size_t firstitem(const Bytes& f, int page) { return itemat(f, page); }

TEST(MenuScreens, OnlyAFileOfEveryPageWithItemsInRangeIsTaken) {
  const Bytes good = fescreens::build(fescreens::screens());
  static MenuScreen pages[Menu_kScreenCount];
  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
    bool taken;
  } const cases[] = {
      {"as written", [](Bytes&) {}, true},
      {"no header", [](Bytes& b) { b[0] = 'X'; }, false},
      {"version 2", [](Bytes& b) { b[4] = 2; }, false},
      {"a page missing", [](Bytes& b) { b[6] = Menu_kScreenCount - 1; }, false},
      {"a page twice", [](Bytes& b) { b[8] = 1; }, false},
      {"handler 23", [](Bytes& b) { b[10] = 23; }, false},
      {"item kind 3", [](Bytes& b) { b[firstitem(b, 0)] = 3; }, false},
      {"value kind 25", [](Bytes& b) { b[firstitem(b, 0) + 2] = 25; }, false},
      {"text 1501", [](Bytes& b) { b[firstitem(b, 0) + 4] = 0xDD, b[firstitem(b, 0) + 5] = 5; }, false},
      {"a target past the pages", [](Bytes& b) { b[firstitem(b, 0) + 6] = Menu_kScreenCount + 1; }, false},
      {"result code -2", [](Bytes& b) { b[firstitem(b, 0) + 6] = 0xFE, b[firstitem(b, 0) + 7] = 0xFF; }, false},
      // The split-screen keys' first item edits a pair of words: at 680 it
      // would leave the record.
      {"a binding pair at the record's end",
       [](Bytes& b) { b[firstitem(b, fescreens::kSplitKeys) + 8] = 0xA8, b[firstitem(b, fescreens::kSplitKeys) + 9] = 2; },
       false},
      {"a colour item of player 3", [](Bytes& b) { b[itemat(b, fescreens::kPlayer1Car, 2) + 8] = 3; }, false},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 1); }, false},
      {"a byte after the last page", [](Bytes& b) { b.push_back(0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    c.spoil(b);
    char why[160] = "";
    EXPECT_EQ(Menu_ParseScreens(b.data(), int32_t(b.size()), pages, why, sizeof why), c.taken ? 1 : 0) << why;
  }
}

using MenuRules = FrontEndData;

TEST_F(MenuRules, TheFileIsReadAndABadOneRefusedNamingIt) {
  ASSERT_EQ(Menu_LoadScreens(), 1);
  EXPECT_EQ(Menu_Screen(Menu_kMainMenu)->handler, 1);
  EXPECT_STREQ(Menu_Screen(Menu_kMainMenu)->bank, "main");
  EXPECT_EQ(Menu_TargetScreen(Menu_Screen(Menu_kMainMenu)->items[1]), Menu_Screen(Menu_kTrack));
  Bytes bad = dir.read("FeData/pc/art/screens.dat");
  bad.push_back(1);
  dir.write("FeData/pc/art/screens.dat", bad);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Menu_LoadScreens(), 0);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("screens.dat refused"), std::string::npos) << message;
  EXPECT_EQ(Menu_ScreensLoaded(), 0);
}

uint8_t& at(int32_t offset) { return Front_gSettings.bytes[offset]; }
bool greyed(int32_t screen, int32_t text) { return Menu_FindItem(screen, text)->flags & MenuItem_kGreyed; }

TEST_F(MenuRules, OpponentsTrafficAndTheFieldStayConsistent) {
  ASSERT_EQ(Menu_LoadScreens(), 1);
  MenuScreen* opponents = Menu_Screen(Menu_kOpponent);
  // No car with one opponent: no opponents, no skill to choose; a car again
  // brings the one opponent back.
  at(FeSettings_kOpponentMode) = 1;
  at(FeSettings_kOpponentCar) = 15;
  opponents->current = 0;
  Menu_ApplyRules(opponents);
  EXPECT_EQ(at(FeSettings_kOpponentMode), 0);
  EXPECT_TRUE(greyed(Menu_kOpponent, 115));
  at(FeSettings_kOpponentCar) = 3;
  Menu_ApplyRules(opponents);
  EXPECT_EQ(at(FeSettings_kOpponentMode), 1);
  EXPECT_FALSE(greyed(Menu_kOpponent, 115));
  // A car of a random class means a full field, which leaves no room for
  // traffic: traffic off and greyed, its choice kept for later.
  at(FeSettings_kTrackIndex) = 2;
  at(FeSettings_kNoTraffic) = 0;
  Menu_ApplyRules(opponents);
  EXPECT_FALSE(greyed(Menu_kOpponent, 116));
  at(FeSettings_kOpponentCar) = 13;
  Menu_ApplyRules(opponents);
  EXPECT_EQ(at(FeSettings_kOpponentMode), 2);
  EXPECT_TRUE(greyed(Menu_kOpponent, 116));
  EXPECT_EQ(at(FeSettings_kNoTraffic), 0);
  at(FeSettings_kOpponentCar) = 4;  // one opponent again, and room for traffic
  Menu_ApplyRules(opponents);
  EXPECT_EQ(at(FeSettings_kOpponentMode), 1);
  EXPECT_FALSE(greyed(Menu_kOpponent, 116));
  // The first track has no traffic.
  at(FeSettings_kTrackIndex) = 0;
  Menu_ApplyRules(opponents);
  EXPECT_TRUE(greyed(Menu_kOpponent, 116));
}

TEST_F(MenuRules, TournamentsSkipWildArcadeAndKeepTheirCarsAndTracks) {
  ASSERT_EQ(Menu_LoadScreens(), 1);
  MenuScreen* race = Menu_Screen(Menu_kRace);
  struct Case {
    int32_t lastKey, current;
    uint8_t style;
  } const cases[] = {{Menu_kKeyRight, 2, 2}, {Menu_kKeyLeft, 2, 0}, {Menu_kKeyLeft, 1, 2}};
  for (const Case& c : cases) {
    at(FeSettings_kRaceType) = 1;
    at(FeSettings_kStyle) = 1;
    at(FeSettings_kStyleRestore) = 0;
    Menu_gLastKey = c.lastKey;
    race->current = int16_t(c.current);
    Menu_ApplyRules(race);
    EXPECT_EQ(at(FeSettings_kStyle), c.style);
    EXPECT_EQ(at(FeSettings_kStyleRestore), 1);
    at(FeSettings_kRaceType) = 0;
    Menu_ApplyRules(race);
    EXPECT_EQ(at(FeSettings_kStyle), 1);
    EXPECT_EQ(at(FeSettings_kStyleRestore), 0);
  }
  // The track's class: track 3's is the lower one; a car of the top class
  // steps on in the key's direction until it fits.
  at(FeSettings_kRaceType) = 1;
  at(FeSettings_kTrackIndex) = 3;
  at(FeSettings_kP1Car) = 0;
  Menu_gLastKey = Menu_kKeyRight;
  Menu_ApplyRules(race);
  EXPECT_EQ(at(FeSettings_kP1Car), 2);
  // Bonus cars only in single races; the extra track not in tournaments.
  at(FeSettings_kBonusCars) = 2;
  at(FeSettings_kP1Car) = 13;
  at(FeSettings_kExtraTrack) = 1;
  at(FeSettings_kTrackIndex) = 7;
  Menu_ApplyRules(race);
  EXPECT_EQ(Menu_FindItem(Menu_kPlayer1Car, 77)->valueCount, 12);
  EXPECT_EQ(Menu_FindItem(Menu_kTrack, 57)->valueCount, 7);
  EXPECT_EQ(at(FeSettings_kTrackIndex), 0);
  EXPECT_LT(at(FeSettings_kP1Car), 12);
  at(FeSettings_kRaceType) = 0;
  at(FeSettings_kTrackIndex) = 7;
  Menu_ApplyRules(race);
  EXPECT_EQ(Menu_FindItem(Menu_kPlayer1Car, 77)->valueCount, 14);
  EXPECT_EQ(Menu_FindItem(Menu_kTrack, 57)->valueCount, 8);
  EXPECT_EQ(at(FeSettings_kTrackIndex), 7);
}

TEST_F(MenuRules, WhatTheOtherRulesDecide) {
  ASSERT_EQ(Menu_LoadScreens(), 1);
  MenuScreen* main = Menu_Screen(Menu_kMainMenu);
  // One player: no second player's car, no catch-up; laps from the choice.
  at(FeSettings_kLapsChoice) = 1;
  Menu_ApplyRules(main);
  EXPECT_TRUE(greyed(Menu_kMainMenu, 3));
  EXPECT_TRUE(greyed(Menu_kRace, 12));
  EXPECT_EQ(at(FeSettings_kCatchUp), 0);
  EXPECT_EQ(at(FeSettings_kLaps), 8);
  // Split screen: the second player's car, catch-up back on.
  at(FeSettings_kCommMode) = 1;
  Menu_ApplyRules(main);
  EXPECT_FALSE(greyed(Menu_kMainMenu, 3));
  EXPECT_FALSE(greyed(Menu_kRace, 12));
  EXPECT_EQ(at(FeSettings_kCatchUp), 1);
  // A link mode turns the race item into the connection.
  at(FeSettings_kCommMode) = 3;
  Menu_ApplyRules(main);
  EXPECT_EQ(main->items[5]->text, 6);
  at(FeSettings_kCommMode) = 0;
  Menu_ApplyRules(main);
  EXPECT_EQ(main->items[5]->text, 5);
  // A knockout chooses its tracks; tuning is for simulation single races.
  at(FeSettings_kRaceType) = 2;
  Menu_ApplyRules(main);
  EXPECT_TRUE(greyed(Menu_kMainMenu, 1));
  EXPECT_TRUE(greyed(Menu_kPlayer1Car, 81));
  at(FeSettings_kRaceType) = 0;
  at(FeSettings_kStyle) = 0;
  Menu_ApplyRules(main);
  EXPECT_FALSE(greyed(Menu_kMainMenu, 1));
  EXPECT_FALSE(greyed(Menu_kPlayer1Car, 81));
  // Without the extra option the car pages are short: no extra item.
  EXPECT_EQ(Menu_Screen(Menu_kPlayer1Car)->count, 9);
  at(FeSettings_kExtraOption) = 1;
  Menu_ApplyRules(main);
  EXPECT_EQ(Menu_Screen(Menu_kPlayer1Car)->count, 10);
  // A remote machine does not choose opponents, even for a single race.
  at(FeSettings_kRemote) = 1;
  Menu_ApplyRules(main);
  EXPECT_TRUE(greyed(Menu_kMainMenu, 4));
}

}  // namespace
