#include "game/common/krvl.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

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

constexpr Krvl_Services kDefaults = {
    .Platform_Startup = Platform_Startup,
    .Mem_RecordLargestFree = Mem_RecordLargestFree,
    .RaceView_InitProgram = RaceView_InitProgram,
    .Front_FrontEnd = Front_FrontEnd,
    .MinFront_BuildSetupStream = MinFront_BuildSetupStream,
    .Front_BuildDataStream = Front_BuildDataStream,
    .GameSetup_Apply = GameSetup_Apply,
    .Replay_BeginRace = Replay_BeginRace,
    .Loading_Slides = nullptr,
    .Smack_LoadObjects = Smack_LoadObjects,
    .Palette_InitRace = Palette_InitRace,
    .BW_LoadTrackTextures = [] { BW_LoadTrackTextures(); },
    .Krvl_LoadEffectsArt = Krvl_LoadEffectsArt,
    .Cars_LoadArt = Cars_LoadArt,
    .Hud_OpenHudArchive = Hud_OpenHudArchive,
    .Hrz_ReadHorizonData = Hrz_ReadHorizonData,
    .LinkLost = [] { return static_cast<int32_t>(gLinkLost.load()); },
    .Loading_Progress = nullptr,
    .Audio_FreeMusicStream = Audio_FreeMusicStream,
    .Audio_CreateMusicStream = Audio_CreateMusicStream,
    .Input_StartTimer = Input_StartTimer,
    .Sfx_LoadRaceBanks = Sfx_LoadRaceBanks,
    .RaceView_LoadRace = RaceView_LoadRace,
    .Hud_FreeHudArchive = Hud_FreeHudArchive,
    .BW_LoadTrack = BW_LoadTrack,
    .Horizon_Init = Horizon_Init,
    .Race_Init = Race_Init,
    .RaceView_BeginRace = RaceView_BeginRace,
    .Hud_BuildMapOutline = Hud_BuildMapOutline,
    .freeinversetbl = nullptr,
    .Draw_BeginOverlay = Draw_BeginOverlay,
    .BRAXEL_window = BRAXEL_window,
    .BRAXEL_setstate = BRAXEL_setstate,
    .BRAXEL_clearwindow = BRAXEL_clearwindow,
    .DashHUD_GetText = DashHUD_GetText,
    .Hud_DrawText = Hud_DrawText,
    .BRAXEL_flushwindow = BRAXEL_flushwindow,
    .BRAXEL_pageflip = BRAXEL_pageflip,
    .Draw_SetBackgroundColour = Draw_SetBackgroundColour,
    .SimQueue_StartLink = SimQueue_StartLink,
    .Fe3d_Shutdown = Fe3d_Shutdown,
    .Race_GetRestartFlag = Race_GetRestartFlag,
    .Race_ClearRestartFlag = Race_ClearRestartFlag,
    .Replay_Reset = Replay_Reset,
    .Race_Reset = Race_Reset,
    .BW_ResetWorld = BW_ResetWorld,
    .Cam_ResetCameras = Cam_ResetCameras,
    .Sfx_ResetViewChannels = Sfx_ResetViewChannels,
    .Audio_StartRaceMusic = Audio_StartRaceMusic,
    .runsystemtasks = runsystemtasks,
    .PACKET_Checkpoint = PACKET_Checkpoint,
    .SimQueue_Reset = SimQueue_Reset,
    .Race_Loop = Race_Loop,
    .Fe3d_Init = Fe3d_Init,
    .Sfx_ShutdownRaceSound = Sfx_ShutdownRaceSound,
    .Audio_FadeOutMusic = Audio_FadeOutMusic,
    .RaceView_FreeRace = RaceView_FreeRace,
    .Cars_RecordSize = [] { return static_cast<int32_t>(sizeof(carObj)); },
    .Cars_Record = [](int32_t i) -> const void* { return i >= 0 && i < gNumCarObjs ? gCarObjs[i] : nullptr; },
    .Replay_EndRace = Replay_EndRace,
    .Input_StopTimer = Input_StopTimer,
    .AI_RandomPostRace = AI_RandomPostRace,
    .Race_Shutdown = Race_Shutdown,
    .Horizon_Kill = Horizon_Kill,
    .BW_FreeTrack = BW_FreeTrack,
    .Front_PostRace = Front_PostRace,
    .restoreasync = restoreasync,
    .Audio_DeleteMusicCache = Audio_DeleteMusicCache,
    .RaceView_Shutdown = RaceView_Shutdown,
    .Platform_Shutdown = Platform_Shutdown,
};

