/*
 * Holds a typeface as strokes and turns it into coverage. Glyphs are line segments on a grid 17
 * units high with y growing downwards, kept in a table indexed by character byte that is built on
 * first use and then only read. placed scales a glyph to pixels and sets its advance; makefont,
 * textwidth and drawtext all go through it, so measured and drawn text agree. coverage then
 * samples the placed strokes, giving 4-bit font bitmaps in makefont and 8-bit grey in drawtext.
 */
#include "tools/lib/feglyphs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace feglyphs {

namespace {

constexpr float kPi = 3.14159265358979f;
// Grid units in one line of text. The style's pixel size divided by this gives the scale, so 34
// pixels make 2 pixels per unit.
constexpr float kLineUnits = 17.0f;
constexpr float kGap = 1.7f;        // units between two glyphs' strokes
constexpr float kSpaceUnits = 3.6f;

// A stroke's centre line, without thickness. Equal ends make a dot.
struct Seg {
  float x0, y0, x1, y1;
};

struct Glyph {
  std::vector<Seg> segs;
  // Tells a drawn code from an empty table slot, so that allcodes and makefont can leave the slot
  // out.
  bool defined = false;
  // Measures centre lines only; placed adds the stroke thickness. A glyph without strokes gives 0
  // instead of the huge start value, and maxx does the same.
  float minx() const {
    float m = 1e9f;
    for (const Seg& s : segs) m = std::min({m, s.x0, s.x1});
    return segs.empty() ? 0 : m;
  }
  float maxx() const {
    float m = -1e9f;
    for (const Seg& s : segs) m = std::max({m, s.x0, s.x1});
    return segs.empty() ? 0 : m;
  }
  // Where withaccent puts the middle of an accent.
  float centre() const { return (minx() + maxx()) / 2; }
};

// Builds one glyph from lines, polylines, arcs and dots.
class G {
 public:
  G() { g_.defined = true; }
  // Works on a copy, so building on a table glyph leaves that glyph as it was.
  G(const Glyph& base) : g_(base) { g_.defined = true; }
  G& L(float x0, float y0, float x1, float y1) {
    g_.segs.push_back({x0, y0, x1, y1});
    return *this;
  }
  // Joins each point to the one before it: {0, 13, 4, 3, 8, 13} gives (0, 13) to (4, 3) and (4, 3)
  // to (8, 13). A leftover odd value is ignored.
  G& P(std::initializer_list<float> xy) {
    const float* p = xy.begin();
    for (size_t i = 2; i + 1 < xy.size(); i += 2) L(p[i - 2], p[i - 1], p[i], p[i + 1]);
    return *this;
  }
  // An elliptic arc from angle a0 to a1 (degrees; 0 right, 90 up).
  G& A(float cx, float cy, float rx, float ry, float a0, float a1) {
    // One line per 9 degrees, and at least four: a full circle gets 40 and a half circle 20. When
    // a1 is below a0 the arc runs clockwise.
    const int n = std::max(4, int(std::fabs(a1 - a0) / 9.0f));
    float px = 0, py = 0;
    for (int i = 0; i <= n; i++) {
      const float a = (a0 + (a1 - a0) * float(i) / float(n)) * kPi / 180.0f;
      // The sine is subtracted because y grows downwards, which keeps 90 degrees at the top.
      const float x = cx + rx * std::cos(a), y = cy - ry * std::sin(a);
      if (i) L(px, py, x, y);
      px = x, py = y;
    }
    return *this;
  }
  G& O(float cx, float cy, float rx, float ry) { return A(cx, cy, rx, ry, 0, 360); }
  // A stroke of no length. segdist2 treats it as a point, so it comes out as a round dot as wide
  // as the other strokes.
  G& D(float x, float y) { return L(x, y, x, y); }
  // Another glyph's strokes, moved and scaled.
  G& add(const Glyph& o, float dx, float dy, float sx = 1, float sy = 1) {
    // Scales about the origin first, then moves. Only the end points shrink; thickness is applied
    // after placing, so a reduced copy has strokes as heavy as a full-size one.
    for (const Seg& s : o.segs) g_.segs.push_back({s.x0 * sx + dx, s.y0 * sy + dy, s.x1 * sx + dx, s.y1 * sy + dy});
    return *this;
  }
  // Lets a chain of calls be stored directly as a Glyph.
  operator Glyph() const { return g_; }

