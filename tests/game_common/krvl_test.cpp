// Program flow: the order of the main loop, the race load and the post-race
// clean-up against recording fakes of every service the flow calls.
#include "game/common/krvl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "frontend/common/front.h"
#include "game/braxel/raceview.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "platform/kernel.h"
#include "tests/sys/scratchdir.h"

namespace {

std::vector<std::string> gCalls;

// "name(a,b)" with the integer arguments; pointers and texts are left out.
template <typename T>
void appendarg(std::vector<std::string>& out, T v) {
  if constexpr (std::is_integral_v<T>) out.push_back(std::to_string(static_cast<long long>(v)));
}

template <typename... A>
void record(const char* name, A... args) {
  std::vector<std::string> shown;
  (appendarg(shown, args), ...);
  std::string s = name;
  for (size_t i = 0; i < shown.size(); i++) s += (i ? "," : "(") + shown[i];
  if (!shown.empty()) s += ")";
  gCalls.push_back(s);
}

// Results the fakes hand out, front first; an empty queue gives 0.
std::deque<int32_t> gFrontEnd, gPostRace;
int32_t gRestart = 0;
int32_t gLinkLost = 0;
int32_t gSetupCommMode = 0;
int32_t gSetupMode = 0;
int32_t gSetupNumCars = 0;
// Runs of the race loop that end with a restart request / a replay started
// from the front end.
int32_t gRestartsLeft = 0;
bool gReplayFromLoop = false;
std::string gWaitText;
int32_t gTextX = 0, gTextY = 0;
std::string gDrawn;

int32_t pop(std::deque<int32_t>& q) {
  if (q.empty()) return 0;
  int32_t v = q.front();
  q.pop_front();
  return v;
}

// Every service a recorder of its own name; the flow's state-bearing ones
// then get fakes that behave like the real operations.
#define KRVL_RECORD(ret, name, params)                  \
  s.name = [](auto... args) -> ret {                    \
    record(#name, args...);                             \
    return static_cast<ret>(0);                         \
  };

Krvl_Services recorders() {
  Krvl_Services s{};
  KRVL_SERVICES(KRVL_RECORD)
  s.Front_FrontEnd = [] {
    record("Front_FrontEnd");
    return pop(gFrontEnd);
  };
  s.Front_PostRace = [] {
    record("Front_PostRace");
    return pop(gPostRace);
  };
  s.GameSetup_Apply = [](void*) {
    record("GameSetup_Apply");
    GameSetup_gData.commMode = gSetupCommMode;
    GameSetup_gData.mode = gSetupMode;
    GameSetup_gData.NUMCARS = gSetupNumCars;
  };
  s.LinkLost = [] {
    record("LinkLost");
    return gLinkLost;
  };
  s.Race_Init = [] {
    record("Race_Init");
    gRestart = 1;
  };
  s.Race_GetRestartFlag = [] {
    record("Race_GetRestartFlag");
    return gRestart;
  };
  s.Race_ClearRestartFlag = [] {
    record("Race_ClearRestartFlag");
    gRestart = 0;
  };
  s.Race_Loop = [] {
    record("Race_Loop");
    if (gRestartsLeft > 0) {
      gRestartsLeft--;
      gRestart = 1;
    }
    if (gReplayFromLoop) Front_gReplayStarted = 1;
  };
  s.DashHUD_GetText = [](int32_t n) {
    record("DashHUD_GetText", n);
    return gWaitText.c_str();
  };
  s.Hud_DrawText = [](const char* text, int32_t x, int32_t y) {
    record("Hud_DrawText");
    gDrawn = text;
    gTextX = x;
    gTextY = y;
  };
  return s;
}
#undef KRVL_RECORD

class KrvlFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    Krvl_gServices = recorders();
    gCalls.clear();
    gFrontEnd.clear();
    gPostRace.clear();
    gRestart = gLinkLost = gSetupCommMode = gSetupMode = gSetupNumCars = 0;
    gRestartsLeft = 0;
    gReplayFromLoop = false;
    gWaitText.clear();
    gDrawn.clear();
    GameSetup_gData = GameSetup{};
    gMusicStyle = 0;
    gMusicLevelRace = 0;
    Front_gReplayStarted = 0;
    savedart = PathTable[13];
    savedlocation = abortshowlocation;
  }
  void TearDown() override {
    if (Front_gPassStats) freemem(Front_gPassStats);
    Front_gPassStats = nullptr;
    if (RaceView_gEffectsArt) freemem(RaceView_gEffectsArt);
    RaceView_gEffectsArt = nullptr;
    PathTable[13] = savedart;
    abortshowlocation = savedlocation;
    Krvl_gServices = Krvl_kDefaultServices;
  }