// One call through the services: traced by name, skipped when empty.
template <typename R, typename... P, typename... A>
R call(const char* name, R (*fn)(P...), A&&... args) {
  if (!fn) {
    char line[80];
    std::snprintf(line, sizeof line, "%s (none)", name);
    Platform_Trace(line);
    if constexpr (std::is_void_v<R>)
      return;
    else
      return R{};
  }
  Platform_Trace(name);
  return fn(std::forward<A>(args)...);
}

#define CALL(name, ...) call(#name, Krvl_gServices.name __VA_OPT__(, ) __VA_ARGS__)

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
  CALL(Hud_FreeHudArchive);
  CALL(RaceView_FreeRace);
  CALL(Horizon_Kill);
  CALL(BW_FreeTrack);
}

void runrace() {
  while (CALL(Race_GetRestartFlag)) {
    CALL(Race_ClearRestartFlag);
    CALL(Replay_Reset);
    CALL(Race_Reset);
    CALL(BW_ResetWorld);
    CALL(Cam_ResetCameras);
    CALL(Sfx_ResetViewChannels);
    if (gMusicLevelRace != 0) {
      CALL(Audio_StartRaceMusic, GameSetup_gData.TRACK, gMusicLevelRace);
      Krvl_gRaceMusicOn = 1;
    } else {
      Krvl_gRaceMusicOn = 0;
    }
    CALL(runsystemtasks, 0);
    if (linkrace()) {
      CALL(PACKET_Checkpoint, 5120, 19);
      CALL(PACKET_Checkpoint, 2560, 20);
    }
    CALL(SimQueue_Reset);
    CALL(Race_Loop);
  }
}

}  // namespace

const Krvl_Services Krvl_kDefaultServices = kDefaults;
Krvl_Services Krvl_gServices = kDefaults;

// ---- Main -------------------------------------------------------------------

int Krvl_Main(int argc, char** argv) {
  // The data root, when given, goes over the folders that the compatibility
  // module wrote before main (the language in slot 0 stays).
  if (const char* root = plat::env_get("KORVAL_DATA")) Platform_SetDataRoot(root);
  // The rendering driver must see none of the 3D card's gamma settings.
  for (const char* name : {"SST_RGAMMA", "SST_GGAMMA", "SST_BGAMMA", "SST_GAMMA"}) plat::env_unset(name);

  CALL(Platform_Startup);
  MinFront_gPrefsFolder = PathTable[17];
  CALL(Mem_RecordLargestFree);
  CALL(RaceView_InitProgram);
  abortshowlocation = 0;

  int32_t raceagain = 0;
  for (;;) {
    if (raceagain != 1 && !CALL(Front_FrontEnd)) break;
    int32_t* stream = CALL(MinFront_BuildSetupStream, argc, argv);
    void* list = CALL(Front_BuildDataStream, static_cast<void*>(stream));
    Krvl_gLoadAborted = 0;
    Krvl_LoadRace(list);
    if (Krvl_gLoadAborted) {
      raceagain = 0;
      continue;
    }
    CALL(Fe3d_Shutdown);
    runrace();

    CALL(BRAXEL_setstate, BRAXEL_kStateBackground, 0);
    CALL(Fe3d_Init, 1, 1);
    CALL(Sfx_ShutdownRaceSound);
    CALL(Audio_FadeOutMusic);
    Krvl_EndRace();
    CALL(Audio_FreeMusicStream);
    CALL(Audio_CreateMusicStream, 300);
    gMusicStyle = gMusicStyle ? 0 : 1;

    if (Front_gReplayStarted == 1) {
      Front_gReplayStarted = 0;
      GameSetup_gData.mode = 0;
      if (Front_gPassStats) freemem(Front_gPassStats);
      Front_gPassStats = nullptr;
      Front_gPassStatsCount = 0;
      raceagain = 0;
      continue;
    }
    raceagain = CALL(Front_PostRace);
  }

  CALL(BRAXEL_window, BRAXEL_kBackBuffer);
  CALL(BRAXEL_setstate, BRAXEL_kStateBackground, 0);
  CALL(BRAXEL_clearwindow);
  CALL(BRAXEL_pageflip);
  CALL(restoreasync);
  CALL(Audio_DeleteMusicCache);
  CALL(RaceView_Shutdown);
  CALL(Platform_Shutdown);
  return 0;
}

