// The built module, loaded by file name and bound by export name as the
// game binds it, playing through SDL's dummy output.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "include/isnd.h"

namespace {

int g_fills = 0;
int g_ticks = 0;
int32_t g_frames = 0;
void fill(void*, int32_t frames) {
  g_fills++;
  g_frames += frames;
}
void tick() { g_ticks++; }

template <typename Fn>
Fn bind(void* module, const char* name) {
  return reinterpret_cast<Fn>(dlsym(module, name));
}

TEST(Module, BindsSixExportsByNameAndPlays) {
  void* module = dlopen(XUNSND_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto version = bind<iSNDdllversionFn>(module, ISND_DLLVERSION);
  auto setfunctions = bind<iSNDdirectsetfunctionsFn>(module, ISND_DIRECTSETFUNCTIONS);
  auto caps = bind<iSNDdirectcapsFn>(module, ISND_DIRECTCAPS);
  auto start = bind<iSNDdirectstartFn>(module, ISND_DIRECTSTART);
  auto stop = bind<iSNDdirectstopFn>(module, ISND_DIRECTSTOP);
  auto serve = bind<iSNDdirectserveFn>(module, ISND_DIRECTSERVE);
  ASSERT_TRUE(version && setfunctions && caps && start && stop && serve);
  // The driver's own names stay inside.
  EXPECT_EQ(dlsym(module, "iSNDdirecterror"), nullptr);

  EXPECT_EQ(version(), 0x60002);
  setfunctions(fill, nullptr, tick, nullptr);
  // SDL's output takes every rate.
  EXPECT_EQ(caps(nullptr), 0x3E0F);
  ASSERT_EQ(start(0x808, nullptr), 0);
  // The first serve fills 20 ms whatever the output has taken so far.
  serve();
  EXPECT_GE(g_frames, 432);
  EXPECT_GE(g_ticks, 2);
  EXPECT_GE(g_fills, g_ticks);
  EXPECT_EQ(stop(), 0);
  int fills = g_fills;
  serve();
  EXPECT_EQ(g_fills, fills);
  EXPECT_EQ(dlclose(module), 0);
}

}  // namespace