 private:
  Glyph g_;
};

enum Accent { kGrave, kAcute, kCirc, kTilde, kDiaeresis, kRing, kCaron, kCedilla };

// An accent centred on x 0 in the band 0..2 (the cedilla hangs from 0).
Glyph accent(Accent a) {
  // Smaller y is higher up, so the circumflex has its point at 0 and the caron at 1.9.
  switch (a) {
    case kGrave: return G().L(-1.0f, 0, 0.9f, 1.9f);
    case kAcute: return G().L(1.0f, 0, -0.9f, 1.9f);
    case kCirc: return G().P({-1.9f, 1.9f, 0, 0, 1.9f, 1.9f});
    case kTilde: return G().A(-1.0f, 1.0f, 1.0f, 0.8f, 180, 0).A(1.0f, 1.0f, 1.0f, 0.8f, 180, 360);
    case kDiaeresis: return G().D(-1.5f, 1.0f).D(1.5f, 1.0f);
    case kRing: return G().O(0, 1.0f, 1.1f, 1.1f);
    case kCaron: return G().P({-1.9f, 0, 0, 1.9f, 1.9f, 0});
    case kCedilla: return G().P({0, 0, 0.2f, 1.0f, 1.4f, 1.7f, 0.2f, 3.0f});
  }
  return Glyph{};
}

using Table = std::array<Glyph, 256>;

// The cedilla hangs from the baseline at 13. Other accents start at 0.6 over capitals, which begin
// at 3, or at 3.2 over small letters, which begin at 6, so the band of 2 units clears the letter.
Glyph withaccent(const Glyph& base, Accent a, bool capital) {
  const Glyph acc = accent(a);
  if (a == kCedilla) return G(base).add(acc, base.centre(), 13.0f);
  return G(base).add(acc, base.centre(), capital ? 0.6f : 3.2f);
}

// Makes raised figures and letters: heights 3 to 13 become 2.15 to 7.65.
Glyph small(const Glyph& g, float dx = 0) { return G().add(g, dx, 0.5f, 0.55f, 0.55f); }

// Order matters, since many glyphs copy ones set earlier: the dollar sign needs S, the accented
// letters need their bases. A copy taken too soon would lack those strokes.
Table build() {
  Table t;
  auto& c = t;
  // ---- Capitals: from 3 to 13 ----
  c['A'] = G().P({0, 13, 4, 3, 8, 13}).L(1.6f, 9.6f, 6.4f, 9.6f);
  // Arcs from 90 to -90 run from the top over the right side to the bottom, which forms the bowls
  // here and in D, P and R.
  c['B'] = G().P({0, 13, 0, 3, 4.3f, 3}).A(4.3f, 5.5f, 2.5f, 2.5f, 90, -90).L(0, 8, 4.6f, 8)
               .A(4.6f, 10.5f, 2.6f, 2.5f, 90, -90).L(4.6f, 13, 0, 13);
  c['C'] = G().A(4.6f, 8, 4.6f, 5, 45, 315);
  c['D'] = G().L(0, 3, 0, 13).L(0, 3, 3.4f, 3).A(3.4f, 8, 4.2f, 5, 90, -90).L(3.4f, 13, 0, 13);
  c['E'] = G().P({6.8f, 3, 0, 3, 0, 13, 6.8f, 13}).L(0, 8, 5.8f, 8);
  c['F'] = G().P({6.8f, 3, 0, 3, 0, 13}).L(0, 8, 5.8f, 8);
  // The arc ends at 360 degrees, the point (9.2, 8), which is also the right end of the bar.
  c['G'] = G().A(4.6f, 8, 4.6f, 5, 45, 360).L(5.2f, 8, 9.2f, 8);
  c['H'] = G().L(0, 3, 0, 13).L(8, 3, 8, 13).L(0, 8, 8, 8);
  c['I'] = G().L(0, 3, 0, 13);
  c['J'] = G().P({6, 3, 6, 10}).A(3, 10, 3, 3, 0, -180);
  c['K'] = G().L(0, 3, 0, 13).L(7.2f, 3, 0, 9.6f).L(2.4f, 7.4f, 7.6f, 13);
  c['L'] = G().P({0, 3, 0, 13, 6.6f, 13});
  c['M'] = G().P({0, 13, 0, 3, 5, 11.5f, 10, 3, 10, 13});
  c['N'] = G().P({0, 13, 0, 3, 8, 13, 8, 3});
  c['O'] = G().O(5, 8, 5, 5);
  c['P'] = G().P({0, 13, 0, 3, 4.4f, 3}).A(4.4f, 5.8f, 2.8f, 2.8f, 90, -90).L(4.4f, 8.6f, 0, 8.6f);
  c['Q'] = G().O(5, 8, 5, 5).L(6.2f, 10.2f, 10, 13.6f);
  c['R'] = G().P({0, 13, 0, 3, 4.4f, 3}).A(4.4f, 5.8f, 2.8f, 2.8f, 90, -90).L(4.4f, 8.6f, 0, 8.6f)
               .L(4.2f, 8.6f, 7.6f, 13);
  // The upper arc ends at (4, 8) and the lower one starts there: 5.5 + 2.5 and 10.5 - 2.5 are both
  // 8. Moving one arc alone would split the letter.
  c['S'] = G().A(4, 5.5f, 3.5f, 2.5f, 30, 270).A(4, 10.5f, 3.8f, 2.5f, 90, -150);
  c['T'] = G().L(0, 3, 8, 3).L(4, 3, 4, 13);
  c['U'] = G().P({0, 3, 0, 9.4f}).A(4, 9.4f, 4, 3.6f, 180, 360).L(8, 9.4f, 8, 3);
  c['V'] = G().P({0, 3, 4, 13, 8, 3});
  c['W'] = G().P({0, 3, 3, 13, 6, 3, 9, 13, 12, 3});
  c['X'] = G().L(0, 3, 8, 13).L(8, 3, 0, 13);
  c['Y'] = G().P({0, 3, 4, 8.4f, 8, 3}).L(4, 8.4f, 4, 13);
  c['Z'] = G().P({0, 3, 8, 3, 0, 13, 8, 13});
  // ---- Digits ----
  c['0'] = G().O(4, 8, 4, 5);
  c['1'] = G().P({0.6f, 5.4f, 3.5f, 3, 3.5f, 13});
  // The diagonal starts where the arc stops at -25 degrees: 4 + 3.6 * cos 25 = 7.26 and 6.2 + 3.2
  // * sin 25 = 7.55. Changing the arc means working out this point again.
  c['2'] = G().A(4, 6.2f, 3.6f, 3.2f, 150, -25).L(7.26f, 7.55f, 0, 13).L(0, 13, 8, 13);
  c['3'] = G().A(4, 5.7f, 3.4f, 2.7f, 150, -90).A(4, 10.7f, 3.8f, 2.3f, 90, -150);
  c['4'] = G().P({6, 13, 6, 3, 0, 10, 8.5f, 10});
  c['5'] = G().P({7.3f, 3, 1.2f, 3, 0.8f, 7.9f}).A(3.9f, 10, 3.8f, 3, 140, -150);
  c['6'] = G().O(4, 10, 3.8f, 3).A(5.8f, 9.6f, 5.8f, 6.6f, 180, 75);
  c['7'] = G().P({0, 3, 8, 3, 2.8f, 13});
  c['8'] = G().O(4, 5.6f, 3.2f, 2.6f).O(4, 10.4f, 3.8f, 2.6f);
  c['9'] = G().O(4, 6, 3.8f, 3).A(2.2f, 6.4f, 5.8f, 6.6f, 0, -105);
  // ---- Small letters: from 6 (ascenders from 3) to 13, descenders to 16 ----
  const Glyph bowl = G().O(3.5f, 9.5f, 3.5f, 3.5f);
  // The shared bowl spans 0 to 7 across and 6 to 13 down. Letters built on it differ in where the
  // stem stands, at 0 or 7, and how far it reaches.
  c['a'] = G(bowl).L(7, 6, 7, 13);
  c['b'] = G(bowl).L(0, 3, 0, 13);
  c['c'] = G().A(3.6f, 9.5f, 3.6f, 3.5f, 45, 315);
  c['d'] = G(bowl).L(7, 3, 7, 13);
  c['e'] = G().L(0.1f, 9.5f, 7, 9.5f).A(3.5f, 9.5f, 3.5f, 3.5f, 0, 315);
  c['f'] = G().A(4.6f, 5.5f, 2.4f, 2.5f, 30, 180).L(2.2f, 5.5f, 2.2f, 13).L(0, 6.5f, 4.8f, 6.5f);
  c['g'] = G(bowl).P({7, 6, 7, 13.5f}).A(3.5f, 13.5f, 3.5f, 2.5f, 0, -160);
  c['h'] = G().L(0, 3, 0, 13).A(3.5f, 9.5f, 3.5f, 3.5f, 180, 0).L(7, 9.5f, 7, 13);
  // The dot at 3.9 lies in the band used by accents, which is why accented forms start from a
  // dotless stem further down.
  c['i'] = G().L(0, 6, 0, 13).D(0, 3.9f);
  c['j'] = G().L(2.4f, 6, 2.4f, 14).A(0.6f, 14, 1.8f, 2, 0, -150).D(2.4f, 3.9f);
  c['k'] = G().L(0, 3, 0, 13).P({6, 6, 0, 10.4f}).L(2.2f, 8.9f, 6.4f, 13);
  c['l'] = G().L(0, 3, 0, 13);
  c['m'] = G().L(0, 6, 0, 13).A(2.75f, 9.3f, 2.75f, 3.3f, 180, 0).L(5.5f, 9.3f, 5.5f, 13)
               .A(8.25f, 9.3f, 2.75f, 3.3f, 180, 0).L(11, 9.3f, 11, 13);
  c['n'] = G().L(0, 6, 0, 13).A(3.5f, 9.5f, 3.5f, 3.5f, 180, 0).L(7, 9.5f, 7, 13);
  c['o'] = bowl;
  c['p'] = G(bowl).L(0, 6, 0, 16);
  c['q'] = G(bowl).L(7, 6, 7, 16);
  c['r'] = G().L(0, 6, 0, 13).A(4, 9.8f, 4, 3.8f, 180, 75);
  c['s'] = G().A(3, 7.8f, 2.9f, 1.8f, 30, 270).A(3, 11.2f, 3.1f, 1.8f, 90, -150);
  c['t'] = G().L(2, 3.6f, 2, 11.3f).A(4, 11.3f, 2, 1.7f, 180, 300).L(0, 6.5f, 5, 6.5f);
  c['u'] = G().P({0, 6, 0, 9.5f}).A(3.5f, 9.5f, 3.5f, 3.5f, 180, 360).L(7, 6, 7, 13);
  c['v'] = G().P({0, 6, 3.5f, 13, 7, 6});
  c['w'] = G().P({0, 6, 2.5f, 13, 5, 6, 7.5f, 13, 10, 6});
  c['x'] = G().L(0, 6, 7, 13).L(7, 6, 0, 13);
  c['y'] = G().L(0, 6, 3.5f, 13).L(7, 6, 2, 16);
  c['z'] = G().P({0, 6, 7, 6, 0, 13, 7, 13});
  // ---- Punctuation and signs ----
  const Glyph comma = G().L(0.8f, 12.4f, 0, 14.8f);
  c['!'] = G().L(0, 3, 0, 10).D(0, 12.6f);
  c['"'] = G().L(0, 3, 0, 6).L(2.6f, 3, 2.6f, 6);
  c['#'] = G().L(2.6f, 4, 1.6f, 12).L(5.6f, 4, 4.6f, 12).L(0.4f, 6.6f, 7, 6.6f).L(0, 9.6f, 6.6f, 9.6f);
  // The S with a stroke through its middle, reaching past it at both ends.
  c['$'] = G(c['S']).L(4, 1.8f, 4, 14.2f);
  c['%'] = G().O(1.6f, 5, 1.6f, 1.9f).O(7, 11, 1.6f, 1.9f).L(7.4f, 3.4f, 1.2f, 12.6f);
  c['&'] = G().P({8, 13, 1.6f, 7}).A(3, 5.2f, 1.9f, 2.2f, 225, -45).P({4.4f, 6.7f, 1.2f, 8.8f})
               .A(3.4f, 10.7f, 3.3f, 2.3f, 140, 260).L(2.8f, 13, 7.6f, 8.6f);
  c['\''] = G().L(0, 3, 0, 6);
  c['('] = G().A(4, 8, 4, 6, 118, 242);
  c[')'] = G().A(-2, 8, 4, 6, 62, -62);
  c['*'] = G().L(2, 3.4f, 2, 7.6f).L(0.2f, 4.4f, 3.8f, 6.6f).L(3.8f, 4.4f, 0.2f, 6.6f);
  c['+'] = G().L(0, 9.2f, 6, 9.2f).L(3, 6.2f, 3, 12.2f);
  c[','] = comma;
  c['-'] = G().L(0, 9.4f, 4, 9.4f);
  c['.'] = G().D(0, 12.6f);
  c['/'] = G().L(5, 3, 0, 14);
  c[':'] = G().D(0, 7).D(0, 12.6f);
  // Reuses the comma's strokes, with the upper dot at 0.8 to stand over the comma's top.
  c[';'] = G().D(0.8f, 7).add(comma, 0, 0);
  c['<'] = G().P({6, 6, 0, 9.5f, 6, 13});
  c['='] = G().L(0, 8, 6, 8).L(0, 11, 6, 11);
  c['>'] = G().P({0, 6, 6, 9.5f, 0, 13});
  c['?'] = G().A(3.4f, 5.6f, 3.2f, 2.6f, 160, -70).L(4.5f, 8.0f, 3.4f, 9.6f).L(3.4f, 9.6f, 3.4f, 10.2f).D(3.4f, 12.6f);
  c['@'] = G().O(5.4f, 9, 2.2f, 2.4f).L(7.6f, 6.6f, 7.6f, 10.6f).A(5.6f, 8.8f, 5.6f, 5.6f, -20, -320)
               .A(9.4f, 10.6f, 1.8f, 1.8f, 180, 330);
  c['['] = G().P({2.6f, 2.4f, 0, 2.4f, 0, 14.6f, 2.6f, 14.6f});
  c['\\'] = G().L(0, 3, 5, 14);
  c[']'] = G().P({0, 2.4f, 2.6f, 2.4f, 2.6f, 14.6f, 0, 14.6f});
  c['^'] = G().P({0, 6, 3, 3, 6, 6});
  c['_'] = G().L(0, 15.2f, 7, 15.2f);
  c['`'] = G().L(0, 2.6f, 1.6f, 4.6f);
  c['{'] = G().P({3.2f, 2.4f, 2.2f, 3, 2, 7.6f, 0, 8.5f, 2, 9.4f, 2.2f, 14, 3.2f, 14.6f});
  c['|'] = G().L(0, 2.4f, 0, 15.6f);
  c['}'] = G().P({0, 2.4f, 1, 3, 1.2f, 7.6f, 3.2f, 8.5f, 1.2f, 9.4f, 1, 14, 0, 14.6f});
  c['~'] = G().A(1.5f, 9.4f, 1.5f, 1, 180, 0).A(4.5f, 9.4f, 1.5f, 1, 180, 360);
  // ---- The code page's upper half ----
  const Glyph quote = G().L(0.6f, 3, 0, 5.6f);
  const Glyph lowquote = G().L(0.6f, 12.4f, 0, 14.8f);
  const Glyph guil = G().P({3, 6.6f, 0, 9.5f, 3, 12.4f});
  const Glyph rguil = G().P({0, 6.6f, 3, 9.5f, 0, 12.4f});
  // Codes 129, 141, 143, 144 and 157 are left unset in this half. They stay out of the fonts, and
  // drawtext advances over them as over a space.
  c[128] = G().A(5.2f, 8, 4.6f, 5, 45, 315).L(0, 7, 6.4f, 7).L(0, 9.6f, 6, 9.6f);
  c[130] = lowquote;
  c[131] = G().A(5.4f, 5.4f, 2.2f, 2.4f, 30, 180).L(3.2f, 5.4f, 3.2f, 13.6f).A(1, 13.6f, 2.2f, 2.4f, 0, -150)
               .L(1.2f, 7.6f, 5.4f, 7.6f);
  // The double mark is the single one added again 2.6 units to the right.
  c[132] = G(lowquote).add(lowquote, 2.6f, 0);
  c[133] = G().D(0, 12.6f).D(3.6f, 12.6f).D(7.2f, 12.6f);
  c[134] = G().L(3, 3, 3, 15).L(0.4f, 6, 5.6f, 6);
  c[135] = G().L(3, 3, 3, 15).L(0.4f, 6, 5.6f, 6).L(0.4f, 11.4f, 5.6f, 11.4f);
  c[136] = G().add(accent(kCirc), 1.9f, 3.2f);
  c[137] = G(c['%']).O(10.6f, 11, 1.6f, 1.9f);
  c[138] = withaccent(c['S'], kCaron, true);
  c[139] = guil;
  c[140] = G().A(4.6f, 8, 4.6f, 5, 90, 270).L(4.6f, 3, 11, 3).L(4.6f, 13, 11, 13).L(4.6f, 3, 4.6f, 13)
               .L(4.6f, 8, 10, 8);
  c[142] = withaccent(c['Z'], kCaron, true);
  c[145] = G().L(0, 3, 0.6f, 5.6f);
  c[146] = quote;
  c[147] = G().L(0, 3, 0.6f, 5.6f).L(2.6f, 3, 3.2f, 5.6f);
  c[148] = G(quote).add(quote, 2.6f, 0);
  c[149] = G().O(1.5f, 9, 0.7f, 0.7f).O(1.5f, 9, 1.4f, 1.4f);
  c[150] = G().L(0, 9.4f, 6, 9.4f);
  c[151] = G().L(0, 9.4f, 12, 9.4f);
  c[152] = G().add(accent(kTilde), 2, 3.2f);
  c[153] = G().P({0, 3, 4, 3}).L(2, 3, 2, 7.4f).P({5.4f, 7.4f, 5.4f, 3, 7.4f, 6.4f, 9.4f, 3, 9.4f, 7.4f});
  c[154] = withaccent(c['s'], kCaron, false);
  c[155] = rguil;
  c[156] = G().O(3.2f, 9.5f, 3.2f, 3.5f).L(6.4f, 9.5f, 12, 9.5f).A(9.2f, 9.5f, 2.8f, 3.5f, 0, 315);
  c[158] = withaccent(c['z'], kCaron, false);
  c[159] = withaccent(c['Y'], kDiaeresis, true);
  c[161] = G().L(0, 16, 0, 9).D(0, 6.4f);
  c[162] = G(c['c']).L(3.8f, 4.4f, 3.4f, 14.6f);
  c[163] = G().A(4.8f, 5.6f, 2.4f, 2.6f, 20, 180).L(2.4f, 5.6f, 2.4f, 12).P({2.4f, 12, 0.6f, 13, 7.4f, 13})
               .L(0, 8.6f, 5.2f, 8.6f);
  c[164] = G().O(4, 9, 2.6f, 2.6f).L(0.8f, 5.8f, 2.1f, 7.1f).L(7.2f, 5.8f, 5.9f, 7.1f).L(0.8f, 12.2f, 2.1f, 10.9f)
               .L(7.2f, 12.2f, 5.9f, 10.9f);
  c[165] = G(c['Y']).L(1.2f, 9.4f, 6.8f, 9.4f).L(1.2f, 11.4f, 6.8f, 11.4f);
  c[166] = G().L(0, 2.4f, 0, 7.6f).L(0, 10.2f, 0, 15.6f);
  // Two reduced copies of S, the second 5.2 units lower so that they overlap.
  c[167] = G(small(c['S'])).add(small(c['S']), 0, 5.2f);
  c[168] = G().add(accent(kDiaeresis), 1.5f, 3.2f);
  c[169] = G().O(5, 8, 5, 5).A(5.2f, 8, 2.2f, 2.4f, 45, 315);
  c[170] = G(small(c['a'])).L(0, 9.4f, 4, 9.4f);
  c[171] = G(guil).add(guil, 3, 0);
  c[172] = G().P({0, 8, 6.4f, 8, 6.4f, 10.6f});
  c[173] = c['-'];
  c[174] = G().O(5, 8, 5, 5).add(small(c['R']), 3.4f, 3.2f);
  c[175] = G().L(0, 2, 6, 2);
  c[176] = G().O(1.6f, 4.6f, 1.6f, 1.6f);
  c[177] = G().L(0, 8.6f, 6, 8.6f).L(3, 5.6f, 3, 11.6f).L(0, 13, 6, 13);
  c[178] = small(c['2']);
  c[179] = small(c['3']);
  c[180] = G().add(accent(kAcute), 1, 3.2f);
  c[181] = G().P({0, 6, 0, 16}).A(3.5f, 9.5f, 3.5f, 3.5f, 180, 360).L(7, 6, 7, 13);
  c[182] = G().O(2.6f, 6.2f, 2.6f, 3.2f).L(4.6f, 3, 4.6f, 14.6f).L(7, 3, 7, 14.6f).L(2.6f, 3, 7, 3);
  c[183] = G().D(0, 8.8f);
  c[184] = G().add(accent(kCedilla), 0, 13);
  c[185] = small(c['1']);
  c[186] = G(small(c['o'])).L(0, 9.4f, 4, 9.4f);
  c[187] = G(rguil).add(rguil, 3, 0);
  // Raised numerator, slash, then the denominator moved down by 5.4, which brings its foot to
  // about 13, the baseline.
  c[188] = G(small(c['1'])).L(9.4f, 3, 1, 13).add(small(c['4']), 5.6f, 5.4f);
  c[189] = G(small(c['1'])).L(9.4f, 3, 1, 13).add(small(c['2']), 5.6f, 5.4f);
  c[190] = G(small(c['3'])).L(9.4f, 3, 1, 13).add(small(c['4']), 5.6f, 5.4f);
  c[191] = G().A(3.6f, 13.4f, 3.2f, 2.6f, -20, 250).L(2.5f, 11, 3.6f, 9.4f).L(3.6f, 9.4f, 3.6f, 8.8f).D(3.6f, 6.4f);
  // Accented capitals and small letters.
  struct Compose {
    uint8_t code;
    char base;
    Accent accent;
  };
  // Pairs a code with its base letter and accent. Bases must be plain letters already set above.
  // The i is absent because its own dot would clash with an accent.
  constexpr Compose kCompose[] = {
      {192, 'A', kGrave}, {193, 'A', kAcute}, {194, 'A', kCirc}, {195, 'A', kTilde}, {196, 'A', kDiaeresis},
      {197, 'A', kRing},  {199, 'C', kCedilla}, {200, 'E', kGrave}, {201, 'E', kAcute}, {202, 'E', kCirc},
      {203, 'E', kDiaeresis}, {204, 'I', kGrave}, {205, 'I', kAcute}, {206, 'I', kCirc}, {207, 'I', kDiaeresis},
      {209, 'N', kTilde}, {210, 'O', kGrave}, {211, 'O', kAcute}, {212, 'O', kCirc}, {213, 'O', kTilde},
      {214, 'O', kDiaeresis}, {217, 'U', kGrave}, {218, 'U', kAcute}, {219, 'U', kCirc}, {220, 'U', kDiaeresis},
      {221, 'Y', kAcute}, {224, 'a', kGrave}, {225, 'a', kAcute}, {226, 'a', kCirc}, {227, 'a', kTilde},
      {228, 'a', kDiaeresis}, {229, 'a', kRing}, {231, 'c', kCedilla}, {232, 'e', kGrave}, {233, 'e', kAcute},
      {234, 'e', kCirc}, {235, 'e', kDiaeresis}, {241, 'n', kTilde}, {242, 'o', kGrave}, {243, 'o', kAcute},
      {244, 'o', kCirc}, {245, 'o', kTilde}, {246, 'o', kDiaeresis}, {249, 'u', kGrave}, {250, 'u', kAcute},
      {251, 'u', kCirc}, {252, 'u', kDiaeresis}, {253, 'y', kAcute}, {255, 'y', kDiaeresis},
  };
  for (const Compose& k : kCompose) {
    const bool capital = k.base >= 'A' && k.base <= 'Z';
    // For code 214 the O has its centre at 5, so the two dots land at 3.5 and 6.5 across and 1.6
    // down, above the letter's top at 3.
    c[k.code] = withaccent(c[uint8_t(k.base)], k.accent, capital);
  }
  const Glyph dotless = G().L(0, 6, 0, 13);
  c[236] = withaccent(dotless, kGrave, false);
  c[237] = withaccent(dotless, kAcute, false);
  c[238] = withaccent(dotless, kCirc, false);
  c[239] = withaccent(dotless, kDiaeresis, false);
  c[198] = G().P({0, 13, 5.6f, 3, 11, 3}).P({5.6f, 3, 5.6f, 13, 11, 13}).L(2.3f, 9.4f, 5.6f, 9.4f).L(5.6f, 8, 10, 8);
  // The bar starts left of 0. That is allowed, as placed measures from the leftmost stroke: the
  // glyph simply becomes 1.2 units wider than D.
  c[208] = G(c['D']).L(-1.2f, 8, 2.6f, 8);
  c[215] = G().L(0, 6.6f, 5, 11.6f).L(5, 6.6f, 0, 11.6f);
  c[216] = G(c['O']).L(0.2f, 14, 9.8f, 2);
  c[222] = G().L(0, 3, 0, 13).L(0, 5.4f, 4.4f, 5.4f).A(4.4f, 8, 2.6f, 2.6f, 90, -90).L(4.4f, 10.6f, 0, 10.6f);
  c[223] = G().P({0, 13, 0, 5.6f}).A(3, 5.6f, 3, 2.6f, 180, -60).A(3.6f, 10.4f, 3.2f, 2.6f, 90, -140);
  c[230] = G().O(2.8f, 9.5f, 2.8f, 3.5f).L(5.6f, 6, 5.6f, 13).L(5.6f, 9.5f, 11.4f, 9.5f)
               .A(8.5f, 9.5f, 2.9f, 3.5f, 0, 315);
  c[240] = G(bowl).A(0.2f, 9.5f, 6.8f, 6.4f, 0, 62).L(2.4f, 3.6f, 5.8f, 5.6f);
  c[247] = G().L(0, 9.2f, 6, 9.2f).D(3, 6.6f).D(3, 11.8f);
  c[248] = G(bowl).L(-0.4f, 13.6f, 7.4f, 5.4f);
  c[254] = G(bowl).L(0, 3, 0, 16);
  return t;
}

// Built at the first call and kept. Initialising a local static is guarded by the language, so
// simultaneous first calls still build it once.
const Table& table() {
  static const Table t = build();
  return t;
}

// Squared distance from a point to a stroke, which spares a square root for each sample.
float segdist2(float px, float py, const Seg& s) {
  const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const float len2 = dx * dx + dy * dy;
  // A dot has no length, so u stays 0 and the division is avoided.
  float u = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
  // Holding u within the stroke gives round ends. For a stroke from (0, 0) to (10, 0) and the
  // point (13, 4), u drops from 1.3 to 1 and the result is 9 + 16 = 25.
  u = std::clamp(u, 0.0f, 1.0f);
  const float ex = s.x0 + u * dx - px, ey = s.y0 + u * dy - py;
  return ex * ex + ey * ey;
}

// Supersampled coverage 0..1 of the pixel at (px, py) (top-left corner) by
// strokes of half-width hw, all in pixels.
float coverage(const std::vector<Seg>& segs, float px, float py, float hw) {
  // Sixteen samples per pixel, at 0.125, 0.375, 0.625 and 0.875 each way, so coverage moves in
  // steps of 1/16.
  constexpr int kSub = 4;
  const float r2 = hw * hw;
  int hits = 0;
  for (int sy = 0; sy < kSub; sy++)
    for (int sx = 0; sx < kSub; sx++) {
      const float x = px + (float(sx) + 0.5f) / kSub, y = py + (float(sy) + 0.5f) / kSub;
      for (const Seg& s : segs)
        if (segdist2(x, y, s) <= r2) {
          hits++;
          // A sample counts once however many strokes cover it, so joints and crossings do not
          // come out heavier.
          break;
        }
    }
  return float(hits) / (kSub * kSub);
}

float scaleof(const Style& s) { return float(s.pixels) / kLineUnits; }
// Weight is a half-width in grid units. The floor of 0.6 pixels keeps small text from breaking up:
// weight 0.9 at 11 pixels would give only 0.58.
float halfwidth(const Style& s) { return std::max(0.6f, s.weight * scaleof(s)); }

// The glyph's strokes in pixels with its left edge at x, and its advance.
std::vector<Seg> placed(const Style& style, uint8_t code, float x, float y, float* advance) {
  const Glyph& g = table()[code];
  const float k = scaleof(style), hw = halfwidth(style);
  const float gap = kGap * k;
  std::vector<Seg> out;
  // Spaces and codes without strokes return no segments but still advance. At 16 pixels that is
  // 3.6 * 16 / 17 = 3.39, rounded to 3, plus 2, so 5, unless the style is fixed.
  if (code == 32 || code == 160 || g.segs.empty()) {
    *advance = style.fixed ? float(style.fixed) : std::round(kSpaceUnits * k) + 2;
    return out;
  }
  // Squeeze narrows a glyph sideways only; heights keep the plain scale k.
  float sx = k * style.squeeze;
  const float minx = g.minx(), width = (g.maxx() - minx) * sx;
  // The cell holds the strokes, half a stroke's thickness at each side and the gap, rounded to
  // whole pixels. The glyph is centred in it at first.
  float w = std::round(width + 2 * hw + gap);
  float ox = x + (w - width) / 2;
  // The first two columns stay blank: a glyph cut from a row of them and
  // drawn filtered, a column in, reads two columns past its own, which are
  // the next one's first two.
  // The space on the right stays as it was.
  if (!style.fixed && ox - x < hw + 2) {
    // H at 17 pixels with weight 0.85 and squeeze 1 gets a cell of 11 and a left offset of 1.5. It
    // needs 2.85, so the cell grows by 2 to 13. Widen w before ox changes, as the sum uses the old
    // offset.
    w += std::ceil(hw + 2 - (ox - x));
    ox = x + hw + 2;
  }
  // A fixed cell replaces the width and offset found above and narrows glyphs that do not fit. At
  // 14 pixels, weight 0.85 and a cell of 8, the room is 8 - 1.4 - 1 = 5.6, so M shrinks from 8.2
  // to 5.6, given squeeze 1.
  if (style.fixed) {
    w = float(style.fixed);
    const float room = w - 2 * hw - 1;
    if (width > room && width > 0) sx *= room / width;
    ox = x + (w - (g.maxx() - minx) * sx) / 2;
  }
  // Taking minx off puts the leftmost stroke at ox wherever the glyph was drawn on its grid.
  for (const Seg& s : g.segs)
    out.push_back({ox + (s.x0 - minx) * sx, y + s.y0 * k, ox + (s.x1 - minx) * sx, y + s.y1 * k});
  *advance = w;
  return out;
}

}  // namespace

