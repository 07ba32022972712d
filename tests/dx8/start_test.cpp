// Start-up, the mode list and mode switch, the state store and its
// defaults, the capability record and device report, and the environment
// overrides of both.
#include <cstring>

#include "platform/d3d8.h"
#include "tests/dx8/host.h"

using namespace dx8test;

namespace {

const Api& A() { return host().api; }

float asfloat(intptr_t v) {
  uint32_t b = static_cast<uint32_t>(v);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

}  // namespace

TEST(Dx8Start, ModuleLoadsWithEveryExportAndListsModesAtInit) {
  Open();
  EXPECT_EQ(A().resolved, 47);
  EXPECT_EQ(A().is(), 100);
  // about before init: no modes yet.
  EXPECT_EQ(host().modeCountBeforeInit, 0u);
  Init();
  const BraxelCaps* c = A().about();
  ASSERT_GE(c->modeCount, 2u);
  const BraxelMode& empty = c->modes[0];
  EXPECT_EQ(empty.width | empty.height | empty.bits | empty.flags, 0u);
  const BraxelMode& one = c->modes[1];
  EXPECT_EQ(one.width, 640u);
  EXPECT_EQ(one.height, 480u);
  EXPECT_EQ(one.bits, 16u);
  EXPECT_EQ(one.format, static_cast<uint32_t>(BRAXEL_kFormat565));
  EXPECT_EQ(one.flags, 1u);
  // Every listed mode is distinct and at least 640x480.
  for (uint32_t i = 2; i < c->modeCount; i++) {
    const BraxelMode& m = c->modes[i];
    EXPECT_GE(m.width, 640u);
    EXPECT_GE(m.height, 480u);
    for (uint32_t j = 2; j < i; j++)
      EXPECT_FALSE(c->modes[j].width == m.width && c->modes[j].height == m.height && c->modes[j].bits == m.bits);
  }
  // The handlers went to the host at init.
  EXPECT_NE(A().selectdisplay(0), 0);
  EXPECT_NE(A().selectdisplay(1), 0);  // only the first call selects
  std::lock_guard<std::mutex> l(host().lock);
  bool set = false, restore = false;
  for (auto& e : host().handlers) {
    set |= e.first == BRAXEL_kMsgSetVideoMode;
    restore |= e.first == BRAXEL_kMsgRestore;
  }
  EXPECT_TRUE(set);
  EXPECT_TRUE(restore);
}

TEST(Dx8Start, TheModeSwitchRunsOnTheWindowThreadAndBadIndicesMeanMode1) {
  Init();
  for (int32_t mode : {0, 300, -4}) {
    int before = host().handlerCalls;
    ASSERT_EQ(A().setvideomode(mode, 2, 1), 1);
    EXPECT_EQ(host().handlerCalls, before + 1);
    EXPECT_EQ(host().handlerThread, host().windowThread);
    EXPECT_EQ(A().getstate(BRAXEL_DISPLAYMODE), 1);
    BraxelLock* l = A().lockwindow();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->width, 640u);
    EXPECT_EQ(l->height, 480u);
    EXPECT_EQ(l->format, static_cast<uint32_t>(BRAXEL_kFormat565));
    EXPECT_EQ(A().unlockwindow(l), 1);
  }
  // After a switch with a depth buffer and one back buffer the buffer
  // counts say so.
  const BraxelCaps* c = A().about();
  EXPECT_EQ(c->modes[1].buffers, 3u);
  EXPECT_EQ(c->modes[1].buffersDepth, 2u);
  EXPECT_EQ(c->modes[0].buffers, 0u);
  EXPECT_EQ(A().getstate(BRAXEL_LOCKRECORD) != 0, true);
}

