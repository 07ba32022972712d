/*
 * Tests the movie frame decoder from its bit codes up to whole movies. Stream packs codes into
 * words and chunk puts a 24-byte header before them, so a test can build a frame by hand and know
 * what Dct_DecodeFrame must give. The decoder expands the codes into a caller's token buffer and
 * writes the picture as 32-bit words, a pair of pixels in each, which Dct_PixelRgb and
 * Dct_ConvertRows turn into colours. Later tests take frames from movie::encodeFrame and
 * demomovies and measure the decoded pictures against their sources.
 */
#include "frontend/pc/dct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/pc/dcttables.h"
#include "tests/gfx/gfxfixture.h"
#include "tools/lib/demomovies.h"
#include "tools/lib/movieencoder.h"
#include "tools/lib/pngwriter.h"

namespace {

// Bits most significant first into 16-bit little-endian words.
struct Stream {
  // Complete words only; bits still waiting in acc are added by finish.
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  // Number of bits waiting in acc, 0 to 15 between calls.
  int32_t have = 0;
  // Appends the low n bits of bits, highest first, and returns the stream so that calls can be
  // chained. When 16 have gathered, the word is stored low byte first, so the first bit written
  // ends up as the top bit of the second byte.
  Stream& put(uint32_t bits, int32_t n) {
    for (int32_t i = n - 1; i >= 0; i--) {
      acc = acc << 1 | (bits >> i & 1);
      if (++have == 16) {
        bytes.push_back(uint8_t(acc));
        bytes.push_back(uint8_t(acc >> 8));
        acc = 0;
        have = 0;
      }
    }
    return *this;
  }
  // A block opens with its DC value as 10 bits in two's complement, so -1 is written as 0x3FF. The
  // value 511 is taken as the end of the frame, which leaves 510 as the highest usable DC.
  Stream& dc(int32_t v) { return put(uint32_t(v) & 0x3FF, 10); }
  Stream& eob() { return put(dct::kEobBits, dct::kEobLength); }
  Stream& end() { return put(uint32_t(dct::kFrameEnd), 10); }
  // Fills the last word with zeros on the right: with 10 bits waiting, acc moves up by 6. It works
  // on a copy of bytes, so the stream itself is unchanged.
  std::vector<uint8_t> finish() {
    std::vector<uint8_t> b = bytes;
    if (have) {
      const uint32_t w = acc << (16 - have);
      b.push_back(uint8_t(w));
      b.push_back(uint8_t(w >> 8));
    }
    return b;
  }
};

// Header layout, low byte first: the id at 0, the size of the whole chunk with its header at 4,
// width at 12, height at 14 and quantiser scale at 20; the other bytes stay zero. Width and height
// keep 16 bits, so a height of -16 is stored as 0xFFF0.
std::vector<uint8_t> chunk(int32_t w, int32_t h, int32_t q, const std::vector<uint8_t>& coded) {
  std::vector<uint8_t> c(24 + coded.size(), 0);
  std::memcpy(c.data(), "mTCD", 4);
  const uint32_t size = uint32_t(24 + coded.size());
  for (int i = 0; i < 4; i++) c[4 + i] = uint8_t(size >> (8 * i));
  c[12] = uint8_t(w), c[13] = uint8_t(w >> 8), c[14] = uint8_t(h), c[15] = uint8_t(h >> 8);
  c[20] = uint8_t(q), c[21] = uint8_t(q >> 8);
  for (size_t i = 0; i < coded.size(); i++) c[24 + i] = coded[i];
  return c;
}

// Every code, both signs, through the two-level look-up; the escape takes
// its next 16 bits whole.
TEST(DctCodes, EveryCodeExpandsToItsTokenAndLength) {
  // Indexed by run and level; a pair listed twice in the code table would make the expected token
  // ambiguous.
  bool seen[64][41] = {};
  for (const dct::Code& c : dct::kCodes) {
    ASSERT_FALSE(seen[c.run][c.level]) << int(c.run) << "," << int(c.level);
    seen[c.run][c.level] = true;
    for (int32_t sign = 0; sign < 2; sign++) {
      // A (0, 1) code behind it, which a wrong length would misplace.
      Stream s;
      // The sign is a single bit after the code, 1 for a negative level. The code behind it is 11
      // with sign 1, which must come out as run 0, level -1.
      s.dc(5).put(c.bits, c.length).put(uint32_t(sign), 1).put(0x3, 2).put(1, 1);
      s.eob().end();
      const std::vector<uint8_t> coded = s.finish();
      uint16_t tokens[16];
      int32_t blocks = 0;
      ASSERT_EQ(Dct_ExpandTokens(coded.data(), coded.size(), 1, tokens, 16, &blocks), Dct_kOk)
          << int(c.run) << "," << int(c.level);
      EXPECT_EQ(blocks, 1);
      const int32_t level = sign ? -c.level : c.level;
      EXPECT_EQ(tokens[0], 5);
      EXPECT_EQ(tokens[1], dct::token(c.run, level)) << int(c.run) << "," << level;
      EXPECT_EQ(tokens[2], dct::token(0, -1));
      // The block's own end token is followed by a second one, which closes the token list after
      // the frame end.
      EXPECT_EQ(tokens[3], dct::kEobToken);
      EXPECT_EQ(tokens[4], dct::kEobToken);
    }
  }
  // The zigzag is a permutation.
  bool hit[64] = {};
  // All 64 positions must be hit; with 64 entries that also rules out repeats.
  for (uint8_t k : dct::kZigzag) hit[k] = true;
  for (bool h : hit) EXPECT_TRUE(h);
  // Escape then 0x07C1: run 1, level -63.
  Stream s;
  // The 16 bits hold the run in the top 6 and the level in the low 10, in two's complement. For
  // 0x07C1 the top bits give 1, and the rest is 0x3C1, or 961 - 1024 = -63.
  s.dc(0).put(dct::kEscapeBits, dct::kEscapeLength).put(0x07C1, 16).eob().end();
  const std::vector<uint8_t> coded = s.finish();
  uint16_t tokens[8];
  int32_t blocks = 0;
  ASSERT_EQ(Dct_ExpandTokens(coded.data(), coded.size(), 1, tokens, 8, &blocks), Dct_kOk);
  EXPECT_EQ(dct::tokenRun(tokens[1]), 1);
  EXPECT_EQ(dct::tokenLevel(tokens[1]), -63);
}

TEST(DctQuantiser, TableFollowsScaleAndMatrix) {
  Dct_SetQuantiser(1);
  EXPECT_EQ(Dct_QuantEntry(0), 8192);
  EXPECT_EQ(Dct_QuantEntry(1), 5906);  // 16 x 4096 x 5906 / 65536
  // An entry is scale x matrix weight x 4096 x kScale, divided by 65536 and rounded to nearest by
  // the 32768. Here 83 x 107619 / 16 is 558273.56, which becomes 558274. The product needs 64
  // bits, hence the LL.
  EXPECT_EQ(Dct_QuantEntry(63), int32_t((83LL * 4096 * 107619 + 32768) >> 16));
  Dct_SetQuantiser(7);
  // For a weight of 16 the factors cancel against 65536, so the entry is just 7 x 4258 = 29806.
  EXPECT_EQ(Dct_QuantEntry(9), int32_t((7LL * 16 * 4096 * 4258 + 32768) >> 16));
  EXPECT_EQ(dct::kScale[0], 8192);
  EXPECT_EQ(dct::kScale[9], 4258);
}

// DC-only blocks are flat at (DC >> 3) + 64, clamped; the first field 511
// ends the frame before any macroblock.
TEST(DctFrame, FlatBlocksAndTheFrameEnd) {
  // The list includes the lowest and highest usable DC and values around the steps of 8. The shift
  // rounds down, so -1 gives -1 + 64 = 63 and -9 gives 62, while 0 and 7 both give 64.
  const int32_t values[] = {-512, -200, -9, -1, 0, 7, 8, 300, 510};
  for (int32_t v : values) {
    Stream s;
    for (int32_t b = 0; b < 6; b++) s.dc(v).eob();
    s.end();
    const std::vector<uint8_t> c = chunk(16, 16, 3, s.finish());
    // A word covers two pixels side by side, so a 16x16 picture takes 8 words a row. The filler
    // shows up if the decoder leaves a word unwritten.
    std::vector<uint32_t> image(8 * 16, 0xDEADBEEF);
    std::vector<uint16_t> tokens(256);
    ASSERT_EQ(Dct_DecodeFrame(c.data(), c.size(), image.data(), 16, 16, tokens.data(), tokens.size()), Dct_kOk);
    // The same DC is used in all six blocks, so the four bytes of each word, two chroma and two
    // luminance, must be equal.
    const uint32_t s8 = uint32_t(std::clamp(v >> 3, -64, 63) + 64);
    for (uint32_t p : image) ASSERT_EQ(p, s8 | s8 << 8 | s8 << 16 | s8 << 24) << v;
  }
  // A frame with nothing but the end mark is valid and leaves the picture as it was, even though
  // the header gives a size.
  Stream s;
  s.end();
  const std::vector<uint8_t> c = chunk(32, 16, 3, s.finish());
  std::vector<uint32_t> image(16 * 16, 0x12345678);
  std::vector<uint16_t> tokens(512);
  EXPECT_EQ(Dct_DecodeFrame(c.data(), c.size(), image.data(), 32, 16, tokens.data(), tokens.size()), Dct_kOk);
  for (uint32_t p : image) ASSERT_EQ(p, 0x12345678u);
}

// Macroblocks go down the first column, then the next; blocks Cr, Cb, then
// the four luminance blocks.
TEST(DctFrame, MacroblockAndBlockOrder) {
  // Each block gets a DC of its own, a multiple of 8, so a decoded byte tells which block it came
  // from: the first Cr has DC 80, and 80 / 8 + 64 gives 74.
  Stream s;
  for (int32_t mb = 0; mb < 4; mb++) {
    s.dc(8 * (10 + mb)).eob().dc(8 * (20 + mb)).eob();
    for (int32_t b = 0; b < 4; b++) s.dc(8 * (30 + 4 * mb + b)).eob();
  }
  s.end();
  const std::vector<uint8_t> c = chunk(32, 32, 2, s.finish());
  std::vector<uint32_t> image(16 * 32);
  std::vector<uint16_t> tokens(1024);
  ASSERT_EQ(Dct_DecodeFrame(c.data(), c.size(), image.data(), 32, 32, tokens.data(), tokens.size()), Dct_kOk);
  // Reads the word that covers pixel x, y; a row of 32 pixels is 16 words long.
  auto at = [&](int32_t x, int32_t y) { return image[size_t(y) * 16 + x / 2]; };
  // Expected corner of each macroblock in stream order: down the left column, then down the right.
  const int32_t mbx[4] = {0, 0, 16, 16}, mby[4] = {0, 16, 0, 16};
  for (int32_t mb = 0; mb < 4; mb++)
    for (int32_t b = 0; b < 4; b++) {
      // A point inside each 8x8 luminance block is read, so swapped blocks would show. The chroma
      // bytes must be the same in all four, as one Cr and one Cb block cover the whole macroblock.
      const uint32_t p = at(mbx[mb] + (b & 1) * 8 + 2, mby[mb] + (b >> 1) * 8 + 3);
      EXPECT_EQ(p & 0xFF, uint32_t(10 + mb + 64)) << mb;
      EXPECT_EQ(p >> 8 & 0xFF, uint32_t(20 + mb + 64)) << mb;
      EXPECT_EQ(p >> 16 & 0xFF, uint32_t(30 + 4 * mb + b + 64)) << mb << " " << b;
      EXPECT_EQ(p >> 24, uint32_t(30 + 4 * mb + b + 64)) << mb << " " << b;
    }
}

// Bad chunks stop with their reason, and nothing lands outside the image
// or the token buffer.
TEST(DctFrame, BadChunksAreRefusedInsideTheirBuffers) {
  // A valid 16x16 frame: six blocks of DC 40 with one coefficient, run 0 and level 1. The bad
  // cases below start from it and spoil one thing each, or build a stream of their own.
  auto good = [] {
    Stream s;
    for (int32_t b = 0; b < 6; b++) s.dc(40).put(0x3, 2).put(0, 1).eob();
    return s.end();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t capacity;
    int32_t result;
  };
  std::vector<Case> cases;
  const std::vector<uint8_t> ok = chunk(16, 16, 4, good().finish());
  cases.push_back({"good", ok, 256, Dct_kOk});
  // Twenty bytes end inside the 24-byte header.
  cases.push_back({"header cut", std::vector<uint8_t>(ok.begin(), ok.begin() + 20), 256, Dct_kShortChunk});
  {
    std::vector<uint8_t> b = ok;
    // The size field claims two bytes more than there are, which must be noticed before the coded
    // data is read.
    b[4] = uint8_t(b.size() + 2);
    cases.push_back({"size past the data", b, 256, Dct_kShortChunk});
    b = ok;
    b[0] = 'x';
    cases.push_back({"id", b, 256, Dct_kNotVideo});
  }
  // A width must be a multiple of 16, and the size in the header must match the one the caller
  // asks for, here 16x16.
  cases.push_back({"width 24", chunk(24, 16, 4, good().finish()), 256, Dct_kBadSize});
  cases.push_back({"other frame size", chunk(32, 16, 4, good().finish()), 256, Dct_kBadSize});
  cases.push_back({"negative height", chunk(16, -16, 4, good().finish()), 256, Dct_kBadSize});
  cases.push_back({"q 0", chunk(16, 16, 0, good().finish()), 256, Dct_kBadQuant});
  cases.push_back({"q 32", chunk(16, 16, 32, good().finish()), 256, Dct_kBadQuant});
  {
    std::vector<uint8_t> coded = good().finish();
    // The chunk is built after the cut, so its size field agrees with the data and the decoder
    // finds the end only while reading codes.
    coded.resize(coded.size() - 4);
    cases.push_back({"stream cut", chunk(16, 16, 4, coded), 256, Dct_kTruncated});
  }
  {
    Stream s;
    s.dc(0).put(0, 16).eob().end();  // sixteen zeros are no code
    cases.push_back({"bad code", chunk(16, 16, 4, s.finish()), 256, Dct_kBadCode});
  }
  {
    Stream s;
    s.dc(0);
    // Each escape skips 30 positions and fills the next. After the DC at 0 they land on 31, 62 and
    // 93, and the last is beyond 63, the end of the block.
    for (int32_t i = 0; i < 3; i++) s.put(dct::kEscapeBits, 6).put(dct::token(30, 1), 16);
    s.eob().end();
    cases.push_back({"past the block", chunk(16, 16, 4, s.finish()), 256, Dct_kPastBlock});
  }
  // The good frame needs three tokens for each of six blocks, 18 in all, so room for 14 runs out
  // part way.
  cases.push_back({"token buffer", ok, 14, Dct_kTooManyTokens});
  {
    Stream s;
    // Four blocks followed by the end mark: the frame may end only between macroblocks of six.
    for (int32_t b = 0; b < 4; b++) s.dc(40).eob();
    cases.push_back({"half a macroblock", chunk(16, 16, 4, s.end().finish()), 256, Dct_kPartialMacroblock});
  }
  for (const Case& c : cases) {
    // Guards on both sides of the image and after the token capacity.
    std::vector<uint32_t> image(8 * 16 + 16, 0xA5A5A5A5);
    std::vector<uint16_t> tokens(c.capacity + 8, 0x5A5A);
    // The decoder is given the address after the first 8 guard words and the capacity without the
    // guards, so a write just outside either buffer changes a guard.
    const int32_t r = Dct_DecodeFrame(c.bytes.data(), c.bytes.size(), image.data() + 8, 16, 16, tokens.data(), c.capacity);
    EXPECT_EQ(r, c.result) << c.name << ": " << Dct_ResultText(r);
    for (int32_t i = 0; i < 8; i++) {
      EXPECT_EQ(image[size_t(i)], 0xA5A5A5A5u) << c.name;
      EXPECT_EQ(image[image.size() - 1 - size_t(i)], 0xA5A5A5A5u) << c.name;
      EXPECT_EQ(tokens[c.capacity + size_t(i)], 0x5A5A) << c.name;
    }
  }
}

// Damaged copies of a real frame (bytes changed, cut short, sizes and
// scale rewritten) give a result code, and every write stays inside the
// image and the token buffer.
TEST(DctFrame, DamagedFramesStayInsideTheirBuffers) {
  // Noise gives a dense frame with many codes, so random changes hit different parts of the
  // stream.
  std::vector<uint32_t> src(size_t(48) * 32);
  for (size_t i = 0; i < src.size(); i++) src[i] = uint32_t(i * 2654435761u) >> 8;
  const std::vector<uint8_t> good = movie::encodeFrame(src, 48, 32, 2);
  ASSERT_FALSE(good.empty());
  uint32_t seed = 77;
  // A fixed generator, so a failing round can be repeated. The comma first advances seed, then
  // returns it without its low 8 bits, which vary least in this kind of generator.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int32_t round = 0; round < 3000; round++) {
    std::vector<uint8_t> b = good;
    // One to six bytes are changed, all after the header, so that most rounds get as far as the
    // codes.
    for (int32_t k = 0, n = 1 + int32_t(next() % 6); k < n; k++) b[24 + next() % (b.size() - 24)] = uint8_t(next());
    // The cut keeps the header whole but leaves its size field as it was, so the field can now
    // claim more than is there.
    if (round % 5 == 0) b.resize(24 + next() % (b.size() - 24));
    // The new scale runs from 0 to 39 and so includes values that must be refused.
    if (round % 7 == 0) b[20] = uint8_t(next() % 40);
    if (round % 11 == 0) b[4 + next() % 4] = uint8_t(next());
    std::vector<uint32_t> image(24 * 32 + 16, 0xA5A5A5A5);
    // The token room cycles through 1536, 768 and 512, so frames also meet a buffer that is too
    // small.
    const size_t capacity = 48 * 32 / (round % 3 + 1);
    std::vector<uint16_t> tokens(capacity + 8, 0x5A5A);
    const int32_t r = Dct_DecodeFrame(b.data(), b.size(), image.data() + 8, 48, 32, tokens.data(), capacity);
    // Any result code will do, because some damage still decodes; what counts is that it is a
    // known code and that the guards below are intact.
    ASSERT_TRUE(r <= Dct_kOk && r >= Dct_kBadArgument) << round;
    for (int32_t i = 0; i < 8; i++) {
      ASSERT_EQ(image[size_t(i)], 0xA5A5A5A5u) << round;
      ASSERT_EQ(image[image.size() - 1 - size_t(i)], 0xA5A5A5A5u) << round;
      ASSERT_EQ(tokens[capacity + size_t(i)], 0x5A5A) << round;
    }
  }
}

