// The render layer's CPU cost for one view of a race frame: a few thousand
// textured polygons projected into the arena, depth-sorted, and run through
// the executor and clipper into the driver table (an empty row here, so the
// driver's own cost is left out).
#include <benchmark/benchmark.h>

#include <vector>

#include "game/braxel/geometry.h"
#include "game/braxel/raceview.h"
#include "game/braxel/trackrender.h"
#include "lib/sys/mem.h"

namespace {

constexpr int32_t kOne = 65536;

struct Scene {
  std::vector<FixVec> grid;  // (n + 1) x (m + 1) points of a road-like sheet
  int32_t n, m;
  tPixMap textures[4];
  std::vector<uint8_t> arena;
  Scene(int32_t across, int32_t along) : n(across), m(along) {
    if (!lowmemadr) initmemmanlimit(1000, 16 << 20);
    Risk_Alloc();
    arena.resize(RenderList_kArenaBytes);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Draw_InitPrimHandlers();
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
    // A sheet 2 units below the eye from 3 units behind the camera to 400
    // ahead, wider than the view: it crosses the camera plane and the sides.
    for (int32_t j = 0; j <= m; j++)
      for (int32_t i = 0; i <= n; i++)
        grid.push_back({(i - n / 2) * kOne, -2 * kOne, -3 * kOne + j * (403 * kOne / m)});
    for (int32_t t = 0; t < 4; t++) textures[t] = {nullptr, {0, 1, 2, 3}, BraxelTexture(t + 1), 0};
  }
  ~Scene() {
    RenderList_UseArena(nullptr, 0);
    Risk_Free();
  }

  // Builds and submits one view; the number of polygons.
  int32_t frame() {
    static const FixMatrix kIdentity = {{{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}};
    RenderList_Rewind();
    Risk_Clear();
    void* room = nullptr;
    const int32_t points = int32_t(grid.size());
    if (!RenderList_Reserve(&room, points * int32_t(sizeof(ViewVertex)))) return 0;
    ViewVertex* v = static_cast<ViewVertex*>(room);
    Geom_ProjectVertices(kIdentity, {0, 0, 0}, points, grid.data(), v);
    int32_t polys = 0;
    for (int32_t j = 0; j < m; j++)
      for (int32_t i = 0; i < n; i++) {
        PrimPoly* p = RenderList_NewPacket<PrimPoly>(Prim_kPolyQuadShaded);
        if (!p) continue;
        const int32_t a = j * (n + 1) + i;
        p->vertex[0] = &v[a + n + 1], p->vertex[1] = &v[a + n + 2], p->vertex[2] = &v[a + 1], p->vertex[3] = &v[a];
        p->sidedness = Prim_kOneSided;
        p->texture = &textures[(i + j) & 3];
        p->shading = 0x5550;
        polys += Risk_PushQuad(p->vertex, 0, p);
      }
    gViewList = {nullptr, nullptr};
    RaceView_FlushBuckets();
    Draw_RunPrimList(gViewList.head);
    return polys;
  }
};

void BM_BuildAndSubmitView(benchmark::State& state) {
  Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  int32_t polys = 0;
  for (auto _ : state) {
    polys = scene.frame();
    benchmark::DoNotOptimize(polys);
  }
  state.counters["polygons"] = polys;
}
BENCHMARK(BM_BuildAndSubmitView)->Args({40, 50})->Args({60, 100})->Unit(benchmark::kMicrosecond);

}  // namespace
