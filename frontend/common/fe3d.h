// The front end's drawing through the rendering driver. Pages are composed
// with the 2D library in a 640x480 16-bit image that never touches a
// display surface; each frame it is cut into 32x32 tiles, uploaded as
// textures and drawn as quads. The same quads draw the pointer, texts in
// texture fonts, the side panel's entries, the submenus' preview, whole
// pages kept as screen sets for fades and wipes, and a pulsing highlight.
//
// Every quad goes through the driver table (or, with a Direct3D driver
// bound by the compatibility module, its quad wrapper, which scales the
// 640x480 layout to the display). Texture allocations are not checked: a
// null handle uploads nothing and draws untextured.
#pragma once

#include <cstdint>

#include "include/braxel.h"
#include "lib/gfx/imagewin.h"

// The display gamma, 1.0 .. 2.3 (kept in the platform settings file).
extern float Fe3d_gGamma;
// 1 between Fe3d_Init and Fe3d_Shutdown.
extern int32_t Fe3d_gActive;

// Enters the front end's drawing: with reset the textures are reset, with
// clear the back and front buffers are cleared; the front-end image and
// the tile image are made, black.
void Fe3d_Init(int32_t resetTextures, int32_t clear);
void Fe3d_Shutdown();
// The front-end image (null while not active).
ImageWindow* Fe3d_Image();
// Makes the front-end image the 2D library's drawing target.
void Fe3d_SelectImage();

// Frees every texture and makes the tile texture; the pointer has to be
// uploaded again.
void Fe3d_ResetTextures();
// The screen sets, font textures and glyph atlases, and for menu screens
// the preview and panel textures, else the highlight texture.
void Fe3d_AllocTextures(int32_t menuScreen);
// Textures made since the last reset (failed ones counted too).
int32_t Fe3d_TextureCount();

// Frame start: the front-end image current, the back buffer cleared.
void Fe3d_ClearFrame();
void Fe3d_FrameIfActive();
// The front-end image, the pointer when it is on, then flush and flip.
void Fe3d_PresentFrame();
// A 640x480 image as 300 tiles; any other image as one quad of its own
// size at its own position.
void Fe3d_DrawImage(const ImageWindow* image);
void Fe3d_DrawScreenTiles();

// The pointer shape into the pointer texture (once per texture reset,
// which it runs, with the textures of the screen kind).
void Fe3d_UploadPointer(const void* shape, int32_t menuScreen);
int32_t Fe3d_PointerUploaded();
void Fe3d_DrawPointer(int32_t x, int32_t y);

// Texture fonts: the glyph atlases of "swiss18.ffn" (characters 32..255)
// and "swiss36a.ffn" (capitals, space and character 214).
void Fe3d_BuildFontAtlases();
// The same from two loaded font files (either may be null); 0 when the
// glyphs did not all fit the three textures (those that did are placed).
int32_t Fe3d_BuildFontAtlasesFrom(const void* small, const void* large);
// Where a glyph index (0..251) lies: texture 0..2, x, y, width; 0 for an
// index outside or a glyph that did not fit.
int32_t Fe3d_GlyphPlace(int32_t index, int32_t* texture, int32_t* x, int32_t* y, int32_t* width);
// The glyph index of a character in a font.
int32_t Fe3d_GlyphIndex(uint8_t character, int32_t font);
// Text in the current font and text colour, glyph by glyph.
void Fe3d_DrawText(const char* text, int32_t x, int32_t y);

// Screen sets 0 and 1: a whole page (a shape or an image) as 20 x 15
// tiles in 1-5-5-5 with black transparent. The same page is not uploaded
// twice into a set, except the front-end image, whose pixels change.
void Fe3d_UploadScreenSet(const void* page, int32_t set);
void Fe3d_DrawScreenSet(int32_t set, int32_t xoffset, int32_t yoffset, int32_t tile, uint32_t colour);
// Each column in its own grey (level -1: all white).
void Fe3d_DrawScreenSetShaded(int32_t set, int32_t xoffset, int32_t column, int32_t low, int32_t high,
                              int32_t rising, int32_t level);
// The grey of a shaded column's left (0) or right (1) edge.
int32_t Fe3d_ShadedGrey(int32_t column, int32_t edge, int32_t low, int32_t high, int32_t rising, int32_t level);

// Transitions, each a run of whole frames.
void Fe3d_FadeOut();
void Fe3d_FadeDown(int32_t level, int32_t low, int32_t rising, int32_t withPanel);
void Fe3d_FadeUp(int32_t low, int32_t high, int32_t rising, int32_t withPanel);
void Fe3d_TransitionOut(int32_t set);
void Fe3d_TransitionIn(int32_t set);

// The submenus' preview: draw is called twice, with a 384x160 32-bit and
// then a 16-bit image current; 10 x 5 tiles of each are uploaded.
void Fe3d_UploadPreview(void (*draw)());
void Fe3d_DrawPreview(int32_t x, int32_t y);

// Side-panel entries 0..5: the shape at (x - 510, 0) of a 128x128 texture
// drawn from y to y + 128 around x 574; a zero position is no entry.
void Fe3d_UploadPanelEntry(int32_t index, const void* shape, int32_t x, int32_t y);
// Draws the entries; the one of the selection pulses in. 1 while it does.
int32_t Fe3d_DrawPanelEntries(int32_t selected, int32_t tick);
// Every entry turned edge-on by the phase d of a 1024-step circle (its
// width |sine|, tinted as the entries are): the entries' turn-in.
void Fe3d_DrawPanelEntriesTurned(int32_t d);
// The pulse's half-width and grey at counter d (0..1024).
void Fe3d_Pulse(int32_t d, int32_t fullwidth, int32_t* halfwidth, int32_t* grey);

// The pulsing highlight of result and selection screens.
void Fe3d_UploadHighlight(const void* shape, int32_t x, int32_t y, int32_t ownPosition);
int32_t Fe3d_DrawHighlight(int32_t step, int32_t tick, int32_t x, int32_t y);

// Around a movie.
void Fe3d_MovieBegin();
void Fe3d_MovieEnd();
// A textured quad, vertex colour white, through the driver's (or the
// compatibility module's scaled) quad draw: the movie's tiles.
void Fe3d_DrawTextureQuad(BraxelTexture texture, float x0, float y0, float x1, float y1);

// 0 raises the gamma by 0.1 (past 2.3 to 1.0), 1 lowers it (below 1.0 to
// 2.3); then it is applied.
void Fe3d_StepGamma(int32_t down);
// The gamma kept in 1.0..2.3, sent to the driver as state 101.
void Fe3d_ApplyGamma();

// Pixel conversions of the uploads.
uint16_t Fe3d_565To1555(uint16_t pixel);
uint16_t Fe3d_8888To1555(uint32_t argb, uint32_t alphaThreshold);
uint16_t Fe3d_8888To4444(uint32_t argb);
