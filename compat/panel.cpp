/*
 * Computes the frame's quads from a fixed table of 640x480 corners, shifting those that belong to
 * a movable edge by the panel's current offsets. It reads Compat_gDisplay at each call, so the
 * result is right only after the mode set has placed the panel.
 */
#include "compat/panel.h"

#include "compat/display.h"

namespace {

// Corners of each quad in order, before the offsets: a corner marked left
// moves by x0, one marked bottom by y0.
struct Corner {
  int16_t x, y;
  bool left, bottom;
};
// Neighbouring quads share their slanted end corners, so a corner's flags must agree wherever it
// appears or the frame opens. With x0 = -50 and y0 = 20, (482, 114) marked left and bottom becomes
// (432, 134).
constexpr Corner kFrame[8][4] = {
    {{482, 36, true, false}, {640, 36, false, false}, {636, 40, false, false}, {486, 40, true, false}},
    {{636, 40, false, false}, {640, 36, false, false}, {640, 114, false, true}, {636, 110, false, true}},
    {{486, 110, true, true}, {636, 110, false, true}, {640, 114, false, true}, {482, 114, true, true}},
    {{482, 36, true, false}, {486, 40, true, false}, {486, 110, true, true}, {482, 114, true, true}},
    {{483, 37, true, false}, {639, 37, false, false}, {636, 40, false, false}, {486, 40, true, false}},
    {{636, 40, false, false}, {639, 37, false, false}, {639, 113, false, true}, {636, 110, false, true}},
    {{486, 110, true, true}, {636, 110, false, true}, {639, 113, false, true}, {483, 113, true, true}},
    {{483, 37, true, false}, {486, 40, true, false}, {486, 110, true, true}, {483, 113, true, true}},
};
// Matched to kFrame by index, so both must be reordered together.
constexpr uint32_t kColours[8] = {Compat_kFrameOuter, Compat_kFrameOuter, Compat_kFrameOuter, Compat_kFrameOuter,
                                  Compat_kFrameLit,   Compat_kFrameLit,   Compat_kFrameShade, Compat_kFrameShade};

}  // namespace

int32_t Patch_DrawPanelFrame(CompatQuad quads[8], uint32_t colours[8]) {
  const int32_t x0 = Compat_gDisplay.panel.x0, y0 = Compat_gDisplay.panel.y0;
  for (int q = 0; q < 8; q++) {
    for (int c = 0; c < 4; c++) {
      const Corner& k = kFrame[q][c];
      quads[q].x[c] = k.x + (k.left ? x0 : 0);
      quads[q].y[c] = k.y + (k.bottom ? y0 : 0);
    }
    colours[q] = kColours[q];
  }
  return 8;
}
