// The HUD: the 2D instruments drawn over the race views in the 640x480
// layout (lap time, lap counter, position, gear, speed, the rev bar and
// their labels, the name of the racer ahead), the track map with its
// outline and a dot per racer, the start lights, the frame of the rear-view
// mirror, the replay control panel, and the proportional text of the chat
// and the network wait screen. It builds packets for the HUD view (kind 2)
// and the map view (kind 3); what it shows comes from HudConfig
// (dashhud.h).
//
// Its art comes from the HUD archive "huddata.viv" of the render folder: the
// HUD shape file "huddata.fsh" (the HUD texture page "tpg<language>", the
// textures "hd5a" and "hud7", the field anchors "hud0", "hud2", "hud3" and
// the font "f032".."f255"), ten facet lists (".rlf") and the mask banks.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"

struct tPixMap;

// The facet lists, in their order.
enum : int32_t {
  Hud_kBack0,
  Hud_kBack1,
  Hud_kBack2,
  Hud_kTop0,
  Hud_kTop1,
  Hud_kTop2,
  Hud_kBottom0,
  Hud_kBottom1,
  Hud_kBottom2,
  Hud_kMapBackground,
  Hud_kFacetLists,
};
extern const char* const Hud_kFacetNames[Hud_kFacetLists];

// The HUD texture table that facet sprites name by number: 0 "hd5a", 1 the
// HUD page, 2 "hud7".
enum : int32_t { Hud_kTextureSmall, Hud_kTexturePage, Hud_kTextureHud7, Hud_kTextures };
extern tPixMap Hud_gTextures[Hud_kTextures];

// HUD fields: their anchors per table (single view, upper, lower split
// view); x < 0 is not drawn.
enum : int32_t { Hud_kFields = 14, Hud_kTables = 3 };
extern int32_t Hud_gAnchors[Hud_kTables][Hud_kFields][2];

// Packs a facet list from its file bytes into out (a caller's buffer of
// size bytes, records linked in file order, last link null), resolving the
// texture numbers of sprites against textures (count entries). The number
// of packets; -1 when the file is not whole records of the known kinds, a
// texture number is out of range or out has no room.
int32_t Hud_ParseFacetList(const uint8_t* bytes, int32_t size, const tPixMap* textures, int32_t count, void* out,
                           int32_t outSize, RenderNodeList* list);
// Bytes a facet list needs once parsed (-1 when it cannot be parsed).
int32_t Hud_FacetListBytes(const uint8_t* bytes, int32_t size);

// Race load: the archive is open from here until the load ends.
void Hud_OpenHudArchive();
void Hud_FreeHudArchive();
// The art for the dash type (-1 none): masks, textures, font, racer
// colours and facet lists; the digit cache is cleared.
void Hud_LoadArt(int32_t dashType);
void Hud_InitFieldAnchors();
void Hud_FreeArt();
void Hud_ClearDigitCache();

// The instrument part of the HUD list.
RenderNodeList Hud_BuildFrame();
// Race load: the map outline from the slice table.
void Hud_BuildMapOutline();
RenderNodeList Hud_MapViewport();
RenderNodeList Hud_MapOutline(int32_t row);
RenderNodeList Hud_MapDots(int32_t row);
// The start lights of a view row, drawn at once.
void Hud_DrawStartLights(int32_t row);
RenderNodeList Hud_RearPanelFrame();
RenderNodeList Hud_ReplayPanel();
RenderNodeList Hud_ReplayPanelBackground();
// Proportional text drawn at once (chat, network wait screen).
void Hud_DrawText(const char* text, int32_t x, int32_t y);
void Hud_RequestViewRefresh();

// Pieces of the instruments, for the tests: the rev bar of a player, the
// digits and the field text of a field.
RenderNodeList Hud_RevBar(int32_t player, int32_t engineSpeed, int32_t revLimit);
RenderNodeList Hud_Digits(int32_t field, int32_t player, const char* text);
RenderNodeList Hud_FieldText(int32_t field, int32_t player, const char* text);
// Width of a text in the HUD font (10 for a glyph it lacks).
int32_t Hud_TextWidth(const char* text);
// The font's glyph for a character, after the font mapping; null none.
const tPixMap* Hud_Glyph(uint8_t c);
uint8_t Hud_MapChar(uint8_t c);
// The map's position of a point relative to the car shown, heading h
// (1024 a turn), for a dot (centre 49, 64) or the outline (53, 68).
void Hud_MapPoint(int32_t dx, int32_t dz, int32_t heading, int32_t cx, int32_t cy, int32_t* x, int32_t* y);
