/*
 * Checks a 16-bit checksum and the twelve-byte trailer that carries it, first on plain buffers,
 * then in the load hook and the whole-file loader. The bitwise model supplies the expected values,
 * and small builders join bodies with good or damaged trailers. Tests that need memory blocks
 * start the memory manager first. The loader fixture swaps the global postloadhook and restores it
 * afterwards.
 */
#include "lib/sys/crcf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "tests/sys/fixtures.h"
#include "tools/lib/crcwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bit by bit, straight from the parameters: reflected polynomial 0xA001,
// initial value 0xFBEA, no final xor.
uint16_t crcmodel(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFBEA;
  for (size_t i = 0; i < n; i++) {
    // The register shifts right, so the byte enters at its low end and its lowest bit is handled
    // first.
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}
uint16_t crcmodel(const Bytes& b) { return crcmodel(b.data(), b.size()); }

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Twelve bytes: the tag, four bytes the check ignores, then the value, lowest byte first. The
// value is 32 bits wide although the checksum has 16, so 0x10000 | good differs from a good
// trailer in one upper byte.
Bytes trailer(uint32_t value, uint32_t unread = 0) {
  Bytes t = {'C', 'R', 'C', 'F'};
  for (int i = 0; i < 4; i++) t.push_back(uint8_t(unread >> (8 * i)));
  for (int i = 0; i < 4; i++) t.push_back(uint8_t(value >> (8 * i)));
  return t;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Starts the memory manager once and leaves it up for later tests. A failed ASSERT here returns
// from this helper alone; the calling test goes on.
void ensuremem() {
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  ASSERT_NE(lowmemadr, nullptr);
}

TEST(Crc16, MatchesTheBitwiseModel) {
  // The model itself against the known values.
  EXPECT_EQ(crcmodel(text("abc")), 0x535A);
  EXPECT_EQ(crcmodel(text("123456789")), 0x28C4);
  // No input returns the initial value, which is why trailer(0xFBEA) is a valid trailer for an
  // empty body below.
  EXPECT_EQ(crc16(nullptr, 0), 0xFBEA);
  EXPECT_EQ(crc16("abc", 3), 0x535A);
  EXPECT_EQ(crc16("123456789", 9), 0x28C4);
  // Every single byte value, then varied lengths of varied data.
  for (int b = 0; b < 256; b++) {
    const uint8_t v = uint8_t(b);
    ASSERT_EQ(crc16(&v, 1), crcmodel(&v, 1)) << b;
  }
  Bytes data(1000);
  uint32_t s = 12345;
  for (auto& x : data) x = uint8_t((s = s * 1103515245u + 12345u) >> 16);
  // The lengths sit on both sides of 16 and 256, where a table or block-wise loop would be
  // likeliest to slip.
  for (size_t n : {2u, 3u, 15u, 16u, 17u, 255u, 256u, 257u, 999u, 1000u})
    EXPECT_EQ(crc16(data.data(), n), crcmodel(data.data(), n)) << n;
}

TEST(Crcf, TrailerChecksOnBytes) {
  const Bytes body = text("some file body");
  const uint16_t good = crcmodel(body);
  struct Case {
    const char* what;
    Bytes bytes;
    int has;
    int check;
  } cases[] = {
      {"good trailer", cat(body, trailer(good)), 1, 1},
      {"unread field is not read", cat(body, trailer(good, 0xDEADBEEF)), 1, 1},
      {"wrong value", cat(body, trailer(good ^ 1)), 1, 0},
      {"upper half set", cat(body, trailer(0x10000u | good)), 1, 0},
      {"trailer only, empty body", trailer(0xFBEA), 1, 1},
      {"trailer only, wrong value", trailer(0xFBEB), 1, 0},
      {"eleven bytes", [] { Bytes t = trailer(0xFBEA); return Bytes(t.begin() + 1, t.end()); }(), 0, 1},
      {"tag one byte early", cat(cat(body, trailer(good)), {0}), 0, 1},
      {"lower-case tag", cat(body, [&] { Bytes t = trailer(good); t[3] = 'f'; return t; }()), 0, 1},
      {"empty", {}, 0, 1},
  };
  // Data without a trailer passes the check, so has 0 goes with check 1; a trailer holding the
  // wrong value is what fails. The tag must start exactly twelve bytes from the end: one extra
  // byte after it, and the trailer no longer counts.
  for (const Case& c : cases) {
    EXPECT_EQ(hascrcf(c.bytes.data(), c.bytes.size()), c.has) << c.what;
    EXPECT_EQ(checkcrcf(c.bytes.data(), c.bytes.size()), c.check) << c.what;
  }
  // The writer's trailer is one the check accepts.
  const Bytes written = withcrcf(body);
  EXPECT_EQ(written, cat(body, trailer(good)));
}

struct HookCase {
  const char* what;
  Bytes bytes;
  bool kept;
  size_t size;  // requested size of the block returned
};

// Copies the bytes into a new block and returns its descriptor, which the caller must free unless
// the hook does. The copy is skipped for empty input, where the vector's data pointer may be null.
MemBlock* blockof(const Bytes& b, const char* name) {
  void* p = allocmem(name, static_cast<int32_t>(b.size()), 0);
  if (!p) return nullptr;
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  return getmemblock(p);
}

TEST(Crcf, LoadHookCutsOrRefuses) {
  ensuremem();
  const Bytes body = text("0123456789abcdef");
  const HookCase cases[] = {
      {"good", withcrcf(body), true, body.size()},
      {"bad", cat(body, trailer(crcmodel(body) ^ 0x8000)), false, 0},
      {"upper half set", cat(body, trailer(0x10000u | crcmodel(body))), false, 0},
      {"no trailer", body, true, body.size()},
      {"eleven bytes", Bytes(body.begin(), body.begin() + 11), true, 11},
      {"trailer only", trailer(0xFBEA), true, 0},
  };
  EXPECT_EQ(crcfloadhook(nullptr, "x", 0, 1), nullptr);
  for (const HookCase& c : cases) {
    MemBlock* b = blockof(c.bytes, "hook.dat");
    ASSERT_NE(b, nullptr) << c.what;
    // Taken before the hook runs, because a refused block is freed and b must not be used after
    // that. Looking this address up again shows whether the block is gone.
    void* data = getblockadr(b);
    MemBlock* r = crcfloadhook(b, "hook.dat", 0, 1);
    if (!c.kept) {
      EXPECT_EQ(r, nullptr) << c.what;
      EXPECT_EQ(getmemblock(data), nullptr) << c.what << ": block not freed";
      continue;
    }
    ASSERT_EQ(r, b) << c.what;
    EXPECT_EQ(static_cast<size_t>(getblocksize(r)), c.size) << c.what;
    EXPECT_EQ(std::memcmp(getblockadr(r), c.bytes.data(), c.size), 0) << c.what;
    // A block that stays resident meets the hook again: with its trailer
    // gone it passes unchanged.
    EXPECT_EQ(crcfloadhook(r, "hook.dat", 0, 0), r) << c.what;
    EXPECT_EQ(static_cast<size_t>(getblocksize(r)), c.size) << c.what;
    freeblock(r);
  }
}

TEST(Crcf, RequiredTrailer) {
  ensuremem();
  const Bytes body = text("needs a trailer");
  // With this set, a block without a trailer is refused and freed, where the test above saw it
  // pass. It is a global, so it must return to 0 before other tests load plain data.
  crcrequired = 1;
  MemBlock* plain = blockof(body, "req.dat");
  void* data = getblockadr(plain);
  EXPECT_EQ(crcfloadhook(plain, "req.dat", 0, 1), nullptr);
  EXPECT_EQ(getmemblock(data), nullptr);
  MemBlock* good = blockof(withcrcf(body), "req.dat");
  EXPECT_EQ(crcfloadhook(good, "req.dat", 0, 1), good);
  freeblock(good);
  crcrequired = 0;
}

// Through the whole-file loader with the check installed.
class CrcfLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ensuremem();
    // Saved before initcrcfcheck replaces it; the other order would save the check itself and
    // leave it installed after the test.
    saved_ = postloadhook;
    initcrcfcheck();
  }
  void TearDown() override { postloadhook = saved_; }

  std::string put(const char* name, const Bytes& b) { return writetempfile(name, b); }

 private:
  PostLoadHook saved_ = nullptr;
};

