/*
 * Compresses a byte block with one of four codecs and puts a short header in front. Each public
 * writer first calls begin, which checks size and type, clears the output and writes the header;
 * the codec then appends its data. The LZ, Huffman and byte-pair streams carry their own end mark,
 * while the run-length stream ends with its last command and leaves the length to the header. The
 * encoders keep no state between calls, and ties are settled by fixed rules, so equal input gives
 * equal output.
 */
#include "tools/lib/packer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <queue>

namespace {

using u8 = uint8_t;
using Bytes = std::vector<u8>;

// Most significant byte first: 0x012345 becomes 01 23 45.
void put24(Bytes& out, uint32_t v) {
  out.push_back(u8(v >> 16));
  out.push_back(u8(v >> 8));
  out.push_back(u8(v));
}

// Decides whether three extra bytes stand before the size. For LZ and Huffman the type's lowest
// bit tells; the pair codec has them for one type and mark only, and run-length has none.
bool hasskip(uint8_t type, uint8_t mark) {
  switch (packcodec(type)) {
    case PackCodec::lz:
    case PackCodec::huff: return (type & 1) != 0;
    case PackCodec::pair: return type == 0x47 && mark == PACK_MARK;
    default: return false;
  }
}

// ---- LZ -------------------------------------------------------------------

constexpr size_t kLzMaxLen = 1028;
// The long copy command holds dist - 1 in 17 bits, and 2^17 is 131072.
constexpr size_t kLzMaxDist = 131072;
constexpr int kLzChain = 48;      // candidates tried per position
constexpr size_t kLzGood = 128;  // a match this long ends the search

// Shortest copy a command can carry at this distance.
size_t lzminlen(size_t dist) { return dist <= 1024 ? 3 : dist <= 16384 ? 4 : 5; }

// Takes n by reference and leaves 0 to 3 in it, the count that fits a command's two literal bits.
// The pointer is a copy, so the caller finds the leftover bytes by counting back from the end.
// With 118 literals it writes 112, then 4, and leaves 2.
void lzliterals(Bytes& out, const u8* p, size_t& n) {
  // Runs of 4..112 while more than 3 remain; the rest rides on the next
  // command.
  while (n > 3) {
    const size_t chunk = std::min<size_t>(112, n & ~size_t(3));
    // Chunks of 4 to 112 give 0xE0 to 0xFB; 0xFC and above are kept for the end command.
    out.push_back(u8(0xE0 + chunk / 4 - 1));
    out.insert(out.end(), p, p + chunk);
    p += chunk;
    n -= chunk;
  }
}

// Picks the shortest of three command forms, of 2, 3 or 4 bytes. Needs nlit of at most 3 and a
// length of at least lzminlen(dist), otherwise the fields run into each other or wrap. The
// literals follow the command, although they come before the copy in the data.
void lzcopy(Bytes& out, const u8* lit, size_t nlit, size_t len, size_t dist) {
  const uint32_t d = uint32_t(dist - 1), l = uint32_t(nlit);
  if (len <= 10 && dist <= 1024) {
    // Bits 8 and 9 of the distance go to bits 5 and 6. Length 5 at distance 300 with one literal
    // gives d = 299 and the bytes 0x29 0x2B.
    out.push_back(u8(((d >> 3) & 0x60) | ((len - 3) << 2) | l));
    out.push_back(u8(d));
  } else if (len <= 67 && dist <= 16384) {
    out.push_back(u8(0x80 | (len - 4)));
    out.push_back(u8(l << 6 | d >> 8));
    out.push_back(u8(d));
  } else {
    const uint32_t m = uint32_t(len - 5);
    // Distance bit 16 goes to bit 4 and the top two of the ten length bits to bits 2 and 3; length
    // 1028 gives m = 1023, the most that fits.
    out.push_back(u8(0xC0 | ((d >> 16) & 1) << 4 | (m >> 8) << 2 | l));
    out.push_back(u8(d >> 8));
    out.push_back(u8(d));
    out.push_back(u8(m));
  }
  out.insert(out.end(), lit, lit + nlit);
}

// Greedy matching over hash chains: head holds the newest position for each hash of three bytes,
// prev links to the older ones. Bytes without a match stay pending from lit until the next copy or
// the end. Empty input gives the end command alone.
void lzencode(const u8* s, size_t n, Bytes& out) {
  constexpr int kHashBits = 16;
  std::vector<int32_t> head(size_t(1) << kHashBits, -1);
  std::vector<int32_t> prev(n, -1);
  auto hash = [&](size_t i) {
    const uint32_t v = uint32_t(s[i]) | uint32_t(s[i + 1]) << 8 | uint32_t(s[i + 2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    // A hash reads three bytes, so the last two positions are never entered.
    if (i + 3 > n) return;
    const uint32_t h = hash(i);
    prev[i] = head[h];
    head[h] = int32_t(i);
  };

  size_t i = 0, lit = 0;  // lit: start of the pending literals
  while (i < n) {
    size_t bestlen = 0, bestdist = 0;
    if (i + 3 <= n) {
      const size_t limit = std::min(kLzMaxLen, n - i);
      // The search comes before position i is inserted, so a candidate is always earlier and the
      // distance at least 1.
      int32_t c = head[hash(i)];
      for (int tries = 0; c >= 0 && tries < kLzChain; ++tries, c = prev[size_t(c)]) {
        const size_t dist = i - size_t(c);
        // Chains run from new to old, so all further candidates would be too far as well.
        if (dist > kLzMaxDist) break;
        size_t m = 0;
        while (m < limit && s[size_t(c) + m] == s[i + m]) ++m;
        // Bytes are compared in full, so a hash collision does no harm. The strict > keeps the
        // nearest of equally long matches, which may allow a shorter command.
        if (m >= lzminlen(dist) && m > bestlen) {
          bestlen = m;
          bestdist = dist;
          if (m == limit || m >= kLzGood) break;
        }
      }
    }
    if (!bestlen) {
      insert(i);
      ++i;
      continue;
    }
    size_t nlit = i - lit;
    lzliterals(out, s + lit, nlit);
    lzcopy(out, s + i - nlit, nlit, bestlen, bestdist);
    // Positions inside the copy are entered too, so later data can match from the middle of it.
    for (size_t k = 0; k < bestlen; ++k) insert(i + k);
    i += bestlen;
    lit = i;
  }
  size_t nlit = n - lit;
  lzliterals(out, s + lit, nlit);
  // The 0 to 3 bytes left over ride on the end command, their count in its low two bits.
  out.push_back(u8(0xFC | nlit));
  out.insert(out.end(), s + n - nlit, s + n);
}

// ---- Huffman --------------------------------------------------------------

struct BitWriter {
  // Bits gather in acc, first bit highest, and go out as soon as eight are there. Only the low
  // nbits of acc count; older bits above them are already written. At most 7 wait before a put, so
  // 32 more fit easily.
  Bytes& out;
  uint64_t acc = 0;
  int nbits = 0;
  void put(uint32_t v, int k) {  // k <= 32
    // With k 0 the mask below would shift by 64, which is undefined.
    if (!k) return;
    acc = acc << k | (v & (uint64_t(-1) >> (64 - k)));
    nbits += k;
    while (nbits >= 8) {
      nbits -= 8;
      out.push_back(u8(acc >> nbits));
    }
  }
  // Writes z zeros, a one, then z + 2 bits, so small numbers stay short: 4 becomes 1 00 and 11
  // becomes 0 1 011.
  void num(uint32_t n) {  // n >= 4
    const int z = std::bit_width(n) - 3;
    put(0, z);
    put(1, 1);
    put(n, z + 2);  // the low z + 2 bits: n less its leading one
  }
  void flush() {
    if (nbits) put(0, 8 - nbits);
  }
};

// Code lengths for the given frequencies, no longer than 16 bits; symbols
// with frequency 0 get no code. Needs at least two coded symbols.
void hufflengths(const uint64_t (&freq)[256], int (&len)[256]) {
  uint64_t f[256];
  std::copy(std::begin(freq), std::end(freq), f);
  for (;;) {
    struct Node {
      uint64_t w;
      int id;
    };
    // Lightest first, and the lower id on equal weights, which keeps the tree the same on every
    // run.
    auto cmp = [](const Node& a, const Node& b) { return a.w != b.w ? a.w > b.w : a.id > b.id; };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
    // Ids below 256 are symbols and the rest joined nodes; 256 leaves need at most 255 joins, so
    // 512 entries suffice.
    std::vector<int> parent(512, -1);
    int next = 256;
    for (int s = 0; s < 256; ++s)
      if (f[s]) q.push({f[s], s});
    while (q.size() > 1) {
      const Node a = q.top();
      q.pop();
      const Node b = q.top();
      q.pop();
      parent[size_t(a.id)] = next;
      parent[size_t(b.id)] = next;
      q.push({a.w + b.w, next++});
    }
    int maxl = 0;
    for (int s = 0; s < 256; ++s) {
      len[s] = 0;
      if (!f[s]) continue;
      // The length is the number of steps up to the root, whose parent stays -1.
      for (int p = parent[size_t(s)]; p >= 0; p = parent[size_t(p)]) ++len[s];
      maxl = std::max(maxl, len[s]);
    }
    if (maxl <= 16) return;
    // Halving flattens the weights, and so the tree, until 16 bits are enough; the | 1 keeps a
    // used symbol from falling to 0. A weight of 1000 becomes 501 while 1 stays 1.
    for (auto& w : f)
      if (w) w = (w >> 1) | 1;
  }
}

constexpr size_t kHuffRunMin = 3;

void huffencode(const u8* s, size_t n, Bytes& out) {
  uint64_t count[256] = {};
  for (size_t i = 0; i < n; ++i) ++count[s[i]];
  // The escape is the rarest value, the lowest on a tie, since each literal use of it costs an
  // escape sequence.
  int esc = 0;
  for (int v = 1; v < 256; ++v)
    if (count[v] < count[esc]) esc = v;

  // The data as tokens first, so the code lengths can count escapes.
  struct Tok {
    uint32_t kind;  // 0 byte, 1 escaped literal, 2 run
    uint32_t v;
  };
  std::vector<Tok> toks;
  toks.reserve(n);
  uint64_t freq[256] = {};
  for (size_t i = 0; i < n;) {
    if (i > 0) {
      size_t r = 0;
      while (i + r < n && s[i + r] == s[i - 1]) ++r;
      if (r >= kHuffRunMin) {
        toks.push_back({2, uint32_t(r)});
        ++freq[esc];
        i += r;
        continue;
      }
    }
    if (s[i] == esc) toks.push_back({1, s[i]});
    else toks.push_back({0, s[i]});
    ++freq[s[i]];
    ++i;
  }
  ++freq[esc];  // the end mark
  int coded = 0;
  for (auto f : freq) coded += f != 0;
  // This happens only for empty input, where the end mark is the sole symbol.
  if (coded < 2) freq[esc ^ 1] = 1;  // a lone symbol cannot fill the code space

  int len[256];
  hufflengths(freq, len);

  // Canonical order: by length, then value.
  std::vector<int> order;
  for (int v = 0; v < 256; ++v)
    if (len[v]) order.push_back(v);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return len[a] < len[b]; });
  const int maxl = len[order.back()];
  uint32_t code[256] = {};
  uint32_t cnt[17] = {};
  for (int v : order) ++cnt[len[v]];
  {
    // k is the first unused code at each length, doubled on going one bit longer. Lengths 1, 2, 2
    // give the codes 0, 10 and 11.
    uint32_t k = 0;
    size_t idx = 0;
    for (int l = 1; l <= maxl; ++l) {
      uint32_t c = 2 * k;
      for (uint32_t j = 0; j < cnt[l]; ++j) code[order[idx++]] = c++;
      k = 2 * k + cnt[l];
    }
  }

  BitWriter w{out};
  w.put(uint32_t(esc), 8);
  // No count of lengths is written; the list ends where the codes fill the code space, which a
  // tree of two or more symbols does exactly at maxl.
  for (int l = 1; l <= maxl; ++l) w.num(cnt[l] + 4);
  bool taken[256] = {};
  // Symbols are listed in code order as steps from the one before, wrapping at 255 and skipping
  // those already listed. After 101, symbol 103 is 2 steps on and is written as num(5). Starting
  // at 255 makes value 0 one step.
  int prev = 255;
  for (int v : order) {
    uint32_t steps = 0;
    int x = prev;
    do {
      x = (x + 1) & 255;
      if (!taken[x]) ++steps;
    } while (x != v);
    w.num(steps + 3);
    taken[v] = true;
    prev = v;
  }
  auto sym = [&](int v) { w.put(code[v], len[v]); };
  for (const Tok& t : toks) {
    if (t.kind == 0) {
      sym(int(t.v));
    } else if (t.kind == 1) {
      sym(esc);
      // After an escape, 4 means a literal or the end, told apart by the next bit. Runs are at
      // least kHuffRunMin long and so start at 7.
      w.num(4);
      w.put(0, 1);
      w.put(t.v, 8);
    } else {
      sym(esc);
      w.num(t.v + 4);
    }
  }
  sym(esc);
  w.num(4);
  w.put(1, 1);
  w.flush();
}

// ---- Byte-pair ------------------------------------------------------------

constexpr size_t kRuleCost = 3;

// Greedy pair replacement. Codes come from unused values first; once those
// run out, from rare ones, whose own occurrences are then escaped (and can
// no longer join a pair, since a rule cannot hold a literal code value).
void pairencode(const u8* s, size_t n, Bytes& out) {
  uint64_t count[256] = {};
  for (size_t i = 0; i < n; ++i) ++count[s[i]];
  // Zero can be neither code nor escape: escape + 0 is the end mark.
  int esc = -1;
  for (int v = 1; v < 256 && esc < 0; ++v)
    if (!count[v]) esc = v;
  if (esc < 0) {
    esc = 1;
    for (int v = 2; v < 256; ++v)
      if (count[v] < count[esc]) esc = v;
  }

  // Tokens: 0..255 a literal, 256 + c the code c, 512 + c an escaped
  // literal c.
  enum : uint32_t { kCode = 256, kPinned = 512 };
  std::vector<uint16_t> seq(s, s + n);
  struct Rule {
    u8 code, a, b;
  };
  std::vector<Rule> rules;
  // A rule stores its halves as plain bytes, so a value must not be both a code and a literal
  // half. These two tables keep the sets apart.
  bool iscode[256] = {}, inrule[256] = {};
  std::vector<uint32_t> pairs(size_t(kPinned) * kPinned);
  while (rules.size() < 255 && seq.size() >= 2) {
    uint64_t live[256] = {};
    size_t best = 0;
    uint32_t bestcount = 0;
    for (size_t i = 0; i < seq.size(); ++i) {
      if (seq[i] < kCode) ++live[seq[i]];
      if (i + 1 == seq.size() || seq[i] >= kPinned || seq[i + 1] >= kPinned) continue;
      // Count a a a once, as it will be replaced.
      if (i > 0 && seq[i] == seq[i - 1] && seq[i] == seq[i + 1]) continue;
      const size_t p = size_t(seq[i]) * kPinned + seq[i + 1];
      // Ties go to the pair seen first, so the output is the same every run.
      if (++pairs[p] > bestcount) {
        bestcount = pairs[p];
        best = p;
      }
    }
    // Clears just the entries this sequence can have touched, which is cheaper than wiping all
    // 262144 each round.
    for (size_t i = 0; i + 1 < seq.size(); ++i)
      if (seq[i] < kPinned && seq[i + 1] < kPinned) pairs[size_t(seq[i]) * kPinned + seq[i + 1]] = 0;
    int code = -1;
    for (int v = 1; v < 256; ++v) {
      if (v == esc || iscode[v] || inrule[v]) continue;
      if (code < 0 || live[v] < live[code]) code = v;
    }
    // Each replacement saves one byte; the rule costs three and each literal of the code value one
    // escape. At least one byte must be gained, so an unused code needs 4 pairs and one still seen
    // twice needs 6.
    if (code < 0 || bestcount < kRuleCost + live[code] + 1) break;
    const uint16_t a = uint16_t(best / kPinned), b = uint16_t(best % kPinned);
    if (a == code || b == code) break;  // would pin one half of the pair itself
    iscode[code] = true;
    for (uint16_t t : {a, b})
      if (t < kCode) inrule[t] = true;
    rules.push_back({u8(code), u8(a), u8(b)});
    size_t o = 0;
    for (size_t i = 0; i < seq.size();) {
      if (i + 1 < seq.size() && seq[i] == a && seq[i + 1] == b) {
        // The sequence is rewritten in place; o never passes i, so no unread token is overwritten.
        seq[o++] = uint16_t(kCode + code);
        i += 2;
      } else {
        const uint16_t t = seq[i++];
        seq[o++] = t == code ? uint16_t(kPinned + code) : t;
      }
    }
    seq.resize(o);
  }

  out.push_back(u8(esc));
  out.push_back(u8(rules.size()));
  for (const Rule& r : rules) {
    out.push_back(r.code);
    out.push_back(r.a);
    out.push_back(r.b);
  }
  for (uint16_t t : seq) {
    // The cast to a byte drops the 256 or 512, so the escape in front is what tells a pinned
    // literal from a code. The escape value is never a code, so here it can only be a literal.
    if (t >= kPinned || t == esc) out.push_back(u8(esc));
    out.push_back(u8(t));
  }
  out.push_back(u8(esc));
  out.push_back(0);
}

// ---- Run-length -----------------------------------------------------------

void rleencode(const u8* s, size_t n, Bytes& out) {
  constexpr size_t kMax = 63;
  u8 fill = 0;
  size_t lit = 0, nlit = 0;
  auto flush = [&]() {
    if (!nlit) return;
    out.push_back(u8(nlit));
    out.insert(out.end(), s + lit, s + lit + nlit);
    nlit = 0;
  };
  for (size_t i = 0; i < n;) {
    size_t r = 1;
    while (r < kMax && i + r < n && s[i + r] == s[i]) ++r;
    // Two equal bytes pay off only when they are the current fill, which takes one command byte.
    if (r >= 3 || (r == 2 && s[i] == fill)) {
      // Pending literals must go out before any other command, or the order of the data would
      // change.
      flush();
      if (s[i] == fill) {
        out.push_back(u8(0x80 | r));
      } else {
        fill = s[i];
        out.push_back(u8(0x40 | r));
        out.push_back(fill);
      }
      i += r;
      continue;
    }
    size_t m = 1;
    while (m < kMax && i + m < n && (s[i + m] >> 4) == (s[i] >> 4)) ++m;
    // The first byte is stored whole and the others as low nibbles, two to a byte. Five bytes take
    // 4, while four would also take 4 and gain nothing.
    if (m >= 5) {
      flush();
      out.push_back(u8(0xC0 | m));
      out.push_back(s[i]);
      for (size_t k = 1; k < m; k += 2) {
        const u8 hi = s[i + k] & 0x0F;
        const u8 lo = k + 1 < m ? s[i + k + 1] & 0x0F : 0;
        out.push_back(u8(hi << 4 | lo));
      }
      i += m;
      continue;
    }
    if (!nlit) lit = i;
    ++nlit;
    ++i;
    if (nlit == kMax) flush();
  }
  flush();
}

// On failure out is left as it was. The input must not view out's storage, which is cleared before
// the codec reads the data.
bool begin(std::span<const uint8_t> in, Bytes& out, uint8_t type, uint8_t mark, PackCodec codec) {
  if (in.size() > PACK_MAXSIZE || packcodec(type) != codec) return false;
  out.clear();
  writepackedheader(out, type, mark, uint32_t(in.size()));
  return true;
}

// Replaces each byte by its difference from the one before, modulo 256: 10, 12, 15 becomes 10, 2,
// 3, and a second pass gives 10, 248, 1.
void diff(std::vector<u8>& v) {
  u8 last = 0;
  for (auto& x : v) {
    const u8 cur = x;
    x = u8(cur - last);
    last = cur;
  }
}

}  // namespace

