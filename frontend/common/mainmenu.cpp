#include "frontend/common/mainmenu.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/dialog.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "game/braxel/drivertable.h"
#include "game/pc/audio.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/shapes.h"
#include "lib/snd/sndcore.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

int32_t Front_gMusicPlaying = 0;

namespace {

constexpr int32_t kScanQ = 0x10;

ImageWindow* g_panel = nullptr;  // the side panel, black elsewhere
bool g_firstEntry = true;

uint8_t& field(int32_t offset) { return Front_gSettings.bytes[offset]; }

void makepanel() {
  if (!g_panel) g_panel = makewindow(640, 480, 16, gfxmemflags);
  if (!g_panel) return;
  setwindow(g_panel);
  fillclip(0);
  Menu_DrawShape("side", 0x0400, 0, 0);
  Menu_DrawShape("logo", 0x2800, 0, 0);
  Menu_DrawShape("gren", 0x2800, 0, 0);
  Fe3d_SelectImage();
}

// The page: the background with the side panel over it.
void composepage(const MenuScreen* s) {
  Fe3d_SelectImage();
  fillclip(0);
  Menu_DrawShape(s->background, 0x0400, 0, 0);
  MainMenu_DrawPanelImage();
}

}  // namespace

void MainMenu_DrawPanelImage() {
  if (g_panel) keyshape(g_panel->base, 0, 0);
}

void MainMenu_FreePanel() {
  if (g_panel) removewindow(g_panel);
  g_panel = nullptr;
}

void MainMenu_BeginLoop() { g_firstEntry = true; }

void MainMenu_EntryName(int32_t entry, char out[5]) {
  static const char* const kModes[5] = {"sin", "two", "mod", "lnk", "net"};
  static const char* const kRaces[4] = {"rac", "trn", "nok", "slt"};
  static const char* const kTracks[8] = {"cir", "out", "Lrs", "nor", "pac", "med", "him", "mon"};
  static const char* const kCars[16] = {"mac", "F50", "355", "fgt", "ind", "mus", "jag", "lgt",
                                        "lv8", "nas", "Cal", "isd", "bom", "tom", "fzr", "tko"};
  static const char* const kClasses[3] = {"A", "B", "C"};
  static const char* const kFrench[3] = {"fre1", "fre2", "fre3"};
  const uint8_t comm = field(FeSettings_kCommMode), race = field(FeSettings_kRaceType);
  const char* stem = nullptr;
  int32_t cls = -1;
  switch (entry) {
    case 0: stem = comm < 5 ? kModes[comm] : nullptr; break;
    case 1: stem = race < 4 ? kRaces[race] : nullptr; break;
    case 2: {
      const uint8_t t = race == 2 ? 0 : field(FeSettings_kTrackIndex);
      stem = t < 8 ? kTracks[t] : nullptr;
      break;
    }
    case 3:
    case 4: {
      if (entry == 4 && comm != 1) break;
      const uint8_t car = field(entry == 3 ? FeSettings_kP1Car : FeSettings_kP2Car);
      stem = car < 16 ? kCars[car] : nullptr;
      break;
    }
    case 5: {
      const uint8_t car = field(FeSettings_kOpponentCar);
      if (race == 2) stem = "tko";
      else if (race == 1) cls = Menu_TrackClass(field(FeSettings_kTrackIndex));
      else if (field(FeSettings_kOpponentMode) == 0) stem = nullptr;
      else if (car <= 11) stem = kCars[car];
      else if (car <= 14) cls = car - 12;
      break;
    }
    default: break;
  }
  out[0] = 0;
  if (cls >= 0) {
    if (field(FeSettings_kLanguage) == 2) {
      std::snprintf(out, 5, "%s", kFrench[cls]);
      return;
    }
    stem = kClasses[cls];
  }
  if (!stem) return;
  // The stem and "5", padded with spaces to four characters.
  int32_t n = 0;
  while (n < 3 && stem[n]) out[n] = stem[n], n++;
  out[n++] = '5';
  while (n < 4) out[n++] = ' ';
  out[4] = 0;
}

void MainMenu_UploadEntries() {
  static const int32_t kDy[6] = {-9, -9, 69, 176, 269, 363};
  for (int32_t i = 0; i < 6; i++) {
    char name[5];
    MainMenu_EntryName(i, name);
    const void* shape = name[0] ? Menu_Shape(name) : nullptr;
    if (!shape) {
      Fe3d_UploadPanelEntry(i, nullptr, 0, 0);
      continue;
    }
    Fe3d_UploadPanelEntry(i, shape, shapexpos(shape) + (i < 2 ? 28 : 25), shapeypos(shape) + kDy[i]);
  }
}

