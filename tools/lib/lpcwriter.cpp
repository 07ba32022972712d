/*
 * Packs given codec parameters into one continuous bit stream. The header goes in once and the
 * frames follow through the same LpcBitWriter with no byte alignment between them. The same
 * LpcStreamSpec has to go with each call, as its threshold and reduced flag decide how a frame is
 * laid out. A frame is twelve indices and four subframes, whose excitation is coded in the mode
 * the first index selects.
 */
#include "tools/lib/lpcwriter.h"

#include <cstdlib>

// The lowest bit goes out first, so put(5, 4) appends 1, 0, 1, 0; bits above the count are
// dropped.
void LpcBitWriter::put(uint32_t value, int bits) {
  for (int i = 0; i < bits; i++) {
    if (nbits_ % 8 == 0) b_.push_back(0);
    if ((value >> i) & 1) b_.back() |= static_cast<uint8_t>(1u << (nbits_ % 8));
    nbits_++;
  }
}

void LpcBitWriter::putcode(const char* bits) {
  for (; *bits; bits++) put(*bits == '1' ? 1 : 0, 1);
}

std::vector<uint8_t> LpcBitWriter::bytes() const { return b_; }

void lpcputheader(LpcBitWriter& w, const LpcStreamSpec& s) {
  w.put(s.reduced ? 1 : 0, 1);
  w.put(s.threshold, 4);
  w.put(s.basegain, 4);
  w.put(s.ratio, 6);
}

namespace {

// Codes of the values -6..6 per context state, then escape and zero run.
const char* const kCodes0[13] = {"11111100", "1111100", "111100", "11100", "1100", "01", "00",
                                 "10",       "1101",    "11101",  "111101", "1111101", "11111101"};
const char* const kCodes1[13] = {"1111100", "111100", "11100", "1100", "100", "010", "00",
                                 "011",     "101",    "1101",  "11101", "111101", "1111101"};
const char* const kEscape[2] = {"11111110", "1111110"};
const char* const kRun[2] = {"11111111", "1111111"};

}  // namespace

bool lpcputexcitation(LpcBitWriter& w, bool huffman, const std::vector<int32_t>& x) {
  if (!huffman) {
    for (int32_t v : x) {
      if (v == 0)
        w.put(0, 1);
      else if (v == -2)
        w.putcode("10");
      else if (v == 2)
        w.putcode("11");
      else
        return false;
    }
    return true;
  }
  int state = 0;
  for (size_t i = 0; i < x.size();) {
    size_t zeros = 0;
    while (i + zeros < x.size() && x[i + zeros] == 0 && zeros < 70) zeros++;
    // A run of 7 to 70 zeros fits the six bits as 0 to 63; shorter runs are coded zero by zero.
    if (zeros >= 7) {
      w.putcode(kRun[state]);
      w.put(static_cast<uint32_t>(zeros - 7), 6);
      state = 0;
      i += zeros;
      continue;
    }
    const int32_t v = x[i++];
    if (v >= -6 && v <= 6) {
      w.putcode((state ? kCodes1 : kCodes0)[v + 6]);
      state = (v >= 2 || v <= -2) ? 1 : 0;
    } else {
      w.putcode(kEscape[state]);
      // The magnitude above 7 in unary, a closing 0, then the sign: 9 gives 1, 1, 0, 1.
      for (int32_t k = 7; k < std::abs(v); k++) w.put(1, 1);
      w.put(0, 1);
      w.put(v > 0 ? 1 : 0, 1);
      state = 1;
    }
  }
  return true;
}

bool lpcputframe(LpcBitWriter& w, const LpcFrameSpec& f, const LpcStreamSpec& s) {
  for (int i = 0; i < 12; i++) w.put(f.k[i], i < 4 ? 6 : 5);
  // With threshold 2, an index of 29 means Huffman and 30 means ternary.
  const bool huffman = f.k[0] < 32 - s.threshold;
  for (const LpcSubframeSpec& sf : f.sub) {
    w.put(sf.lag, 8);
    w.put(sf.pitchgain, 4);
    w.put(sf.gain, 6);
    if (s.reduced) {
      w.put(sf.phase, 1);
      w.put(sf.zerofill, 1);
    }
    std::vector<int32_t> x = sf.x;
    // Short lists are filled with zeros and long ones cut, so the subframe length is fixed.
    x.resize(s.reduced ? 54 : 108, 0);
    if (!lpcputexcitation(w, huffman, x)) return false;
  }
  return true;
}
