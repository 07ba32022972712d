#include "game/common/krvl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/braxel/raceview.h"
#include "game/common/aispeeds.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/minfront.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/simqueue.h"
#include "game/common/smack.h"
#include "game/pc/audio.h"
#include "game/pc/loading.h"
#include "lib/gfx/palette.h"
#include "lib/comm/packet.h"
#include "lib/sys/async.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"

int32_t Krvl_gLoadAborted = 0;
uint8_t Krvl_gRaceMusicOn = 0;

namespace {

// The trace line of one step of the flow: its name and integer arguments,
// "Loading_Progress(4)".
template <typename... A>
void tracestep(const char* name, A... args) {
  char line[96];
  int n = std::snprintf(line, sizeof line, "%s", name);
  const char* sep = "(";
  [[maybe_unused]] auto add = [&](auto v) {
    if constexpr (std::is_integral_v<decltype(v)> || std::is_enum_v<decltype(v)>) {
      if (n > 0 && n < static_cast<int>(sizeof line))
        n += std::snprintf(line + n, sizeof line - n, "%s%lld", sep, static_cast<long long>(v));
      sep = ",";
    }
  };
  (add(args), ...);
  if (*sep == ',' && n > 0 && n < static_cast<int>(sizeof line) - 1) std::strcat(line, ")");
  Platform_Trace(line);
}

// One step of the flow: traced (KORVAL_TRACE), then called.
#define STEP(fn, ...) (tracestep(#fn __VA_OPT__(, ) __VA_ARGS__), fn(__VA_ARGS__))

// What the load found of the race's art: the track's texture records and
// the car art of each car and object ("race art textures 7 cars 9/9").
void traceart() {
  const GameSetup& g = GameSetup_gData;
  const int32_t n = std::clamp(g.NUMCARS + g.NUMSMACKABLES, 0, Cars_kMaxCars);
  int32_t art = 0;
  for (int32_t i = 0; i < n; i++) art += Cars_gCarArt[i] ? 1 : 0;
  char line[96];
  std::snprintf(line, sizeof line, "race art textures %d cars %d/%d", int(BW_gArtRes.textureCount),
                int(art), int(n));
  Platform_Trace(line);
}

// The hand-off list in the trace, sixteen words a line ("hand-off 7 1 12
// ..."), all the block's words, so that a scripted session shows what the
// menus chose.
void tracelist(void* list) {
  if (!Platform_gTraceLevel || !list) return;
  const auto* words = static_cast<const int32_t*>(list);
  const int32_t n = getmemsize(list) / 4;
  for (int32_t at = 0; at < n; at += 16) {
    char line[16 * 12 + 16];
    int len = std::snprintf(line, sizeof line, "hand-off");
    for (int32_t k = at; k < n && k < at + 16; k++)
      len += std::snprintf(line + len, sizeof line - size_t(len), " %d", int(words[k]));
    Platform_Trace(line);
  }
}

constexpr int32_t kPassStatsCars = Front_kPassStatsCars;

bool linkrace() { return GameSetup_gData.commMode >= GameSetup_kModem; }

void freeeffectsart() {
  if (RaceView_gEffectsArt) freemem(RaceView_gEffectsArt);
  RaceView_gEffectsArt = nullptr;
}

// A load given up after its art steps keeps nothing: what those steps took
// is released again, so repeated lost links cannot fill the arena.
void releasepartialload() {
  freeeffectsart();
  STEP(Hud_FreeHudArchive);
  STEP(RaceView_FreeRace);
  STEP(Horizon_Kill);
  STEP(BW_FreeTrack);
}

void runrace() {
  while (STEP(Race_GetRestartFlag)) {
    STEP(Race_ClearRestartFlag);
    STEP(Replay_Reset);
    STEP(Race_Reset);
    STEP(BW_ResetWorld);
    STEP(Cam_ResetCameras);
    STEP(Sfx_ResetViewChannels);
    if (gMusicLevelRace != 0) {
      STEP(Audio_StartRaceMusic, GameSetup_gData.TRACK, gMusicLevelRace);
      Krvl_gRaceMusicOn = 1;
    } else {
      Krvl_gRaceMusicOn = 0;
    }
    STEP(runsystemtasks, 0);
    if (linkrace()) {
      STEP(PACKET_Checkpoint, 5120, 19);
      STEP(PACKET_Checkpoint, 2560, 20);
    }
    STEP(SimQueue_Reset);
    STEP(Race_Loop);
  }
}

}  // namespace

