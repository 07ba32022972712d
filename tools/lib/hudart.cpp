#include "tools/lib/hudart.h"

#include <cstring>

#include "lib/gfx/shapes.h"
#include "tools/lib/bigwriter.h"
#include "tools/lib/fileio.h"

namespace hudart {

const char* const kLanguages[6] = {"eng", "ger", "fre", "spa", "ita", "swe"};
const char* const kFacetNames[10] = {"back0.rlf", "back1.rlf",   "back2.rlf",   "top0.rlf",    "top1.rlf",
                                     "top2.rlf",  "bottom0.rlf", "bottom1.rlf", "bottom2.rlf", "mapbkg.rlf"};

// Left: the rev bar with the gear in its cap, the speed beside it. Right,
// under the mirror: lap time, lap and position, the best lap lower down
// (in the lower half, so that the upper split view finds it at the top).
// The labels of fields 7 and 8 end at their anchors, field 12's is centred
// on its anchor, as the name of field 9 is.
const Field kFields[] = {
    {3, 12, 6}, {4, 248, 20}, {0, 612, 128}, {8, 540, 162}, {2, 612, 188}, {7, 540, 132}, {1, 612, 158},
    {12, 516, 254}, {11, 612, 250}, {9, 400, 8},
};
const int32_t kFieldCount = int32_t(sizeof kFields / sizeof kFields[0]);

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kShadow = 0xFF101010u;
constexpr uint32_t kAmber = 0xFFFFC020u, kGrey = 0xFF9098A0u, kDark = 0xFF303840u, kYellow = 0xFFFFE040u;

void put16(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(uint32_t(v) >> 8));
}
void put32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void putARGB(std::vector<uint8_t>& out, uint32_t c) {
  out.push_back(uint8_t(c >> 24));
  out.push_back(uint8_t(c >> 16));
  out.push_back(uint8_t(c >> 8));
  out.push_back(uint8_t(c));
}

ShapeDesc shapeOf(const char* name, const Canvas& c) {
  ShapeDesc d{};
  std::memcpy(d.name, name, 4);
  d.type = SHAPE_565;
  d.width = uint16_t(c.width());
  d.height = uint16_t(c.height());
  d.pixels = c.pixels565();
  return d;
}

// A digit of the letter set, scaled into a cell, with a dark edge.
void digit(Canvas& c, int32_t x, int32_t y, int32_t w, int32_t h, char d, int32_t sx, int32_t sy, uint32_t colour) {
  const int32_t gx = x + (w - 5 * sx) / 2, gy = y + (h - 7 * sy) / 2;
  const std::string s(1, d);
  for (int32_t oy = -1; oy <= 1; oy++)
    for (int32_t ox = -1; ox <= 1; ox++)
      if (ox || oy) c.text(gx + ox, gy + oy, s, sx, sy, kShadow);
  c.text(gx, gy, s, sx, sy, colour);
}