TEST(Dx8Start, AWindowedSwitchTakesTheDesktopDepthAndTheSmallerSize) {
  Init();
  // The offscreen desktop is 32 bits deep: a windowed 16-bit mode gets a
  // 32-bit back buffer, no bigger than the desktop.
  int32_t mode = ModeIndex(800, 600, 16);
  ASSERT_GT(mode, 0);
  A().setstate(BRAXEL_WINDOWED, 1);
  ASSERT_EQ(A().setvideomode(mode, 2, 1), 1);
  BraxelLock* l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->width, 800u);
  EXPECT_EQ(l->height, 600u);
  EXPECT_EQ(l->format, static_cast<uint32_t>(BRAXEL_kFormat8888));
  A().unlockwindow(l);
  // Gamma is refused in a window.
  EXPECT_EQ(A().setstate(BRAXEL_GAMMA, 0x3F800000), 0);
  A().setstate(BRAXEL_WINDOWED, 0);
  ASSERT_EQ(A().setvideomode(mode, 2, 1), 1);
  l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->format, static_cast<uint32_t>(BRAXEL_kFormat565));
  A().unlockwindow(l);
  EXPECT_EQ(A().setstate(BRAXEL_GAMMA, 0x3F800000), 1);
}

TEST(Dx8Start, DefaultsAfterEveryModeSwitch) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  // Disturb some, switch again: the defaults return.
  A().setstate(BRAXEL_CULL, 2);
  A().setstate(BRAXEL_ALPHATEST, 99);
  A().setstate(BRAXEL_INDEXSIZE, 2);
  intptr_t switches = A().getstate(BRAXEL_MODESWITCHES);
  int32_t mode = Switch(640, 480, 32);
  EXPECT_EQ(A().getstate(BRAXEL_MODESWITCHES), switches + 1);
  struct Case {
    int32_t key;
    intptr_t value;
  };
  const Case cases[] = {
      {BRAXEL_CULL, 1},         {BRAXEL_FILTER, 1},          {BRAXEL_SHADE, 1},           {BRAXEL_TRANSPARENCY, 2},
      {BRAXEL_ALPHATEST, 16},   {BRAXEL_ALPHACMP, 4},        {BRAXEL_MIPMAP, 1},          {BRAXEL_BACKGROUNDCOLOUR, 0},
      {BRAXEL_FOGCOLOUR, -1},   {BRAXEL_FOGZFAR, 1065353216}, {BRAXEL_INDEXSIZE, 4},      {BRAXEL_ALPHA, 0},
      {BRAXEL_TEXTURECLAMP, 0}, {BRAXEL_DEPTHBIAS, 0},       {BRAXEL_VERTEXFORMAT, 0},    {BRAXEL_TEXTUREBLEND, 0},
      {BRAXEL_StateArg(BRAXEL_TEXTUREBLEND, 1), 2},         {BRAXEL_FLATFANS, 1},        {BRAXEL_LINEWIDTH, 1},
      {BRAXEL_DISPLAYMODE, mode}, {BRAXEL_DEPTHBUFFER, 1},   {BRAXEL_DEPTHCMP, 3},        {BRAXEL_LOG, 1},
      {BRAXEL_FLIPRATE, 1},     {BRAXEL_DEPTHCLEAR, 0x3F800000},
      // Refused keys are never recorded.
      {BRAXEL_HINT, 0},         {BRAXEL_BACKBUFFERTYPE, 0},  {BRAXEL_LINEDOUBLE, 0},      {BRAXEL_STENCILBUFFER, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(A().getstate(c.key), c.value) << "key " << c.key;
  EXPECT_EQ(A().getstate(900), -1);
  EXPECT_EQ(A().getstate(300), 0);
}

TEST(Dx8Start, TheStoreKeepsAcceptedValuesPerStageAndRefusesWhatTheDeviceCannot) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  // A per-stage key records in its own cell; a refused key records nothing.
  EXPECT_EQ(A().setstate(BRAXEL_StateArg(BRAXEL_MAGFILTER, 3), 0), 1);
  EXPECT_EQ(A().getstate(BRAXEL_StateArg(BRAXEL_MAGFILTER, 3)), 0);
  EXPECT_EQ(A().setstate(BRAXEL_StateArg(BRAXEL_MAGFILTER, 3), 1), 1);
  EXPECT_EQ(A().getstate(BRAXEL_StateArg(BRAXEL_MAGFILTER, 3)), 1);
  EXPECT_EQ(A().getstate(BRAXEL_MAGFILTER), 0);
  EXPECT_EQ(A().setstate(300, 5), 0);
  EXPECT_EQ(A().getstate(300), 0);
  // A high word of 9 is stage 0.
  EXPECT_EQ(A().setstate(BRAXEL_TEXTURECLAMPU | (9 << 16), 2), 1);
  EXPECT_EQ(A().getstate(BRAXEL_TEXTURECLAMPU), 2);
  // Recipe 3 changes the stage but is not recorded.
  EXPECT_EQ(A().setstate(BRAXEL_TEXTUREBLEND, 3), 0);
  EXPECT_EQ(A().getstate(BRAXEL_TEXTUREBLEND), 0);
  // Depth bias is clamped before it is recorded.
  EXPECT_EQ(A().setstate(BRAXEL_DEPTHBIAS, 40), 1);
  EXPECT_EQ(A().getstate(BRAXEL_DEPTHBIAS), 16);
  // Keys and values outside the table.
  for (int32_t key : {0, 43, 49, 50, 51, 75, 76, 304, 305, 9999})
    EXPECT_EQ(A().setstate(key, 1), 0) << "key " << key;
  EXPECT_EQ(A().setstate(BRAXEL_CULL, 3), 0);
  EXPECT_EQ(A().setstate(BRAXEL_SHADE, 3), 0);
  EXPECT_EQ(A().setstate(BRAXEL_MIPMAP, 2), 0);
  EXPECT_EQ(A().setstate(BRAXEL_INDEXSIZE, 3), 0);
  EXPECT_EQ(A().setstate(BRAXEL_PRIMITIVESTRIDE, 0), 0);
  EXPECT_EQ(A().setstate(BRAXEL_TEXTURESTAGE0 + 2, 0), 0);
  EXPECT_EQ(A().setstate(BRAXEL_TEXTURESTAGE0 + 2, 0x1234560), 0);  // no live texture
  // No stencil buffer: the stencil keys are refused.
  EXPECT_EQ(A().setstate(BRAXEL_STENCILBUFFER, 1), 0);
  // The state-change callback sees every recorded change.
  static std::vector<std::pair<int32_t, intptr_t>> seen;
  seen.clear();
  A().setstate(BRAXEL_STATECALLBACK,
               reinterpret_cast<intptr_t>(+[](int32_t k, intptr_t v) { seen.push_back({k, v}); }));
  A().setstate(BRAXEL_StateArg(BRAXEL_FILTER, 1), 0);
  A().setstate(BRAXEL_CULL, 7);  // refused
  A().setstate(BRAXEL_STATECALLBACK, 0);
  // Its own key first, then the filter; nothing for the refused key.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, BRAXEL_STATECALLBACK);
  EXPECT_EQ(seen[1].first, BRAXEL_FILTER);
  EXPECT_EQ(seen[1].second, 0);
}

