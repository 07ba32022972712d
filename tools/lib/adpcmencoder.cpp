#include "tools/lib/adpcmencoder.h"

namespace {

constexpr int32_t kPair[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};

int32_t lim(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// One decoded sample for signed nibble k.
int32_t predict(int f, int shift, int32_t k, int32_t h1, int32_t h2) {
  return lim((kPair[f][0] * h1 + kPair[f][1] * h2 + ((k * 4096) >> shift) * 256) >> 8);
}

// Best nibbles of one channel's 28 samples for filter f and shift s; returns
// the squared error and leaves the history after the block in h1, h2. The
// decoded sample never falls as the nibble rises, so the error falls and
// then rises: around the nibble the prediction suggests, a short walk finds
// the smallest nibble of least error, as a search of all sixteen would.
// The try stops once its error reaches limit (-1 none): it cannot win then.
int64_t tryblock(const int32_t* x, int f, int s, int32_t* h1, int32_t* h2, int8_t* nib, int64_t limit) {
  int64_t err = 0;
  const int64_t step = int64_t{4096 >> s} * 256;
  for (int i = 0; i < 28; i++) {
    auto error = [&](int32_t k) {
      const int64_t d = predict(f, s, k, *h1, *h2) - x[i];
      return d * d;
    };
    const int64_t base = int64_t{kPair[f][0]} * *h1 + int64_t{kPair[f][1]} * *h2;
    const int64_t guess = (int64_t{x[i]} * 256 - base) / step;
    const int32_t lo = static_cast<int32_t>(guess - 2 < -8 ? -8 : (guess - 2 > 7 ? 7 : guess - 2));
    const int32_t hi = static_cast<int32_t>(guess + 2 > 7 ? 7 : (guess + 2 < -8 ? -8 : guess + 2));
    int32_t k = lo;
    int64_t e = error(lo);
    for (int32_t j = lo + 1; j <= hi; j++) {
      const int64_t ej = error(j);
      if (ej < e) {
        e = ej;
        k = j;
      }
    }
    while (k == hi && k < 7) {
      const int64_t up = error(k + 1);
      if (up >= e) break;
      e = up;
      k++;
    }
    while (k > -8) {
      const int64_t down = error(k - 1);
      if (down > e) break;
      e = down;
      k--;
    }
    nib[i] = static_cast<int8_t>(k);
    err += e;
    if (limit >= 0 && err >= limit) return err;
    const int32_t y = predict(f, s, k, *h1, *h2);
    *h2 = *h1;
    *h1 = y;
  }
  return err;
}

// The best filter and shift: least error, the first in the order filter,
// then shift, among equals. The hint (the last block's choice, -1 none) is
// tried first, so that the others can stop as soon as they fall behind.
void encodechannel(const int32_t* x, int32_t* h1, int32_t* h2, int* filter, int* shift, int8_t* nib, int* hint) {
  int64_t best = -1;
  int bestindex = 0;
  int32_t bh1 = 0, bh2 = 0;
  auto consider = [&](int index) {
    const int f = index / 13, s = index % 13;
    int32_t a = *h1, b = *h2;
    int8_t n[28];
    // An earlier combination also wins on an equal error.
    const int64_t limit = best < 0 ? -1 : best + (index < bestindex ? 1 : 0);
    const int64_t e = tryblock(x, f, s, &a, &b, n, limit);
    if (best < 0 || e < limit) {
      best = e;
      bestindex = index;
      *filter = f;
      *shift = s;
      bh1 = a;
      bh2 = b;
      for (int i = 0; i < 28; i++) nib[i] = n[i];
    }
  };
  if (*hint >= 0) consider(*hint);
  for (int index = 0; index < 4 * 13; index++)
    if (index != *hint) consider(index);
  *hint = bestindex;
  *h1 = bh1;
  *h2 = bh2;
}

}  // namespace

std::vector<uint8_t> encodeadpcm(const int16_t* pcm, size_t frames, int channels, AdpcmHistory* hist) {
  AdpcmHistory local;
  AdpcmHistory& h = hist ? *hist : local;
  const size_t blocks = (frames + 27) / 28;
  std::vector<uint8_t> out;
  int hint[2] = {-1, -1};
  for (size_t b = 0; b < blocks; b++) {
    int32_t x[2][28] = {};
    for (int i = 0; i < 28; i++) {
      const size_t f = b * 28 + i;
      for (int c = 0; c < channels; c++) x[c][i] = f < frames ? pcm[f * channels + c] : 0;
    }
    int filter[2] = {0, 0}, shift[2] = {0, 0};
    int8_t nib[2][28];
    for (int c = 0; c < channels; c++)
      encodechannel(x[c], &h.h1[c], &h.h2[c], &filter[c], &shift[c], nib[c], &hint[c]);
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
