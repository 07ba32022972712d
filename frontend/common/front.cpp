#include "frontend/common/front.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/common/feconfig.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/handoff.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/postrace.h"
#include "frontend/common/screens.h"
#include "frontend/common/stattool.h"
#include "frontend/common/tournament.h"
#include "frontend/pc/movie.h"
#include "frontend/pc/qzinput.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "game/pc/loading.h"
#include "include/compat.h"
#include "lib/comm/packet.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"

void* Front_gPassStats = nullptr;
int32_t Front_gPassStatsRecordSize = 0;
int32_t Front_gPassStatsCount = 0;
int16_t Front_gReplayStarted = 0;
int32_t Front_gStatsTable[Front_kStatCount] = {};

namespace {

// The program's mode, decided at the first call: the menus, or the text
// setup raced once.
enum class Mode { undecided, menus, textsetup };
Mode g_mode = Mode::undecided;
int32_t g_commandLineSetup = 0;
int32_t g_firstCall = 1;
int32_t g_racesStarted = 0;

// The display depth and flags outside the front end.
int32_t g_savedDepth = 16;
uint32_t g_savedFlags = 0;

constexpr int32_t kScanEnter = 0x1C;

void enterdisplay() {
  g_savedDepth = screendepth;
  g_savedFlags = displayflags;
  const CompatDisplay* d = Compat_gHooks.display;
  screendepth = d && d->colourdepth == 32 ? 32 : 16;
  disablerawkeys();
  displayflags |= 0x10;
}

void leavedisplay() {
  screendepth = g_savedDepth;
  displayflags = g_savedFlags;
}

int32_t nomovies() {
  const CompatSettings* s = Compat_gHooks.settings;
  return s && s->NoMovies ? 1 : 0;
}

// Race ticks are 64 a second.
void formattime(int32_t ticks, char* out, size_t size) {
  if (ticks < 0) ticks = 0;
  int32_t hundredths = static_cast<int32_t>(static_cast<int64_t>(ticks) * 100 / 64);
  std::snprintf(out, size, "%d:%02d.%02d", static_cast<int>(hundredths / 6000),
                static_cast<int>(hundredths / 100 % 60), static_cast<int>(hundredths % 100));
}

// The standings of the copied car records, printed.
void printstandings() {
  int32_t count = Front_gPassStatsCount;
  std::printf("Race over: %d cars\n", static_cast<int>(count));
  if (Front_gPassStats && Front_gPassStatsRecordSize == static_cast<int32_t>(sizeof(carObj)) && count > 0) {
    const carObj* cars = static_cast<const carObj*>(Front_gPassStats);
    static const char* const kStatus[] = {"racing", "retired", "finished"};
    // Listed by position; cars without one come last in car order.
    for (int32_t place = 0; place <= count; place++) {
      for (int32_t i = 0; i < count; i++) {
        const carObj& c = cars[i];
        int32_t pos = c.position >= 1 && c.position <= count ? c.position : 0;
        if (pos != (place < count ? place + 1 : 0)) continue;
        char time[32];
        formattime(c.lapStartTick, time, sizeof time);
        const char* status = c.status >= 0 && c.status <= 2 ? kStatus[c.status] : "?";
        const char* driver = (c.flags & Cars_kHuman) ? "player" : (c.flags & Cars_kRacer) ? "computer" : "traffic";
        char id[sizeof c.carId + 1] = {};
        std::memcpy(id, c.carId, sizeof c.carId);
        char placed[16] = "  - ";
        if (pos) std::snprintf(placed, sizeof placed, "%3d.", static_cast<int>(pos));
        if (c.flags & Cars_kRacer)
          std::printf(" %s car %2d  %-4s %-8s %-8s %s\n", placed, static_cast<int>(i), id, driver, status, time);
        else  // traffic takes no part in the race
          std::printf(" %s car %2d  %-4s %s\n", placed, static_cast<int>(i), id, driver);
      }
    }
  }
  std::fflush(stdout);
}

void freepassstats() {
  if (Front_gPassStats) freemem(Front_gPassStats);
  Front_gPassStats = nullptr;
  Front_gPassStatsCount = 0;
}

// The front end runs when its pages and the language's texts are there, no
// race is given on the command line and KORVAL_MENUS is not 0 (a
// development option: with nobody at the keys, the text setup).
Mode decide() {
  if (g_commandLineSetup) return Mode::textsetup;
  if (const char* menus = plat::env_get("KORVAL_MENUS"); menus && std::strcmp(menus, "0") == 0) return Mode::textsetup;
  if (!Menu_LoadScreens()) return Mode::textsetup;
  const int32_t texts = Text_Load(Front_gSettings.bytes[FeSettings_kLanguage]);
  Text_Free();
  return texts ? Mode::menus : Mode::textsetup;
}

bool mouseheld() {
  uint32_t buttons = 0;
  int32_t x = 0, y = 0;
  QZInput_ReadMouse(&buttons, &x, &y);
  return buttons != 0;
}

}  // namespace