TEST(Dx8Start, WithoutADepthBufferDepthBufferIsRefusedBothWays) {
  // The store keeps what it last accepted: the switch's defaults are
  // refused on a mode without depth and record nothing.
  ASSERT_GT(Switch(640, 480, 32, 1), 0);
  A().setstate(BRAXEL_DEPTHBUFFER, 0);
  ASSERT_GT(Switch(640, 480, 32, 0), 0);
  EXPECT_EQ(A().getstate(BRAXEL_DEPTHBUFFER), 0);
  EXPECT_EQ(A().setstate(BRAXEL_DEPTHBUFFER, 1), 0);
  EXPECT_EQ(A().setstate(BRAXEL_DEPTHBUFFER, 2), 0);
  EXPECT_EQ(A().getstate(BRAXEL_DEPTHBUFFER), 0);
  BraxelDeviceInfo info{};
  EXPECT_EQ(A().setstate(BRAXEL_DEVICEINFO, reinterpret_cast<intptr_t>(&info)), 1);
  EXPECT_EQ(info.word[5], 0u);
  ASSERT_GT(Switch(640, 480, 32, 1), 0);
  EXPECT_EQ(A().setstate(BRAXEL_DEVICEINFO, reinterpret_cast<intptr_t>(&info)), 1);
  EXPECT_EQ(info.word[5], 1u);
  // No w-buffer here: 2 sets the depth test up as 1 and is refused.
  EXPECT_EQ(A().setstate(BRAXEL_DEPTHBUFFER, 2), 0);
}

