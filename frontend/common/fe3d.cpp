/*
 * Shows the 640x480 front end through textured quads: software drawing goes into one 16-bit image,
 * which is cut into 32x32 tiles, uploaded and drawn to the back buffer before a page flip.
 * Windows, texture handles and animation phases live in the single state S. Fe3d_Init makes the
 * images; Fe3d_ResetTextures drops the textures, after which Fe3d_AllocTextures and the upload
 * functions must run again before the matching draws. Transitions work on two uploaded screen
 * sets, with set 0 drawn over set 1. Code that selects a working window has to select the
 * front-end image again afterwards, since drawing goes to the current window.
 */
#include "frontend/common/fe3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/common/fetext.h"
#include "frontend/common/pointer.h"
#include "frontend/common/fesettings.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "include/compat.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/font.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/fixmath.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

// Held within 1.0 to 2.3 by Fe3d_ApplyGamma.
float Fe3d_gGamma = 1.5f;
int32_t Fe3d_gActive = 0;

namespace {

constexpr int32_t kTile = 32;
// 20 by 15 tiles of 32 cover 640x480 exactly.
constexpr int32_t kColumns = 20, kRows = 15, kSetTiles = kColumns * kRows;
constexpr int32_t kPreviewColumns = 10, kPreviewRows = 5, kPreviewTiles = kPreviewColumns * kPreviewRows;
// 224 small glyphs for codes 32 to 255, then 26 large capitals at 224 to 249, the large space at
// 250 and large code 214 at 251.
constexpr int32_t kGlyphs = 252;
// Five rows of 51 use 255 of an atlas's 256 rows.
constexpr int32_t kAtlasRow = 51;
constexpr int32_t kStateTexture = 1, kStateCull = 2, kStateGamma = 101;
constexpr int32_t kFormat1555 = 3, kFormat565 = 4, kFormat4444 = 7;
// Index into keydowntable; holding this key makes the transitions slide instead of squeeze.
constexpr int32_t kScanS = 0x1F;

// Where a character's cell lies in the font atlases. Width 0 marks a character with no glyph.
struct Glyph {
  int32_t texture, x, y, width;
  int32_t height;  // rows of the cell the font drew
};

// The images are owned here and freed by Fe3d_Shutdown. Texture handles are not freed singly:
// BRAXEL_treset drops them together and Fe3d_ResetTextures zeroes them.
struct State {
  ImageWindow* image = nullptr;  // the front-end image
  ImageWindow* tile = nullptr;
  ImageWindow* scratch = nullptr;  // 640x480 16-bit, for screen sets
  BraxelTexture tileTexture = 0;
  BraxelTexture pointer = 0;
  BraxelTexture sets[2][kSetTiles] = {};
  // The page last uploaded to each set, compared by address to skip a repeated upload.
  const void* setPage[2] = {};
  BraxelTexture fonts[3] = {};
  Glyph glyphs[kGlyphs] = {};
  BraxelTexture preview[2][kPreviewTiles] = {};
  BraxelTexture panel[6] = {};
  int32_t panelX[6] = {}, panelY[6] = {};
  BraxelTexture highlight = 0;
  int32_t textures = 0;
  // The panel entries' pulse: counter, start tick, link mode, race type,
  // selection.
  int32_t panelD = 1024, panelTick = 0, panelComm = -1, panelRace = -1, panelSel = -2;
  // Phase 1024 means at rest, below it the pulse is running.
  int32_t highlightE = 1024, highlightTick = 0;
  int32_t lastFrameTick = 0;
} S;

// Allocation goes through here so that S.textures keeps the count since the last reset.
BraxelTexture talloc(int32_t w, int32_t h, int32_t format) {
  S.textures++;
  return BRAXEL_talloc(w, h, format, 0, 0);
}

// rowrun holds byte offsets from base, so the sum is taken before the cast to pixels.
uint16_t* row16(ImageWindow* w, int32_t y) { return reinterpret_cast<uint16_t*>(w->base + w->rowrun[y]); }
uint32_t* row32(ImageWindow* w, int32_t y) { return reinterpret_cast<uint32_t*>(w->base + w->rowrun[y]); }

void selectimage(ImageWindow* w) {
  if (w) setwindow(w);
}

// The quad (x0, y0)-(x1, y1) with the texture, its left edge in one colour
// and its right in another.
void quad(BraxelTexture texture, float x0, float y0, float x1, float y1, uint32_t left, uint32_t right,
          float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
  BraxelVertex v[4] = {};
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  for (int k = 0; k < 4; k++) {
    v[k].x = xs[k];
    v[k].y = ys[k];
    v[k].z = 1.0f;
    v[k].oow = 1.0f;
    // Corners 1 and 2 are the right edge; the colours blend across the quad, which is what the
    // shaded screen sets build on.
    v[k].colour = k == 1 || k == 2 ? right : left;
    v[k].u = us[k];
    v[k].v = vs[k];
  }
  static const uint32_t kIndices[4] = {0, 1, 2, 3};
  BRAXEL_setstate(kStateTexture, static_cast<intptr_t>(texture));
  if (Compat_gHooks.drawquadmeshasquads)
    Compat_gHooks.drawquadmeshasquads(1, v, kIndices);
  else
    BRAXEL_drawquadmesh(1, v, kIndices);
}

// Transition frames come at most one a timer tick, so they take time to
// see; without a running timer they do not wait.
void pace() {
  // With no timer the tick would not change and each frame would sleep its full hundred rounds.
  if (tickspersecond.load() <= 0) return;
  // The bound of 100 rounds keeps a stalled tick from hanging a transition.
  for (int i = 0; i < 100 && readtickcount() == S.lastFrameTick; i++) sleepms(1);
  S.lastFrameTick = readtickcount();
}

// One complete transition frame, from clearing the back buffer to the flip; draw must just add
// quads, not flip by itself.
template <typename F>
void frame(F draw) {
  BRAXEL_window(BRAXEL_kBackBuffer);
  BRAXEL_clearwindow();
  draw();
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
  pace();
}

// Leaves the new window selected and cleared, so a caller can draw at once but must select the
// front-end image when done. Returns null when no window could be made.
ImageWindow* image(int32_t w, int32_t h, int32_t depth) {
  ImageWindow* win = makewindow(w, h, depth, gfxmemflags);
  if (win) {
    setwindow(win);
    fillclip(0);
  }
  return win;
}

// Also clears the caller's pointer, which lets Fe3d_Init make the image anew and makes a second
// call do nothing.
void freeimage(ImageWindow*& w) {
  if (w) removewindow(w);
  w = nullptr;
}

// Upload of a 16-bit area of a window, converted to 1-5-5-5.
void upload1555(BraxelTexture t, ImageWindow* src, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Holds at most 128x128 pixels, packed w to a row, so w and h must match the texture's own size.
  static uint16_t buffer[128 * 128];
  for (int32_t j = 0; j < h; j++) {
    const uint16_t* r = row16(src, y + j) + x;
    for (int32_t i = 0; i < w; i++) buffer[j * w + i] = Fe3d_565To1555(r[i]);
  }
  BRAXEL_tupdate(t, buffer, nullptr);
}

// The sine of a 1024-step circle, full scale 65536.
int32_t sine1024(int32_t d) {
  Fixed s = 0, c = 0;
  fixsincostab(static_cast<Angle1024>(d & 1023), s, c);
  return s;
}

}  // namespace