void replayAtlas(Canvas& c) {
  // 0: the panel.
  c.gradient(47, 217, 209, 39, 0xFF283848u, 0xFF101820u);
  c.frame(47, 217, 209, 39, 0xFF7088A0u);
  // 1, 2: the camera item's frame (inactive, active); 3, 4: the others'.
  c.frame(199, 185, 57, 31, kGrey, 2);
  c.frame(142, 184, 57, 32, kYellow, 2);
  c.frame(15, 225, 32, 31, kGrey, 2);
  c.frame(110, 184, 32, 32, kYellow, 2);
  // 5: pause bars; 9: play; 8: the paused mark; 6: quit; 7: a dot.
  c.fill(6, 246, 3, 9, kWhite);
  c.fill(11, 246, 3, 9, kWhite);
  c.triangle(173, 23, 173, 40, 186, 31, kYellow);
  c.fill(142, 131, 5, 15, 0xFFFF4040u);
  c.fill(150, 131, 5, 15, 0xFFFF4040u);
  c.line(2, 234, 12, 244, kWhite, 2);
  c.line(12, 234, 2, 244, kWhite, 2);
  c.fill(0, 245, 2, 2, kWhite);
  // Speeds (quarter, half, normal, double): boxed when not chosen (12, 10,
  // 14, 16), plain and bright inside the chosen frame (13, 11, 15, 17).
  struct Speed {
    const char* text;
    int32_t box[2];
    int32_t on[4];
  } const speeds[] = {{"1/4", {46, 185}, {207, 21, 18, 18}},
                      {"1/2", {78, 185}, {187, 21, 20, 18}},
                      {"1X", {14, 193}, {225, 21, 15, 16}},
                      {"2X", {32, 116}, {240, 21, 16, 16}}};
  for (const Speed& s : speeds) {
    c.frame(s.box[0], s.box[1], 31, 31, kGrey, 2);
    c.textIn(s.box[0], s.box[1], 31, 31, s.text, 1, 2, kGrey);
    c.textIn(s.on[0], s.on[1], s.on[2], s.on[3], s.text, 1, 2, kYellow);
  }
  // Cameras 0..8 (18.., bright 27..): the director, then by number.
  static constexpr int32_t kLabel[9][2] = {{101, 95},  {109, 95},  {128, 95},  {146, 95}, {168, 95},
                                           {187, 95},  {206, 95},  {225, 95},  {101, 112}};
  static constexpr int32_t kBright[9][2] = {{120, 112}, {128, 112}, {147, 112}, {165, 112}, {187, 112},
                                            {206, 112}, {225, 112}, {101, 129}, {120, 129}};
  static constexpr int32_t kWidth[9] = {8, 19, 18, 22, 19, 19, 19, 19, 19};
  for (int32_t i = 0; i < 9; i++) {
    const std::string t = i == 0 ? "A" : std::string(1, char('0' + i));
    c.textIn(kLabel[i][0], kLabel[i][1], kWidth[i], 17, t, 1, 2, kGrey);
    c.textIn(kBright[i][0], kBright[i][1], i == 0 ? 8 : 19, 17, t, 1, 2, kYellow);
  }
  // 36: the progress mark.
  c.fill(9, 227, 6, 4, kYellow);
}

const char* const kWrongWay[6] = {"WRONG WAY", "FALSCH", "MAUVAIS SENS", "DIRECCION", "CONTROMANO", "FEL HALL"};

}  // namespace

// ---- The HUD page --------------------------------------------------------------------

Canvas page(int32_t language) {
  Canvas c(256, 256);
  // Warnings: the wrong-way words and a turn-round arrow.
  const std::string words = kWrongWay[language >= 0 && language < 6 ? language : 0];
  c.textIn(0, 0, 150, 20, words, Canvas::textWidth(words, 2) <= 148 ? 2 : 1, 2, kWhite, kShadow);
  c.ring(232, 160, 18, 11, kWhite);
  c.erase(209, 130, 23, 30);  // opens the ring to the left
  c.triangle(212, 158, 232, 158, 222, 176, kWhite);
  // Small digits 0..9 from (48, 21), 12 x 26.
  for (int32_t d = 0; d < 10; d++) digit(c, 48 + 12 * d, 21, 12, 26, char('0' + d), 2, 3, kWhite);
  // Speed digits, 30 x 24 (29 for 1, 6, 7).
  static constexpr int32_t kSpeedU[10] = {43, 72, 101, 130, 160, 189, 218, 73, 102, 131};
  for (int32_t d = 0; d < 10; d++) {
    const int32_t v = d <= 6 ? 47 : 71, w = d == 1 || d == 6 || d == 7 ? 29 : 30;
    digit(c, kSpeedU[d], v, w, 24, char('0' + d), 4, 3, kAmber);
  }
  // Gear digits 14 x 24: reverse, neutral, then the gears.
  digit(c, 87, 95, 14, 24, 'R', 2, 3, 0xFFFF6060u);
  digit(c, 73, 95, 14, 24, 'N', 2, 3, kWhite);
  for (int32_t d = 2; d <= 7; d++) digit(c, 160 + 14 * (d - 2), 71, 14, 24, char('0' + d - 1), 2, 3, kWhite);
  // The map dot.
  c.fill(0, 44, 9, 9, kWhite);
  // The rev bar's glass: edges and ticks over the lit segments.
  c.frame(0, 53, 43, 26, kDark, 2);
  for (int32_t k = 1; k < 5; k++) c.fill(8 * k, 53, 1, 5, kDark);
  c.frame(0, 79, 73, 24, kDark, 2);
  for (int32_t k = 1; k < 9; k++) c.fill(8 * k, 79, 1, 5, kDark);
  c.frame(0, 103, 71, 12, kDark, 2);
  for (int32_t k = 1; k < 9; k++) c.fill(8 * k, 103, 1, 4, 0xFFC02020u);
  // The cap the gear shows through.
  c.ring(16, 131, 16, 12, kGrey);
  c.ring(16, 131, 12, 11, kDark);
  // The start lamp: a disc the light's colour tints.
  c.disc(184, 155, 24, 0xFF909090u);
  c.disc(184, 155, 21, 0xFFE0E0E0u);
  c.disc(180, 150, 9, kWhite);
  replayAtlas(c);
  return c;
}

