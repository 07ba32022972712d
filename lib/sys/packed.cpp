#include "lib/sys/packed.h"

#include <bit>
#include <cstring>

// Every decoder works on the codec's data (the bytes after the header) with
// its length, and on a destination of exactly the stated size. It succeeds
// only when the data ends where it says it does with the output full; any
// read past the data, copy from before the output's start or write past the
// stated size refuses the image instead.

namespace {

using u8 = uint8_t;

uint32_t be24(const u8* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Reads the header as the codec's own decoder does: the size is found after
// the skipped field when the codec's rule says there is one. The mark byte
// is not checked here.
bool readheader(const u8* s, size_t n, PackCodec codec, PackedHeader* h) {
  if (!s || n < 2) return false;
  bool skip = false;
  switch (codec) {
    case PackCodec::lz:
    case PackCodec::huff: skip = (s[0] & 1) != 0; break;
    case PackCodec::pair: skip = s[0] == 0x47 && s[1] == PACK_MARK; break;
    case PackCodec::rle: skip = false; break;
    case PackCodec::none: return false;
  }
  const uint32_t hl = skip ? 8 : 5;
  if (n < hl) return false;
  h->type = s[0];
  h->mark = s[1];
  h->codec = codec;
  h->hasskip = skip;
  h->skipped = skip ? be24(s + 2) : 0;
  h->size = be24(s + hl - 3);
  h->headerlen = hl;
  return true;
}

// ---- LZ -------------------------------------------------------------------

bool lzbody(const u8* s, size_t n, u8* d, size_t size) {
  size_t i = 0, o = 0;
  for (;;) {
    if (i >= n) return false;
    const uint32_t b0 = s[i];
    size_t lit, len = 0, dist = 0;
    bool end = false;
    if (b0 < 0x80) {
      if (n - i < 2) return false;
      const uint32_t b1 = s[i + 1];
      lit = b0 & 3;
      len = ((b0 >> 2) & 7) + 3;
      dist = (((b0 & 0x60) << 3) | b1) + 1;
      i += 2;
    } else if (b0 < 0xC0) {
      if (n - i < 3) return false;
      const uint32_t b1 = s[i + 1], b2 = s[i + 2];
      lit = b1 >> 6;
      len = (b0 & 0x3F) + 4;
      dist = (((b1 & 0x3F) << 8) | b2) + 1;
      i += 3;
    } else if (b0 < 0xE0) {
      if (n - i < 4) return false;
      const uint32_t b1 = s[i + 1], b2 = s[i + 2], b3 = s[i + 3];
      lit = b0 & 3;
      len = (((b0 & 0x0C) << 6) | b3) + 5;
      dist = (((b0 & 0x10) << 12) | (b1 << 8) | b2) + 1;
      i += 4;
    } else if (b0 < 0xFC) {
      lit = ((b0 & 0x1F) + 1) * 4;
      i += 1;
    } else {
      lit = b0 & 3;
      end = true;
      i += 1;
    }
    if (lit > n - i || lit > size - o) return false;
    if (lit) {
      std::memcpy(d + o, s + i, lit);
      i += lit;
      o += lit;
    }
    if (end) return o == size;
    if (len) {
      if (dist > o || len > size - o) return false;
      u8* p = d + o;
      const u8* q = p - dist;
      if (dist >= len) {
        std::memcpy(p, q, len);  // source ends before the destination starts
      } else if (dist == 1) {
        std::memset(p, *q, len);
      } else {
        // Overlapping: a forward copy repeats the last dist bytes.
        for (size_t k = 0; k < len; ++k) p[k] = q[k];
      }
      o += len;
    }
  }
}

// ---- Huffman --------------------------------------------------------------

// MSB-first bit reader over a bounded buffer. Past the end it feeds zero
// bits and counts them, so lookahead near the end is harmless; consuming
// any of them is an overrun, which callers check before trusting a result.
struct Bits {
  const u8* p;
  const u8* end;
  uint64_t buf = 0;  // next bit is bit 63
  int cnt = 0;       // valid bits in buf, padding included
  int pad = 0;       // zero bits fed past the end (the lowest of the valid ones)

  Bits(const u8* s, size_t n) : p(s), end(s + n) {}

  void refill() {
    while (cnt <= 56) {
      uint64_t b = 0;
      if (p < end) b = *p++;
      else pad += 8;
      buf |= b << (56 - cnt);
      cnt += 8;
    }
  }
  uint32_t peek(int k) const { return uint32_t(buf >> (64 - k)); }  // 1 <= k <= 32, k <= cnt
  void skip(int k) {
    buf <<= k;
    cnt -= k;
  }
  uint32_t get(int k) {
    if (cnt < k) refill();
    const uint32_t v = peek(k);
    skip(k);
    return v;
  }
  bool overrun() const { return cnt < pad; }
};

// A number: z zero bits, a one, then z + 2 bits v; N = 2^(z+2) + v. Runs
// never need more than 24 bits, so longer prefixes are refused rather than
// read on into the padding.
constexpr int kMaxZeros = 24;

bool readnum(Bits& b, uint32_t* n) {
  b.refill();  // at least 57 bits: enough for 2 * 24 + 3
  const int z = std::countl_zero(b.buf);
  if (z > kMaxZeros) return false;
  b.skip(z + 1);
  const uint32_t v = b.peek(z + 2);
  b.skip(z + 2);
  *n = (uint32_t(1) << (z + 2)) + v;
  return !b.overrun();
}

struct HuffTable {
  u8 esc = 0;
  int maxlen = 0;
  uint32_t nsym = 0;
  u8 sym[256];
  uint32_t lim[17];    // K(L) << (16 - L): first left-aligned code above length L
  uint32_t first[17];  // 2 * K(L - 1): first code of length L
  uint32_t base[17];   // index in sym of the first code of length L
  // Next 8 bits -> symbol | length << 8, or kLong when a longer code starts
  // there; kEsc marks the escape symbol's entries.
  uint16_t fast[256];
};
constexpr uint16_t kLong = 0x4000;
constexpr uint16_t kEsc = 0x8000;

bool readtable(Bits& b, HuffTable& t) {
  t.esc = u8(b.get(8));
  uint32_t k = 0, total = 0;
  int len = 0;
  for (int l = 1;; ++l) {
    if (l > 16) return false;  // code space never filled
    uint32_t nv;
    if (!readnum(b, &nv)) return false;
    const uint32_t count = nv - 4;
    if (count > 256) return false;
    t.first[l] = 2 * k;
    t.base[l] = total;
    k = 2 * k + count;
    total += count;
    if (k > (uint32_t(1) << l) || total > 256) return false;  // oversubscribed
    t.lim[l] = k << (16 - l);
    if (count && k == (uint32_t(1) << l)) {
      len = l;
      break;
    }
  }
  t.maxlen = len;
  t.nsym = total;

  bool taken[256] = {};
  uint32_t prev = 255, untaken = 256;
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t nv;
    if (!readnum(b, &nv)) return false;
    // Steps over untaken values wrap around them, so reduce the count
    // before walking.
    uint32_t steps = (nv - 3 - 1) % untaken + 1;
    uint32_t v = prev;
    while (steps) {
      v = (v + 1) & 255;
      if (!taken[v]) --steps;
    }
    taken[v] = true;
    --untaken;
    t.sym[i] = u8(v);
    prev = v;
  }

  for (auto& e : t.fast) e = kLong;
  for (int l = 1; l <= len && l <= 8; ++l) {
    const uint32_t cnt = (t.lim[l] >> (16 - l)) - t.first[l];
    for (uint32_t c = 0; c < cnt; ++c) {
      const u8 s = t.sym[t.base[l] + c];
      uint16_t e = uint16_t(s | l << 8);
      if (s == t.esc) e |= kEsc;
      const uint32_t lo = (t.first[l] + c) << (8 - l), hi = (t.first[l] + c + 1) << (8 - l);
      for (uint32_t x = lo; x < hi; ++x) t.fast[x] = e;
    }
  }
  return !b.overrun();
}

// One symbol through the table or, for long codes, the length limits.
inline u8 decodesym(Bits& b, const HuffTable& t) {
  if (b.cnt < 16) b.refill();
  const uint16_t e = t.fast[b.peek(8)];
  if (!(e & kLong)) {
    b.skip((e >> 8) & 0x1F);
    return u8(e);
  }
  const uint32_t top = b.peek(16);
  int l = 9;
  while (top >= t.lim[l]) ++l;  // lim[maxlen] is 65536: always stops
  const uint32_t code = top >> (16 - l);
  b.skip(l);
  return t.sym[t.base[l] + code - t.first[l]];
}

void runningsum(u8* d, size_t n) {
  u8 acc = 0;
  for (size_t i = 0; i < n; ++i) d[i] = acc = u8(acc + d[i]);
}

bool huffbody(const u8* hdr, const u8* s, size_t n, u8* d, size_t size) {
  Bits b(s, n);
  HuffTable t;
  if (!readtable(b, t)) return false;

  size_t o = 0;
  for (;;) {
    // Four short codes per round while they fit both the bit buffer and
    // the output; anything else drops to the one-symbol path below.
    while (size - o >= 4) {
      b.refill();
      int k = 0;
      for (; k < 4; ++k) {
        const uint16_t e = t.fast[b.peek(8)];
        if (e & (kLong | kEsc)) break;
        b.skip(e >> 8);
        d[o++] = u8(e);
      }
      if (b.overrun()) return false;
      if (k < 4) break;
    }
    const u8 c = decodesym(b, t);
    if (b.overrun()) return false;
    if (c != t.esc) {
      if (o >= size) return false;
      d[o++] = c;
      continue;
    }
    uint32_t nv;
    if (!readnum(b, &nv)) return false;
    if (nv > 4) {
      const size_t run = nv - 4;
      if (o == 0 || run > size - o) return false;
      std::memset(d + o, d[o - 1], run);
      o += run;
      continue;
    }
    if (b.get(1)) {
      if (b.overrun() || o != size) return false;
      break;
    }
    const u8 lit = u8(b.get(8));
    if (b.overrun() || o >= size) return false;
    d[o++] = lit;
  }

  if (hdr[1] == PACK_MARK) {
    if (hdr[0] == 0x32 || hdr[0] == 0x33) {
      runningsum(d, size);
    } else if (hdr[0] == 0x34 || hdr[0] == 0x35) {
      runningsum(d, size);
      runningsum(d, size);
    }
  }
  return true;
}

// ---- Byte-pair ------------------------------------------------------------

// Rules nest at most once per code in an acyclic set; a deeper stack means a
// cycle, which would otherwise never end.
constexpr int kPairStack = 512;

bool pairbody(const u8* s, size_t n, u8* d, size_t size) {
  if (n < 2) return false;
  const u8 esc = s[0];
  const size_t nrules = s[1];
  size_t i = 2;
  if (n - i < nrules * 3) return false;
  bool isrule[256] = {};
  u8 first[256] = {}, second[256] = {};
  for (size_t r = 0; r < nrules; ++r, i += 3) {
    const u8 c = s[i];
    isrule[c] = true;
    first[c] = s[i + 1];
    second[c] = s[i + 2];
  }

  size_t o = 0;
  u8 stack[kPairStack];
  for (;;) {
    if (i >= n) return false;
    const u8 c = s[i++];
    if (isrule[c]) {
      int sp = 0;
      stack[sp++] = c;
      while (sp) {
        const u8 x = stack[--sp];
        if (isrule[x]) {
          if (sp + 2 > kPairStack) return false;
          stack[sp++] = second[x];
          stack[sp++] = first[x];
        } else {
          if (o >= size) return false;
          d[o++] = x;
        }
      }
    } else if (c == esc) {
      if (i >= n) return false;
      const u8 x = s[i++];
      if (x == 0) return o == size;
      if (o >= size) return false;
      d[o++] = x;
    } else {
      if (o >= size) return false;
      d[o++] = c;
    }
  }
}

// ---- Run-length -----------------------------------------------------------

bool rlebody(const u8* s, size_t n, u8* d, size_t size) {
  size_t i = 0, o = 0;
  u8 fill = 0;
  while (o < size) {
    if (i >= n) return false;
    const u8 b = s[i++];
    const size_t cnt = b & 0x3F;
    // The last command may reach past the stated size; only the part that
    // fits is produced (and only its source bytes are needed).
    const size_t take = cnt < size - o ? cnt : size - o;
    switch (b >> 6) {
      case 0:
        if (n - i < take) return false;
        std::memcpy(d + o, s + i, take);
        i += cnt < n - i ? cnt : n - i;
        break;
      case 1:
        if (i >= n) return false;
        fill = s[i++];
        std::memset(d + o, fill, take);
        break;
      case 2:
        std::memset(d + o, fill, take);
        break;
      default: {
        if (i >= n) return false;
        const u8 f = s[i++];
        if (cnt == 0) break;  // a nibble run of no bytes: f is read, nothing written
        const size_t nib = take - 1;  // nibbles needed
        if (n - i < (nib + 1) / 2) return false;
        d[o] = f;
        const u8 hi = f & 0xF0;
        for (size_t k = 0; k < nib; ++k) {
          const u8 v = s[i + k / 2];
          d[o + 1 + k] = u8(hi | ((k & 1) ? (v & 0x0F) : (v >> 4)));
        }
        const size_t full = cnt / 2;  // the command's nibble bytes
        i += full < n - i ? full : n - i;
        break;
      }
    }
    o += take;
  }
  return true;
}

// ---- Shared entry ---------------------------------------------------------

u8 g_dummy;

// Bounds and pointers common to every decoder; false refuses before any
// write.
bool prepare(const void* src, size_t srclen, void*& dst, size_t dstcap, PackCodec codec, PackedHeader* h) {
  if (!readheader(static_cast<const u8*>(src), srclen, codec, h)) return false;
  if (h->size > dstcap) return false;
  if (!dst) {
    if (h->size) return false;
    dst = &g_dummy;
  }
  return true;
}

bool decode(const PackedHeader& h, const u8* s, size_t srclen, u8* d) {
  const u8* body = s + h.headerlen;
  const size_t n = srclen - h.headerlen;
  switch (h.codec) {
    case PackCodec::lz: return lzbody(body, n, d, h.size);
    case PackCodec::huff: return huffbody(s, body, n, d, h.size);
    case PackCodec::pair: return pairbody(body, n, d, h.size);
    case PackCodec::rle: return rlebody(body, n, d, h.size);
    case PackCodec::none: break;
  }
  return false;
}

uint32_t run(const void* src, size_t srclen, void* dst, size_t dstcap, PackCodec codec, int doit) {
  PackedHeader h;
  if (!doit) return readheader(static_cast<const u8*>(src), srclen, codec, &h) ? h.size : 0;
  if (!prepare(src, srclen, dst, dstcap, codec, &h)) return 0;
  return decode(h, static_cast<const u8*>(src), srclen, static_cast<u8*>(dst)) ? h.size : 0;
}

}  // namespace

