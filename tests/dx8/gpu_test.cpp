// The 3D core's colour key, which the Direct3D 8 driver leaves off: drawn
// directly into the driver's back buffer, texels of the key colour drop
// out and the rest modulate the vertex colour.
#include "tests/dx8/host.h"

using namespace dx8test;

TEST(Dx8Core, TheColourKeyDropsTexelsOfTheKeyColour) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  const Api& a = host().api;
  a.window(2);
  a.clearwindow();
  a.flushwindow();
  namespace gpu = plat::gpu;
  // A 2x1 image: magenta (the key) and yellow.
  gpu::Image* im = gpu::image_create(2, 1, 1, gpu::kFmtRGB565, false);
  ASSERT_NE(im, nullptr);
  uint16_t texels[2] = {0xF81F, 0xFFE0};
  ASSERT_TRUE(gpu::image_write(im, 0, 0, 0, 2, 1, texels, 4));
  EXPECT_FALSE(gpu::image_write(im, 0, 1, 0, 2, 1, texels, 4));  // past the edge
  gpu::State s;
  gpu::default_state(&s);
  s.depthTest = false;
  s.cull = 1;
  s.viewport[2] = 640;
  s.viewport[3] = 480;
  s.stages[0].image = im;
  s.stages[0].colorOp = 4;  // modulate texture and diffuse
  s.stages[0].colorArg2 = 0;
  s.stages[0].minFilter = s.stages[0].magFilter = 1;
  s.colourKey = true;
  s.keyColour = 0xFF00FF;
  // Two triangles over (0,0)-(64,16), half-pixel centres as the device
  // layer takes them.
  BraxelVertex v[6];
  const float xy[6][2] = {{0, 0}, {64, 0}, {64, 16}, {0, 0}, {64, 16}, {0, 16}};
  for (int i = 0; i < 6; i++) {
    v[i] = V(xy[i][0] - 0.5f, xy[i][1] - 0.5f, 0xFFFFFFFF, 0.5f, 1.0f, xy[i][0] / 64.0f, xy[i][1] / 16.0f);
  }
  ASSERT_TRUE(gpu::draw_memory(s, gpu::kTriangles, v, 32, 6, nullptr, 2));
  s.colourKey = false;
  for (int i = 0; i < 6; i++) v[i].y += 20;
  ASSERT_TRUE(gpu::draw_memory(s, gpu::kTriangles, v, 32, 6, nullptr, 2));
  // Refused: too few vertices for the count, an index past them.
  uint16_t far[3] = {0, 1, 6};
  EXPECT_FALSE(gpu::draw_memory(s, gpu::kTriangles, v, 32, 3, nullptr, 2));
  EXPECT_FALSE(gpu::draw_memory(s, gpu::kTriangles, v, 32, 6, far, 1));
  Picture p = Read();
  EXPECT_EQ(p.rgb(16, 8), 0u);         // keyed out
  EXPECT_EQ(p.rgb(48, 8), 0xFFFF00u);  // kept
  EXPECT_EQ(p.rgb(16, 28), 0xFF00FFu);  // without the key
  gpu::image_destroy(im);
}
