// The main menu and its submenus running their own loops through the real
// driver on the GL core, with keys typed from another thread: the side
// panel animating, its entries (the second player's car in split screen
// only), the quick change, leaving with Q held, the attract movies of an
// idle menu, and the submenus' picture sliding in (a car, the rating
// graph, a random class with its cars, a raced track's mark); and the
// glows' rules over many steps. Pictures go to the build tree's
// tests/frontend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "frontend/common/sidepanel.h"
#include "frontend/common/tournament.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "include/compat.h"
#include "lib/sys/fvec.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "tests/dx8/host.h"
#include "tests/render_gl/gamerow.h"
#include "tests/frontend_common/fedata.h"

using namespace dx8test;

namespace {

template <typename F>
BraxelOp op(F f) {
  return reinterpret_cast<BraxelOp>(f);
}

constexpr int kScanQ = 0x10;

// Frames the loops show, read back at their flips on the loop's thread:
// one on request from the typing thread, or all of them while recording.
std::atomic<int> gWant{0};
std::vector<Picture> gGrabbed;
std::vector<Picture> gRecorded;
std::atomic<bool> gRecording{false};
int32_t flipped() {
  const int32_t r = host().api.pageflip();
  if (gWant.load() || gRecording.load()) {
    host().api.window(BRAXEL_kFrontBuffer);
    Picture p = Read();
    host().api.window(BRAXEL_kBackBuffer);
    if (gRecording.load() && gRecorded.size() < 60) gRecorded.push_back(p);
    if (gWant.load()) {
      gGrabbed.push_back(std::move(p));
      gWant = 0;
    }
  }
  return r;
}

uint8_t& at(int32_t offset) { return Front_gSettings.bytes[offset]; }

// Pixels near a colour in a rectangle.
int near(const Picture& p, uint32_t rgb, int x0, int y0, int x1, int y1, int tolerance = 40) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += Distance(p.rgb(uint32_t(x), uint32_t(y)), rgb) <= tolerance;
  return n;
}
// The run of pixels near a colour along a row: last x - first x + 1.
int extent(const Picture& p, uint32_t rgb, int x0, int x1, int y, int tolerance = 60) {
  int first = -1, last = -2;
  for (int x = x0; x < x1; x++)
    if (Distance(p.rgb(uint32_t(x), uint32_t(y)), rgb) <= tolerance) {
      if (first < 0) first = x;
      last = x;
    }
  return last - first + 1;
}
// The settings' defaults; making them reads the text table and lets it go,
// so it is read again for the pages.
void defaults() {
  Front_DefaultSettings();
  Text_Load(0);
}
int differing(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += a.rgb(uint32_t(x), uint32_t(y)) != b.rgb(uint32_t(x), uint32_t(y));
  return n;
}

// Rows of white text beside the picture panel (right-aligned at x 170).
int textrows(const Picture& p) {
  int rows = 0;
  for (int k = 0; k < 4; k++) rows += near(p, 0xFFFFFF, 40, 330 + 30 * k - 6, 172, 330 + 30 * k + 20, 60) > 20;
  return rows;
}