void Krvl_EndRace() {
  CALL(RaceView_FreeRace);
  int32_t recordsize = CALL(Cars_RecordSize);
  if (recordsize < 0) recordsize = 0;
  if (!Front_gPassStats) {
    Front_gPassStats = allocmem("passtats", kPassStatsCars * recordsize, MB_HIGH);
    Front_gPassStatsRecordSize = recordsize;
  }
  Front_gPassStatsCount = 0;
  if (GameSetup_gData.mode == 0 && Front_gPassStats && recordsize == Front_gPassStatsRecordSize) {
    // The block holds 12 records; the set-up may name up to 16 cars (and a
    // link race's host sends its count unchecked).
    int32_t n = GameSetup_gData.NUMCARS;
    if (n > kPassStatsCars) n = kPassStatsCars;
    auto* block = static_cast<uint8_t*>(Front_gPassStats);
    for (int32_t i = 0; i < n && recordsize > 0; i++) {
      const void* car = CALL(Cars_Record, i);
      if (!car) break;
      std::memcpy(block + static_cast<size_t>(recordsize) * i, car, static_cast<size_t>(recordsize));
      Front_gPassStatsCount = i + 1;
    }
  }
  CALL(Replay_EndRace);
  CALL(Input_StopTimer);
  CALL(AI_RandomPostRace);
  CALL(Race_Shutdown);
  CALL(Horizon_Kill);
  CALL(BW_FreeTrack);
}

void Krvl_RestartRace() {
  CALL(Replay_Reset);
  CALL(Race_Reset);
  CALL(BW_ResetWorld);
  CALL(Cam_ResetCameras);
  CALL(Sfx_ResetViewChannels);
}

void Krvl_ExitProgram() {
  CALL(RaceView_Shutdown);
  CALL(Platform_Shutdown);
}

// ---- Race load ----------------------------------------------------------------

void Krvl_LoadRace(void* list) {
  CALL(GameSetup_Apply, list);
  CALL(Replay_BeginRace);
  CALL(Loading_Slides, 0);
  CALL(Smack_LoadObjects);
  CALL(Palette_InitRace);
  CALL(BW_LoadTrackTextures);
  if (GameSetup_gData.commMode == GameSetup_kSplitScreen) CALL(Loading_Slides, 1);
  CALL(Krvl_LoadEffectsArt);
  CALL(Cars_LoadArt);
  CALL(Hud_OpenHudArchive);
  CALL(Hrz_ReadHorizonData);
  CALL(Loading_Slides, 2);
  if (linkrace() && CALL(LinkLost)) {
    Krvl_gLoadAborted = 1;
    releasepartialload();
    return;
  }
  CALL(Loading_Progress, 1);
  CALL(Loading_Progress, 2);
  CALL(Audio_FreeMusicStream);
  CALL(Audio_CreateMusicStream, 100);
  CALL(Input_StartTimer);
  CALL(Sfx_LoadRaceBanks);
  CALL(RaceView_LoadRace);
  freeeffectsart();
  CALL(Hud_FreeHudArchive);
  CALL(Loading_Progress, 4);
  CALL(BW_LoadTrack);
  CALL(Loading_Progress, 6);
  CALL(Horizon_Init);
  CALL(Loading_Progress, 7);
  CALL(Race_Init);
  CALL(RaceView_BeginRace);
  CALL(Hud_BuildMapOutline);
  CALL(freeinversetbl);
  if (linkrace()) Race_NetWaitScreen();
  CALL(SimQueue_StartLink);
}

void Krvl_LoadEffectsArt() {
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%sfxtext.fsh", PathTable[13] ? PathTable[13] : "");
  freeeffectsart();
  RaceView_gEffectsArt = loadfile(name, 0);
}

void Race_NetWaitScreen() {
  if (GameSetup_gData.mode >= 2) return;  // replays and demos wait for nobody
  CALL(Draw_BeginOverlay);
  CALL(BRAXEL_window, BRAXEL_kBackBuffer);
  CALL(BRAXEL_setstate, BRAXEL_kStateBackground, 0);
  CALL(BRAXEL_clearwindow);
  // The text and its "..." fit 40 bytes: a longer text is cut.
  const char* waiting = CALL(DashHUD_GetText, 1);
  char text[40];
  std::snprintf(text, sizeof text, "%.36s...", waiting ? waiting : "");
  int32_t length = static_cast<int32_t>(std::strlen(text));
  CALL(Hud_DrawText, static_cast<const char*>(text), 320 - (length / 2) * 10, 230);
  CALL(BRAXEL_flushwindow);
  CALL(BRAXEL_pageflip);
  CALL(BRAXEL_window, BRAXEL_kBackBuffer);
  CALL(BRAXEL_clearwindow);
  CALL(Draw_SetBackgroundColour);
}

void Krvl_ShiftExtensionCode(char* code) {
  if (!code) return;
  for (int i = 0; i < 3; i++) code[i] = static_cast<char>(static_cast<uint8_t>(code[i]) + 1);
}
