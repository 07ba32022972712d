/*
 * Decodes a chunk of DCT-coded video into an image of packed pixel pairs and converts such an
 * image to 15 or 16 bit window pixels. Dct_DecodeFrame checks the header, expands the whole bit
 * stream into tokens, and only then turns the tokens into macroblocks, so a bad stream is refused
 * before the image is touched. Decoding reads the shared quantiser table, which has to be set for
 * the frame first. Conversion is a separate step with its own shared colour tables, rebuilt when
 * the window depth changes.
 */
#include "frontend/pc/dct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/pc/dcttables.h"
#include "lib/gfx/imagewin.h"

namespace {

// Look-up entries: the token, the code length with its sign bit, and what
// the code is.
enum : uint8_t { kInvalid = 0, kCoefficient, kEob, kEscape, kLong };
// An all-zero entry has the kind kInvalid, so clearing the tables marks the bit patterns no code
// claims.
struct Entry {
  uint16_t token;
  uint8_t length;
  uint8_t kind;
};

struct Tables {
  Entry first[8192];  // by the next 13 bits
  Entry second[512];  // codes behind eight zeros: by the 9 bits after them
  Tables() {
    std::memset(first, 0, sizeof first);
    std::memset(second, 0, sizeof second);
    auto put = [&](uint32_t bits, int32_t length, Entry e) {
      // A code shorter than the index is stored under all possible following bits, so one look-up
      // finds it whatever comes next. A 3-bit code fills 1 << 10 = 1024 entries.
      if (length <= 13) {
        const uint32_t lo = bits << (13 - length), n = 1u << (13 - length);
        for (uint32_t i = 0; i < n; i++) first[lo + i] = e;
      } else {
        // The leading eight zeros are implied by the second table and dropped. A 14-bit code keeps
        // 6 bits and fills 8 entries.
        const int32_t rest = length - 8;
        const uint32_t lo = (bits & ((1u << rest) - 1)) << (9 - rest), n = 1u << (9 - rest);
        for (uint32_t i = 0; i < n; i++) second[lo + i] = e;
      }
    };
    // A 13-bit index starting with eight zeros has five free bits, hence the values 0..31. These
    // entries send the reader on to the second table.
    for (uint32_t i = 0; i < 32; i++) first[i] = Entry{0, 8, kLong};
    put(dct::kEobBits, dct::kEobLength, Entry{dct::kEobToken, uint8_t(dct::kEobLength), kEob});
    put(dct::kEscapeBits, dct::kEscapeLength, Entry{0, uint8_t(dct::kEscapeLength), kEscape});
    for (const dct::Code& c : dct::kCodes) {
      // The sign bit follows the code, 0 for a positive level and 1 for a negative one, and is
      // looked up together with it.
      const int32_t n = c.length + 1;
      put(uint32_t(c.bits) << 1, n, Entry{dct::token(c.run, c.level), uint8_t(n), kCoefficient});
      put(uint32_t(c.bits) << 1 | 1, n, Entry{dct::token(c.run, -c.level), uint8_t(n), kCoefficient});
    }
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// w(u) cos((2x + 1) u pi / 16) in 2.14, w(0) = 1, w(u) = 2 cos(u pi / 16):
// with the prescaled inputs this is the inverse transform whose DC-only
// block is flat at its input.
constexpr int32_t kCos[8][8] = {
    {16384, 31521, 27969, 22654, 16384, 10114, 4799, 1247},
    {16384, 26722, 11585, -5315, -16384, -17855, -11585, -3552},
    {16384, 17855, -11585, -26722, -16384, 3552, 11585, 5315},
    {16384, 6270, -27969, -15137, 16384, 15137, -4799, -6270},
    {16384, -6270, -27969, 15137, 16384, -15137, -4799, 6270},
    {16384, -17855, -11585, 26722, -16384, -3552, 11585, -5315},
    {16384, -26722, 11585, 5315, -16384, 17855, -11585, 3552},
    {16384, -31521, 27969, -22654, 16384, -10114, 4799, -1247},
};

int32_t g_quant[64];
// The scale g_quant was built for; -1 before the first build.
int32_t g_quantScale = -1;

// 16.16 sample -> 0..127: the signed byte of its integer part, clamped.
inline uint8_t sample(int64_t v) {
  // The integer part wraps to a signed byte before it is clamped: 100 gives 63 + 64 = 127, but 200
  // reads as -56 and gives 8.
  const int32_t s = int8_t(uint8_t(uint64_t(v >> 16) & 0xFF));
  return uint8_t(std::clamp(s, -64, 63) + 64);
}

// One block from tokens at t (its DC first) into out (stride); the tokens
// consumed, its end of block included.
int32_t decodeblock(const uint16_t* t, uint8_t* out, int32_t stride) {
  const int32_t dc = dct::tokenLevel(t[0]);
  int32_t n = 1;
  // A block with nothing but its DC is flat, so the transform is skipped. A level of 80 becomes 80
  // * 8192 >> 16 = 10 and fills the block with 74.
  if (t[1] == dct::kEobToken) {
    const uint8_t s = sample(int64_t(dc) * 8192);
    for (int32_t y = 0; y < 8; y++) std::memset(out + y * stride, s, 8);
    return 2;
  }
  int64_t c[64] = {};
  c[0] = int64_t(dc) * 8192;
  uint32_t rowUsed = 1;   // rows with any coefficient
  int32_t rowLast[8] = {};  // highest column used in each row
  int32_t pos = 0;
  for (; t[n] != dct::kEobToken; n++) {
    // A run counts the zero coefficients skipped, so the position moves by one more: from 0, a run
    // of 2 leads to 3.
    pos += dct::tokenRun(t[n]) + 1;
    if (pos > 63) continue;  // the expander refuses such runs; never index past the block
    const int32_t k = dct::kZigzag[pos];
    // The table entry joins dequantising with the transform's prescaling, so the product is
    // already in the 16.16 scale.
    c[k] = int64_t(dct::tokenLevel(t[n])) * g_quant[k];
    rowUsed |= 1u << (k >> 3);
    rowLast[k >> 3] = std::max(rowLast[k >> 3], k & 7);
  }
  n++;
  // Rows into the work block, in the same 16.16 scale. Outputs x and 7 - x
  // share their even and odd sums (the odd terms change sign).
  int64_t w[64];
  // Rows after the last used one are zero, which lets the column pass stop its sums here.
  int32_t lastRow = 0;
  for (int32_t r = 0; r < 8; r++) {
    int64_t* row = w + r * 8;
    const int64_t* in = c + r * 8;
    if (!(rowUsed >> r & 1)) {
      for (int32_t x = 0; x < 8; x++) row[x] = 0;
      continue;
    }
    lastRow = r;
    const int32_t last = rowLast[r];
    // With only column 0 present each output equals the input, because its cosine factor is 16384,
    // exactly 1.0 in 2.14.
    if (last == 0) {
      for (int32_t x = 0; x < 8; x++) row[x] = in[0];
      continue;
    }
    // Four rounds give eight outputs: x takes the sum of the even and odd parts and 7 - x their
    // difference. Adding 8192 rounds before the 14 fraction bits are shifted out.
    for (int32_t x = 0; x < 4; x++) {
      int64_t e = 0, o = 0;
      for (int32_t u = 0; u <= last; u += 2) e += in[u] * kCos[x][u];
      for (int32_t u = 1; u <= last; u += 2) o += in[u] * kCos[x][u];
      row[x] = (e + o + 8192) >> 14;
      row[7 - x] = (e - o + 8192) >> 14;
    }
  }
  for (int32_t col = 0; col < 8; col++) {
    // If only the first row holds coefficients, each column is constant and one sample serves all
    // eight rows.
    if (lastRow == 0) {
      const uint8_t s = sample(w[col]);
      for (int32_t y = 0; y < 8; y++) out[y * stride + col] = s;
      continue;
    }
    for (int32_t y = 0; y < 4; y++) {
      int64_t e = 0, o = 0;
      for (int32_t v = 0; v <= lastRow; v += 2) e += w[v * 8 + col] * kCos[y][v];
      for (int32_t v = 1; v <= lastRow; v += 2) o += w[v * 8 + col] * kCos[y][v];
      out[y * stride + col] = sample((e + o + 8192) >> 14);
      out[(7 - y) * stride + col] = sample((e - o + 8192) >> 14);
    }
  }
  return n;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The coded frame as a bit source; reads past the end give zeros, and
// taking more bits than there are fails.
struct Bits {
  const uint8_t* p;
  // The stream is read in whole 16-bit words, so an odd last byte is ignored.
  size_t words, next = 0;
  uint64_t buf = 0;
  int32_t have = 0;
  // Counts the real bits not yet taken. It is kept apart from have, which also includes the zeros
  // supplied past the end.
  uint64_t left;
  Bits(const uint8_t* data, size_t bytes) : p(data), words(bytes / 2), left(uint64_t(bytes / 2) * 16) {}
  // Tops the buffer up to at least 49 bits, far more than the 22 the longest request here needs.
  // Refilling at 48 or fewer shifts out only bits already consumed. Each little-endian word
  // delivers its highest bit first.
  uint32_t peek(int32_t n) {
    while (have <= 48) {
      const uint32_t w = next < words ? le16(p + 2 * next) : 0;
      next++;
      buf = buf << 16 | w;
      have += 16;
    }
    return uint32_t(buf >> (have - n)) & ((1u << n) - 1);
  }
  // Loads nothing itself, so a peek of at least n bits must come before it. On failure the
  // position stays as it was.
  bool skip(int32_t n) {
    if (uint64_t(n) > left) return false;
    have -= n;
    left -= uint64_t(n);
    return true;
  }
};

// The colour terms of one chroma pair and the 8-bit channel -> packed
// field tables of the current depth.
struct Colours {
  // 0 until the first select, which is what triggers build.
  int32_t depth = 0;
  int16_t r[128], gr[128], gb[128], b[128];  // by Cr, Cr, Cb, Cb
  // Blue spreads widest: its chroma term runs from -113 to 113, so with luma 0..127 the index
  // stays within 15..368.
  uint16_t red[384], green[384], blue[384];  // by value + 128
  int32_t roundhalf(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
  // Expands 7 bits to 8 as odd values: 0 gives 1, 64 gives 129 and 127 gives 255.
  static int32_t channel(int32_t value) { return std::clamp(2 * value + 1, 0, 255); }
  void build() {
    for (int32_t i = 0; i < 128; i++) {
      // The neutral point lies between the codes 63 and 64, which stand for -0.5 and 0.5.
      const double d = i - 64 + 0.5;
      r[i] = int16_t(roundhalf(1.402 * d));
      gr[i] = int16_t(roundhalf(-0.7141 * d));
      gb[i] = int16_t(roundhalf(-0.3441 * d));
      b[i] = int16_t(roundhalf(1.772 * d));
    }
  }
  void select(int32_t d) {
    if (depth == 0) build();
    if (depth == d) return;
    depth = d;
    for (int32_t i = 0; i < 384; i++) {
      const int32_t c = channel(i - 128);
      // Rounds to the nearest field value; the limit is needed at the top, where (255 + 4) >> 3
      // would be 32 and overflow five bits.
      const int32_t five = std::min((c + 4) >> 3, 31), six = std::min((c + 2) >> 2, 63);
      red[i] = uint16_t(five << (d == 16 ? 11 : 10));
      green[i] = uint16_t(d == 16 ? six << 5 : five << 5);
      blue[i] = uint16_t(five);
    }
  }
} g_colours;

}  // namespace

const char* Dct_ResultText(int32_t result) {
  switch (result) {
    case Dct_kOk: return "ok";
    case Dct_kShortChunk: return "video chunk shorter than its header or its size";
    case Dct_kNotVideo: return "not a video chunk";
    case Dct_kBadSize: return "bad frame size";
    case Dct_kBadQuant: return "bad quantiser scale";
    case Dct_kTruncated: return "bit stream ends inside a block";
    case Dct_kBadCode: return "bad coefficient code";
    case Dct_kPastBlock: return "coefficients past the end of a block";
    case Dct_kTooManyTokens: return "more tokens than the frame holds";
    case Dct_kPartialMacroblock: return "frame ends inside a macroblock";
    case Dct_kBadDepth: return "window neither 15 nor 16 bits per pixel";
    case Dct_kBadArgument: return "bad argument";
  }
  return "unknown result";
}

// The chunk's own size includes the header and may be smaller than the bytes given, but not
// larger. The fields are filled in before they are checked, so they mean something only when the
// result is Dct_kOk.
int32_t Dct_ReadHeader(const uint8_t* chunk, size_t bytes, DctChunkHeader* header) {
  if (!chunk || !header) return Dct_kBadArgument;
  if (bytes < size_t(dct::kHeaderSize)) return Dct_kShortChunk;
  if (std::memcmp(chunk, dct::kChunkId, 4) != 0) return Dct_kNotVideo;
  header->size = le32(chunk + 4);
  if (header->size < uint32_t(dct::kHeaderSize) || header->size > bytes) return Dct_kShortChunk;
  header->width = int16_t(le16(chunk + 12));
  header->height = int16_t(le16(chunk + 14));
  header->quant = int16_t(le16(chunk + 20));
  if (header->width <= 0 || header->height <= 0 || header->width % 16 || header->height % 16) return Dct_kBadSize;
  if (header->quant < dct::kQuantMin || header->quant > dct::kQuantMax) return Dct_kBadQuant;
  return Dct_kOk;
}

// Each block becomes its DC, its coefficient tokens and an end token. Expansion ends at the
// frame-end mark or after maxBlocks blocks, in which case no mark is required.
int32_t Dct_ExpandTokens(const uint8_t* coded, size_t bytes, int32_t maxBlocks, uint16_t* tokens, size_t capacity,
                         int32_t* blocks) {
  if (!tokens || !blocks || (!coded && bytes) || maxBlocks < 0) return Dct_kBadArgument;
  const Tables& tb = tables();
  Bits in(coded, bytes);
  size_t n = 0;
  int32_t count = 0;
  int32_t result = Dct_kOk;
  *blocks = 0;
  while (count < maxBlocks) {
    if (in.left < 10) {
      result = Dct_kTruncated;
      break;
    }
    const uint32_t dc = in.peek(10);
    // The mark stands where a block's DC would be, so it is recognised only between blocks.
    if (dc == uint32_t(dct::kFrameEnd)) break;
    in.skip(10);
    // Every token leaves room for the final end of block.
    if (n + 2 > capacity) {
      result = Dct_kTooManyTokens;
      break;
    }
    const size_t start = n;
    tokens[n++] = uint16_t(dc);
    int32_t pos = 0;
    for (;;) {
      Entry e = tb.first[in.peek(13)];
      // The low 9 of the next 17 bits are those behind the eight zeros.
      if (e.kind == kLong) e = tb.second[in.peek(17) & 0x1FF];
      uint16_t t = e.token;
      int32_t length = e.length;
      if (e.kind == kInvalid) {
        result = Dct_kBadCode;
        break;
      }
      if (e.kind == kEscape) {
        // An escape carries its token literally in the low 16 of 22 bits.
        t = uint16_t(in.peek(22) & 0xFFFF);
        length = 22;
      }
      // Zeros supplied past the end may look like a code; taking the bits is what reveals that
      // they were not there.
      if (!in.skip(length)) {
        result = Dct_kTruncated;
        break;
      }
      if (n + 2 > capacity) {
        result = Dct_kTooManyTokens;
        break;
      }
      if (e.kind == kEob) {
        tokens[n++] = dct::kEobToken;
        break;
      }
      pos += dct::tokenRun(t) + 1;
      // decodeblock uses this position to index the zigzag table of one block, so a longer run has
      // to be refused here.
      if (pos > 63) {
        result = Dct_kPastBlock;
        break;
      }
      tokens[n++] = t;
    }
    if (result != Dct_kOk) {
      // Drops the unfinished block, so the tokens and the block count describe whole blocks even
      // after an error.
      n = start;
      break;
    }
    count++;
  }
  if (n < capacity) tokens[n] = dct::kEobToken;
  *blocks = count;
  return result;
}

// The table is shared by later decoding and rebuilt only when the scale changes. The DC entry does
// not depend on the scale and equals the factor decodeblock applies to the DC directly.
void Dct_SetQuantiser(int32_t q) {
  if (q == g_quantScale) return;
  g_quantScale = q;
  g_quant[0] = 8192;
  for (int32_t k = 1; k < 64; k++)
    g_quant[k] = int32_t((int64_t(q) * dct::kIntraMatrix[k] * 4096 * dct::kScale[k] + 32768) >> 16);
}

int32_t Dct_QuantEntry(int32_t k) { return k >= 0 && k < 64 ? g_quant[k] : 0; }

// Reads six blocks in stream order: Cr, Cb, then luma top left, top right, bottom left and bottom
// right. Returns the tokens used, so the caller can step to the next macroblock.
int32_t Dct_DecodeMacroblock(const uint16_t* tokens, uint32_t* image, int32_t imageWidth) {
  uint8_t cr[64], cb[64], y[256];
  int32_t n = 0;
  n += decodeblock(tokens + n, cr, 8);
  n += decodeblock(tokens + n, cb, 8);
  n += decodeblock(tokens + n, y, 16);
  n += decodeblock(tokens + n, y + 8, 16);
  // 128 is eight rows of 16 samples, the start of the lower half.
  n += decodeblock(tokens + n, y + 128, 16);
  n += decodeblock(tokens + n, y + 136, 16);
  const int32_t stride = imageWidth / 2;
  for (int32_t r = 0; r < 16; r++) {
    uint32_t* out = image + r * stride;
    const uint8_t* yr = y + r * 16;
    // One chroma row serves two picture rows, and each of its samples serves two pixels across.
    const int32_t c = (r >> 1) * 8;
    // A pair holds Cr in the low byte, then Cb, the right pixel's luma and the left pixel's luma
    // in the top byte.
    for (int32_t j = 0; j < 8; j++)
      out[j] = uint32_t(cr[c + j]) | uint32_t(cb[c + j]) << 8 | uint32_t(yr[2 * j + 1]) << 16 | uint32_t(yr[2 * j]) << 24;
  }
  return n;
}

int32_t Dct_DecodeFrame(const uint8_t* chunk, size_t bytes, uint32_t* image, int32_t width, int32_t height,
                        uint16_t* tokens, size_t capacity) {
  if (!image || !tokens) return Dct_kBadArgument;
  DctChunkHeader h;
  int32_t r = Dct_ReadHeader(chunk, bytes, &h);
  if (r != Dct_kOk) return r;
  // The image is written without further bounds checks, so the coded size must equal the caller's
  // exactly.
  if (h.width != width || h.height != height) return Dct_kBadSize;
  const int32_t macroblocks = (width / 16) * (height / 16);
  int32_t blocks = 0;
  r = Dct_ExpandTokens(chunk + dct::kHeaderSize, h.size - dct::kHeaderSize, macroblocks * 6, tokens, capacity, &blocks);
  if (r != Dct_kOk) return r;
  if (blocks % 6) return Dct_kPartialMacroblock;
  Dct_SetQuantiser(h.quant);
  const uint16_t* t = tokens;
  int32_t left = blocks / 6;
  // Macroblocks run down each column before moving right: a 32 by 32 frame goes (0,0), (0,16),
  // (16,0), (16,16). When the stream ends early the remaining macroblocks keep their previous
  // contents.
  for (int32_t x = 0; x < width && left; x += 16) {
    for (int32_t y = 0; y < height && left; y += 16, left--)
      t += Dct_DecodeMacroblock(t, image + size_t(y) * (width / 2) + x / 2, width);
  }
  return Dct_kOk;
}

uint32_t Dct_PixelRgb(uint32_t pair, int32_t right) {
  // Any depth would do here, since the chroma terms do not depend on it; the call only makes sure
  // they are built.
  if (g_colours.depth == 0) g_colours.select(16);
  const int32_t cr = pair & 0x7F, cb = pair >> 8 & 0x7F;
  const int32_t y = (right ? pair >> 16 : pair >> 24) & 0x7F;
  const int32_t R = Colours::channel(y + g_colours.r[cr]);
  const int32_t G = Colours::channel(y + g_colours.gr[cr] + g_colours.gb[cb]);
  const int32_t B = Colours::channel(y + g_colours.b[cb]);
  return uint32_t(R) << 16 | uint32_t(G) << 8 | uint32_t(B);
}

// Draws the image with its top-left corner at x, y of the current window. The width also sets the
// image's row length, so it must be the full image width even when part of it is clipped.
int32_t Dct_ConvertRows(const uint32_t* image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
  const ImageWindow& w = curwindow;
  if (w.depth != 15 && w.depth != 16) return -2;
  if (mode != 0 || !image || width < 0 || height < 0 || (width & 1) || !w.base || !w.rowrun) return Dct_kBadArgument;
  g_colours.select(w.depth);
  const Colours& c = g_colours;
  // Clips to the window's rectangle and to its full size; an empty overlap runs no loop and still
  // returns 0.
  const int32_t x0 = std::max({x, w.x0, 0}), x1 = std::min({x + width, w.x1, w.width});
  const int32_t y0 = std::max({y, w.y0, 0}), y1 = std::min({y + height, w.y1, w.height});
  const int32_t stride = width / 2;
  for (int32_t dy = y0; dy < y1; dy++) {
    const uint32_t* in = image + size_t(dy - y) * stride;
    uint16_t* out = reinterpret_cast<uint16_t*>(w.base + w.rowrun[dy]);
    for (int32_t dx = x0; dx < x1; dx++) {
      // Counting from the picture's left edge keeps the pixel pairs aligned when clipping starts
      // at an odd column.
      const int32_t ix = dx - x;
      const uint32_t p = in[ix >> 1];
      const int32_t cr = p & 0x7F, cb = p >> 8 & 0x7F;
      const int32_t yv = (ix & 1 ? p >> 16 : p >> 24) & 0x7F;
      out[dx] = uint16_t(c.red[yv + c.r[cr] + 128] | c.green[yv + c.gr[cr] + c.gb[cb] + 128] | c.blue[yv + c.b[cb] + 128]);
    }
  }
  return 0;
}
