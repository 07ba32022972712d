// The driver's tests run it as the program does: the module loaded by file
// name and its exports looked up by name, a host record whose window
// thread runs the handlers the driver registers, and the GL context on the
// test's own thread. The driver keeps one state for the process, so one
// host serves every test; each test starts from a fresh mode switch.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "include/braxel.h"
#include "platform/gpu.h"
#include "platform/kernel.h"
#include "platform/module.h"
#include "platform/window.h"

namespace dx8test {

// Every export of the driver, looked up by name.
struct Api {
  BraxelAboutFn about;
  BraxelIsFn is;
  BraxelInitFn init;
  BraxelRestoreFn restore;
  BraxelSelectDisplayFn selectdisplay;
  BraxelSetVideoModeFn setvideomode;
  BraxelTallocFn talloc;
  BraxelTupdateFn tupdate;
  BraxelTresetFn treset;
  BraxelWindowFn window;
  BraxelVoidFn clearwindow, flushwindow, pageflip, idle;
  BraxelSyncFn sync;
  BraxelClipFn clip;
  BraxelSetStateFn setstate;
  BraxelSetTextureFn settexture;
  BraxelLockWindowFn lockwindow;
  BraxelUnlockWindowFn unlockwindow;
  BraxelRectFn readrect, writerect;
  BraxelDrawQuadFn drawquad;
  BraxelMeshFn drawquadmesh, drawtrimesh, drawtristrip, drawtrifan, drawlinemesh, drawlinestrip, drawpointmesh;
  BraxelDrawTriFn drawtri;
  BraxelDrawLineFn drawline;
  BraxelDrawPointFn drawpoint;
  BraxelSeqFn drawpointstrip;
  // Further exports.
  BraxelGetStateFn getstate;
  BraxelTfreeFn tfree;
  BraxelTupdateRectFn tupdaterect;
  BraxelCreateWindowFn createwindow;
  BraxelDestroyWindowFn destroywindow;
  BraxelWindowTextureFn getwindowtexture;
  BraxelDrawSpriteFn drawsprite;
  BraxelMeshFn drawspritemesh;
  BraxelRectPitchFn readrectpitch, writerectpitch;
  BraxelSeqFn drawtristripseq, drawtrifanseq, drawlinestripseq;
  int resolved;  // exports found
};

struct Host {
  plat::Window* window = nullptr;
  plat::Thread* thread = nullptr;
  plat::Event* ready = nullptr;
  uint32_t windowThread = 0;
  std::mutex lock;
  std::vector<std::pair<uint32_t, BraxelWinHandler>> handlers;
  std::atomic<int> handlerCalls{0};
  std::atomic<uint32_t> handlerThread{0};
  // While set, the window thread keeps the driver's messages back; the
  // release message hands them over late.
  std::atomic<bool> holdMessages{false};
  std::atomic<int> displayDepth{0};
  std::atomic<int> displayEnters{0};
  std::vector<std::string> reports;
  BraxelHost record{};
  void* module = nullptr;
  Api api{};
  const BraxelCaps* aboutBeforeInit = nullptr;
  uint32_t modeCountBeforeInit = 0;
  bool initialised = false;
};

Host& host();
constexpr uint32_t kMsgRelease = 0x0401;

// Loads the module and opens the window (once per process).
void Open();
// init and about, when not done since the last restore.
void Init();
// A mode switch to the first usable mode of the size and depth; the mode
// index, or -1 when the list has none.
int32_t ModeIndex(uint32_t width, uint32_t height, uint32_t bits);
int32_t Switch(uint32_t width, uint32_t height, uint32_t bits, int32_t depth = 1);

// ---- Drawing helpers --------------------------------------------------------

BraxelVertex V(float x, float y, uint32_t colour, float z = 0.5f, float oow = 1.0f, float u = 0.0f, float v = 0.0f);
// An axis-aligned quad of one colour, texture coordinates 0 to u1, v1.
void Quad(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f, float oow = 1.0f, float u1 = 1,
          float v1 = 1);

// A whole-target readback of the current target, 32 bits: 0x00RRGGBB, or a
// 16-bit target's 5-6-5 words.
struct Picture {
  uint32_t width = 0, height = 0, format = 0;
  std::vector<uint8_t> bytes;
  uint32_t rgb(uint32_t x, uint32_t y) const;  // 0x00RRGGBB, 16-bit values widened
  uint16_t word(uint32_t x, uint32_t y) const;
};
Picture Read();
// Writes the picture as a PNG file under the build tree's tests/dx8.
void Save(const Picture& p, const char* name);

// Channel distance, for values worked out with rounding.
int Distance(uint32_t a, uint32_t b);

// Draw calls the 3D core made since the context opened.
inline uint64_t DrawCalls() { return plat::gpu::draw_calls(); }

// Sets an environment variable for a scope.
struct EnvScope {
  std::vector<std::string> names;
  void set(const char* name, const char* value) {
    plat::env_set(name, value);
    names.push_back(name);
  }
  ~EnvScope() {
    for (const auto& n : names) plat::env_unset(n.c_str());
  }
};

}  // namespace dx8test
