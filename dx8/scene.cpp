// The scene and vertex batching: every draw copies its vertices into one
// vertex buffer and extends a list of pending draw calls, consecutive list
// primitives of one kind merged; the list goes to the device when a state
// changes, the frame ends or the buffer would overflow.
#include <cmath>
#include <cstring>

#include "dx8/dx8.h"
#include "platform/kernel.h"

namespace dx8 {

namespace {

uint32_t primitivesfor(d3d::Primitive t, uint32_t n) {
  switch (t) {
    case d3d::kPointList:
      return n;
    case d3d::kLineList:
      return n / 2;
    case d3d::kLineStrip:
      return n - 1;
    case d3d::kTriangleList:
      return n / 3;
    default:
      return n - 2;
  }
}

bool mergeable(d3d::Primitive t) {
  return t == d3d::kPointList || t == d3d::kLineList || t == d3d::kTriangleList;
}

// Makes room for n vertices of type t: submits and restarts the buffer
// when the list, the buffer or the device's primitive limit would overflow.
void room(d3d::Primitive t, uint32_t n) {
  bool merge = g.pendingCount > 0 && g.pending[g.pendingCount - 1].type == t && mergeable(t);
  bool over = (!merge && g.pendingCount >= kMaxPending) || g.written + n > kBufferVertices;
  uint32_t count = (merge ? g.pending[g.pendingCount - 1].primitives : 0) + primitivesfor(t, n);
  if (over || count > g.caps.maxPrimitives) {
    Submit();
    g.pendingCount = 0;
    g.drawnStart = 0;
    g.written = 0;
  }
}

void note(d3d::Primitive t, uint32_t primitives, uint32_t vertices) {
  if (g.pendingCount > 0 && g.pending[g.pendingCount - 1].type == t && mergeable(t)) {
    g.pending[g.pendingCount - 1].primitives += primitives;
    g.pending[g.pendingCount - 1].vertices += vertices;
  } else {
    g.pending[g.pendingCount++] = {t, primitives, vertices};
  }
}

// The driver's copy of a vertex: moved half a pixel, made white for flat
// white shading, and given its fog factor from the table.
void adjust(uint8_t* v) {
  BraxelVertex x;
  std::memcpy(&x, v, sizeof x);
  x.x -= 0.5f;
  x.y -= 0.5f;
  if (g.shade == 0) x.colour = 0xFFFFFFFFu;
  if (g.vertexFog && g.fogMode == 16) {
    float w = x.oow != 0.0f ? 1.0f / x.oow : 0.0f;
    long k = std::lround(255.0 * w / 65535.0);
    k = k < 0 ? 0 : k > 255 ? 255 : k;
    x.specular = static_cast<uint32_t>(g.fogTable[k]) << 24;
  }
  std::memcpy(v, &x, sizeof x);
}

// Copies n vertices (by pointer) into the buffer after the written ones.
bool copyin(const uint8_t* const* src, uint32_t n) {
  void* p = nullptr;
  uint32_t size = g.vertexSize;
  // The buffer fills from its start and begins again when full: what lies
  // past the written vertices no queued draw reads, and a restart drops the
  // rest.
  const uint32_t flags = g.written ? d3d::kLockNoOverwrite : d3d::kLockDiscard;
  if (!g.buffer || g.buffer->lock(g.written * size, n * size, &p, flags) != d3d::kOk) return false;
  auto* dst = static_cast<uint8_t*>(p);
  for (uint32_t i = 0; i < n; i++) {
    std::memcpy(dst + i * size, src[i], size);
    adjust(dst + i * size);
  }
  g.buffer->unlock();
  g.written += n;
  return true;
}

void append(d3d::Primitive t, const uint8_t* const* v, uint32_t n, uint32_t primitives) {
  if (!g.device || !g.buffer) return;
  BeginScene();
  room(t, n);
  note(t, primitives, n);
  if (!copyin(v, n)) g.pending[g.pendingCount - 1].vertices -= n;
}

const uint8_t* at(const BraxelVertex* base, intptr_t index) {
  return reinterpret_cast<const uint8_t*>(base) + index * static_cast<intptr_t>(g.vertexSize);
}

// The index of primitive p's vertex k in a list of width w (1, 4 or 2
// bytes); consecutive without a list. Negative indices are refused: they
// would reach before the caller's vertices.
bool index(const void* list, int32_t i, intptr_t* out) {
  if (!list) {
    *out = i;
    return true;
  }
  int32_t w = g.indexSize;
  if (w == 1) *out = static_cast<const int8_t*>(list)[i];
  else if (w == 4) *out = static_cast<const int32_t*>(list)[i];
  else *out = static_cast<const int16_t*>(list)[i];
  return *out >= 0;
}

int32_t mesh(int32_t count, const BraxelVertex* v, const void* list, int32_t per) {
  if (count <= 0 || !v) return 0;
  for (int32_t p = 0; p < count; p++) {
    intptr_t ix[4];
    bool ok = true;
    for (int32_t k = 0; k < per && ok; k++) ok = index(list, p * per + k, &ix[k]);
    if (!ok) continue;
    const auto* a = reinterpret_cast<const BraxelVertex*>(at(v, ix[0]));
    switch (per) {
      case 3:
        BRAXEL_drawtri(a, reinterpret_cast<const BraxelVertex*>(at(v, ix[1])),
                       reinterpret_cast<const BraxelVertex*>(at(v, ix[2])));
        break;
      case 4:
        BRAXEL_drawquad(a, reinterpret_cast<const BraxelVertex*>(at(v, ix[1])),
                        reinterpret_cast<const BraxelVertex*>(at(v, ix[2])),
                        reinterpret_cast<const BraxelVertex*>(at(v, ix[3])));
        break;
      case 2:
        BRAXEL_drawline(a, reinterpret_cast<const BraxelVertex*>(at(v, ix[1])));
        break;
      default:
        BRAXEL_drawpoint(a);
    }
  }
  return 0;
}

// One strip or fan entry of count primitives over n vertices; never merged.
int32_t strip(d3d::Primitive t, int32_t count, int32_t n, const BraxelVertex* v, const void* list) {
  if (count < 1 || !v || !g.device || !g.buffer) return 0;
  // More vertices than the buffer holds can never be drawn.
  if (static_cast<uint32_t>(n) > kBufferVertices) return 0;
  const uint8_t* ptr[1024];
  BeginScene();
  room(t, static_cast<uint32_t>(n));
  uint32_t start = g.written;
  for (int32_t i = 0; i < n;) {
    int32_t chunk = n - i < 1024 ? n - i : 1024;
    for (int32_t k = 0; k < chunk; k++) {
      intptr_t ix;
      if (!index(list, i + k, &ix)) {
        g.written = start;
        return 0;
      }
      ptr[k] = at(v, ix);
    }
    if (!copyin(ptr, static_cast<uint32_t>(chunk))) {
      g.written = start;
      return 0;
    }
    i += chunk;
  }
  g.pending[g.pendingCount++] = {t, static_cast<uint32_t>(count), static_cast<uint32_t>(n)};
  return 0;
}

}  // namespace

void BeginScene() {
  if (g.locked) UnlockWindow();
  if (!g.inScene && g.device) {
    g.device->begin_scene();
    g.inScene = true;
  }
}

void Submit() {
  if (!g.device || g.pendingCount == 0) {
    g.pendingCount = 0;
    return;
  }
  BeginScene();
  g.device->set_vertex_shader(g.vertexFormat);
  g.device->set_stream(g.buffer, g.vertexSize);
  for (int32_t i = 0; i < g.pendingCount; i++) {
    const Pending& p = g.pending[i];
    // A draw the device refuses is dropped; the list empties regardless.
    if (p.primitives > 0) g.device->draw_primitive(p.type, g.drawnStart, p.primitives);
    g.drawnStart += p.vertices;
  }
  g.pendingCount = 0;
}

void EndScene() {
  Submit();
  if (g.inScene && g.device) g.device->end_scene();
  g.inScene = false;
}

void ResetBatch() {
  g.pendingCount = 0;
  g.drawnStart = 0;
  g.written = 0;
}

bool CreateBuffer() {
  ResetBatch();
  return g.device && g.device->create_vertex_buffer(kBufferBytes, &g.buffer) == d3d::kOk;
}

int32_t DrawRecord(const BraxelPrimitive* r) {
  if (!r || r->vertexCount == 0 || !r->vertices || r->vertexFormat == 0 || r->type < 1 || r->type > 6 || !g.device)
    return 0;
  auto t = static_cast<d3d::Primitive>(r->type);
  uint32_t n = r->vertexCount;
  if ((t == d3d::kLineStrip && n < 2) || (t >= d3d::kTriangleStrip && n < 3)) return 0;
  uint32_t count = primitivesfor(t, n);
  if (count == 0) return 0;
  BeginScene();
  if (g.device->set_vertex_shader(r->vertexFormat) != d3d::kOk) return 0;
  uint32_t stride = static_cast<uint32_t>(g.primitiveStride);
  d3d::Result res;
  if (r->indices && r->highestIndex)
    res = g.device->draw_indexed_primitive_up(t, r->highestIndex + 1u, count, r->indices, r->vertices, stride);
  else
    res = g.device->draw_primitive_up(t, count, r->vertices, stride);
  g.device->set_vertex_shader(g.vertexFormat);
  return res == d3d::kOk ? 1 : 0;
}

}  // namespace dx8

