#include "frontend/common/carsel.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "frontend/pc/movie.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "lib/gfx/draw.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

namespace {

// Front-end effects: the click of the arrows and the back sound.
constexpr int32_t kClick = 0, kBackSound = 3;
// The text id of car 0's name; the others follow.
constexpr int32_t kCarNames = 96;

uint8_t& field(int32_t offset) { return Front_gSettings.bytes[offset]; }

uint8_t& carfield() { return field(Carsel_Player() ? FeSettings_kP2Car : FeSettings_kP1Car); }

int32_t playercar() {
  const uint8_t c = carfield();
  return c < Carsel_kCars ? c : 0;
}

int32_t wrap(int32_t v, int32_t count) { return (v % count + count) % count; }

void trace(const char* what, const char* name, int32_t value) {
  char line[64];
  std::snprintf(line, sizeof line, "%s %s %d", what, name, int(value));
  Platform_Trace(line);
}

// The car's name, centred above the car.
void drawcarname(int32_t car, int32_t x, int32_t y, int32_t alignment) {
  Front_DrawText(Text_String(kCarNames + car), x, y, 18, alignment, 4);
}

// A menu key the page takes: none until the repeat time has passed since
// the last one; keys typed meanwhile wait in the ring.
struct KeyPace {
  int32_t deadline = 0;
  int32_t next() {
    const int32_t key = Menu_TakeKey(&deadline);
    if (!key) Feaudio_Service();
    return key;
  }
};

// With the pointer off every item a key first brings the remembered item
// back, as on every page; false when the key is spent on that (Enter).
bool takeitem(MenuScreen* s, int32_t key) {
  if (s->current != Pointer_kNoItem) return true;
  if (key == Menu_kKeyEnter || key == Menu_kKeyEsc) return key == Menu_kKeyEsc;
  s->current = int16_t(Pointer_RememberedItem());
  if (s->current < 0 || s->current >= s->count) s->current = 0;
  Pointer_MoveToItem(s);
  return true;
}

// The loop the three screens share: each round tick (true when the page
// must be drawn again), the page drawn when something changed, the pointer
// followed, and a key, once its turn has come, given to act with its item
// back; act's result ends the loop unless it is 0.
template <typename Tick, typename Draw, typename Act>
intptr_t pageloop(MenuScreen* s, Tick tick, Draw draw, Act act) {
  KeyPace pace;
  bool changed = true;
  intptr_t r = 0;
  while (r == 0) {
    if (tick()) changed = true;
    if (changed || Feutil_gRedraw) {
      draw();
      Feutil_Present();
      changed = false;
    }
    Pointer_Update();
    if (Pointer_HitTest(s)) changed = true;
    const int32_t key = pace.next();
    if (!key) {
      sleepms(2);
      continue;
    }
    changed = true;
    if (takeitem(s, key)) r = act(key);
  }
  return r;
}

// A key the page leaves to the menu engine; Esc plays the back sound
// first.
intptr_t engine(MenuScreen* s, int32_t key) {
  if (key == Menu_kKeyEsc) Sfx_PlayFrontEndEffect(kBackSound, 127);
  return Menu_HandleKey(s, key);
}

}  // namespace

int32_t Carsel_Player() {
  const MenuScreen* main = Menu_Screen(Menu_kMainMenu);
  return main && main->current == 3 ? 1 : 0;
}

int32_t Carsel_Pictures(int32_t car) { return car == 3 || car == 5 ? 7 : 8; }

int32_t Carsel_StepPicture(int32_t car, int32_t picture, int32_t direction) {
  return wrap(picture + direction, Carsel_Pictures(car));
}

void Carsel_PictureBank(int32_t car, int32_t picture, char* out, int32_t size) {
  const char* stem = Carsel_kCarTable[wrap(car, Carsel_kCars)].picture;
  if (picture <= 0)
    std::snprintf(out, size_t(size), "%s", stem);
  else
    std::snprintf(out, size_t(size), "%s%d", stem, int(picture + 1));
}

void Carsel_ShowcaseClip(int32_t car, int32_t language, int32_t units, char out[5]) {
  const int32_t index = car == 7 && language == 0 && units == 1 ? 12 : wrap(car, Carsel_kCars);
  std::snprintf(out, 5, "%02d0", int(index));
}

int32_t Carsel_SetPageTexts(MenuScreen* s, int32_t car, int32_t page) {
  if (!s || s->count < Carsel_kFirstValueItem + 7) return 0;
  const int32_t c = wrap(car, Carsel_kCars), p = wrap(page, 3);
  for (int32_t k = 0; k < 8; k++) s->items[Carsel_kFirstLabelItem + k]->text = Carsel_kLabels[p][k];
  for (int32_t k = 0; k < 7; k++)
    s->items[Carsel_kFirstValueItem + k]->text =
        int16_t(k < Carsel_kValues[p] ? Carsel_kFirstValue[p][c] + k : Carsel_kEmptyText);
  return 1;
}

