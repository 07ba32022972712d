#include "tools/lib/adpcmencoder.h"

namespace {

constexpr int32_t kPair[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};

int32_t lim(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// One decoded sample for signed nibble k.
int32_t predict(int f, int shift, int32_t k, int32_t h1, int32_t h2) {
  return lim((kPair[f][0] * h1 + kPair[f][1] * h2 + ((k * 4096) >> shift) * 256) >> 8);
}

// Best nibbles of one channel's 28 samples for filter f and shift s; returns
// the squared error and leaves the history after the block in h1, h2.
int64_t tryblock(const int32_t* x, int f, int s, int32_t* h1, int32_t* h2, int8_t* nib) {
  int64_t err = 0;
  for (int i = 0; i < 28; i++) {
    int32_t best = 0, by = 0;
    int64_t be = -1;
    for (int32_t k = -8; k <= 7; k++) {
      const int32_t y = predict(f, s, k, *h1, *h2);
      const int64_t e = static_cast<int64_t>(y - x[i]) * (y - x[i]);
      if (be < 0 || e < be) {
        be = e;
        best = k;
        by = y;
      }
    }
    nib[i] = static_cast<int8_t>(best);
    err += be;
    *h2 = *h1;
    *h1 = by;
  }
  return err;
}

void encodechannel(const int32_t* x, int32_t* h1, int32_t* h2, int* filter, int* shift, int8_t* nib) {
  int64_t best = -1;
  int32_t bh1 = 0, bh2 = 0;
  for (int f = 0; f < 4; f++) {
    for (int s = 0; s <= 12; s++) {
      int32_t a = *h1, b = *h2;
      int8_t n[28];
      const int64_t e = tryblock(x, f, s, &a, &b, n);
      if (best < 0 || e < best) {
        best = e;
        *filter = f;
        *shift = s;
        bh1 = a;
        bh2 = b;
        for (int i = 0; i < 28; i++) nib[i] = n[i];
      }
    }
  }
  *h1 = bh1;
  *h2 = bh2;
}

}  // namespace

std::vector<uint8_t> encodeadpcm(const int16_t* pcm, size_t frames, int channels, AdpcmHistory* hist) {
  AdpcmHistory local;
  AdpcmHistory& h = hist ? *hist : local;
  const size_t blocks = (frames + 27) / 28;
  std::vector<uint8_t> out;
  for (size_t b = 0; b < blocks; b++) {
    int32_t x[2][28] = {};
    for (int i = 0; i < 28; i++) {
      const size_t f = b * 28 + i;
      for (int c = 0; c < channels; c++) x[c][i] = f < frames ? pcm[f * channels + c] : 0;
    }
    int filter[2] = {0, 0}, shift[2] = {0, 0};
    int8_t nib[2][28];
    for (int c = 0; c < channels; c++) encodechannel(x[c], &h.h1[c], &h.h2[c], &filter[c], &shift[c], nib[c]);
    if (channels == 2) {
      out.push_back(static_cast<uint8_t>(filter[0] << 4 | filter[1]));
      out.push_back(static_cast<uint8_t>(shift[0] << 4 | shift[1]));
      for (int i = 0; i < 28; i++)
        out.push_back(static_cast<uint8_t>((nib[0][i] & 15) << 4 | (nib[1][i] & 15)));
    } else {
      out.push_back(static_cast<uint8_t>(filter[0] << 4 | shift[0]));
      for (int i = 0; i < 28; i += 2)
        out.push_back(static_cast<uint8_t>((nib[0][i] & 15) << 4 | (nib[0][i + 1] & 15)));
    }
  }
  return out;
}

std::vector<uint8_t> adpcmstreambuffer(const int16_t* pcm, size_t frames, int channels, AdpcmHistory* hist) {
  std::vector<uint8_t> out(8, 0);
  auto put = [&](int at, int32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(0, hist->h1[0]);
  put(2, hist->h2[0]);
  if (channels == 2) {
    put(4, hist->h1[1]);
    put(6, hist->h2[1]);
  }
  const std::vector<uint8_t> blocks = encodeadpcm(pcm, frames, channels, hist);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

std::vector<int16_t> adpcmmodeldecode(const std::vector<uint8_t>& blocks, size_t frames, int channels,
                                      AdpcmHistory h) {
  std::vector<int16_t> out;
  const size_t bb = channels == 2 ? 30 : 15;
  for (size_t b = 0; b * bb + bb <= blocks.size() && out.size() < frames * channels; b++) {
    const uint8_t* p = &blocks[b * bb];
    for (int i = 0; i < 28; i++) {
      for (int c = 0; c < channels; c++) {
        int f, s, n;
        if (channels == 2) {
          f = c ? p[0] & 15 : p[0] >> 4;
          s = c ? p[1] & 15 : p[1] >> 4;
          n = c ? p[2 + i] & 15 : p[2 + i] >> 4;
        } else {
          f = p[0] >> 4;
          s = p[0] & 15;
          n = (i & 1) ? p[1 + i / 2] & 15 : p[1 + i / 2] >> 4;
        }
        const int32_t k = n >= 8 ? n - 16 : n;
        const int32_t y = predict(f > 3 ? 0 : f, s > 12 ? 12 : s, k, h.h1[c], h.h2[c]);
        h.h2[c] = h.h1[c];
        h.h1[c] = y;
        out.push_back(static_cast<int16_t>(y));
      }
    }
  }
  out.resize(frames * channels);
  return out;
}