// Codes come out in ascending order. The two spaces are added by hand, since they have no strokes
// and no defined entry in the table.
std::vector<uint16_t> allcodes() {
  std::vector<uint16_t> codes;
  for (int c = 32; c < 256; c++)
    if (c == 32 || c == 160 || table()[size_t(c)].defined) codes.push_back(uint16_t(c));
  return codes;
}

// Renders one bitmap per code, in the order given. Size and advance are stored in bytes, so styles
// must stay small enough for them.
FontDesc makefont(const Style& style, const std::vector<uint16_t>& codes) {
  FontDesc f;
  f.bits = 4;
  f.spacing1 = int8_t(style.pixels);
  f.spacing2 = 0;
  const float hw = halfwidth(style);
  for (uint16_t code : codes) {
    // Must come before the table lookup, which has just 256 entries.
    if (code < 32 || code > 255) continue;
    if (code != 32 && code != 160 && !table()[code].defined) continue;
    float advance = 0;
    // Placed at the origin, so the bitmap's columns are the glyph's own cell, blank margin
    // included.
    const std::vector<Seg> segs = placed(style, uint8_t(code), 0, 0, &advance);
    FontGlyphDesc d{};
    d.code = code;
    d.width = uint8_t(std::clamp(int(advance), 1, 255));
    d.height = uint8_t(style.pixels);
    // The advance is a signed byte and stops at 127, while the width may reach 255.
    d.advance = int8_t(std::clamp(int(advance), 1, 127));
    d.pixels.assign(size_t(d.width) * d.height, 0);
    for (int32_t y = 0; y < d.height && !segs.empty(); y++)
      for (int32_t x = 0; x < d.width; x++) {
        const float cv = coverage(segs, float(x), float(y), hw);
        // One byte per pixel holding 0 to 15: half coverage gives 7.5, rounded to 8.
        d.pixels[size_t(y) * d.width + size_t(x)] = uint8_t(std::lround(cv * 15.0f));
      }
    f.glyphs.push_back(std::move(d));
  }
  return f;
}

