/*
 * Runs the main menu and its submenus as two loops over a MenuScreen, each returning the result
 * that ended it. The choices live in the byte record Front_gSettings, which naming functions turn
 * into shape names for the panel entries and the picture panel. A page is composed into the Fe3d
 * image, uploaded as screen set 1, and then redrawn by frames that add items, entries and pointer
 * on top, so a change to the page itself needs composing and uploading again. File-level state
 * carries the first-entry flag, the idle count and the last submenu result from one call to the
 * next.
 */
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
#include "frontend/common/sidepanel.h"
#include "frontend/common/tournament.h"
#include "frontend/pc/fecontrol.h"
#include "frontend/pc/movie.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/shapes.h"
#include "lib/snd/sndcore.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

// While this is not 0 the main menu does not start the music again on entry, so coming back from a
// submenu leaves the tune running.
int32_t Front_gMusicPlaying = 0;

// One row for each bar and one column for each car. A row ranks the twelve cars with each value
// 1..12 used once, 12 giving the longest bar. Only cars 0..11 may index it.
const uint8_t MainMenu_kRatings[4][12] = {{10, 12, 1, 11, 7, 5, 9, 6, 3, 4, 2, 8},
                                          {12, 8, 4, 11, 5, 3, 10, 7, 1, 6, 2, 9},
                                          {12, 8, 5, 2, 11, 4, 3, 10, 7, 6, 9, 1},
                                          {9, 8, 4, 6, 12, 5, 1, 11, 3, 10, 7, 2}};

namespace {

constexpr int32_t kScanQ = 0x10;

// Set by MainMenu_BeginLoop and cleared by the first MainMenu_Handler call after it, so the
// opening transition runs once per screen loop.
bool g_firstEntry = true;
// The idle count starts again often, but the next movie number is kept, so the movies still follow
// one another across resets.
int32_t g_idle = 0, g_nextMovie = 0;
// The submenu's last result: the page it went to, or -1.
intptr_t g_submenuLast = -1;

// Returns a reference into the settings record, so assigning to field(...) changes the setting
// itself.
uint8_t& field(int32_t offset) { return Front_gSettings.bytes[offset]; }

int32_t trackcount() { return (field(FeSettings_kExtraTrack) & 1) ? 8 : 7; }

// A track (a menu index, which is its statistics index) already raced in
// the tournament: its bit in the state's mask.
bool raced(int32_t track) {
  // The range test comes before the mask lookup, so a track outside 0..7 counts as not raced.
  // Outside race type 1, or with no tournament running, no track counts as raced.
  return Front_gTournament && field(FeSettings_kRaceType) == 1 && track >= 0 && track < 8 &&
         (Tournament_TrackMask() & Tournament_TrackBit(track)) != 0;
}

// Steps the track by direction until one not raced in the tournament (as
// it stands when every one has been).
void skipraced(int32_t direction) {
  // Adding n before the second remainder keeps a backward step in range: with 7 tracks, track 0
  // and direction -1 give (-1 + 7) % 7 = 6. The loop takes at most n steps, so it ends even when
  // every track is raced.
  uint8_t& t = field(FeSettings_kTrackIndex);
  const int32_t n = trackcount();
  for (int32_t i = 0; i < n && raced(t); i++) t = uint8_t(((t + direction) % n + n) % n);
}

// The panel made when missing, and drawn anew.
void makepanel(const MenuScreen* s) {
  if (!SidePanel_Exists()) {
    SidePanel_Create();
    SidePanel_Reset();
  }
  // The swap is made only when the draw returns something other than 0.
  if (SidePanel_Draw(s, 0)) SidePanel_Swap();
}

// The page: the background with the side panel over it.
void composepage(const MenuScreen* s) {
  // The image is cleared and filled back to front, so the side panel must come last. The items are
  // not part of it, since frames draw them separately as texture text. Callers upload the image
  // themselves.
  Fe3d_SelectImage();
  fillclip(0);
  Menu_DrawShape(s->background, 0x0400, 0, 0);
  SidePanel_Compose();
}

// The attract movie: the menus' fonts and music make room for it, and the
// title follows it.
void playattract(MenuScreen* s, int32_t n) {
  // The order matters on both sides of the movie: the music is faded before its stream is freed,
  // and the stream is created again before music starts. The fonts are loaded before their atlases
  // are built. The caller must compose and upload the page again afterwards.
  Font_FreeAll();
  Audio_FadeOutMusic();
  Audio_FreeMusicStream();
  char name[16];
  MainMenu_AttractName(n, name);
  char line[40];
  std::snprintf(line, sizeof line, "Attract movie %s", name);
  Platform_Trace(line);
  Movie_Play(name);
  Audio_CreateFrontEndMusicStream();
  Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
  Front_gMusicPlaying = 1;
  Font_LoadAll();
  Fe3d_BuildFontAtlases();
  Menu_EnterScreen(s);
  Front_TitleSequence();
}

}  // namespace