int32_t Carsel_WrapText(const char* text, int32_t width, CarselMeasure measure, int32_t font,
                        char (*lines)[Carsel_kLineChars], int32_t maxLines) {
  if (!text || !lines || maxLines <= 0) return 0;
  int32_t made = 0;
  const char* p = text;
  while (*p == ' ') p++;
  while (*p && made < maxLines) {
    // The rest of the text (as much as a line holds), then words given to
    // the next line until it fits or one word is left.
    size_t n = std::strlen(p);
    if (n > size_t(Carsel_kLineChars - 1)) n = size_t(Carsel_kLineChars - 1);
    char* line = lines[made];
    std::memcpy(line, p, n);
    line[n] = 0;
    while (measure(line, font) > width) {
      char* blank = std::strrchr(line, ' ');
      while (blank && blank > line && blank[-1] == ' ') blank--;
      if (!blank || blank == line) break;
      *blank = 0;
    }
    // A line cut at the buffer's end without a fit keeps whole words.
    size_t used = std::strlen(line);
    if (p[used] && p[used] != ' ' && used == n && n == size_t(Carsel_kLineChars - 1)) {
      char* blank = std::strrchr(line, ' ');
      if (blank && blank > line) *blank = 0, used = std::strlen(line);
    }
    // Blanks at a line's end are not drawn.
    while (used > 0 && line[used - 1] == ' ') line[--used] = 0;
    made++;
    p += used;
    while (*p == ' ') p++;
  }
  return made;
}

// ---- The showcase -----------------------------------------------------------------------

namespace {

void loadcar(MenuScreen* s, int32_t car, int32_t page) {
  Menu_LoadArtBank(Carsel_kCarTable[car].bank);
  Carsel_SetPageTexts(s, car, page);
  trace("Showcase", Carsel_kCarTable[car].bank, page + 1);
}

void composeshowcase(MenuScreen* s, int32_t car, int32_t page) {
  static const char* const kPages[3] = {"gnrl", "perf", "mech"};
  Fe3d_ClearFrame();
  fillclip(0);
  Menu_DrawShape("back", 0x0400, 0, 0);
  Menu_DrawShape(kPages[page], 0x0400, 0, 0);
  Menu_DrawShape("car6", 0x1800, Carsel_kOverlayX + Carsel_kCarTable[car].pictureX, Carsel_kOverlayY);
  drawcarname(car, Carsel_kOverlayX + Carsel_kOverlaySize / 2, 30, 5);
  Menu_DrawItems(s);
}

// The car's movie, with the fonts and the music let go around it.
void playmovie(int32_t car) {
  char name[32];
  std::snprintf(name, sizeof name, "%s.dct", Carsel_kCarTable[car].movie);
  trace("Showcase movie", name, car);
  Feaudio_StopSpeech();
  Font_FreeAll();
  Audio_FadeOutMusic();
  Audio_StopMusic();
  Movie_Play(name);
  Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
  Front_gMusicPlaying = 1;
  Font_LoadAll();
  flushkeys();
}

}  // namespace

intptr_t Carsel_Showcase(MenuScreen* s) {
  Menu_EnterScreen(s);
  int32_t car = playercar(), page = 0, frames = 0;
  const int32_t entered = readtickcount();
  loadcar(s, car, page);
  bool spoke = false;
  auto speak = [&] {
    // Once a visit, when the page has been up a while.
    if (!spoke && ++frames >= 35 && readtickcount() - entered >= 120) {
      char clip[5];
      Carsel_ShowcaseClip(car, field(FeSettings_kLanguage), field(FeSettings_kUnits), clip);
      Feaudio_PlayClip(clip);
      trace("Showcase speech", clip, car);
      spoke = true;
    }
    return false;
  };
  auto act = [&](int32_t key) -> intptr_t {
    const int32_t item = s->current;
    const bool left = key == Menu_kKeyLeft, right = key == Menu_kKeyRight, enter = key == Menu_kKeyEnter;
    if (left || right) Sfx_PlayFrontEndEffect(kClick, 127);
    if (item == 0 && (left || right || enter)) {
      car = wrap(car + (left ? -1 : 1), Carsel_kCars);
      Feaudio_StopSpeech();
      loadcar(s, car, page);
    } else if (item == 1 && (left || right || enter)) {
      page = wrap(page + (left ? -1 : 1), 3);
      Carsel_SetPageTexts(s, car, page);
      trace("Showcase", Carsel_kCarTable[car].bank, page + 1);
    } else if (item == 4 && enter) {
      Sfx_PlayFrontEndEffect(2, 127);
      playmovie(car);
      // The screen's art and texts again.
      Menu_LoadArtBank(Carsel_kCarTable[car].bank);
      Carsel_SetPageTexts(s, car, page);
    } else if (!left && !right) {
      return engine(s, key);
    }
    return 0;
  };
  const intptr_t r = pageloop(s, speak, [&] { composeshowcase(s, car, page); }, act);
  Feaudio_StopSpeech();
  carfield() = uint8_t(car);
  return r;
}