  static int count(const std::string& call) {
    return static_cast<int>(std::count(gCalls.begin(), gCalls.end(), call));
  }
  static bool has(const std::string& call) { return count(call) > 0; }
  // Index of the n-th (0-based) occurrence, -1 when there is none.
  static int at(const std::string& call, int n = 0) {
    for (size_t i = 0; i < gCalls.size(); i++)
      if (gCalls[i] == call && n-- == 0) return static_cast<int>(i);
    return -1;
  }
  // The calls, in order, from the n-th occurrence of first up to (not
  // including) the next occurrence of end.
  static std::vector<std::string> span(const std::string& first, const std::string& end, int n = 0) {
    std::vector<std::string> out;
    int i = at(first, n);
    if (i < 0) return out;
    for (size_t k = static_cast<size_t>(i); k < gCalls.size(); k++) {
      if (k != static_cast<size_t>(i) && gCalls[k] == end) break;
      out.push_back(gCalls[k]);
    }
    return out;
  }

  const char* savedart = nullptr;
  int32_t savedlocation = 1;
};

// ---- Main loop --------------------------------------------------------------

struct MainCase {
  const char* name;
  std::vector<int32_t> frontend, postrace;
  int32_t commMode;
  int32_t linkLost;
  int32_t restarts;
  bool replayStarted;
  // Expected.
  int frontends, loads, loops, postraces, styleFlips;
};

void PrintTo(const MainCase& c, std::ostream* os) { *os << c.name; }

class KrvlMainCases : public KrvlFlow, public ::testing::WithParamInterface<MainCase> {};