// Black becomes 0, which is transparent; other colours get the opaque bit. The shift moves red and
// the top five green bits into place and drops green's lowest bit: 0x07E0 gives 0x83E0.
uint16_t Fe3d_565To1555(uint16_t p) {
  if (p == 0) return 0;
  return uint16_t(0x8000 | (p >> 1 & 0x7FE0) | (p & 0x1F));
}

// Alpha under the threshold gives 0. Unlike the 565 version, black that passes stays opaque as
// 0x8000; 0xFFFF0000 gives 0xFC00.
uint16_t Fe3d_8888To1555(uint32_t argb, uint32_t threshold) {
  if ((argb >> 24) < threshold) return 0;
  return uint16_t(0x8000 | (argb >> 9 & 0x7C00) | (argb >> 6 & 0x03E0) | (argb >> 3 & 0x001F));
}

// Keeps the top four bits of each channel: 0x80FF4020 gives 0x8F42.
uint16_t Fe3d_8888To4444(uint32_t argb) {
  return uint16_t((argb >> 16 & 0xF000) | (argb >> 12 & 0x0F00) | (argb >> 8 & 0x00F0) | (argb >> 4 & 0x000F));
}

// ---- Start and end -------------------------------------------------------------

void Fe3d_Init(int32_t resetTextures, int32_t clear) {
  Fe3d_gActive = 1;
  if (resetTextures) Fe3d_ResetTextures();
  // Both buffers are cleared so that the first flip cannot bring up an old picture, and the back
  // buffer is left selected for drawing.
  BRAXEL_window(BRAXEL_kBackBuffer);
  if (clear) BRAXEL_clearwindow();
  BRAXEL_window(BRAXEL_kFrontBuffer);
  if (clear) BRAXEL_clearwindow();
  BRAXEL_window(BRAXEL_kBackBuffer);
  // Kept across repeated calls, so what is already in the image survives another Fe3d_Init.
  if (!S.image) S.image = image(640, 480, 16);
  if (!S.tile) S.tile = image(kTile, kTile, 16);
  selectimage(S.image);
}

void Fe3d_Shutdown() {
  Fe3d_gActive = 0;
  unlockdisplay();
  freeimage(S.image);
  freeimage(S.tile);
  freeimage(S.scratch);
  S.setPage[0] = S.setPage[1] = nullptr;
}

// Null before Fe3d_Init and after Fe3d_Shutdown, so callers have to check.
ImageWindow* Fe3d_Image() { return S.image; }
void Fe3d_SelectImage() { selectimage(S.image); }

