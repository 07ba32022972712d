/*
 * Turns RGB frames and an optional mono sound track into a movie in memory. A frame is split into
 * a luminance plane and two half-size chroma planes, and their 8x8 blocks are transformed,
 * quantised and written as variable-length codes behind a small header. MovieWriter codes each
 * frame as it is added but keeps the sound as samples, and bytes() codes the sound and interleaves
 * both. The tables and limits come from the decoder's own dct header, so the two sides agree.
 */
#include "tools/lib/movieencoder.h"

#include <algorithm>
#include <cmath>

#include "frontend/pc/dcttables.h"
#include "tools/lib/adpcmencoder.h"
#include "tools/lib/bytes.h"
#include "tools/lib/chunkwriter.h"
#include "tools/lib/soundbankwriter.h"
#include "tools/lib/sndstreamwriter.h"

namespace movie {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Bits most significant first into 16-bit little-endian words.
class BitWriter {
 public:
  void put(uint32_t bits, int32_t n) {
    for (int32_t i = n - 1; i >= 0; i--) {
      acc_ = uint16_t(acc_ << 1 | (bits >> i & 1));
      if (++have_ == 16) flush();
    }
  }
  // The last word is filled up with 0 bits at its low end: 3 bits left over move up by 13. Call it
  // once, after the last put.
  std::vector<uint8_t> finish() {
    if (have_) {
      acc_ = uint16_t(acc_ << (16 - have_));
      flush();
    }
    return out_;
  }