PackCodec packcodec(uint8_t type) {
  switch (type & ~1) {
    case PACK_LZ: return PackCodec::lz;
    case PACK_HUFF:
    case PACK_HUFF_DELTA1:
    case PACK_HUFF_DELTA2: return PackCodec::huff;
    case PACK_PAIR: return PackCodec::pair;
    case PACK_RLE: return PackCodec::rle;
    default: return PackCodec::none;
  }
}

bool parsepackedheader(const void* src, size_t srclen, PackedHeader* out) {
  const u8* s = static_cast<const u8*>(src);
  if (!s || srclen < 2) return false;
  if (s[1] != PACK_MARK && s[1] != PACK_MARK2) return false;
  PackedHeader h;
  if (!readheader(s, srclen, packcodec(s[0]), &h)) return false;
  if (out) *out = h;
  return true;
}

uint32_t unpackedsize(const void* src, size_t srclen) {
  PackedHeader h;
  return parsepackedheader(src, srclen, &h) ? h.size : 0;
}

bool unpackchecked(const void* src, size_t srclen, void* dst, size_t dstcap, uint32_t* size) {
  PackedHeader h;
  if (!parsepackedheader(src, srclen, &h)) return false;
  if (!prepare(src, srclen, dst, dstcap, h.codec, &h)) return false;
  if (!decode(h, static_cast<const u8*>(src), srclen, static_cast<u8*>(dst))) return false;
  if (size) *size = h.size;
  return true;
}

