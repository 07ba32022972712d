/*
 * Turns mouse movement and clicks into menu selection, with the position, click count and
 * rectangles shared through S. Building the hot spots loads the shape file, uploads the pointer
 * texture if it is not up yet, records the rectangles and puts the mouse on the current item. From
 * then on a read refreshes the stored position, and the hit test compares that position with the
 * rectangles and changes the screen's current item. Rectangles refer to items by index, so they
 * must be rebuilt before another screen is tested.
 */
#include "frontend/common/pointer.h"

#include <cstdio>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/menu.h"
#include "frontend/pc/qzinput.h"
#include "game/braxel/drivertable.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "lib/sys/mouse.h"

int32_t Front_gPointerOn = 0;

namespace {

struct State {
  ShapeFile* file = nullptr;
  PointerHotSpot spots[Pointer_kMaxHotSpots] = {};
  int32_t count = 0;
  int32_t x = 320, y = 240;
  // Starting off the screen makes the first update count as a move and draw.
  int32_t lastx = -1, lasty = -1;
  int32_t clicks = 0;
  int32_t remembered = 0;
} S;

// Menu pages get the preview and panel textures, the others the highlight.
bool menuscreen(const MenuScreen* s) {
  if (!s) return true;
  switch (s->id) {
    case Menu_kSummary: case Menu_kLapTimes: case Menu_kStandings: case Menu_kTournamentFinal:
    case Menu_kKnockoutResults: case Menu_kKnockoutFinal: case Menu_kVictory: case Menu_kMultiplayer:
    case Menu_kTrackRecords: case Menu_kRecordsViewer: case Menu_kPlayerStats: case Menu_kCarSelect:
      return false;
    default:
      return true;
  }
}

void loadfile() {
  if (S.file) return;
  char name[kFileMaxPath + 1];
  // No separator is added, so the path entry has to end with its own. A failed load leaves the
  // file null and is tried again at the next build.
  std::snprintf(name, sizeof name, "%smouse.fsh", PathTable[20] ? PathTable[20] : "");
  S.file = loadshapefile(name, 0);
}

void read() {
  uint32_t buttons = 0;
  QZInput_ReadMouse(&buttons, &S.x, &S.y);
}

}  // namespace

const void* Pointer_ShapeFile() { return S.file; }

const void* Pointer_Shape(const char* name) {
  if (!S.file || !name) return nullptr;
  return findshape(S.file, name);
}

void Pointer_Release() {
  if (S.file) freemem(S.file);
  S.file = nullptr;
  S.count = 0;
}

int Pointer_ClickHook(int32_t) {
  S.clicks++;
  return 0;
}

void Pointer_InstallClickHook() { mouseops.buttonevent = Pointer_ClickHook; }

void Pointer_BuildHotSpots(MenuScreen* screen) {
  loadfile();
  if (!Fe3d_PointerUploaded()) Fe3d_UploadPointer(Pointer_Shape("ptr0"), menuscreen(screen));
  S.count = 0;
  for (int32_t i = 0; screen && i < screen->count && S.count < Pointer_kMaxHotSpots; i++) {
    const MenuItem* item = screen->items[i];
    PointerHotSpot r{};
    // Skipped items leave no rectangle, so the spot's own index can differ from the item's.
    r.item = i;
    if (item->kind == MenuItem_kGraphic) {
      if (item->flags & 1) continue;
      const void* shape = Menu_Shape(item->normal);
      if (!shape) continue;
      r.x0 = shapexpos(shape);
      r.y0 = shapeypos(shape);
      r.x1 = r.x0 + shapewidth(shape);
      r.y1 = r.y0 + shapeheight(shape);
    } else if (item->kind == MenuItem_kText) {
      const int32_t x = Text_X(item->text), font = Text_Font(item->text);
      const int32_t width = Front_TextWidth(Text_String(item->text), font);
      r.y0 = Text_Y(item->text);
      r.y1 = r.y0 + font + 12;
      // Right-aligned text ends at x, so its box runs from x - width to x + 12: x 600 and width
      // 100 give 500..612.
      const int32_t align = Text_Alignment(item->text);
      if (align == 1 || align == 4) {
        r.x1 = x + 12;
        r.x0 = r.x1 - width - 12;
      } else {
        r.x0 = x;
        r.x1 = r.x0 + width;
      }
      // The box is widened to the right so that the value beside the label can be pointed at too.
      if (item->valueKind == 18) r.x1 += 300;
      else if (item->valueKind == 13) r.x1 += 240;
      else if (item->valueKind == 5) r.x1 += 110;
      else if (item->setting != -1 && !(item->flags & MenuItem_kAccept)) r.x1 += 120;
    } else {
      continue;
    }
    S.spots[S.count++] = r;
  }
  Pointer_MoveToItem(screen);
  Pointer_InstallClickHook();
}