 private:
  void flush() {
    out_.push_back(uint8_t(acc_));
    out_.push_back(uint8_t(acc_ >> 8));
    acc_ = 0;
    have_ = 0;
  }
  std::vector<uint8_t> out_;
  uint16_t acc_ = 0;
  int32_t have_ = 0;
};

// The code of (run, level) by run and magnitude; length 0 for none.
struct CodeIndex {
  // Levels run to 40 here, so larger magnitudes must be kept out before indexing. Pairs without a
  // code keep length 0, which sends them to the escape.
  dct::Code at[64][41] = {};
  CodeIndex() {
    for (const dct::Code& c : dct::kCodes) at[c.run][c.level] = c;
  }
};
const CodeIndex& codes() {
  static const CodeIndex c;
  return c;
}

// cos((2x + 1) u pi / 16) by [u][x].
struct Basis {
  double c[8][8];
  Basis() {
    for (int32_t u = 0; u < 8; u++)
      for (int32_t x = 0; x < 8; x++) c[u][x] = std::cos((2 * x + 1) * u * kPi / 16);
  }
};
const Basis& basis() {
  static const Basis b;
  return b;
}

// The transform of an 8x8 block of samples (centred on 0): F(v, u) raster.
void forward(const double in[64], double out[64]) {
  // Rows first, then columns, which takes far fewer products than the direct double sum. The
  // factors make the transform orthonormal: a flat block of 10 gives F(0, 0) = 80 and zeros
  // elsewhere.
  const Basis& b = basis();
  double t[64];
  for (int32_t y = 0; y < 8; y++)
    for (int32_t u = 0; u < 8; u++) {
      double s = 0;
      for (int32_t x = 0; x < 8; x++) s += in[y * 8 + x] * b.c[u][x];
      t[y * 8 + u] = s * (u ? 0.5 : 0.5 / std::sqrt(2.0));
    }
  for (int32_t v = 0; v < 8; v++)
    for (int32_t u = 0; u < 8; u++) {
      double s = 0;
      for (int32_t y = 0; y < 8; y++) s += t[y * 8 + u] * b.c[v][y];
      out[v * 8 + u] = s * (v ? 0.5 : 0.5 / std::sqrt(2.0));
    }
}

int32_t roundi(double v) { return int32_t(std::floor(v + 0.5)); }

// The block's codes; the tokens the decoder will make of them.
int32_t codeblock(const double samples[64], int32_t q, BitWriter& bits) {
  double f[64];
  forward(samples, f);
  // The cap stays below kFrameEnd because that value, in the same 10 bits, ends the frame; a block
  // must not begin with it. Negative values go out in two's complement, -1 as 0x3FF.
  const int32_t dc = std::clamp(roundi(f[0]), -512, dct::kFrameEnd - 1);
  bits.put(uint32_t(dc) & 0x3FF, 10);
  // The count starts with the two tokens each block has, its DC value and its end mark.
  int32_t tokens = 2, run = 0;
  for (int32_t pos = 1; pos < 64; pos++) {
    const int32_t k = dct::kZigzag[pos];
    // A larger q gives smaller levels and more zeros. With F = 100, q = 4 and a matrix entry of 16
    // the level is 1600 / 64 = 25.
    const int32_t level = std::clamp(roundi(16.0 * f[k] / (q * dct::kIntraMatrix[k])), -dct::kLevelMax, dct::kLevelMax);
    if (level == 0) {
      run++;
      continue;
    }
    const int32_t mag = std::abs(level);
    const dct::Code* c = mag <= 40 ? &codes().at[run][mag] : nullptr;
    if (c && c->length) {
      bits.put(c->bits, c->length);
      bits.put(level < 0 ? 1 : 0, 1);
    } else {
      bits.put(dct::kEscapeBits, dct::kEscapeLength);
      // The escape carries run and signed level together in 16 bits, so no sign bit follows.
      bits.put(dct::token(run, level), 16);
    }
    tokens++;
    run = 0;
  }
  // Zeros after the last non-zero level are not coded; the end mark stands for them.
  bits.put(dct::kEobBits, dct::kEobLength);
  return tokens;
}

// The frame's samples as the decoder's planes, centred on 0: luminance on
// the 7-bit scale the decoder doubles, chroma of each 2x2 pixels.
struct Planes {
  int32_t w, h;
  std::vector<double> y, cb, cr;
};
Planes planes(const std::vector<uint32_t>& rgb, int32_t w, int32_t h) {
  Planes p{w, h, std::vector<double>(size_t(w) * h), std::vector<double>(size_t(w / 2) * (h / 2)),
           std::vector<double>(size_t(w / 2) * (h / 2))};
  for (int32_t y = 0; y < h; y += 2)
    for (int32_t x = 0; x < w; x += 2) {
      double sb = 0, sr = 0;
      for (int32_t k = 0; k < 4; k++) {
        const int32_t px = x + (k & 1), py = y + (k >> 1);
        const uint32_t c = rgb[size_t(py) * w + px];
        const double R = c >> 16 & 0xFF, G = c >> 8 & 0xFF, B = c & 0xFF;
        const double Y = 0.299 * R + 0.587 * G + 0.114 * B;
        // The decoder gives 2 v + 1 for a channel of value v.
        p.y[size_t(py) * w + px] = (Y - 1) / 2 - 64;
        sb += B - Y;
        sr += R - Y;
      }
      // The four differences are averaged, scaled to Cb and Cr and halved like the luminance; the
      // 0.5 is the same offset of the decoder's 2 v + 1.
      p.cb[size_t(y / 2) * (w / 2) + x / 2] = sb / 4 / (2 * 1.772) - 0.5;
      p.cr[size_t(y / 2) * (w / 2) + x / 2] = sr / 4 / (2 * 1.402) - 0.5;
    }
  return p;
}

void cut(const std::vector<double>& plane, int32_t stride, int32_t x, int32_t y, double out[64]) {
  // The clamp holds samples to 7 bits, which also keeps a block's DC value within -512 to 504.
  for (int32_t r = 0; r < 8; r++)
    for (int32_t c = 0; c < 8; c++) out[r * 8 + c] = std::clamp(plane[size_t(y + r) * stride + x + c], -64.0, 63.0);
}

std::vector<uint8_t> frameAt(const Planes& p, int32_t q, size_t* tokens) {
  BitWriter bits;
  // The count starts at 1 for the frame's end mark.
  size_t n = 1;
  double b[64];
  for (int32_t x = 0; x < p.w; x += 16)
    for (int32_t y = 0; y < p.h; y += 16) {
      // The order within a macroblock is fixed: Cr, Cb, then the four luminance blocks, left to
      // right and top to bottom. Nothing in the stream labels a block, so its place alone tells
      // what it is.
      cut(p.cr, p.w / 2, x / 2, y / 2, b);
      n += size_t(codeblock(b, q, bits));
      cut(p.cb, p.w / 2, x / 2, y / 2, b);
      n += size_t(codeblock(b, q, bits));
      for (int32_t k = 0; k < 4; k++) {
        cut(p.y, p.w, x + (k & 1) * 8, y + (k >> 1) * 8, b);
        n += size_t(codeblock(b, q, bits));
      }
    }
  bits.put(uint32_t(dct::kFrameEnd), 10);
  *tokens = n;
  std::vector<uint8_t> coded = bits.finish();
  std::vector<uint8_t> chunk(size_t(dct::kHeaderSize), 0);
  std::copy(dct::kChunkId, dct::kChunkId + 4, chunk.begin());
  // The size counts the header as well as the coded bits.
  put32(chunk, 4, uint32_t(dct::kHeaderSize + coded.size()));
  put16(chunk, 12, uint32_t(p.w));
  put16(chunk, 14, uint32_t(p.h));
  put16(chunk, 20, uint32_t(q));
  // The field has 16 bits, so larger counts are held at 0xFFFF.
  put16(chunk, 22, uint32_t(std::min<size_t>(n, 0xFFFF)));
  chunk.insert(chunk.end(), coded.begin(), coded.end());
  return chunk;
}

}  // namespace