// ---- Main -------------------------------------------------------------------

int Krvl_Main(int argc, char** argv) {
  // The data root, when given, goes over the folders that the compatibility
  // module wrote before main (the language in slot 0 stays).
  if (const char* root = plat::env_get("KORVAL_DATA")) Platform_SetDataRoot(root);
  BW_gClassicTextureFolder = Platform_ClassicTextureFolder();
  // The rendering driver must see none of the 3D card's gamma settings.
  for (const char* name : {"SST_RGAMMA", "SST_GGAMMA", "SST_BGAMMA", "SST_GAMMA"}) plat::env_unset(name);

  STEP(Platform_Startup);
  MinFront_gPrefsFolder = PathTable[17];
  STEP(Mem_RecordLargestFree);
  STEP(RaceView_InitProgram);
  abortshowlocation = 0;

  Front_SetCommandLine(argc, argv);
  int32_t raceagain = 0;
  for (;;) {
    if (raceagain != 1 && !STEP(Front_FrontEnd)) break;
    int32_t* stream = STEP(MinFront_BuildSetupStream, argc, argv);
    void* list = STEP(Front_BuildDataStream, static_cast<void*>(stream));
    tracelist(list);
    Krvl_gLoadAborted = 0;
    Krvl_LoadRace(list);
    if (Krvl_gLoadAborted) {
      raceagain = 0;
      continue;
    }
    STEP(Fe3d_Shutdown);
    runrace();

    STEP(BRAXEL_setstate, BRAXEL_kStateBackground, 0);
    STEP(Fe3d_Init, 1, 1);
    STEP(Sfx_ShutdownRaceSound);
    STEP(Audio_FadeOutMusic);
    Krvl_EndRace();
    STEP(Audio_FreeMusicStream);
    STEP(Audio_CreateMusicStream, 300);
    gMusicStyle = gMusicStyle ? 0 : 1;

    if (Front_gReplayStarted == 1) {
      STEP(Front_ReplayEnded);
      raceagain = 0;
      continue;
    }
    raceagain = STEP(Front_PostRace);
  }

  STEP(BRAXEL_window, BRAXEL_kBackBuffer);
  STEP(BRAXEL_setstate, BRAXEL_kStateBackground, 0);
  STEP(BRAXEL_clearwindow);
  STEP(BRAXEL_pageflip);
  STEP(restoreasync);
  STEP(Audio_DeleteMusicCache);
  STEP(RaceView_Shutdown);
  STEP(Platform_Shutdown);
  return 0;
}

void Krvl_EndRace() {
  STEP(RaceView_FreeRace);
  const int32_t recordsize = static_cast<int32_t>(sizeof(carObj));
  if (!Front_gPassStats) {
    Front_gPassStats = allocmem("passtats", kPassStatsCars * recordsize, MB_HIGH);
    Front_gPassStatsRecordSize = recordsize;
  }
  Front_gPassStatsCount = 0;
  // A saved replay chosen in the menus ends with the standings it played.
  const bool copy = GameSetup_gData.mode == 0 || Front_gReplayStarted == 1;
  if (copy && Front_gPassStats && recordsize == Front_gPassStatsRecordSize) {
    // The block holds 12 records; the set-up may name up to 16 cars (and a
    // link race's host sends its count unchecked).
    int32_t n = GameSetup_gData.NUMCARS;
    if (n > kPassStatsCars) n = kPassStatsCars;
    auto* block = static_cast<uint8_t*>(Front_gPassStats);
    for (int32_t i = 0; i < n; i++) {
      if (i >= gNumCarObjs || !gCarObjs[i]) break;
      const carObj* car = gCarObjs[i];
      std::memcpy(block + static_cast<size_t>(recordsize) * i, car, static_cast<size_t>(recordsize));
      Front_gPassStatsCount = i + 1;
    }
  }
  STEP(Replay_EndRace);
  STEP(Input_StopTimer);
  STEP(AI_RandomPostRace);
  STEP(Race_Shutdown);
  STEP(Horizon_Kill);
  STEP(BW_FreeTrack);
}

void Krvl_RestartRace() {
  STEP(Replay_Reset);
  STEP(Race_Reset);
  STEP(BW_ResetWorld);
  STEP(Cam_ResetCameras);
  STEP(Sfx_ResetViewChannels);
}

