// The Direct3D 8 rendering driver: shared state of its parts. The exports
// (include/braxel.h) are the only visible symbols of the module; the 3D
// device layer it drives (platform/d3d8) and the platform's window and
// kernel calls are the host process's own, resolved when it is loaded.
#pragma once

#include <cstdint>

#include "include/braxel.h"
#include "platform/d3d8.h"

#define DX8_EXPORT extern "C" __attribute__((visibility("default")))

// Exports the driver calls itself.
DX8_EXPORT int32_t BRAXEL_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
DX8_EXPORT int32_t BRAXEL_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                                   const BraxelVertex* d);
DX8_EXPORT int32_t BRAXEL_drawline(const BraxelVertex* a, const BraxelVertex* b);
DX8_EXPORT int32_t BRAXEL_drawpoint(const BraxelVertex* a);

namespace dx8 {

namespace d3d = plat::d3d8;

constexpr int32_t kMaxModes = 256;
constexpr int32_t kMaxAdapters = 8;
constexpr uint32_t kBufferVertices = 65535;
constexpr uint32_t kBufferBytes = kBufferVertices * 40;
constexpr int32_t kMaxPending = 10000;
constexpr int32_t kFirstExtraTarget = 8;
constexpr int32_t kMaxTargets = 256;
constexpr uint32_t kNoPalette = 0xFFFF;

// A texture record; BraxelTexture points at one.
struct Texture {
  uint32_t reserved0;
  int32_t width;
  int32_t height;
  uint32_t format;  // talloc's format index
  int32_t paletteKind;
  uint32_t levels;
  uint32_t stage;
  Texture* next;
  uint32_t bytesPerTexel;
  d3d::Format d3dFormat;
  uint32_t state;  // 2 once the device texture exists
  uint32_t alpha;
  d3d::Texture* texture;
  uint32_t palette;  // kNoPalette for none
  uint32_t reserved1;
};

struct Pending {
  d3d::Primitive type;
  uint32_t primitives;
  uint32_t vertices;
};

struct ExtraTarget {
  d3d::Texture* texture;
  d3d::Surface* depth;
  Texture record;
};

struct StageCaps {
  bool dot3, bump, bumpLuminance;
};

// What the device offers, read after each device creation.
struct DeviceCaps {
  bool read;
  bool depthBuffer, stencilBuffer;
  bool wbuffer, wfog, dither, anisotropy, lodBias, linearMip, independentUV, gamma, specular;
  uint32_t maxAnisotropy;
  uint32_t stages;     // texture stages combined in one pass
  uint32_t memories;   // separate texture memories, at least 1
  uint32_t maxPrimitives;
  uint32_t textureOps;
  StageCaps stage[8];
  float guardBand[4];
};

struct Driver {
  // Device and display.
  bool initialised;
  bool createDevice = true;
  bool displaySelected;
  uint32_t adapter;
  int32_t adapterCount;
  char adapters[kMaxAdapters][80];
  char adapterName[80];
  BraxelMode modes[kMaxModes];
  int32_t modeCount;
  d3d::Device* device;
  d3d::PresentParams params;
  int32_t depthRequest;  // 0, 16 or 32 bits
  d3d::Format depthFormat;
  d3d::Format lastBackFormat;
  int32_t screenWidth, screenHeight;
  uint32_t textureMemory;
  uint32_t formatTable[BRAXEL_kFormatCount];
  uint32_t paletteKinds[10];

  // Render targets and the lock.
  d3d::Surface* backBuffer;
  d3d::Surface* depthSurface;
  d3d::Surface* target;
  d3d::Surface* targetDepth;
  int32_t targetIndex;
  bool depthOnlyClear;
  bool keepDepth;
  ExtraTarget extra[kMaxTargets];
  int32_t extraCount;
  BraxelLock lock;
  d3d::Surface* lockedSurface;
  bool locked;

  // Scene and batching.
  bool inScene;
  d3d::VertexBuffer* buffer;
  Pending pending[kMaxPending];
  int32_t pendingCount;
  uint32_t drawnStart;
  uint32_t written;
  uint32_t vertexSize = 32;
  uint32_t vertexFormat = d3d::kFvfTex1;
  int32_t clip[4];  // x, y, width, height; width 0 the whole target
  bool deviceUsable = true;
  BraxelLostFn lost;
  BraxelWaitFn wait;
  intptr_t waitContext;

  // States.
  intptr_t store[150 * 8];
  uint32_t background;
  uint32_t depthCmp = d3d::kCmpLessEqual;
  uint32_t alphaCmp = d3d::kCmpGreater;
  uint32_t fogColour;
  float fogDensity, fogStart, fogEnd;
  uint8_t fogTable[256];
  uint32_t fogMode;
  bool vertexFog;
  int32_t shade = 1;
  int32_t cull;
  float depthClear = 1.0f;
  int32_t indexSize = 4;
  int32_t primitiveStride;
  BraxelHost host;
  bool hasHost;
  BraxelReportFn report;
  BraxelAllocFn alloc;
  BraxelFreeFn free;
  BraxelStateFn stateCallback;
  void* window;
  int32_t windowed;
  uint16_t initialGamma[3][256];

  // Textures.
  Texture* textures;
  bool outOfTextureMemory;

  // Capabilities.
  DeviceCaps caps;
  BraxelDeviceInfo info;
  uint32_t subtype;
  BraxelCaps about;
};

extern Driver g;
extern const d3d::Format kIndexFormat[BRAXEL_kFormatCount];

// ---- device.cpp
void ReleaseAll();
bool WindowIsForeign();

// ---- state.cpp
int32_t SetState(int32_t arg, intptr_t value);
intptr_t GetState(int32_t arg);
void Record(int32_t key, int32_t stage, intptr_t value);
void ApplyDefaults(int32_t mode, bool created);
void ClearStore();
void ResetFogTable();
void SetRender(d3d::RenderState s, uint32_t v);
void SetStage(uint32_t stage, d3d::StageState s, uint32_t v);
bool EnvInt(const char* name, int32_t* out);

// ---- texture.cpp
int32_t SetTexture(BraxelTexture t);
int32_t ResetTextures();
Texture* FindTexture(BraxelTexture t);
void* Allocate(size_t bytes);
void Release(void* p);

// ---- scene.cpp
void BeginScene();
void Submit();
void EndScene();
void ResetBatch();
bool CreateBuffer();
int32_t DrawRecord(const BraxelPrimitive* p);

// ---- target.cpp
uint32_t PixelCode(d3d::Format f);  // the BraxelLock code of a colour format, 0 for others
int32_t SelectWindow(int32_t index);
BraxelLock* LockWindow();
int32_t UnlockWindow();
void DestroyExtraTargets();
ExtraTarget* FindExtra(BraxelTexture t);

// ---- caps.cpp
void ReadCaps();
uint32_t CardSubtype(uint32_t vendor, uint32_t device, bool* oneStage, bool* noWFog, bool* noTargetTextures);
void Report(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---- cpu.cpp
void DetectProcessor();
void Fill(void* dst, uint32_t pattern, size_t bytes);
void Copy(void* dst, const void* src, size_t bytes);
enum CopyKind { kCopyPlain, kCopyMmx, kCopyStreaming };
CopyKind CopyVariant();

}  // namespace dx8