// ---- Round trip through the encoder -----------------------------------------------------------

std::vector<uint32_t> drawKind(int32_t kind, int32_t w, int32_t h) {
  // Returns the test picture of one kind as 0x00RRGGBB words, row by row.
  std::vector<uint32_t> px(size_t(w) * h);
  // Restarted on each call, so the noise picture is the same every time for a given size.
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      uint32_t r = 0, g = 0, b = 0;
      switch (kind) {
        case 0:  // flat colours in 16x16 squares
          r = 40 + 30 * ((x / 16) % 5), g = 200 - 20 * ((y / 16) % 6), b = 90;
          break;
        case 1:  // a dusk sky: smooth gradients
          r = uint32_t(30 + 180 * y / h), g = uint32_t(20 + 60 * y / h), b = uint32_t(120 - 80 * y / h + 40 * x / w);
          break;
        case 2: {  // hard edges: bars, a disc and thin lines
          // The disc has a radius of 30 pixels, as 30 x 30 is 900, with its centre at 70, 40.
          const bool bar = (x / 24) % 2 == 0, disc = (x - 70) * (x - 70) + (y - 40) * (y - 40) < 900;
          const bool line = y % 16 == 5 || x % 32 == 9;
          r = disc ? 250 : bar ? 200 : 30, g = line ? 255 : bar ? 180 : 40, b = disc ? 40 : bar ? 60 : 140;
          break;
        }
        case 3:  // noise
          seed = seed * 1103515245 + 12345;
          r = seed >> 24, g = seed >> 16 & 0xFF, b = seed >> 8 & 0xFF;
          break;
      }
      px[size_t(y) * w + x] = r << 16 | g << 8 | b;
    }
  return px;
}

