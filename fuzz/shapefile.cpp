// Shape files from arbitrary bytes: every directory look-up and attachment
// walk must stay inside the block (the sanitizers check every read), and
// whatever a look-up returns must lie whole inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"

#include "tests/sys/fence.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

const uint8_t* gLo;
const uint8_t* gHi;

void within(const void* p, int64_t n) {
  if (!p) return;
  const auto* b = static_cast<const uint8_t*>(p);
  require(b >= gLo && n >= 0 && n <= gHi - b);
}

// Look-ups only: nothing here allocates, so the fence may stand.
// A shape a look-up returned lies whole inside the file (found); any other
// address is only walked.
void look(const ShapeHeader* s, bool found = true) {
  if (found) within(s, shapeextent(s));
  const uint8_t* clut = getshapeclut(s);
  within(clut, clut ? shapeextent(clut) : 0);
  within(getshapehotspots(s), 0);
  within(getshapecomment(s), 0);
  // The palette builders read only what the walk vouched for.
  uint32_t t32[256];
  uint16_t t16[256];
  getclutptr(s, t32);
  getclut16ptr(s, t16);
  getclut16aptr(s, t32);
}

// A conversion allocates: run with the fence down (its reads of the shape
// are bounded by the look-up that found it).
void convert(const ShapeHeader* s) {
  // Small shapes also go through a conversion, which reads every pixel.
  if (s && shapeclass(shapetype(s)) >= 0 && shapeextent(s) <= 4096 &&
      reinterpret_cast<const uint8_t*>(s) >= gLo && shapeextent(s) <= gHi - reinterpret_cast<const uint8_t*>(s)) {
    if (ShapeHeader* c = convshp(s, SHAPE_32BIT, 0, 1)) freemem(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 8 << 20) != 0;
  if (!ready || size > (1u << 20)) return 0;
  // The data ends on an 8-byte boundary, and the 64 bytes on either side
  // are poisoned under the address sanitizer while the look-ups run.
  const size_t n8 = (size + 7) & ~size_t(7);
  auto* block = static_cast<uint8_t*>(allocmem("fuzz.fsh", int32_t(n8 ? n8 : 8), 0));
  if (!block) return 0;
  uint8_t* base = block + (n8 - size);
  // The bytes before the data belong to the block too: a walk may reach
  // them, so they are part of what a look-up may return, and cleared so
  // that no earlier input shows through them.
  std::memset(block, 0, n8 - size);
  if (size) std::memcpy(base, data, size);
  gLo = block;
  gHi = base + size;
  auto* file = reinterpret_cast<ShapeFile*>(base);

  const int32_t count = shapecount(file);
  require(count >= 0 && (count == 0 || 16 + int64_t(count) * 8 <= int64_t(size)));
  const int32_t n = count < 64 ? count : 64;
  ShapeHeader* found[64];
  POISON(block - 64, 64);
  POISON(base + size, 64);
  for (int32_t i = 0; i < n; i++) {
    uint32_t name = 0;
    require(getshapename(file, i, &name) == 1);
    found[i] = shapebyindex(file, i);
    look(found[i]);
    look(findshape(file, &name));
  }
  require(shapebyindex(file, count) == nullptr);
  require(shapebyindex(file, -1) == nullptr);
  // The whole block taken as one shape.
  if (size >= 16) look(reinterpret_cast<ShapeHeader*>(base), false);
  UNPOISON(block - 64, 64);
  UNPOISON(base + size, 64);
  for (int32_t i = 0; i < n; i++) convert(found[i]);
  if (size >= 16) convert(reinterpret_cast<ShapeHeader*>(base));
  freemem(block);
  return 0;
}
