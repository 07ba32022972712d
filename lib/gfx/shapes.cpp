/*
 * Reads and writes the fields of shape elements in memory, finds shapes through a file's
 * directory, follows attachment chains and loads shape files. Look-ups given only a file take its
 * size from the memory block that holds it and pass on to the variants that take a size, which
 * hold the checks. The attachment getters likewise get a range from the block and hand it to one
 * bounded walk. Loading first tries to reclaim a kept block under the file's name, and reads the
 * file when there is none.
 */
#include "lib/gfx/shapes.h"

#include <cstring>

#include "lib/sys/fileutil.h"

namespace {

// The directory starts at byte 16 with 8 bytes an entry, the name word at 0 and the offset word at
// 4, so entry 2 has its name at 32 and its offset at 36.
constexpr int32_t kFileHeaderBytes = 16;
constexpr int32_t kEntryBytes = 8;
// Longer chains than this are taken for loops (a negative offset may point
// back at an earlier element).
constexpr int kMaxChain = 256;

const uint8_t* bytesof(const void* p) { return static_cast<const uint8_t*>(p); }

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Flipping bit 11 and subtracting 0x800 extends the sign: 0x7FF gives 2047, 0x800 gives -2048 and
// 0xFFF gives -1. Bits 12 to 15 are masked off first.
int32_t sign12(uint32_t v) { return int32_t((v & 0xFFF) ^ 0x800) - 0x800; }

// Entry size of a palette attachment, 0 for other types.
int32_t paletteentrybytes(uint8_t type) {
  switch (type) {
    case ATT_PAL6:
    case ATT_PAL8: return 3;
    case ATT_PAL15SWAP:
    case ATT_PAL565:
    case ATT_PAL555: return 2;
    case ATT_PALARGB:
    case ATT_PALA565:
    case ATT_PAL32: return 4;
    default: return 0;
  }
}

// p is checked against the range first, so hi - p cannot be negative, and n is compared with the
// room left rather than added to p, which could leave the range.
bool inside(const uint8_t* p, int64_t n, const uint8_t* lo, const uint8_t* hi) {
  return p >= lo && p <= hi && n >= 0 && n <= hi - p;
}

// The memory block range holding p, or false.
bool blockrange(const void* p, const uint8_t** lo, const uint8_t** hi) {
  MemBlock* b = findblockbyadr(const_cast<void*>(p));
  if (!b) return false;
  *lo = reinterpret_cast<const uint8_t*>(b->data);
  *hi = *lo + b->reqsize;
  return true;
}

}  // namespace

uint8_t shapetype(const void* shape) { return shape ? bytesof(shape)[0] : 0; }
int32_t shapewidth(const void* shape) { return shape ? int32_t(le16(bytesof(shape) + 4)) : 0; }
int32_t shapeheight(const void* shape) { return shape ? int32_t(le16(bytesof(shape) + 6)) : 0; }
int32_t shapehotx(const void* shape) { return shape ? int16_t(le16(bytesof(shape) + 8)) : 0; }
int32_t shapehoty(const void* shape) { return shape ? int16_t(le16(bytesof(shape) + 10)) : 0; }
uint16_t shapexposfield(const void* shape) { return shape ? uint16_t(le16(bytesof(shape) + 12)) : 0; }
uint16_t shapeyposfield(const void* shape) { return shape ? uint16_t(le16(bytesof(shape) + 14)) : 0; }
int32_t shapexpos(const void* shape) { return sign12(shapexposfield(shape)); }
int32_t shapeypos(const void* shape) { return sign12(shapeyposfield(shape)); }

int32_t shapenext(const void* element) {
  if (!element) return 0;
  // The low byte of the word is the type, so the shift leaves a signed 24-bit offset: bytes 7B 10
  // 00 00 give 16, and 7B F0 FF FF give -16.
  return int32_t(le32(bytesof(element))) >> 8;
}

void setshapeheader(void* shape, uint8_t type, int32_t width, int32_t height) {
  auto* p = static_cast<uint8_t*>(shape);
  // The cleared bytes 1 to 3 are the next offset, and 0 there ends the attachment chain. Sizes
  // keep their low 16 bits, so 65535 is the largest that reads back unchanged.
  std::memset(p, 0, 16);
  p[0] = type;
  put16(p + 4, uint32_t(width));
  put16(p + 6, uint32_t(height));
}

void setshapehotspot(void* shape, int32_t x, int32_t y) {
  auto* p = static_cast<uint8_t*>(shape);
  put16(p + 8, uint32_t(x));
  put16(p + 10, uint32_t(y));
}

void setshapeposfields(void* shape, uint16_t x, uint16_t y) {
  auto* p = static_cast<uint8_t*>(shape);
  put16(p + 12, x);
  put16(p + 14, y);
}

int32_t shapebits(uint8_t type) {
  switch (type) {
    case SHAPE_8BIT:
    case SHAPE_8BITPAD: return 8;
    case SHAPE_4BIT:
    case SHAPE_4BITPAD: return 4;
    case SHAPE_1BIT:
    case SHAPE_1BITPAD: return 1;
    case SHAPE_565:
    case SHAPE_4444: return 16;
    case SHAPE_1555:
    case SHAPE_15SWAPPAD: return 15;
    case SHAPE_32BIT: return 32;
    case SHAPE_24BIT:
    case SHAPE_24BITPAD: return 24;
    default: return 0;
  }
}