TEST_P(KrvlMainCases, RunsEachPathOnce) {
  const MainCase& c = GetParam();
  gFrontEnd.assign(c.frontend.begin(), c.frontend.end());
  gPostRace.assign(c.postrace.begin(), c.postrace.end());
  gSetupCommMode = c.commMode;
  gLinkLost = c.linkLost;
  gRestartsLeft = c.restarts;
  gReplayFromLoop = c.replayStarted;

  EXPECT_EQ(Krvl_Main(0, nullptr), 0);

  EXPECT_EQ(count("Front_FrontEnd"), c.frontends);
  EXPECT_EQ(count("MinFront_BuildSetupStream(0)"), c.loads);
  EXPECT_EQ(count("Front_BuildDataStream"), c.loads);
  EXPECT_EQ(count("GameSetup_Apply"), c.loads);
  EXPECT_EQ(count("Race_Loop"), c.loops);
  EXPECT_EQ(count("Front_PostRace"), c.postraces);
  EXPECT_EQ(gMusicStyle, c.styleFlips % 2);
  // Start-up first, shutdown last.
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls.front(), "Platform_Startup");
  EXPECT_EQ(gCalls.back(), "Platform_Shutdown");
  EXPECT_EQ(count("Platform_Startup"), 1);
  EXPECT_EQ(count("Platform_Shutdown"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KrvlMainCases,
    ::testing::Values(
        // One race, then quit from the front end.
        MainCase{"normal", {1, 0}, {0}, 0, 0, 0, false, 2, 1, 1, 1, 1},
        // Race again skips the front end but builds the list and loads again.
        MainCase{"raceagain", {1, 0}, {1, 0}, 0, 0, 0, false, 2, 2, 2, 2, 2},
        // A lost link during the load: no race, no post-race, no music flip.
        MainCase{"aborted", {1, 0}, {}, 2, 1, 0, false, 2, 1, 0, 0, 0},
        // Two restarts: three runs of one load.
        MainCase{"restart", {1, 0}, {0}, 0, 0, 2, false, 2, 1, 3, 1, 1},
        // A replay started from the post-race side skips the post-race
        // screens and goes back to the front end's entry.
        MainCase{"replay", {1, 0}, {}, 0, 0, 0, true, 2, 1, 1, 0, 1},
        // A link race that keeps its link runs.
        MainCase{"link", {1, 0}, {0}, 3, 0, 0, false, 2, 1, 1, 1, 1},
        // Quit at once.
        MainCase{"quit", {0}, {}, 0, 0, 0, false, 1, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<MainCase>& i) { return std::string(i.param.name); });

TEST_F(KrvlFlow, OneRaceInOrder) {
  gFrontEnd = {1, 0};
  gPostRace = {0};
  gMusicLevelRace = 90;
  GameSetup_gData.TRACK = 0;
  Krvl_Main(0, nullptr);

  const std::vector<std::string> start = {"Platform_Startup", "Mem_RecordLargestFree", "RaceView_InitProgram",
                                          "Front_FrontEnd", "MinFront_BuildSetupStream(0)", "Front_BuildDataStream",
                                          "GameSetup_Apply"};
  EXPECT_EQ(std::vector<std::string>(gCalls.begin(), gCalls.begin() + 7), start);
  // From the front end's mode being left to the race loop: one run.
  EXPECT_EQ(span("Fe3d_Shutdown", "Race_Loop"),
            (std::vector<std::string>{"Fe3d_Shutdown", "Race_GetRestartFlag", "Race_ClearRestartFlag",
                                      "Replay_Reset", "Race_Reset", "BW_ResetWorld", "Cam_ResetCameras",
                                      "Sfx_ResetViewChannels", "Audio_StartRaceMusic(0,90)", "runsystemtasks(0)",
                                      "SimQueue_Reset"}));
  EXPECT_EQ(Krvl_gRaceMusicOn, 1);
  // After the race: back to the front end's mode, sound down, clean-up, the
  // front end's music stream, the post-race screens.
  EXPECT_EQ(span("Race_Loop", "Front_FrontEnd"),
            (std::vector<std::string>{"Race_Loop", "Race_GetRestartFlag", "BRAXEL_setstate(4,0)", "Fe3d_Init(1,1)",
                                      "Sfx_ShutdownRaceSound", "Audio_FadeOutMusic", "RaceView_FreeRace",
                                      "Cars_RecordSize", "Replay_EndRace", "Input_StopTimer", "AI_RandomPostRace",
                                      "Race_Shutdown", "Horizon_Kill", "BW_FreeTrack", "Audio_FreeMusicStream",
                                      "Audio_CreateMusicStream(300)", "Front_PostRace"}));
  // The exit: a black screen, then the rest of the program down.
  EXPECT_EQ(span("Front_FrontEnd", "", 1),
            (std::vector<std::string>{"Front_FrontEnd", "BRAXEL_window(2)", "BRAXEL_setstate(4,0)",
                                      "BRAXEL_clearwindow", "BRAXEL_pageflip", "restoreasync",
                                      "Audio_DeleteMusicCache", "RaceView_Shutdown", "Platform_Shutdown"}));
}

TEST_F(KrvlFlow, SilentRaceMusicAndLinkCheckpoints) {
  gFrontEnd = {1, 0};
  gSetupCommMode = 4;
  gMusicLevelRace = 0;
  Krvl_Main(0, nullptr);
  EXPECT_FALSE(has("Audio_StartRaceMusic(0,0)"));
  EXPECT_EQ(Krvl_gRaceMusicOn, 0);
  // The two start barriers of a link race, before the queue reset.
  EXPECT_EQ(span("runsystemtasks(0)", "Race_Loop"),
            (std::vector<std::string>{"runsystemtasks(0)", "PACKET_Checkpoint(5120,19)",
                                      "PACKET_Checkpoint(2560,20)", "SimQueue_Reset"}));
}

TEST_F(KrvlFlow, RestartRepeatsTheRunResets) {
  gFrontEnd = {1, 0};
  gRestartsLeft = 1;
  Krvl_Main(0, nullptr);
  EXPECT_EQ(count("GameSetup_Apply"), 1);
  EXPECT_EQ(count("Race_Loop"), 2);
  const std::vector<std::string> resets = {"Race_ClearRestartFlag", "Replay_Reset",     "Race_Reset",
                                           "BW_ResetWorld",         "Cam_ResetCameras", "Sfx_ResetViewChannels"};
  for (int run = 0; run < 2; run++) {
    int i = at("Race_ClearRestartFlag", run);
    ASSERT_GE(i, 0);
    EXPECT_EQ(std::vector<std::string>(gCalls.begin() + i, gCalls.begin() + i + 6), resets) << "run " << run;
  }
}

TEST_F(KrvlFlow, ReplayStartedClearsModeAndStatistics) {
  gFrontEnd = {1, 0};
  gReplayFromLoop = true;
  gSetupMode = 2;
  Krvl_Main(0, nullptr);
  EXPECT_EQ(Front_gReplayStarted, 0);
  EXPECT_EQ(GameSetup_gData.mode, 0);
  EXPECT_EQ(Front_gPassStats, nullptr);
  EXPECT_FALSE(has("Front_PostRace"));
}

TEST_F(KrvlFlow, StartUpSeesNoneOfTheCardGammaSettings) {
  for (const char* name : {"SST_RGAMMA", "SST_GGAMMA", "SST_BGAMMA", "SST_GAMMA"}) plat::env_set(name, "1.7");
  plat::env_set("SST_OTHER", "x");
  static int seen;
  seen = -1;
  Krvl_gServices.Platform_Startup = [] {
    seen = 0;
    for (const char* name : {"SST_RGAMMA", "SST_GGAMMA", "SST_BGAMMA", "SST_GAMMA"}) seen += plat::env_get(name) != nullptr;
  };
  Krvl_Main(0, nullptr);
  EXPECT_EQ(seen, 0);
  EXPECT_STREQ(plat::env_get("SST_OTHER"), "x");
  plat::env_unset("SST_OTHER");
}

TEST_F(KrvlFlow, RestartAndExitEntryPoints) {
  Krvl_RestartRace();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Replay_Reset", "Race_Reset", "BW_ResetWorld", "Cam_ResetCameras",
                                              "Sfx_ResetViewChannels"}));
  gCalls.clear();
  Krvl_ExitProgram();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RaceView_Shutdown", "Platform_Shutdown"}));
}