// ---- Pause art ---------------------------------------------------------------------------

namespace {
struct PauseWords {
  const char* row[6];  // continue, restart, music, effects, quit, exit
  const char* title;
  const char* question;
  const char* knockout;
  const char* yes;
  const char* no;
};
const PauseWords kPause[6] = {
    {{"CONTINUE", "RESTART", "MUSIC VOLUME", "EFFECTS VOLUME", "QUIT RACE", "EXIT GAME"},
     "PAUSED", "ARE YOU SURE?", "LEAVE THE KNOCKOUT?", "YES", "NO"},
    {{"WEITER", "NEUSTART", "MUSIK", "EFFEKTE", "AUFGEBEN", "SPIEL BEENDEN"},
     "PAUSE", "SIND SIE SICHER?", "KNOCKOUT VERLASSEN?", "JA", "NEIN"},
    {{"CONTINUER", "RECOMMENCER", "MUSIQUE", "EFFETS", "ABANDONNER", "QUITTER LE JEU"},
     "PAUSE", "ETES-VOUS SUR?", "QUITTER LE TOURNOI?", "OUI", "NON"},
    {{"CONTINUAR", "REINICIAR", "MUSICA", "EFECTOS", "ABANDONAR", "SALIR DEL JUEGO"},
     "PAUSA", "ESTA SEGURO?", "DEJAR EL TORNEO?", "SI", "NO"},
    {{"CONTINUA", "RICOMINCIA", "MUSICA", "EFFETTI", "ABBANDONA", "ESCI DAL GIOCO"},
     "PAUSA", "SEI SICURO?", "LASCIARE IL TORNEO?", "SI", "NO"},
    {{"FORTSATT", "STARTA OM", "MUSIK", "EFFEKTER", "AVSLUTA", "AVSLUTA SPELET"},
     "PAUS", "AR DU SAKER?", "LAMNA TURNERINGEN?", "JA", "NEJ"},
};
}  // namespace

Canvas pauseArt(int32_t language) {
  const PauseWords& w = kPause[language >= 0 && language < 6 ? language : 0];
  Canvas c(256, 256);
  // The row labels, white (the menu tints them), left in their boxes.
  struct Box {
    int32_t v, w, h;
  } const rows[6] = {{0, 155, 24}, {25, 155, 24}, {73, 155, 24}, {97, 255, 24}, {49, 155, 24}, {199, 255, 28}};
  for (int32_t r = 0; r < 6; r++) {
    const Box& b = rows[r];
    const int32_t sx = Canvas::textWidth(w.row[r], 2) <= b.w - 8 ? 2 : 1;
    c.text(4, b.v + (b.h - 14) / 2, w.row[r], sx, 2, kWhite, kShadow);
  }
  c.textIn(0, 120, 255, 27, w.question, 2, 2, kWhite, kShadow);
  c.textIn(0, 147, 255, 27, w.knockout, Canvas::textWidth(w.knockout, 2) <= 250 ? 2 : 1, 2, kWhite, kShadow);
  // The level bars' frame: its middle stays clear for the bar.
  // (Its last row is the exit label's first: it stops short of it.)
  c.frame(0, 172, 170, 27, kWhite, 3);
  c.frame(4, 176, 162, 19, 0xFF808080u, 1);
  // The title strip's tile and the title.
  for (int32_t k = 0; k < 38; k += 4) c.line(209 + k, 256, 209 + k + 12, 227, 0xFF8080A0u);
  c.fill(209, 227, 38, 2, 0xFFC0C0E0u);
  c.textIn(0, 229, 130, 27, w.title, 3, 3, kWhite, kShadow);
  // The answers, framed.
  for (int32_t v : {0, 39}) c.frame(163, v, 93, 39, kWhite, 2);
  c.textIn(163, 39, 93, 39, w.yes, 3, 3, kWhite, kShadow);
  c.textIn(163, 0, 93, 39, w.no, 3, 3, kWhite, kShadow);
  return c;
}

