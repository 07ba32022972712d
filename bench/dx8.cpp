// The Direct3D 8 driver, loaded as the program loads it, drawing into a
// 640x480 32-bit back buffer on the 3D core: triangles per second, and the
// draw calls a frame of mixed states makes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "include/braxel.h"
#include "platform/gpu.h"
#include "platform/kernel.h"
#include "platform/module.h"
#include "platform/window.h"

namespace {

struct Driver {
  BraxelAboutFn about;
  BraxelInitFn init;
  BraxelSetVideoModeFn setvideomode;
  BraxelSetStateFn setstate;
  BraxelWindowFn window;
  BraxelVoidFn clearwindow, flushwindow, pageflip;
  BraxelSyncFn sync;
  BraxelDrawTriFn drawtri;
  BraxelDrawLineFn drawline;
  BraxelMeshFn drawtrimesh;
  BraxelTallocFn talloc;
  BraxelTupdateFn tupdate;
  BraxelSetTextureFn settexture;
};

intptr_t proc(plat::Window*, uint32_t, intptr_t, intptr_t) { return 0; }

template <typename Fn>
void look(void* m, int slot, Fn* out) {
  *out = reinterpret_cast<Fn>(plat::module_symbol(m, BRAXEL_kExportNames[slot]));
  if (!*out) std::abort();
}

// Started once: the window on this thread, so the mode switch runs here.
const Driver& D() {
  static Driver d = [] {
    Driver x{};
    plat::WindowDesc w{"dx8 bench", 0, 0, 640, 480, false, false, false};
    plat::Window* win = plat::window_create(w, proc);
    void* m = plat::module_load(DX8_SO);
    if (!win || !m) std::abort();
    look(m, BRAXEL_kAbout, &x.about);
    look(m, BRAXEL_kInit, &x.init);
    look(m, BRAXEL_kSetVideoMode, &x.setvideomode);
    look(m, BRAXEL_kSetState, &x.setstate);
    look(m, BRAXEL_kWindow, &x.window);
    look(m, BRAXEL_kClearWindow, &x.clearwindow);
    look(m, BRAXEL_kFlushWindow, &x.flushwindow);
    look(m, BRAXEL_kPageFlip, &x.pageflip);
    look(m, BRAXEL_kSync, &x.sync);
    look(m, BRAXEL_kDrawTri, &x.drawtri);
    look(m, BRAXEL_kDrawLine, &x.drawline);
    look(m, BRAXEL_kDrawTriMesh, &x.drawtrimesh);
    look(m, BRAXEL_kTalloc, &x.talloc);
    look(m, BRAXEL_kTupdate, &x.tupdate);
    look(m, BRAXEL_kSetTexture, &x.settexture);
    x.setstate(BRAXEL_WINDOWHANDLE, reinterpret_cast<intptr_t>(win));
    x.about();
    if (x.init() < 1) std::abort();
    const BraxelCaps* c = x.about();
    int32_t mode = 1;
    for (uint32_t i = 1; i < c->modeCount; i++)
      if (c->modes[i].width == 640 && c->modes[i].height == 480 && c->modes[i].bits == 32) mode = static_cast<int32_t>(i);
    x.setvideomode(mode, 2, 1);
    x.window(2);
    x.setstate(BRAXEL_CULL, 0);
    return x;
  }();
  return d;
}

BraxelVertex vertex(float x, float y, uint32_t c) {
  BraxelVertex v{};
  v.x = x;
  v.y = y;
  v.z = 0.5f;
  v.oow = 1.0f;
  v.colour = c;
  return v;
}

// Small triangles spread over the screen, one state: the batch merges them.
void BM_Triangles(benchmark::State& state) {
  const Driver& d = D();
  const int n = static_cast<int>(state.range(0));
  std::vector<BraxelVertex> v;
  for (int i = 0; i < n; i++) {
    float x = static_cast<float>((i * 37) % 620), y = static_cast<float>((i * 53) % 460);
    v.push_back(vertex(x, y, 0xFF808080u));
    v.push_back(vertex(x + 12, y, 0xFF80FF80u));
    v.push_back(vertex(x, y + 12, 0xFF8080FFu));
  }
  for (auto _ : state) {
    d.clearwindow();
    for (int i = 0; i < n; i++) d.drawtri(&v[3 * i], &v[3 * i + 1], &v[3 * i + 2]);
    d.flushwindow();
    // Wait for the GPU, so the rate is what was drawn.
    d.sync(0);
  }
  state.counters["triangles_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Triangles)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame as the race draws one: groups of triangles and lines under
// changing textures and blend recipes.
void BM_MixedFrame(benchmark::State& state) {
  const Driver& d = D();
  static BraxelTexture tex[2] = {};
  if (!tex[0])
    for (BraxelTexture& t : tex) {
      t = d.talloc(64, 64, BRAXEL_kFormat565, 0, 0);
      std::vector<uint16_t> texels(64 * 64, static_cast<uint16_t>(t & 0xFFFF));
      d.tupdate(t, texels.data(), nullptr);
    }
  std::vector<BraxelVertex> v;
  for (int i = 0; i < 64; i++) {
    float x = static_cast<float>((i * 41) % 600), y = static_cast<float>((i * 29) % 440);
    v.push_back(vertex(x, y, 0xC0FFFFFFu));
    v.push_back(vertex(x + 30, y, 0xC0FFFFFFu));
    v.push_back(vertex(x, y + 30, 0xC0FFFFFFu));
  }
  auto frame = [&] {
    d.clearwindow();
    for (int group = 0; group < 24; group++) {
      d.settexture(group % 3 == 2 ? 0 : tex[group & 1]);
      d.setstate(BRAXEL_ALPHA, group % 4);
      d.drawtrimesh(64, v.data(), nullptr);
      if (group % 6 == 0)
        for (int i = 0; i < 16; i++) d.drawline(&v[3 * i], &v[3 * i + 1]);
    }
    d.pageflip();
  };
  // The first frames build the GL programs for each state; not counted.
  for (int i = 0; i < 3; i++) frame();
  d.sync(0);
  uint64_t calls = 0;
  for (auto _ : state) {
    uint64_t before = plat::gpu::draw_calls();
    frame();
    calls += plat::gpu::draw_calls() - before;
  }
  d.sync(0);
  state.counters["draw_calls_per_frame"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MixedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
