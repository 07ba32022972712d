// The processor features choose the driver's fill and copy; each variant
// writes exactly the bytes asked for, at any alignment.
#include <gtest/gtest.h>

#include <vector>

#include "dx8/dx8.h"
#include "platform/cpu.h"
#include "tests/dx8/host.h"

using namespace dx8test;

TEST(Dx8Processor, TheEnvironmentOverridesChooseTheVariant) {
  plat::CpuIdRegs r{};
  plat::cpu_id(1, &r);
  // CPUID leaf 1 reports MMX in EDX bit 23 and SSE in bit 25, the one called kni here.
  bool mmx = r.edx & (1u << 23), kni = r.edx & (1u << 25);
  struct Case {
    const char* ismmx;
    const char* iskni;
    dx8::CopyKind expect;
  };
  // With neither variable set the processor's own bits decide, streaming before MMX. The last row
  // shows that ISKNI alone is enough for streaming.
  const Case cases[] = {
      {nullptr, nullptr, kni ? dx8::kCopyStreaming : mmx ? dx8::kCopyMmx : dx8::kCopyPlain},
      {"1", "0", dx8::kCopyMmx},
      {"0", "0", dx8::kCopyPlain},
      {"0", "1", dx8::kCopyStreaming},
  };
  for (const Case& c : cases) {
    EnvScope env;
    if (c.ismmx) env.set("ISMMX", c.ismmx);
    if (c.iskni) env.set("ISKNI", c.iskni);
    dx8::DetectProcessor();
    EXPECT_EQ(dx8::CopyVariant(), c.expect) << (c.ismmx ? c.ismmx : "-") << (c.iskni ? c.iskni : "-");
  }
  // The choice outlives the case that made it, so detection runs again once the last EnvScope has
  // ended.
  dx8::DetectProcessor();
}

TEST(Dx8Processor, EveryVariantCopiesAndFillsExactlyItsBytes) {
  struct Env {
    const char* ismmx;
    const char* iskni;
  };
  for (Env e : {Env{"0", "0"}, Env{"1", "0"}, Env{"0", "1"}}) {
    EnvScope env;
    env.set("ISMMX", e.ismmx);
    env.set("ISKNI", e.iskni);
    dx8::DetectProcessor();
    std::vector<uint8_t> src(700);
    // 13 is odd, so 256 bytes in a row all differ and a copy shifted by a few bytes shows.
    for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i * 13 + 5);
    for (size_t offset : {0, 1, 3, 7, 17, 31}) {
      for (size_t n : {0, 1, 3, 8, 33, 129, 600}) {
        // The furthest write ends at 31 + 600 = 631, which leaves 69 guard bytes of 0xEE to catch
        // an overrun.
        std::vector<uint8_t> dst(700, 0xEE);
        dx8::Copy(dst.data() + offset, src.data() + 2, n);
        for (size_t i = 0; i < dst.size(); i++) {
          // For n = 0 no byte is inside, so the whole buffer must keep 0xEE.
          bool inside = i >= offset && i < offset + n;
          ASSERT_EQ(dst[i], inside ? src[i - offset + 2] : 0xEE) << e.ismmx << e.iskni << " " << offset << "+" << n;
        }
        std::vector<uint8_t> f(700, 0xEE);
        dx8::Fill(f.data() + offset, 0, n);
        for (size_t i = 0; i < f.size(); i++)
          ASSERT_EQ(f[i], i >= offset && i < offset + n ? 0 : 0xEE) << offset << "+" << n;
      }
    }
  }
  dx8::DetectProcessor();
}
