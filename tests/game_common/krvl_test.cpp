// Program flow on the real modules: the race load and the post-race
// clean-up of the demo race, in their order as the flow's trace shows it,
// the post-race copy of the car records, and the effects art's lifetime.
// The main loop as a whole runs in the end-to-end tests of the program.
#include "game/common/krvl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/front.h"
#include "game/braxel/platform.h"
#include "game/braxel/raceview.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/comm/packet.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "tests/game_common/fullrace.h"
#include "tests/sys/scratchdir.h"
#include "tests/sys/tracelines.h"
#include "tools/lib/demotree.h"

namespace {

// The lines from the first "first" up to (not including) the next "end".
std::vector<std::string> span(const std::vector<std::string>& have, const std::string& first,
                              const std::string& end) {
  std::vector<std::string> out;
  auto it = std::find(have.begin(), have.end(), first);
  for (; it != have.end(); ++it) {
    if (!out.empty() && *it == end) break;
    out.push_back(*it);
  }
  return out;
}

class KrvlFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new ScratchDir;
    ASSERT_TRUE(dir->ok());
    std::string error;
    ASSERT_TRUE(demotree::build(dir->root(), &error)) << error;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // One short demo race with the flow's trace captured.
  static std::vector<std::string> tracedRace(const std::vector<std::string>& args, fullrace::Result* result) {
    CwdGuard cwd(dir->root());
    fullrace::Options o;
    o.root = dir->root();
    o.args = args;
    o.hash = false;
    o.tickLimit = 64;
    const int32_t level = Platform_gTraceLevel, channel = debugchannel;
    Platform_gTraceLevel = 1;
    debugchannel = 2;
    testing::internal::CaptureStdout();
    *result = fullrace::run(o);
    const std::string out = testing::internal::GetCapturedStdout();
    Platform_gTraceLevel = level;
    debugchannel = channel;
    return tracelines(out);
  }
  static ScratchDir* dir;
};
ScratchDir* KrvlFlow::dir = nullptr;

TEST_F(KrvlFlow, LoadsASingleMachineRaceInOrderAndEndsIt) {
  fullrace::Result r;
  const std::vector<std::string> trace = tracedRace({}, &r);
  EXPECT_EQ(r.ticks, 64);
  EXPECT_EQ(span(trace, "GameSetup_Apply", "Race_Loop mouse 0 0 0"),
            (std::vector<std::string>{
                "GameSetup_Apply", "Replay_BeginRace", "Loading_Slides(0)", "Smack_LoadObjects", "Palette_InitRace",
                "BW_LoadTrackTextures", "Krvl_LoadEffectsArt", "Cars_LoadArt", "Hud_OpenHudArchive",
                "Hrz_ReadHorizonData", "Loading_Slides(2)", "Loading_Progress(1)", "Loading_Progress(2)",
                "Audio_FreeMusicStream", "Audio_CreateMusicStream(100)", "Input_StartTimer", "Sfx_LoadRaceBanks",
                "RaceView_LoadRace", "Hud_FreeHudArchive", "Loading_Progress(4)", "BW_LoadTrack",
                "Loading_Progress(6)", "Horizon_Init", "Loading_Progress(7)", "Race_Init", "RaceView_BeginRace", "Hud_BuildMapOutline",
                "freeinversetbl", "race art textures 22 cars 9/9", "SimQueue_StartLink"}));
  EXPECT_EQ(span(trace, "RaceView_FreeRace", ""),
            (std::vector<std::string>{"RaceView_FreeRace", "Replay_EndRace", "Input_StopTimer", "AI_RandomPostRace",
                                      "Race_Shutdown", "Horizon_Kill", "BW_FreeTrack"}));
  // The split-screen load shows the second car's slide before the effects art.
  const std::vector<std::string> split = tracedRace({"COMMMODE=1", "NUMPLAYERRACECARS=2"}, &r);
  EXPECT_EQ(span(split, "BW_LoadTrackTextures", "Cars_LoadArt"),
            (std::vector<std::string>{"BW_LoadTrackTextures", "Loading_Slides(1)", "Krvl_LoadEffectsArt"}));
}

TEST_F(KrvlFlow, ALostLinkOutsideALinkRaceIsNotAsked) {
  fullrace::Result r;
  // A lost link outside a link race is not asked about.
  gLinkLost = 1;
  const std::vector<std::string> single = tracedRace({}, &r);
  gLinkLost = 0;
  EXPECT_EQ(Krvl_gLoadAborted, 0);
  EXPECT_EQ(std::count(single.begin(), single.end(), "LinkLost"), 0);
  EXPECT_EQ(std::count(single.begin(), single.end(), "SimQueue_StartLink"), 1);
}

