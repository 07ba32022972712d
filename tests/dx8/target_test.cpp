// Render targets: locks of the back buffer in 16 and 32 bits under the
// host's display lock, rectangles in and out, page flips, the extra
// targets that are textures, and refused rectangles.
#include <cstring>

#include "tests/dx8/host.h"

using namespace dx8test;

namespace {

const Api& A() { return host().api; }

}  // namespace

TEST(Dx8Target, LockReadAndWriteIn16And32Bits) {
  struct Case {
    uint32_t bits, format, bpp;
    uint32_t clear;     // pixel value of background 0x00FF8000
    uint32_t clearRgb;  // and the colour it reads as
    uint32_t written;   // a pixel value written, and the colour it shows
    uint32_t shows;
  };
  // In 5-6-5 the green 0x80 is 32 of 63, which reads back as 130.
  const Case cases[] = {
      {16, BRAXEL_kFormat565, 2, 0xFC00, 0xFF8200, 0x001F, 0x0000FF},
      {32, BRAXEL_kFormat8888, 4, 0xFFFF8000, 0xFF8000, 0xFF00FF00, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ASSERT_GT(Switch(640, 480, c.bits), 0);
    A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0xFF8000);
    A().window(2);
    A().clearwindow();
    int enters = host().displayEnters;
    BraxelLock* l = A().lockwindow();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(host().displayDepth, 1);
    EXPECT_EQ(host().displayEnters, enters + 1);
    EXPECT_EQ(l->format, c.format);
    EXPECT_EQ(l->width, 640u);
    EXPECT_EQ(l->height, 480u);
    EXPECT_GE(l->pitch, static_cast<int32_t>(640 * c.bpp));
    uint32_t px = 0;
    std::memcpy(&px, static_cast<uint8_t*>(l->pixels) + 7 * l->pitch + 5 * c.bpp, c.bpp);
    EXPECT_EQ(px, c.clear);
    // The 2D library draws straight into the lock: a row of pixels.
    for (int x = 100; x < 110; x++) std::memcpy(static_cast<uint8_t*>(l->pixels) + 50 * l->pitch + x * c.bpp, &c.written, c.bpp);
    EXPECT_EQ(A().unlockwindow(l), 1);
    EXPECT_EQ(host().displayDepth, 0);
    // What was written stays, and what is drawn after it lands over it.
    Quad(104, 40, 106, 60, 0xFFFFFFFF);
    A().flushwindow();
    Picture p = Read();
    EXPECT_EQ(p.rgb(100, 50), c.shows);
    EXPECT_EQ(p.rgb(105, 50), 0xFFFFFFu);
    EXPECT_EQ(p.rgb(100, 51), c.clearRgb);

    // writerect and readrect, packed and with a pitch.
    std::vector<uint8_t> block(4 * 3 * c.bpp);
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(A().writerect(20, 30, 4, 3, block.data()), 1);
    std::vector<uint8_t> back(block.size());
    EXPECT_EQ(A().readrect(20, 30, 4, 3, back.data()), 1);
    if (c.bits == 16) {
      EXPECT_EQ(back, block);
    } else {
      // The 32-bit target has no alpha of its own: it reads back opaque.
      for (size_t i = 0; i < back.size(); i++) EXPECT_EQ(back[i], i % 4 == 3 ? 0xFF : block[i]) << i;
    }
    int32_t pitch = 4 * c.bpp + 6;
    std::vector<uint8_t> wide(pitch * 3, 0xEE);
    EXPECT_EQ(A().readrectpitch(20, 30, 4, 3, wide.data(), pitch), 1);
    for (int r = 0; r < 3; r++) {
      EXPECT_EQ(std::memcmp(&wide[r * pitch], &back[r * 4 * c.bpp], 4 * c.bpp), 0);
      EXPECT_EQ(wide[r * pitch + 4 * c.bpp], 0xEE);  // the gap is left alone
    }
    EXPECT_EQ(A().writerectpitch(40, 30, 4, 3, wide.data(), pitch), 1);
    std::vector<uint8_t> again(block.size());
    A().readrect(40, 30, 4, 3, again.data());
    EXPECT_EQ(again, back);
    EXPECT_EQ(host().displayDepth, 0);
  }
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
}