TEST(Dx8Start, EnvironmentOverridesTheDefaultsFirstByDx8ThenByBraxelNames) {
  EnvScope env;
  env.set("DX8_CULL", "0");
  env.set("BRAXEL_CULL", "2");
  env.set("BRAXEL_ALPHATEST", "100");
  env.set("DX8_BACKGROUNDCOLOUR", "255");
  env.set("BRAXEL_INDEXSIZE", "2x");  // leading digits count
  env.set("DX8_FOGCOLOUR", "junk");   // no digits: 0
  ASSERT_GT(Switch(640, 480, 32), 0);
  EXPECT_EQ(A().getstate(BRAXEL_CULL), 0);
  EXPECT_EQ(A().getstate(BRAXEL_ALPHATEST), 100);
  EXPECT_EQ(A().getstate(BRAXEL_BACKGROUNDCOLOUR), 255);
  EXPECT_EQ(A().getstate(BRAXEL_INDEXSIZE), 2);
  EXPECT_EQ(A().getstate(BRAXEL_FOGCOLOUR), 0);
  // The override is in force: the clear colour is the overridden one.
  A().window(2);
  A().clearwindow();
  Picture p = Read();
  EXPECT_EQ(p.rgb(10, 10), 0x0000FFu);
}

TEST(Dx8Start, CapabilityRecordAndDeviceReport) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  const BraxelCaps* c = A().about();
  EXPECT_EQ(c->signature, 0x44334438u);
  EXPECT_EQ(c->size, sizeof(BraxelCaps));
  EXPECT_EQ(c->version, 115u);
  EXPECT_EQ(c->flags & (BRAXEL_kCapLineWidth | BRAXEL_kCapWindowed | BRAXEL_kCapBit8),
            static_cast<uint32_t>(BRAXEL_kCapLineWidth | BRAXEL_kCapWindowed | BRAXEL_kCapBit8));
  EXPECT_EQ(c->flags & (BRAXEL_kCapSoftware | BRAXEL_kCapGlobalClut | BRAXEL_kCapTrilinear2Pass), 0u);
  EXPECT_EQ(c->texturewidthmin, 1u);
  EXPECT_EQ(c->textureheightmin, 1u);
  EXPECT_EQ(c->texturewidthmax, static_cast<uint32_t>(plat::gpu::limits().maxTextureSize));
  EXPECT_EQ(c->texturewidthmultiple, 1u);
  EXPECT_EQ(c->clipalign, 0u);
  EXPECT_EQ(c->formatCount, 34u);
  // Colour formats the 3D core samples; depth, YUV and bump formats not.
  for (int f : {2, 3, 4, 5, 6, 7, 8, 11, 23, 25, 26}) EXPECT_EQ(c->formats[f], 1u) << f;
  for (int f : {0, 1, 9, 10, 15, 16, 18, 27, 28, 30, 31, 33}) EXPECT_EQ(c->formats[f], 0u) << f;
  EXPECT_EQ(c->paletteKindCount, 10u);
  for (uint32_t k = 0; k < 10; k++) EXPECT_EQ(c->paletteKinds[k], k == 4 ? 4u : 0u);
  EXPECT_EQ(c->numstages, 2u);
  EXPECT_STREQ(c->name, "DX8 BRAXEL");
  EXPECT_EQ(c->subtype, 0u);
  EXPECT_GT(c->textureramsize, 0u);
  EXPECT_EQ(c->textureramtype, 0u);
  ASSERT_NE(c->buildText, nullptr);
  EXPECT_EQ(c->dxversion, 8u);

  BraxelDeviceInfo info;
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(A().setstate(BRAXEL_DEVICEINFO, reinterpret_cast<intptr_t>(&info)), 1);
  EXPECT_EQ(A().setstate(BRAXEL_DEVICEINFO, 0), 0);
  const uint32_t* w = info.word;
  EXPECT_EQ(w[0], 1u);   // hardware
  EXPECT_EQ(w[5], 1u);   // depth buffer
  EXPECT_EQ(w[6], 1u);
  EXPECT_EQ(w[11], 1u);  // w-fog
  EXPECT_EQ(w[16], 0x4000u);
  EXPECT_EQ(w[22], 8u);
  EXPECT_EQ(w[28], 0x200u);
  EXPECT_EQ(w[32], 1u);  // render to texture
  EXPECT_EQ(w[33], 1u);
  EXPECT_EQ(w[34], c->texturewidthmax);
  EXPECT_EQ(w[41], 2u);
  EXPECT_EQ(w[1] | w[2] | w[3] | w[4] | w[7] | w[9] | w[14] | w[21], 0u);
  EXPECT_EQ(asfloat(w[44]), -16384.0f);
  float band[4] = {};
  EXPECT_EQ(A().setstate(BRAXEL_GUARDBAND, reinterpret_cast<intptr_t>(band)), 1);
  EXPECT_EQ(band[2], 16384.0f);
  EXPECT_EQ(A().setstate(BRAXEL_GUARDBAND, 0), 0);
  void* device = nullptr;
  EXPECT_EQ(A().setstate(BRAXEL_DEVICE, reinterpret_cast<intptr_t>(&device)), 1);
  EXPECT_NE(device, nullptr);
}

