// Scenes both rendering drivers draw with the same pixels: each draws
// through the exports and states the two share and checks the pixels read
// back. The caller has switched to 640x480 at 32 bits, selected the back
// buffer and turned culling off.
#pragma once

#include "tests/dx8/host.h"

namespace dx8test {

void ScenePrimitives();
void SceneTextureFormats();
void SceneBlendRecipes();
void SceneDepth();
void SceneCulling();
void SceneGouraud();

}  // namespace dx8test