using namespace dx8;

DX8_EXPORT int32_t BRAXEL_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  if (!a || !b || !c) return 0;
  if (g.cull != 0) {
    float cross = static_cast<float>((c->y - a->y) * (b->x - a->x) - (b->y - a->y) * (c->x - a->x));
    if (g.cull == 1 ? cross < 0.0f : !(cross < 0.0f)) return 0;
  }
  const uint8_t* v[3] = {reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b),
                         reinterpret_cast<const uint8_t*>(c)};
  append(d3d::kTriangleList, v, 3, 1);
  return 0;
}

DX8_EXPORT int32_t BRAXEL_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                                   const BraxelVertex* d) {
  if (!a || !b || !c || !d) return 0;
  auto p = [](const BraxelVertex* x) { return reinterpret_cast<const uint8_t*>(x); };
  const uint8_t* v[6] = {p(a), p(b), p(c), p(a), p(c), p(d)};
  append(d3d::kTriangleList, v, 6, 2);
  return 0;
}

DX8_EXPORT int32_t BRAXEL_drawline(const BraxelVertex* a, const BraxelVertex* b) {
  if (!a || !b) return 0;
  const uint8_t* v[2] = {reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b)};
  append(d3d::kLineList, v, 2, 1);
  return 0;
}

DX8_EXPORT int32_t BRAXEL_drawpoint(const BraxelVertex* a) {
  if (!a) return 0;
  const uint8_t* v[1] = {reinterpret_cast<const uint8_t*>(a)};
  append(d3d::kPointList, v, 1, 1);
  return 0;
}

