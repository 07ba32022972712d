// A rendering driver for the tests: every export notes its call and
// arguments in a log the test reads back, and a record of each call with
// its vertices. getstate answers the last value set for a key. Built three ways: whole, without
// drawquad (a required export), without getstate (the optional one). It
// also exports writerect and drawpoint, which binding must leave alone.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "include/braxel.h"
#include "tests/compat/fakedriver/fakedriver.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char g_log[65536];  // room for the loading screens' tiles before the first flip
size_t g_used = 0;
char g_envatload[256];

void note(const char* format, ...) {
  if (g_used >= sizeof g_log - 1) return;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(g_log + g_used, sizeof g_log - g_used, format, ap);
  va_end(ap);
  if (n > 0) g_used += static_cast<size_t>(n) < sizeof g_log - g_used ? static_cast<size_t>(n) : sizeof g_log - 1 - g_used;
}

BraxelCaps g_caps = {};
const BraxelCaps* g_about = &g_caps;  // what about answers; a test may hand it its own

// With KORVAL_FAKEDRV_MODES ("WxHxBITS,..."), about lists those modes after
// entry 1 (640x480x16), for a test that runs the program.
BraxelMode g_modes[8] = {};
void listmodes() {
  const char* v = std::getenv("KORVAL_FAKEDRV_MODES");
  if (!v) return;
  g_modes[1] = {640, 480, 16, 4, 1, 3, 2, {}};
  uint32_t n = 2;
  unsigned w, h, b;
  int used = 0;
  while (n < 8 && std::sscanf(v, "%ux%ux%u%n", &w, &h, &b, &used) == 3) {
    g_modes[n++] = {w, h, b, b == 32 ? 6u : 4u, 1, 3, 2, {}};
    v += used;
    if (*v != ',') break;
    v++;
  }
  g_caps.size = sizeof g_caps;
  g_caps.modeCount = n;
  g_caps.modes = g_modes;
}

FakeCall g_calls[FakeDriver_kCalls];
int32_t g_count = 0;
intptr_t g_state[1024];
int32_t g_textures = 0;

FakeCall* record(const char* op, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0) {
  if (g_count >= FakeDriver_kCalls) return nullptr;
  FakeCall* c = &g_calls[g_count++];
  *c = FakeCall{};
  std::snprintf(c->op, sizeof c->op, "%s", op);
  c->arg[0] = a0, c->arg[1] = a1, c->arg[2] = a2, c->arg[3] = a3, c->arg[4] = a4;
  return c;
}

void vertices(const char* op, std::initializer_list<const BraxelVertex*> vs) {
  FakeCall* c = record(op);
  if (!c) return;
  for (const BraxelVertex* v : vs) {
    if (v) c->v[c->vertices] = *v;
    c->vertices++;
  }
}

// What the folder's environment held when the loader ran this driver's
// constructor.
__attribute__((constructor)) void onload() {
  const char* v = std::getenv("KORVAL_FAKEDRV_ONLOAD");
  std::snprintf(g_envatload, sizeof g_envatload, "%s", v ? v : "(unset)");
  listmodes();
}

int g_restores = 0;

// Counts unloads in the environment, so a test sees the file go again;
// with KORVAL_FAKEDRV_LOGFILE set, also leaves the start of the log and
// the number of restores in that file, for a test that runs the program.
__attribute__((destructor)) void onunload() {
  if (const char* name = std::getenv("KORVAL_FAKEDRV_LOGFILE")) {
    if (std::FILE* f = std::fopen(name, "w")) {
      std::fprintf(f, "%s\nrestores=%d\n", g_log, g_restores);
      std::fclose(f);
    }
  }
  const char* v = std::getenv("KORVAL_FAKEDRV_UNLOADS");
  char n[32];
  std::snprintf(n, sizeof n, "%d", (v ? std::atoi(v) : 0) + 1);
  setenv("KORVAL_FAKEDRV_UNLOADS", n, 1);
}

}  // namespace

FAKE_EXPORT const char* FakeDriver_Log() { return g_log; }
FAKE_EXPORT void FakeDriver_Clear() {
  g_used = 0;
  g_log[0] = 0;
  g_count = 0;
  g_textures = 0;
  std::memset(g_state, 0, sizeof g_state);
}
FAKE_EXPORT const FakeCall* FakeDriver_Calls(int32_t* count) {
  *count = g_count;
  return g_calls;
}
FAKE_EXPORT const char* FakeDriver_EnvAtLoad() { return g_envatload; }
// The capability record about answers from now on (null: the empty one).
FAKE_EXPORT void FakeDriver_SetCaps(const BraxelCaps* caps) { g_about = caps ? caps : &g_caps; }