void Front_SetCommandLine(int argc, char** argv) {
  g_commandLineSetup = 0;
  for (int i = 1; i < argc; i++)
    if (argv[i] && std::strchr(argv[i], '=')) g_commandLineSetup = 1;
}

int32_t Front_UsesMenus() {
  if (g_mode == Mode::undecided) g_mode = decide();
  return g_mode == Mode::menus ? 1 : 0;
}

void Front_ClearFrames() {
  Fe3d_ClearFrame();
  fillclip(0);
  unlockdisplay();
  if (setscreenwindow()) fillclip(0);
  unlockdisplay();
  Fe3d_SelectImage();
}

void Front_RemoteMenus() {
  if (Front_gSettings.bytes[FeSettings_kRemote] != 1) return;
  Menu_Grey(Menu_FindItem(Menu_kMainMenu, 0), 1);
  Menu_Grey(Menu_FindItem(Menu_kMainMenu, 1), 1);
  Menu_Grey(Menu_FindItem(Menu_kMainMenu, 3), 1);
  Menu_Grey(Menu_FindItem(Menu_kMainMenu, 4), 1);
  Menu_Grey(Menu_FindItem(Menu_kPlayer1Car, 82), 1);
  Menu_Grey(Menu_FindItem(Menu_kPlayer2Car, 82), 1);
  Menu_Grey(Menu_FindItem(Menu_kNetworkTransport, 50), 1);
  Menu_Screen(Menu_kMainMenu)->current = 2;
}

void Front_TitleSequence() {
  Platform_Trace("Front_TitleSequence");
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%stitle.qfs", PathTable[20] ? PathTable[20] : "");
  ShapeFile* title = loadshapefile(name, 0);
  if (Front_gSettings.bytes[FeSettings_kRemote] != 1) {
    Fe3d_ClearFrame();
    fillclip(0);
    static const char* const kLanguages[6] = {"engl", "germ", "fren", "span", "itly", "swed"};
    const int32_t lang = Front_gSettings.bytes[FeSettings_kLanguage];
    if (title) copyshapepos(findshape(title, "back"));
    if (lang < 6) {
      if (title) keyshapepos(findshape(title, kLanguages[lang]));
    } else {
      std::printf("BUG: unsupported language <%d>\n", int(lang));
    }
    Fe3d_PresentFrame();
  }
  plat::input_script_mark(plat::ScriptMark::kTitle);
  while (keydowntable[kScanEnter].load() || mouseheld()) {
    Feaudio_Service();
    sleepms(2);
  }
  flushkeys();
  Pointer_Clicked();
  if (Front_gFirstRun) {
    Front_gFirstRun = 0;
    Front_DetailDefaults();
  }
  const int32_t start = readtickcount();
  while (readtickcount() - start < 500) {
    Feaudio_Service();
    Feutil_CheckScreenshot();
    if (readkeyring() || Pointer_Clicked()) break;
    sleepms(2);
  }
  if (title) freemem(title);
  while (keydowntable[kScanEnter].load() || mouseheld()) {
    Feaudio_Service();
    sleepms(2);
  }
  flushkeys();
}

void Front_BeginKnockout() {
  Front_EndKnockout();
  Front_gKnockout = static_cast<uint8_t*>(allocmem("knockout", Front_kKnockoutSetupSize, 0));
  if (!Front_gKnockout) return;
  for (int32_t s = 0; s < 9; s++) {
    Front_gKnockout[2 * s] = 1;
    Front_gKnockout[2 * s + 1] = 0;
  }
}

void Front_EndKnockout() {
  if (Front_gKnockout) freemem(Front_gKnockout);
  Front_gKnockout = nullptr;
}

intptr_t Front_NextKnockoutRound() {
  uint8_t* s = Front_gSettings.bytes;
  const uint8_t comm = s[FeSettings_kCommMode];
  auto in = [](int32_t slot) { return Front_gKnockout[2 * slot] | Front_gKnockout[2 * slot + 1]; };
  int32_t n = comm == 0 ? 1 : comm == 1 ? 2 : 0;
  if (comm >= 2) {
    bool allout = true;
    for (int32_t p = 0; p < gPlayers.count && p < 9; p++) allout = allout && !in(p);
    n = allout || gLinkLost.load() ? 0 : gPlayers.count;
    for (int32_t p = 0; p < n && p < FeSettings_kNetPlayers; p++)
      if (!in(p)) FeSettings_SetNetCar(Front_gSettings, FeSettings_kNetCar, p, FeSettings_kNoCar);
  }
  int32_t out = 0;
  for (int32_t p = 0; p < n && p < 9; p++) out += in(p) ? 0 : 1;
  if (out == n) {
    Front_EndKnockout();
    s[FeSettings_kRaceType] = 0;
    return Menu_kGoRace;
  }
  s[FeSettings_kTrackIndex] = uint8_t(s[FeSettings_kTrackIndex] + 1);
  return Menu_kGoRace;
}