int32_t shaperowbytesof(uint8_t type, int32_t width) {
  if (type == SHAPE_8BIT) return width;
  int32_t bits = shapebits(type);
  if (bits == 15) bits = 16;
  int64_t rowbits = int64_t(width) * bits;
  // The older types pad each row to a whole number of 16-bit words.
  if (type >= 0x40 && type <= 0x4F) rowbits = (rowbits + 15) & ~int64_t(15);
  // Partial bytes round up: 5 pixels of SHAPE_4BIT are 20 bits and take 3 bytes, while
  // SHAPE_4BITPAD has been padded to 32 bits and takes 4.
  return int32_t((rowbits + 7) / 8);
}

int32_t shaperowbytes(const void* shape) { return shaperowbytesof(shapetype(shape), shapewidth(shape)); }

int64_t shapeextent(const void* element) {
  const uint8_t type = shapetype(element);
  // The size fields are read here, so the element's first 16 bytes must be readable. The product
  // is taken in 64 bits because two 16-bit sizes at 4 bytes a pixel can pass the 32-bit range.
  if (shapebits(type)) return 16 + int64_t(shaperowbytes(element)) * shapeheight(element);
  if (const int32_t eb = paletteentrybytes(type)) {
    int64_t count = le16(bytesof(element) + 4);
    if (type == ATT_PAL15SWAP) count = 256;  // always read whole
    return 16 + count * eb;
  }
  if (type == ATT_HOTSPOTS || type == ATT_COMMENT) return 8;
  return 16;
}

// ---- Directory ------------------------------------------------------------

int32_t shapecountn(const void* file, int32_t size) {
  if (!file || size < kFileHeaderBytes) return 0;
  const uint32_t count = le32(bytesof(file) + 8);
  // Dividing the room instead of multiplying the count avoids overflow. A size of 40 leaves room
  // for (40 - 16) / 8 = 3 entries, so a count of 4 refuses the whole directory.
  if (count > uint32_t((size - kFileHeaderBytes) / kEntryBytes)) return 0;
  return int32_t(count);
}

ShapeHeader* shapebyindexn(const void* file, int32_t size, int32_t index) {
  const int32_t count = shapecountn(file, size);
  if (uint32_t(index) >= uint32_t(count)) return nullptr;
  const uint8_t* base = bytesof(file);
  const uint32_t offset = le32(base + kFileHeaderBytes + index * kEntryBytes + 4);
  // The header must fit before its extent can be read, then the extent.
  if (offset > uint32_t(size) || uint32_t(size) - offset < 16) return nullptr;
  const uint8_t* shape = base + offset;
  if (shapeextent(shape) > int64_t(size) - offset) return nullptr;
  return reinterpret_cast<ShapeHeader*>(const_cast<uint8_t*>(shape));
}

ShapeHeader* locateshapen(const void* file, int32_t size, const void* name) {
  if (!name) return nullptr;
  const int32_t count = shapecountn(file, size);
  const uint32_t want = le32(bytesof(name));
  // The first entry whose four name bytes match decides: if its shape is refused the result is
  // null, and later entries of the same name are not tried.
  for (int32_t i = 0; i < count; i++)
    if (le32(bytesof(file) + kFileHeaderBytes + i * kEntryBytes) == want) return shapebyindexn(file, size, i);
  return nullptr;
}

int32_t shapefilesize(const void* file) {
  const uint8_t *lo, *hi;
  if (!file || !blockrange(file, &lo, &hi)) return 0;
  return int32_t(hi - bytesof(file));
}

ShapeHeader* locateshape(ShapeFile* file, const void* name, int report) {
  ShapeHeader* s = locateshapen(file, shapefilesize(file), name);
  // The report only looks up the block; nothing is shown.
  if (!s && report && file) (void)findblockbyadr(file);
  return s;
}

ShapeHeader* findshape(ShapeFile* file, const void* name) { return locateshape(file, name, 0); }
ShapeHeader* requireshape(ShapeFile* file, const void* name) { return locateshape(file, name, 1); }
int32_t shapecount(ShapeFile* file) { return shapecountn(file, shapefilesize(file)); }
ShapeHeader* shapebyindex(ShapeFile* file, int32_t index) {
  return shapebyindexn(file, shapefilesize(file), index);
}

int getshapename(ShapeFile* file, int32_t index, uint32_t* name) {
  const int32_t count = shapecount(file);
  if (uint32_t(index) >= uint32_t(count)) {
    if (name) *name = 0;
    return 0;
  }
  if (name) *name = le32(bytesof(file) + kFileHeaderBytes + index * kEntryBytes);
  return 1;
}

// ---- Attachments ----------------------------------------------------------