int32_t Pointer_HotSpotCount() { return S.count; }
const PointerHotSpot* Pointer_HotSpots() { return S.spots; }

void Pointer_MoveToItem(const MenuScreen* screen) {
  if (!screen || screen->current < 0 || screen->current >= screen->count) return;
  const MenuItem* item = screen->items[screen->current];
  if (item->kind != MenuItem_kText) return;
  int32_t x = Text_X(item->text) + 3;
  const int32_t y = Text_Y(item->text) + 13;
  if (item->valueKind == 13 && Front_gSettings.bytes[FeSettings_kBindColumn] == 1) x += 159;
  if (item->flags & MenuItem_kCancel) x += 46;
  Pointer_Set(x, y);
}

void Pointer_Update() {
  read();
  // A resting pointer costs no redraw. A move redraws the stored image first, which wipes the
  // pointer from its old place.
  if (Fe3d_PointerUploaded() && (S.x != S.lastx || S.y != S.lasty)) {
    BRAXEL_window(BRAXEL_kBackBuffer);
    BRAXEL_clearwindow();
    Fe3d_DrawImage(Fe3d_Image());
    Fe3d_DrawPointer(S.x - 7, S.y);
    BRAXEL_flushwindow();
    BRAXEL_pageflip();
  }
  S.lastx = S.x;
  S.lasty = S.y;
}

// Leaves lastx and lasty alone, so a later Pointer_Update still sees the move and draws it.
int32_t Pointer_Poll() {
  const int32_t x = S.x, y = S.y;
  read();
  return x != S.x || y != S.y;
}

// Works on the position of the last read and takes the first rectangle that holds it, edges
// excluded. Returns 1 only when the current item changed; a greyed text item leaves the selection
// as it was.
int32_t Pointer_HitTest(MenuScreen* screen) {
  if (!screen) return 0;
  for (int32_t i = 0; i < S.count; i++) {
    const PointerHotSpot& r = S.spots[i];
    if (!(r.x0 < S.x && S.x < r.x1 && r.y0 < S.y && S.y < r.y1)) continue;
    if (r.item == screen->current) return 0;
    const MenuItem* item = screen->items[r.item];
    if (item->kind == MenuItem_kText && (item->flags & MenuItem_kGreyed)) return 0;
    Sfx_PlayFrontEndEffect(1, 45);
    screen->current = int16_t(r.item);
    return 1;
  }
  if (screen->current != Pointer_kNoItem) {
    S.remembered = screen->current;
    screen->current = Pointer_kNoItem;
  }
  return 0;
}

int32_t Pointer_InRect(int32_t x0, int32_t y0, int32_t w, int32_t h) {
  return x0 < S.x && S.x < x0 + w && y0 < S.y && S.y < y0 + h;
}

// Row 0 takes one pixel more than the others: with top 100 and height 20, y 100..120 gives 0 and
// 121 gives 1. There is no upper bound, so the caller checks the row against its list.
int32_t Pointer_Row(int32_t top, int32_t rowHeight) {
  if (S.y < top || rowHeight <= 0) return -1;
  return (S.y - top - 1) / rowHeight;
}

int32_t Pointer_Clicked() {
  read();
  if (S.clicks <= 0) return 0;
  // Clicks piled up since the last call count as one.
  S.clicks = 0;
  return 1;
}

void Pointer_Set(int32_t x, int32_t y) {
  QZInput_SetMousePosition(x, y);
  read();
  // The requested position replaces whatever the read returned, until the next read.
  S.x = x, S.y = y;
}

int32_t Pointer_X() { return S.x; }
int32_t Pointer_Y() { return S.y; }
int32_t Pointer_RememberedItem() { return S.remembered; }
void Pointer_SetRememberedItem(int32_t item) { S.remembered = item; }

void Pointer_SetLimits(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { QZInput_SetMouseLimits(x0, y0, x1, y1); }
