// Scenes both rendering drivers draw with the same pixels: each draws
// through the exports and states the two share and checks the pixels read
// back. The caller has switched to 640x480 at 32 bits, selected the back
// buffer and turned culling off.
#pragma once

#include <functional>
#include <initializer_list>

#include "tests/dx8/host.h"

namespace dx8test {

// Clears, runs the draws, submits, reads back.
Picture Frame(const std::function<void()>& draws);
std::vector<uint8_t> Words16(std::initializer_list<uint16_t> v);
std::vector<uint8_t> Words32(std::initializer_list<uint32_t> v);

// A 2x2 texture of a format drawn over a 64x64 quad on a background; the
// four texels' pixels within 1 of those expected.
struct TextureCase {
  int32_t format;
  std::vector<uint8_t> texels;  // rows packed
  uint32_t background;
  uint32_t expect[4];  // top-left, top-right, bottom-left, bottom-right
};
// Leaves the texture allocated (returned) and unbound.
BraxelTexture CheckTextureCase(const TextureCase& c);
// The formats both drivers sample.
extern const TextureCase kSharedTextureCases[5];

// Source (192, 128, 64) at alpha 128 over (32, 64, 96) with the state (and
// a second one, key 0 for none) set.
struct BlendCase {
  int32_t key;
  intptr_t value;
  uint32_t expect;
  int32_t key2 = 0;
  intptr_t value2 = 0;
};
void CheckBlendCase(const BlendCase& c);
extern const BlendCase kSharedBlendCases[5];

// Red at depth 0.2 and green at 0.8 over (0, 0) to (32, 32), in the order
// asked, after a clear with the depth test on and then the states set; the
// colour at (16, 16).
uint32_t NearAndFar(bool nearFirst, const std::function<void()>& states);

void ScenePrimitives();
void SceneTextureFormats();
void SceneBlendRecipes();
void SceneDepth();
void SceneCulling();
void SceneGouraud();
// Primitives a driver draws at once after ones it batches: the picture
// follows the order of the calls.
void SceneDrawOrder();
// Split screen: each view cleared and drawn inside its own clip rectangle
// (the lower one reaching a row below the screen), with primitives that
// overrun it, batched and drawn at once; the lower view's drawing leaves
// the upper view's pixels as they were.
void SceneSplitViews();

}  // namespace dx8test
