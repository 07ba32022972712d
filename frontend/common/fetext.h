// The front end's text table and fonts: every string the menus show, with
// the font, colours, alignment and screen position it is shown with, one
// table per language ("text.eng" ... "text.swe" in the text folder), and
// the five menu fonts. Texts are drawn into the current window with the 2D
// library, or with the texture fonts (fe3d.h) while the 3D-text flag is on.
//
// A table file is an array of 12-byte entries, entry i for text id i (font,
// colour, highlight colour, alignment, x, y, offset of the string), then
// the zero-terminated strings. It comes from outside: it is taken only when
// the first entry's string starts right after a whole number of entries,
// every entry names a known font, alignment and colour, and every string
// lies in the file with its terminator; else it is refused with a message
// naming the file, and no table is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t FeText_kEntrySize = 12;
constexpr int32_t FeText_kColours = 9;
constexpr int32_t FeText_kLanguages = 6;

struct FeTextEntry {
  uint8_t font;       // 13, 14, 16, 18 or 36
  uint8_t colour;     // colour index when not highlighted
  uint8_t highlight;  // colour index when it is the current item
  uint8_t alignment;  // 0 left, 1 right, 2 centred; 3..5 the same with a shadow
  int16_t x, y;       // the anchor (640 x 480)
  uint32_t offset;    // of the string from the start of the file
};

// The text colours by index (0xRRGGBB); 6 is the greyed colour. Shadows
// are drawn in colour 0.
extern const uint32_t Front_kTextColours[FeText_kColours];

// Reports a front-end data file that was refused, naming it.
void Front_ReportBadFile(const char* file, const char* why);

// Checks a table image: the number of entries, or 0 when it is refused
// (the reason in why).
int32_t FeText_Check(const uint8_t* data, int32_t size, char* why, size_t whysize);
// The table file name of a language (0..5; others English).
const char* FeText_FileName(int32_t language);

// Frees the table and loads the language's; 1 when a table is loaded.
int32_t Text_Load(int32_t language);
void Text_Free();
int32_t Text_Count();
// The string of id; "" for an id the loaded table does not hold, null
// when no table is loaded.
const char* Text_String(int32_t id);
// The entry of id; null when the table does not hold it.
const FeTextEntry* Text_Entry(int32_t id);
int32_t Text_Font(int32_t id);  // 18 when absent
int32_t Text_Colour(int32_t id);
int32_t Text_Highlight(int32_t id);
int32_t Text_Alignment(int32_t id);
int32_t Text_X(int32_t id);
int32_t Text_Y(int32_t id);

// The five fonts ("swiss13.ffn", "fixed14.ffn", "swiss16.ffn",
// "swiss18.ffn", "swiss36.ffn"); a file that is missing or refused by the
// 2D library leaves its id without a font (its texts draw nothing).
// Returns the number loaded.
int32_t Font_LoadAll();
void Font_FreeAll();
// Makes the font of the id current (13, 14, 16, 18, 36; others change
// nothing); nothing happens when it already is.
void Font_Select(int32_t id);
// The id of the current font, -1 after loading.
int32_t Font_Current();
// The loaded font file of an id, null when none.
const void* Font_File(int32_t id);
// Bytes of the loaded font file of an id.
int32_t Font_FileSize(int32_t id);

// While set, texts go to the texture fonts (Fe3d_DrawText) instead of the
// current window.
extern int32_t Front_g3dText;

// The colour of type-2 labels: 6, or 8 while the main menu runs.
void Front_SetLabelColour(int32_t index);
int32_t Front_LabelColour();
// The colour (0xRRGGBB) the next Front_Print draws in.
void Front_SetTextColour(uint32_t rgb);
uint32_t Front_TextColour();
void Front_Print(const char* text, int32_t x, int32_t y);
// A string in a font and alignment at x, y in the colour of an index.
void Front_DrawText(const char* text, int32_t x, int32_t y, int32_t font, int32_t alignment, int32_t colour);
// Text id's string in its font and alignment at x, y; colour type 0 its
// colour, 1 its highlight, 2 the label colour, others colour 0.
void Front_DrawTextEntry(int32_t id, int32_t x, int32_t y, int32_t colourType);
// One character a line, the step 0.6 of the font's line height.
void Front_DrawVerticalText(const char* text, int32_t x, int32_t y, int32_t font, int32_t alignment, int32_t colour);
// The width of a string in a font.
int32_t Front_TextWidth(const char* text, int32_t font);
