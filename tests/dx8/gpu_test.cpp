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

namespace {

namespace gpu = plat::gpu;

// A quad over (x0, y0)-(x1, y1) of one colour as two triangles, texture
// coordinates 0 to 1.
void quad(BraxelVertex* v, float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f) {
  const float xy[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 6; i++)
    v[i] = V(xy[i][0] - 0.5f, xy[i][1] - 0.5f, colour, z, 1.0f, (xy[i][0] - x0) / (x1 - x0),
             (xy[i][1] - y0) / (y1 - y0));
}

struct Dx8CoreState : ::testing::Test {
  gpu::State s;
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    host().api.window(2);
    host().api.clearwindow();
    host().api.flushwindow();
    gpu::default_state(&s);
    s.depthTest = false;
    s.cull = 1;
    s.viewport[2] = 640;
    s.viewport[3] = 480;
    s.stages[0].colorOp = 3;  // the diffuse colour
    s.stages[0].alphaOp = 3;
  }
  void draw(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f) {
    BraxelVertex v[6];
    quad(v, x0, y0, x1, y1, colour, z);
    ASSERT_TRUE(gpu::draw_memory(s, gpu::kTriangles, v, 32, 6, nullptr, 2));
  }
};

}  // namespace

// The core sends a draw only the states that changed since the last: what
// changes the context between draws (a present, a clear, an upload) must
// not leave it believing otherwise.
TEST_F(Dx8CoreState, WhatHappensBetweenDrawsLeavesTheNextOneRight) {
  // A scissored draw, a present, the same rectangle again.
  s.viewport[2] = s.viewport[3] = 32;
  draw(0, 0, 64, 64, 0xFFFF0000);
  host().api.pageflip();
  draw(0, 0, 64, 64, 0xFF00FF00);
  Picture p = Read();
  EXPECT_EQ(p.rgb(16, 16), 0x00FF00u);
  EXPECT_EQ(p.rgb(48, 48), 0u) << "drawn past the scissor after a present";
  s.viewport[2] = 640;
  s.viewport[3] = 480;

  // A draw that writes no depth, a depth clear (which writes depth), and a
  // near one that writes none again: the far one behind it still shows.
  s.depthTest = true;
  s.depthWrite = false;
  s.depthFunc = 2;  // less
  draw(100, 0, 132, 32, 0xFF0000FF);
  const int all[4] = {0, 0, 640, 480};
  gpu::clear(all, gpu::kClearDepth, 0, 1.0f);
  draw(100, 0, 132, 32, 0xFFFF0000, 0.2f);
  draw(100, 0, 132, 32, 0xFF00FF00, 0.8f);
  EXPECT_EQ(Read().rgb(116, 16), 0x00FF00u) << "depth written after a clear";
  s.depthTest = false;

  // Two images on the two stages; new texels for the first one while the
  // second stage's unit was the last worked on land in the first.
  gpu::Image* a = gpu::image_create(1, 1, 1, gpu::kFmtXRGB8888, false);
  gpu::Image* b = gpu::image_create(1, 1, 1, gpu::kFmtXRGB8888, false);
  ASSERT_TRUE(a && b);
  const uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00;
  ASSERT_TRUE(gpu::image_write(a, 0, 0, 0, 1, 1, &red, 4));
  ASSERT_TRUE(gpu::image_write(b, 0, 0, 0, 1, 1, &blue, 4));
  s.stages[0].image = a;
  s.stages[0].colorOp = 2;  // the texture
  s.stages[1].image = b;
  s.stages[1].colorOp = 4;  // modulated by the second: black
  s.stages[1].colorArg1 = 2;
  s.stages[1].colorArg2 = 1;
  draw(200, 0, 232, 32, 0xFFFFFFFF);
  s.stages[1].image = nullptr;
  s.stages[1].colorOp = 1;
  ASSERT_TRUE(gpu::image_write(a, 0, 0, 0, 1, 1, &green, 4));
  draw(240, 0, 272, 32, 0xFFFFFFFF);
  p = Read();
  EXPECT_EQ(p.rgb(216, 16), 0u);
  EXPECT_EQ(p.rgb(256, 16), 0x00FF00u) << "the upload went to another image";
  s.stages[0].image = nullptr;
  gpu::image_destroy(a);
  gpu::image_destroy(b);
}

// Writes that append beside queued draws and writes that discard what
// they read: each draw shows the vertices it was given.
TEST_F(Dx8CoreState, AppendedAndDiscardingWritesFeedTheDrawsAfterThem) {
  gpu::Buffer* buf = gpu::buffer_create(12 * 32);
  ASSERT_NE(buf, nullptr);
  BraxelVertex v[6];
  quad(v, 0, 0, 32, 32, 0xFFFF0000);
  ASSERT_TRUE(gpu::buffer_write(buf, 0, v, sizeof v, gpu::kWriteDiscard));
  ASSERT_TRUE(gpu::draw(s, gpu::kTriangles, buf, 32, 0, 2));
  quad(v, 40, 0, 72, 32, 0xFF00FF00);
  ASSERT_TRUE(gpu::buffer_write(buf, sizeof v, v, sizeof v, gpu::kWriteAppend));
  ASSERT_TRUE(gpu::draw(s, gpu::kTriangles, buf, 32, 6, 2));
  quad(v, 80, 0, 112, 32, 0xFF0000FF);
  ASSERT_TRUE(gpu::buffer_write(buf, 0, v, sizeof v, gpu::kWriteDiscard));
  ASSERT_TRUE(gpu::draw(s, gpu::kTriangles, buf, 32, 0, 2));
  quad(v, 120, 0, 152, 32, 0xFFFFFF00);
  ASSERT_TRUE(gpu::buffer_write(buf, 0, v, sizeof v));
  ASSERT_TRUE(gpu::draw(s, gpu::kTriangles, buf, 32, 0, 2));
  EXPECT_FALSE(gpu::buffer_write(buf, 7 * 32, v, sizeof v, gpu::kWriteAppend));  // past the end
  const Picture p = Read();
  const uint32_t expect[4][2] = {{16, 0xFF0000}, {56, 0x00FF00}, {96, 0x0000FF}, {136, 0xFFFF00}};
  for (const auto& e : expect) EXPECT_EQ(p.rgb(e[0], 16), e[1]) << e[0];
  gpu::buffer_destroy(buf);
}
