// A race scene drawn through the real driver on the GL core and read back:
// the builder's track loaded, four racers on it (car 0 the player's), the
// tools' HUD archive, texts and pause art in scratch folders, and the race
// renderer's race load and begin run as the race load runs them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/braxel/camera.h"
#include "game/braxel/dashhud.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/geometry.h"
#include "game/braxel/hud.h"
#include "game/braxel/raceview.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/standings.h"
#include "lib/sys/fileutil.h"
#include "tests/dx8/host.h"
#include "tests/game_braxel/camerafixture.h"
#include "tests/game_braxel/hudfixture.h"
#include "tests/game_common/trackfixture.h"
#include "tools/lib/hudart.h"

namespace hudscene {

template <typename F>
BraxelOp op(F f) {
  return reinterpret_cast<BraxelOp>(f);
}

// The driver's exports in row 1 of the driver table, as the binding puts
// them, and that row active.
inline void bindRow() {
  const dx8test::Api& a = dx8test::host().api;
  BraxelOp* r = BraxelDriverTable[1];
  r[BRAXEL_kAbout] = op(a.about);
  r[BRAXEL_kWindow] = op(a.window);
  r[BRAXEL_kClearWindow] = op(a.clearwindow);
  r[BRAXEL_kFlushWindow] = op(a.flushwindow);
  r[BRAXEL_kPageFlip] = op(a.pageflip);
  r[BRAXEL_kSync] = op(a.sync);
  r[BRAXEL_kClip] = op(a.clip);
  r[BRAXEL_kSetState] = op(a.setstate);
  r[BRAXEL_kTalloc] = op(a.talloc);
  r[BRAXEL_kTupdate] = op(a.tupdate);
  r[BRAXEL_kTreset] = op(a.treset);
  r[BRAXEL_kDrawQuad] = op(a.drawquad);
  r[BRAXEL_kDrawQuadMesh] = op(a.drawquadmesh);
  r[BRAXEL_kDrawTri] = op(a.drawtri);
  r[BRAXEL_kDrawLine] = op(a.drawline);
  r[BRAXEL_kReadRect] = op(a.readrect);
  r[BRAXEL_kLockWindow] = op(a.lockwindow);
  r[BRAXEL_kUnlockWindow] = op(a.unlockwindow);
  selectdriver(1);
}

inline void unbindRow() {
  for (BraxelOp& o : BraxelDriverTable[1]) o = nullptr;
  selectdriver(0);
}

// Pixels within d of a colour in a rectangle.
inline int32_t count(const dx8test::Picture& p, uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int d = 40) {
  int32_t n = 0;
  for (int32_t y = std::max(0, y0); y < std::min<int32_t>(int32_t(p.height), y1); y++)
    for (int32_t x = std::max(0, x0); x < std::min<int32_t>(int32_t(p.width), x1); x++)
      n += dx8test::Distance(p.rgb(uint32_t(x), uint32_t(y)), colour) <= d;
  return n;
}

// Pixels of a rectangle whose brightest channel passes a level.
inline int32_t lit(const dx8test::Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t level = 100) {
  int32_t n = 0;
  for (int32_t y = y0; y < y1; y++)
    for (int32_t x = x0; x < x1; x++) {
      const uint32_t c = p.rgb(uint32_t(x), uint32_t(y));
      n += std::max({c >> 16 & 255, c >> 8 & 255, c & 255}) > level;
    }
  return n;
}

// The mean of the brighter channel of the pixels of a rectangle, 0..255.
inline double brightness(const dx8test::Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  double sum = 0;
  int32_t n = 0;
  for (int32_t y = y0; y < y1; y++)
    for (int32_t x = x0; x < x1; x++, n++) {
      const uint32_t c = p.rgb(uint32_t(x), uint32_t(y));
      sum += std::max({c >> 16 & 255, c >> 8 & 255, c & 255});
    }
  return n ? sum / n : 0;
}

class Scene : public TrackWorldTest {
 protected:
  static constexpr Fixed kOne = kFixOne;
  static constexpr int32_t kRacers = 4;