TEST_F(KrvlFlow, ARestartResetsTheRunInOrder) {
  const int32_t level = Platform_gTraceLevel, channel = debugchannel;
  Platform_gTraceLevel = 1;
  debugchannel = 2;
  testing::internal::CaptureStdout();
  Race_Tick = 700;
  Krvl_RestartRace();
  const std::vector<std::string> trace = tracelines(testing::internal::GetCapturedStdout());
  Platform_gTraceLevel = level;
  debugchannel = channel;
  EXPECT_EQ(trace, (std::vector<std::string>{"Replay_Reset", "Race_Reset", "BW_ResetWorld", "Cam_ResetCameras",
                                             "Sfx_ResetViewChannels"}));
  EXPECT_EQ(Race_Tick, 0);
}

TEST_F(KrvlFlow, EndRaceCopiesAtMostTwelveCarRecordsAfterALiveRace) {
  CwdGuard cwd(dir->root());
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  static carObj cars[16];
  struct Case {
    int32_t cars, numcars, mode;
    int32_t copied;
  };
  // The set-up may name more cars than the block holds (a link race's host
  // sends its count unchecked), or fewer than there are.
  const Case cases[] = {{4, 4, 0, 4}, {12, 12, 0, 12}, {16, 16, 0, 12}, {8, -3, 0, 0},
                        {8, 8, 2, 0}, {8, 8, 3, 0},    {3, 8, 0, 3}};
  const GameSetup saved = GameSetup_gData;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cars << " cars, NUMCARS " << c.numcars << ", mode " << c.mode);
    for (int32_t i = 0; i < 16; i++) {
      cars[i] = carObj{};
      cars[i].carIndex = i;
      cars[i].position = 16 - i;
      gCarObjs[i] = i < c.cars ? &cars[i] : nullptr;
    }
    gNumCarObjs = c.cars;
    GameSetup_gData.NUMCARS = c.numcars;
    GameSetup_gData.mode = c.mode;
    Krvl_EndRace();
    ASSERT_NE(Front_gPassStats, nullptr);
    EXPECT_EQ(getmemsize(Front_gPassStats), 12 * static_cast<int32_t>(sizeof(carObj)));
    EXPECT_EQ(Front_gPassStatsRecordSize, static_cast<int32_t>(sizeof(carObj)));
    EXPECT_EQ(Front_gPassStatsCount, c.copied);
    const auto* block = static_cast<const carObj*>(Front_gPassStats);
    for (int32_t i = 0; i < c.copied; i++) EXPECT_EQ(block[i].position, 16 - i);
    // A block that is there is kept.
    void* first = Front_gPassStats;
    Krvl_EndRace();
    EXPECT_EQ(Front_gPassStats, first);
    freemem(Front_gPassStats);
    Front_gPassStats = nullptr;
  }
  gNumCarObjs = 0;
  for (auto& c : gCarObjs) c = nullptr;
  GameSetup_gData = saved;
  EXPECT_EQ(checkmemguards(), 1);
}

TEST_F(KrvlFlow, EffectsArtIsHeldOnlyWhileTheRendererLoads) {
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  ScratchDir art;
  ASSERT_TRUE(art.ok());
  art.write("art/fxtext.fsh", {'S', 'H', 'P', 'I', 1, 2, 3});
  const std::string folder = art.winpath("art/");
  const char* saved = PathTable[13];
  PathTable[13] = folder.c_str();
  Krvl_LoadEffectsArt();
  ASSERT_NE(RaceView_gEffectsArt, nullptr);
  EXPECT_EQ(std::memcmp(RaceView_gEffectsArt, "SHPI\1\2\3", 7), 0);
  // Loading again replaces it: one block.
  const int32_t before = largestfreemem();
  Krvl_LoadEffectsArt();
  EXPECT_EQ(largestfreemem(), before);
  freemem(RaceView_gEffectsArt);
  RaceView_gEffectsArt = nullptr;
  PathTable[13] = saved;

  // In a whole race load it is gone again once the renderer has loaded.
  fullrace::Result r;
  tracedRace({}, &r);
  EXPECT_EQ(RaceView_gEffectsArt, nullptr);
}

TEST(KrvlExtension, ShiftsThreeBytesInPlace) {
  char a[] = "abcX";
  Krvl_ShiftExtensionCode(a);
  EXPECT_STREQ(a, "bcdX");
  char b[] = {'`', 'r', static_cast<char>(0xFE), 0};
  Krvl_ShiftExtensionCode(b);
  EXPECT_EQ(b[0], 'a');
  EXPECT_EQ(b[1], 's');
  EXPECT_EQ(static_cast<uint8_t>(b[2]), 0xFF);
  EXPECT_EQ(b[3], 0);
  Krvl_ShiftExtensionCode(nullptr);
}

}  // namespace