uint8_t* findattachment(const void* shape, const uint8_t* types, int n, const uint8_t* lo, const uint8_t* hi) {
  const uint8_t* p = bytesof(shape);
  if (!p || !inside(p, 4, lo, hi)) return nullptr;
  for (int step = 0; step < kMaxChain; step++) {
    const int64_t avail = hi - p;
    for (int i = 0; i < n; i++) {
      if (p[0] != types[i]) continue;
      // A match that does not fit is refused, never read.
      int64_t extent = 8;
      // A palette's extent depends on its count field, so 16 bytes must remain before shapeextent
      // may read it; -1 marks the header as cut off.
      if (paletteentrybytes(p[0])) extent = avail >= 16 ? shapeextent(p) : -1;
      if (extent < 0 || extent > avail) return nullptr;
      return const_cast<uint8_t*>(p);
    }
    const int32_t next = shapenext(p);
    if (next == 0) return nullptr;
    // The next element may lie before this one but not before lo, and its first four bytes must
    // fit: with 100 bytes left an offset of 96 passes and 97 ends the walk.
    if (next < lo - p || next > avail - 4) return nullptr;
    p += next;
  }
  return nullptr;
}

namespace {

uint8_t* walk(const void* shape, const uint8_t* types, int n) {
  const uint8_t *lo, *hi;
  if (!shape) return nullptr;
  if (!blockrange(shape, &lo, &hi)) {
    // Not in a block: only the header itself is known to exist.
    lo = bytesof(shape);
    hi = lo + 16;
  }
  return findattachment(shape, types, n, lo, hi);
}

}  // namespace

uint8_t* getshapeclut(const void* shape) {
  static const uint8_t kPalettes[] = {ATT_PAL6,    ATT_PAL15SWAP, ATT_PAL8,   ATT_PAL565,
                                      ATT_PALARGB, ATT_PALA565,   ATT_PAL555, ATT_PAL32};
  // The order of the list gives no preference; the palette that comes first in the chain is taken.
  return walk(shape, kPalettes, int(sizeof kPalettes));
}

uint8_t* getshapehotspots(const void* shape) {
  static const uint8_t kType[] = {ATT_HOTSPOTS};
  uint8_t* a = walk(shape, kType, 1);
  // The walk measures just the 8 bytes skipped here, so the result may be the very end of the
  // block.
  return a ? a + 8 : nullptr;
}

char* getshapecomment(const void* shape) {
  static const uint8_t kType[] = {ATT_COMMENT};
  uint8_t* a = walk(shape, kType, 1);
  return a ? reinterpret_cast<char*>(a + 8) : nullptr;
}

// ---- Loaders --------------------------------------------------------------

int shapefilename(const char* name, char out[128]) {
  if (!name) return 0;
  const size_t n = std::strlen(name);
  // 123 characters, the 4 of the extension and the terminator fill the 128 bytes of out.
  if (n > 123) return 0;
  std::memcpy(out, name, n + 1);
  bool extension = false;
  // Scanning back from the end, the first separator met decides: "a.b/c" gets the extension,
  // "a/b.c" stays as it is.
  for (size_t i = n; i-- > 0;) {
    const char c = name[i];
    if (c == '.' || c == ':' || c == '/' || c == '\\') {
      extension = c == '.';
      break;
    }
  }
  if (!extension) std::memcpy(out + n, ".fsh", 5);
  return 1;
}

MemBlock* loadshapefilea(const char* name, uint32_t memflags, int placement) {
  char full[128];
  if (!shapefilename(name, full)) return nullptr;
  // The block carries the file part of the name, which is what a purgeable
  // copy kept from an earlier load would be found by.
  const char* part = full;
  for (const char* c = full; *c; c++)
    if (*c == '/' || *c == '\\' || *c == ':') part = c + 1;
  // memflags and placement apply to a fresh load; a reclaimed block is returned as it is.
  if (MemBlock* kept = reclaimblock(part)) return kept;
  return loadpackedblocka(full, memflags, placement);
}

MemBlock* loadshapeblock(const char* name, uint32_t memflags) { return loadshapefilea(name, memflags, 0); }
MemBlock* loadshapeblockalt(const char* name, uint32_t memflags) { return loadshapefilea(name, memflags, 1); }

ShapeFile* loadshapefilep(const char* name, uint32_t memflags, int placement) {
  MemBlock* b = loadshapefilea(name, memflags, placement);
  return b ? reinterpret_cast<ShapeFile*>(b->data) : nullptr;
}

ShapeFile* loadshapefile(const char* name, uint32_t memflags) { return loadshapefilep(name, memflags, 0); }
ShapeFile* loadshapefilealt(const char* name, uint32_t memflags) { return loadshapefilep(name, memflags, 1); }

bool shapeusable(const void* shape) {
  if (!shape) return false;
  // Unknown types have 0 bits and are refused here, since shapeextent would count them as
  // non-pixel elements and the size test below could pass.
  if (shapebits(shapetype(shape)) == 0 || shapewidth(shape) <= 0 || shapeheight(shape) <= 0) return false;
  MemBlock* b = findblockbyadr(const_cast<void*>(shape));
  if (!b) return true;
  const int64_t avail = reinterpret_cast<const char*>(b->data) + b->reqsize - static_cast<const char*>(shape);
  return shapeextent(shape) <= avail;
}
