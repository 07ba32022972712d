#include "compat/shims.h"

#include "compat/driverload.h"

namespace {

// A call of the bound driver's export of slot n; R{} when none is bound.
template <typename Fn, typename... A>
auto forward(int32_t n, A... args) {
  using R = decltype(reinterpret_cast<Fn>(Compat_gDriver.exports[n])(args...));
  auto fn = reinterpret_cast<Fn>(Compat_gDriver.exports[n]);
  return fn ? fn(args...) : R{};
}

}  // namespace

BraxelTexture Patch_TAlloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                           int32_t levelsAndStage) {
  return forward<BraxelTallocFn>(BRAXEL_kTalloc, width, height, format, paletteKind, levelsAndStage);
}
BraxelTexture Patch_TUpdate(BraxelTexture texture, const void* texels, const uint32_t* palette) {
  return forward<BraxelTupdateFn>(BRAXEL_kTupdate, texture, texels, palette);
}
int32_t Patch_TReset() { return forward<BraxelTresetFn>(BRAXEL_kTreset); }
int32_t Patch_ClearWindow() { return forward<BraxelVoidFn>(BRAXEL_kClearWindow); }
int32_t Patch_Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return forward<BraxelClipFn>(BRAXEL_kClip, x0, y0, x1, y1);
}
int32_t Patch_SetState(int32_t key, intptr_t value) { return forward<BraxelSetStateFn>(BRAXEL_kSetState, key, value); }
int32_t Patch_SetTexture(BraxelTexture texture) { return forward<BraxelSetTextureFn>(BRAXEL_kSetTexture, texture); }
int32_t Patch_DrawQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d) {
  return forward<BraxelDrawQuadFn>(BRAXEL_kDrawQuad, a, b, c, d);
}
int32_t Patch_DrawQuadMesh(int32_t count, const BraxelVertex* vertices, const void* indices) {
  return forward<BraxelMeshFn>(BRAXEL_kDrawQuadMesh, count, vertices, indices);
}
int32_t Patch_DrawTri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  return forward<BraxelDrawTriFn>(BRAXEL_kDrawTri, a, b, c);
}
int32_t Patch_DrawLine(const BraxelVertex* a, const BraxelVertex* b) {
  return forward<BraxelDrawLineFn>(BRAXEL_kDrawLine, a, b);
}

void Patch_GrChromakeyMode(int32_t mode) {
  forward<BraxelSetStateFn>(BRAXEL_kSetState, static_cast<int32_t>(BRAXEL_TRANSPARENCY), intptr_t{mode != 0});
}

// The translator's state lives with the render-state translation; until it
// has any, there is nothing to reset.
void Compat_ResetRenderState() {}
