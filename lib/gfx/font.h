// Bitmap fonts and text. A font is a 'FNTF' image in memory: a header, a
// table of 11-byte glyph records sorted by code and one glyph image (a
// shape) from which every glyph is cut. One font is current; it, the text
// cursor, the colours and the glyph renderer make up the text state, which
// callers save and restore around their own text.
//
// Fonts come from outside: setfont checks the header, the glyph table and
// the image against the font's size (the memory block holding it, or the
// size given), and every glyph's rectangle is checked against the image
// before it is drawn. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The file image, little-endian, fields at any byte offset.
struct FontFile {
  uint8_t bytes[32];
};
static_assert(sizeof(FontFile) == 32);

constexpr int32_t kFontHeaderSize = 32;
constexpr int32_t kGlyphRecordSize = 11;
constexpr int32_t kBlendBufferSize = 4160;  // 16 colours, then 16 x 256 bytes

struct KernPair {
  int16_t previous;
  int16_t code;
  int8_t adjust;
};

using GlyphRenderer = void (*)(int32_t x, int32_t y, const uint8_t* image, int32_t imagex, int32_t imagey,
                               int32_t width, int32_t height, int32_t rowbytes);
using TextHook = void (*)();
// Reads the next character code and moves past it; 0 ends the text.
using CharReader = uint32_t (*)(const uint8_t** text);
// May add offsets to a glyph's position (text, character index).
using GlyphPosHook = void (*)(const uint8_t* text, int32_t index, int32_t* x, int32_t* y);

// The text state, in this order. It holds pointers, so its size is
// sizeof(TextState), not the 45 words of a 32-bit build.
struct TextState {
  int32_t reserved;
  int32_t cursorx, cursory;
  int32_t xbias, ybias;
  int32_t bits;       // of the glyph image
  int32_t blend;      // 1 after setfont
  int32_t spacing1, spacing2;
  int32_t lineadvance, lineadvance2;
  uint32_t foreground, background;  // pixel values, the cached pair
  uint32_t ramp[16];                // pixel values of the current depth
  int32_t glyphcount;
  int32_t rowbytes;
  int32_t unused;  // 100 after setfont
  const uint8_t* font;
  const uint8_t* glyphs;
  const uint8_t* image;  // the glyph image's shape header
  uint8_t* blendbuffer;
  int32_t blendsize;
  GlyphRenderer renderer;
  TextHook begin;
  TextHook end;
  CharReader reader;
  GlyphPosHook glyphpos;
  int32_t kerncount;
  const KernPair* kerning;
  int32_t flag;
  // Bytes of the font that setfont vouched for (from the font's start).
  int32_t fontsize;
};
constexpr size_t kTextStateSize = sizeof(TextState);

extern TextState textstate;

// Tab stops: x positions; with none installed a tab counts as a space.
extern int32_t tabstopcount;
extern const int32_t* tabstops;

// The built-in 8 x 8 font (codes 32 to 142) and its size in bytes.
const FontFile* systemfont();
int32_t systemfontsize();

// Makes the font current; 1 when accepted, 0 (state unchanged) for a font
// that fails the checks. setfont takes the font's bound from the memory
// block holding it; a font in no block is refused, except the built-in one.
int setfont(const FontFile* font);
int setfontn(const FontFile* font, int32_t size);
void settextcolor(uint32_t foreground, uint32_t background);
void settextpos(int32_t x, int32_t y);
void drawtext(const char* text);
void drawtextat(const char* text, int32_t x, int32_t y);
int32_t textwidthn(const char* text, int32_t n);
int32_t textwidth(const char* text);
int32_t fontlineheight();
void settextblend(int32_t flag);
int32_t gettextblend();
// buffer: kTextStateSize bytes.
void savefontstate(void* buffer);
void restorefontstate(const void* buffer);
void inittextstate();
void endtextstate();

// Kerning pairs (the first matching pair counts); null or 0 removes them.
void settextkerning(const KernPair* pairs, int32_t count);

// The glyph record of a code (11 bytes inside the current font's table), or
// null.
const uint8_t* findglyph(uint32_t code);
// The full-width (double-byte) code of a character 32 to 127.
uint32_t fullwidthcode(uint32_t c);