// The handles are dead after BRAXEL_treset, so they are zeroed along with the remembered pages;
// otherwise Fe3d_UploadScreenSet would skip a page whose texels are gone. The tile texture is made
// again at once because Fe3d_PresentFrame needs it.
void Fe3d_ResetTextures() {
  BRAXEL_treset();
  const int32_t panelD = S.panelD;
  std::memset(S.sets, 0, sizeof S.sets);
  std::memset(S.fonts, 0, sizeof S.fonts);
  std::memset(S.preview, 0, sizeof S.preview);
  std::memset(S.panel, 0, sizeof S.panel);
  S.highlight = 0;
  S.pointer = 0;
  S.setPage[0] = S.setPage[1] = nullptr;
  S.textures = 0;
  S.panelD = panelD;
  S.tileTexture = talloc(kTile, kTile, kFormat565);
}

int32_t Fe3d_TextureCount() { return S.textures; }

// Expects a fresh reset. A menu screen gets the preview and panel textures, another screen the
// highlight, so uploads and draws must match the kind chosen. With the tile texture, the count
// comes to 710 for a menu screen and 605 otherwise.
void Fe3d_AllocTextures(int32_t menuScreen) {
  for (auto& set : S.sets)
    for (BraxelTexture& t : set) t = talloc(kTile, kTile, kFormat1555);
  for (BraxelTexture& t : S.fonts) t = talloc(256, 256, kFormat4444);
  Fe3d_BuildFontAtlases();
  if (menuScreen) {
    for (BraxelTexture& t : S.preview[0]) t = talloc(kTile, kTile, kFormat4444);
    for (BraxelTexture& t : S.preview[1]) t = talloc(kTile, kTile, kFormat1555);
    for (BraxelTexture& t : S.panel) t = talloc(128, 128, kFormat1555);
  } else {
    S.highlight = talloc(256, 256, kFormat1555);
  }
  BRAXEL_setstate(kStateCull, 0);
}

// ---- Frames ------------------------------------------------------------------------

void Fe3d_ClearFrame() {
  selectimage(S.image);
  BRAXEL_sync(0);
  BRAXEL_window(BRAXEL_kBackBuffer);
  BRAXEL_clearwindow();
}

void Fe3d_FrameIfActive() {
  if (Fe3d_gActive) Fe3d_ClearFrame();
}

void Fe3d_PresentFrame() {
  // A screenshot in between may have left the front buffer selected.
  BRAXEL_window(BRAXEL_kBackBuffer);
  Fe3d_DrawImage(S.image);
  // Drawn after the image so that it lies on top. The shape starts 7 pixels left of the pointer's
  // x, putting the pointed place in its column 7.
  if (Front_gPointerOn) Fe3d_DrawPointer(Pointer_X() - 7, Pointer_Y());
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
}

// A single texture serves the 300 tiles: it is filled and drawn before the next tile's pixels go
// in, so upload and quad must stay paired in this order.
void Fe3d_DrawScreenTiles() {
  if (!S.image) return;
  static uint16_t texels[kTile * kTile];
  for (int32_t y = 0; y < 480; y += kTile)
    for (int32_t x = 0; x < 640; x += kTile) {
      for (int32_t j = 0; j < kTile; j++) std::memcpy(texels + j * kTile, row16(S.image, y + j) + x, 2 * kTile);
      if (S.tile)
        for (int32_t j = 0; j < kTile; j++) std::memcpy(row16(S.tile, j), texels + j * kTile, 2 * kTile);
      BRAXEL_tupdate(S.tileTexture, texels, nullptr);
      quad(S.tileTexture, float(x), float(y), float(x + kTile), float(y + kTile), 0xFFFFFFFF, 0xFFFFFFFF);
    }
}

void Fe3d_DrawImage(const ImageWindow* img) {
  if (!img) return;
  if (img->width == 640 && img->height == 480 && img == S.image) {
    Fe3d_DrawScreenTiles();
    return;
  }
  if (img->width == 640 && img->height == 480 && img->depth == 16) {
    // The tile loop reads S.image, so another full-size image takes its place for the call and the
    // real one is put back.
    ImageWindow* keep = S.image;
    S.image = const_cast<ImageWindow*>(img);
    Fe3d_DrawScreenTiles();
    S.image = keep;
    return;
  }
  // Scaled to the tile texture by nearest pixels.
  if (img->width <= 0 || img->height <= 0) return;
  static uint16_t texels[kTile * kTile];
  ImageWindow* src = const_cast<ImageWindow*>(img);
  for (int32_t j = 0; j < kTile; j++)
    for (int32_t i = 0; i < kTile; i++) {
      // A source 64 wide is read at columns 0, 2, 4 and so on; the quad then stretches the 32x32
      // texels back to the image's size.
      const int32_t sx = i * img->width / kTile, sy = j * img->height / kTile;
      texels[j * kTile + i] = img->depth == 32 ? uint16_t(rgbtopixel(row32(src, sy)[sx])) : row16(src, sy)[sx];
    }
  BRAXEL_tupdate(S.tileTexture, texels, nullptr);
  const float x = float(shapexpos(img->base)), y = float(shapeypos(img->base));
  quad(S.tileTexture, x, y, x + float(img->width), y + float(img->height), 0xFFFFFFFF, 0xFFFFFFFF);
}

