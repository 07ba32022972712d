// The menu engine on the front end's own pages: the keys' rules, the
// screen loop's stack and undo, the keys' repeat time, and the pointer's hot
// spots and hit test.
#include <gtest/gtest.h>

#include "frontend/common/fesettings.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "lib/sys/mem.h"
#include "tests/frontend_common/fedata.h"

namespace {

using MenuKeys = FrontEndLoop;

uint8_t& at(int32_t offset) { return Front_gSettings.bytes[offset]; }

TEST_F(MenuKeys, UpDownLeftRightEnterAndEscOnAPage) {
  ASSERT_EQ(Text_Load(0), 1);
  MenuScreen* race = Menu_Screen(Menu_kRace);
  Menu_ApplyRules(race);  // one player: catch-up (item 3) greyed
  struct Step {
    int16_t current;
    int32_t key;
    int16_t after;
    intptr_t result;
  } const steps[] = {
      {0, Menu_kKeyUp, 7, 0},        // from the first to the last (cancel)
      {2, Menu_kKeyDown, 4, 0},      // over the greyed catch-up
      {6, Menu_kKeyDown, 7, 0},      // accept, cancel
      {7, Menu_kKeyDown, 0, 0},      // and round
      {6, Menu_kKeyRight, 7, 0},     // the pair side by side: accept to cancel
      {7, Menu_kKeyLeft, 6, 0},      // and back
      {6, Menu_kKeyEnter, 6, Menu_kBack},
      {7, Menu_kKeyEnter, 7, Menu_kUndo},  // cancel undoes
      {0, Menu_kKeyEsc, 0, Menu_kUndo},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.current * 100 + s.key);
    race->current = s.current;
    EXPECT_EQ(Menu_HandleKey(race, s.key), s.result);
    EXPECT_EQ(race->current, s.after);
  }
  // Values step round their lists both ways.
  race->current = 0;
  at(FeSettings_kCommMode) = 0;
  Menu_HandleKey(race, Menu_kKeyLeft);
  EXPECT_EQ(at(FeSettings_kCommMode), 4);
  Menu_HandleKey(race, Menu_kKeyRight);
  EXPECT_EQ(at(FeSettings_kCommMode), 0);
  Menu_HandleKey(race, Menu_kKeyEnter);
  EXPECT_EQ(at(FeSettings_kCommMode), 1);
  // F3 on the view distance is right, as in the race.
  MenuScreen* detail = Menu_Screen(Menu_kDetail);
  detail->current = 2;
  at(FeSettings_kViewDistance) = 0;
  Menu_HandleKey(detail, Menu_kKeyF3);
  EXPECT_EQ(at(FeSettings_kViewDistance), 1);
  Menu_HandleKey(detail, Menu_kKeyF2);  // F2 is the car detail's
  EXPECT_EQ(at(FeSettings_kViewDistance), 1);
}

TEST_F(MenuKeys, AKeyTypedInsideTheRepeatTimeWaitsForItsEnd) {
  Menu_EnterScreen(Menu_Screen(Menu_kRace));
  writekeyring(Menu_kKeyDown, 0, 0);
  int32_t deadline = 0;
  EXPECT_EQ(Menu_TakeKey(&deadline), Menu_kKeyDown);
  writekeyring(Menu_kKeyRight, 0, 0);
  EXPECT_EQ(Menu_TakeKey(&deadline), 0) << "inside the repeat time";
  EXPECT_EQ(peekkey(), Menu_kKeyRight) << "left in the ring";
  const int32_t until = Menu_PageTicks() + Menu_kKeyRepeat + 1;
  while (Menu_PageTicks() < until) sleepms(1);
  EXPECT_EQ(Menu_TakeKey(&deadline), Menu_kKeyRight);
  EXPECT_EQ(Menu_TakeKey(&deadline), 0);
}

TEST_F(MenuKeys, WithThePointerOffEveryItemEnterDoesNothingAndAKeyBringsTheItemBack) {
  ASSERT_EQ(Text_Load(0), 1);
  MenuScreen* race = Menu_Screen(Menu_kRace);
  Menu_ApplyRules(race);
  race->current = 2;
  Pointer_Set(600, 5);
  Pointer_BuildHotSpots(race);
  Pointer_Set(600, 5);
  Pointer_HitTest(race);
  EXPECT_EQ(race->current, Pointer_kNoItem);
  EXPECT_EQ(Menu_HandleKey(race, Menu_kKeyEnter), 0);
  EXPECT_EQ(race->current, Pointer_kNoItem);
  Menu_HandleKey(race, Menu_kKeyDown);
  EXPECT_EQ(race->current, 4);  // after the remembered item, past the greyed one
}

TEST_F(MenuKeys, LeavingATournamentIsAskedFirst) {
  ASSERT_EQ(Text_Load(0), 1);
  ASSERT_EQ(Font_LoadAll(), 5);
  MenuScreen* race = Menu_Screen(Menu_kRace);
  Front_gTournament = static_cast<uint8_t*>(allocmem("tourney", 712, 0));
  at(FeSettings_kRaceType) = 1;
  race->current = 1;
  type({{50, 'n'}});
  Menu_HandleKey(race, Menu_kKeyRight);
  EXPECT_EQ(at(FeSettings_kRaceType), 1);  // no: the value stays
  EXPECT_NE(Front_gTournament, nullptr);
  feeder.join();
  type({{50, 'y'}});
  Menu_HandleKey(race, Menu_kKeyRight);
  EXPECT_EQ(Front_gTournament, nullptr);  // yes: the tournament is over
  EXPECT_EQ(at(FeSettings_kRaceType), 1);  // cleared, then stepped on to the next type
}