  void SetUp() override {
    TrackWorldTest::SetUp();
    ASSERT_TRUE(load(figureEightTrack()));
    ASSERT_GT(dx8test::Switch(640, 480, 32), 0);
    bindRow();
    folders.use(dir);
    ShapeFileWriter fx;
    for (int32_t l = 0; l < 6; l++) fx.add(hudart::pauseArtShape(l));
    dir.write("render/fxtext.fsh", fx.build());
    GameSetup& g = GameSetup_gData;
    g.NUMLAPS = 3;
    g.units = 1;
    g.NUMCARS = kRacers;
    static const char* const kNames[kRacers] = {"PLAYER", "BLUE", "GREEN", "GOLD"};
    static const int32_t kColours[kRacers] = {2, 9, 8, 19};
    for (int32_t i = 0; i < kRacers; i++) {
      entries[i] = GameSetupCar{};
      entries[i].carClass = i == 0 ? 1 : 2;
      entries[i].Colour = kColours[i];
      std::snprintf(entries[i].name, sizeof entries[i].name, "%s", kNames[i]);
      g.cars[i] = entries[i];
      cars[i] = carObj{};
      cars[i].typeRecord = &entries[i];
      cars[i].carIndex = i;
      cars[i].flags = Cars_kRacer | (i == 0 ? Cars_kHuman : Cars_kAIDriven);
      cars[i].body.upDotNormal = kOne;
      cars[i].body.halfHeight = kOne / 2;
      cars[i].body.halfLength = 2 * kOne;
      gCarObjs[i] = gRacerCars[i] = &cars[i];
    }
    gNumCarObjs = gNumRacerCars = kRacers;
    gHumanCars[0] = &cars[0];
    gNumHumanCars = 1;
    for (int32_t i = 0; i < kRacers; i++) place(i, kStartSlice + 6 * (kRacers - 1 - i), i & 1 ? 2 * kOne : -2 * kOne);
    // The player second of four.
    const int32_t order[kRacers] = {1, 0, 2, 3};
    for (int32_t i = 0; i < Standings_kRows; i++) Standings_Table[i] = StandingsRow{-1, Standings_kEmptyProgress, 0, 0};
    for (int32_t i = 0; i < kRacers; i++) Standings_Table[i] = StandingsRow{order[i], 100 - i, 0, 0};
    Krvl_LoadEffects();
    Hud_OpenHudArchive();
    RaceView_LoadRace();
    Hud_FreeHudArchive();
    RaceView_BeginRace();
    Hud_BuildMapOutline();
    Cam_ResetCameras();
  }
  void TearDown() override {
    RaceView_FreeRace();
    if (RaceView_gEffectsArt) freemem(RaceView_gEffectsArt);
    RaceView_gEffectsArt = nullptr;
    unbindRow();
    for (int32_t i = 0; i < kRacers; i++) gCarObjs[i] = gRacerCars[i] = nullptr;
    gNumCarObjs = gNumRacerCars = 0;
    gHumanCars[0] = nullptr;
    gNumHumanCars = 0;
    for (int32_t i = 0; i < Standings_kRows; i++) Standings_Table[i] = StandingsRow{-1, Standings_kEmptyProgress, 0, 0};
    for (CamContext& c : gCamContexts) c = CamContext{};
    Cam_gLookBehind[0] = 0;
    DashHUD_gConfig = HudConfig{};
    Race_Tick = 0;
    Race_CueState = 4;
    Race_PausedFlag = 0;
    Replay_State = Replay_kRecording;
    TrackWorldTest::TearDown();
  }

  void Krvl_LoadEffects() {
    std::string name = folders.render + "fxtext.fsh";
    RaceView_gEffectsArt = loadfile(name.c_str(), 0);
  }

  // Car i on slice s at a lateral offset, facing along the road.
  void place(int32_t i, int32_t s, Fixed lateral) { placeCar(cars[i], s, lateral); }

  // A whole frame as the race draws it, read back from the back buffer: a
  // running frame is shown as the next one begins. A paused frame is shown
  // at once, and the buffer it was drawn in comes back to be drawn in after
  // the next paused frame: that one is drawn first (the same picture, as
  // nothing changes in between) and the buffer read then.
  dx8test::Picture frame(int32_t paused = 0) {
    const dx8test::Api& a = dx8test::host().api;
    RaceView_RenderFrame(paused);
    if (paused) RaceView_RenderFrame(paused);
    a.flushwindow();
    return dx8test::Read();
  }

  static constexpr int32_t kStartSlice = 60;
  HudFolders folders;
  GameSetupCar entries[kRacers];
  carObj cars[kRacers];
};

}  // namespace hudscene