TEST_F(CrcfLoad, LoaderReturnsWhatTheCheckDecides) {
  EXPECT_EQ(postloadhook, &crcfloadhook);
  const Bytes body = text("track data, as it would be shipped");
  struct Case {
    const char* file;
    Bytes bytes;
    bool loads;
    size_t size;
  } cases[] = {
      {"crcf_good.dat", withcrcf(body), true, body.size()},
      {"crcf_bad.dat", cat(body, trailer(crcmodel(body) + 1)), false, 0},
      {"crcf_plain.dat", Bytes(body.begin(), body.begin() + 11), true, 11},
      {"crcf_empty.dat", trailer(0xFBEA), true, 0},
  };
  for (const Case& c : cases) {
    const std::string path = put(c.file, c.bytes);
    MemBlock* b = loadfileblock(path.c_str(), 0);
    // The file can go at once, since the comparisons below use the block in memory.
    std::remove(path.c_str());
    EXPECT_EQ(b != nullptr, c.loads) << c.file;
    if (!b) {
      EXPECT_EQ(findblock(c.file), nullptr) << c.file << ": refused block left allocated";
      continue;
    }
    EXPECT_EQ(static_cast<size_t>(getblocksize(b)), c.size) << c.file;
    EXPECT_EQ(std::memcmp(getblockadr(b), c.bytes.data(), c.size), 0) << c.file;
    freeblock(b);
  }
}

}  // namespace
