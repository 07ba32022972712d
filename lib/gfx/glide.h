// The built-in 3D-card back end: the driver operations over the card
// library glide2x.dll (lib/gfx/cardlib.h says where it is looked for), row
// 1 of the driver table as the program is built. Without the library it
// reports no hardware: is and init give 0 and nothing is drawn. Main thread
// only.
#pragma once

#include <cstdint>

#include "include/braxel.h"

// The row's operations in slot order; empty slots (idle, drawquadstrip
// where the row keeps none) are null.
extern const BraxelOp glideops[BRAXEL_kSlots];
// The same row as an initialiser, so the driver table is filled before any
// code runs: OP(f) turns operation f into a slot.
#define GLIDE_ROW(OP)                                                                                      \
  {                                                                                                        \
    OP(GLIDE_about), OP(GLIDE_is), OP(GLIDE_init), OP(GLIDE_restore), OP(GLIDE_selectdisplay),            \
        OP(GLIDE_setvideomode), OP(GLIDE_talloc), OP(GLIDE_tupdate), OP(GLIDE_treset), OP(GLIDE_window),  \
        OP(GLIDE_clearwindow), OP(GLIDE_flushwindow), OP(GLIDE_pageflip), nullptr, OP(GLIDE_sync),        \
        OP(GLIDE_clip), OP(GLIDE_setstate), OP(GLIDE_settexture), OP(GLIDE_lockwindow),                   \
        OP(GLIDE_unlockwindow), OP(GLIDE_readrect), OP(GLIDE_writerect), OP(GLIDE_drawquad),              \
        OP(GLIDE_drawquadmesh), OP(GLIDE_drawquadstrip), OP(GLIDE_drawtri), OP(GLIDE_drawtrimesh),        \
        OP(GLIDE_drawtristrip), OP(GLIDE_drawtrifan), OP(GLIDE_drawline), OP(GLIDE_drawlinemesh),         \
        OP(GLIDE_drawlinestrip), OP(GLIDE_drawpoint), OP(GLIDE_drawpointmesh), OP(GLIDE_drawpointstrip)   \
  }

// The suitability score of a library version text: its first digit on,
// compared as text with "2.3" (lower 90, equal 100, higher 95).
int32_t glideversionscore(const char* version);

const BraxelCaps* GLIDE_about();
int32_t GLIDE_is();
int32_t GLIDE_init();
int32_t GLIDE_restore();
int32_t GLIDE_selectdisplay(int32_t board);
int32_t GLIDE_setvideomode(int32_t mode, int32_t colourBuffers, int32_t auxBuffers);
BraxelTexture GLIDE_talloc(int32_t width, int32_t height, int32_t format, int32_t unused, int32_t levels);
BraxelTexture GLIDE_tupdate(BraxelTexture texture, const void* texels, const uint32_t* palette);
int32_t GLIDE_treset();
int32_t GLIDE_window(int32_t n);
int32_t GLIDE_clearwindow();
int32_t GLIDE_flushwindow();
int32_t GLIDE_pageflip();
int32_t GLIDE_sync(int32_t kind);
int32_t GLIDE_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t GLIDE_setstate(int32_t key, intptr_t value);
int32_t GLIDE_settexture(BraxelTexture texture);
BraxelLock* GLIDE_lockwindow();
int32_t GLIDE_unlockwindow(BraxelLock* lock);
int32_t GLIDE_readrect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
int32_t GLIDE_writerect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
int32_t GLIDE_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d);
int32_t GLIDE_drawquadmesh(int32_t count, const BraxelVertex* vertices, const void* quads);
int32_t GLIDE_drawquadstrip(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t GLIDE_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
int32_t GLIDE_drawtrimesh(int32_t count, const BraxelVertex* vertices, const void* triangles);
int32_t GLIDE_drawtristrip(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t GLIDE_drawtrifan(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t GLIDE_drawline(const BraxelVertex* a, const BraxelVertex* b);
int32_t GLIDE_drawlinemesh(int32_t count, const BraxelVertex* vertices, const void* pairs);
int32_t GLIDE_drawlinestrip(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t GLIDE_drawpoint(const BraxelVertex* a);
int32_t GLIDE_drawpointmesh(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t GLIDE_drawpointstrip(int32_t count, const BraxelVertex* vertices);
