#include "lib/sys/memcopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/sys/cpu.h"

namespace {

constexpr int kMaxLen = 300;
constexpr int kPad = 64;

// A buffer with a known pattern: byte i is a function of i and a seed.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 37 + seed * 11 + (i >> 8));
  return v;
}

using Forward = void (*)(void*, const void*, int32_t);
using Swapped = void (*)(const void*, void*, int32_t);

void copymemmmxfwd(void* d, const void* s, int32_t n) { copymemmmx(d, s, n); }

struct CopyCase {
  const char* name;
  Forward fwd;
  Swapped swapped;
};

// Every source and destination alignment, every length up to 300, against a
// byte-wise copy; bytes around the destination stay untouched.
TEST(MemCopy, ForwardCopiesMatchByteModel) {
  const CopyCase cases[] = {
      {"copymem", copymem, nullptr},
      {"copymemfpu", copymemfpu, nullptr},
      {"copymemmmx", copymemmmxfwd, nullptr},
      {"copymemswap", nullptr, copymemswap},
      {"copymemfpuswap", nullptr, copymemfpuswap},
      {"copymemmmxswap", nullptr, copymemmmxswap},
  };
  const auto src = pattern(kMaxLen + 2 * kPad, 1);
  const auto init = pattern(kMaxLen + 2 * kPad, 2);
  auto srcbuf = src;  // what the routine gets; must stay as it was
  alignas(64) uint8_t dst[kMaxLen + 2 * kPad];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (int so = 0; so < 8; so++)
      for (int dof = 0; dof < 8; dof++)
        for (int len = 0; len <= kMaxLen && failures < 5; len++) {
          std::memcpy(dst, init.data(), sizeof dst);
          if (c.fwd)
            c.fwd(dst + kPad + dof, srcbuf.data() + kPad + so, len);
          else
            c.swapped(srcbuf.data() + kPad + so, dst + kPad + dof, len);
          if (srcbuf != src) {
            ADD_FAILURE() << "source changed: src+" << so << " dst+" << dof << " len " << len;
            srcbuf = src;
            failures++;
          }
          for (int i = 0; i < int(sizeof dst); i++) {
            int k = i - kPad - dof;
            uint8_t want = k >= 0 && k < len ? src[kPad + so + k] : init[i];
            if (dst[i] != want) {
              ADD_FAILURE() << "src+" << so << " dst+" << dof << " len " << len << " byte " << i;
              failures++;
              break;
            }
          }
        }
  }
}

// movemem within one buffer: every shift up to 40 bytes both ways, every
// length, and every forward path the processor switches can choose.
TEST(MemCopy, MoveHandlesOverlapBothWays) {
  const CpuFlags saved = cpuflags;
  const struct {
    const char* name;
    uint32_t mmx, pentium;
  } paths[] = {{"plain", 0, 0}, {"fpu", 0, 1}, {"mmx", 1, 1}};
  constexpr int kSize = kMaxLen + 2 * kPad;
  const auto init = pattern(kSize, 3);
  alignas(64) uint8_t buf[kSize];
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    cpuflags.mmx = p.mmx;
    cpuflags.pentium = p.pentium;
    int failures = 0;
    for (int shift = -40; shift <= 40 && failures < 5; shift++)
      for (int base = 0; base < 4; base++)
        for (int len = 0; len <= kMaxLen - kPad && failures < 5; len++) {
          std::memcpy(buf, init.data(), kSize);
          int from = kPad + base, to = from + shift;
          movemem(buf + from, buf + to, len);
          // Model: every byte of the destination is the source byte as it
          // was before the move; all others unchanged.
          for (int i = 0; i < kSize; i++) {
            uint8_t want = i >= to && i < to + len ? init[from + (i - to)] : init[i];
            if (buf[i] != want) {
              ADD_FAILURE() << "shift " << shift << " base " << base << " len " << len << " byte "
                            << i;
              failures++;
              break;
            }
          }
        }
  }
  cpuflags = saved;
}

TEST(MemCopy, MoveTakesSourceFirst) {
  uint8_t buf[16];
  for (int i = 0; i < 16; i++) buf[i] = uint8_t(i);
  // Destination one above the source: the ten bytes shift up by one.
  movemem(buf + 2, buf + 3, 10);
  const uint8_t up[16] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};
  EXPECT_EQ(std::memcmp(buf, up, 16), 0);
  movemem(buf + 3, buf + 2, 10);
  const uint8_t back[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 13, 14, 15};
  EXPECT_EQ(std::memcmp(buf, back, 16), 0);
  movemem(buf, buf + 8, -5);
  EXPECT_EQ(std::memcmp(buf, back, 16), 0);
}

// Byte i of a filled range is byte i mod 4 of the pattern, low byte first,
// at every alignment and length; counts of 0 and below write nothing.
TEST(MemFill, Fill32MatchesByteModel) {
  const uint32_t values[] = {0x44332211u, 0xFFFFFFFFu, 0x7F7F7F7Fu, 0xFFFFFFFEu, 0x00000000u,
                             0x80808080u};
  const auto init = pattern(kMaxLen + 2 * kPad, 4);
  alignas(64) uint8_t dst[kMaxLen + 2 * kPad];
  for (uint32_t v : values) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    int failures = 0;
    for (int dof = 0; dof < 8; dof++)
      for (int len = -3; len <= kMaxLen && failures < 5; len++) {
        std::memcpy(dst, init.data(), sizeof dst);
        fillmem32(dst + kPad + dof, len, v);
        for (int i = 0; i < int(sizeof dst); i++) {
          int k = i - kPad - dof;
          uint8_t want = k >= 0 && k < len ? bytes[k % 4] : init[i];
          if (dst[i] != want) {
            ADD_FAILURE() << std::hex << v << std::dec << " dst+" << dof << " len " << len
                          << " byte " << i;
            failures++;
            break;
          }
        }
      }
  }
}

TEST(MemFill, ByteFillAndClear) {
  alignas(16) uint8_t buf[80];
  for (int off : {0, 1, 3, 8}) {
    for (int len : {0, 1, 2, 3, 5, 7, 9, 31, 33, 64}) {
      std::memset(buf, 0x5A, sizeof buf);
      fillmem(buf + off, len, 0xC3);
      for (int i = 0; i < 80; i++)
        ASSERT_EQ(buf[i], i >= off && i < off + len ? 0xC3 : 0x5A) << off << " " << len << " " << i;
      clearmem(buf + off, len);
      for (int i = 0; i < 80; i++)
        ASSERT_EQ(buf[i], i >= off && i < off + len ? 0 : 0x5A) << off << " " << len << " " << i;
    }
  }
}

}  // namespace
