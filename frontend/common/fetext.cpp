/*
 * Loads one language's text table and the menu fonts, then measures and draws strings with them.
 * Text_Load passes the raw file through FeText_Check before decoding it, so the getters need to
 * test only the id. Font_LoadAll sets each font once and keeps the library's text state for it,
 * which Font_Select later restores. The drawing functions select a font, shift x for the
 * alignment, set the print colour and end in Front_Print. Table, fonts and print colour are shared
 * state, so loading must come before drawing.
 */
#include "frontend/common/fetext.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/fe3d.h"
#include "include/compat.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/font.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

const uint32_t Front_kTextColours[FeText_kColours] = {0x000008, 0x908080, 0xFFFFFF, 0x815412, 0xF4CC28,
                                                      0x08F0F0, 0x484040, 0x800000, 0xD59C30};

int32_t Front_g3dText = 0;

void Front_ReportBadFile(const char* file, const char* why) {
  std::fprintf(stderr, "Front-end file %s refused: %s\n", file ? file : "?", why ? why : "");
}

namespace {

constexpr const char* kTableNames[FeText_kLanguages] = {"text.eng", "text.ger", "text.fre",
                                                        "text.spa", "text.ita", "text.swe"};

// Numbers are little-endian and read byte by byte, so p needs no alignment: bytes 10 02 (hex) give
// 0x0210.
uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t rd32(const uint8_t* p) { return rd16(p) | rd16(p + 2) << 16; }

// Must agree with kFontIds below: an id missing here gets the whole table refused, one missing
// there draws nothing.
bool knownfont(uint32_t f) { return f == 13 || f == 14 || f == 16 || f == 18 || f == 36; }

// Needs 12 readable bytes at p. The casts make x and y signed: bytes F6 FF become -10.
FeTextEntry entryat(const uint8_t* p) {
  FeTextEntry e;
  e.font = p[0];
  e.colour = p[1];
  e.highlight = p[2];
  e.alignment = p[3];
  e.x = int16_t(rd16(p + 4));
  e.y = int16_t(rd16(p + 6));
  e.offset = rd32(p + 8);
  return e;
}

struct Table {
  uint8_t* data = nullptr;  // the file, in its own block
  int32_t size = 0;
  int32_t count = 0;
  FeTextEntry* entries = nullptr;  // decoded, count of them
} g_table;

void pathof(char* out, size_t size, const char* name) {
  std::snprintf(out, size, "%s%s", PathTable[21] ? PathTable[21] : "", name);
}

}  // namespace

const char* FeText_FileName(int32_t language) {
  return kTableNames[language >= 0 && language < FeText_kLanguages ? language : 0];
}

// The tests build on one another: the size covers the first entry, its offset fixes the count, and
// only then are the other entries read. An accepted table has at least one entry, which leaves 0
// to mean refusal.
int32_t FeText_Check(const uint8_t* data, int32_t size, char* why, size_t whysize) {
  auto refuse = [&](const char* fmt, long a, long b) {
    if (why && whysize) std::snprintf(why, whysize, fmt, a, b);
    return 0;
  };
  // refuse passes two numbers to each format; %.0ld prints nothing for the spare 0.
  if (!data || size < FeText_kEntrySize) return refuse("%ld bytes hold no entry%.0ld", size, 0);
  const uint32_t first = rd32(data + 8);
  // With size 100, a first offset of 36 means three entries; 40 is refused for its remainder of 4,
  // and 0 for being below one entry. Staying under size keeps the whole entry array inside the
  // file.
  if (first % FeText_kEntrySize || first < uint32_t(FeText_kEntrySize) || first >= uint32_t(size))
    return refuse("the first string starts at %ld, not after a whole number of entries in %ld bytes", long(first),
                  size);
  const int32_t count = int32_t(first / FeText_kEntrySize);
  for (int32_t i = 0; i < count; i++) {
    const FeTextEntry e = entryat(data + FeText_kEntrySize * i);
    if (!knownfont(e.font)) return refuse("entry %ld names font %ld", i, e.font);
    if (e.alignment > 5) return refuse("entry %ld has alignment %ld", i, e.alignment);
    if (e.colour >= FeText_kColours || e.highlight >= FeText_kColours)
      return refuse("entry %ld has colour %ld", i, e.colour >= FeText_kColours ? e.colour : e.highlight);
    // An offset below first would point into the entries. The upper bound also keeps the length
    // given to memchr from wrapping.
    if (e.offset < first || e.offset >= uint32_t(size)) return refuse("entry %ld's string at %ld lies outside", i, long(e.offset));
    if (!std::memchr(data + e.offset, 0, size_t(size) - e.offset))
      return refuse("entry %ld's string at %ld has no end", i, long(e.offset));
  }
  return count;
}

