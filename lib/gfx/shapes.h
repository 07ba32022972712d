// Shape files: a directory of named shapes, each a 16-byte header followed
// by its pixels, with a chain of attachments (palettes, hot spots, comment).
//
// Shape files come from outside, so every look-up is bounded by the size of
// the memory block that holds the file (or a size the caller gives): a
// directory or an offset that leaves the file is refused, and an attachment
// chain is followed only while it stays inside the block. All fields are
// little-endian and may sit at any byte offset.
#pragma once

#include <cstdint>

#include "lib/sys/mem.h"

// Shape (pixel) types.
enum : uint8_t {
  SHAPE_4BIT = 0x7A,
  SHAPE_8BIT = 0x7B,
  SHAPE_1BIT = 0x79,
  SHAPE_565 = 0x78,
  SHAPE_1555 = 0x7E,
  SHAPE_32BIT = 0x7D,
  SHAPE_24BIT = 0x7F,
  SHAPE_4444 = 0x6D,
  SHAPE_4BITPAD = 0x40,
  SHAPE_8BITPAD = 0x41,
  SHAPE_15SWAPPAD = 0x42,
  SHAPE_24BITPAD = 0x43,
  SHAPE_1BITPAD = 0x44,
};

// Attachment types.
enum : uint8_t {
  ATT_PAL6 = 0x22,      // 3 bytes, 6-bit red, green, blue
  ATT_PAL15SWAP = 0x23, // 16 bits, red and blue swapped; always 256 entries
  ATT_PAL8 = 0x24,      // 3 bytes, 8-bit red, green, blue
  ATT_PAL565 = 0x29,
  ATT_PALARGB = 0x2A,   // 32-bit 0xAARRGGBB
  ATT_PALA565 = 0x2C,   // alpha in bits 24-31, 5-6-5 in bits 0-15
  ATT_PAL555 = 0x2D,
  ATT_PAL32 = 0x2E,     // found as a palette, read by no conversion
  ATT_HOTSPOTS = 0x7C,
  ATT_COMMENT = 0x6F,
};

// The 16-byte header as it lies in a file (fields unaligned, little-endian).
struct ShapeHeader {
  uint8_t bytes[16];
};
static_assert(sizeof(ShapeHeader) == 16);

// The file: 8 bytes, count, 4 bytes, then count entries {name, offset}.
struct ShapeFile {
  uint8_t bytes[16];
};

// Field access (a null shape reads as zeros).
uint8_t shapetype(const void* shape);
int32_t shapewidth(const void* shape);
int32_t shapeheight(const void* shape);
int32_t shapehotx(const void* shape);
int32_t shapehoty(const void* shape);
// The signed 12-bit positions (flag bits stripped) and the raw 16-bit fields.
int32_t shapexpos(const void* shape);
int32_t shapeypos(const void* shape);
uint16_t shapexposfield(const void* shape);
uint16_t shapeyposfield(const void* shape);
// Offset of the next attachment, counted from the element: the first word
// shifted right arithmetically by 8.
int32_t shapenext(const void* element);
// Writes a header with no attachments, hot spot and positions 0.
void setshapeheader(void* shape, uint8_t type, int32_t width, int32_t height);
void setshapehotspot(void* shape, int32_t x, int32_t y);
void setshapeposfields(void* shape, uint16_t x, uint16_t y);

// Bits per pixel of a type (15 for the 15-bit types), 0 for unknown types.
int32_t shapebits(uint8_t type);
int32_t shaperowbytesof(uint8_t type, int32_t width);
int32_t shaperowbytes(const void* shape);
// Bytes the element occupies from its start (header and pixels for a pixel
// type, header and entries for a palette, the fixed part for the others).
int64_t shapeextent(const void* element);

// Look-ups with the bound taken from the memory block holding the file.
ShapeHeader* locateshape(ShapeFile* file, const void* name, int report);
ShapeHeader* findshape(ShapeFile* file, const void* name);
ShapeHeader* requireshape(ShapeFile* file, const void* name);
int32_t shapecount(ShapeFile* file);
ShapeHeader* shapebyindex(ShapeFile* file, int32_t index);
// Stores the name word of entry index and returns 1; out of range stores 0
// and returns 0.
int getshapename(ShapeFile* file, int32_t index, uint32_t* name);

// The same with the file's size given. A directory that does not fit gives
// a count of 0; a shape whose header or pixels leave the file is null.
int32_t shapecountn(const void* file, int32_t size);
ShapeHeader* locateshapen(const void* file, int32_t size, const void* name);
ShapeHeader* shapebyindexn(const void* file, int32_t size, int32_t index);
// Bytes of the block holding the file from the file's address on; 0 when it
// lies in no block.
int32_t shapefilesize(const void* file);

// Attachment walks. The chain is followed inside the memory block holding
// the shape; a shape in no block has no reachable attachments.
uint8_t* getshapeclut(const void* shape);
// Data of the first hot-spot list (pairs of signed 32-bit x, y).
uint8_t* getshapehotspots(const void* shape);
char* getshapecomment(const void* shape);
// The walk over a given range [lo, hi): the first element of one of the n
// types whose extent lies inside the range, or null.
uint8_t* findattachment(const void* shape, const uint8_t* types, int n, const uint8_t* lo, const uint8_t* hi);

// Loaders. The placement flag is carried and ignored.
MemBlock* loadshapefilea(const char* name, uint32_t memflags, int placement);
MemBlock* loadshapeblock(const char* name, uint32_t memflags);
MemBlock* loadshapeblockalt(const char* name, uint32_t memflags);
ShapeFile* loadshapefilep(const char* name, uint32_t memflags, int placement);
ShapeFile* loadshapefile(const char* name, uint32_t memflags);
ShapeFile* loadshapefilealt(const char* name, uint32_t memflags);
// The loader's file name: ".fsh" appended unless the file part has an
// extension. 0 (and nothing stored) for a name of more than 123 characters.
int shapefilename(const char* name, char out[128]);

// A shape that can be drawn: a pixel type with bits, a size, and pixels
// inside the block that holds it (a shape in no block is the caller's own
// memory and is taken as it stands).
bool shapeusable(const void* shape);