// ---- The car pictures ---------------------------------------------------------------------

intptr_t Carsel_CarSelect(MenuScreen* s) {
  Menu_EnterScreen(s);
  Feaudio_StopSpeech();
  int32_t car = playercar(), picture = 0;
  char loaded[24] = "";
  auto load = [&] {
    char bank[24];
    Carsel_PictureBank(car, picture, bank, sizeof bank);
    if (std::strcmp(bank, loaded) == 0) return false;
    Menu_LoadArtBank(bank);
    std::snprintf(loaded, sizeof loaded, "%s", bank);
    trace("Car pictures", bank, car);
    // A moment for the new picture, as the slides take a while to come.
    for (const int32_t start = readtickcount(); readtickcount() - start < 30;) sleepms(2);
    return true;
  };
  auto draw = [&] {
    Fe3d_ClearFrame();
    fillclip(0);
    Menu_DrawShape("back", 0x0400, 0, 0);
    drawcarname(car, 600, 40, 4);
    char count[16];
    std::snprintf(count, sizeof count, "%d / %d", int(picture + 1), int(Carsel_Pictures(car)));
    Front_DrawText(count, 600, 66, 16, 4, 2);
    Menu_DrawItems(s);
  };
  auto act = [&](int32_t key) -> intptr_t {
    if (key != Menu_kKeyLeft && key != Menu_kKeyRight) return engine(s, key);
    Sfx_PlayFrontEndEffect(kClick, 127);
    const int32_t d = key == Menu_kKeyLeft ? -1 : 1;
    if (s->current == 0) picture = Carsel_StepPicture(car, picture, d);
    if (s->current == 1) {
      car = wrap(car + d, Carsel_kCars);
      if (picture >= Carsel_Pictures(car)) picture = Carsel_Pictures(car) - 1;
    }
    return 0;
  };
  const intptr_t r = pageloop(s, load, draw, act);
  carfield() = uint8_t(car);
  return r;
}

// ---- The car's history -----------------------------------------------------------------------

namespace {

char g_lines[24][Carsel_kLineChars];

void composehistory(MenuScreen* s, int32_t car, int32_t lines) {
  static const char* const kTitles[6] = {"engl", "germ", "fren", "span", "itly", "swed"};
  const int32_t lang = field(FeSettings_kLanguage);
  Fe3d_ClearFrame();
  fillclip(0);
  Menu_DrawShape("back", 0x0400, 0, 0);
  Menu_DrawShape(kTitles[lang < 6 ? lang : 0], 0x1000, 0, 0);
  for (int32_t k = 0; k < 3; k++) {
    const int32_t id = Carsel_kHistoryLines + k;
    Front_DrawTextEntry(id, Text_X(id), Text_Y(id), 0);
  }
  drawcarname(car, 600, 104, 4);
  const int32_t id = Carsel_kHistoryText + car;
  for (int32_t i = 0; i < lines; i++)
    Front_DrawText(g_lines[i], Text_X(id), Text_Y(id) + Carsel_kHistoryLineStep * i, Text_Font(id),
                   Text_Alignment(id), Text_Colour(id));
  Menu_DrawItems(s);
}

int32_t wraphistory(int32_t car) {
  const int32_t id = Carsel_kHistoryText + car;
  return Carsel_WrapText(Text_String(id), Carsel_kHistoryWidth, Front_TextWidth, Text_Font(id), g_lines,
                         int32_t(sizeof g_lines / sizeof g_lines[0]));
}

}  // namespace

intptr_t Carsel_CarHistory(MenuScreen* s) {
  Menu_EnterScreen(s);
  int32_t car = playercar(), lines = 0, frames = 0;
  bool spoke = false;
  auto load = [&] {
    Menu_LoadArtBank(Carsel_kCarTable[car].history);
    lines = wraphistory(car);
    trace("History", Carsel_kCarTable[car].history, car);
    // The car's story is read out a few frames on.
    frames = 0;
    spoke = false;
  };
  load();
  auto speak = [&] {
    if (!spoke && ++frames >= 8) {
      char clip[8];
      std::snprintf(clip, sizeof clip, "h%d0", int(car));
      Feaudio_PlayClip(clip);
      trace("History speech", clip, car);
      spoke = true;
    }
    return false;
  };
  auto act = [&](int32_t key) -> intptr_t {
    if (key != Menu_kKeyLeft && key != Menu_kKeyRight) return engine(s, key);
    Sfx_PlayFrontEndEffect(kClick, 127);
    car = wrap(car + (key == Menu_kKeyLeft ? -1 : 1), Carsel_kCars);
    Feaudio_StopSpeech();
    load();
    return 0;
  };
  const intptr_t r = pageloop(s, speak, [&] { composehistory(s, car, lines); }, act);
  Feaudio_StopSpeech();
  carfield() = uint8_t(car);
  return r;
}
