// The built-in back ends' tests: a window for the card libraries to open
// their 3D context on (the test's own thread owns both), the driver table's
// active slots as the game calls them, and pictures read back and saved
// under the build tree's tests/cards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/braxel/drivertable.h"
#include "include/braxel.h"
#include "lib/gfx/cardlib.h"
#include "lib/sys/window.h"
#include "platform/gpu.h"
#include "platform/window.h"
#include "tools/lib/pngwriter.h"

namespace cardtest {

inline intptr_t proc(plat::Window*, uint32_t, intptr_t, intptr_t) { return 0; }

// One window for the process, made on first use and kept.
inline plat::Window* window() {
  static plat::Window* w = [] {
    plat::WindowDesc d{"cards test", 0, 0, 640, 480, false, false, false};
    return plat::window_create(d, proc);
  }();
  return w;
}

// The active slot n with its signature.
template <typename Fn>
Fn slot(int n) {
  return reinterpret_cast<Fn>(driverslots[n]);
}

inline BraxelVertex V(float x, float y, uint32_t colour, float u = 0, float v = 0, float z = 0.5f) {
  return BraxelVertex{x, y, z, 1.0f, colour, 0, u, v};
}

// 5-6-5 of 0x00RRGGBB as the card stores it (top bits of each channel).
constexpr uint16_t W565(uint32_t rgb) {
  return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x1F));
}

inline void save(const std::vector<uint16_t>& words, uint32_t width, uint32_t height, const char* name) {
  std::filesystem::create_directories(CARD_PICTURES);
  std::vector<uint32_t> rgb(words.size());
  for (size_t i = 0; i < words.size(); i++) {
    const uint32_t w = words[i];
    rgb[i] = ((w >> 11) * 255 / 31) << 16 | (((w >> 5) & 63) * 255 / 63) << 8 | ((w & 31) * 255 / 31);
  }
  const std::vector<uint8_t> png = pngfromrgb(width, height, rgb);
  const std::string path = std::string(CARD_PICTURES) + "/" + name + ".png";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
}

// The scene both back ends draw (a green quad, a triangle of the texture's
// tl, tr and bl quadrants, a red line along row 300), checked on its probes.
inline void expectscene(const std::vector<uint16_t>& all, uint16_t tl, uint16_t tr, uint16_t bl) {
  ASSERT_EQ(all.size(), 640u * 480u);
  auto at = [&](int x, int y) { return all[size_t(y) * 640 + x]; };
  const uint16_t back = W565(0x202020), green = W565(0x00FF00), red = W565(0xFF0000);
  const struct {
    int x, y;
    uint16_t want;
  } probes[] = {
      {10, 10, back},   {150, 150, green}, {101, 101, green}, {199, 199, green}, {201, 150, back},
      {150, 99, back},  {320, 120, tl},    {420, 110, tr},    {310, 240, bl},    {360, 150, tl},
      {440, 240, back}, {150, 298, back},  {150, 302, back},  {260, 300, back},  {40, 300, back},
  };
  for (const auto& p : probes) EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
  // The line on the row under it or the next (rasterisers round the pixel
  // centre's edge either way), and only one.
  EXPECT_EQ((at(150, 300) == red) + (at(150, 301) == red), 1);
}

// A back end's row selected as the game selects it, with the card library
// folder set; restored and deselected after each test.
template <int Row>
class CardBackEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window(), nullptr);
    displayctx.window = window();
    setcardlibfolder(CARD_FOLDER);
    selectdriver(Row);
  }
  void TearDown() override {
    slot<BraxelRestoreFn>(BRAXEL_kRestore)();
    displayctx.window = nullptr;
    setcardlibfolder(nullptr);
    selectdriver(0);
  }
  // init and a 640x480 mode with two colour buffers.
  void open(int32_t depthBuffers) {
    ASSERT_EQ(slot<BraxelInitFn>(BRAXEL_kInit)(), 1);
    ASSERT_EQ(slot<BraxelSetVideoModeFn>(BRAXEL_kSetVideoMode)(1, 2, depthBuffers), 1);
  }
  std::vector<uint16_t> read(int32_t x, int32_t y, int32_t w, int32_t h) {
    std::vector<uint16_t> out(size_t(w) * h, 0xDEAD);
    EXPECT_EQ(BRAXEL_readrect(x, y, w, h, out.data()), 1);
    return out;
  }
};

}  // namespace cardtest