// Pointers got from Text_String and Text_Entry are dead after this. The reset lets it be called
// twice.
void Text_Free() {
  if (g_table.data) freemem(g_table.data);
  if (g_table.entries) freemem(g_table.entries);
  g_table = Table{};
}

int32_t Text_Load(int32_t language) {
  Text_Free();
  char name[kFileMaxPath + 1];
  pathof(name, sizeof name, FeText_FileName(language));
  auto* data = static_cast<uint8_t*>(loadfile(name, 0));
  if (!data) return 0;
  const int32_t size = getmemsize(data);
  char why[160];
  const int32_t count = FeText_Check(data, size, why, sizeof why);
  if (!count) {
    Front_ReportBadFile(name, why);
    freemem(data);
    return 0;
  }
  auto* entries = static_cast<FeTextEntry*>(allocmem("textents", int32_t(sizeof(FeTextEntry)) * count, 0));
  if (!entries) {
    freemem(data);
    return 0;
  }
  for (int32_t i = 0; i < count; i++) entries[i] = entryat(data + FeText_kEntrySize * i);
  g_table = {data, size, count, entries};
  return 1;
}

int32_t Text_Count() { return g_table.count; }

const FeTextEntry* Text_Entry(int32_t id) {
  return id >= 0 && id < g_table.count ? &g_table.entries[id] : nullptr;
}

const char* Text_String(int32_t id) {
  if (!g_table.data) return nullptr;
  const FeTextEntry* e = Text_Entry(id);
  // The offset needs no bound test here: FeText_Check has proved that the string ends inside data.
  return e ? reinterpret_cast<const char*>(g_table.data + e->offset) : "";
}

// The defaults let an unknown id pass through the drawing path as left-aligned text in font 18 and
// colour 0.
int32_t Text_Font(int32_t id) { return Text_Entry(id) ? Text_Entry(id)->font : 18; }
int32_t Text_Colour(int32_t id) { return Text_Entry(id) ? Text_Entry(id)->colour : 0; }
int32_t Text_Highlight(int32_t id) { return Text_Entry(id) ? Text_Entry(id)->highlight : 0; }
int32_t Text_Alignment(int32_t id) { return Text_Entry(id) ? Text_Entry(id)->alignment : 0; }
int32_t Text_X(int32_t id) { return Text_Entry(id) ? Text_Entry(id)->x : 0; }
int32_t Text_Y(int32_t id) { return Text_Entry(id) ? Text_Entry(id)->y : 0; }

// ---- Fonts ------------------------------------------------------------------

namespace {

constexpr int32_t kFontIds[5] = {13, 14, 16, 18, 36};
constexpr const char* kFontNames[5] = {"swiss13.ffn", "fixed14.ffn", "swiss16.ffn", "swiss18.ffn", "swiss36.ffn"};

struct Font {
  void* file = nullptr;
  uint8_t state[kTextStateSize];
};
Font g_fonts[5];
int32_t g_current = -1;
int32_t g_labelColour = 6;
uint32_t g_printColour = 0xFFFFFF;

int32_t slotof(int32_t id) {
  for (int32_t i = 0; i < 5; i++)
    if (kFontIds[i] == id) return i;
  return -1;
}

}  // namespace

int32_t Font_LoadAll() {
  Font_FreeAll();
  uint8_t saved[kTextStateSize];
  // setfont below changes the library's state, so the caller's is saved and put back at the end.
  // Font_FreeAll has to run before this, or the saved state could name a font that it frees.
  savefontstate(saved);
  int32_t loaded = 0;
  for (int32_t i = 0; i < 5; i++) {
    char name[kFileMaxPath + 1];
    pathof(name, sizeof name, kFontNames[i]);
    void* file = loadfile(name, 0);
    if (!file) continue;
    // setfont doubles as the validity test; the state it leaves is copied into the slot for
    // Font_Select.
    if (!setfont(static_cast<const FontFile*>(file))) {
      Front_ReportBadFile(name, "not a font the 2D library takes");
      freemem(file);
      continue;
    }
    g_fonts[i].file = file;
    savefontstate(g_fonts[i].state);
    loaded++;
  }
  restorefontstate(saved);
  g_current = -1;
  return loaded;
}