DX8_EXPORT int32_t BRAXEL_drawtrimesh(int32_t n, const BraxelVertex* v, const void* i) { return mesh(n, v, i, 3); }
DX8_EXPORT int32_t BRAXEL_drawquadmesh(int32_t n, const BraxelVertex* v, const void* i) { return mesh(n, v, i, 4); }
DX8_EXPORT int32_t BRAXEL_drawlinemesh(int32_t n, const BraxelVertex* v, const void* i) { return mesh(n, v, i, 2); }
DX8_EXPORT int32_t BRAXEL_drawpointmesh(int32_t n, const BraxelVertex* v, const void* i) { return mesh(n, v, i, 1); }

DX8_EXPORT int32_t BRAXEL_drawtristrip(int32_t n, const BraxelVertex* v, const void* i) {
  return strip(d3d::kTriangleStrip, n, n + 2, v, i);
}
DX8_EXPORT int32_t BRAXEL_drawtrifan(int32_t n, const BraxelVertex* v, const void* i) {
  return strip(d3d::kTriangleFan, n, n + 2, v, i);
}
DX8_EXPORT int32_t BRAXEL_drawlinestrip(int32_t n, const BraxelVertex* v, const void* i) {
  if (n < 2 || (n & 1)) return 0;
  return strip(d3d::kLineStrip, n, n + 1, v, i);
}

// The consecutive forms go through the single operations, 32-byte steps.
DX8_EXPORT int32_t BRAXEL_drawtristrip_seq(int32_t n, const BraxelVertex* v) {
  if (!v) return 0;
  for (int32_t i = 0; i < n; i += 2) {
    BRAXEL_drawtri(&v[i], &v[i + 1], &v[i + 2]);
    if (i + 1 < n) BRAXEL_drawtri(&v[i + 1], &v[i + 3], &v[i + 2]);
  }
  return 0;
}
DX8_EXPORT int32_t BRAXEL_drawtrifan_seq(int32_t n, const BraxelVertex* v) {
  if (!v) return 0;
  for (int32_t i = 1; i <= n; i++) BRAXEL_drawtri(&v[0], &v[i], &v[i + 1]);
  return 0;
}
DX8_EXPORT int32_t BRAXEL_drawlinestrip_seq(int32_t n, const BraxelVertex* v) {
  if (!v) return 0;
  for (int32_t i = 0; i < n; i++) BRAXEL_drawline(&v[i], &v[i + 1]);
  return 0;
}
DX8_EXPORT int32_t BRAXEL_drawpointstrip(int32_t n, const BraxelVertex* v) {
  if (!v) return 0;
  for (int32_t i = 0; i < n; i++) BRAXEL_drawpoint(&v[i]);
  return 0;
}