std::vector<uint8_t> encodeFrame(const std::vector<uint32_t>& rgb, int32_t width, int32_t height, int32_t quant,
                                 int32_t* used) {
  if (width <= 0 || height <= 0 || width % 16 || height % 16 || width > 4096 || height > 4096 ||
      rgb.size() != size_t(width) * height)
    return {};
  const Planes p = planes(rgb, width, height);
  // The planes do not depend on q, so only the coding is repeated. The loop ends at kQuantMax at
  // the latest, where the chunk is returned whatever its token count.
  for (int32_t q = std::clamp(quant, kQuantMin, kQuantMax);; q++) {
    size_t tokens = 0;
    std::vector<uint8_t> chunk = frameAt(p, q, &tokens);
    if (tokens <= size_t(width) * height || q == kQuantMax) {
      if (used) *used = q;
      return chunk;
    }
  }
}

// At 22050 a frame lasts 1470 samples or 52.5 ADPCM blocks, rounded to 53, so 1484 samples and a
// claimed rate of 22260. Very low rates still get one block of 28.
int32_t soundBlockFrames(int32_t rate) { return std::max(1, roundi(double(rate) / kFrameRate / 28)) * 28; }

void MovieWriter::sound(const std::vector<int16_t>& samples, int32_t rate) {
  samples_ = samples;
  rate_ = rate;
}

bool MovieWriter::frame(const std::vector<uint32_t>& rgb) {
  std::vector<uint8_t> chunk = encodeFrame(rgb, w_, h_, q_);
  if (chunk.empty()) return false;
  video_.push_back(std::move(chunk));
  return true;
}

std::vector<uint8_t> MovieWriter::bytes() const {
  SndStreamWriter out;
  const bool withSound = rate_ > 0 && !samples_.empty();
  const size_t per = withSound ? size_t(soundBlockFrames(rate_)) : 0;
  // Rounded up, so a last part block is kept; block() gives it only the samples that remain.
  const size_t blocks = withSound ? (samples_.size() + per - 1) / per : 0;
  if (withSound) {
    // A note that plays the stream, 4-bit ADPCM, mono.
    SndTagWriter head;
    head.tag(0, 2, 1).tag(6, 90, 1).samples().tag(0x81, 16, 1).tag(0x82, 1, 1).tag(0x83, 7, 1);
    head.tag(0x84, int32_t(per) * kFrameRate, 4).end();
    out.header(head.finish().bytes);
    out.count(uint32_t(blocks));
  }
  // One history serves the whole track, so the blocks must be coded in playing order, each once.
  AdpcmHistory hist;
  auto block = [&](size_t i) {
    const size_t at = i * per, n = std::min(per, samples_.size() - at);
    out.data(uint32_t(n), adpcmstreambuffer(samples_.data() + at, n, 1, &hist));
  };
  for (size_t i = 0; i < video_.size() || i < blocks; i++) {
    if (i < blocks) block(i);
    // The first 8 bytes are the chunk's id and size; they are left off because the id is passed on
    // its own.
    if (i < video_.size()) out.chunk(dct::kChunkId, std::vector<uint8_t>(video_[i].begin() + 8, video_[i].end()));
  }
  if (withSound) out.end();
  return out.bytes();
}

}  // namespace movie
