// Sound banks from arbitrary bytes: registration either refuses the image or
// leaves every item, region, table and sample reference inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/snd/sndbank.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// True when need bytes from p lie inside the block. Testing need <= size first keeps the
// subtraction from wrapping; with size 100 and need 36, p may be at most lo + 64.
bool within(const uint8_t* p, size_t need, const uint8_t* lo, size_t size) {
  return p >= lo && need <= size && p <= lo + (size - need);
}

void walktags(const SndItemRef& ref) {
  SndTagCursor c;
  if (SNDtagstream(ref.item, ref.avail, &c) != 0) return;
  SndTag t;
  int32_t r;
  while ((r = SNDnexttag(&c, &t)) == 1) {
    // A value must end inside the tag stream, except for tag numbers from 0xFD up, which are
    // exempt from this check.
    require(t.valuepos + t.length <= c.len || t.number >= 0xFD);
    if (const uint8_t* p = SNDtagpointer(ref, t, 128)) require(within(p, 128, ref.image, ref.imagesize));
  }
}

// Checks the item's tags, then its regions from index 0 up to the first null one, with each
// region's tables and sample data.
void walkitem(const SndItemRef& ref) {
  require(within(ref.item, 1, ref.image, ref.imagesize));
  walktags(ref);
  for (int32_t i = 0; i < 256; i++) {
    const uint8_t* reg = SNDpatchregion(ref, i);
    if (!reg) break;
    require(within(reg, SND_REGIONBYTES, ref.image, ref.imagesize));
    SndRegion r;
    SNDreadregion(reg, &r);
    for (int32_t f = 24; f <= 36; f += 4) {
      // The tables at 24, 28 and 32 are asked for as 128 bytes, the one at 36 as 8 bytes a
      // segment, so 3 segments need 24.
      const size_t need = f == 36 ? 8u * r.segments : 128u;
      if (const uint8_t* t = SNDregiontable(ref, reg, f, need)) require(within(t, need, ref.image, ref.imagesize));
    }
    size_t avail = 0;
    if (const uint8_t* d = SNDtemplatedata(ref, reg, &avail)) {
      if (ref.database)
        require(within(d, avail, ref.database, ref.datasize));
      else
        require(within(d, avail, ref.image, ref.imagesize));
      // The volatile read makes the compiler keep this access to the last sample byte.
      if (avail) (void)*(volatile const uint8_t*)(d + avail - 1);
    }
  }
}

bool started() { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooked = [] {
    SndBankHooks h;
    h.started = started;
    SNDsetbankhooks(&h);
    return true;
  }();
  (void)hooked;
  std::vector<uint8_t> img(data, data + size);
  SndItemInfo info;
  SNDiteminfo(img.data(), img.size(), &info);
  {
    // A copy of its own, so that nothing relocation writes reaches the image registered below.
    std::vector<uint8_t> item(data, data + size);
    SNDrelocateitem(item.data(), item.size(), nullptr, 0);
  }
  int32_t id = -1;
  const int32_t r = SNDregisterbankimage(&id, img.data(), img.size());
  if (r >= 0) {
    require(id >= 0 && id < SND_BANKSLOTS);
    SndItemRef ref;
    const int32_t n = SNDbankitemcount(id);
    for (int32_t i = 0; i < n; i++) {
      if (!SNDbankitem(id, i, &ref)) continue;
      walkitem(ref);
      SNDitemsize(id, i);
    }
    const int32_t hs = SNDbankheadersize(id);
    if (hs > 0 && hs <= (1 << 20)) {
      std::vector<uint8_t> dest(static_cast<size_t>(hs));
      // After the move each item is looked up afresh and walked again. The bank is unregistered
      // inside this block, while dest still exists.
      if (SNDmovebankheader(dest.data(), dest.size(), id) == 0) {
        for (int32_t i = 0; i < SNDbankitemcount(id); i++)
          if (SNDbankitem(id, i, &ref)) walkitem(ref);
      }
      SNDunregisterbank(id);
    } else {
      SNDunregisterbank(id);
    }
  }
  return 0;
}
