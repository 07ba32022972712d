#include "lib/sys/packed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/packer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic test data; not the system's generators.
struct Gen {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

Bytes randombytes(size_t n, uint32_t seed) {
  Gen g{seed};
  Bytes v(n);
  for (auto& b : v) b = uint8_t(g.next());
  return v;
}

// Text-like data with repeats, runs and a skewed alphabet.
Bytes mixed(size_t n, uint32_t seed) {
  Gen g{seed};
  static const char* kWords[] = {"track ", "car ", "lap ", "finish ", "opponent ", "gear ", "\r\n"};
  Bytes v;
  v.reserve(n);
  while (v.size() < n) {
    const uint32_t r = g.next();
    if (r % 11 == 0) {
      v.insert(v.end(), r % 40 + 3, uint8_t(r >> 8));
    } else if (r % 7 == 0) {
      for (int k = 0; k < 9; ++k) v.push_back(uint8_t(0x50 | (g.next() & 15)));
    } else if (r % 5 == 0) {
      v.push_back(uint8_t(r >> 16));
    } else {
      const char* w = kWords[r % 7];
      v.insert(v.end(), w, w + std::strlen(w));
    }
  }
  v.resize(n);
  return v;
}

// Skewed by Fibonacci counts over 24 values: an unlimited Huffman code
// would need more than 16 bits, so the writer limits it and long codes
// take the decoder's slow path.
Bytes fibonacci(uint32_t seed) {
  Bytes v;
  uint32_t a = 1, b = 1;
  for (int s = 0; s < 24; ++s) {
    v.insert(v.end(), a, uint8_t(s * 7 + 1));
    const uint32_t c = a + b;
    a = b;
    b = c;
  }
  // Shuffle so runs do not hide the distribution.
  Gen g{seed};
  for (size_t i = v.size() - 1; i > 0; --i) std::swap(v[i], v[g.next() % (i + 1)]);
  return v;
}

Bytes hdr(std::initializer_list<uint8_t> h, const Bytes& body = {}) {
  Bytes v(h);
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

// Bits written as '0'/'1' (other characters ignored), MSB first, zero-padded.
Bytes bits(const std::string& s) {
  Bytes v;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) v.push_back(0);
    if (c == '1') v.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return v;
}

// Unpacks into a buffer of exactly the stated size followed by a guard, and
// checks the guard: nothing may be written past the capacity given.
struct Unpacked {
  bool ok;
  Bytes data;
};
Unpacked unpackguarded(const Bytes& img, size_t cap) {
  Bytes buf(cap + 64, 0xA5);
  uint32_t size = 0;
  const bool ok = unpackchecked(img.data(), img.size(), buf.data(), cap, &size);
  for (size_t i = cap; i < buf.size(); ++i)
    if (buf[i] != 0xA5) {
      ADD_FAILURE() << "write past capacity at " << i;
      break;
    }
  buf.resize(ok ? size : 0);
  return {ok, buf};
}

Unpacked unpackexact(const Bytes& img) { return unpackguarded(img, unpackedsize(img.data(), img.size())); }

// ---- Header ---------------------------------------------------------------

TEST(PackedHeader, SizeIsReadWhereEachCodecReadsIt) {
  // Bytes 2..4 hold 0x010203; bytes 5..7 hold 0x040506.
  struct Case {
    uint8_t type, mark;
    uint32_t size;
  };
  const Case cases[] = {
      {0x10, 0xFB, 0x010203}, {0x11, 0xFB, 0x040506}, {0x10, '2', 0x010203}, {0x11, '2', 0x040506},
      {0x30, 0xFB, 0x010203}, {0x31, 0xFB, 0x040506}, {0x32, 0xFB, 0x010203}, {0x33, 0xFB, 0x040506},
      {0x34, 0xFB, 0x010203}, {0x35, '2', 0x040506},  {0x46, 0xFB, 0x010203}, {0x47, 0xFB, 0x040506},
      {0x47, '2', 0x010203},  {0x46, '2', 0x010203},  {0x4A, 0xFB, 0x010203}, {0x4B, 0xFB, 0x010203},
      {0x4B, '2', 0x010203},
      // Not packed data.
      {0x12, 0xFB, 0}, {0x36, 0xFB, 0}, {0x48, 0xFB, 0}, {0x4C, 0xFB, 0}, {0x00, 0xFB, 0},
      {0xFB, 0xFB, 0}, {0x10, 0xFA, 0}, {0x10, 0x00, 0}, {0x46, 0x33, 0},
  };
  for (const Case& c : cases) {
    const Bytes img = hdr({c.type, c.mark, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(unpackedsize(img.data(), img.size()), c.size) << std::hex << int(c.type) << " " << int(c.mark);
  }
  // A header with skipped field 00 00 09 and size 00 01 00.
  const Bytes lz11 = hdr({0x11, 0xFB, 0, 0, 9, 0, 1, 0});
  EXPECT_EQ(unpackedsize(lz11.data(), lz11.size()), 256u);
  PackedHeader h;
  ASSERT_TRUE(parsepackedheader(lz11.data(), lz11.size(), &h));
  EXPECT_EQ(h.codec, PackCodec::lz);
  EXPECT_TRUE(h.hasskip);
  EXPECT_EQ(h.skipped, 9u);
  EXPECT_EQ(h.headerlen, 8u);
}

TEST(PackedHeader, ShortImagesAreNotPacked) {
  const Bytes five = hdr({0x10, 0xFB, 0, 0, 7});
  EXPECT_EQ(unpackedsize(five.data(), 5), 7u);
  EXPECT_EQ(unpackedsize(five.data(), 4), 0u);
  EXPECT_EQ(unpackedsize(nullptr, 0), 0u);
  const Bytes skip = hdr({0x11, 0xFB, 0, 0, 0, 0, 0, 7});
  EXPECT_EQ(unpackedsize(skip.data(), 8), 7u);
  EXPECT_EQ(unpackedsize(skip.data(), 7), 0u);  // the size lies past the end
}

TEST(Unpack, NotPackedDataWritesNothing) {
  const Bytes img = hdr({0x12, 0xFB, 0, 0, 3, 0xFC});
  Bytes out(8, 0x77);
  EXPECT_EQ(unpack(img.data(), img.size(), out.data(), out.size()), 0u);
  EXPECT_EQ(unpack0(img.data(), img.size(), out.data(), out.size()), 0u);
  EXPECT_EQ(out, Bytes(8, 0x77));
  EXPECT_EQ(unpacklz(nullptr, 0, out.data(), out.size(), 1), 0u);
  EXPECT_EQ(unpacklz(nullptr, 0, nullptr, 0, 0), 0u);
}

TEST(Unpack, DestinationSmallerThanStatedSizeIsRefusedUntouched) {
  const Bytes body = mixed(300, 1);
  for (uint8_t type : {PACK_LZ, PACK_HUFF, PACK_PAIR, PACK_RLE}) {
    Bytes img;
    ASSERT_TRUE(packimage(body, img, type));
    Bytes out(299, 0x77);
    EXPECT_EQ(unpack(img.data(), img.size(), out.data(), out.size()), 0u) << int(type);
    EXPECT_EQ(out, Bytes(299, 0x77)) << int(type);
    EXPECT_EQ(unpack(img.data(), img.size(), nullptr, 0), 0u);
  }
}

TEST(Unpack, SizeOnlyModeDoesNotDecode) {
  // A body that would fail: the size query does not look at it.
  const Bytes img = hdr({0x10, 0xFB, 0, 0x12, 0x34, 0x06, 0x00});
  EXPECT_EQ(unpacklz(img.data(), img.size(), nullptr, 0, 0), 0x1234u);
  EXPECT_EQ(unpacklz(img.data(), img.size(), nullptr, 0, 1), 0u);
}

// ---- LZ -------------------------------------------------------------------

// Literal commands for prefix bytes: 0xE0-0xFB runs, then what is left in
// the next command's own literal count (returned).
size_t lzliterals(Bytes& img, const Bytes& lit) {
  size_t i = 0;
  while (lit.size() - i > 3) {
    const size_t n = std::min<size_t>(112, (lit.size() - i) & ~size_t(3));
    img.push_back(uint8_t(0xE0 + n / 4 - 1));
    img.insert(img.end(), lit.begin() + long(i), lit.begin() + long(i + n));
    i += n;
  }
  return lit.size() - i;
}

TEST(UnpackLz, HandMadeImages) {
  struct Case {
    Bytes img;
    Bytes out;
  };
  const Case cases[] = {
      {hdr({0x10, 0xFB, 0, 0, 5, 0xE0, 'a', 'b', 'c', 'd', 0xFD, 'e'}), Bytes{'a', 'b', 'c', 'd', 'e'}},
      {hdr({0x10, 0xFB, 0, 0, 6, 0x06, 0x00, 'a', 'b', 0xFC}), Bytes{'a', 'b', 'b', 'b', 'b', 'b'}},
      // One literal, then distance 1 with length 10.
      {hdr({0x10, 0xFB, 0, 0, 11, 0x1D, 0x00, 'x', 0xFC}), Bytes(11, 'x')},
      // Distance 2, length 5 overlapping: a b a b a b a.
      {hdr({0x10, 0xFB, 0, 0, 7, 0x0A, 0x01, 'a', 'b', 0xFC}), Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
      // 3-byte command: two literals (b1 >> 6 = 2), length 4, distance 2.
      {hdr({0x10, 0xFB, 0, 0, 6, 0x80, 0x80, 0x01, 'p', 'q', 0xFC}), Bytes{'p', 'q', 'p', 'q', 'p', 'q'}},
      // 4-byte command: three literals, length 5, distance 3; end with 3 literals.
      {hdr({0x10, 0xFB, 0, 0, 11, 0xC3, 0x00, 0x02, 0x00, 'x', 'y', 'z', 0xFF, '1', '2', '3'}),
       Bytes{'x', 'y', 'z', 'x', 'y', 'z', 'x', 'y', '1', '2', '3'}},
      // Skipped field (type 0x11) and the mark '2'.
      {hdr({0x11, '2', 0xAA, 0xBB, 0xCC, 0, 0, 2, 0xFE, 'h', 'i'}), Bytes{'h', 'i'}},
      // Empty.
      {hdr({0x10, 0xFB, 0, 0, 0, 0xFC}), Bytes{}},
  };
  for (const Case& c : cases) {
    const Unpacked u = unpackexact(c.img);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(u.data, c.out);
    Bytes out(c.out.size() + 1);
    EXPECT_EQ(unpacklz(c.img.data(), c.img.size(), out.data(), out.size(), 1), c.out.size());
  }
}

TEST(UnpackLz, LongestDistancesAndLengths) {
  // One copy per command class at its largest distance and length, after a
  // literal prefix at least that long.
  struct Case {
    size_t prefix;
    Bytes cmd;
    size_t len, dist;
  };
  const Case cases[] = {
      {1024, {0x7C, 0xFF}, 10, 1024},
      {16384, {0xBF, 0x3F, 0xFF}, 67, 16384},
      {131072, {0xDC, 0xFF, 0xFF, 0xFF}, 1028, 131072},
      {131072 + 8, {0xDC, 0xFF, 0xFF, 0xFF}, 1028, 131072},
  };
  for (const Case& c : cases) {
    const Bytes prefix = randombytes(c.prefix, 7);
    Bytes body;
    const size_t rest = lzliterals(body, prefix);
    ASSERT_EQ(rest, 0u);  // prefixes are multiples of 4
    body.insert(body.end(), c.cmd.begin(), c.cmd.end());
    body.push_back(0xFC);
    Bytes expect = prefix;
    for (size_t k = 0; k < c.len; ++k) expect.push_back(expect[expect.size() - c.dist]);
    const uint32_t n = uint32_t(expect.size());
    const Unpacked u = unpackexact(hdr({0x10, 0xFB, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, body));
    EXPECT_TRUE(u.ok) << c.dist;
    EXPECT_EQ(u.data, expect) << c.dist;
  }
  // The 0xFB literal run carries 112 bytes.
  const Bytes lit = randombytes(112, 3);
  Bytes body{0xFB};
  body.insert(body.end(), lit.begin(), lit.end());
  body.push_back(0xFC);
  const Unpacked u = unpackexact(hdr({0x10, 0xFB, 0, 0, 112}, body));
  EXPECT_TRUE(u.ok);
  EXPECT_EQ(u.data, lit);
}

TEST(UnpackLz, MalformedImagesAreRefused) {
  const Bytes bad[] = {
      hdr({0x10, 0xFB, 0, 0, 4, 0x06, 0x00, 0xFC}),             // copy before the start of the output
      hdr({0x10, 0xFB, 0, 0, 6, 0x06, 0x02, 'a', 'b', 0xFC}),   // distance 3 after two bytes
      hdr({0x10, 0xFB, 0, 0, 5, 0xE0, 'a', 'b', 'c'}),          // literals past the end of the data
      hdr({0x10, 0xFB, 0, 0, 4, 0xE0, 'a', 'b', 'c', 'd'}),     // no end command
      hdr({0x10, 0xFB, 0, 0, 3, 0xE0, 'a', 'b', 'c', 'd', 0xFC}),  // more output than stated
      hdr({0x10, 0xFB, 0, 0, 5, 0xE0, 'a', 'b', 'c', 'd', 0xFC}),  // less output than stated
      hdr({0x10, 0xFB, 0, 0, 9, 0xE0, 'a', 'b', 'c', 'd', 0x80}),  // command cut short
      hdr({0x10, 0xFB, 0, 0, 9, 0xE0, 'a', 'b', 'c', 'd', 0xC0, 0, 0}),
      hdr({0x10, 0xFB, 0, 0, 9, 0xE0, 'a', 'b', 'c', 'd', 0x00}),
      hdr({0x10, 0xFB, 0, 0, 12, 0x1D, 0x00, 'x', 0xFC}),       // copy runs past the stated size
  };
  for (const Bytes& img : bad) {
    EXPECT_FALSE(unpackexact(img).ok) << ::testing::PrintToString(img);
  }
  // Distance 2 after the same two bytes is fine: a b, then a b a.
  EXPECT_TRUE(unpackexact(hdr({0x10, 0xFB, 0, 0, 5, 0x02, 0x01, 'a', 'b', 0xFC})).ok);
}

// ---- Huffman --------------------------------------------------------------

// Two symbols of one bit: 1 (code 0) and the escape 2 (code 1).
//   escape 00000010; count(1) = 2: N = 6 = 1 10; symbol 1: two steps from
//   255, N = 5 = 1 01; symbol 2: one step, N = 4 = 1 00.
const std::string kTwoSymbols = "00000010 110 101 100 ";
const std::string kEnd = "1 100 1";

TEST(UnpackHuff, HandMadeStreams) {
  struct Case {
    uint8_t type, mark;
    std::string stream;
    Bytes out;
  };
  const Case cases[] = {
      {0x30, 0xFB, kTwoSymbols + "0 0 0" + kEnd, {1, 1, 1}},
      {0x32, 0xFB, kTwoSymbols + "0 0 0" + kEnd, {1, 2, 3}},
      {0x33, 0xFB, kTwoSymbols + "0 0 0" + kEnd, {1, 2, 3}},
      {0x34, 0xFB, kTwoSymbols + "0 0 0" + kEnd, {1, 3, 6}},
      {0x35, 0xFB, kTwoSymbols + "0 0 0" + kEnd, {1, 3, 6}},
      {0x32, '2', kTwoSymbols + "0 0 0" + kEnd, {1, 1, 1}},  // filters need 0xFB
      {0x34, '2', kTwoSymbols + "0 0 0" + kEnd, {1, 1, 1}},
      // Escape, N = 7 (1 11): the last byte three more times.
      {0x30, 0xFB, kTwoSymbols + "0 1 111" + kEnd, {1, 1, 1, 1}},
      // Escape, N = 4, bit 0, then the escape value itself as a literal.
      {0x30, 0xFB, kTwoSymbols + "0 1 100 0 00000010" + kEnd, {1, 2}},
      // Escape, N = 4, bit 1: the data ends at once.
      {0x30, 0xFB, kTwoSymbols + kEnd, {}},
      // N = 20 (two zeros, one, 0100): a run of 16.
      {0x30, 0xFB, kTwoSymbols + "0 1 001 0100" + kEnd, Bytes(17, 1)},
  };
  for (const Case& c : cases) {
    const uint32_t n = uint32_t(c.out.size());
    const bool skip = c.type & 1;
    Bytes img{c.type, c.mark};
    if (skip) img.insert(img.end(), {0, 0, 0});
    img.insert(img.end(), {0, 0, uint8_t(n)});
    const Bytes body = bits(c.stream);
    img.insert(img.end(), body.begin(), body.end());
    const Unpacked u = unpackexact(img);
    EXPECT_TRUE(u.ok) << c.stream;
    EXPECT_EQ(u.data, c.out) << std::hex << int(c.type) << " " << c.stream;
  }
}

TEST(UnpackHuff, LongCodesThroughTheSlowPath) {
  // Symbols 'a'..: code lengths 1, 2, ..., 9, 10, 10 (canonical). The
  // escape is the last one. Counts: N = 5 for lengths 1..9 (one each),
  // N = 6 for length 10 (two).
  std::string s = "01101011";  // escape 'k' = 0x6B
  for (int l = 1; l <= 9; ++l) s += "101 ";
  s += "110 ";
  // Symbols 'a'..'k': from 255, 'a' = 97 is 98 steps: N = 101 = 64 + 37,
  // so four zeros, a one and 100101; each next one a single step: N = 4.
  s += "0000 1 100101 ";
  for (int k = 0; k < 10; ++k) s += "100 ";
  // Data: 'a' (0), 'i' (11111111 0, 9 bits), 'j' (1111111110), 'a', then
  // the end through the escape 'k' (1111111111).
  s += "0 111111110 1111111110 0 ";
  s += "1111111111 100 1";
  const Bytes body = bits(s);
  const Unpacked u = unpackexact(hdr({0x30, 0xFB, 0, 0, 4}, body));
  EXPECT_TRUE(u.ok);
  EXPECT_EQ(u.data, (Bytes{'a', 'i', 'j', 'a'}));
}

TEST(UnpackHuff, MalformedStreamsAreRefused) {
  const std::string cases[] = {
      kTwoSymbols + "0 0",                      // no end mark: the data runs out
      kTwoSymbols + "0 0 0 0" + kEnd,           // more output than stated
      kTwoSymbols + "0 0" + kEnd,               // less output than stated
      kTwoSymbols + "1 101 0 0" + kEnd,         // run with nothing output yet
      kTwoSymbols + "0 1 1 11" + kEnd,          // a run of 3 after one byte: past the stated 3
      "00000010 111 ",                          // count(1) = 3: oversubscribed
      "00000010 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100",  // never full
      "00000010 " + std::string(40, '0'),       // a number with no end
      "0000",                                   // ends after the escape
  };
  for (const std::string& s : cases) {
    const Bytes body = bits(s);
    EXPECT_FALSE(unpackexact(hdr({0x30, 0xFB, 0, 0, 3}, body)).ok) << s;
  }
}

// ---- Byte-pair ------------------------------------------------------------

TEST(UnpackPair, HandMadeImages) {
  struct Case {
    Bytes img;
    bool ok;
    Bytes out;
  };
  const Case cases[] = {
      // Nested rules: 0x80 -> 61 81, 0x81 -> 62 63.
      {hdr({0x46, 0xFB, 0, 0, 3, 0xFF, 2, 0x80, 0x61, 0x81, 0x81, 0x62, 0x63, 0x80, 0xFF, 0}), true,
       {0x61, 0x62, 0x63}},
      // The escape takes a rule code literally; other bytes pass through.
      {hdr({0x46, 0xFB, 0, 0, 4, 0xFF, 1, 0x80, 0x61, 0x62, 0xFF, 0x80, 0x07, 0x80, 0xFF, 0}), true,
       {0x80, 0x07, 0x61, 0x62}},
      // The escape value inside a rule is plain output.
      {hdr({0x46, 0xFB, 0, 0, 2, 0xFF, 1, 0x80, 0xFF, 0x00, 0x80, 0xFF, 0}), true, {0xFF, 0x00}},
      // 0x47 0xFB has the skipped field; 0x47 '2' does not.
      {hdr({0x47, 0xFB, 9, 9, 9, 0, 0, 1, 0xFF, 0, 'z', 0xFF, 0}), true, {'z'}},
      {hdr({0x47, '2', 0, 0, 1, 0xFF, 0, 'z', 0xFF, 0}), true, {'z'}},
      // Without a rule for it, 0x41 is the escape and 41 00 ends an empty image.
      {hdr({0x46, 0xFB, 0, 0, 0, 0x41, 0, 0x41, 0}), true, {}},
      // With one, the rule wins: 41 expands and the image never ends.
      {hdr({0x46, 0xFB, 0, 0, 0, 0x41, 1, 0x41, 0x62, 0x63, 0x41, 0}), false, {}},
      {hdr({0x46, 0xFB, 0, 0, 3, 0x41, 1, 0x41, 0x62, 0x63, 0x41, 0}), false, {}},
      // Cycles: left and right recursion.
      {hdr({0x46, 0xFB, 0, 0, 3, 0xFF, 1, 0x80, 0x80, 0x61, 0x80, 0xFF, 0}), false, {}},
      {hdr({0x46, 0xFB, 0, 0, 3, 0xFF, 1, 0x80, 0x61, 0x80, 0x80, 0xFF, 0}), false, {}},
      {hdr({0x46, 0xFB, 0, 0, 3, 0xFF, 2, 0x80, 0x81, 0x61, 0x81, 0x80, 0x62, 0x80, 0xFF, 0}), false, {}},
      // Truncated: in the rules, before the end mark, after the escape.
      {hdr({0x46, 0xFB, 0, 0, 3, 0xFF, 2, 0x80, 0x61}), false, {}},
      {hdr({0x46, 0xFB, 0, 0, 1, 0xFF, 0, 'a'}), false, {}},
      {hdr({0x46, 0xFB, 0, 0, 1, 0xFF, 0, 'a', 0xFF}), false, {}},
      // Expansion longer than stated.
      {hdr({0x46, 0xFB, 0, 0, 1, 0xFF, 1, 0x80, 0x61, 0x62, 0x80, 0xFF, 0}), false, {}},
  };
  for (const Case& c : cases) {
    const Unpacked u = unpackexact(c.img);
    EXPECT_EQ(u.ok, c.ok) << ::testing::PrintToString(c.img);
    if (c.ok) {
      EXPECT_EQ(u.data, c.out);
    }
  }
}

TEST(UnpackPair, DeepButFiniteNestingIsDecoded) {
  // 200 nested rules: code k + 49 expands to (code k + 48, 2), the first
  // one to (1, 2). The top code gives 1 and then 200 twos.
  Bytes rules;
  Bytes expect{1};
  for (int k = 1; k <= 200; ++k) {
    rules.insert(rules.end(), {uint8_t(k + 49), uint8_t(k == 1 ? 1 : k + 48), 2});
    expect.push_back(2);
  }
  Bytes img = hdr({0x46, 0xFB, 0, 0, uint8_t(expect.size()), 0xFF, 200});
  img.insert(img.end(), rules.begin(), rules.end());
  img.insert(img.end(), {249, 0xFF, 0});
  const Unpacked u = unpackexact(img);
  EXPECT_TRUE(u.ok);
  EXPECT_EQ(u.data, expect);
}

// ---- Run-length -----------------------------------------------------------

TEST(UnpackRle, HandMadeImages) {
  struct Case {
    Bytes img;
    bool ok;
    Bytes out;
  };
  const Case cases[] = {
      {hdr({0x4A, 0xFB, 0, 0, 3, 0xC3, 0x52, 0x9A}), true, {0x52, 0x59, 0x5A}},
      {hdr({0x4A, 0xFB, 0, 0, 4, 0xC4, 0x52, 0x9A, 0xB0}), true, {0x52, 0x59, 0x5A, 0x5B}},
      {hdr({0x4A, 0xFB, 0, 0, 1, 0xC1, 0x52}), true, {0x52}},
      // Fill starts at 0; 0x40 sets it; 0x80 reuses it.
      {hdr({0x4A, 0xFB, 0, 0, 7, 0x82, 0x43, 'q', 0x82}), true, {0, 0, 'q', 'q', 'q', 'q', 'q'}},
      {hdr({0x4A, 0xFB, 0, 0, 5, 0x03, 'a', 'b', 'c', 0x02, 'd', 'e'}), true, {'a', 'b', 'c', 'd', 'e'}},
      // Zero-length commands produce nothing (a nibble run reads its first byte).
      {hdr({0x4A, 0xFB, 0, 0, 2, 0x00, 0x80, 0x40, 'm', 0xC0, 0x11, 0x82}), true, {'m', 'm'}},
      // The last command reaches past the stated size: only what fits.
      {hdr({0x4A, 0xFB, 0, 0, 2, 0x45, 'x'}), true, {'x', 'x'}},
      {hdr({0x4A, 0xFB, 0, 0, 2, 0x05, 'a', 'b'}), true, {'a', 'b'}},
      {hdr({0x4A, 0xFB, 0, 0, 2, 0xC5, 0x52, 0x9A}), true, {0x52, 0x59}},
      // 0x4B has no skipped field.
      {hdr({0x4B, 0xFB, 0, 0, 1, 0x01, 'k'}), true, {'k'}},
      {hdr({0x4A, 0xFB, 0, 0, 0}), true, {}},
      // Truncated.
      {hdr({0x4A, 0xFB, 0, 0, 3, 0x03, 'a', 'b'}), false, {}},
      {hdr({0x4A, 0xFB, 0, 0, 3, 0x43}), false, {}},
      {hdr({0x4A, 0xFB, 0, 0, 3, 0xC3, 0x52}), false, {}},
      {hdr({0x4A, 0xFB, 0, 0, 3, 0xC3}), false, {}},
      {hdr({0x4A, 0xFB, 0, 0, 3, 0x82}), false, {}},
  };
  for (const Case& c : cases) {
    const Unpacked u = unpackexact(c.img);
    EXPECT_EQ(u.ok, c.ok) << ::testing::PrintToString(c.img);
    if (c.ok) {
      EXPECT_EQ(u.data, c.out);
    }
  }
}

// ---- Writer to reader -----------------------------------------------------

struct Variant {
  uint8_t type, mark;
};
const Variant kVariants[] = {
    {0x10, 0xFB}, {0x11, 0xFB}, {0x10, '2'}, {0x30, 0xFB}, {0x31, '2'}, {0x32, 0xFB}, {0x33, 0xFB},
    {0x34, 0xFB}, {0x35, 0xFB}, {0x32, '2'}, {0x46, 0xFB}, {0x47, 0xFB}, {0x47, '2'}, {0x4A, 0xFB},
    {0x4B, '2'},
};

void expectroundtrip(const Bytes& in, uint8_t type, uint8_t mark, const std::string& what) {
  Bytes img;
  ASSERT_TRUE(packimage(in, img, type, mark)) << what;
  EXPECT_EQ(unpackedsize(img.data(), img.size()), in.size()) << what;
  const Unpacked u = unpackexact(img);
  EXPECT_TRUE(u.ok) << what;
  EXPECT_EQ(u.data, in) << what;
  // The codec's own entry gives the same.
  Bytes out(in.size());
  uint32_t n = 0;
  switch (packcodec(type)) {
    case PackCodec::lz: n = unpacklz(img.data(), img.size(), out.data(), out.size(), 1); break;
    case PackCodec::huff: n = unpackhuff(img.data(), img.size(), out.data(), out.size(), 1); break;
    case PackCodec::pair: n = unpackpair(img.data(), img.size(), out.data(), out.size()); break;
    case PackCodec::rle: n = unpackrle(img.data(), img.size(), out.data(), out.size()); break;
    case PackCodec::none: break;
  }
  EXPECT_EQ(n, in.size()) << what;
  EXPECT_EQ(out, in) << what;
}

TEST(PackRoundTrip, EveryCodec) {
  std::vector<Bytes> inputs = {
      {},
      {0},
      {0xFB},
      Bytes(1000, 0),
      Bytes(70000, 0xEE),
      randombytes(5000, 11),
      mixed(20000, 12),
      fibonacci(13),
  };
  Bytes all;
  for (int v = 0; v < 256; ++v) all.push_back(uint8_t(v));
  for (int v = 0; v < 256; ++v) all.insert(all.end(), 3, uint8_t(v));
  inputs.push_back(all);
  for (uint8_t type : {PACK_LZ, PACK_HUFF, PACK_HUFF_DELTA1, PACK_HUFF_DELTA2, PACK_PAIR, PACK_RLE})
    for (size_t i = 0; i < inputs.size(); ++i)
      expectroundtrip(inputs[i], type, PACK_MARK, "type " + std::to_string(type) + " input " + std::to_string(i));
}

TEST(PackRoundTrip, EveryHeaderVariant) {
  const Bytes inputs[] = {{}, mixed(3000, 14)};
  for (const Variant& v : kVariants)
    for (const Bytes& in : inputs)
      expectroundtrip(in, v.type, v.mark,
                      "type " + std::to_string(v.type) + " mark " + std::to_string(v.mark) + " size " +
                          std::to_string(in.size()));
}

TEST(PackRoundTrip, Compresses) {
  // Not a ratio contest; only proof that each writer really codes.
  const Bytes text = mixed(50000, 21);
  for (uint8_t type : {PACK_LZ, PACK_HUFF, PACK_PAIR, PACK_RLE}) {
    Bytes img;
    ASSERT_TRUE(packimage(text, img, type));
    EXPECT_LT(img.size(), text.size() * 9 / 10) << int(type);
  }
}

TEST(PackRoundTrip, LargestSizeTheHeaderStates) {
  // 16 MiB - 1 for the byte-oriented codecs; the Huffman and pair writers
  // are slower and get a large input instead.
  Bytes big(PACK_MAXSIZE);
  Gen g{5};
  for (size_t i = 0; i < big.size();) {
    const uint32_t r = g.next();
    const size_t n = std::min<size_t>(r % 500 + 1, big.size() - i);
    std::memset(big.data() + i, uint8_t(r >> 12), n);
    big[i] = uint8_t(r);
    i += n;
  }
  Bytes img, out(big.size());
  for (uint8_t type : {PACK_LZ, PACK_RLE}) {
    ASSERT_TRUE(packimage(big, img, type));
    EXPECT_EQ(unpack(img.data(), img.size(), out.data(), out.size()), PACK_MAXSIZE) << int(type);
    EXPECT_TRUE(out == big) << int(type);
  }
  const Bytes large(big.begin(), big.begin() + (1 << 20));
  for (uint8_t type : {PACK_HUFF_DELTA2, PACK_PAIR}) {
    ASSERT_TRUE(packimage(large, img, type));
    EXPECT_EQ(unpack(img.data(), img.size(), out.data(), large.size()), large.size()) << int(type);
    EXPECT_TRUE(std::equal(large.begin(), large.end(), out.begin())) << int(type);
  }

  big.push_back(0);
  for (uint8_t type : {PACK_LZ, PACK_HUFF, PACK_PAIR, PACK_RLE}) EXPECT_FALSE(packimage(big, img, type));
}

TEST(PackRoundTrip, WriterRefusesForeignTypes) {
  Bytes img;
  EXPECT_FALSE(packlz(Bytes{1}, img, PACK_RLE));
  EXPECT_FALSE(packrle(Bytes{1}, img, 0x12));
  EXPECT_FALSE(packimage(Bytes{1}, img, PACK_LZ, 0x00));
}

// ---- Damaged images -------------------------------------------------------

TEST(UnpackDamaged, EveryTruncationIsRefused) {
  const Bytes body = mixed(1500, 31);
  for (const Variant& v : kVariants) {
    Bytes img;
    ASSERT_TRUE(packimage(body, img, v.type, v.mark));
    for (size_t n = 0; n < img.size(); ++n) {
      const Bytes cut(img.begin(), img.begin() + long(n));
      ASSERT_FALSE(unpackguarded(cut, body.size()).ok) << std::hex << int(v.type) << std::dec << " cut at " << n;
    }
  }
}

TEST(UnpackDamaged, CorruptedBytesStayInBounds) {
  // Random damage may or may not be detected; it must never read or write
  // out of bounds (the guard and the sanitizers check) nor claim success
  // with a size other than the stated one.
  const Bytes body = mixed(2000, 41);
  Gen g{42};
  for (const Variant& v : kVariants) {
    Bytes img;
    ASSERT_TRUE(packimage(body, img, v.type, v.mark));
    for (int round = 0; round < 300; ++round) {
      Bytes bad = img;
      const int flips = int(g.next() % 4) + 1;
      for (int f = 0; f < flips; ++f) {
        // Type and mark stay, so the image is still taken for packed data.
        bad[2 + g.next() % (bad.size() - 2)] ^= uint8_t(g.next() | 1);
      }
      const size_t cap = unpackedsize(bad.data(), bad.size());
      if (cap > (1u << 20)) continue;
      const Unpacked u = unpackguarded(bad, cap);
      if (u.ok) {
        EXPECT_EQ(u.data.size(), cap);
      }
    }
  }
}

}  // namespace