// ---- Race load ----------------------------------------------------------------

TEST_F(KrvlFlow, LoadsASingleMachineRaceInOrder) {
  Krvl_gLoadAborted = 0;
  Krvl_LoadRace(nullptr);
  EXPECT_EQ(Krvl_gLoadAborted, 0);
  EXPECT_EQ(gCalls,
            (std::vector<std::string>{
                "GameSetup_Apply", "Replay_BeginRace", "Loading_Slides(0)", "Smack_LoadObjects", "Palette_InitRace",
                "BW_LoadTrackTextures", "Krvl_LoadEffectsArt", "Cars_LoadArt", "Hud_OpenHudArchive",
                "Hrz_ReadHorizonData", "Loading_Slides(2)", "Loading_Progress(1)", "Loading_Progress(2)",
                "Audio_FreeMusicStream", "Audio_CreateMusicStream(100)", "Input_StartTimer", "Sfx_LoadRaceBanks",
                "RaceView_LoadRace", "Hud_FreeHudArchive", "Loading_Progress(4)", "BW_LoadTrack",
                "Loading_Progress(6)", "Horizon_Init", "Loading_Progress(7)", "Race_Init", "RaceView_BeginRace",
                "Hud_BuildMapOutline", "freeinversetbl", "SimQueue_StartLink"}));
}