ShapeDesc pauseArtShape(int32_t language) {
  char name[5];
  name[0] = 'p', name[1] = 'a', name[2] = 'z', name[3] = char('0' + (language >= 0 && language < 6 ? language : 0));
  name[4] = 0;
  return shapeOf(name, pauseArt(language));
}

// ---- The HUD shape file --------------------------------------------------------------------

std::vector<uint8_t> shapeFile() {
  ShapeFileWriter w;
  for (int32_t l = 0; l < 6; l++) {
    char name[5] = {'t', 'p', 'g', char('0' + l), 0};
    w.add(shapeOf(name, page(l)));
  }
  // "hd5a": a chequered flag by the position; "hud7": the map's caption.
  Canvas flag(16, 16);
  for (int32_t j = 0; j < 4; j++)
    for (int32_t i = 0; i < 4; i++) flag.fill(i * 4, j * 3, 4, 3, (i + j) & 1 ? kBlack : kWhite);
  flag.fill(0, 12, 2, 4, kGrey);
  w.add(shapeOf("hd5a", flag));
  Canvas caption(40, 9);
  caption.textIn(0, 0, 40, 9, "TRACK", 1, 1, 0xFFB0C0D0u);
  w.add(shapeOf("hud7", caption));
  // The anchors: hot spots of "hud0" (gear, speed, lap time, lap label,
  // position, time label, lap), "hud2" (best-lap label, best lap), "hud3"
  // (the name ahead); "hud0" sits at its own position, which the hot spots
  // are counted from.
  auto anchor = [](int32_t field) {
    for (int32_t i = 0; i < kFieldCount; i++)
      if (kFields[i].field == field) return kFields[i];
    return Field{field, -1, 0};
  };
  Canvas dot(1, 1, kBlack);
  std::vector<int32_t> hud0;
  for (int32_t f : {3, 4, 0, 8, 2, 7, 1}) hud0.push_back(anchor(f).x - kHud0X), hud0.push_back(anchor(f).y - kHud0Y);
  ShapeDesc s0 = shapeOf("hud0", dot);
  s0.xpos = kHud0X, s0.ypos = kHud0Y;
  s0.attachments = {hotspotbody(hud0)};
  w.add(s0);
  ShapeDesc s2 = shapeOf("hud2", dot);
  s2.attachments = {hotspotbody({anchor(12).x, anchor(12).y, anchor(11).x, anchor(11).y})};
  w.add(s2);
  ShapeDesc s3 = shapeOf("hud3", dot);
  s3.attachments = {hotspotbody({anchor(9).x, anchor(9).y})};
  w.add(s3);
  // The font: upper case, digits and marks of codes 32..95, 145 and the
  // accented capitals drawn as their plain letters. The hot spot is the
  // glyph's width (text is laid from the right), the x position the gap.
  auto glyph = [&](int32_t code, char as) {
    const bool space = as == ' ';
    uint8_t rows[7];
    if (!space && !canvasGlyph(as, rows)) return;
    const int32_t gw = space ? 6 : 11;
    Canvas g(gw, 15);  // 10 x 14 dots and the shadow
    if (!space) g.text(0, 0, std::string(1, as), 2, 2, kWhite, kShadow);
    char name[5];
    name[0] = 'f', name[1] = char('0' + code / 100), name[2] = char('0' + code / 10 % 10), name[3] = char('0' + code % 10);
    ShapeDesc d = shapeOf(name, g);
    d.hotx = int16_t(gw);
    d.xpos = 1;
    w.add(d);
  };
  for (int32_t code = 32; code < 96; code++) glyph(code, char(code));
  glyph(145, '\'');
  static constexpr uint8_t kAccented[] = {193, 196, 199, 201, 205, 209, 211, 214, 218, 220};
  static constexpr char kPlain[] = {'A', 'A', 'C', 'E', 'I', 'N', 'O', 'O', 'U', 'U'};
  for (size_t i = 0; i < sizeof kAccented; i++) glyph(kAccented[i], kPlain[i]);
  return w.build();
}

// ---- Facet lists ------------------------------------------------------------------------------

