// Assembles bit streams of the linear-predictive speech codec (codecs 8 and
// 9) from chosen parameters: stream header, reflection indices, pitch and
// gain values, and excitation values coded in Huffman or ternary mode.
// It encodes what it is given; it does not analyse sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bits least significant first, as the decoder reads them.
class LpcBitWriter {
 public:
  void put(uint32_t value, int bits);
  void putcode(const char* bits);  // '0'/'1' in reading order
  std::vector<uint8_t> bytes() const;  // the last byte padded with 0 bits
  size_t bitcount() const { return nbits_; }

 private:
  std::vector<uint8_t> b_;
  size_t nbits_ = 0;
};

struct LpcStreamSpec {
  bool reduced = false;
  uint8_t threshold = 0;  // t: Huffman mode when k index 0 < 32 - t
  uint8_t basegain = 0;   // gain[0] = (basegain + 1) x 8
  uint8_t ratio = 0;      // gain[i+1] = gain[i] x (ratio x 0.001 + 1.04)
};

struct LpcSubframeSpec {
  uint8_t lag = 0, pitchgain = 0, gain = 0, phase = 0, zerofill = 0;
  std::vector<int32_t> x;  // 108 values, or 54 in reduced-bandwidth streams
};

struct LpcFrameSpec {
  // Indices of zero coefficients: R[0] and R[32] for six bits, R[16 + 16]
  // for five; index 0 first keeps the frame in Huffman mode.
  uint8_t k[12] = {0, 32, 32, 32, 16, 16, 16, 16, 16, 16, 16, 16};
  LpcSubframeSpec sub[4];
};

void lpcputheader(LpcBitWriter& w, const LpcStreamSpec& s);
// False when a value cannot be coded in the frame's mode (ternary: 0, +-2).
bool lpcputframe(LpcBitWriter& w, const LpcFrameSpec& f, const LpcStreamSpec& s);
bool lpcputexcitation(LpcBitWriter& w, bool huffman, const std::vector<int32_t>& x);
