// mkmovie: codes frames (binary PPM pictures, all of one size, width and
// height multiples of 16) into a ".dct" movie of 15 frames a second, with
// an optional sound track from a 16-bit PCM WAV file (stereo is mixed to
// mono).
//   mkmovie [-q SCALE] [-s SOUND.wav] OUT.dct FRAME.ppm...
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/fileio.h"
#include "tools/lib/movieencoder.h"

namespace {

// P6 with maxval 255: the pixels as 0x00RRGGBB.
bool readppm(const char* path, int32_t* w, int32_t* h, std::vector<uint32_t>* px) {
  std::vector<uint8_t> b;
  if (!readfile(path, &b) || b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
  size_t at = 2;
  int32_t v[3] = {};
  // Width, height and maxval in turn, each after any run of white space and '#' comments.
  for (int32_t& n : v) {
    while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
      if (b[at] == '#')
        while (at < b.size() && b[at] != '\n') at++;
      else
        at++;
    }
    // A missing number stays 0 and fails the check below. Digits are taken only while n is under
    // 100000, so n ends at 999999 at most and cannot overflow.
    n = 0;
    while (at < b.size() && b[at] >= '0' && b[at] <= '9' && n < 100000) n = n * 10 + (b[at++] - '0');
  }
  at++;  // the single space after maxval
  // The product is formed in size_t. A 320x240 picture needs 230400 bytes after the header; extra
  // bytes at the end are ignored.
  if (v[2] != 255 || v[0] <= 0 || v[1] <= 0 || b.size() < at + size_t(v[0]) * v[1] * 3) return false;
  *w = v[0];
  *h = v[1];
  px->resize(size_t(v[0]) * v[1]);
  for (size_t i = 0; i < px->size(); i++, at += 3) (*px)[i] = uint32_t(b[at]) << 16 | b[at + 1] << 8 | b[at + 2];
  return true;
}

// Reads n bytes, lowest first, by going from the last one back: 44 AC 00 00 (hex) gives 0xAC44,
// which is 44100. The caller makes sure that the bytes exist.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | b[at + size_t(i)];
  return v;
}

// 16-bit PCM, one or two channels: the mono samples and the rate.
bool readwav(const char* path, std::vector<int16_t>* out, int32_t* rate) {
  std::vector<uint8_t> b;
  if (!readfile(path, &b) || b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  int32_t channels = 0, bits = 0;
  // Walks the chunks after the 12-byte RIFF header; each has a 4-byte name, a 4-byte length and
  // then its body.
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t n = le(b, at + 4, 4);
    // Compared by subtraction, since the loop condition leaves at least 8 bytes after at, while a
    // sum with a huge n could wrap.
    if (n > b.size() - at - 8) return false;
    if (!std::memcmp(b.data() + at, "fmt ", 4) && n >= 16) {
      channels = int32_t(le(b, at + 10, 2));
      *rate = int32_t(le(b, at + 12, 4));
      bits = int32_t(le(b, at + 22, 2));
    } else if (!std::memcmp(b.data() + at, "data", 4)) {
      // The format chunk has to come before the data; without it bits is still 0 and the file is
      // refused.
      if (bits != 16 || channels < 1 || channels > 2 || *rate <= 0) return false;
      // Steps by whole sample frames, so an incomplete one at the end is dropped.
      for (size_t i = at + 8; i + 2 * size_t(channels) <= at + 8 + n; i += 2 * size_t(channels)) {
        int32_t s = int16_t(le(b, i, 2));
        // Added in 32 bits: 30000 and 30000 make 60000, too much for 16 bits, and the mean is
        // 30000 again.
        if (channels == 2) s = (s + int16_t(le(b, i + 2, 2))) / 2;
        out->push_back(int16_t(s));
      }
      return true;
    }
    // Chunks start at even offsets, so a body of 5 bytes is followed by a pad byte and takes 14 in
    // all.
    at += 8 + n + (n & 1);
  }
  return false;
}

int usage() {
  std::fprintf(stderr, "usage: mkmovie [-q SCALE] [-s SOUND.wav] OUT.dct FRAME.ppm...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t q = 3;
  const char* sound = nullptr;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (!std::strcmp(argv[i], "-q") && i + 1 < argc) {
      q = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-s") && i + 1 < argc) {
      sound = argv[++i];
    } else {
      return usage();
    }
  }
  if (argc - i < 2 || q < movie::kQuantMin || q > movie::kQuantMax) return usage();
  const char* out = argv[i++];
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  // The first frame is read ahead because the writer needs the size; i stays put, so the loop
  // below reads this frame again and codes it.
  if (!readppm(argv[i], &w, &h, &px) || w % 16 || h % 16) {
    std::fprintf(stderr, "mkmovie: %s: not a binary PPM of a size in multiples of 16\n", argv[i]);
    return 1;
  }
  movie::MovieWriter m(w, h, q);
  if (sound) {
    std::vector<int16_t> samples;
    int32_t rate = 0;
    if (!readwav(sound, &samples, &rate)) {
      std::fprintf(stderr, "mkmovie: %s: not a 16-bit PCM WAV file\n", sound);
      return 1;
    }
    m.sound(samples, rate);
  }
  for (; i < argc; i++) {
    int32_t fw = 0, fh = 0;
    // The first frame's size binds all the others. px is reused, as readppm resizes and refills it
    // for each picture.
    if (!readppm(argv[i], &fw, &fh, &px) || fw != w || fh != h || !m.frame(px)) {
      std::fprintf(stderr, "mkmovie: %s: not a binary PPM of %dx%d\n", argv[i], int(w), int(h));
      return 1;
    }
  }
  // OUT is written only once every frame is coded, so a bad frame leaves no partial movie.
  if (!writefile(out, m.bytes())) {
    std::fprintf(stderr, "mkmovie: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: %d frames of %dx%d%s\n", out, int(m.frames()), int(w), int(h), sound ? " with sound" : "");
  return 0;
}