// ---- Pointer -----------------------------------------------------------------------

void Fe3d_UploadPointer(const void* shape, int32_t menuScreen) {
  // Drops the existing textures first, so the pointer must be uploaded before screen sets,
  // previews, panel entries or the highlight.
  Fe3d_ResetTextures();
  Fe3d_AllocTextures(menuScreen);
  S.pointer = talloc(kTile, kTile, kFormat4444);
  ImageWindow* w = image(kTile, kTile, 32);
  if (w && shape) {
    if (screendepth == 8) fillclip(255);
    copyshape(shape, 0, 0);
    static uint16_t texels[kTile * kTile];
    for (int32_t j = 0; j < kTile; j++)
      for (int32_t i = 0; i < kTile; i++) texels[j * kTile + i] = Fe3d_8888To4444(row32(w, j)[i]);
    BRAXEL_tupdate(S.pointer, texels, nullptr);
  }
  freeimage(w);
  selectimage(S.image);
}

int32_t Fe3d_PointerUploaded() { return S.pointer != 0; }

void Fe3d_DrawPointer(int32_t x, int32_t y) {
  // Nothing is drawn until Fe3d_UploadPointer has run since the last reset.
  if (!S.pointer) return;
  quad(S.pointer, float(x), float(y), float(x + kTile), float(y + kTile), 0xFFFFFFFF, 0xFFFFFFFF);
}

// ---- Texture fonts -------------------------------------------------------------------

namespace {

// Glyphs are drawn white on black; the grey becomes the coverage.
void uploadatlas(BraxelTexture t, ImageWindow* w) {
  static uint16_t texels[256 * 256];
  for (int32_t j = 0; j < 256; j++)
    for (int32_t i = 0; i < 256; i++) {
      const uint32_t p = row32(w, j)[i];
      const uint32_t grey = std::max({p >> 16 & 255, p >> 8 & 255, p & 255});
      // The texel stays white and the grey goes into alpha, so the quad's colour tints the text:
      // grey 0x80 gives 0x8FFF.
      texels[j * 256 + i] = Fe3d_8888To4444(grey << 24 | 0xFFFFFF);
    }
  BRAXEL_tupdate(t, texels, nullptr);
}

}  // namespace

void Fe3d_BuildFontAtlases() {
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%sswiss36a.ffn", PathTable[21] ? PathTable[21] : "");
  void* large = loadfile(name, 0);
  // A large font that is null is skipped by the builder, so the small glyphs are still made.
  if (!Fe3d_BuildFontAtlasesFrom(Font_File(18), large)) Front_ReportBadFile(name, "the glyphs do not fit the three font textures");
  // The glyphs are in the textures by now, so the font file is no longer needed.
  if (large) freemem(large);
}

int32_t Fe3d_BuildFontAtlasesFrom(const void* small, const void* large) {
  std::memset(S.glyphs, 0, sizeof S.glyphs);
  // Building changes the current font and text colours; the caller's are put back at the end.
  uint8_t saved[kTextStateSize];
  savefontstate(saved);
  ImageWindow* w = image(256, 256, 32);
  if (!w) return 0;
  int32_t texture = 0, x = 0, y = 0;
  bool full = false;
  // Packs cells from left to right in rows of 51. Rows start at 0, 51, 102, 153 and 204; the next
  // would start at 255, past the limit of 205, so the atlas is uploaded and a new one begun. After
  // the third, further glyphs are skipped and the result is 0.
  auto place = [&](const void* font, uint8_t code, int32_t index) {
    if (!font || full || !setfont(static_cast<const FontFile*>(font))) return;
    const char one[2] = {char(code), 0};
    const int32_t width = std::clamp(textwidth(one), 0, 255);
    if (x + width >= 256) {
      x = 0;
      y += kAtlasRow;
      if (y > 256 - kAtlasRow) {
        uploadatlas(S.fonts[texture], w);
        fillclip(0);
        y = 0;
        if (++texture >= 3) {
          full = true;
          return;
        }
      }
    }
    settextcolor(rgbtopixel(0xFFFFFFFF), rgbtopixel(0xFF000000));
    drawtextat(one, x, y);
    S.glyphs[index] = {texture, x, y, width, std::clamp(fontlineheight(), 1, kAtlasRow)};
    x += width;
  };
  for (int32_t c = 32; c < 256; c++) place(small, uint8_t(c), c - 32);
  for (int32_t c = 'A'; c <= 'Z'; c++) place(large, uint8_t(c), 224 + c - 'A');
  place(large, ' ', 250);
  place(large, 214, 251);
  // The last atlas is usually only partly filled and has not been uploaded by the packing.
  if (!full) uploadatlas(S.fonts[texture], w);
  restorefontstate(saved);
  freeimage(w);
  selectimage(S.image);
  return full ? 0 : 1;
}

