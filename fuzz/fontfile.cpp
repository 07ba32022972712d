// Font images from arbitrary bytes: setfont checks them against their size,
// and measuring and drawing every glyph of an accepted font must stay inside
// the image (the sanitizers check every read; the 64 bytes on either side of
// the data are poisoned while the font is in use).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/gfx/font.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/palette.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/mem.h"

#include "tests/sys/fence.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Windows of the depths with their own writers, made once; a clip
// rectangle inside each so that glyphs cross its edges.
ImageWindow* gWindows[4];

bool setup() {
  if (!initmemmanlimit(1000, 8 << 20) || !initrow()) return false;
  const int32_t depths[4] = {8, 16, 24, 32};
  for (int i = 0; i < 4; i++) {
    gWindows[i] = makewindow(48, 24, depths[i], 0);
    if (!gWindows[i]) return false;
  }
  inittextstate();
  // Colours become 8-bit indices by table look-up, not by a search each.
  if (!makescreeninversetbl()) return false;
  // The blend buffer is allocated by the first font, before any fence.
  setwindow(gWindows[0]);
  if (setfont(systemfont()) != 1) return false;
  // Keeps the fence around each input off the blocks made here.
  return allocmem("gap", 256, 0) != nullptr;
}

// The text: every code of the glyph table (up to 64), as one or two bytes.
void codetext(uint8_t* out, size_t cap) {
  size_t n = 0;
  const int32_t count = textstate.glyphcount < 64 ? textstate.glyphcount : 64;
  for (int32_t i = 0; i < count && n + 3 < cap; i++) {
    const uint8_t* g = textstate.glyphs + int64_t(i) * kGlyphRecordSize;
    const uint32_t code = uint32_t(g[0]) | uint32_t(g[1]) << 8;
    if (code > 255 && (code >> 8) && (code & 255)) out[n++] = uint8_t(code >> 8);
    if (code & 255) out[n++] = uint8_t(code);
  }
  out[n] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  if (!ready || size > (1u << 20)) return 0;
  const size_t n8 = (size + 7) & ~size_t(7);
  auto* block = static_cast<uint8_t*>(allocmem("fuzz.fnt", int32_t(n8 ? n8 : 8), 0));
  if (!block) return 0;
  uint8_t* base = block + (n8 - size);
  if (size) std::memcpy(base, data, size);

  POISON(block - 64, 64);
  POISON(base + size, 64);
  const auto* font = reinterpret_cast<const FontFile*>(base);
  if (setfontn(font, int32_t(size))) {
    require(textstate.font == base && textstate.fontsize <= int64_t(size));
    uint8_t text[200];
    codetext(text, sizeof text);
    const char* plain = "Az09 !~\n\t\x82\x60\x81";
    for (int i = 0; i < 4; i++) {
      setwindow(gWindows[i]);
      setclip(3, 2, 45, 21);
      for (int blend = 0; blend < 2; blend++) {
        settextblend(blend);
        settextcolor(0x00FFFFFF, 0x00000001);
        (void)textwidth(reinterpret_cast<const char*>(text));
        (void)textwidth(plain);
        drawtextat(reinterpret_cast<const char*>(text), -4, -3);
        drawtextat(reinterpret_cast<const char*>(text), 40, 12);
        drawtextat(plain, 1, 1);
      }
    }
  }
  // Back to the built-in font before the data goes.
  setfont(systemfont());
  UNPOISON(block - 64, 64);
  UNPOISON(base + size, 64);
  freemem(block);
  return 0;
}