TEST_F(KrvlFlow, SplitScreenShowsTheSecondSlideBeforeTheEffectsArt) {
  gSetupCommMode = 1;
  Krvl_LoadRace(nullptr);
  EXPECT_EQ(span("BW_LoadTrackTextures", "Cars_LoadArt"),
            (std::vector<std::string>{"BW_LoadTrackTextures", "Loading_Slides(1)", "Krvl_LoadEffectsArt"}));
  EXPECT_FALSE(has("Race_NetWaitScreen"));
  EXPECT_FALSE(has("Draw_BeginOverlay"));
}

TEST_F(KrvlFlow, LinkLostAtTheSlidesAbortsAndReleasesWhatWasLoaded) {
  gSetupCommMode = 2;
  gLinkLost = 1;
  Krvl_gLoadAborted = 0;
  Krvl_LoadRace(nullptr);
  EXPECT_EQ(Krvl_gLoadAborted, 1);
  EXPECT_EQ(span("Loading_Slides(2)", ""),
            (std::vector<std::string>{"Loading_Slides(2)", "LinkLost", "Hud_FreeHudArchive", "RaceView_FreeRace",
                                      "Horizon_Kill", "BW_FreeTrack"}));
  for (const char* later : {"Loading_Progress(1)", "Input_StartTimer", "Audio_CreateMusicStream(100)",
                            "RaceView_LoadRace", "Race_Init", "SimQueue_StartLink"})
    EXPECT_FALSE(has(later)) << later;
}

TEST_F(KrvlFlow, LostLinkOutsideALinkRaceIsNotAsked) {
  gSetupCommMode = 1;
  gLinkLost = 1;
  Krvl_gLoadAborted = 0;
  Krvl_LoadRace(nullptr);
  EXPECT_EQ(Krvl_gLoadAborted, 0);
  EXPECT_FALSE(has("LinkLost"));
  EXPECT_TRUE(has("SimQueue_StartLink"));
}

TEST_F(KrvlFlow, LiveLinkRaceShowsTheWaitingScreen) {
  gSetupCommMode = 3;
  gWaitText = "Waiting";
  Krvl_LoadRace(nullptr);
  EXPECT_EQ(span("freeinversetbl", ""),
            (std::vector<std::string>{"freeinversetbl", "Draw_BeginOverlay", "BRAXEL_window(2)",
                                      "BRAXEL_setstate(4,0)", "BRAXEL_clearwindow", "DashHUD_GetText(1)",
                                      "Hud_DrawText", "BRAXEL_flushwindow", "BRAXEL_pageflip", "BRAXEL_window(2)",
                                      "BRAXEL_clearwindow", "Draw_SetBackgroundColour", "SimQueue_StartLink"}));
}

TEST_F(KrvlFlow, ReplayOfALinkRaceShowsNoWaitingScreen) {
  gSetupCommMode = 4;
  gSetupMode = 2;
  Krvl_LoadRace(nullptr);
  EXPECT_FALSE(has("Draw_BeginOverlay"));
  EXPECT_FALSE(has("Hud_DrawText"));
}

TEST_F(KrvlFlow, WaitingTextIsCentredAndFitsItsBuffer) {
  struct Case {
    std::string text;
    std::string drawn;
    int32_t x;
  };
  const std::string longtext(50, 'a');
  const Case cases[] = {
      {"Waiting", "Waiting...", 270},                       // 10 characters
      {"Wait", "Wait...", 290},                             // 7: halved with truncation
      {"", "...", 310},                                     // no text table
      {longtext, std::string(36, 'a') + "...", 320 - 190},  // cut to 39 characters
  };
  for (const Case& c : cases) {
    gWaitText = c.text;
    Race_NetWaitScreen();
    EXPECT_EQ(gDrawn, c.drawn);
    EXPECT_EQ(gTextX, c.x) << c.text;
    EXPECT_EQ(gTextY, 230);
  }
}