// Returns 1 when the glyph has a width; an index out of range gives 0 and leaves the outputs
// alone.
int32_t Fe3d_GlyphPlace(int32_t index, int32_t* texture, int32_t* x, int32_t* y, int32_t* width) {
  if (index < 0 || index >= kGlyphs) return 0;
  const Glyph& g = S.glyphs[index];
  if (texture) *texture = g.texture;
  if (x) *x = g.x;
  if (y) *y = g.y;
  if (width) *width = g.width;
  return g.width > 0;
}

int32_t Fe3d_GlyphIndex(uint8_t c, int32_t font) {
  if (font == 36) {
    if (c == ' ') return 250;
    if (c == 214) return 251;
    // Maps 'A' to 224 and 'Z' to 249, where the large capitals were placed.
    return (c + 159) % 256;
  }
  // Codes under 32 come out negative and are refused by Fe3d_GlyphPlace.
  return c - 32;
}

namespace {

// Draws one cell and returns how far to move right. ow and oh are the size on the screen, srcw and
// srch the part of the atlas read, so font sizes without a cell of their own are scaled from the
// small glyphs.
int32_t drawglyph(BraxelTexture texture, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t x, int32_t y,
                  uint32_t colour, uint8_t c, int32_t font) {
  float ow = float(w), oh = 51, fx = float(sx + 1), fy = float(sy), srcw = float(w), srch = 51, yoff = 0;
  float advance = float(w);
  switch (font) {
    case 36:
      ow = float(w - 1), oh = 50, fx = float(sx + 1), fy = float(sy + 3), yoff = 4, srcw = float(w - 1), srch = 50;
      advance = ow + 1;
      break;
    case 16:
      // Half size: a cell 20 wide is drawn 10 wide and 25 high.
      ow = float(w / 2), oh = 25, fx = float(sx + 1), fy = float(sy + 4), yoff = 3;
      advance = ow;
      break;
    case 13:
      // Three quarters of the width: a cell 20 wide gives 10 + 5 = 15, drawn 37 high.
      ow = float(w / 2 + w / 4), oh = 25 + 12, fx = float(sx);
      advance = ow;
      break;
    default:
      if (font == 18 && c == 'E') fx -= 0.5f;
      if (font == 18 && c >= 'A' && c <= 'Z') fy -= 0.5f;
      break;
  }
  // The filter reads one row past the last sampled; the rows below what the
  // font drew are empty, so the quad stops short of them rather than
  // picking up the tops of the glyphs in the next row of cells.
  const float last = float(sy + h - 1) - fy;
  if (last > 0 && srch > last) {
    // The height on the screen shrinks with the rows read, so the scale stays the same. With a
    // font 40 high and fy at the cell's top, 39 rows are read and 51 becomes 39.
    oh *= last / srch;
    srch = last;
  }
  quad(texture, float(x), float(y) + yoff, float(x) + ow, float(y) + yoff + oh, colour, colour, (fx + 0.5f) / 256,
       (fy + 0.5f) / 256, (fx + srcw + 0.5f) / 256, (fy + srch + 0.5f) / 256);
  return int32_t(advance);
}

}  // namespace

void Fe3d_DrawText(const char* text, int32_t x, int32_t y) {
  if (!text) return;
  const int32_t font = Font_Current();
  const uint32_t colour = 0xFF000000 | Front_TextColour();
  // Read as unsigned bytes, so accented letters above 127 do not turn into negative indexes.
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
    int32_t t = 0, gx = 0, gy = 0, w = 0;
    // A character without a glyph is skipped and takes no room.
    if (!Fe3d_GlyphPlace(Fe3d_GlyphIndex(*p, font), &t, &gx, &gy, &w)) continue;
    x += drawglyph(S.fonts[t], w, S.glyphs[Fe3d_GlyphIndex(*p, font)].height, gx, gy, x, y, colour, *p, font);
  }
}

// ---- Screen sets --------------------------------------------------------------------

void Fe3d_UploadScreenSet(const void* page, int32_t set) {
  if (set < 0 || set > 1 || !page) return;
  // The front-end image is uploaded again each time because its pixels change behind the same
  // address. Another page has to keep its contents while it stays at one address, or the old
  // picture remains in the set.
  if (page == S.setPage[set] && page != static_cast<const void*>(S.image)) return;
  if (!S.scratch) S.scratch = image(640, 480, 16);
  if (!S.scratch) return;
  setwindow(S.scratch);
  fillclip(screendepth == 8 ? 255 : 0);
  // An image window is a shape with its position at 0, 0.
  const void* shape = page == static_cast<const void*>(S.image) ? static_cast<const void*>(S.image->base) : page;
  copyshapepos(shape);
  for (int32_t j = 0; j < kRows; j++)
    for (int32_t i = 0; i < kColumns; i++) upload1555(S.sets[set][j * kColumns + i], S.scratch, i * kTile, j * kTile, kTile, kTile);
  S.setPage[set] = page;
  selectimage(S.image);
}