void MainMenu_DrawPanelImage() { SidePanel_Compose(); }

void MainMenu_FreePanel() { SidePanel_Free(); }

void MainMenu_BeginLoop() { g_firstEntry = true; }

void MainMenu_ResetIdle() { g_idle = 0; }

std::atomic<int32_t> MainMenu_gMultiplayerNotice{0};

int32_t MainMenu_IdleStep(int32_t elapsed, int32_t pointerMoved, int32_t moviesAllowed) {
  // The reset comes before the addition, so a pointer move leaves just this step's ticks in the
  // count.
  if (pointerMoved) g_idle = 0;
  if (elapsed > 0) g_idle += elapsed;
  // The limit is strict: a count of 3200 still returns -1 and 3201 returns a movie. With movies
  // not allowed the count goes on growing, so one may be due at once when they become allowed.
  if (!moviesAllowed || g_idle <= MainMenu_kIdleTicks) return -1;
  g_idle = 0;
  const int32_t n = g_nextMovie;
  g_nextMovie = (g_nextMovie + 1) % 3;
  return n;
}

int32_t MainMenu_MoviesAllowed() {
  if (field(FeSettings_kRemote)) return 0;
  const CompatSettings* c = Compat_gHooks.settings;
  // Without a compatibility settings record the movies are allowed.
  return c && c->NoMovies ? 0 : 1;
}

void MainMenu_AttractName(int32_t n, char out[16]) { std::snprintf(out, 16, "%s%d.dct", "demoav", int(n)); }