TEST(Dx8Target, RectanglesOutsideTheTargetAndShortPitchesAreRefused) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  std::vector<uint8_t> buf(640 * 4 * 4);
  struct Case {
    int32_t x, y, w, h, pitch;
  };
  const Case bad[] = {{-1, 0, 4, 4, 0},  {0, -1, 4, 4, 0},  {637, 0, 4, 1, 0}, {0, 478, 1, 4, 0},
                      {0, 0, 0, 1, 0},   {0, 0, 1, -2, 0},  {0, 0, 4, 1, 15},  {0, 0, 4, 1, -16},
                      {0, 0, 641, 1, 0}, {0, 0, 1, 481, 0}};
  for (const Case& c : bad) {
    EXPECT_EQ(A().readrectpitch(c.x, c.y, c.w, c.h, buf.data(), c.pitch), 0) << c.x << " " << c.w << " " << c.pitch;
    EXPECT_EQ(A().writerectpitch(c.x, c.y, c.w, c.h, buf.data(), c.pitch), 0);
    EXPECT_EQ(host().displayDepth, 0);
  }
  EXPECT_EQ(A().readrect(0, 0, 4, 1, nullptr), 0);
  // The corner rectangles are inside.
  EXPECT_EQ(A().readrect(636, 479, 4, 1, buf.data()), 1);
  EXPECT_EQ(A().readrect(0, 0, 640, 1, buf.data()), 1);
}

TEST(Dx8Target, PageFlipSubmitsPresentsAndWarnsWhenLocked) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  A().setstate(BRAXEL_CULL, 0);
  A().clearwindow();
  uint64_t presents = plat::gpu::presents(), calls = DrawCalls();
  Quad(0, 0, 8, 8, 0xFFFF0000);
  EXPECT_EQ(A().pageflip(), 1);  // a scene is open again afterwards
  EXPECT_EQ(plat::gpu::presents(), presents + 1);
  EXPECT_EQ(DrawCalls(), calls + 1);
  EXPECT_EQ(Read().rgb(4, 4), 0xFF0000u);
  EXPECT_EQ(A().flushwindow(), 0);
  EXPECT_EQ(A().sync(0), 0);
  EXPECT_EQ(A().sync(2), 0);
  EXPECT_EQ(A().idle(), 0);
  // A flip with the target locked is reported to the host.
  host().reports.clear();
  BraxelLock* l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  A().pageflip();
  ASSERT_EQ(host().reports.size(), 1u);
  EXPECT_EQ(host().reports[0].rfind("pageflip called while buffer was locked\n FILE dx8/dx8wind, LINE ", 0), 0u)
      << host().reports[0];
  EXPECT_EQ(A().unlockwindow(l), 1);
  // A report callback of its own takes the place of the host's.
  static std::string own;
  A().setstate(BRAXEL_REPORT, reinterpret_cast<intptr_t>(+[](int32_t, const char* t) { own = t; }));
  l = A().lockwindow();
  A().pageflip();
  A().unlockwindow(l);
  EXPECT_NE(own.find("pageflip called while buffer was locked"), std::string::npos);
  EXPECT_EQ(host().reports.size(), 1u);
  A().setstate(BRAXEL_REPORT, reinterpret_cast<intptr_t>(host().record.report));
}