// Sums the advances, so the blank margins of the first and last glyph are included. An empty
// string gives 0.
float textwidth(const Style& style, const char* text) {
  float w = 0, a = 0;
  for (const char* p = text; *p; p++) {
    // The cast matters where char is signed: a byte above 127 would otherwise be negative before
    // it becomes a table index.
    placed(style, uint8_t(*p), 0, 0, &a);
    w += a;
  }
  return w;
}

// Adds to the buffer without clearing it. It must hold width * height bytes, and x, y is the top
// left of the line, not its baseline.
void drawtext(std::vector<uint8_t>& grey, int32_t width, int32_t height, const Style& style, const char* text,
              float x, float y) {
  const float hw = halfwidth(style);
  for (const char* p = text; *p; p++) {
    float advance = 0;
    const std::vector<Seg> segs = placed(style, uint8_t(*p), x, y, &advance);
    if (!segs.empty()) {
      // Finds the box around the strokes, so that the costly sampling runs only near the glyph.
      float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
      for (const Seg& s : segs) {
        x0 = std::min({x0, s.x0, s.x1}), x1 = std::max({x1, s.x0, s.x1});
        y0 = std::min({y0, s.y0, s.y1}), y1 = std::max({y1, s.y0, s.y1});
      }
      // Widened by the stroke's half-width and a margin, then cut to the buffer. Text partly
      // outside is clipped, and text wholly outside gives an empty loop.
      const int32_t ix0 = std::max(0, int32_t(std::floor(x0 - hw - 1))), ix1 = std::min(width, int32_t(x1 + hw + 2));
      const int32_t iy0 = std::max(0, int32_t(std::floor(y0 - hw - 1))), iy1 = std::min(height, int32_t(y1 + hw + 2));
      for (int32_t py = iy0; py < iy1; py++)
        for (int32_t px = ix0; px < ix1; px++) {
          const uint8_t v = uint8_t(std::lround(coverage(segs, float(px), float(py), hw) * 255.0f));
          uint8_t& g = grey[size_t(py) * size_t(width) + size_t(px)];
          // Keeping the larger value lets neighbouring glyphs overlap without one erasing the
          // other's edge or the sum overflowing a byte.
          g = std::max(g, v);
        }
    }
    // Runs for spaces too, which draw nothing but still move the pen.
    x += advance;
  }
}

}  // namespace feglyphs