// tile is the width a column is drawn at while the height stays 32: at 16 the whole page is
// squeezed into the left 320 pixels.
void Fe3d_DrawScreenSet(int32_t set, int32_t xoffset, int32_t yoffset, int32_t tile, uint32_t colour) {
  if (set < 0 || set > 1) return;
  for (int32_t j = 0; j < kRows; j++)
    for (int32_t i = 0; i < kColumns; i++) {
      const float x = float(xoffset + i * tile), y = float(yoffset + j * kTile);
      quad(S.sets[set][j * kColumns + i], x, y, x + float(tile), y + kTile, colour, colour);
    }
}

// The right edge of a column equals the left edge of the next, so no seams show. At level 150 the
// base is 53; rising, column 5 runs from 233 to 221 and column 6 starts at 221. Rising is
// brightest at the left, the other way at the right. Level -1 means unshaded.
int32_t Fe3d_ShadedGrey(int32_t column, int32_t edge, int32_t low, int32_t high, int32_t rising, int32_t level) {
  if (level == -1) return 255;
  const int32_t l = level * 2 - 247;
  const int32_t grey = rising ? l + (edge ? 228 : 240) - 12 * column : l + 12 * column + (edge ? 12 : 0);
  return std::clamp(grey, low, high);
}

void Fe3d_DrawScreenSetShaded(int32_t set, int32_t xoffset, int32_t column, int32_t low, int32_t high,
                              int32_t rising, int32_t level) {
  if (set < 0 || set > 1) return;
  for (int32_t i = 0; i < kColumns; i++) {
    const uint32_t left = 0xFF000000 + uint32_t(Fe3d_ShadedGrey(i, 0, low, high, rising, level)) * 0x010101;
    const uint32_t right = 0xFF000000 + uint32_t(Fe3d_ShadedGrey(i, 1, low, high, rising, level)) * 0x010101;
    for (int32_t j = 0; j < kRows; j++) {
      const float x = float(xoffset + i * column), y = float(j * kTile);
      quad(S.sets[set][j * kColumns + i], x, y, x + float(column), y + kTile, left, right);
    }
  }
}

// ---- Transitions ----------------------------------------------------------------------

void Fe3d_FadeOut() {
  Platform_Trace("Fe3d_FadeOut");
  // 24 frames. Rising shading darkens the right columns first, so the dark moves in from the
  // right. Set 1 goes first because set 0's transparent texels let it show through.
  for (int32_t level = 250; level >= 20; level -= 10)
    frame([&] {
      Fe3d_DrawScreenSetShaded(1, 0, kTile, 0, 255, 1, level);
      Fe3d_DrawScreenSetShaded(0, 0, kTile, 0, 255, 1, level);
    });
}

void Fe3d_FadeDown(int32_t level, int32_t low, int32_t rising, int32_t withPanel) {
  Platform_Trace("Fe3d_FadeDown");
  // Stops at half the starting level: from 200 it runs 200 to 100 in 11 frames. Set 0 keeps its
  // full brightness, so just the page behind dims.
  for (int32_t l = level; l >= level / 2; l -= 10)
    frame([&] {
      Fe3d_DrawScreenSetShaded(1, 0, kTile, low, 255, rising, l);
      Fe3d_DrawScreenSet(0, 0, 0, kTile, 0xFFFFFFFF);
      if (withPanel) Fe3d_DrawPanelEntries(-1, readtickcount());
    });
}

void Fe3d_FadeUp(int32_t low, int32_t high, int32_t rising, int32_t withPanel) {
  Platform_Trace("Fe3d_FadeUp");
  // low is both the first level and the darkest grey allowed: from 100 it runs to 250 in 16
  // frames.
  for (int32_t l = low; l <= 255; l += 10)
    frame([&] {
      Fe3d_DrawScreenSetShaded(1, 0, kTile, low, high, rising, l);
      Fe3d_DrawScreenSet(0, 0, 0, kTile, 0xFFFFFFFF);
      if (withPanel) Fe3d_DrawPanelEntries(-1, readtickcount());
    });
}

void Fe3d_TransitionOut(int32_t set) {
  Platform_Trace("Fe3d_TransitionOut");
  if (keydowntable[kScanS].load()) {
    for (int32_t x = 0; x >= -324; x -= 12) frame([&] { Fe3d_DrawScreenSet(set, x, 0, kTile, 0xFFFFFFFF); });
    return;
  }
  // The columns narrow from 32 to 0, so the page shrinks towards the left edge in 33 frames.
  for (int32_t w = kTile; w >= 0; w--) frame([&] { Fe3d_DrawScreenSet(set, 0, 0, w, 0xFFFFFFFF); });
}

