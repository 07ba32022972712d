// The front end's drawing through the 3D driver: its pages (and the loading
// screens) are drawn into a memory image with the 2D library and shown as
// 32x32 tiles, each uploaded into one tile texture and drawn as a quad.
#include <cstring>
#include <initializer_list>

#include "frontend/common/front.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/primpacket.h"
#include "include/compat.h"
#include "lib/gfx/imagewin.h"

int32_t Fe3d_gActive = 0;

namespace {

constexpr int32_t kTile = 32;

struct Fe3d {
  ImageWindow* image;  // 640 x 480, 16 bits
  ImageWindow* tile;   // 32 x 32, 16 bits
  BraxelTexture tileTexture;
};
Fe3d gFe = {nullptr, nullptr, 0};

void freeImages() {
  if (gFe.image) removewindow(gFe.image);
  if (gFe.tile) removewindow(gFe.tile);
  gFe.image = gFe.tile = nullptr;
}

// A quad in the front end's way: corners top-left, top-right,
// bottom-right, bottom-left, white, the whole texture, in front of all (the
// depth test may be on); through
// the module's quad-mesh wrapper when it gives one (it scales the layout
// to the display).
void quad(float x0, float y0, float x1, float y1) {
  BraxelVertex v[4] = {};
  const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; k++) {
    v[k].x = xy[k][0], v[k].y = xy[k][1];
    v[k].z = 0.0f, v[k].oow = 1.0f;
    v[k].colour = 0xFFFFFFFFu;
    v[k].u = uv[k][0], v[k].v = uv[k][1];
  }
  // No index list: the corners in order (the index width is a driver
  // state).
  if (Compat_gHooks.drawquadmeshasquads)
    Compat_gHooks.drawquadmeshasquads(1, v, nullptr);
  else
    BRAXEL_drawquadmesh(1, v, nullptr);
}

void drawScreenTiles() {
  if (!gFe.image || !gFe.tile) return;
  BRAXEL_setstate(BRAXEL_kStateTexture, intptr_t(gFe.tileTexture));
  for (int32_t y = 0; y < 480; y += kTile)
    for (int32_t x = 0; x < 640; x += kTile) {
      // The tile's rows straight from the image: both are 16-bit memory
      // images, so the copy is the 2D library's blit without its clipping.
      for (int32_t r = 0; r < kTile; r++)
        std::memcpy(gFe.tile->base + gFe.tile->rowrun[r], gFe.image->base + gFe.image->rowrun[y + r] + 2 * x,
                    kTile * sizeof(uint16_t));
      BRAXEL_tupdate(gFe.tileTexture, gFe.tile->base + gFe.tile->rowrun[0], nullptr);
      quad(float(x), float(y), float(x + kTile), float(y + kTile));
    }
  // The race's executor no longer knows the driver's texture.
  Draw_ForgetTexture();
}

}  // namespace

void Fe3d_Init(int32_t resetTextures, int32_t clear) {
  Fe3d_gActive = 1;
  if (resetTextures) Fe3d_ResetTextures();
  BRAXEL_window(BRAXEL_kBackBuffer);
  if (clear) BRAXEL_clearwindow();
  BRAXEL_window(BRAXEL_kFrontBuffer);
  if (clear) BRAXEL_clearwindow();
  BRAXEL_window(BRAXEL_kBackBuffer);
  if (!gFe.image) gFe.image = makewindow(640, 480, 16, gfxmemflags);
  if (!gFe.tile) gFe.tile = makewindow(kTile, kTile, 16, gfxmemflags);
  for (ImageWindow* w : {gFe.image, gFe.tile}) {
    if (!w) continue;
    setwindow(w);
    fillclip(0);
  }
  unlockdisplay();
}

void Fe3d_Shutdown() {
  Fe3d_gActive = 0;
  freeImages();
}

void Fe3d_ResetTextures() {
  BRAXEL_treset();
  gFe.tileTexture = BRAXEL_talloc(kTile, kTile, BRAXEL_kFormat565, 0, 0);
  Draw_ForgetTexture();
}

ImageWindow* Fe3d_Image() { return gFe.image; }

void Fe3d_ClearFrame() {
  if (gFe.image) setwindow(gFe.image);
  BRAXEL_sync(0);
  BRAXEL_window(BRAXEL_kBackBuffer);
  BRAXEL_clearwindow();
}

void Fe3d_PresentFrame() {
  drawScreenTiles();
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
}