class MainMenuLoop : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    ASSERT_GT(Switch(640, 480, 32), 0);
    // The driver's row as for the render layer, with what the front end's
    // drawing uses besides, and the flips read back.
    BindGameRow();
    const Api& a = host().api;
    BraxelOp* r = BraxelDriverTable[1];
    r[BRAXEL_kPageFlip] = op(flipped);
    r[BRAXEL_kSync] = op(a.sync);
    r[BRAXEL_kTreset] = op(a.treset);
    r[BRAXEL_kSetTexture] = op(a.settexture);
    r[BRAXEL_kDrawQuadMesh] = op(a.drawquadmesh);
    r[BRAXEL_kLockWindow] = op(a.lockwindow);
    r[BRAXEL_kUnlockWindow] = op(a.unlockwindow);
    selectdriver(1);
    a.setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
    Fe3d_Shutdown();
    Fe3d_Init(1, 1);
    ASSERT_EQ(Text_Load(0), 1);
    ASSERT_EQ(Font_LoadAll(), 5);
    // The pointer and, with it, the menus' textures on the real driver.
    Pointer_BuildHotSpots(Menu_Screen(Menu_kMainMenu));
    Fe3d_UploadPointer(Pointer_Shape("ptr0"), 1);
    Front_gPointerOn = 0;
    gGrabbed.clear();
    gRecorded.clear();
    keydowntable[kScanQ] = 0;
    // The interactive music's cache has room (the menu would say otherwise).
    cache = dir.path("");
    PathTable[8] = cache.c_str();
    MainMenu_BeginLoop();
  }
  void TearDown() override {
    keydowntable[kScanQ] = 0;
    Compat_gHooks.settings = savedCompat;
    MainMenu_FreePanel();
    FrontEndLoop::TearDown();
    UnbindGameRow();
  }
  // The typing thread: waits, grab requests, keys, and Q held for the last.
  struct Step {
    int ms;
    enum { kGrab, kKey, kQuit, kRecord, kStopRecord } what;
    uint16_t code = 0;
  };
  // The first wait counts from the page's entry.
  void script(std::vector<Step> steps) {
    const int32_t entries = Menu_gEntries.load();
    feeder = std::thread([this, steps, entries] {
      untilentered(entries);
      for (const Step& s : steps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
        switch (s.what) {
          case Step::kGrab:
            gWant = 1;
            for (int i = 0; i < 400 && gWant.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            break;
          case Step::kKey: writekeyring(s.code, 0, 0); break;
          case Step::kQuit:
            // Again until the loop has gone: a key may land in a transition
            // or the title, which drop it.
            keydowntable[kScanQ] = 1;
            quitSent = true;
            for (int i = 0; i < 20 && !done.load(); i++) {
              writekeyring(Menu_kKeyEsc, 0, 0);
              std::this_thread::sleep_for(std::chrono::milliseconds(700));
            }
            if (!done.load()) writekeyring('y', 0, 0);  // a question asked when it should not be: out
            break;
          case Step::kRecord: gRecording = true; break;
          case Step::kStopRecord: gRecording = false; break;
        }
      }
    });
  }
  // Runs a loop's handler, then lets the typing thread end.
  intptr_t run(intptr_t (*handler)(MenuScreen*), MenuScreen* s) {
    done = false;
    const intptr_t r = handler(s);
    done = true;
    feeder.join();
    keydowntable[kScanQ] = 0;
    return r;
  }
  std::atomic<bool> quitSent{false}, done{false};
  std::string cache;
  const CompatSettings* savedCompat = Compat_gHooks.settings;
};

// The side-panel entry slots as the entries' quads show them (x 510..638).
constexpr int kEntryTop[6] = {8, 80, 152, 228, 321, 415};
// The entries' yellow border as the unselected entries' tint shows it.
constexpr uint32_t kTinted = 0x7B4302;