void MainMenu_EntryName(int32_t entry, char out[5]) {
  static const char* const kModes[5] = {"sin", "two", "mod", "lnk", "net"};
  static const char* const kRaces[4] = {"rac", "trn", "nok", "slt"};
  static const char* const kTracks[8] = {"cir", "out", "Lrs", "nor", "pac", "med", "him", "mon"};
  static const char* const kCars[16] = {"mac", "F50", "355", "fgt", "ind", "mus", "jag", "lgt",
                                        "lv8", "nas", "Cal", "isd", "bom", "tom", "fzr", "tko"};
  static const char* const kClasses[3] = {"A", "B", "C"};
  static const char* const kFrench[3] = {"fre1", "fre2", "fre3"};
  // Each entry picks either a three-letter stem or a class number, and the common end of the
  // function turns that into the shape name. Whatever sets neither gives an empty name.
  const uint8_t comm = field(FeSettings_kCommMode), race = field(FeSettings_kRaceType);
  const char* stem = nullptr;
  int32_t cls = -1;
  switch (entry) {
    case 0: stem = comm < 5 ? kModes[comm] : nullptr; break;
    case 1: stem = race < 4 ? kRaces[race] : nullptr; break;
    case 2: {
      // Race type 2 shows track 0 whatever the setting holds, matching MainMenu_Handler, which
      // sets the track index to 0 when such a race starts.
      const uint8_t t = race == 2 ? 0 : field(FeSettings_kTrackIndex);
      stem = t < 8 ? kTracks[t] : nullptr;
      break;
    }
    case 3:
    case 4: {
      // The second player's car is shown only in mode 1.
      if (entry == 4 && comm != 1) break;
      const uint8_t car = field(entry == 3 ? FeSettings_kP1Car : FeSettings_kP2Car);
      stem = car < 16 ? kCars[car] : nullptr;
      break;
    }
    case 5: {
      // The race type decides before the opponent setting: type 2 has a fixed shape and type 1
      // shows the class of the track. Otherwise values 0..11 are cars and 12..14 are classes 0..2,
      // while 15 has no entry.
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
  // The name is made empty first, so the early return below yields "".
  out[0] = 0;
  if (cls >= 0) {
    // The names for language 2 are already four characters long and are used whole, without the
    // "5" added below.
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
  // "sin" becomes "sin5" and "A" becomes "A5" with two spaces. The stem is cut at three
  // characters, so the digit and the terminator at index 4 fit the five bytes.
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
      // All six slots are written on each call, an entry without a shape as null, so a slot does
      // not depend on what an earlier call put there.
      Fe3d_UploadPanelEntry(i, nullptr, 0, 0);
      continue;
    }
    // A shape carries its own position, and the offsets here shift it for its slot.
    Fe3d_UploadPanelEntry(i, shape, shapexpos(shape) + (i < 2 ? 28 : 25), shapeypos(shape) + kDy[i]);
  }
}

void MainMenu_QuickChange(int32_t item, int32_t direction) {
  if (item < 0 || item > 4) return;
  auto cycle = [](uint8_t& v, int32_t count, int32_t d) {
    // The remainder keeps its sign in C++, so a step below 0 is seen as negative: with count 3, 0
    // and -1 give -1, stored as 2. Going up, 2 and 1 give 0. Both report a wrap, which the race
    // type uses.
    const int32_t n = (int32_t(v) + d) % count;
    const bool wrapped = n < 0 || int32_t(v) + d >= count;
    v = uint8_t(n < 0 ? n + count : n);
    return wrapped;
  };
  static const int32_t kSettings[5] = {FeSettings_kRaceType, FeSettings_kTrackIndex, FeSettings_kP1Car,
                                       FeSettings_kP2Car, FeSettings_kOpponentCar};
  // Only the race type leaves a tournament; it asks first.
  if (item == 0 && !Menu_ConfirmLeaveTournament(Menu_FindItem(Menu_kRace, 10))) return;
  Sfx_PlayFrontEndEffect(0, 127);
  const bool single = field(FeSettings_kRaceType) == 0;
  switch (item) {
    case 0:
      // The two settings turn like the digits of a counter: stepping race type 2 forward gives 0
      // and moves the communication mode on by one, and stepping 0 back moves it back by one.
      if (cycle(field(FeSettings_kRaceType), 3, direction)) cycle(field(FeSettings_kCommMode), 5, direction);
      break;
    case 1:
      cycle(field(FeSettings_kTrackIndex), trackcount(), direction);
      // Skipping goes on in the direction of the key, so pressing left never jumps forward over a
      // raced track.
      skipraced(direction);
      break;
    case 2:
    case 3: {
      // Bonus cars extend the range to at most 16, and only for race type 0. A stored count above
      // 3 is treated as none.
      const int32_t cars = single ? 12 + (field(FeSettings_kBonusCars) <= 3 ? field(FeSettings_kBonusCars) : 0) : 12;
      cycle(field(kSettings[item]), cars, direction);
      break;
    }
    default: cycle(field(FeSettings_kOpponentCar), 16, direction); break;
  }
}

// ---- The picture panel ---------------------------------------------------------------------

int32_t MainMenu_BarX(int32_t x, int32_t rating) { return x + 26 - (12 - rating) * 9; }

void MainMenu_PictureName(int32_t mainItem, char out[5]) {
  static const char* const kTracks[8] = {"trk6", "trk5", "trk8", "trk4", "trk1", "trk3", "trk2", "trk7"};
  static const char* const kCars[15] = {"car1", "car9", "carc", "car7", "car8", "cara", "car4", "car6",
                                        "car3", "carb", "car5", "car2", "carf", "care", "card"};
  static const char* const kClasses[3] = {"clsa", "clsb", "clsc"};
  const char* name = "";
  if (mainItem == 1) {
    const uint8_t t = field(FeSettings_kTrackIndex);
    if (t < 8) name = kTracks[t];
  } else if (mainItem == 2 || mainItem == 3) {
    const uint8_t car = field(mainItem == 2 ? FeSettings_kP1Car : FeSettings_kP2Car);
    // The graph replaces the picture only for players' cars below 12, which keeps the later use of
    // the car as a ratings index in range.
    if (car < 12 && field(FeSettings_kCarPanelMode) == 1) name = "grph";
    else if (car < 15) name = kCars[car];
  } else if (mainItem == 4 && field(FeSettings_kOpponentMode) != 0) {
    const uint8_t car = field(FeSettings_kOpponentCar);
    if (car < 12) name = kCars[car];
    else if (car < 15) name = kClasses[car - 12];
  }
  std::snprintf(out, 5, "%s", name);
}

void MainMenu_DrawPicture(int32_t mainItem, int32_t x, int32_t y) {
  // Clearing first means that a choice without a picture leaves an empty box and not the previous
  // picture.
  fillrect(x, y, 280, 128, 0);
  char name[5];
  MainMenu_PictureName(mainItem, name);
  const void* picture = Menu_Shape(name);
  if (!picture) return;
  copyshape(picture, x, y);
  if (mainItem == 1 && raced(field(FeSettings_kTrackIndex))) {
    static const char* const kStamps[6] = {"come", "comg", "comf", "coms", "comi", "comw"};
    // A language outside 0..5 takes the first stamp.
    const uint8_t language = field(FeSettings_kLanguage);
    if (const void* mark = Menu_Shape("trnm")) alphashape(mark, x + 181, y + 45);
    if (const void* stamp = Menu_Shape(kStamps[language < 6 ? language : 0])) alphashape(stamp, x + 181, y + 10);
  }
  if (std::strcmp(name, "grph") != 0) return;
  // The bars run out from behind the graph's left edge by their rating.
  const uint8_t car = field(mainItem == 2 ? FeSettings_kP1Car : FeSettings_kP2Car);
  static const char* const kBars[4] = {"grpg", "grpb", "grpr", "grpy"};
  // The clip cuts off the part of each bar left of the graph. A rating of 7 starts its bar at x -
  // 19, so 45 pixels are hidden. The rows lie 30 apart, at y + 11, 41, 71 and 101.
  setclip(x + 26, y, x + 280, y + 128);
  for (int32_t k = 0; k < 4; k++)
    if (const void* bar = Menu_Shape(kBars[k])) copyshape(bar, MainMenu_BarX(x, MainMenu_kRatings[k][car]), y + 11 + 30 * k);
  // The clip is opened wide again, or later drawing would stay confined to the graph.
  setclip(0, 0, 4096, 4096);
}

namespace {

// Fe3d_UploadPreview is given drawpreview, which has no parameters, so the item reaches it through
// this variable. It must be set before the upload.
int32_t g_previewItem = 0;

void drawpreview() { MainMenu_DrawPicture(g_previewItem, 0, 0); }

// A submenu learns from the main menu's current item which setting it was opened for; -1 matches
// none.
int32_t mainitem() {
  const MenuScreen* main = Menu_Screen(Menu_kMainMenu);
  return main ? main->current : -1;
}

// The rows of the texts beside the picture.
int32_t besideY(int32_t k) {
  // A text without a row of its own falls back to 330, 360, 390 or 420.
  const int32_t y = Text_Y(88 + k);
  return y > 0 ? y : MainMenu_kPictureY + 14 + 30 * k;
}

// The texts beside the picture panel, in texture text: the graph's
// legends, a car's class, or the cars of a random class.
void drawbeside(int32_t item) {
  char name[5];
  MainMenu_PictureName(item, name);
  if (!name[0]) return;
  // The two tables must agree: a car's name is text 96 plus its number, and the row of kMembers
  // lists the cars of one class text. Cars 0, 1, 3 and 7 have text 124, and the first row holds
  // 96, 97, 99 and 103.
  static const int16_t kClassText[12] = {124, 124, 126, 124, 125, 126, 125, 124, 126, 125, 126, 125};
  static const int16_t kMembers[3][4] = {{96, 97, 99, 103}, {100, 102, 105, 107}, {98, 101, 104, 106}};
  Front_g3dText = 1;
  if (std::strcmp(name, "grph") == 0) {
    for (int32_t k = 0; k < 4; k++) Front_DrawText(Text_String(88 + k), 170, besideY(k), 18, 4, 2);
  } else if (item >= 2) {
    const uint8_t car = field(item == 2 ? FeSettings_kP1Car : item == 3 ? FeSettings_kP2Car : FeSettings_kOpponentCar);
    if (car < 12) {
      Front_DrawText(Text_String(kClassText[car]), 170, besideY(1), 18, 4, 2);
    } else if (item == 4 && car < 15) {
      for (int32_t k = 0; k < 4; k++) Front_DrawText(Text_String(kMembers[car - 12][k]), 170, besideY(k), 18, 4, 2);
    }
  }
  // The flag is global, so it is put back for text drawn into the image, such as the items under
  // the quit question.
  Front_g3dText = 0;
}

// One frame: a page in grey and the preview at x.
void previewframe(int32_t x, uint32_t grey) {
  BRAXEL_window(BRAXEL_kBackBuffer);
  BRAXEL_clearwindow();
  Fe3d_DrawScreenSet(1, 0, 0, 32, grey);
  Fe3d_DrawPreview(x, MainMenu_kPictureY);
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
  BRAXEL_sync(0);
}

void slidein(int32_t from) {
  Sfx_PlayFrontEndEffect(4, 127);
  // From 240 left of the final place this is 20 frames, and from 29 left it is 3. The last frame
  // is drawn apart so that the picture ends exactly at its place whatever the step.
  for (int32_t x = from; x < MainMenu_kPictureX; x += 12) previewframe(x, 0xFF8C8C8C);
  previewframe(MainMenu_kPictureX, 0xFF8C8C8C);
}

// A frame of a menu page: screen set 1, the items in texture text, the
// texts beside the picture panel of a submenu's item, the panel entries
// (the selected one pulsing, or all turned by turn when it is not 0) and
// the pointer. 1 while the pulse runs.
int32_t drawframe(MenuScreen* s, int32_t selected, int32_t tick, int32_t pictureItem, int32_t turn = 0) {
  BRAXEL_window(BRAXEL_kBackBuffer);
  BRAXEL_clearwindow();
  // Drawn back to front: the page, the items, the texts beside the picture, the entries and at
  // last the pointer.
  Fe3d_DrawScreenSet(1, 0, 0, 32, 0xFFFFFFFF);
  Front_g3dText = 1;
  Menu_DrawItems(s);
  Front_g3dText = 0;
  if (pictureItem) drawbeside(pictureItem);
  int32_t pulsing = 0;
  if (turn)
    Fe3d_DrawPanelEntriesTurned(turn);
  else
    pulsing = Fe3d_DrawPanelEntries(selected, tick);
  if (Front_gPointerOn) Fe3d_DrawPointer(Pointer_X() - 7, Pointer_Y());
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
  BRAXEL_sync(0);
  return pulsing;
}

// A submenu without a picture turns the panel entries in as it opens.
void turnentries(MenuScreen* s) {
  // Twelve frames, with turn values 1001 to 1551. None is 0, which would make drawframe pulse the
  // entries instead.
  for (int32_t d = 1001; d <= 1600; d += 50) {
    // Each frame lasts at least 2 ticks. The wait is dropped when the timer rate is 0, since a
    // count that stands still would never end it.
    const int32_t start = readtickcount();
    drawframe(s, -1, start, 0, d);
    while (readtickcount() - start < 2 && tickspersecond.load() > 0) sleepms(1);
  }
}

// The submenu's page: its background, the picture panel and the side panel.
void composesubmenu(const MenuScreen* s, int32_t item) {
  Fe3d_SelectImage();
  fillclip(0);
  Menu_DrawShape(s->background, 0x0400, 0, 0);
  if (item >= 1 && item <= 4) MainMenu_DrawPicture(item, MainMenu_kPictureX, MainMenu_kPictureY);
  SidePanel_Compose();
  // Frames draw screen set 1 and not the image, so the composed page shows only after this upload.
  // Item 0 leaves the picture out.
  Fe3d_UploadScreenSet(Fe3d_Image(), 1);
}

}  // namespace

intptr_t MainMenu_Handler(MenuScreen* s) {
  if (field(FeSettings_kRemote)) field(FeSettings_kCommMode) = 4;
  Front_SetLabelColour(8);
  // A track raced since the last visit is moved on before the rules are applied, so they see the
  // final choice.
  skipraced(1);
  Menu_ApplyRules(s);
  Pointer_Poll();
  Menu_EnterScreen(s);
  makepanel(s);
  if (!Front_gMusicPlaying) {
    Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
    Front_gMusicPlaying = 1;
  }
  if (g_firstEntry) {
    g_firstEntry = false;
    Front_ClearFrames();
    Fe3d_UploadScreenSet(Menu_Shape("blk6"), 1);
    if (const ImageWindow* w = SidePanel_Image()) Fe3d_UploadScreenSet(w->base, 0);
    Fe3d_TransitionIn(1);
    Fe3d_FadeUp(0, 230, 1, 0);
    // Keys pressed during the transition are dropped and do not act on the menu.
    flushkeys();
    // No room for the interactive music's cache: plain music instead.
    if (field(FeSettings_kInteractiveMusic) && !Audio_ReserveMusicCache()) {
      Dialog_MessageBox(780);
      field(FeSettings_kInteractiveMusic) = 0;
    }
  }
  composepage(s);
  Fe3d_UploadScreenSet(Fe3d_Image(), 1);
  MainMenu_UploadEntries();
  Front_gPointerOn = 1;
  intptr_t r = 0;
  int32_t deadline = 0, lastTick = readtickcount();
  int32_t px = Pointer_X(), py = Pointer_Y();
  bool changed = true;
  // A copy of the whole settings record: any byte that differs, whoever changed it, makes the loop
  // apply the rules and upload the entries again.
  FeSettings shown = Front_gSettings;
  MainMenu_ResetIdle();
  while (r == 0) {
    const int32_t tick = readtickcount();
    if (std::memcmp(shown.bytes, Front_gSettings.bytes, FeSettings_kSize) != 0) {
      Menu_ApplyRules(s);
      MainMenu_UploadEntries();
      shown = Front_gSettings;
      changed = true;
    }
    if (Pointer_HitTest(s)) changed = true;
    Pointer_Poll();
    const bool moved = Pointer_X() != px || Pointer_Y() != py;
    if (moved) changed = true, px = Pointer_X(), py = Pointer_Y();
    // A key or button held down is not idle either.
    const int32_t movie = MainMenu_IdleStep(tick - lastTick, moved || Fecontrol_AnyInput(), MainMenu_MoviesAllowed());
    lastTick = tick;
    if (movie >= 0) {
      playattract(s, movie);
      makepanel(s);
      composepage(s);
      Fe3d_UploadScreenSet(Fe3d_Image(), 1);
      MainMenu_UploadEntries();
      // The movie's own length must not count as idle time, so both the count and the last tick
      // start afresh.
      MainMenu_ResetIdle();
      lastTick = readtickcount();
      changed = true;
    }
    if (Menu_AnimatePanel(s, 0)) changed = true;
    // Frames are drawn only after a change. The result of drawframe keeps the flag set while the
    // selected entry pulses.
    if (changed) changed = drawframe(s, s->current, tick, 0) != 0;
    // Reading and clearing in one step keeps a notice set at the same moment from being lost.
    if (MainMenu_gMultiplayerNotice.exchange(0)) {
      Dialog_MessageBox(768);
      changed = true;
    }
    const int32_t key = Menu_TakeKey(&deadline);
    if (!key) {
      sleepms(2);
      continue;
    }
    MainMenu_ResetIdle();
    // Taken before the key is handled, so the quick change applies to the item selected when the
    // key came.
    const int32_t item = s->current;
    r = Menu_HandleKey(s, key);
    if ((key == Menu_kKeyLeft || key == Menu_kKeyRight) && item >= 0 && item <= 4)
      MainMenu_QuickChange(item, key == Menu_kKeyLeft ? -1 : 1);
    changed = true;
    if (r == Menu_kBack || r == Menu_kUndo) {
      // The question over the page as it stands, its items in the image.
      composepage(s);
      Menu_DrawItems(s);
      // Q held down answers for the player and the question is not asked. A running tournament has
      // its own text.
      const bool quit = keydowntable[kScanQ].load() ||
                        Dialog_Confirm1(field(FeSettings_kRaceType) == 1 && Front_gTournament ? 749 : 777);
      if (!quit) {
        r = 0;
        // The items drawn for the question are removed from the image again, since frames draw
        // them over the page themselves.
        composepage(s);
        Fe3d_UploadScreenSet(Fe3d_Image(), 1);
      }
    } else if (r == Menu_kToMainMenu) {
      // This is already the main menu, so the request only selects item 4 and the loop goes on.
      s->current = 4;
      r = 0;
    }
  }
  Front_gPointerOn = 0;
  const uint8_t comm = field(FeSettings_kCommMode);
  // For modes 2 to 4 the result is 0 and the function ends before the fades, the freeing of the
  // panel and the knockout start below.
  if (r == Menu_kGoRace && comm >= 2 && comm <= 4) {
    makepanel(s);
    return 0;
  }
  if (r == Menu_kGoRace || r == Menu_kUndo) {
    if (const ImageWindow* w = SidePanel_Image()) Fe3d_UploadScreenSet(w->base, 0);
    Fe3d_FadeDown(230, 0, 1, 1);
    Fe3d_TransitionOut(1);
  }
  if (r == Menu_kBack || r == Menu_kGoRace) {
    if (!field(FeSettings_kRemote)) MainMenu_FreePanel();
  } else {
    makepanel(s);
  }
  if (r == Menu_kGoRace) {
    if (field(FeSettings_kRaceType) == 2) {
      field(FeSettings_kTrackIndex) = 0;
      Front_BeginKnockout();
    }
    const int32_t voice = Sfx_PlayFrontEndEffect(6, 127);
    // Waits for the start sound to finish, but at most 512 ticks. A negative voice skips the wait.
    for (int32_t start = readtickcount(); voice >= 0 && !SNDvoicedone(voice) && readtickcount() - start < 512;) sleepms(2);
  }
  return r;
}

intptr_t MainMenu_Submenu(MenuScreen* s) {
  Menu_EnterScreen(s);
  Menu_ApplyRules(s);
  Front_SetLabelColour(6);
  makepanel(s);
  auto result = [](int32_t id) { return Menu_ScreenResult(Menu_Screen(id)); };
  const intptr_t last = g_submenuLast;
  // True when the previous submenu ended by going to one of these pages. The fade down and the
  // turning of the entries are then left out, and only the screen sets needed after the tuning
  // pages or the credits are uploaded again.
  bool keeps = false;
  for (int32_t id : {Menu_kPlayer1Tuning, Menu_kPlayer2Tuning, Menu_kAudio, Menu_kControls, Menu_kDetail, Menu_kFiles,
                     Menu_kCredits})
    if (last > 0 && last == result(id)) keeps = true;
  if (!keeps) {
    if (const ImageWindow* w = SidePanel_Image()) Fe3d_UploadScreenSet(w->base, 0);
    if (last > 0 && last == result(Menu_kTrackSelect)) Fe3d_UploadScreenSet(Menu_Shape("blk6"), 1);
    Fe3d_FadeDown(230, 140, 1, 1);
  } else if (last == result(Menu_kPlayer1Tuning) || last == result(Menu_kPlayer2Tuning)) {
    Fe3d_UploadScreenSet(Menu_Shape("blk6"), 1);
  } else if (last == result(Menu_kCredits)) {
    if (const ImageWindow* w = SidePanel_Image()) Fe3d_UploadScreenSet(w->base, 0);
    Fe3d_UploadScreenSet(Menu_Shape("blk6"), 1);
  }
  const int32_t main = mainitem();
  const bool carScreen = s->id == Menu_kPlayer1Car || s->id == Menu_kPlayer2Car;
  // Both the main menu's item and the page itself must fit, so the other submenus get no picture
  // even when opened from items 1 to 4. Opponent mode 0 has none to show.
  const bool picture = main >= 1 && main <= 4 && !(main == 4 && field(FeSettings_kOpponentMode) == 0) &&
                       (s->id == Menu_kTrack || carScreen || s->id == Menu_kOpponent);
  const int32_t item = picture ? main : 0;
  if (picture) {
    g_previewItem = item;
    Fe3d_UploadPreview(drawpreview);
    slidein(MainMenu_kPictureX - 240);
  }
  // The slide draws the picture as a separate preview. From here it is part of the page, so
  // ordinary frames need not draw it.
  composesubmenu(s, item);
  MainMenu_UploadEntries();
  if (!picture && !keeps) turnentries(s);
  // The choices whose change slides a new picture in.
  auto chosen = [&] {
    return item == 1 ? field(FeSettings_kTrackIndex)
           : item == 2 ? field(FeSettings_kP1Car)
           : item == 3 ? field(FeSettings_kP2Car)
                       : field(FeSettings_kOpponentCar);
  };
  // What is on the screen now. These are compared with the settings further down and updated only
  // after the comparisons, which need the old values.
  int32_t shownChoice = chosen(), shownMode = field(FeSettings_kCarPanelMode),
          shownOpponents = field(FeSettings_kOpponentMode);
  intptr_t r = 0;
  int32_t deadline = 0, hovered = s->current;
  bool changed = true;
  Front_gPointerOn = 1;
  while (r == 0) {
    if (Menu_AnimatePanel(s, 0)) changed = true;
    Pointer_Update();
    if (Pointer_HitTest(s) || s->current != hovered) changed = true, hovered = s->current;
    if (changed) {
      Menu_ApplyRules(s);
      // A typed code changed the car pages' layout: the page is entered
      // again so that its hot spots and items are those of the new one.
      if (Front_gTypedFlags[Front_kTypedReenter]) {
        // Cleared on whatever submenu sees it, though only the car pages are entered again.
        Front_gTypedFlags[Front_kTypedReenter] = 0;
        if (carScreen) {
          Menu_EnterScreen(s);
          Menu_ApplyRules(s);
          hovered = s->current;
        }
      }
      if (s->id == Menu_kTrack) {
        for (int32_t i = 0; i < s->count; i++) {
          MenuItem* it = s->items[i];
          // A raced track cannot be accepted, so the accepting items are grey while one is chosen.
          if (it->flags & MenuItem_kAccept) Menu_Grey(it, raced(field(FeSettings_kTrackIndex)) ? 1 : 0);
          if (it->target && Menu_TargetResult(it) == result(Menu_kPlayerStats))
            Menu_Grey(it, field(FeSettings_kKeepPlayerStats) == 1 ? 0 : 1);
        }
      }
      if (carScreen) {
        const uint8_t car = field(s->id == Menu_kPlayer1Car ? FeSettings_kP1Car : FeSettings_kP2Car);
        for (int32_t i = 0; i < s->count; i++) {
          MenuItem* it = s->items[i];
          const bool showcase = it->target && Menu_TargetResult(it) == result(Menu_kShowcase);
          // Cars above 11 have neither a graph nor a showcase to choose. On a remote machine the
          // showcase is grey for every car.
          if (it->setting == FeSettings_kCarPanelMode || showcase)
            Menu_Grey(it, car > 11 || (showcase && field(FeSettings_kRemote)) ? 1 : 0);
        }
      }
      bool rebuild = false;
      if (picture && field(FeSettings_kCarPanelMode) != shownMode) {
        // Changing between picture and graph uploads the new preview but does not slide it in.
        Fe3d_UploadPreview(drawpreview);
        rebuild = true;
      }
      if (picture && chosen() != shownChoice) {
        const bool graphBefore = carScreen && shownMode == 1 && shownChoice < 12;
        const bool graphNow = carScreen && field(FeSettings_kCarPanelMode) == 1 && chosen() < 12;
        Fe3d_UploadPreview(drawpreview);
        // From one graph to another only the bars differ, so the slide is left out. Otherwise the
        // new picture slides in over the last 29 pixels.
        if (!(graphBefore && graphNow)) slidein(MainMenu_kPictureX - 29);
        rebuild = true;
      }
      if (field(FeSettings_kOpponentMode) != shownOpponents) rebuild = true;
      if (rebuild) {
        composesubmenu(s, item);
        MainMenu_UploadEntries();
      }
      shownChoice = chosen(), shownMode = field(FeSettings_kCarPanelMode);
      shownOpponents = field(FeSettings_kOpponentMode);
      drawframe(s, -1, readtickcount(), item);
      changed = false;
    }
    if (const int32_t key = Menu_TakeKey(&deadline)) {
      r = Menu_HandleKey(s, key);
      changed = true;
      // A raced track is not left chosen: the next one not raced is, and the page stays.
      if (s->id == Menu_kTrack && (r == Menu_kBack || r == Menu_kToMainMenu) && raced(field(FeSettings_kTrackIndex))) {
        // The changed choice is noticed on the next pass, which slides in the picture of the new
        // track.
        skipraced(1);
        r = 0;
      }
    } else if (!key) {
      sleepms(2);
    }
  }
  Front_gPointerOn = 0;
  // Kept for the next submenu, which decides from it how to open.
  g_submenuLast = r > 0 ? r : -1;
  if (picture) {
    Sfx_PlayFrontEndEffect(5, 127);
    // The page is composed without the picture first, or it would stay visible behind the preview
    // as that slides out. The last frame stands at x = -59.
    composesubmenu(s, 0);
    for (int32_t x = MainMenu_kPictureX; x >= MainMenu_kPictureX - 280; x -= 15) previewframe(x, 0xFF8C8C8C);
  } else {
    Fe3d_FadeUp(140, 230, 1, 1);
  }
  return r;
}
