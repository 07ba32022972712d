// The Udff cursor over arbitrary data, driven by a script of reads taken
// from the input's first bytes: no read may go past the data, and reads at
// the end are reported (the report is cancelled here) and deliver nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/udff.h"

namespace {

int reports = 0;
int cancel(const char*) {
  reports++;
  return 0;
}

void require(bool ok) {
  if (!ok) std::abort();
}

void run(UdffHandle* h, const uint8_t* script, size_t n, size_t available) {
  require(h != nullptr);
  size_t total = 0;
  uint8_t dst[64];
  for (size_t i = 0; i < n; i++) {
    const int before = reports;
    int32_t got = 0;
    switch (script[i] & 3) {
      case 0: Udff_ReadByte(h), got = total < available ? 1 : 0; break;
      case 1: {
        const size_t left = available - total;
        Udff_ReadInt(h);
        got = static_cast<int32_t>(left < 4 ? left : 4);
        break;
      }
      default: {
        const int32_t want = script[i] >> 2;
        got = Udff_Read(h, dst, want);
        require(got >= 0 && got <= want);
        if (want > 0) require((got == 0) == (total == available));
        break;
      }
    }
    total += static_cast<size_t>(got);
    require(total <= available);
    // A report exactly when a read asked for bytes and found none left.
    const bool asked = (script[i] & 3) < 2 || (script[i] >> 2) > 0;
    if (asked) require((reports != before) == (got == 0));
  }
  Udff_Close(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 4 << 20) != 0;
  if (!ready || size < 1 || size > (1u << 20)) return 0;
  abortcancelhook = cancel;
  const size_t n = data[0] % 64 < size - 1 ? data[0] % 64 : size - 1;
  const uint8_t* script = data + 1;
  const uint8_t* body = data + 1 + n;
  const size_t bodysize = size - 1 - n;

  run(Udff_OpenMem(body, bodysize, 0), script, n, bodysize);

  if (bodysize > 0) {
    auto* blk = static_cast<uint8_t*>(allocmem("fuzz.dat", static_cast<int32_t>(bodysize), 0));
    if (blk) {
      std::memcpy(blk, body, bodysize);
      run(Udff_Opena(nullptr, blk, 0), script, n, bodysize);
      freemem(blk);
    }
  }
  abortcancelhook = nullptr;
  return 0;
}