TEST(Dx8Start, EnvironmentOverridesTheCapabilityRecordAtEveryAbout) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  {
    EnvScope env;
    env.set("DX8_numstages", "1");
    env.set("BRAXEL_version", "104");
    env.set("DX8_texturesquare", "3");  // bit 0 of the value
    env.set("BRAXEL_windowed", "0");
    env.set("DX8_texturewidthmax", "256");
    const BraxelCaps* c = A().about();
    EXPECT_EQ(c->numstages, 1u);
    EXPECT_EQ(c->version, 104u);
    EXPECT_NE(c->flags & BRAXEL_kCapTextureSquare, 0u);
    EXPECT_EQ(c->flags & BRAXEL_kCapWindowed, 0u);
    EXPECT_EQ(c->texturewidthmax, 256u);
    // The device itself is unchanged: stage 1 still combines.
    BraxelDeviceInfo info{};
    A().setstate(BRAXEL_DEVICEINFO, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.word[41], 2u);
  }
  const BraxelCaps* c = A().about();
  EXPECT_EQ(c->numstages, 2u);
  EXPECT_EQ(c->version, 115u);
  // The version key changes what about reports, not the key numbering.
  A().setstate(BRAXEL_APIVERSION, 104);
  EXPECT_EQ(A().about()->version, 104u);
  EXPECT_EQ(A().setstate(BRAXEL_ALPHA, 1), 1);
  A().setstate(BRAXEL_APIVERSION, 115);
}