TEST(Dx8Target, ClearingFollowsTheClipAndDepthOnlyTargets) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  A().setstate(BRAXEL_CULL, 0);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x0000FF);
  A().clearwindow();
  // clip keeps the clearing rectangle and the viewport.
  EXPECT_EQ(A().clip(10, 10, 20, 20), 1);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x00FF00);
  A().clearwindow();
  Quad(0, 0, 100, 100, 0xFFFF0000);
  A().flushwindow();
  Picture p = Read();
  EXPECT_EQ(p.rgb(15, 15), 0xFF0000u);  // drawn inside the viewport
  EXPECT_EQ(p.rgb(5, 5), 0x0000FFu);    // neither cleared nor drawn outside
  EXPECT_EQ(p.rgb(25, 15), 0x0000FFu);
  EXPECT_EQ(A().clip(30, 30, 10, 10), 0);  // an empty rectangle is refused
  EXPECT_EQ(A().clip(0, 0, 640, 480), 1);
  // window(3) keeps the back buffer and clears its depth only.
  A().window(3);
  A().clearwindow();
  EXPECT_EQ(Read().rgb(15, 15), 0xFF0000u);
  EXPECT_EQ(A().getstate(BRAXEL_WINDOW), 3);
  A().window(2);
  A().clearwindow();
  EXPECT_EQ(Read().rgb(15, 15), 0x00FF00u);
  // Draws not yet submitted land over a clear that follows them.
  Quad(0, 0, 8, 8, 0xFFFF0000);
  A().clearwindow();
  A().flushwindow();
  EXPECT_EQ(Read().rgb(4, 4), 0xFF0000u);
  EXPECT_EQ(A().window(0), 0);
  EXPECT_EQ(A().window(1), 0);
  EXPECT_EQ(A().window(4), 0);
  EXPECT_EQ(A().window(-3), 0);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
}

TEST(Dx8Target, ExtraTargetsAreDrawnIntoAndSampledAsTextures) {
  // A new device starts without extra targets.
  A().restore();
  host().initialised = false;
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().setstate(BRAXEL_CULL, 0);
  int32_t t = A().createwindow(32, 32, BRAXEL_kFormat8888, 0);
  ASSERT_EQ(t, 8);
  EXPECT_EQ(A().getwindowtexture(9), 0u);
  ASSERT_EQ(A().window(t), 1);
  EXPECT_EQ(A().lockwindow(), nullptr);  // extra targets do not lock
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x00FF00);
  A().clearwindow();
  Quad(0, 0, 16, 32, 0xFFFF0000);  // left half red
  ASSERT_EQ(A().window(2), 1);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
  A().clearwindow();
  BraxelTexture tex = A().getwindowtexture(t);
  ASSERT_NE(tex, 0u);
  A().settexture(tex);
  A().setstate(BRAXEL_FILTER, 0);
  // The clear gave the target's texels alpha 0: draw them opaque.
  A().setstate(BRAXEL_ALPHATEST, 0);
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  Quad(100, 100, 164, 164, 0xFFFFFFFF);
  A().flushwindow();
  Picture p = Read();
  Save(p, "extratarget");
  EXPECT_EQ(p.rgb(110, 130), 0xFF0000u);
  EXPECT_EQ(p.rgb(150, 130), 0x00FF00u);
  EXPECT_EQ(p.rgb(90, 130), 0u);
  A().settexture(0);
  // Indices are not reused until every target goes.
  EXPECT_EQ(A().destroywindow(t), 1);
  EXPECT_EQ(A().destroywindow(t), 0);
  EXPECT_EQ(A().destroywindow(3), 0);
  int32_t u = A().createwindow(16, 16, BRAXEL_kFormat565, 2);
  EXPECT_EQ(u, 9);
  EXPECT_EQ(A().createwindow(16, 16, BRAXEL_kFormatDXT1, 0), 0);  // not a target format
  EXPECT_EQ(A().createwindow(0, 16, BRAXEL_kFormat565, 0), 0);
  EXPECT_EQ(A().createwindow(16, 16, 99, 0), 0);
  ASSERT_EQ(A().window(u), 1);
  EXPECT_EQ(A().lockwindow(), nullptr);
  A().window(2);
  // The display's format on request.
  int32_t d = A().createwindow(16, 16, 0, 1);
  EXPECT_EQ(d, 10);
  EXPECT_NE(A().getwindowtexture(d), 0u);
}
