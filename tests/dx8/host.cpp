/*
 * Hosts the driver under test for the whole process: a window pumped on a thread of its own, the
 * driver module with its exports resolved into one table, and helpers that draw into and read back
 * the picture. Switch calls Init, which calls Open, and both return early once their work is done,
 * so a test need only call Switch. All state sits in one Host shared by the test thread and the
 * window thread; its handler and report lists are used under its lock.
 */
#include "tests/dx8/host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tools/lib/pngwriter.h"

namespace dx8test {

namespace {

intptr_t proc(plat::Window*, uint32_t, intptr_t, intptr_t) { return 0; }

// The window is created on the thread that pumps it. The window and thread id are stored before
// the ready event is set, because Open reads the window as soon as its wait ends. The event is set
// even when creation failed, so Open fails on the null window at once instead of waiting out its
// 10 seconds.
void windowthread(void*) {
  Host& h = host();
  plat::WindowDesc d{"dx8 test", 0, 0, 640, 480, false, false, false};
  h.window = plat::window_create(d, proc);
  h.windowThread = plat::current_thread_id();
  plat::event_set(h.ready);
  if (!h.window) return;
  plat::WinMsg m;
  std::vector<plat::WinMsg> held;
  while (plat::window_get_message(&m)) {
    if (m.message == plat::kMsgQuit) break;
    // While holdMessages is set, these two messages are kept back in arrival order. A release
    // message posts them to the window again, so holdMessages must be cleared first or they are
    // held a second time.
    if (h.holdMessages && (m.message == BRAXEL_kMsgSetVideoMode || m.message == BRAXEL_kMsgRestore)) {
      held.push_back(m);
      continue;
    }
    if (m.message == kMsgRelease) {
      for (const plat::WinMsg& x : held) plat::window_post(h.window, x.message, x.wparam, x.lparam);
      held.clear();
      continue;
    }
    // The handler is looked up under the lock but called after it is let go: registerhandler,
    // findhandler and report take the same mutex, which is not recursive, so a handler using them
    // would otherwise deadlock. With several entries for one message, the last registered is
    // called.
    BraxelWinHandler fn = nullptr;
    {
      std::lock_guard<std::mutex> l(h.lock);
      for (auto& e : h.handlers)
        if (e.first == m.message) fn = e.second;
    }
    if (fn) {
      intptr_t result = 0;
      // Counted before the call: a handler lets the waiting caller go.
      h.handlerThread = plat::current_thread_id();
      h.handlerCalls++;
      fn(nullptr, m.window, m.message, static_cast<uintptr_t>(m.wparam), m.lparam, &result);
    } else {
      plat::window_default(m);
    }
  }
  plat::window_destroy(h.window);
}

void* getmainwindow() { return host().window; }
void registerhandler(uint32_t message, BraxelWinHandler fn) {
  std::lock_guard<std::mutex> l(host().lock);
  host().handlers.push_back({message, fn});
}
BraxelWinHandler findhandler(uint32_t message) {
  std::lock_guard<std::mutex> l(host().lock);
  for (auto& e : host().handlers)
    if (e.first == message) return e.second;
  return nullptr;
}
// The depth is back at 0 when enters and leaves balance; displayEnters only grows, so a test can
// tell that the lock was taken at all.
void displaylock(int32_t enter) {
  if (enter) {
    host().displayDepth++;
    host().displayEnters++;
  } else {
    host().displayDepth--;
  }
}
void report(int32_t, const char* text) {
  std::lock_guard<std::mutex> l(host().lock);
  host().reports.push_back(text);
}

// The function type is deduced from the table's field. A name that is not found leaves a null
// pointer and is not counted, which the total in Open shows up.
template <typename Fn>
void find(void* m, const char* name, Fn* out, int* resolved) {
  *out = reinterpret_cast<Fn>(plat::module_symbol(m, name));
  if (*out) (*resolved)++;
}

// Restores the driver when the tests end. The window and its thread stay
// to the process's end: stopping the video layer unloads the system's GL
// libraries, whose own allocations the leak checker would then count.
struct Closer : ::testing::Environment {
  void TearDown() override {
    Host& h = host();
    if (h.api.restore) h.api.restore();
  }
};
::testing::Environment* const gCloser = ::testing::AddGlobalTestEnvironment(new Closer);

}  // namespace

// Never deleted, so the window thread, still running at exit, does not lose it to static
// destruction.
Host& host() {
  static Host* h = new Host;
  return *h;
}

void Open() {
  Host& h = host();
  if (h.module) return;
  h.ready = plat::event_create(true, false);
  h.thread = plat::thread_create(windowthread, nullptr, 0, false);
  ASSERT_TRUE(plat::event_wait(h.ready, 10000));
  ASSERT_NE(h.window, nullptr);
  h.record = BraxelHost{nullptr, getmainwindow, registerhandler, findhandler, nullptr, displaylock, report, nullptr};
  h.module = plat::module_load(DX8_SO);
  ASSERT_NE(h.module, nullptr) << DX8_SO;
  Api& a = h.api;
  int n = 0;
  void* m = h.module;
  find(m, BRAXEL_kExportNames[BRAXEL_kAbout], &a.about, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kIs], &a.is, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kInit], &a.init, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kRestore], &a.restore, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kSelectDisplay], &a.selectdisplay, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kSetVideoMode], &a.setvideomode, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kTalloc], &a.talloc, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kTupdate], &a.tupdate, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kTreset], &a.treset, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kWindow], &a.window, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kClearWindow], &a.clearwindow, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kFlushWindow], &a.flushwindow, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kPageFlip], &a.pageflip, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kIdle], &a.idle, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kSync], &a.sync, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kClip], &a.clip, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kSetState], &a.setstate, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kSetTexture], &a.settexture, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kLockWindow], &a.lockwindow, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kUnlockWindow], &a.unlockwindow, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kReadRect], &a.readrect, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kWriteRect], &a.writerect, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawQuad], &a.drawquad, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawQuadMesh], &a.drawquadmesh, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawTri], &a.drawtri, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawTriMesh], &a.drawtrimesh, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawTriStrip], &a.drawtristrip, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawTriFan], &a.drawtrifan, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawLine], &a.drawline, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawLineMesh], &a.drawlinemesh, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawLineStrip], &a.drawlinestrip, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawPoint], &a.drawpoint, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawPointMesh], &a.drawpointmesh, &n);
  find(m, BRAXEL_kExportNames[BRAXEL_kDrawPointStrip], &a.drawpointstrip, &n);
  // These names are reached by position, so the indices must follow the order of the name table.
  const char* const* f = BRAXEL_kFurtherExportNames;
  find(m, f[0], &a.getstate, &n);
  find(m, f[1], &a.tfree, &n);
  find(m, f[2], &a.tupdaterect, &n);
  find(m, f[3], &a.createwindow, &n);
  find(m, f[4], &a.destroywindow, &n);
  find(m, f[5], &a.getwindowtexture, &n);
  find(m, f[6], &a.drawsprite, &n);
  find(m, f[7], &a.drawspritemesh, &n);
  find(m, f[8], &a.readrectpitch, &n);
  find(m, f[9], &a.writerectpitch, &n);
  find(m, f[10], &a.drawtristripseq, &n);
  find(m, f[11], &a.drawtrifanseq, &n);
  find(m, f[12], &a.drawlinestripseq, &n);
  a.resolved = n;
  // 34 exports by named index and 13 further ones; adding a lookup means raising this number.
  ASSERT_EQ(n, 47);
  // The capability record before init, for the start-up test.
  h.aboutBeforeInit = a.about();
  // The count is copied as well as the pointer, so it keeps its early value even if the record
  // behind the pointer changes.
  h.modeCountBeforeInit = h.aboutBeforeInit->modeCount;
}