void writepackedheader(std::vector<uint8_t>& out, uint8_t type, uint8_t mark, uint32_t size) {
  out.push_back(type);
  out.push_back(mark);
  if (hasskip(type, mark)) put24(out, 0);
  put24(out, size);
}

bool packlz(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type, uint8_t mark) {
  if (!begin(in, out, type, mark, PackCodec::lz)) return false;
  lzencode(in.data(), in.size(), out);
  return true;
}

bool packhuff(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type, uint8_t mark) {
  if (!begin(in, out, type, mark, PackCodec::huff)) return false;
  int sums = 0;
  // The lowest type bit only concerns the header, so it is masked off before choosing the number
  // of passes.
  if (mark == PACK_MARK) sums = (type & ~1) == PACK_HUFF_DELTA1 ? 1 : (type & ~1) == PACK_HUFF_DELTA2 ? 2 : 0;
  if (!sums) {
    huffencode(in.data(), in.size(), out);
    return true;
  }
  // The input is read-only, so the filter works on a copy. It keeps the length, and the size
  // already in the header stays right.
  std::vector<u8> d(in.begin(), in.end());
  for (int k = 0; k < sums; ++k) diff(d);
  huffencode(d.data(), d.size(), out);
  return true;
}

bool packpair(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type, uint8_t mark) {
  if (!begin(in, out, type, mark, PackCodec::pair)) return false;
  pairencode(in.data(), in.size(), out);
  return true;
}

bool packrle(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type, uint8_t mark) {
  if (!begin(in, out, type, mark, PackCodec::rle)) return false;
  rleencode(in.data(), in.size(), out);
  return true;
}

bool packimage(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type, uint8_t mark) {
  // The single writers take any mark; only this entry point restricts it, before out is touched.
  if (mark != PACK_MARK && mark != PACK_MARK2) return false;
  switch (packcodec(type)) {
    case PackCodec::lz: return packlz(in, out, type, mark);
    case PackCodec::huff: return packhuff(in, out, type, mark);
    case PackCodec::pair: return packpair(in, out, type, mark);
    case PackCodec::rle: return packrle(in, out, type, mark);
    case PackCodec::none: break;
  }
  return false;
}
