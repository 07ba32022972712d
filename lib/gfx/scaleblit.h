// Scaled blits: a shape drawn at any size, mirrored by a negative size, by
// nearest-neighbour sampling in 16.16 fixed point, through a step table of
// source columns and a family of span renderers (one call per destination
// row). Clipped to the current window's clip rectangle. Main thread only.
#pragma once

#include <cstdint>

// Step table: one source element index per destination column. Wider rows
// are drawn in pieces of this many columns.
constexpr int32_t kStepTableSize = 1552;
extern int32_t steptable[kStepTableSize];

// Span renderer: count pixels; the destination offset is from the current
// window's base address, the source offset from the span source, and pixel
// i is the source element at step table entry i.
using SpanRenderer = void (*)(int32_t destination, int32_t source, int32_t count);

// Fills count entries (rounded up to even: the table needs room for one
// more when count is odd) with (v >> 16) x stride + (u >> 16), stepping u by
// du and v by dv; count <= 0 fills nothing.
void buildsteptable(int32_t* table, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t stride, int32_t count);
void setspansource(const void* source, const int32_t* steps);
// 256 row pointers of 256 bytes: new index = table[source][destination].
void setblendtable(const uint8_t* const* table);

// Index to darker index (entry 254 of the shaded spans); the remap table of
// the remapped spans (defaultremap unless changed).
extern const uint8_t shadetable[256];
extern const uint8_t* spanremaptable;

// Copy spans by element size: bytes (8 bits and below), 16-bit words, 24-bit
// triplets, 32-bit words.
void spancopy8(int32_t destination, int32_t source, int32_t count);
void spancopy16(int32_t destination, int32_t source, int32_t count);
void spancopy24(int32_t destination, int32_t source, int32_t count);
void spancopy32(int32_t destination, int32_t source, int32_t count);
// Index to 16-bit through clut16table.
void spanindex16(int32_t destination, int32_t source, int32_t count);
// Copies skipping 255 (bytes) or 0 (wider).
void spantrans8(int32_t destination, int32_t source, int32_t count);
void spantrans16(int32_t destination, int32_t source, int32_t count);
void spantrans32(int32_t destination, int32_t source, int32_t count);
// 8-bit windows.
void spanremap(int32_t destination, int32_t source, int32_t count);
void spanremaptrans(int32_t destination, int32_t source, int32_t count);
// Below 254 written, 254 darkens the destination through shadetable, 255
// skipped.
void spanshade(int32_t destination, int32_t source, int32_t count);
void spanremapshade(int32_t destination, int32_t source, int32_t count);
// Through the blend table; without one nothing is drawn.
void spanblend(int32_t destination, int32_t source, int32_t count);
// 16-bit windows: 255 skipped, else clut16table.
void spanindex16trans(int32_t destination, int32_t source, int32_t count);
// 0..252 clut16table, 253 three quarters, 254 half of the destination, 255
// skipped.
void spanindex16shade(int32_t destination, int32_t source, int32_t count);

// Draws the shape scaled to |width| x |height| with its top-left corner at
// (x, y); a negative size mirrors, 0 draws nothing.
void stretchshape(const void* shape, int32_t x, int32_t y, int32_t width, int32_t height);
// The hot spot scales with the shape (rounded to the nearest pixel).
void stretchshapehot(const void* shape, int32_t x, int32_t y, int32_t width, int32_t height);
void stretchshapepos(const void* shape, int32_t width, int32_t height);
void stretchshapewh(int32_t width, int32_t height, const void* shape, int32_t x, int32_t y);
void stretchshapehotwh(int32_t width, int32_t height, const void* shape, int32_t x, int32_t y);
void stretchshapeposwh(int32_t width, int32_t height, const void* shape);
