// The sky of a race view, drawn first with the depth test off: a horizon
// ring of 16 segments around the camera (gradient bands and textured
// skyline segments), a cloud dome over the track on some tracks, or one
// flat quad where the view is enclosed. The look of a track comes from its
// horizon file "3TrNN.hrz" and from textures of the track's and of the sky
// shape file "sky.fsh". The module also owns the race's background (clear)
// colour and loads the weather's textures.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "lib/sys/fixmath.h"

struct BW_ArtResources;
struct RenderView;
struct tPixMap;

// The horizon file: 27 signed decimal numbers, '/' comments between them.
enum { Hrz_kValues = 27 };
struct HorizonData {
  float domeOffset, domeScale;  // cloud dome height at its rim, added at its centre
  int32_t flatSky;              // no ring: one flat black quad, black background
  int32_t mirrorRing;           // segments 8..15 mirror segments 7..0
  Fixed radius;                 // R
  Angle16 angle;
  Fixed depth;  // the ring points' projection depth
  Fixed bottom;
  Fixed height;          // H: top ring y = bottom + H
  Fixed fracD, fracE, fracF;  // fractions of the band, 16.16
  uint8_t colourA[3], colourB[3], background[3], gradStart[3], gradEnd[3];
};
// Parses and checks a horizon file's text (size bytes, need not end in a
// zero): false with the reason in why (at least 120 bytes) when it holds
// fewer than 27 numbers or one out of range.
bool Hrz_ParseHorizon(const char* text, int32_t size, HorizonData* out, char* why);
// The horizon's file name for the track ("%s3Tr%02d.hrz").
const char* Hrz_FileName(int32_t track);

// Race load: reads the track's horizon file, then the sky textures. A
// missing or refused file is reported and leaves the race without a ring
// over a black background.
void Hrz_ReadHorizonData();
void Hrz_LoadSkyTextures();
// The horizon set-up of the track load: the eight segment textures that
// follow the textures the track's attributes use.
void Hrz_GetHorizonPixMap(BW_ArtResources* table);
void Horizon_Init();
void Horizon_Kill();
void Hrz_ToggleHorizon();
// The view's sky list (depth test off first, back on last); empty before a
// horizon is set up.
RenderNodeList Hrz_BuildSkyList(const RenderView& view);
// Race load: the pause art of the set-up's language ("paz%d" of the
// effects file) into the swap texture's second picture; its record.
void Hrz_LoadLanguageTexture();
const tPixMap* Hrz_PauseArt();
void Hrz_CycleSkyColour();
void Hrz_ResetSkyCycle();
// The background colour to the driver (race begin).
void Draw_SetBackgroundColour();
uint32_t Hrz_BackgroundColour();

// 1 while the horizon is shown (the set-up's HORIZONDISPLAY at race begin).
extern int32_t Draw_gHorizonOn;
// The horizon file's background colour bytes red, green, blue.
extern uint8_t Hrz_gBackground[3];

// What the horizon set-up made, for the views and the tests.
struct HorizonState {
  int32_t loaded;  // a horizon file was read
  HorizonData data;
  uint32_t ring[17];  // ring colours c[0..16]
  FixVec* top;        // "gRngCoordTop", 17 points used; null until Horizon_Init
  FixVec* bottom;     // "gRngCoordBottom"
  const tPixMap* segment[16];
  Fixed textured[16];  // T_k
  const tPixMap* horizon[8];
  int32_t dome;  // the cloud dome is drawn on this track
};
const HorizonState& Hrz_State();
// The ring colour k (0..16) of a gradient, 0xAARRGGBB.
uint32_t Hrz_RingColour(const uint8_t start[3], const uint8_t end[3], int32_t k);
// The cloud texture record and the dome grid (13 x 13 points).
const tPixMap* Hrz_CloudTexture();