void Font_FreeAll() {
  for (Font& f : g_fonts) {
    // A freed font must not stay current.
    if (f.file && textstate.font == f.file) setfont(systemfont());
    if (f.file) freemem(f.file);
    f.file = nullptr;
  }
  // With the old id left here, Font_Select would return early and not restore a font loaded later.
  g_current = -1;
}

void Font_Select(int32_t id) {
  if (id == g_current) return;
  const int32_t slot = slotof(id);
  // A missing font leaves the previous one current, so callers compare Font_Current with the id
  // they asked for.
  if (slot < 0 || !g_fonts[slot].file) return;
  if (Front_g3dText) Fe3d_SelectImage();
  restorefontstate(g_fonts[slot].state);
  g_current = id;
}

int32_t Font_Current() { return g_current; }

const void* Font_File(int32_t id) {
  const int32_t slot = slotof(id);
  return slot >= 0 ? g_fonts[slot].file : nullptr;
}

int32_t Font_FileSize(int32_t id) { return Font_File(id) ? getmemsize(const_cast<void*>(Font_File(id))) : 0; }

// ---- Drawing -------------------------------------------------------------------

void Front_SetLabelColour(int32_t index) { g_labelColour = index; }
int32_t Front_LabelColour() { return g_labelColour; }
void Front_SetTextColour(uint32_t rgb) { g_printColour = rgb & 0xFFFFFF; }
uint32_t Front_TextColour() { return g_printColour; }

void Front_Print(const char* text, int32_t x, int32_t y) {
  if (!text) return;
  if (Front_g3dText) {
    Fe3d_DrawText(text, x, y);
    return;
  }
  settextcolor(rgbtopixel(0xFF000000 | g_printColour), rgbtopixel(0xFF000000));
  drawtextat(text, x, y);
}

// The font stays selected afterwards. With the 3D flag on, the width still comes from the 2D
// library.
int32_t Front_TextWidth(const char* text, int32_t font) {
  if (!text) return 0;
  Font_Select(font);
  if (Font_Current() != font) return 0;
  return textwidth(text);
}

namespace {

// Selects the font and moves x to the text's left edge; false when the font
// is not there.
bool placetext(const char* text, int32_t font, int32_t alignment, int32_t* x) {
  if (!text) return false;
  Font_Select(font);
  if (Font_Current() != font) return false;
  // For a width of 101 and x of 320, right alignment gives 219 and centring 270, as w / 2 rounds
  // down to 50. Alignments 0 and 3 leave x alone.
  const int32_t w = textwidth(text);
  if (alignment == 1 || alignment == 4) *x -= w;
  if (alignment == 2 || alignment == 5) *x -= w / 2;
  return true;
}

}  // namespace

void Front_DrawText(const char* text, int32_t x, int32_t y, int32_t font, int32_t alignment, int32_t colour) {
  if (!placetext(text, font, alignment, &x)) return;
  // The shadow is drawn first, so that the text covers it where they overlap.
  if (alignment >= 3) {
    Front_SetTextColour(Front_kTextColours[0]);
    Front_Print(text, x + 1, y + 1);
  }
  Front_SetTextColour(Front_kTextColours[colour >= 0 && colour < FeText_kColours ? colour : 0]);
  Front_Print(text, x, y);
}

void Front_DrawTextEntry(int32_t id, int32_t x, int32_t y, int32_t colourType) {
  const int32_t colour = colourType == 0   ? Text_Colour(id)
                         : colourType == 1 ? Text_Highlight(id)
                         : colourType == 2 ? g_labelColour
                                           : 0;
  // With no table loaded the string is null, and placetext stops the draw.
  Front_DrawText(Text_String(id), x, y, Text_Font(id), Text_Alignment(id), colour);
}

void Front_DrawVerticalText(const char* text, int32_t x, int32_t y, int32_t font, int32_t alignment,
                            int32_t colour) {
  if (!placetext(text, font, alignment, &x)) return;
  // Multiplying first matters in integers: a line height of 18 gives 108 / 10 = 10, whereas 6 / 10
  // alone is 0.
  const int32_t step = fontlineheight() * 6 / 10;
  for (const char* p = text; *p; p++, y += step) {
    const char one[3] = {*p, ' ', 0};
    if (alignment >= 3) {
      Front_SetTextColour(Front_kTextColours[0]);
      Front_Print(one, x + 1, y + 1);
    }
    Front_SetTextColour(Front_kTextColours[colour >= 0 && colour < FeText_kColours ? colour : 0]);
    Front_Print(one, x, y);
  }
}