TEST_F(MainMenuLoop, TheMainMenuAnimatesItsPanelShowsItsEntriesAndLeavesAtOnceWithQHeld) {
  struct Case {
    uint8_t comm;
    bool secondCar;
    const char* name;
  } const cases[] = {{0, false, "mainmenu_single"}, {1, true, "mainmenu_split"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gGrabbed.clear();
    MainMenu_BeginLoop();
    at(FeSettings_kCommMode) = c.comm;
    at(FeSettings_kRaceType) = 0;
    MenuScreen* main = Menu_Screen(Menu_kMainMenu);
    main->current = 0;
    quitSent = false;
    const int32_t level = Platform_gTraceLevel;
    Platform_gTraceLevel = 1;
    testing::internal::CaptureStdout();
    script({{2500, Step::kGrab}, {500, Step::kGrab}, {100, Step::kQuit}});
    EXPECT_EQ(run(MainMenu_Handler, main), Menu_kUndo);
    const std::string out = testing::internal::GetCapturedStdout();
    Platform_gTraceLevel = level;
    EXPECT_EQ(out.find("Dialog_Confirm"), std::string::npos) << out;  // no question asked
    ASSERT_EQ(gGrabbed.size(), 2u);
    Save(gGrabbed[0], c.name);
    Save(gGrabbed[1], (std::string(c.name) + "_later").c_str());
    // The panel's entries with their borders in the entries' tint.
    EXPECT_GT(near(gGrabbed[0], kTinted, 510, kEntryTop[2], 638, kEntryTop[2] + 62), 100);  // track
    EXPECT_GT(near(gGrabbed[0], kTinted, 510, kEntryTop[3], 638, kEntryTop[3] + 62), 100);  // first car
    const int second = near(gGrabbed[0], kTinted, 510, kEntryTop[4], 638, kEntryTop[4] + 62);
    if (c.secondCar) EXPECT_GT(second, 100);
    else EXPECT_LT(second, 20);
    // Between the two pictures the lights and glows have moved on; the
    // page left of the panel has not.
    EXPECT_GT(differing(gGrabbed[0], gGrabbed[1], 460, 0, 510, 480), 30);
    EXPECT_EQ(differing(gGrabbed[0], gGrabbed[1], 0, 0, 40, 480), 0);
  }
}

TEST_F(MainMenuLoop, WithoutQTheQuitQuestionIsAskedAndNoStays) {
  MenuScreen* main = Menu_Screen(Menu_kMainMenu);
  main->current = 0;
  script({{2500, Step::kKey, Menu_kKeyEsc}, {1000, Step::kKey, 'n'}, {1000, Step::kQuit}});
  EXPECT_EQ(run(MainMenu_Handler, main), Menu_kUndo);
  EXPECT_TRUE(quitSent.load());  // the first Esc asked, "no" stayed
}

TEST_F(MainMenuLoop, LeftAndRightChangeTheItemsValueAndItsEntry) {
  // The values step and wrap; the race type carries into the mode.
  struct Case {
    int32_t item, direction, setting;
    uint8_t before, after;
    int32_t carried;  // commMode after, -1 unchanged
  } const cases[] = {
      {0, 1, FeSettings_kRaceType, 2, 0, 1},   {0, -1, FeSettings_kRaceType, 0, 2, 4},
      {0, 1, FeSettings_kRaceType, 0, 1, -1},  {1, 1, FeSettings_kTrackIndex, 6, 0, -1},
      {1, -1, FeSettings_kTrackIndex, 0, 6, -1}, {2, -1, FeSettings_kP1Car, 0, 11, -1},
      {3, 1, FeSettings_kP2Car, 11, 0, -1},    {4, 1, FeSettings_kOpponentCar, 15, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item * 10 + c.direction);
    defaults();
    at(FeSettings_kCommMode) = 0;
    at(FeSettings_kExtraTrack) = 0;
    at(FeSettings_kBonusCars) = 0;
    at(c.setting) = c.before;
    MainMenu_QuickChange(c.item, c.direction);
    EXPECT_EQ(at(c.setting), c.after);
    EXPECT_EQ(at(FeSettings_kCommMode), c.carried < 0 ? 0 : c.carried);
  }
  // In a tournament the tracks already raced are stepped over.
  defaults();
  Front_gTournament = static_cast<uint8_t*>(allocmem("tourney", 712, 0));
  ASSERT_NE(Front_gTournament, nullptr);
  std::memset(Front_gTournament, 0, 712);
  Front_gTournament[708] = uint8_t(Tournament_TrackBit(1) | Tournament_TrackBit(2));  // tracks 1 and 2
  at(FeSettings_kRaceType) = 1;
  at(FeSettings_kTrackIndex) = 0;
  MainMenu_QuickChange(1, 1);
  EXPECT_EQ(at(FeSettings_kTrackIndex), 3);
  MainMenu_QuickChange(1, -1);
  EXPECT_EQ(at(FeSettings_kTrackIndex), 0);
  Tournament_End();
  // Through the loop: right on the first player's car steps it and redraws
  // its entry.
  defaults();
  at(FeSettings_kCommMode) = 0;
  at(FeSettings_kP1Car) = 0;
  MenuScreen* main = Menu_Screen(Menu_kMainMenu);
  main->current = 2;
  script({{2500, Step::kGrab}, {10, Step::kKey, Menu_kKeyRight}, {600, Step::kGrab}, {100, Step::kQuit}});
  EXPECT_EQ(run(MainMenu_Handler, main), Menu_kUndo);
  EXPECT_EQ(at(FeSettings_kP1Car), 1);
  ASSERT_EQ(gGrabbed.size(), 2u);
  Save(gGrabbed[1], "mainmenu_quickchange");
  EXPECT_GT(differing(gGrabbed[0], gGrabbed[1], 530, 240, 620, 280), 100);  // the car's label
}

TEST_F(MainMenuLoop, AnIdleMenuPlaysTheAttractMovieUnlessMoviesAreOff) {
  // 3200 ticks are a little over six seconds at the tests' rate; the quit
  // comes when the movie and the title after it are over.
  struct Case {
    int32_t noMovies;
    bool played;
  } const cases[] = {{0, true}, {1, false}};
  CompatSettings settings{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noMovies);
    settings.NoMovies = c.noMovies;
    Compat_gHooks.settings = &settings;
    MainMenu_BeginLoop();
    MenuScreen* main = Menu_Screen(Menu_kMainMenu);
    main->current = 0;
    const int32_t level = Platform_gTraceLevel;
    Platform_gTraceLevel = 1;
    testing::internal::CaptureStdout();
    script({{14000, Step::kQuit}});
    const intptr_t r = run(MainMenu_Handler, main);
    const std::string out = testing::internal::GetCapturedStdout();
    Platform_gTraceLevel = level;
    EXPECT_EQ(r, Menu_kUndo);
    EXPECT_EQ(out.find("Attract movie demoav0.dct") != std::string::npos, c.played) << out;
    EXPECT_EQ(out.find("demoav1"), std::string::npos);  // one per idle period
  }
}

