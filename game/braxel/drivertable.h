// The active driver operations: the row of the driver table that graphics
// start-up selects, and the calls the game makes through it.
//
// Every call is safe on an empty slot: it does nothing and gives 0. Until a
// driver is bound (and always in headless runs without one) the race runs
// without pictures.
#pragma once

#include <cstdint>

#include "include/braxel.h"

extern BraxelOp driverslots[BRAXEL_kSlots];
extern int32_t driverindex;

// Copies row (0..6; anything else is 0) into the active slots.
void selectdriver(int32_t row);
int32_t getdriverindex();
int32_t drivercount();

// The driver's capability record, null when no driver is bound.
const BraxelCaps* BRAXEL_about();
int32_t BRAXEL_restore();
int32_t BRAXEL_window(int32_t target);
int32_t BRAXEL_clearwindow();
int32_t BRAXEL_flushwindow();
int32_t BRAXEL_pageflip();
int32_t BRAXEL_sync(int32_t wait);
int32_t BRAXEL_setstate(int32_t key, intptr_t value);
// Copies a rectangle of the current target into buffer in the screen's
// pixel format (2 or 4 bytes a pixel); 0 when no driver is bound.
int32_t BRAXEL_readrect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
BraxelTexture BRAXEL_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                            int32_t levelsAndStage);
BraxelTexture BRAXEL_tupdate(BraxelTexture texture, const void* texels, const uint32_t* palette);
int32_t BRAXEL_treset();
int32_t BRAXEL_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t BRAXEL_settexture(BraxelTexture texture);
// The lock of the current target, null when it cannot be locked (or no
// driver is bound).
BraxelLock* BRAXEL_lockwindow();
int32_t BRAXEL_unlockwindow(BraxelLock* lock);
int32_t BRAXEL_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                        const BraxelVertex* d);
int32_t BRAXEL_drawquadmesh(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t BRAXEL_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
int32_t BRAXEL_drawline(const BraxelVertex* a, const BraxelVertex* b);
// The idle slot: callers test it before they register its task.
BraxelOp BRAXEL_idleslot();