void Init() {
  Open();
  Host& h = host();
  if (h.initialised) return;
  const Api& a = h.api;
  // The system states first: init registers its handlers through the host.
  ASSERT_EQ(a.setstate(BRAXEL_WINDOWHANDLE, reinterpret_cast<intptr_t>(h.window)), 1);
  // The driver gets the record's address, so the record lives in the Host, which outlasts every
  // test.
  ASSERT_EQ(a.setstate(BRAXEL_HOST, reinterpret_cast<intptr_t>(&h.record)), 1);
  ASSERT_EQ(a.setstate(BRAXEL_WINDOWED, 0), 1);
  a.about();
  ASSERT_GE(a.init(), 1);
  a.about();
  h.initialised = true;
}

// The search starts at 1, so a match is always above 0 and callers can assert just that. The first
// usable match wins; -1 means there is none.
int32_t ModeIndex(uint32_t w, uint32_t ht, uint32_t bits) {
  const BraxelCaps* c = host().api.about();
  for (uint32_t i = 1; i < c->modeCount; i++) {
    const BraxelMode& m = c->modes[i];
    if (m.width == w && m.height == ht && m.bits == bits && (m.flags & BRAXEL_kModeUsable))
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t Switch(uint32_t w, uint32_t ht, uint32_t bits, int32_t depth) {
  Init();
  int32_t mode = ModeIndex(w, ht, bits);
  if (mode < 0) return -1;
  // A failure here is recorded but does not stop the function: gtest's fatal assertions need a
  // void return. The index comes back either way.
  EXPECT_EQ(host().api.setvideomode(mode, 2, depth), 1);
  host().api.treset();
  return mode;
}

BraxelVertex V(float x, float y, uint32_t colour, float z, float oow, float u, float v) {
  BraxelVertex r{};
  r.x = x;
  r.y = y;
  r.z = z;
  r.oow = oow;
  r.colour = colour;
  r.specular = 0;
  r.u = u;
  r.v = v;
  return r;
}

// The corners run round the rectangle from (x0, y0), with texture coordinates from 0 to u1 and v1.
// For (10,10)-(60,60) the cross product is 50 * 50, positive, so cull mode 2 would drop it.
void Quad(float x0, float y0, float x1, float y1, uint32_t colour, float z, float oow, float u1, float v1) {
  BraxelVertex a = V(x0, y0, colour, z, oow, 0, 0), b = V(x1, y0, colour, z, oow, u1, 0),
               c = V(x1, y1, colour, z, oow, u1, v1), d = V(x0, y1, colour, z, oow, 0, v1);
  host().api.drawquad(&a, &b, &c, &d);
}

// Rows are packed without padding: at width 640, (10, 2) starts at byte (2 * 640 + 10) * 2 = 2580.
// Coordinates are not checked.
uint16_t Picture::word(uint32_t x, uint32_t y) const {
  uint16_t w;
  std::memcpy(&w, &bytes[(static_cast<size_t>(y) * width + x) * 2], 2);
  return w;
}

uint32_t Picture::rgb(uint32_t x, uint32_t y) const {
  if (format == BRAXEL_kFormat8888) {
    uint32_t p;
    std::memcpy(&p, &bytes[(static_cast<size_t>(y) * width + x) * 4], 4);
    return p & 0xFFFFFFu;
  }
  uint16_t w = word(x, y);
  uint32_t r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
  // Each channel is scaled to 0-255 with rounding: red 31 gives 255, red 16 gives (4080 + 15) / 31
  // = 132.
  return ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((b * 255 + 15) / 31);
}

Picture Read() {
  Picture p;
  const Api& a = host().api;
  // The lock serves only to learn size and format, which are copied out before it is released. If
  // it fails, the picture has no bytes, so callers must not probe it.
  BraxelLock* l = a.lockwindow();
  if (!l) return p;
  p.width = l->width;
  p.height = l->height;
  p.format = l->format;
  uint32_t bpp = l->format == BRAXEL_kFormat8888 ? 4 : 2;
  a.unlockwindow(l);
  p.bytes.resize(static_cast<size_t>(p.width) * p.height * bpp);
  EXPECT_EQ(a.readrect(0, 0, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height), p.bytes.data()), 1);
  return p;
}

void Save(const Picture& p, const char* name) {
  std::filesystem::create_directories(DX8_PICTURES);
  std::vector<uint32_t> rgb;
  rgb.reserve(static_cast<size_t>(p.width) * p.height);
  // Going through rgb gives 16-bit and 32-bit targets the same 24-bit output.
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++) rgb.push_back(p.rgb(x, y));
  const std::vector<uint8_t> out = pngfromrgb(p.width, p.height, rgb);
  std::string path = std::string(DX8_PICTURES) + "/" + name + ".png";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
}

// The largest difference in any one channel, not the sum: 0x7F0080 against 0x800080 is 1. The
// casts to int come before the subtraction, which would wrap if unsigned.
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) {
    int x = static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255);
    d = std::max(d, x < 0 ? -x : x);
  }
  return d;
}

}  // namespace dx8test
