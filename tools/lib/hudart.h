// The HUD's art of our own: the HUD texture page (digits, rev-bar glass,
// map dot, start lamp, replay panel, warnings), the HUD font, the field
// anchors, the facet lists and mask banks, packed into the HUD archive
// "huddata.viv"; the settings file "hudcon.dat"; the in-race text tables
// "textsim.<language>"; and the pause menu's art "paz<language>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/canvas.h"
#include "tools/lib/shapewriter.h"

namespace hudart {

// Where the instruments stand in the single view (640x480): the anchor of
// each field the HUD shape file gives.
struct Field {
  int32_t field, x, y;
};
extern const Field kFields[];
extern const int32_t kFieldCount;
// The shape "hud0" is placed here; its hot spots are the anchors less it.
constexpr int32_t kHud0X = 2, kHud0Y = 1;

// The 256x256 HUD page of a language (0..5).
Canvas page(int32_t language);
// The pause art of a language: the menu's labels, title, bars and answers.
Canvas pauseArt(int32_t language);
// Its shape "paz<language>" (16-bit, 256x256).
ShapeDesc pauseArtShape(int32_t language);

// The HUD shape file "huddata.fsh": tpg0..5, hd5a, hud7, hud0, hud2, hud3
// and the font f032.. .
std::vector<uint8_t> shapeFile();

// Facet list records (".rlf"): a 4-byte link (0), the kind and its payload.
class FacetWriter {
 public:
  FacetWriter& line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb);
  // Kind 20: a sprite from HUD texture n (0 "hd5a", 1 the page, 2 "hud7").
  FacetWriter& sprite(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t texture);
  FacetWriter& flat(const int32_t corners[8], uint32_t argb);
  // Kind 30: a tinted rectangle from HUD texture n.
  FacetWriter& rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t texture, uint32_t argb);
  FacetWriter& shaded(const int32_t corners[8], const uint32_t argb[4], float w = 1.0f);
  // Any record as it stands (tests of the reader).
  FacetWriter& raw(const std::vector<uint8_t>& record);
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// The HUD's ten facet lists, in the HUD's order (back0..2, top0..2,
// bottom0..2, mapbkg), by index.
std::vector<uint8_t> facetList(int32_t index);
extern const char* const kFacetNames[10];

// A mask bank of n small shapes.
std::vector<uint8_t> maskBank(int32_t n);

// The whole HUD archive.
std::vector<uint8_t> archive();

// "hudcon.dat": the HUD choices a player keeps (152 bytes).
struct Choices {
  int32_t cameraMode = 2;
  int32_t mirror = 1;
  int32_t map = 1;
  int32_t hud1 = 1, hud2 = 1;
};
std::vector<uint8_t> hudcon(const Choices& c);

// An in-race text table: text n's offset as a 16-bit value at byte 4n,
// then the zero-terminated texts.
std::vector<uint8_t> textTable(const std::vector<std::string>& texts);
// The game's in-race texts of a language (text 1 the network wait, 11, 12
// and 13 the HUD labels).
std::vector<std::string> inRaceTexts(int32_t language);

// Language suffixes of the text tables.
extern const char* const kLanguages[6];

// The HUD archive into renderFolder and the six text tables into
// textFolder (folders made as needed); false, with the file in *error,
// when one cannot be written.
bool writeFiles(const std::string& renderFolder, const std::string& textFolder, std::string* error = nullptr);

}  // namespace hudart