// Spreads the decoded words out to one colour a pixel, so they can be compared with the source.
// The lowest bit of x picks the left or right pixel of the pair.
std::vector<uint32_t> rgbOf(const std::vector<uint32_t>& image, int32_t w, int32_t h) {
  std::vector<uint32_t> out(size_t(w) * h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) out[size_t(y) * w + x] = Dct_PixelRgb(image[size_t(y) * (w / 2) + x / 2], x & 1);
  return out;
}

// Pictures are only for looking at: if the file cannot be opened it is skipped and the test goes
// on.
void savePicture(const std::string& name, const std::vector<uint32_t>& rgb, int32_t w, int32_t h) {
  std::filesystem::create_directories(MOVIE_PICTURES);
  const std::vector<uint8_t> png = pngfromrgb(uint32_t(w), uint32_t(h), rgb);
  if (FILE* f = std::fopen((std::string(MOVIE_PICTURES) + "/" + name + ".png").c_str(), "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
}

// Luminance of the source's colours against the decoded: the codec keeps
// 7 bits of it, so a flat picture comes back within a level or two and
// detail within the quantiser's step.
TEST(DctRoundTrip, EncodedFramesDecodeWithinTheCodecsError) {
  struct Case {
    const char* name;
    int32_t kind, q;
    double minPsnr;  // dB, on R, G and B together
    int32_t maxLumaError;
  };
  const Case cases[] = {
      // Colour edges one pixel wide lose to the shared chroma; noise is
      // coded coarser to fit the token buffer.
      {"flat", 0, 4, 39, 3},   {"gradient", 1, 2, 38, 4}, {"gradient_q8", 1, 8, 37, 5},
      {"edges", 2, 2, 22, 28}, {"edges_q8", 2, 8, 21, 45}, {"noise", 3, 2, 11.5, 60},
  };
  const int32_t w = 160, h = 96;
  for (const Case& c : cases) {
    const std::vector<uint32_t> src = drawKind(c.kind, w, h);
    // Receives the scale the encoder really used, which can be higher than the one asked for.
    int32_t used = 0;
    const std::vector<uint8_t> ch = movie::encodeFrame(src, w, h, c.q, &used);
    ASSERT_FALSE(ch.empty());
    std::vector<uint32_t> image(size_t(w / 2) * h);
    // One token a pixel is the room the decoder gets, and the encoder has to keep within it.
    std::vector<uint16_t> tokens(size_t(w) * h);
    ASSERT_EQ(Dct_DecodeFrame(ch.data(), ch.size(), image.data(), w, h, tokens.data(), tokens.size()), Dct_kOk)
        << c.name;
    const std::vector<uint32_t> out = rgbOf(image, w, h);
    double se = 0;
    int32_t maxLuma = 0;
    for (size_t i = 0; i < src.size(); i++) {
      int32_t ys = 0, yo = 0;
      for (int32_t k = 0; k < 3; k++) {
        const int32_t a = int32_t(src[i] >> (8 * k) & 0xFF), b = int32_t(out[i] >> (8 * k) & 0xFF);
        se += double(a - b) * (a - b);
        // Weights for red, green and blue, which sit at k 2, 1 and 0; they add up to 1000, so the
        // difference is divided by 1000 further down.
        const int32_t wt = k == 2 ? 299 : k == 1 ? 587 : 114;
        ys += wt * a;
        yo += wt * b;
      }
      maxLuma = std::max(maxLuma, std::abs(ys - yo) / 1000);
    }
    // se / (3 x pixels) is the mean squared error of a channel. A mean of about 8.2 gives 39 dB,
    // the least allowed for the flat picture. An exact match divides by zero and gives infinity,
    // which passes.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (se / (3.0 * src.size())));
    EXPECT_GE(psnr, c.minPsnr) << c.name << " q " << used;
    EXPECT_LE(maxLuma, c.maxLumaError) << c.name;
    std::printf("%-12s q %2d  %6zu bytes  PSNR %.1f dB  max luma error %d\n", c.name, used, ch.size(), psnr, maxLuma);
    savePicture(std::string("roundtrip_") + c.name + "_source", src, w, h);
    savePicture(std::string("roundtrip_") + c.name + "_decoded", out, w, h);
  }
  // A frame too dense for the token buffer is coded coarser, not refused.
  int32_t used = 0;
  // Four macroblocks hold 24 blocks of 64 coefficients, 1536 in all, against room for 1024 tokens.
  // Noise at scale 1 does not fit, so used must come back above 1.
  const std::vector<uint8_t> dense = movie::encodeFrame(drawKind(3, 32, 32), 32, 32, 1, &used);
  std::vector<uint32_t> image(16 * 32);
  std::vector<uint16_t> tokens(32 * 32);
  EXPECT_GT(used, 1);
  EXPECT_EQ(Dct_DecodeFrame(dense.data(), dense.size(), image.data(), 32, 32, tokens.data(), tokens.size()), Dct_kOk);
}

// ---- Conversion into 15- and 16-bit windows ---------------------------------------------------

using DctConvert = GfxTest;

TEST_F(DctConvert, PixelsFollowTheRoundingRulesAndTheClip) {
  // Pairs: grey, saturated red and blue, bright and dark.
  const uint32_t pairs[4] = {0x40404040u, 0x7F10307Fu, 0x00107F20u, 0x70707070u};
  // Y 64, no chroma difference: 2 x (64 + term) + 1 per channel.
  EXPECT_EQ(Dct_PixelRgb(0x40404040u, 0), 0x838183u);
  // The chroma terms explain the unequal channels of 0x838183: red and blue are 2 x 65 + 1 = 131,
  // green 2 x 64 + 1 = 129.
  for (int32_t depth : {15, 16}) {
    ImageWindow* win = makewindow(8, 4, depth, 0);
    ASSERT_NE(win, nullptr);
    setwindow(win);
    // Every byte is set to 0x11, so a pixel that was not drawn still reads 0x1111.
    std::memset(win->base + win->rowrun[0], 0x11, size_t(win->pitch) * 4);
    curwindow.x0 = 1;  // clip: column 0 and row 3 stay
    curwindow.y1 = 3;
    ASSERT_EQ(Dct_ConvertRows(pairs, 0, 0, 8, 1, 0), 0);
    // Starting at -2 drops the first pair off the left edge, so column x shows pixel x + 2, which
    // is why row 1 is compared with pairs[x / 2 + 1].
    ASSERT_EQ(Dct_ConvertRows(pairs, -2, 1, 8, 1, 0), 0);  // shifted one pair left
    const uint16_t* row0 = reinterpret_cast<const uint16_t*>(win->base + win->rowrun[0]);
    const uint16_t* row1 = reinterpret_cast<const uint16_t*>(win->base + win->rowrun[1]);
    // Channels are rounded to the nearest step and then limited: 255 would give (255 + 4) >> 3 =
    // 32, one more than 5 bits can hold, so it becomes 31. Green has 6 bits in a 16-bit window and
    // 5 in a 15-bit one.
    auto want = [depth](uint32_t pair, int32_t right) {
      const uint32_t rgb = Dct_PixelRgb(pair, right);
      const uint32_t r = rgb >> 16, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
      const uint32_t r5 = std::min<uint32_t>((r + 4) >> 3, 31), b5 = std::min<uint32_t>((b + 4) >> 3, 31);
      return depth == 16 ? uint16_t(r5 << 11 | std::min<uint32_t>((g + 2) >> 2, 63) << 5 | b5)
                         : uint16_t(r5 << 10 | std::min<uint32_t>((g + 4) >> 3, 31) << 5 | b5);
    };
    EXPECT_EQ(row0[0], 0x1111);
    EXPECT_EQ(row1[0], 0x1111);
    for (int32_t x = 1; x < 8; x++) EXPECT_EQ(row0[x], want(pairs[x / 2], x & 1)) << depth << " " << x;
    for (int32_t x = 1; x < 6; x++) EXPECT_EQ(row1[x], want(pairs[x / 2 + 1], x & 1)) << depth << " " << x;
    EXPECT_EQ(row1[6], 0x1111);  // the shifted image ends at column 5
    const uint16_t* row3 = reinterpret_cast<const uint16_t*>(win->base + win->rowrun[3]);
    // y1 is exclusive, so row 3 lies just below the clip. Drawing there returns 0 like any other
    // call and changes nothing.
    EXPECT_EQ(Dct_ConvertRows(pairs, 0, 3, 8, 1, 0), 0);
    EXPECT_EQ(row3[2], 0x1111);
    removewindow(win);
  }
  // Channel rules at their ends: red saturates, blue of a full Cb clamps.
  EXPECT_EQ(Dct_PixelRgb(0x7F007F7Fu, 0) >> 16, 255u);
  EXPECT_EQ(Dct_PixelRgb(0x0000007Fu, 1) & 0xFF, 0u);
  // Windows of 24 and 32 bits are refused with -2, and the whole first row must keep its filler.
  for (int32_t depth : {24, 32}) {
    ImageWindow* win = makewindow(8, 2, depth, 0);
    ASSERT_NE(win, nullptr);
    setwindow(win);
    std::memset(win->base + win->rowrun[0], 0x11, size_t(win->pitch) * 2);
    EXPECT_EQ(Dct_ConvertRows(pairs, 0, 0, 8, 1, 0), -2);
    for (int32_t i = 0; i < win->pitch; i++) EXPECT_EQ(win->base[win->rowrun[0] + i], 0x11);
    removewindow(win);
  }
}

// ---- The demo tree's movies, decoded frame by frame -----------------------------------------

namespace demo_movies {

// Does not check the length; the caller makes sure that four bytes are there.
uint32_t le32at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Every video chunk of each movie decodes, within the codec's error of the
// frame it was made from; the sound blocks come one a frame, each before
// its frame's video. A few frames are kept as pictures.
TEST(DemoMovies, DecodeFrameByFrameCloseToTheirSourceFrames) {
  // The upper bound is included, so there is one movie more than kAttractMovies.
  for (int32_t scene = 0; scene <= demomovies::kAttractMovies; scene++) {
    SCOPED_TRACE(demomovies::fileName(scene));
    const std::vector<uint8_t> file = demomovies::movieFile(scene);
    const int32_t w = demomovies::kWidth, h = demomovies::kHeight;
    std::vector<uint32_t> image(size_t(w / 2) * h);
    std::vector<uint16_t> tokens(size_t(w) * h);
    // soundAhead counts the sound blocks since the last video chunk; it has to be exactly 1 when a
    // frame arrives.
    int32_t frame = 0, blocks = 0, soundAhead = 0;
    double worst = 1e9;
    for (size_t at = 0; at + 8 <= file.size();) {
      const uint32_t size = le32at(file, at + 4);
      // A size below 8 could not cover the chunk's own id and size, and a size of 0 would keep the
      // loop in place for ever. The next check keeps the chunk within the file, so the decoder
      // gets only bytes that exist.
      ASSERT_GE(size, 8u);
      ASSERT_LE(at + size, file.size());
      const std::string id(file.begin() + long(at), file.begin() + long(at) + 4);
      if (id == "SCDl") {
        blocks++;
        soundAhead++;
      } else if (id == "mTCD") {
        EXPECT_EQ(soundAhead, 1) << "frame " << frame;
        soundAhead = 0;
        ASSERT_EQ(Dct_DecodeFrame(file.data() + at, size, image.data(), w, h, tokens.data(), tokens.size()), Dct_kOk)
            << "frame " << frame;
        // The source frame is drawn again from the scene and frame number, so no reference
        // pictures have to be stored.
        const std::vector<uint32_t> src = demomovies::sceneFrame(scene, frame);
        const std::vector<uint32_t> out = rgbOf(image, w, h);
        double se = 0;
        for (size_t i = 0; i < src.size(); i++)
          for (int32_t k = 0; k < 3; k++) {
            const double d = double(src[i] >> (8 * k) & 0xFF) - double(out[i] >> (8 * k) & 0xFF);
            se += d * d;
          }
        // Keeps the lowest PSNR of the movie. The floor of 1e-9 avoids a division by zero when a
        // frame matches exactly.
        worst = std::min(worst, 10 * std::log10(255.0 * 255.0 / std::max(se / (3.0 * src.size()), 1e-9)));
        const int32_t last = demomovies::sceneFrames(scene) - 1;
        // First, middle and last frame are kept. The name drops the last four characters of the
        // movie's file name, the dot and its extension.
        if (frame == 0 || frame == last / 2 || frame == last) {
          const std::string name = demomovies::fileName(scene).substr(0, demomovies::fileName(scene).size() - 4) +
                                   "_frame" + std::to_string(frame);
          savePicture(name, out, w, h);
        }
        frame++;
      }
      // Chunks with another id are stepped over by their size.
      at += size;
    }
    EXPECT_EQ(frame, demomovies::sceneFrames(scene));
    // Sound may go on after the last frame, so there can be more blocks than frames but not fewer.
    EXPECT_GE(blocks, frame);
    // 30 dB stands for a mean squared error of about 65 in a channel, and even the worst frame has
    // to reach it.
    EXPECT_GE(worst, 30.0);
    std::printf("%-12s %d frames, %zu bytes, worst frame %.1f dB\n", demomovies::fileName(scene).c_str(), int(frame),
                file.size(), worst);
  }
}

}  // namespace demo_movies

}  // namespace
