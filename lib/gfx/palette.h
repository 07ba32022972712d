// The screen palette: 256 colours 0xAARRGGBB that every index-to-colour
// conversion reads, the flags of the entries a colour may be converted to,
// the default palette, and the inverse colour table (32 x 32 x 32 cells,
// the nearest usable entry of each 15-bit colour). Main thread only.
#pragma once

#include <cstdint>

struct DisplayContext;

extern uint32_t screenpalette[256];
// Nonzero for entries a colour may become; 254 and 255 never are.
extern uint8_t paletteusable[256];
// Block "inversetbl" of 32768 indices, or null.
extern uint8_t* inversetable;

// 256 entries of red, green, blue bytes.
extern const uint8_t defaultpalette[768];

// The cell of a colour 0xAARRGGBB in the inverse table.
constexpr uint32_t inversecell(uint32_t colour) {
  return (colour >> 19 & 31) << 10 | (colour >> 11 & 31) << 5 | (colour >> 3 & 31);
}

// Setters store the range into screenpalette and pass it to setwinpalette.
// Ranges are kept inside the 256 entries. 24: 8-bit red, green, blue; 6:
// 6-bit values 0..63; 32: the words as given (alpha included).
void setpalette24(int32_t first, int32_t count, const uint8_t* source);
void setpalette6(int32_t first, int32_t count, const uint8_t* source);
void setpalette32(int32_t first, int32_t count, const uint32_t* source);
void getpalette24(int32_t first, int32_t count, uint8_t* destination);
void getpalette6(int32_t first, int32_t count, uint8_t* destination);
void getpalette32(int32_t first, int32_t count, uint32_t* destination);
// Loads the default palette (graphics start-up).
void setdefaultpalette();

// The push to an 8-bit display of the library's own: installed by that
// display while it is open, null otherwise. It takes the range of the store
// and may write back what the system accepted.
using WinPaletteHook = void (*)(DisplayContext* ctx, uint32_t* palette, int32_t first, int32_t count);
extern WinPaletteHook winpalettehook;
// Pushes the range through the hook; a surface locked at that moment is
// unlocked around the push and the same window is current afterwards.
void setwinpalette(DisplayContext* ctx, int32_t first, int32_t count);

// A new inverse table for the 256 colours, or null (nothing left behind).
uint8_t* makeinversetbl(const uint32_t* palette);
uint8_t* makeinversetbl6(const uint8_t* palette);
uint8_t* makeinversetbl24(const uint8_t* palette);
// Replaces inversetable by one built from screenpalette; 1 when built.
int makescreeninversetbl();
void freeinversetbl();