void MainMenu_QuickChange(int32_t item, int32_t direction) {
  MenuItem* race = Menu_FindItem(Menu_kRace, 10);
  auto cycle = [](uint8_t& v, int32_t count, int32_t d) {
    const int32_t n = (int32_t(v) + d) % count;
    const bool wrapped = n < 0 || int32_t(v) + d >= count;
    v = uint8_t(n < 0 ? n + count : n);
    return wrapped;
  };
  const bool single = field(FeSettings_kRaceType) == 0;
  switch (item) {
    case 0:
      if (!Menu_ConfirmLeaveTournament(race)) return;
      Sfx_PlayFrontEndEffect(0, 127);
      if (cycle(field(FeSettings_kRaceType), 3, direction)) cycle(field(FeSettings_kCommMode), 5, direction);
      break;
    case 1:
      Sfx_PlayFrontEndEffect(0, 127);
      cycle(field(FeSettings_kTrackIndex), (field(FeSettings_kExtraTrack) & 1) ? 8 : 7, direction);
      break;
    case 2:
    case 3: {
      Sfx_PlayFrontEndEffect(0, 127);
      const int32_t cars = single ? 12 + (field(FeSettings_kBonusCars) <= 3 ? field(FeSettings_kBonusCars) : 0) : 12;
      cycle(field(item == 2 ? FeSettings_kP1Car : FeSettings_kP2Car), cars, direction);
      break;
    }
    case 4:
      Sfx_PlayFrontEndEffect(0, 127);
      cycle(field(FeSettings_kOpponentCar), 16, direction);
      break;
    default: break;
  }
}

intptr_t MainMenu_Handler(MenuScreen* s) {
  if (field(FeSettings_kRemote)) field(FeSettings_kCommMode) = 4;
  Front_SetLabelColour(8);
  Menu_ApplyRules(s);
  Menu_EnterScreen(s);
  makepanel();
  if (!Front_gMusicPlaying) {
    Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
    Front_gMusicPlaying = 1;
  }
  if (g_firstEntry) {
    g_firstEntry = false;
    Front_ClearFrames();
    Fe3d_UploadScreenSet(Menu_Shape(s->background), 1);
    if (g_panel) Fe3d_UploadScreenSet(g_panel->base, 0);
    Fe3d_TransitionIn(1);
    Fe3d_FadeUp(0, 230, 1, 0);
    flushkeys();
    if (field(FeSettings_kInteractiveMusic)) Audio_ReserveMusicCache();
  }
  composepage(s);
  Fe3d_UploadScreenSet(Fe3d_Image(), 1);
  MainMenu_UploadEntries();
  Front_gPointerOn = 1;
  intptr_t r = 0;
  int32_t deadline = 0, lastKey = 0;
  bool changed = true;
  FeSettings shown = Front_gSettings;
  while (r == 0) {
    const int32_t tick = readtickcount();
    if (std::memcmp(shown.bytes, Front_gSettings.bytes, FeSettings_kSize) != 0) {
      Menu_ApplyRules(s);
      MainMenu_UploadEntries();
      shown = Front_gSettings;
      changed = true;
    }
    if (Pointer_HitTest(s)) changed = true;
    static int32_t px = -1, py = -1;
    Pointer_Poll();
    if (Pointer_X() != px || Pointer_Y() != py) changed = true, px = Pointer_X(), py = Pointer_Y();
    if (changed) {
      BRAXEL_window(BRAXEL_kBackBuffer);
      BRAXEL_clearwindow();
      Fe3d_DrawScreenSet(1, 0, 0, 32, 0xFFFFFFFF);
      Front_g3dText = 1;
      Menu_DrawItems(s);
      Front_g3dText = 0;
      changed = Fe3d_DrawPanelEntries(s->current, tick) != 0;
      if (Front_gPointerOn) Fe3d_DrawPointer(Pointer_X() - 7, Pointer_Y());
      BRAXEL_flushwindow();
      BRAXEL_pageflip();
      BRAXEL_sync(0);
    }
    const int32_t key = Feutil_MenuKey();
    if (!key) {
      sleepms(2);
      continue;
    }
    const int32_t sum = Menu_PageTicks();
    if (sum < deadline && key == lastKey) continue;
    deadline = sum + Menu_kKeyRepeat;
    lastKey = key;
    const int32_t item = s->current;
    r = Menu_HandleKey(s, key);
    if ((key == Menu_kKeyLeft || key == Menu_kKeyRight) && item >= 0 && item <= 4)
      MainMenu_QuickChange(item, key == Menu_kKeyLeft ? -1 : 1);
    changed = true;
    if (r == Menu_kBack || r == Menu_kUndo) {
      // The question over the page as it stands, its items in the image.
      composepage(s);
      Menu_DrawItems(s);
      const bool quit = keydowntable[kScanQ].load() ||
                        Dialog_Confirm1(field(FeSettings_kRaceType) == 1 && Front_gTournament ? 749 : 777);
      if (!quit) r = 0;
    } else if (r == Menu_kToMainMenu) {
      s->current = 4;
      r = 0;
    }
  }
  Front_gPointerOn = 0;
  const uint8_t comm = field(FeSettings_kCommMode);
  if (r == Menu_kGoRace && comm >= 2 && comm <= 4) return 0;
  if (r == Menu_kGoRace || r == Menu_kUndo) {
    if (g_panel) Fe3d_UploadScreenSet(g_panel->base, 0);
    Fe3d_FadeDown(230, 0, 1, 1);
    Fe3d_TransitionOut(1);
  }
  if (r == Menu_kBack || r == Menu_kGoRace) MainMenu_FreePanel();
  if (r == Menu_kGoRace) {
    if (field(FeSettings_kRaceType) == 2) {
      field(FeSettings_kTrackIndex) = 0;
      Front_BeginKnockout();
    }
    const int32_t voice = Sfx_PlayFrontEndEffect(6, 127);
    for (int32_t start = readtickcount(); voice >= 0 && !SNDvoicedone(voice) && readtickcount() - start < 512;) sleepms(2);
  }
  return r;
}

intptr_t MainMenu_Submenu(MenuScreen* s) {
  Front_SetLabelColour(6);
  return Menu_OptionScreen(s);
}