void Krvl_ExitProgram() {
  STEP(RaceView_Shutdown);
  STEP(Platform_Shutdown);
}

// ---- Race load ----------------------------------------------------------------

void Krvl_LoadRace(void* list) {
  // The display choices start as the player's settings have them; the
  // hand-off list changes what it names, and the race end saves them back.
  {
    GameSetup& g = GameSetup_gData;
    const uint8_t* s = Front_gSettings.bytes;
    g.WINDOWSIZE = s[FeSettings_kViewSize];
    g.VIEWDISTANCE = s[FeSettings_kViewDistance];
    g.FEI_CARDETAIL = s[FeSettings_kCarDetail];
    g.HORIZONDISPLAY = s[FeSettings_kHorizon];
  }
  STEP(GameSetup_Apply, list);
  STEP(Replay_BeginRace);
  STEP(Loading_Slides, 0);
  STEP(Smack_LoadObjects);
  STEP(Palette_InitRace);
  STEP(BW_LoadTrackTextures);
  if (GameSetup_gData.commMode == GameSetup_kSplitScreen) STEP(Loading_Slides, 1);
  STEP(Krvl_LoadEffectsArt);
  STEP(Cars_LoadArt);
  STEP(Hud_OpenHudArchive);
  STEP(Hrz_ReadHorizonData);
  STEP(Loading_Slides, 2);
  // A link race with no link open has nothing to race over: its link
  // counts as lost, and the load stops as for a link lost while loading.
  if (linkrace() && !PACKET_LinkPresent() && !gLinkLost.load()) {
    std::fprintf(stderr, "No race link is open for this link race (COMMMODE=%d): the race is not run.\n",
                 int(GameSetup_gData.commMode));
    gLinkLost = 1;
    gLinkAborted = 1;
  }
  if (linkrace() && STEP(LinkLost)) {
    Krvl_gLoadAborted = 1;
    releasepartialload();
    return;
  }
  STEP(Loading_Progress, 1);
  STEP(Loading_Progress, 2);
  STEP(Audio_FreeMusicStream);
  STEP(Audio_CreateMusicStream, 100);
  STEP(Input_StartTimer);
  STEP(Sfx_LoadRaceBanks);
  STEP(RaceView_LoadRace);
  freeeffectsart();
  STEP(Hud_FreeHudArchive);
  STEP(Loading_Progress, 4);
  STEP(BW_LoadTrack);
  STEP(Loading_Progress, 6);
  STEP(Horizon_Init);
  STEP(Loading_Progress, 7);
  STEP(Race_Init);
  STEP(RaceView_BeginRace);
  STEP(Hud_BuildMapOutline);
  STEP(freeinversetbl);
  traceart();
  if (linkrace()) Race_NetWaitScreen();
  STEP(SimQueue_StartLink);
}

void Krvl_LoadEffectsArt() {
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%sfxtext.fsh", PathTable[13] ? PathTable[13] : "");
  freeeffectsart();
  RaceView_gEffectsArt = loadfile(name, 0);
}

void Race_NetWaitScreen() {
  if (GameSetup_gData.mode >= 2) return;  // replays and demos wait for nobody
  STEP(Draw_BeginOverlay);
  STEP(BRAXEL_window, BRAXEL_kBackBuffer);
  STEP(BRAXEL_setstate, BRAXEL_kStateBackground, 0);
  STEP(BRAXEL_clearwindow);
  // The text and its "..." fit 40 bytes: a longer text is cut.
  const char* waiting = STEP(DashHUD_GetText, 1);
  char text[40];
  std::snprintf(text, sizeof text, "%.36s...", waiting ? waiting : "");
  int32_t length = static_cast<int32_t>(std::strlen(text));
  STEP(Hud_DrawText, static_cast<const char*>(text), 320 - (length / 2) * 10, 230);
  STEP(BRAXEL_flushwindow);
  STEP(BRAXEL_pageflip);
  STEP(BRAXEL_window, BRAXEL_kBackBuffer);
  STEP(BRAXEL_clearwindow);
  STEP(Draw_SetBackgroundColour);
}

void Krvl_ShiftExtensionCode(char* code) {
  if (!code) return;
  for (int i = 0; i < 3; i++) code[i] = static_cast<char>(static_cast<uint8_t>(code[i]) + 1);
}
