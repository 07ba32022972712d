// Shape blits: opaque copy, colour-keyed copy, blend at a constant opacity,
// blend by each pixel's own alpha, grab of window pixels back into a shape.
// All run through one generic drawer that clips the shape to the current
// window's clip rectangle, converts its pixel type when the window's
// differs, and hands each row to a per-depth row handler.
//
// Shapes come from outside: a shape whose pixels leave the memory block that
// holds it draws nothing (shapes in no block are the caller's own memory and
// are taken as they stand). The drawer's state is global: main thread only.
#pragma once

#include <cstdint>

#include "lib/gfx/pixfmt.h"

// Row handler: count pixels from the source row to the destination row (an
// address in the current window). The grab handlers copy the other way.
using ShapeRowFn = RowConverter;

struct ShapeDrawOps {
  ShapeRowFn row4, row8, row15, row16, row24, row32;
  ShapeRowFn forced;  // used for every depth, no conversion, when set
  int32_t mode;       // 2 plain, 1 keeping with the screen palette, 0 or 3 keeping
  int32_t target;     // type the rows must have; 0 the window's native type
};

extern const ShapeDrawOps copyops;
extern const ShapeDrawOps keyops;
extern const ShapeDrawOps blendops;
extern const ShapeDrawOps alphaops;
extern const ShapeDrawOps grabops;

// Pixels a display-surface blit draws between two yields of the display lock.
constexpr int32_t kBlitYieldPixels = 40000;
// One converted row at a time; longer rows are converted in pieces.
constexpr int32_t kBlitConvBytes = 5120;

void drawshapeops(const void* shape, int32_t x, int32_t y, const ShapeDrawOps* ops);
// The opacity table of the blend family: entry i = (i x opacity) >> 8.
void blendtable(int32_t opacity);
extern uint8_t blendopacitytable[256];

void copyshape(const void* shape, int32_t x, int32_t y);
void copyshapepos(const void* shape);
void copyshapehot(const void* shape, int32_t x, int32_t y);
void drawshape(const void* shape, int32_t x, int32_t y);
void drawshapepos(const void* shape);
void drawshapehot(const void* shape, int32_t x, int32_t y);

void keyshape(const void* shape, int32_t x, int32_t y);
void keyshapepos(const void* shape);
void keyshapehot(const void* shape, int32_t x, int32_t y);
void keyshapepos2(const void* shape);
void keyshapehot2(const void* shape, int32_t x, int32_t y);

// opacity 0..255 (values outside are taken as the nearest end).
void blendshape(const void* shape, int32_t x, int32_t y, int32_t opacity);
void blendshapepos(const void* shape, int32_t opacity);
void blendshapehot(const void* shape, int32_t x, int32_t y, int32_t opacity);

void alphashape(const void* shape, int32_t x, int32_t y);
void alphashapepos(const void* shape);
void alphashapehot(const void* shape, int32_t x, int32_t y);

// Copies the window area under the shape into its pixels (only when the shape
// has the window's native type) and stores the top-left corner into its
// 12-bit position fields, keeping their flag bits.
void grabshape(void* shape, int32_t x, int32_t y);
void grabshapepos(void* shape);
void grabshapehot(void* shape, int32_t x, int32_t y);
void grabshapepos2(void* shape);
void grabshapehot2(void* shape, int32_t x, int32_t y);