void Fe3d_TransitionIn(int32_t set) {
  Platform_Trace("Fe3d_TransitionIn");
  BRAXEL_setstate(BRAXEL_kStateBackground, 0);
  if (keydowntable[kScanS].load()) {
    for (int32_t x = -312; x <= 0; x += 12) frame([&] { Fe3d_DrawScreenSet(set, x, 0, kTile, 0xFFFFFFFF); });
    return;
  }
  for (int32_t w = 0; w <= kTile; w++) frame([&] { Fe3d_DrawScreenSet(set, 0, 0, w, 0xFFFFFFFF); });
}

// ---- Preview ------------------------------------------------------------------------------

void Fe3d_UploadPreview(void (*draw)()) {
  // image() leaves its new window selected, so the same draw callback fills first the 32-bit
  // window and then the 16-bit one. Of the 384 columns, the first 320 are uploaded.
  ImageWindow* full = image(384, 160, 32);
  if (full && draw) draw();
  ImageWindow* plain = image(384, 160, 16);
  if (plain && draw) draw();
  static uint16_t texels[kTile * kTile];
  for (int32_t j = 0; j < kPreviewRows && full && plain; j++)
    for (int32_t i = 0; i < kPreviewColumns; i++) {
      const int32_t n = j * kPreviewColumns + i;
      for (int32_t y = 0; y < kTile; y++)
        for (int32_t x = 0; x < kTile; x++) texels[y * kTile + x] = Fe3d_8888To4444(row32(full, j * kTile + y)[i * kTile + x]);
      BRAXEL_tupdate(S.preview[0][n], texels, nullptr);
      upload1555(S.preview[1][n], plain, i * kTile, j * kTile, kTile, kTile);
    }
  freeimage(full);
  freeimage(plain);
  selectimage(S.image);
}

void Fe3d_DrawPreview(int32_t x, int32_t y) {
  for (int32_t j = 0; j < kPreviewRows; j++)
    for (int32_t i = 0; i < kPreviewColumns; i++) {
      const float px = float(x + kTile * i), py = float(y + kTile * j);
      // The 4-4-4-4 layer goes down first and the 1-5-5-5 layer over it.
      for (int32_t layer = 0; layer < 2; layer++)
        quad(S.preview[layer][j * kPreviewColumns + i], px, py, px + kTile, py + kTile, 0xFFFFFFFF, 0xFFFFFFFF);
    }
}

// ---- Side-panel entries and the highlight ------------------------------------------------------

void Fe3d_UploadPanelEntry(int32_t index, const void* shape, int32_t x, int32_t y) {
  if (index < 0 || index >= 6) return;
  S.panelX[index] = x;
  S.panelY[index] = y;
  // A position of 0, 0 turns the entry off: the zero y just stored makes the draw functions pass
  // over it.
  if (!x && !y) return;
  ImageWindow* w = image(128, 128, 16);
  if (!w) return;
  // The texture covers the strip from x = 510, so a shape at x 530 lands in column 20. Its y is
  // applied later by the quad, which is centred on 574 = 510 + 64.
  if (shape) blendshape(shape, x - 510, 0, 255);
  upload1555(S.panel[index], w, 0, 0, 128, 128);
  freeimage(w);
  selectimage(S.image);
}

// Turns a phase into a width and a brightness. The width follows the sine's size, so 0 to 1023
// opens and closes twice: with full width 64, phase 256 gives 64 and phase 512 gives 0. The grey
// falls or rises by quarters and is cut to a fourth in the middle half: 600 gives (255 - 88) / 4 =
// 41, and 900 gives 132. fullwidth must not be 0.
void Fe3d_Pulse(int32_t d, int32_t fullwidth, int32_t* halfwidth, int32_t* grey) {
  if (d >= 1024) {
    *halfwidth = fullwidth;
    *grey = 255;
    return;
  }
  *halfwidth = std::abs(sine1024(d)) / (65536 / fullwidth);
  int32_t g = d & 255;
  if (d < 256 || (d >= 512 && d < 768)) g = 255 - g;
  if (d >= 256 && d < 768) g /= 4;
  *grey = g;
}

int32_t Fe3d_DrawPanelEntries(int32_t selected, int32_t tick) {
  const int32_t comm = Front_gSettings.bytes[FeSettings_kCommMode], race = Front_gSettings.bytes[FeSettings_kRaceType];
  // A tick that has not moved on, or a change of link mode or race type, starts the pulse afresh;
  // a mere change of selection ends it at rest.
  if (tick <= S.panelTick || comm != S.panelComm || race != S.panelRace) {
    S.panelTick = tick, S.panelComm = comm, S.panelRace = race, S.panelSel = selected;
    S.panelD = 0;
  } else if (selected != S.panelSel) {
    S.panelSel = selected;
    S.panelD = 1024;
  }
  // Begins after 40 ticks, then moves 10 a call, so 103 calls reach 1024 and the speed follows the
  // frame rate.
  if (tick - S.panelTick > 40 && S.panelD < 1024) S.panelD = std::min(1024, S.panelD + 10);
  for (int32_t i = 0; i < 6; i++) {
    if (!S.panelY[i]) continue;
    const float y = float(S.panelY[i]);
    // The selection counts from entry 1, and selection 0 also takes entry 0 with it. With -1
    // nothing pulses.
    const bool pulses = selected >= 0 && (i == selected + 1 || (selected == 0 && i == 0));
    int32_t half = 64, grey = 255;
    uint32_t colour = 0xFF815412;
    if (pulses) {
      Fe3d_Pulse(S.panelD, 64, &half, &grey);
      colour = 0xFF000000 + uint32_t(grey) * 0x010101;
    }
    quad(S.panel[i], float(574 - half), y, float(574 + half), y + 128, colour, colour);
  }
  // 1 while the pulse still runs, telling the caller that more frames are wanted.
  return S.panelD < 1024;
}