int32_t Front_FrontEnd() {
  if (!Front_UsesMenus()) {
    // The text setup describes one race; after it the program ends.
    Front_gMenusChoseRace = 0;
    return g_racesStarted++ == 0 ? 1 : 0;
  }
  uint8_t* s = Front_gSettings.bytes;
  Pointer_InstallClickHook();
  Front_ClearTypedCodes();
  enterdisplay();
  Sfx_LoadFrontEndBank();
  Front_ClearFrames();
  QZInput_Unacquire(QZInput_kMouse);
  mouseheld();
  Front_ClearFrames();
  Fe3d_ApplyGamma();
  if (g_firstCall) {
    g_firstCall = 0;
    Front_RemoteMenus();
    Audio_FreeMusicStream();
    if (s[FeSettings_kRemote] == 0 && !nomovies()) Movie_Play("titleav.dct");
    Audio_CreateFrontEndMusicStream();
    Front_TitleSequence();
    flushkeys();
  }
  Feaudio_OpenSpeech(s[FeSettings_kLanguage]);
  intptr_t result = 0;
  bool menus = true;
  if (s[FeSettings_kRaceType] == 2) {
    if (Front_gKnockout) {
      result = Front_NextKnockoutRound();
      menus = s[FeSettings_kRaceType] != 2;
    } else {
      s[FeSettings_kRaceType] = 0;
    }
  }
  if (menus) {
    Front_gPersonaBase = Front_NextRandomByte() % 11;
    result = Menu_RunScreens(Menu_Screen(Menu_kMainMenu));
  }
  FeSettings_SetWord32(Front_gSettings, FeSettings_kBestLap, uint32_t(Stattool_GetLapRecord(s[FeSettings_kTrackIndex])));
  Feaudio_CloseSpeech();
  Audio_FadeOutMusic();
  Front_gMusicPlaying = 0;
  Front_SaveConfig();
  Pointer_Release();
  leavedisplay();
  Audio_FreeFrontEndBank();
  if (s[FeSettings_kRaceType] == 1 && !Front_gTournament && GameSetup_gData.mode != 2) Tournament_Begin();
  MainMenu_FreePanel();
  Fe3d_ResetTextures();
  Front_gMenusChoseRace = result != 0;
  return int32_t(result);
}

void Front_ReplayEnded() {
  printstandings();
  freepassstats();
  Front_gReplayStarted = 0;
  GameSetup_gData.mode = 0;
}

int32_t Front_PostRace() {
  // Scripted input may let go of a held stick here, before any page reads it.
  plat::input_script_mark(plat::ScriptMark::kOver);
  printstandings();
  if (!Front_UsesMenus()) {
    freepassstats();
    return 0;
  }
  uint8_t* s = Front_gSettings.bytes;
  Feaudio_OpenSpeech(s[FeSettings_kLanguage]);
  enterdisplay();
  Front_ClearFrames();
  Front_ClearFrames();
  Fe3d_ApplyGamma();
  Loading_DrawBackground();
  GameSetup_gData.mode = 0;
  Sfx_LoadFrontEndBank();
  const uint8_t laps = s[FeSettings_kLaps];
  if (s[FeSettings_kRaceType] == 1) s[FeSettings_kLaps] = 4;
  if (s[FeSettings_kRaceType] == 2) s[FeSettings_kLaps] = 2;
  Front_gPointerOn = 1;
  const int32_t raced = Menu_RunScreens(Menu_Screen(Menu_kSummary));
  // Leaving the result pages, for the menus or the next race: the next
  // race's result is judged afresh.
  Postrace_ArmChecks();
  s[FeSettings_kLaps] = laps;
  Front_gPointerOn = 0;
  Front_SaveConfig();
  Audio_FadeOutMusic();
  Front_gMusicPlaying = 0;
  Feaudio_CloseSpeech();
  Audio_FreeFrontEndBank();
  Pointer_Release();
  leavedisplay();
  if (Front_gPassStats && GameSetup_gData.mode == 0) {
    const carObj* cars = static_cast<const carObj*>(Front_gPassStats);
    const bool records = Front_gPassStatsRecordSize == int32_t(sizeof(carObj));
    if (s[FeSettings_kRaceType] == 2) {
      for (uint8_t& p : Front_gKnockoutPlaces) p = 9;
      if (GameSetup_gData.commMode >= 2) Front_NetPlaces();
      const int32_t n = GameSetup_gData.NUMPLAYERRACECARS + GameSetup_gData.NUMOPPONENTRACECARS;
      for (int32_t i = 0; records && i < n && i < 9 && i < Front_gPassStatsCount; i++)
        Front_gKnockoutPlaces[i] = uint8_t(cars[i].position);
    }
    if (s[FeSettings_kRaceType] == 1)
      for (int32_t i = 0; records && i < 8 && i < Front_gPassStatsCount; i++)
        Front_gTournamentPlaces[i] = uint8_t(cars[i].position);
  }
  freepassstats();
  if (Front_gTournament && Tournament_RacesDone() > 6 && GameSetup_gData.mode != 2) Tournament_End();
  Fe3d_ResetTextures();
  return raced ? 1 : 0;
}