TEST(MainMenuIdle, MoviesComeInTurnOnePerIdlePeriodAndThePointerStartsTheCountAgain) {
  MainMenu_ResetIdle();
  EXPECT_EQ(MainMenu_IdleStep(3200, 0, 1), -1);  // not above the limit yet
  const int32_t first = MainMenu_IdleStep(1, 0, 1);
  EXPECT_GE(first, 0);
  EXPECT_EQ(MainMenu_IdleStep(3000, 0, 1), -1);
  EXPECT_EQ(MainMenu_IdleStep(3000, 1, 1), -1);  // moved: counted from here
  EXPECT_EQ(MainMenu_IdleStep(200, 0, 1), -1);
  EXPECT_EQ(MainMenu_IdleStep(1, 0, 1), (first + 1) % 3);
  EXPECT_EQ(MainMenu_IdleStep(3201, 0, 1), (first + 2) % 3);
  EXPECT_EQ(MainMenu_IdleStep(3201, 0, 1), first);
  for (int i = 0; i < 10; i++) EXPECT_EQ(MainMenu_IdleStep(5000, 0, 0), -1);  // movies off: never
  char name[16];
  MainMenu_AttractName(1, name);
  EXPECT_STREQ(name, "demoav1.dct");
}

TEST_F(MainMenuLoop, ASubmenuSlidesItsPictureInCarGraphOrClass) {
  struct Case {
    int32_t mainItem, screen;
    uint8_t panelMode, car;
    const char* name;
  } const cases[] = {
      {2, Menu_kPlayer1Car, 0, 0, "submenu_car"},
      {2, Menu_kPlayer1Car, 1, 0, "submenu_graph"},
      {4, Menu_kOpponent, 0, 12, "submenu_class"},
      {1, Menu_kTrack, 0, 0, "submenu_raced_track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gRecorded.clear();
    gGrabbed.clear();
    defaults();
    at(FeSettings_kCarPanelMode) = c.panelMode;
    at(FeSettings_kP1Car) = c.car;
    at(FeSettings_kOpponentMode) = 2;
    at(FeSettings_kOpponentCar) = c.car;
    Menu_Screen(Menu_kMainMenu)->current = int16_t(c.mainItem);
    const bool tournament = c.screen == Menu_kTrack;
    if (tournament) {
      // Track 0 raced in the tournament: its picture marked so.
      Front_gTournament = static_cast<uint8_t*>(allocmem("tourney", 712, 0));
      ASSERT_NE(Front_gTournament, nullptr);
      std::memset(Front_gTournament, 0, 712);
      Front_gTournament[708] = 0x01;
      at(FeSettings_kRaceType) = 1;
      at(FeSettings_kTrackIndex) = 0;
    }
    MenuScreen* s = Menu_Screen(c.screen);
    s->current = 0;
    gRecording = true;
    script({{3500, Step::kStopRecord}, {10, Step::kGrab}, {100, Step::kQuit}});
    const intptr_t r = run(MainMenu_Submenu, s);
    gRecording = false;
    if (tournament) Tournament_End();
    EXPECT_LT(r, 0);
    ASSERT_EQ(gGrabbed.size(), 1u);
    const Picture& page = gGrabbed[0];
    Save(page, c.name);
    if (c.name == std::string("submenu_car")) {
      // The red car's body stands in the panel, and on the way in stood
      // further left: the picture slid in.
      EXPECT_GT(near(page, 0xD02020, 240, 380, 420, 410), 500);
      int slid = -1;
      for (size_t i = 0; i < gRecorded.size(); i++) {
        if (near(gRecorded[i], 0xD02020, 0, 380, 200, 410, 60) > 300) {
          slid = int(i);
          Save(gRecorded[i], "submenu_car_sliding");
          break;
        }
      }
      EXPECT_GE(slid, 0);
      EXPECT_EQ(textrows(page), 1);  // the car's class
    } else if (c.name == std::string("submenu_graph")) {
      // The first car's ratings: acceleration 10 (90 pixels of bar), braking
      // 12 (the whole 108).
      const int green = extent(page, 0x30D040, 211, 211 + 240, 316 + 19);
      const int blue = extent(page, 0x3070F0, 211, 211 + 240, 316 + 49);
      EXPECT_NEAR(green, 90, 4);
      EXPECT_NEAR(blue, 108, 4);
      EXPECT_EQ(textrows(page), 4);  // the legends beside the graph
    } else if (tournament) {
      // The red mark and the stamp over the raced track's picture.
      EXPECT_GT(near(page, 0xC02020, 211 + 181, 316 + 10, 211 + 247, 316 + 105, 60), 300);
    } else {
      // The class's picture, and its four cars' names right-aligned at x 170.
      EXPECT_GT(near(page, 0xF4CC28, 211, 316, 459, 360), 100);
      EXPECT_EQ(textrows(page), 4);
    }
  }
}

}  // namespace