DX8_EXPORT int32_t BRAXEL_drawsprite(const BraxelVertex* a, const BraxelVertex* b) {
  if (!a || !b) return 0;
  BraxelVertex2 q[4];
  std::memset(q, 0, sizeof q);
  size_t n = g.vertexSize;
  std::memcpy(&q[0], a, n);
  std::memcpy(&q[1], b, n);
  q[1].first.x = b->x;
  q[1].first.y = a->y;
  q[1].first.v = a->v;
  std::memcpy(&q[2], b, n);
  std::memcpy(&q[3], b, n);
  q[3].first.x = a->x;
  q[3].first.y = b->y;
  q[3].first.u = a->u;
  // The quad's vertices lie vertex-size apart, as the game's own do.
  uint8_t packed[4 * 40];
  for (int i = 0; i < 4; i++) std::memcpy(packed + i * n, &q[i], n);
  auto p = [&](int i) { return reinterpret_cast<const BraxelVertex*>(packed + i * n); };
  return BRAXEL_drawquad(p(0), p(1), p(2), p(3));
}

DX8_EXPORT int32_t BRAXEL_drawspritemesh(int32_t n, const BraxelVertex* v, const void* list) {
  if (n <= 0 || !v || !list) return 0;
  for (int32_t p = 0; p < n; p++) {
    intptr_t a, b;
    if (!index(list, 2 * p, &a) || !index(list, 2 * p + 1, &b)) continue;
    BRAXEL_drawsprite(reinterpret_cast<const BraxelVertex*>(at(v, a)), reinterpret_cast<const BraxelVertex*>(at(v, b)));
  }
  return 0;
}

DX8_EXPORT int32_t BRAXEL_flushwindow() {
  EndScene();
  return g.inScene ? 1 : 0;
}

DX8_EXPORT int32_t BRAXEL_pageflip() {
  // Submitting may release the lock, so whether it was held is noted first.
  bool locked = g.locked;
  EndScene();
  if (locked) Report("dx8/dx8wind", __LINE__, "pageflip called while buffer was locked\n");
  if (!g.device) return 0;
  if (g.device->test_cooperative_level() == d3d::kOk) g.device->present();
  if (g.device->test_cooperative_level() != d3d::kOk) {
    if (g.deviceUsable) {
      if (g.lost) g.lost(0);
      g.deviceUsable = false;
    }
    for (;;) {
      if (g.device->test_cooperative_level() == d3d::kErrDeviceNotReset) {
        if (g.buffer) g.buffer->release(), g.buffer = nullptr;
        if (g.device->reset(g.params) == d3d::kOk) {
          CreateBuffer();
          break;
        }
      } else if (g.device->test_cooperative_level() == d3d::kOk) {
        break;
      }
      if (g.wait) g.wait(g.waitContext);
      plat::sleep_ms(10);
    }
    if (g.lost) g.lost(1);
    g.deviceUsable = true;
  }
  BeginScene();
  return g.inScene ? 1 : 0;
}

DX8_EXPORT int32_t BRAXEL_idle() { return 0; }

DX8_EXPORT int32_t BRAXEL_sync(int32_t mode) {
  if (mode == 0) {
    if (LockWindow()) UnlockWindow();
  } else if (mode == 2) {
    while (g.device && !g.device->in_vblank()) {
    }
  }
  return 0;
}

DX8_EXPORT int32_t BRAXEL_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  g.clip[0] = x0;
  g.clip[1] = y0;
  g.clip[2] = x1 - x0;
  g.clip[3] = y1 - y0;
  EndScene();
  if (!g.device) return 0;
  // The device takes no viewport past the screen's edge: a rectangle that
  // reaches beyond it (the lower split-screen view ends a row below the
  // screen) is cut to the screen, as the clear is.
  const int32_t right = x1 < g.screenWidth ? x1 : g.screenWidth, bottom = y1 < g.screenHeight ? y1 : g.screenHeight;
  bool ok = x0 >= 0 && y0 >= 0 && right > x0 && bottom > y0 &&
            g.device->set_viewport({static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                    static_cast<uint32_t>(right - x0), static_cast<uint32_t>(bottom - y0), 0.0f,
                                    1.0f}) == d3d::kOk;
  BeginScene();
  return ok ? 1 : 0;
}

DX8_EXPORT int32_t BRAXEL_clearwindow() {
  if (!g.device) return 0;
  uint32_t flags = g.depthOnlyClear ? 0u : static_cast<uint32_t>(d3d::Device::kClearTarget);
  if (g.caps.depthBuffer && g.targetDepth && g.device->render_state(d3d::kRsZEnable) != d3d::kDepthOff)
    flags |= d3d::Device::kClearZ;
  if (g.caps.stencilBuffer) flags |= d3d::Device::kClearStencil;
  d3d::Rect r{g.clip[0], g.clip[1], g.clip[0] + g.clip[2], g.clip[1] + g.clip[3]};
  if (g.clip[2] == 0) r = {0, 0, g.screenWidth, g.screenHeight};
  return g.device->clear(&r, flags, g.background, g.depthClear, 0) == d3d::kOk ? 1 : 0;
}