TEST_F(KrvlFlow, EffectsArtIsHeldOnlyWhileTheRendererLoads) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("art/fxtext.fsh", {'S', 'H', 'P', 'I', 1, 2, 3});
  std::string folder = dir.winpath("art/");
  PathTable[13] = folder.c_str();
  Krvl_gServices.Krvl_LoadEffectsArt = Krvl_LoadEffectsArt;
  static void* seen;
  seen = nullptr;
  Krvl_gServices.RaceView_LoadRace = [] { seen = RaceView_gEffectsArt; };

  Krvl_LoadRace(nullptr);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::memcmp(seen, "SHPI\1\2\3", 7), 0);
  EXPECT_EQ(RaceView_gEffectsArt, nullptr);
  EXPECT_EQ(getmemsize(seen), 0);  // freed

  // An aborted load frees it as well.
  gSetupCommMode = 2;
  gLinkLost = 1;
  Krvl_LoadRace(nullptr);
  EXPECT_EQ(Krvl_gLoadAborted, 1);
  EXPECT_EQ(RaceView_gEffectsArt, nullptr);
  EXPECT_EQ(findblock("fxtext.fsh"), nullptr);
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
}

// ---- Post-race copy -------------------------------------------------------------

constexpr int32_t kRecord = 100;
uint8_t gCars[16][kRecord];

class KrvlEndRace : public KrvlFlow {
 protected:
  void SetUp() override {
    KrvlFlow::SetUp();
    for (int i = 0; i < 16; i++) std::memset(gCars[i], 0x10 + i, kRecord);
    Krvl_gServices.Cars_RecordSize = [] { return kRecord; };
    Krvl_gServices.Cars_Record = [](int32_t i) -> const void* { return i >= 0 && i < 16 ? gCars[i] : nullptr; };
  }
};

TEST_F(KrvlEndRace, CopiesAtMostTwelveCarsAfterALiveRace) {
  struct Case {
    int32_t numcars, mode;
    int32_t copied;
  };
  const Case cases[] = {{4, 0, 4}, {12, 0, 12}, {16, 0, 12}, {-3, 0, 0}, {8, 2, 0}, {8, 3, 0}};
  for (const Case& c : cases) {
    GameSetup_gData.NUMCARS = c.numcars;
    GameSetup_gData.mode = c.mode;
    Krvl_EndRace();
    ASSERT_NE(Front_gPassStats, nullptr);
    EXPECT_EQ(getmemsize(Front_gPassStats), 12 * kRecord);
    EXPECT_EQ(Front_gPassStatsCount, c.copied) << c.numcars << " cars, mode " << c.mode;
    const auto* block = static_cast<const uint8_t*>(Front_gPassStats);
    for (int i = 0; i < c.copied; i++) EXPECT_EQ(block[i * kRecord + kRecord - 1], 0x10 + i);
    freemem(Front_gPassStats);
    Front_gPassStats = nullptr;
  }
  EXPECT_EQ(checkmemguards(), 1);
}

TEST_F(KrvlEndRace, KeepsAnExistingBlockAndEndsTheRaceInOrder) {
  GameSetup_gData.NUMCARS = 2;
  Krvl_EndRace();
  void* first = Front_gPassStats;
  gCalls.clear();
  Krvl_EndRace();
  EXPECT_EQ(Front_gPassStats, first);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RaceView_FreeRace", "Replay_EndRace", "Input_StopTimer",
                                              "AI_RandomPostRace", "Race_Shutdown", "Horizon_Kill",
                                              "BW_FreeTrack"}));
}

}  // namespace