namespace {

TEST(SidePanelGlows, StayBetweenRestAndTopAndTheFourthRunsThroughItsThreePairs) {
  seedrandom(12345);
  SidePanel_Reset();
  bool fourthVariants[6] = {};
  int rises = 0;
  for (int step = 0; step < 4000; step++) {
    const SidePanelGlow before = SidePanel_gState.glows[3];
    SidePanel_StepGlows();
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      const SidePanelGlow& g = SidePanel_gState.glows[i];
      ASSERT_GE(g.level, 40);
      ASSERT_LT(g.level, i == 3 ? 110 + 3 : 180 + 20);
      if (i < 3) {
        ASSERT_LE(g.variant, 1);
      }
      if (i < 3 && g.speed > 0) {  // the offsets a rise takes
        ASSERT_GE(g.x, -12);
        ASSERT_LT(g.x, 12);
        ASSERT_GE(g.y, i == 2 ? -42 : -12);
        ASSERT_LT(g.y, i == 2 ? -18 : 12);
      }
    }
    const SidePanelGlow& g = SidePanel_gState.glows[3];
    ASSERT_LE(g.variant, 5);
    fourthVariants[g.variant] = true;
    // At rest the fourth rises with the next pair of its variants.
    if (before.speed == 0 && before.level == 40) {
      rises++;
      EXPECT_EQ(g.speed, 3);
      EXPECT_EQ(g.variant / 2, (before.variant / 2 + 1) % 3);
    }
  }
  EXPECT_GT(rises, 10);
  for (bool seen : fourthVariants) EXPECT_TRUE(seen);
}

TEST_F(MainMenuLoop, ASubmenuWithoutAPictureTurnsThePanelEntriesIn) {
  gRecorded.clear();
  gGrabbed.clear();
  defaults();
  Menu_Screen(Menu_kMainMenu)->current = 0;  // race settings: no picture
  MenuScreen* s = Menu_Screen(Menu_kRace);
  s->current = 0;
  gRecording = true;
  script({{2500, Step::kStopRecord}, {10, Step::kGrab}, {100, Step::kQuit}});
  EXPECT_LT(run(MainMenu_Submenu, s), 0);
  gRecording = false;
  ASSERT_EQ(gGrabbed.size(), 1u);
  Save(gGrabbed[0], "submenu_race");
  // The track entry's border across its row: whole at the end, and on the
  // way in narrower while turning.
  const int y = kEntryTop[2] + 2;
  const int whole = extent(gGrabbed[0], kTinted, 500, 640, y);
  EXPECT_GE(whole, 90);
  int narrow = 0;
  for (size_t i = 0; i < gRecorded.size(); i++) {
    const int w = extent(gRecorded[i], kTinted, 500, 640, y);
    if (w > 4 && w < whole / 2) {
      if (!narrow) Save(gRecorded[i], "submenu_race_turning");
      narrow++;
    }
  }
  EXPECT_GE(narrow, 2);
}

}  // namespace