void Fe3d_DrawPanelEntriesTurned(int32_t d) {
  // Widest, 64, at d = 256 and closed at 0 and 512; d is the caller's to advance.
  const int32_t half = std::abs(sine1024(d)) / (65536 / 64);
  for (int32_t i = 0; i < 6; i++) {
    if (!S.panelY[i]) continue;
    const float y = float(S.panelY[i]);
    quad(S.panel[i], float(574 - half), y, float(574 + half), y + 128, 0xFF815412, 0xFF815412);
  }
}

// The highlight texture exists after Fe3d_AllocTextures(0). A 32-bit window is used so that alpha
// is there to test: under 200 a texel becomes transparent.
void Fe3d_UploadHighlight(const void* shape, int32_t x, int32_t y, int32_t ownPosition) {
  ImageWindow* w = image(256, 256, 32);
  if (!w) return;
  if (shape) {
    if (ownPosition)
      keyshapepos(shape);
    else
      keyshape(shape, x, y);
  }
  static uint16_t texels[256 * 256];
  for (int32_t j = 0; j < 256; j++)
    for (int32_t i = 0; i < 256; i++) texels[j * 256 + i] = Fe3d_8888To1555(row32(w, j)[i], 200);
  BRAXEL_tupdate(S.highlight, texels, nullptr);
  freeimage(w);
  selectimage(S.image);
}

int32_t Fe3d_DrawHighlight(int32_t step, int32_t tick, int32_t x, int32_t y) {
  // The pulse starts again when the tick is below the remembered one, as after the tick count was
  // set back.
  if (tick < S.highlightTick) {
    S.highlightTick = tick;
    S.highlightE = 0;
  }
  // step sets the speed: 16 takes 64 calls to run through.
  if (tick - S.highlightTick > 40 && S.highlightE < 1024) S.highlightE = std::min(1024, S.highlightE + step);
  int32_t half = 128, grey = 255;
  Fe3d_Pulse(S.highlightE, 128, &half, &grey);
  const uint32_t colour = 0xFF000000 + uint32_t(grey) * 0x010101;
  quad(S.highlight, float(x + 10 - half), float(y + 134), float(x + 10 + half), float(y + 390), colour, colour);
  return S.highlightE <= 1023;
}

// ---- Movies and gamma ------------------------------------------------------------------------

void Fe3d_MovieBegin() {
  Fe3d_ClearFrame();
  fillclip(0);
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
  // The front end's textures are given up for the movie. Fe3d_MovieEnd does not bring them back,
  // so the page after it has to allocate and upload again.
  Fe3d_ResetTextures();
  Fe3d_ClearFrame();
  fillclip(0);
  Fe3d_ApplyGamma();
}

void Fe3d_DrawTextureQuad(BraxelTexture texture, float x0, float y0, float x1, float y1) {
  quad(texture, x0, y0, x1, y1, 0xFFFFFFFF, 0xFFFFFFFF);
}

void Fe3d_MovieEnd() {
  Fe3d_ClearFrame();
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
  Fe3d_ClearFrame();
  fillclip(0);
}

void Fe3d_StepGamma(int32_t down) {
  // In whole tenths, so that repeated steps land on 1.0 and 2.3 exactly.
  long tenths = std::lround(Fe3d_gGamma * 10.0f);
  // Up from 2.3 wraps to 1.0, and the line below wraps down from 1.0 to 2.3.
  if (down == 0 && ++tenths > 23) tenths = 10;
  if (down != 0 && --tenths < 10) tenths = 23;
  Fe3d_gGamma = static_cast<float>(tenths) / 10.0f;
  Fe3d_ApplyGamma();
}

void Fe3d_ApplyGamma() {
  Fe3d_gGamma = std::clamp(Fe3d_gGamma, 1.0f, 2.3f);
  uint32_t bits;
  // The state takes the float's bit pattern, not its value rounded to an integer: 1.5 is passed as
  // 0x3FC00000.
  std::memcpy(&bits, &Fe3d_gGamma, sizeof bits);
  BRAXEL_setstate(kStateGamma, static_cast<intptr_t>(bits));
}