FacetWriter& FacetWriter::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb) {
  put32(out_, 0);
  put32(out_, 18);
  put16(out_, x0), put16(out_, y0), put16(out_, x1), put16(out_, y1);
  putARGB(out_, argb);
  return *this;
}

FacetWriter& FacetWriter::sprite(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t texture) {
  put32(out_, 0);
  put32(out_, 20);
  for (int32_t n : {x, y, w, h, u, v, texture}) put32(out_, n);
  return *this;
}

FacetWriter& FacetWriter::flat(const int32_t corners[8], uint32_t argb) {
  put32(out_, 0);
  put32(out_, 29);
  for (int32_t k = 0; k < 8; k++) put32(out_, corners[k]);
  putARGB(out_, argb);
  return *this;
}

FacetWriter& FacetWriter::rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t texture,
                               uint32_t argb) {
  put32(out_, 0);
  put32(out_, 30);
  for (int32_t n : {x, y, w, h, u, v, texture}) put32(out_, n);
  put32(out_, int32_t(argb));
  return *this;
}

FacetWriter& FacetWriter::shaded(const int32_t corners[8], const uint32_t argb[4], float w) {
  put32(out_, 0);
  put32(out_, 33);
  for (int32_t k = 0; k < 8; k++) put32(out_, corners[k]);
  for (int32_t k = 0; k < 4; k++) putARGB(out_, argb[k]);
  put32(out_, 0);  // not read
  uint32_t bits;
  std::memcpy(&bits, &w, 4);
  put32(out_, int32_t(bits));
  return *this;
}

FacetWriter& FacetWriter::raw(const std::vector<uint8_t>& record) {
  out_.insert(out_.end(), record.begin(), record.end());
  return *this;
}

