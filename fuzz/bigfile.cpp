// Archive lookups on arbitrary images: every result must lie inside the
// image, both through a bounded view and through an image held in a memory
// block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/sys/bigfile.h"
#include "lib/sys/mem.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Puts one view through the lookups by index and by name; the entry point calls it for the raw
// input and again for the block copy.
void exercise(const BigFile& big) {
  const uint8_t* end = big.image + big.size;
  typeofbigfile(big);
  bigdirectoryend(big);
  const int32_t count = countbigentries(big);
  require(count >= 0 && static_cast<size_t>(count) <= big.size / 7);
  // Runs from -1 to count inclusive, so the index on either side of the directory is tried too: a
  // count of 2 gives -1, 0, 1, 2. The 256 bounds the work per input.
  for (int32_t i = -1; i <= count && i < 256; i++) {
    int32_t off = -1, size = -1;
    const char* name = locatebigentrya(big, nullptr, i, &off, &size, 0);
    if (!name) {
      // A miss must overwrite the -1 presets with zeros.
      require(off == 0 && size == 0);
    } else {
      require(reinterpret_cast<const uint8_t*>(name) >= big.image);
      require(reinterpret_cast<const uint8_t*>(name) + std::strlen(name) < end);
      // The signs are tested first because the sum is unsigned: an offset of -1 with size 1 would
      // wrap to 0 and pass.
      require(off >= 0 && size >= 0 && static_cast<size_t>(off) + size <= big.size);
      int32_t o2 = 0, s2 = 0;
      if (locatebigentrya(big, name, 0, &o2, &s2, 1))
        require(static_cast<size_t>(o2) + s2 <= big.size);
    }
    char buf[16];
    bigentryname(big, i, buf, sizeof buf);
    require(std::strlen(buf) < sizeof buf);
    const auto* d = static_cast<const uint8_t*>(locatebigindex(big, i));
    // A pointer equal to end is accepted, since nothing need be readable there.
    require(!d || (d >= big.image && d <= end));
  }
  void* out[4];
  locatebigs(big, "a,CARDATA.DAT,,x", out, 0);
  locatebigdataa(big, "trafcfg.dat", 1);
  locatebigoffseta(big, "a", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 4 << 20) != 0;
  // This pass needs no memory block, so it runs before the size limit and even when the memory
  // manager failed to start.
  exercise(bigfileview(data, size));
  if (!ready || size > (1u << 20)) return 0;
  auto* blk = static_cast<uint8_t*>(allocmem("fuzz.viv", static_cast<int32_t>(size), 0));
  if (!blk) return 0;
  if (size) std::memcpy(blk, data, size);
  const BigFile view = bigfileofblock(blk);
  require(size == 0 ? view.size == 0 : (view.image == blk && view.size == size));
  exercise(view);
  locatebigdata(blk, "a");
  countbigentries(static_cast<const void*>(blk));
  // The view points into blk, so the block goes only after the last lookup.
  freemem(blk);
  return 0;
}
