// The built-in tile-renderer back end: the driver operations over the card
// library SGL.DLL (lib/gfx/cardlib.h says where it is looked for) with the
// display object for the screen, row 2 of the driver table. Display changes
// run on the window thread through handlers registered with the host record
// (state 19), or at once when the caller owns the window. Without the
// library it reports no hardware: is and init give 0 and nothing is drawn.
#pragma once

#include <cstdint>

#include "include/braxel.h"

// The row's operations in slot order (every slot filled).
extern const BraxelOp powervrops[BRAXEL_kSlots];
#define POWERVR_ROW(OP)                                                                                          \
  {                                                                                                              \
    OP(POWERVR_about), OP(POWERVR_is), OP(POWERVR_init), OP(POWERVR_restore), OP(POWERVR_selectdisplay),         \
        OP(POWERVR_setvideomode), OP(POWERVR_talloc), OP(POWERVR_tupdate), OP(POWERVR_treset),                   \
        OP(POWERVR_window), OP(POWERVR_clearwindow), OP(POWERVR_flushwindow), OP(POWERVR_pageflip),              \
        OP(POWERVR_idle), OP(POWERVR_sync), OP(POWERVR_clip), OP(POWERVR_setstate), OP(POWERVR_settexture),      \
        OP(POWERVR_lockwindow), OP(POWERVR_unlockwindow), OP(POWERVR_readrect), OP(POWERVR_writerect),           \
        OP(POWERVR_drawquad), OP(POWERVR_drawquadmesh), OP(POWERVR_drawquadstrip), OP(POWERVR_drawtri),          \
        OP(POWERVR_drawtrimesh), OP(POWERVR_drawtristrip), OP(POWERVR_drawtrifan), OP(POWERVR_drawline),         \
        OP(POWERVR_drawlinemesh), OP(POWERVR_drawlinestrip), OP(POWERVR_drawpoint), OP(POWERVR_drawpointmesh),   \
        OP(POWERVR_drawpointstrip)                                                                               \
  }

// The format code of a display mode's colour masks (0 when unknown).
uint32_t powervrformatcode(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// The texels of a square 16-bit texture in the card's order: 5-6-5 (format
// 4) loses green's low bit, 1-5-5-5 (3) is kept, 4-4-4-4 (7) has its alpha
// nibble inverted; mipmapped, each further level averages 2x2 blocks per
// channel with rounding. out holds every level, largest first.
void powervrtexels(const uint16_t* texels, int32_t side, int32_t format, bool mipmapped, uint16_t* out);
// The last message the back end reported ("" for none).
const char* powervrlastmessage();

const BraxelCaps* POWERVR_about();
int32_t POWERVR_is();
int32_t POWERVR_init();
int32_t POWERVR_restore();
int32_t POWERVR_selectdisplay(int32_t display);
int32_t POWERVR_setvideomode(int32_t mode, int32_t buffers, int32_t unused);
BraxelTexture POWERVR_talloc(int32_t width, int32_t height, int32_t format, int32_t unused, int32_t flags);
BraxelTexture POWERVR_tupdate(BraxelTexture texture, const void* texels, const uint32_t* palette);
int32_t POWERVR_treset();
int32_t POWERVR_window(int32_t n);
int32_t POWERVR_clearwindow();
int32_t POWERVR_flushwindow();
int32_t POWERVR_pageflip();
int32_t POWERVR_idle();
int32_t POWERVR_sync(int32_t once);
int32_t POWERVR_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t POWERVR_setstate(int32_t key, intptr_t value);
int32_t POWERVR_settexture(BraxelTexture texture);
BraxelLock* POWERVR_lockwindow();
int32_t POWERVR_unlockwindow(BraxelLock* lock);
int32_t POWERVR_readrect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
int32_t POWERVR_writerect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
int32_t POWERVR_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d);
int32_t POWERVR_drawquadmesh(int32_t count, const BraxelVertex* vertices, const void* quads);
int32_t POWERVR_drawquadstrip(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t POWERVR_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
int32_t POWERVR_drawtrimesh(int32_t count, const BraxelVertex* vertices, const void* triangles);
int32_t POWERVR_drawtristrip(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t POWERVR_drawtrifan(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t POWERVR_drawline(const BraxelVertex* a, const BraxelVertex* b);
int32_t POWERVR_drawlinemesh(int32_t count, const BraxelVertex* vertices, const void* pairs);
int32_t POWERVR_drawlinestrip(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t POWERVR_drawpoint(const BraxelVertex* a);
int32_t POWERVR_drawpointmesh(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t POWERVR_drawpointstrip(int32_t count, const BraxelVertex* vertices);