TEST_F(MenuKeys, EscUndoesAPagesChangesAndThePagesStack) {
  // From the race page: the mode stepped on, then Esc: the loop ends with
  // the settings as they were.
  at(FeSettings_kCommMode) = 0;
  // The first key once the page is up (its entry drops keys typed ahead).
  type({{600, Menu_kKeyRight}, {100, Menu_kKeyEsc}});
  EXPECT_EQ(Menu_RunScreens(Menu_Screen(Menu_kRace)), 0);
  EXPECT_EQ(at(FeSettings_kCommMode), 0);
  feeder.join();
  // A change kept with the accept item survives; the loop goes back to the
  // page it came from.
  at(FeSettings_kMirrored) = 0;
  MenuScreen* race = Menu_Screen(Menu_kRace);
  race->current = 5;
  type({{600, Menu_kKeyRight}, {100, Menu_kKeyDown}, {100, Menu_kKeyEnter}});
  EXPECT_EQ(Menu_RunScreens(race), 0);
  EXPECT_EQ(at(FeSettings_kMirrored), 1);
  feeder.join();
  // The keyboard page in split screen is the split-screen keys page.
  at(FeSettings_kCommMode) = 1;
  Menu_Screen(Menu_kKeys)->current = 5;
  Menu_Screen(Menu_kSplitKeys)->current = 5;
  type({{600, Menu_kKeyEnter}, {300, Menu_kKeyEsc}, {300, Menu_kKeyEsc}});
  EXPECT_EQ(Menu_RunScreens(Menu_Screen(Menu_kControls)), 0);
  EXPECT_EQ(Menu_Screen(Menu_kSplitKeys)->current, 0);  // entered: its first item
  EXPECT_EQ(Menu_Screen(Menu_kKeys)->current, 5);
}

TEST_F(MenuKeys, HotSpotsAreTheItemsTextsAndTheirValues) {
  ASSERT_EQ(Text_Load(0), 1);
  ASSERT_EQ(Font_LoadAll(), 5);
  MenuScreen* race = Menu_Screen(Menu_kRace);
  Menu_ApplyRules(race);
  race->current = 0;
  Pointer_BuildHotSpots(race);
  ASSERT_EQ(Pointer_HotSpotCount(), race->count);
  const PointerHotSpot& mode = Pointer_HotSpots()[0];
  // Right-aligned at x 250: the text's width back from x + 12, the value's
  // 120 pixels on.
  EXPECT_EQ(mode.x1, 250 + 12 + 120);
  EXPECT_EQ(mode.x0, 250 + 12 - Front_TextWidth(Text_String(9), 18) - 12);
  EXPECT_EQ(mode.y1, mode.y0 + 18 + 12);
  // The pointer moved onto an item makes it current; on the edge it does
  // not, nor over a greyed item.
  const PointerHotSpot& style = Pointer_HotSpots()[2];
  Pointer_Set(style.x0 + 5, style.y0 + 5);
  EXPECT_EQ(Pointer_HitTest(race), 1);
  EXPECT_EQ(race->current, 2);
  const PointerHotSpot& backward = Pointer_HotSpots()[4];
  Pointer_Set(backward.x0, backward.y0 + 5);
  Pointer_HitTest(race);
  EXPECT_EQ(race->current, Pointer_kNoItem);
  EXPECT_EQ(Pointer_RememberedItem(), 2);
  const PointerHotSpot& catchup = Pointer_HotSpots()[3];
  race->current = 2;
  Pointer_Set(catchup.x0 + 5, catchup.y0 + 5);
  EXPECT_EQ(Pointer_HitTest(race), 0);
  EXPECT_EQ(race->current, 2);
  // Moving onto the current item again is no change.
  Pointer_Set(style.x0 + 5, style.y0 + 5);
  EXPECT_EQ(Pointer_HitTest(race), 0);
}

TEST_F(MenuKeys, APageOfMoreThanFortyItemsHasHotSpotsForItsFirstForty) {
  ASSERT_EQ(Text_Load(0), 1);
  ASSERT_EQ(Font_LoadAll(), 5);
  static MenuScreen page;
  page = *Menu_Screen(Menu_kRace);
  page.allCount = 45;
  for (int32_t i = 0; i < 45; i++) page.all[i] = *Menu_Screen(Menu_kRace)->items[i % 6];
  Menu_SetLayout(&page, 1);
  Pointer_BuildHotSpots(&page);
  EXPECT_EQ(Pointer_HotSpotCount(), Pointer_kMaxHotSpots);
  EXPECT_EQ(Pointer_HotSpots()[39].item, 39);
}

TEST_F(MenuKeys, AClickIsCountedByTheMouseHookAndTakenOnce) {
  Pointer_InstallClickHook();
  input.mouseevents.push_back({plat::kMouseButton0, 0x80});
  input.mouseevents.push_back({plat::kMouseButton0, 0x00});
  EXPECT_EQ(Pointer_Clicked(), 1);
  EXPECT_EQ(Pointer_Clicked(), 0);
  // The mouse moves the pointer by its motion, inside the screen.
  Pointer_Set(100, 100);
  input.mouseevents.push_back({plat::kMouseX, 30});
  input.mouseevents.push_back({plat::kMouseY, -500});
  EXPECT_EQ(Pointer_Poll(), 1);
  EXPECT_EQ(Pointer_X(), 130);
  EXPECT_EQ(Pointer_Y(), 0);
}

}  // namespace