TEST(Dx8Start, RestoreReturnsToLoadedAndACardFamilyComesFromTheAdapter) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  EXPECT_EQ(A().restore(), 1);
  EXPECT_EQ(A().restore(), 0);
  EXPECT_EQ(A().lockwindow(), nullptr);
  host().initialised = false;
  {
    // A card the family table knows: no guard band, field 29, projection
    // left alone.
    EnvScope env;
    env.set("KORVAL_ADAPTER_ID", "5333:9102");
    ASSERT_GT(Switch(640, 480, 32), 0);
    EXPECT_EQ(A().about()->subtype, 21u);
    BraxelDeviceInfo info{};
    A().setstate(BRAXEL_DEVICEINFO, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.word[29], 1u);
    EXPECT_EQ(info.word[44], 0u);
    float band[4];
    EXPECT_EQ(A().setstate(BRAXEL_GUARDBAND, reinterpret_cast<intptr_t>(band)), 0);
    EXPECT_EQ(A().restore(), 1);
    host().initialised = false;
  }
  {
    EnvScope env;
    env.set("KORVAL_ADAPTER_ID", "10de:0020");  // no render to texture
    ASSERT_GT(Switch(640, 480, 32), 0);
    EXPECT_EQ(A().about()->subtype, 4u);
    EXPECT_EQ(A().createwindow(32, 32, BRAXEL_kFormat8888, 0), 0);
    EXPECT_EQ(A().restore(), 1);
    host().initialised = false;
  }
  {
    EnvScope env;
    env.set("KORVAL_ADAPTER_ID", "1002:4742");  // one stage, no w-fog
    ASSERT_GT(Switch(640, 480, 32), 0);
    EXPECT_EQ(A().about()->subtype, 14u);
    EXPECT_EQ(A().about()->numstages, 1u);
    EXPECT_EQ(A().setstate(BRAXEL_FOGMODE, 1), 0);
    EXPECT_EQ(A().restore(), 1);
    host().initialised = false;
  }
  ASSERT_GT(Switch(640, 480, 32), 0);
  EXPECT_EQ(A().about()->subtype, 0u);
}

TEST(Dx8Start, AWindowThreadThatDoesNotAnswerInTimeLeavesTheModeAsItWas) {
  ASSERT_GT(Switch(800, 600, 32), 0);
  int32_t small = ModeIndex(640, 480, 16);
  host().holdMessages = true;
  uint32_t start = plat::clock_ms();
  EXPECT_EQ(A().setvideomode(small, 2, 1), 0);
  EXPECT_GE(plat::clock_ms() - start, 10000u);
  // The answer that comes after the time-out changes nothing.
  int calls = host().handlerCalls;
  host().holdMessages = false;
  plat::window_post(host().window, kMsgRelease, 0, 0);
  for (int i = 0; i < 200 && host().handlerCalls == calls; i++) plat::sleep_ms(10);
  EXPECT_EQ(host().handlerCalls, calls + 1);
  BraxelLock* l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->width, 800u);
  EXPECT_EQ(l->format, static_cast<uint32_t>(BRAXEL_kFormat8888));
  A().unlockwindow(l);
  // And the next switch runs as usual.
  EXPECT_EQ(A().setvideomode(small, 2, 1), 1);
  l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->width, 640u);
  A().unlockwindow(l);
}

TEST(Dx8Start, GammaScalesTheDevicesFirstRampInFullScreen) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  plat::d3d8::Device* device = nullptr;
  ASSERT_EQ(A().setstate(BRAXEL_DEVICE, reinterpret_cast<intptr_t>(&device)), 1);
  ASSERT_NE(device, nullptr);
  struct Case {
    float gamma;
    uint32_t entry[3];  // entries 1, 128 and 255
  };
  // The first ramp is i * 257; scaled, rounded, capped at 65535; g is held
  // to 0..4.
  const Case cases[] = {{1.0f, {257, 32896, 65535}},
                        {0.5f, {129, 16448, 32768}},
                        {2.0f, {514, 65535, 65535}},
                        {9.0f, {1028, 65535, 65535}},
                        {-1.0f, {0, 0, 0}}};
  for (const Case& c : cases) {
    ASSERT_EQ(A().setstate(BRAXEL_GAMMA, plat::d3d8::float_bits(c.gamma)), 1);
    uint16_t ramp[3][256];
    device->gamma_ramp(ramp);
    const int at[3] = {1, 128, 255};
    for (int k = 0; k < 3; k++)
      for (int ch = 0; ch < 3; ch++) EXPECT_EQ(ramp[ch][at[k]], c.entry[k]) << c.gamma << " entry " << at[k];
  }
  A().setstate(BRAXEL_GAMMA, plat::d3d8::float_bits(1.0f));
}