FAKE_EXPORT const BraxelCaps* BRAXEL_about() {
  note("about;");
  return g_about;
}
FAKE_EXPORT int32_t BRAXEL_is() { return note("is;"), 1; }
FAKE_EXPORT int32_t BRAXEL_init() { return note("init;"), 1; }
FAKE_EXPORT int32_t BRAXEL_restore() { return g_restores++, note("restore;"), 1; }
FAKE_EXPORT int32_t BRAXEL_selectdisplay(int32_t a) { return note("selectdisplay(%d);", a), 1; }
FAKE_EXPORT int32_t BRAXEL_setvideomode(int32_t m, int32_t b, int32_t d) {
  return note("setvideomode(%d,%d,%d);", m, b, d), 1;
}
FAKE_EXPORT BraxelTexture BRAXEL_talloc(int32_t w, int32_t h, int32_t f, int32_t p, int32_t l) {
  note("talloc(%d,%d,%d,%d,%d);", w, h, f, p, l);
  record("talloc", w, h, f, p, l);
  return FakeDriver_kFirstTexture + FakeDriver_kTextureStep * g_textures++;
}
FAKE_EXPORT BraxelTexture BRAXEL_tupdate(BraxelTexture t, const void* texels, const uint32_t* palette) {
  note("tupdate(%lx,%s,%s);", static_cast<unsigned long>(t), texels ? "texels" : "null", palette ? "palette" : "null");
  // The first texel word and palette entry, so a test sees what went up.
  uint32_t first = 0;
  if (texels) std::memcpy(&first, texels, sizeof first);
  record("tupdate", static_cast<intptr_t>(t), texels ? static_cast<intptr_t>(first) : -1,
         palette ? static_cast<intptr_t>(palette[0]) : -1);
  return t;
}
FAKE_EXPORT int32_t BRAXEL_treset() { return note("treset;"), record("treset"), 1; }
FAKE_EXPORT int32_t BRAXEL_window(int32_t t) { return note("window(%d);", t), 1; }
FAKE_EXPORT int32_t BRAXEL_clearwindow() { return note("clearwindow;"), record("clearwindow"), 1; }
FAKE_EXPORT int32_t BRAXEL_flushwindow() { return note("flushwindow;"), record("flushwindow"), 1; }
FAKE_EXPORT int32_t BRAXEL_pageflip() { return note("pageflip;"), 1; }
FAKE_EXPORT int32_t BRAXEL_sync(int32_t w) { return note("sync(%d);", w), 1; }
FAKE_EXPORT int32_t BRAXEL_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return note("clip(%d,%d,%d,%d);", x0, y0, x1, y1), record("clip", x0, y0, x1, y1), 1;
}
FAKE_EXPORT int32_t BRAXEL_setstate(int32_t key, intptr_t value) {
  note("setstate(%d,%ld);", key, static_cast<long>(value));
  record("setstate", key, value);
  g_state[key & 1023] = value;
  return 1;
}
#ifndef FAKEDRV_OMIT_GETSTATE
FAKE_EXPORT intptr_t BRAXEL_getstate(int32_t key) { return note("getstate(%d);", key), g_state[key & 1023]; }
#endif
FAKE_EXPORT int32_t BRAXEL_settexture(BraxelTexture t) {
  return note("settexture(%lx);", static_cast<unsigned long>(t)), record("settexture", static_cast<intptr_t>(t)), 1;
}
FAKE_EXPORT BraxelLock* BRAXEL_lockwindow() { return note("lockwindow;"), nullptr; }
FAKE_EXPORT int32_t BRAXEL_unlockwindow(BraxelLock*) { return note("unlockwindow;"), 1; }
FAKE_EXPORT int32_t BRAXEL_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void*) {
  return note("readrect(%d,%d,%d,%d);", x, y, w, h), 1;
}
FAKE_EXPORT int32_t BRAXEL_writerect(int32_t, int32_t, int32_t, int32_t, void*) { return note("writerect;"), 1; }
#ifndef FAKEDRV_OMIT_DRAWQUAD
FAKE_EXPORT int32_t BRAXEL_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                                    const BraxelVertex* d) {
  vertices("drawquad", {a, b, c, d});
  return note("drawquad(%g);", a ? static_cast<double>(a->x) : -1.0), 1;
}
#endif
FAKE_EXPORT int32_t BRAXEL_drawquadmesh(int32_t n, const BraxelVertex*, const void*) {
  return note("drawquadmesh(%d);", n), record("drawquadmesh", n), 1;
}
FAKE_EXPORT int32_t BRAXEL_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  vertices("drawtri", {a, b, c});
  return note("drawtri(%g);", a ? static_cast<double>(a->x) : -1.0), 1;
}
FAKE_EXPORT int32_t BRAXEL_drawline(const BraxelVertex* a, const BraxelVertex* b) {
  vertices("drawline", {a, b});
  return note("drawline(%g);", a ? static_cast<double>(a->x) : -1.0), 1;
}
FAKE_EXPORT int32_t BRAXEL_drawpoint(const BraxelVertex*) { return note("drawpoint;"), 1; }
