// The Direct3D 5 rendering driver: shared state of its parts. Its exports
// (include/braxel.h) are the only visible symbols; the DirectDraw and 3D
// device layers (platform/ddraw, platform/d3d5) and the platform's window
// and kernel calls are the host process's own, resolved at load.
#pragma once

#include <cstdint>

#include "include/braxel.h"
#include "platform/d3d5.h"
#include "platform/ddraw.h"

#define D3D5_EXPORT extern "C" __attribute__((visibility("default")))

D3D5_EXPORT int32_t BRAXEL_restore();
D3D5_EXPORT BraxelLock* BRAXEL_lockwindow();
D3D5_EXPORT int32_t BRAXEL_unlockwindow(BraxelLock* lock);
D3D5_EXPORT int32_t BRAXEL_flushwindow();

namespace plat {
struct Event;
}

namespace d3d5drv {

namespace dd = plat::ddraw;
namespace d3 = plat::d3d5;

constexpr int32_t kMaxDisplays = 10;
constexpr int32_t kMaxModes = 100;
constexpr int32_t kBatchVertices = 253;
constexpr int32_t kFormatIndices = 9;
// Window messages the driver's handlers run on the host's window thread.
enum : uint32_t { kMsgCreate = 1124, kMsgSetMode = 1125, kMsgRelease = 1128 };

struct Texture {
  int32_t width, height;
  int32_t bytesPerTexel;
  int32_t formatRecord;
  int32_t format;
  int32_t paletteKind;
  uint32_t handle;
  Texture* next;
  int32_t alphaKind;
  int32_t alpha;
  dd::Surface* system;
  dd::Surface* surface;
  dd::Palette* palette;
  dd::SurfaceDesc desc;
  int32_t paletteSize;
};

struct Driver {
  // Displays and modes.
  char displays[kMaxDisplays][32];
  int32_t displayCount;
  int32_t selected = -1;
  BraxelCaps caps;
  BraxelMode modes[kMaxModes];
  uint32_t modeCount;
  uint32_t videoMemory;
  bool hardware3d;
  uint32_t formatTable[kFormatIndices];

  // DirectDraw, its surfaces and the device.
  dd::DirectDraw* ddraw;
  dd::Surface* primary;
  dd::Surface* back;
  dd::Surface* depth;
  dd::Surface* current;
  bool backInVideo;
  d3::Device* device;
  uint32_t background;
  int32_t screenWidth, screenHeight;
  int32_t windowed;
  void* windowHandle;
  BraxelHost host;
  bool hasHost;
  plat::Event* event;
  int32_t error;
  int32_t deviceType = 3;
  d3::DeviceDesc hw, emu;
  uint32_t depthBits;
  bool canAntialias;

  // Lock and scene.
  BraxelLock lock;
  bool locked;
  bool inScene;
  bool fatal;

  // Batch and per-vertex extras.
  BraxelVertex batch[kBatchVertices];
  uint16_t indices[kBatchVertices * 2];
  int32_t vertices, indexCount;
  uint8_t fog[256];
  float bias;
  float fogDensity, fogStart, fogEnd;
  intptr_t key401;

  // Textures.
  d3::TextureFormat formats[16];
  int32_t formatCount;
  int32_t formatRecord[8];  // by format index 1 to 7, -1 for none
  Texture* textures;
  Texture* defaultTexture;
  bool outOfTextureMemory;
  int32_t clip[4];
};

extern Driver g;

// ---- device.cpp
// Ends the process; 1 only for a report made while the first is in progress.
int32_t Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReleaseDevice();
bool EnvInt(const char* name, int32_t* out);

// ---- draw.cpp
void BeginScene();
void Submit();
void EndScene();
void ResetTextures();
void EnumerateFormats();
void InitialStates();
int32_t SetTexture(BraxelTexture t);
// The live texture of a handle, or null.
Texture* FindTexture(BraxelTexture h);

}  // namespace d3d5drv