uint32_t unpacka(const void* src, size_t srclen, void* dst, size_t dstcap, int /*flag*/) {
  uint32_t size = 0;
  return unpackchecked(src, srclen, dst, dstcap, &size) ? size : 0;
}

uint32_t unpack(const void* src, size_t srclen, void* dst, size_t dstcap) {
  return unpacka(src, srclen, dst, dstcap, 1);
}

uint32_t unpack0(const void* src, size_t srclen, void* dst, size_t dstcap) {
  return unpacka(src, srclen, dst, dstcap, 0);
}

uint32_t unpacklz(const void* src, size_t srclen, void* dst, size_t dstcap, int doit) {
  return run(src, srclen, dst, dstcap, PackCodec::lz, doit);
}

uint32_t unpackhuff(const void* src, size_t srclen, void* dst, size_t dstcap, int doit) {
  return run(src, srclen, dst, dstcap, PackCodec::huff, doit);
}

uint32_t unpackpair(const void* src, size_t srclen, void* dst, size_t dstcap) {
  return run(src, srclen, dst, dstcap, PackCodec::pair, 1);
}

uint32_t unpackrle(const void* src, size_t srclen, void* dst, size_t dstcap) {
  return run(src, srclen, dst, dstcap, PackCodec::rle, 1);
}
