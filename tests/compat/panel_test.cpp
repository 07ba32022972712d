// The rear-view panel's frame: the eight quads with the panel's frame
// offsets, and the colours of their bevel.
#include "compat/panel.h"

#include <gtest/gtest.h>

#include <vector>

#include "compat/display.h"
#include "compat/video.h"

namespace {

using Corners = std::vector<int32_t>;  // x0, y0, x1, y1, ...

Corners corners(const CompatQuad& q) {
  Corners c;
  for (int i = 0; i < 4; i++) c.insert(c.end(), {q.x[i], q.y[i]});
  return c;
}

TEST(PanelFrame, TheEightQuadsAt640x480) {
  Compat_ResetDisplay();
  Compat_gDisplay.panel = Compat_RearPanelGeometry(640, 480);  // x0 -14, y0 7
  CompatQuad q[8];
  uint32_t colour[8];
  ASSERT_EQ(Patch_DrawPanelFrame(q, colour), 8);
  const Corners want[8] = {
      {468, 36, 640, 36, 636, 40, 472, 40},       {636, 40, 640, 36, 640, 121, 636, 117},
      {472, 117, 636, 117, 640, 121, 468, 121},   {468, 36, 472, 40, 472, 117, 468, 121},
      {469, 37, 639, 37, 636, 40, 472, 40},       {636, 40, 639, 37, 639, 120, 636, 117},
      {472, 117, 636, 117, 639, 120, 469, 120},   {469, 37, 472, 40, 472, 117, 469, 120},
  };
  const uint32_t colours[8] = {0xFF101010, 0xFF101010, 0xFF101010, 0xFF101010,
                               0xFF2F2F2F, 0xFF2F2F2F, 0xFF707070, 0xFF707070};
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(corners(q[i]), want[i]);
    EXPECT_EQ(colour[i], colours[i]);
  }
  Compat_ResetDisplay();
}

TEST(PanelFrame, WithoutOffsetsItIsTheGamesOwnFrame) {
  // Before any mode set the offsets are 0; only the left and bottom edges
  // move with them, so the right and top corners stay at 636..640, 36..40.
  Compat_ResetDisplay();
  CompatQuad q[8];
  uint32_t colour[8];
  Patch_DrawPanelFrame(q, colour);
  EXPECT_EQ(corners(q[0]), (Corners{482, 36, 640, 36, 636, 40, 486, 40}));
  EXPECT_EQ(corners(q[2]), (Corners{486, 110, 636, 110, 640, 114, 482, 114}));
  EXPECT_EQ(corners(q[7]), (Corners{483, 37, 486, 40, 486, 110, 483, 113}));
  Compat_gDisplay.panel = Compat_RearPanelGeometry(1920, 1080);  // x0 0, y0 25
  Patch_DrawPanelFrame(q, colour);
  EXPECT_EQ(corners(q[0]), (Corners{482, 36, 640, 36, 636, 40, 486, 40}));
  EXPECT_EQ(corners(q[3]), (Corners{482, 36, 486, 40, 486, 135, 482, 139}));
  Compat_ResetDisplay();
}

}  // namespace