namespace {

void box(FacetWriter& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb) {
  const int32_t c[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  f.flat(c, argb);
}

// The instruments' panels: behind the speed, and the column of times
// under the mirror; a warning for states 1 and 2. dy moves them (the lower
// split view); warnY is where the warning stands, bestY the best lap.
std::vector<uint8_t> instruments(int32_t state, int32_t dy, int32_t warnY, int32_t bestY) {
  FacetWriter f;
  box(f, 182, 4 + dy, 286, 48 + dy, 0x70000000u);
  const int32_t strip[8] = {182, 44 + dy, 286, 44 + dy, 286, 48 + dy, 182, 48 + dy};
  const uint32_t glow[4] = {0xC0FFC020u, 0xC0FFC020u, 0x00FFC020u, 0x00FFC020u};
  f.shaded(strip, glow);
  box(f, 482, 120 + dy, 636, 220 + dy, 0x70000000u);
  for (int32_t y : {154, 184}) f.line(490, y + dy, 630, y + dy, 0xC0708090u);
  // The marks between the digits, which the HUD leaves to its background:
  // the lap time's colon and point, the lap's and the position's slashes
  // (not while the warning hides those fields).
  const uint32_t mark = 0xFFFFFFFFu;
  if (state != 1) {
    for (int32_t y : {136, 146}) box(f, 567, y + dy, 570, y + 3 + dy, mark);
    box(f, 596, 146 + dy, 599, 149 + dy, mark);
    f.line(610, 160 + dy, 604, 182 + dy, mark).line(611, 160 + dy, 605, 182 + dy, mark);
    f.line(598, 190 + dy, 592, 212 + dy, mark).line(599, 190 + dy, 593, 212 + dy, mark);
  }
  // The best lap's row (the upper split view has it at the top).
  box(f, 482, bestY - 6, 636, bestY + 30, 0x70000000u);
  for (int32_t y : {8, 18}) box(f, 567, bestY + y, 570, bestY + y + 3, mark);
  box(f, 596, bestY + 18, 599, bestY + 21, mark);
  f.sprite(496, 192 + dy, 16, 16, 0, 0, 0);  // the flag by the position
  if (state >= 1) f.rect(245, warnY, 150, 20, 0, 0, 1, 0xFFFF3030u);
  if (state == 2) f.rect(296, warnY + 28, 47, 50, 209, 130, 1, 0xFFFFD040u);
  return f.bytes();
}

}  // namespace

std::vector<uint8_t> facetList(int32_t index) {
  if (index >= 0 && index < 3) return instruments(index, 0, 180, 250);
  if (index >= 3 && index < 6) return instruments(index - 3, 0, 96, 10);
  if (index >= 6 && index < 9) return instruments(index - 6, 241, 96 + 241, 250);
  // The map's panel.
  FacetWriter f;
  box(f, 0, 0, 108, 135, 0xB0101828u);
  f.line(0, 0, 107, 0, 0xFF8090A0u).line(107, 0, 107, 134, 0xFF8090A0u);
  f.line(107, 134, 0, 134, 0xFF8090A0u).line(0, 134, 0, 0, 0xFF8090A0u);
  f.sprite(34, 124, 40, 9, 0, 0, 2);
  return f.bytes();
}

std::vector<uint8_t> maskBank(int32_t n) {
  ShapeFileWriter w;
  Canvas m(8, 8, kWhite);
  for (int32_t i = 0; i < n; i++) {
    char name[5] = {'m', char('0' + i / 100 % 10), char('0' + i / 10 % 10), char('0' + i % 10), 0};
    w.add(shapeOf(name, m));
  }
  return w.build();
}

std::vector<uint8_t> archive() {
  std::vector<BigEntry> entries;
  entries.push_back({"huddata.fsh", shapeFile()});
  for (int32_t i = 0; i < 10; i++) entries.push_back({kFacetNames[i], facetList(i)});
  entries.push_back({"hud.msk", maskBank(30)});
  entries.push_back({"hudr.msk", maskBank(30)});
  entries.push_back({"split.msk", maskBank(45)});
  entries.push_back({"splitr.msk", maskBank(45)});
  entries.push_back({"dsh00.msk", maskBank(25)});
  std::vector<uint8_t> out;
  std::string error;
  buildbigfile(BigForm::bigf, entries, &out, &error);
  return out;
}

// ---- Settings and texts -----------------------------------------------------------------------

std::vector<uint8_t> hudcon(const Choices& c) {
  int32_t words[38] = {};
  words[0x0c / 4] = c.map;
  words[0x18 / 4] = -1;  // the name car: none
  words[0x1c / 4] = c.cameraMode;
  words[0x20 / 4] = -1;
  words[0x30 / 4] = 0x39999;
  words[0x3c / 4] = c.hud1;
  words[0x40 / 4] = c.hud2;
  words[0x80 / 4] = c.mirror;
  words[0x88 / 4] = -1;
  std::vector<uint8_t> out;
  for (int32_t v : words) put32(out, v);
  return out;
}

std::vector<uint8_t> textTable(const std::vector<std::string>& texts) {
  std::vector<uint8_t> out(4 * texts.size(), 0);
  for (size_t i = 0; i < texts.size(); i++) {
    const size_t at = out.size();
    out[4 * i] = uint8_t(at), out[4 * i + 1] = uint8_t(at >> 8);
    out.insert(out.end(), texts[i].begin(), texts[i].end());
    out.push_back(0);
  }
  return out;
}

std::vector<std::string> inRaceTexts(int32_t language) {
  struct Words {
    const char* wait;
    const char* lap;
    const char* time;
    const char* best;
  } const words[6] = {{"WAITING FOR THE OTHER PLAYERS", "LAP", "TIME", "BEST"},
                      {"WARTEN AUF DIE ANDEREN SPIELER", "RUNDE", "ZEIT", "BESTE"},
                      {"ATTENTE DES AUTRES JOUEURS", "TOUR", "TEMPS", "RECORD"},
                      {"ESPERANDO A LOS OTROS JUGADORES", "VUELTA", "TIEMPO", "MEJOR"},
                      {"IN ATTESA DEGLI ALTRI GIOCATORI", "GIRO", "TEMPO", "RECORD"},
                      {"VANTAR PA DE ANDRA SPELARNA", "VARV", "TID", "BAST"}};
  const Words& w = words[language >= 0 && language < 6 ? language : 0];
  std::vector<std::string> t(14);
  t[1] = w.wait;
  t[11] = w.lap;
  t[12] = w.time;
  t[13] = w.best;
  return t;
}

bool writeFiles(const std::string& renderFolder, const std::string& textFolder, std::string* error) {
  if (!writefilein(renderFolder, "huddata.viv", archive(), error)) return false;
  for (int32_t l = 0; l < 6; l++)
    if (!writefilein(textFolder, std::string("textsim.") + kLanguages[l], textTable(inRaceTexts(l)), error))
      return false;
  return true;
}

}  // namespace hudart
