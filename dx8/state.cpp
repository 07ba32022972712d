// Render states: the keys of setstate turned into device states, the state
// store getstate reads, and the defaults applied after every mode switch
// (each overridable from the environment).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dx8/dx8.h"
#include "platform/kernel.h"

namespace dx8 {

namespace {

// The store's six key ranges, in row order.
constexpr int32_t kRanges[6][2] = {{0, 74}, {100, 110}, {200, 215}, {300, 315}, {400, 415}, {700, 715}};

// Turns a key into a dense row of the store by adding up the widths of the ranges before it. Key
// 205 skips 75 rows for 0 to 74 and 11 for 100 to 110, then adds 5, giving row 91.
int32_t row(int32_t key) {
  int32_t base = 0;
  for (const auto& r : kRanges) {
    if (key >= r[0] && key <= r[1]) return base + key - r[0];
    // Both ends of a range belong to it, hence the extra one; without it the last key of a range
    // would share a row with the first key of the next.
    base += r[1] - r[0] + 1;
  }
  // A key outside the ranges has no row: GetState answers -1 for it and Record skips the store.
  return -1;
}

float asfloat(intptr_t v) { return d3d::bits_float(static_cast<uint32_t>(v)); }
// Direct3D takes float states as the raw bits of the float in a 32-bit value, so floats pass
// through here and not through a numeric cast.
uint32_t bits(float f) { return d3d::float_bits(f); }

// Stage can do operation op (device capability bit op - 1).
bool can(uint32_t stage, uint32_t op) { return stage < g.caps.stages && (g.caps.textureOps & (1u << (op - 1))); }

// The bits of which pick the axes: 1 for U, 2 for V, 3 for both. Any v besides 0 and 1 ends up as
// mirror, so callers check for 0 to 2 first.
void address(uint32_t stage, int which, intptr_t v) {
  uint32_t a = v == 0 ? d3d::kAddrClamp : v == 1 ? d3d::kAddrWrap : d3d::kAddrMirror;
  if (which & 1) SetStage(stage, d3d::kTsAddressU, a);
  if (which & 2) SetStage(stage, d3d::kTsAddressV, a);
}

// Bit 1 of which picks the magnify filter and bit 2 the minify filter. The filter is settled
// before the first SetStage, so a refused value, such as 2 on a device without anisotropy, leaves
// the stage as it was.
int32_t filter(uint32_t stage, int which, intptr_t v) {
  uint32_t f;
  if (v == 0) f = d3d::kFilterPoint;
  else if (v == 1) f = d3d::kFilterLinear;
  else if (v == 2 && g.caps.anisotropy) f = d3d::kFilterAnisotropic;
  else return 0;
  if (which & 1) SetStage(stage, d3d::kTsMagFilter, f);
  if (which & 2) SetStage(stage, d3d::kTsMinFilter, f);
  return 1;
}

// Sets a stage's colour and alpha halves together. An alpha argument of ~0u keeps what the stage
// already has; the colour arguments have no such escape and are written each time.
void stageops(uint32_t s, uint32_t cop, uint32_t c1, uint32_t c2, uint32_t aop, uint32_t a1, uint32_t a2) {
  SetStage(s, d3d::kTsColourOp, cop);
  SetStage(s, d3d::kTsColourArg1, c1);
  SetStage(s, d3d::kTsColourArg2, c2);
  SetStage(s, d3d::kTsAlphaOp, aop);
  if (a1 != ~0u) SetStage(s, d3d::kTsAlphaArg1, a1);
  if (a2 != ~0u) SetStage(s, d3d::kTsAlphaArg2, a2);
}

// Texture blend recipes; the result says whether the recipe is recorded.
int32_t textureblend(uint32_t s, intptr_t v) {
  using namespace d3d;
  const uint32_t T = kArgTexture, C = kArgCurrent, D = kArgDiffuse, F = kArgFactor, keep = ~0u;
  // Stage 0 has no earlier stage to take a result from, so its second alpha argument is the
  // diffuse colour; later stages use the running result.
  const uint32_t f = s == 0 ? D : C;
  switch (v) {
    case 0:
      if (s == 0) {
        stageops(s, kOpModulate, T, D, kOpModulate, T, D);
      } else {
        // On a device with a single stage the later stage is disabled; otherwise it passes its
        // texture through, since the selected first argument is T.
        uint32_t op = g.caps.stages < 2 ? kOpDisable : kOpSelectArg1;
        stageops(s, op, T, C, op, T, C);
      }
      return 1;
    case 1:
      stageops(s, kOpAdd, T, C, kOpAdd, T, f);
      return 0;
    case 2:
      // Disabling a stage also ends the Direct3D cascade there. ApplyDefaults uses this recipe on
      // stage 1 to leave single texturing.
      stageops(s, kOpDisable, T, C, kOpDisable, T, C);
      return 1;
    case 3:
      stageops(s, kOpModulate, T, C, kOpModulate, T, f);
      return 0;
    case 4:
      // The alpha operation selects its first argument, but both arguments are kept, so the alpha
      // result depends on what an earlier recipe left in the stage.
      stageops(s, kOpSubtract, T, C, kOpSelectArg1, keep, keep);
      return 0;
    case 5:
      stageops(s, kOpSelectArg2, T, C, kOpAddSigned, T | kArgComplement, C);
      return 0;
    case 6:
      stageops(s, kOpModulate2x, T, C, kOpModulate2x, T, f);
      return 0;
    case 7:
      stageops(s, kOpModulate4x, T, C, kOpModulate4x, T, f);
      return 0;
    case 8:
      if (s == 0)
        stageops(s, kOpModulate, T, D, kOpModulate, T, D);
      else
        stageops(s, kOpBlendTextureAlpha, T, C, kOpDisable, T, C);
      return 0;
    case 9:
      stageops(s, kOpAddSigned, T, C, kOpAddSigned, T, f);
      return 0;
    case 10:
      // Stage 0 takes the dot product of the texture and the texture factor, and its alpha from
      // the texture. A later stage multiplies that result by the diffuse colour and lets the alpha
      // through.
      if (s == 0)
        stageops(s, kOpDotProduct3, T, F, kOpSelectArg1, T, keep);
      else
        stageops(s, kOpModulate, D, C, kOpSelectArg1, C, keep);
      // The stage has been changed by now whatever the device can do. The capability decides the
      // result alone: 0 makes apply answer -1, so the store keeps the previous recipe.
      return can(s, kOpDotProduct3) ? 1 : 0;
    case 11:
      stageops(s, kOpBumpEnvMap, T, f, kOpDisable, keep, keep);
      return can(s, kOpBumpEnvMap) ? 1 : 0;
    case 12:
      stageops(s, kOpBumpEnvMapLuminance, T, f, kOpDisable, keep, keep);
      return can(s, kOpBumpEnvMapLuminance) ? 1 : 0;
    case 20:
      stageops(s, kOpAdd, T, C, kOpBlendFactorAlpha, T, F);
      return 1;
    case 21:
      stageops(s, kOpBlendFactorAlpha, T, C, kOpSelectArg1, T, C);
      return 1;
    default:
      return 0;
  }
}

// Linear step from t towards n. The difference is taken in signed ints so falling tables work, and
// the cast drops the fraction: 100 to 110 at 0.33 gives 103, and 110 to 100 gives 107.
uint32_t fogfactor(uint8_t t, uint8_t n, double k) {
  return static_cast<uint32_t>(t + static_cast<int>(k * (static_cast<int>(n) - static_cast<int>(t))));
}

// Stretches 64 caller entries to the 256 of g.fogTable, four per input: the entry, two points
// about a third and two thirds of the way, and the next entry. Each group therefore ends on the
// value the next one starts with.
void expandfog(const uint8_t* in) {
  for (int i = 0; i < 64; i++) {
    // The last entry has no successor and is paired with itself, which keeps the read inside the
    // 64 bytes and makes the final four outputs equal.
    uint8_t t = in[i], n = in[i < 63 ? i + 1 : 63];
    g.fogTable[4 * i] = t;
    g.fogTable[4 * i + 1] = static_cast<uint8_t>(fogfactor(t, n, 0.33));
    g.fogTable[4 * i + 2] = static_cast<uint8_t>(fogfactor(t, n, 0.67));
    g.fogTable[4 * i + 3] = n;
  }
}

// Looks up a Direct3D blend factor for 0 to 9. On refusal out is left unwritten, so a caller must
// test the result before using it.
int32_t blendfactor(intptr_t v, uint32_t* out) {
  static const uint32_t k[10] = {d3d::kBlendOne,          d3d::kBlendZero,       d3d::kBlendSrcAlpha,
                                 d3d::kBlendInvSrcAlpha,  d3d::kBlendDestAlpha,  d3d::kBlendInvDestAlpha,
                                 d3d::kBlendSrcColour,    d3d::kBlendDestColour, d3d::kBlendInvSrcColour,
                                 d3d::kBlendInvDestColour};
  if (v < 0 || v > 9) return 0;
  *out = k[v];
  return 1;
}

// Applies a key; 1 accepted, 0 refused, -1 applied but not recorded (a
// result of 0 that still changed the device).
int32_t apply(int32_t key, uint32_t s, intptr_t v) {
  using namespace d3d;
  // Low 32 bits for states that are numbers, colours or float bits. Keys that carry a pointer must
  // use v, which has the full width.
  const uint32_t u = static_cast<uint32_t>(v);
  switch (key) {
    case BRAXEL_TEXTURE:
      return SetTexture(static_cast<BraxelTexture>(v));
    case BRAXEL_CULL:
      if (v < 0 || v > 2) return 0;
      SetRender(kRsCullMode, v == 0 ? kCullNone : v == 1 ? kCullCounterClockwise : kCullClockwise);
      g.cull = static_cast<int32_t>(v);
      return 1;
    case BRAXEL_BACKGROUNDCOLOUR: {
      g.background = u;
      float c[4] = {((u >> 16) & 255) / 255.0f, ((u >> 8) & 255) / 255.0f, (u & 255) / 255.0f, 0.0f};
      // The material is set on the device directly and not through SetRender, so the queued batch
      // has to be sent first or it would be drawn with the new material.
      BeginScene();
      Submit();
      if (g.device) g.device->set_material(c, c);
      return 1;
    }
    case BRAXEL_DEPTHBUFFER:
      if (!g.caps.depthBuffer) return 0;
      if (v == 0) {
        SetRender(kRsZWriteEnable, 0);
        SetRender(kRsZEnable, g.subtype == 13 ? kDepthOn : kDepthOff);
        // With the compare set to always, depth rejects nothing even where the line above leaves
        // the depth unit on.
        SetRender(kRsZFunc, kCmpAlways);
        return 1;
      }
      if (v == 1 || v == 2) {
        SetRender(kRsZWriteEnable, 1);
        SetRender(kRsZEnable, kDepthOn);
        // Turning depth back on restores the compare last chosen with BRAXEL_DEPTHCMP, because
        // mode 0 overwrote it on the device but not in g.depthCmp.
        SetRender(kRsZFunc, g.depthCmp);
        if (v == 1) return 1;
        // Plain depth buffering is already on at this point, so a device without a w-buffer keeps
        // that as a fallback while the caller gets 0 and the store is not updated.
        if (!g.caps.wbuffer) return -1;
        SetRender(kRsZEnable, kDepthW);
        return 1;
      }
      return 0;
    case BRAXEL_DITHER:
      SetRender(kRsDitherEnable, v != 0);
      return g.caps.dither ? 1 : -1;
    case BRAXEL_SHADE:
      if (v == 0 || v == 4) {
        SetRender(kRsShadeMode, kShadeFlat);
        // Values 0 and 4 are both flat shading; 0 also switches specular off, while 4 leaves it as
        // it stands.
        if (v == 0) SetRender(kRsSpecularEnable, 0);
      } else if (v == 1) {
        SetRender(kRsShadeMode, kShadeGouraud);
        SetRender(kRsSpecularEnable, 0);
      } else if (v == 2 && g.caps.specular) {
        SetRender(kRsShadeMode, kShadeGouraud);
        SetRender(kRsSpecularEnable, 1);
      } else {
        return 0;
      }
      g.shade = static_cast<int32_t>(v);
      return 1;
    case BRAXEL_FILTER:
      return filter(s, 3, v);
    case BRAXEL_MIPMAPBIAS:
      if (!g.caps.lodBias) return -1;
      SetStage(s, kTsMipLodBias, u);
      return 1;
    case BRAXEL_TRANSPARENCY:
      // Blending changes for 0 and 2 alone. Values 1 and 3 are accepted and recorded with no
      // effect on the device.
      if (v == 0 || v == 2) SetRender(kRsAlphaBlendEnable, v == 2);
      return v >= 0 && v <= 3 ? 1 : 0;
    case BRAXEL_MIPMAP:
      if (v == 0) SetStage(s, kTsMipFilter, kFilterNone);
      else if (v == 1) SetStage(s, kTsMipFilter, kFilterPoint);
      else if (v == 3 && g.caps.linearMip) SetStage(s, kTsMipFilter, kFilterLinear);
      else return 0;
      return 1;
    case BRAXEL_CHROMACOLOUR:
    case BRAXEL_LINEWIDTH:
    case BRAXEL_FLATFANS:
    case BRAXEL_FLIPRATE:
      return 1;
    case BRAXEL_TEXTURECLAMP:
      if (v < 0 || v > 2) return 0;
      address(s, 3, v);
      return 1;
    case BRAXEL_FOGDENSITY:
      // Integers 1 to 4095 are read as a reciprocal, so 1000 means a density of 0.001. Anything
      // else is taken as float bits, and 0 gives 0.0 either way of reading it.
      g.fogDensity = v >= 1 && v <= 4095 ? 1.0f / static_cast<float>(v) : asfloat(v);
      SetRender(kRsFogDensity, bits(g.fogDensity));
      return 1;
    case BRAXEL_FOGCOLOUR:
      // The top byte is dropped for the device, so the default of -1 becomes white, 0xFFFFFF,
      // while the store keeps the value as passed.
      g.fogColour = u & 0xFFFFFFu;
      SetRender(kRsFogColour, g.fogColour);
      return 1;
    case BRAXEL_WINDOWED:
      g.windowed = static_cast<int32_t>(v);
      return 1;
    case BRAXEL_HOST:
      if (v) {
        // The structure is copied whole, so v must point at a full BraxelHost, which need not stay
        // in place after the call.
        std::memcpy(&g.host, reinterpret_cast<const void*>(v), sizeof g.host);
        g.hasHost = true;
        g.report = g.host.report;
      } else {
        g.host = BraxelHost{};
        g.hasHost = false;
      }
      return 1;
    case BRAXEL_FOGTABLE:
    case BRAXEL_FOGTABLE2:
      if (!g.caps.wfog) return 0;
      // A non-null pointer must lead to 64 readable bytes. Null keeps the current table and still
      // selects mode 16.
      if (v) expandfog(reinterpret_cast<const uint8_t*>(v));
      SetRender(kRsFogTableMode, kFogNone);
      g.fogMode = 16;
      return 1;
    case BRAXEL_FOGMODE:
      if (!g.caps.wfog) return 0;
      // 0 and 1 switch fog as a whole and set the vertex fog flag; g.fogMode stays as it was. The
      // modes further down choose a table formula.
      if (v == 0 || v == 1) {
        SetRender(kRsFogEnable, v == 1);
        g.vertexFog = v == 1;
        return 1;
      }
      if (v != 2 && v != 4 && v != 8) return 0;
      // The parameters are sent again with the mode, linear fog needing start and end and the
      // exponential forms a density, so the device agrees with the values held in g.
      if (v == 2) {
        SetRender(kRsFogStart, bits(g.fogStart));
        SetRender(kRsFogEnd, bits(g.fogEnd));
        SetRender(kRsFogTableMode, kFogLinear);
      } else {
        SetRender(kRsFogDensity, bits(g.fogDensity));
        SetRender(kRsFogTableMode, v == 4 ? kFogExp : kFogExp2);
      }
      SetRender(kRsFogVertexMode, kFogNone);
      SetRender(kRsFogColour, g.fogColour);
      g.fogMode = static_cast<uint32_t>(v);
      return 1;
    case BRAXEL_STATE_FOGZNEAR:
      g.fogStart = static_cast<float>(static_cast<int32_t>(v));
      SetRender(kRsFogStart, bits(g.fogStart));
      return 1;
    case BRAXEL_FOGZFAR:
      g.fogEnd = static_cast<float>(static_cast<int32_t>(v));
      SetRender(kRsFogEnd, bits(g.fogEnd));
      return 1;
    case BRAXEL_DEPTHBIAS:
    case BRAXEL_DEPTHBIAS2:
      // Clamped to 0 to 16, so 20 reaches the device as 16. SetState repeats this clamp on the
      // value it records; the two must change together.
      SetRender(kRsZBias, static_cast<uint32_t>(v < 0 ? 0 : v > 16 ? 16 : v));
      return 1;
    case BRAXEL_WINDOWHANDLE:
      g.window = reinterpret_cast<void*>(v);
      return 1;
    case BRAXEL_DEVICECHECK: {
      if (!g.device) return 0;
      d3d::Result r = kErrInvalidCall;
      // Asks up to five times with 100 ms after each failed try, so a lost device can hold the
      // caller for about half a second. Not-reset counts as success because the device can then be
      // reset.
      for (int i = 0; i < 5; i++) {
        r = g.device->test_cooperative_level();
        if (r == kOk || r == kErrDeviceNotReset) break;
        plat::sleep_ms(100);
      }
      return r == kOk || r == kErrDeviceNotReset ? 1 : 0;
    }
    case BRAXEL_ALPHATEST:
      // The value is both switch and reference: nonzero enables the test against it using the
      // compare kept in g.alphaCmp, and zero disables the test.
      if (v) {
        SetRender(kRsAlphaTestEnable, 1);
        SetRender(kRsAlphaFunc, g.alphaCmp);
        SetRender(kRsAlphaRef, u);
      } else {
        SetRender(kRsAlphaTestEnable, 0);
        SetRender(kRsAlphaFunc, kCmpAlways);
      }
      return 1;
    case BRAXEL_DEPTHCMP:
      if (v >= 0 && v <= 7) {
        // Direct3D numbers its compare functions from 1 and the key from 0, in the same order, so
        // 3 becomes 4, less or equal.
        g.depthCmp = u + 1;
        SetRender(kRsZFunc, g.depthCmp);
      }
      return 1;
    case BRAXEL_TEXTUREBLEND:
      return textureblend(s, v) ? 1 : -1;
    case BRAXEL_VERTEXFORMAT:
      if (v == 0 || v == 1) {
        // Queued vertices have the old size and layout, so they must go out before the size, the
        // format and the vertex shader change.
        BeginScene();
        Submit();
        // The second texture coordinate pair is two floats, which accounts for the 8 bytes between
        // 32 and 40. Without it stage 1 reads set 0.
        g.vertexSize = v ? 40 : 32;
        g.vertexFormat = v ? kFvfTex2 : kFvfTex1;
        if (g.device) g.device->set_vertex_shader(g.vertexFormat);
        SetStage(0, kTsTexCoordIndex, 0);
        SetStage(1, kTsTexCoordIndex, v ? 1 : 0);
      }
      return 1;
    case BRAXEL_GAMMA:
    case BRAXEL_GAMMA2: {
      // A gamma ramp acts on the whole screen, so it is refused in windowed mode.
      if (!g.caps.gamma || !g.device || g.windowed) return 0;
      float gm = asfloat(v);
      // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
      if (!(gm >= 0.0f)) gm = 0.0f;
      if (gm > 4.0f) gm = 4.0f;
      uint16_t ramp[3][256];
      for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) {
          // Scales the saved ramp, rounds to nearest and caps at 16 bits. A factor of 1 gives the
          // initial ramp back; a factor of 2 turns 40000 into 80000, which is stored as 65535.
          double x = std::floor(gm * g.initialGamma[c][i] + 0.5);
          ramp[c][i] = x > 65535.0 ? 65535 : static_cast<uint16_t>(x);
        }
      g.device->set_gamma_ramp(ramp);
      return 1;
    }
    case BRAXEL_STENCILBUFFER:
      if (!g.caps.stencilBuffer) return 0;
      if (v == 0 || v == 1) SetRender(kRsStencilEnable, u);
      return 1;
    case BRAXEL_STENCILCMP:
      if (!g.caps.stencilBuffer) return 0;
      if (v >= 0 && v <= 7) SetRender(kRsStencilFunc, u + 1);
      return 1;
    case BRAXEL_STENCILFAIL:
    case BRAXEL_STENCILDEPTHFAIL:
    case BRAXEL_STENCILPASS: {
      if (!g.caps.stencilBuffer) return 0;
      RenderState rs = key == BRAXEL_STENCILFAIL ? kRsStencilFail
                       : key == BRAXEL_STENCILDEPTHFAIL ? kRsStencilZFail
                                                        : kRsStencilPass;
      // Values 0 to 5 follow the Direct3D order shifted by one. The wrapping operations 7 and 8 do
      // not fit that shift and are named on their own, and 6 changes nothing.
      if (v >= 0 && v <= 5) SetRender(rs, u + 1);
      if (v == 7) SetRender(rs, kStencilIncr);
      if (v == 8) SetRender(rs, kStencilDecr);
      return 1;
    }
    case BRAXEL_ALPHA:
    case BRAXEL_ALPHA2:
      if (v == 0) {
        SetRender(kRsSrcBlend, kBlendSrcAlpha);
        SetRender(kRsDestBlend, kBlendInvSrcAlpha);
      } else if (v == 1) {
        // Additive blending: the source is weighted by its alpha, or taken in full on subtypes 1
        // and 3, and added to the destination.
        SetRender(kRsSrcBlend, g.subtype == 1 || g.subtype == 3 ? kBlendOne : kBlendSrcAlpha);
        SetRender(kRsDestBlend, kBlendOne);
      } else if (v == 2) {
        SetRender(kRsSrcBlend, kBlendZero);
        SetRender(kRsDestBlend, kBlendInvSrcAlpha);
      } else if (v == 3) {
        SetRender(kRsSrcBlend, kBlendDestColour);
        SetRender(kRsDestBlend, kBlendZero);
      } else {
        return 0;
      }
      return 1;
    case BRAXEL_DEPTHWRITE:
    case BRAXEL_DEPTHWRITE2:
      SetRender(kRsZWriteEnable, v != 0);
      return 1;
    case BRAXEL_GUARDBAND: {
      const float* b = g.caps.guardBand;
      // All four limits must be nonzero before the caller's buffer, which needs room for four
      // floats, is written.
      if (!(b[0] != 0 && b[1] != 0 && b[2] != 0 && b[3] != 0) || !v) return 0;
      std::memcpy(reinterpret_cast<void*>(v), b, 16);
      return 1;
    }
    case BRAXEL_ALPHACMP:
      if (v >= 0 && v <= 7) {
        g.alphaCmp = u + 1;
        SetRender(kRsAlphaFunc, g.alphaCmp);
      }
      return 1;
    case BRAXEL_TEXTURECLAMPU:
    case BRAXEL_TEXTURECLAMPV:
      if (!g.caps.independentUV || v < 0 || v > 2) return 0;
      address(s, key == BRAXEL_TEXTURECLAMPU ? 1 : 2, v);
      return 1;
    case BRAXEL_DEPTHCLEAR:
      g.depthClear = asfloat(v);
      return 1;
    case BRAXEL_TEXCOORDINDEX:
      SetStage(s, kTsTexCoordIndex, u);
      // The index is applied, but -1 keeps it out of the store and the caller gets 0 from
      // SetState.
      return -1;
    case BRAXEL_MINFILTER:
      return filter(s, 2, v);
    case BRAXEL_MAGFILTER:
      return filter(s, 1, v);
    case BRAXEL_SRCBLEND:
    case BRAXEL_DESTBLEND: {
      uint32_t f;
      if (blendfactor(v, &f)) SetRender(key == BRAXEL_SRCBLEND ? kRsSrcBlend : kRsDestBlend, f);
      return 1;
    }
    case BRAXEL_TEXTUREFACTOR:
      SetRender(kRsTextureFactor, u);
      return 1;
    case BRAXEL_BUMPMATRIX: {
      if (!v) return 0;
      const auto* m = reinterpret_cast<const float*>(v);
      SetStage(s, kTsBumpEnvMat00, bits(m[0]));
      SetStage(s, kTsBumpEnvMat01, bits(m[1]));
      SetStage(s, kTsBumpEnvMat10, bits(m[2]));
      SetStage(s, kTsBumpEnvMat11, bits(m[3]));
      return 1;
    }
    case BRAXEL_BUMPSCALE:
      SetStage(s, kTsBumpEnvLScale, u);
      return 1;
    case BRAXEL_BUMPOFFSET:
      SetStage(s, kTsBumpEnvLOffset, u);
      return 1;
    case BRAXEL_DRAWPRIMITIVE:
      return DrawRecord(reinterpret_cast<const BraxelPrimitive*>(v));
    case BRAXEL_TEXCOORDSETUP:
      SetStage(0, kTsTexCoordIndex, 0);
      // Puts back the coordinate sets that belong to the current vertex size, undoing changes made
      // through BRAXEL_TEXCOORDINDEX on stages 0 and 1.
      SetStage(1, kTsTexCoordIndex, g.vertexSize == 40 ? 1 : 0);
      return -1;
    case BRAXEL_MAXANISOTROPY:
      if (!g.caps.anisotropy || !v) return 0;
      *reinterpret_cast<int32_t*>(v) = static_cast<int32_t>(g.caps.maxAnisotropy);
      return 1;
    case BRAXEL_ANISOTROPY:
      if (!g.caps.anisotropy) return 0;
      // The device gets at most its own maximum, while the store keeps the number asked for.
      SetStage(s, kTsMaxAnisotropy, u < g.caps.maxAnisotropy ? u : g.caps.maxAnisotropy);
      return 1;
    case BRAXEL_PRIMITIVESTRIDE:
      if (v < 1) return 0;
      g.primitiveStride = static_cast<int32_t>(v);
      return 1;
    case BRAXEL_LOSTCALLBACK:
      // Null is accepted but leaves the present callback in place; the same holds for the wait
      // callback and its context. The report, allocation and state callbacks below are replaced
      // even by null.
      if (v) g.lost = reinterpret_cast<BraxelLostFn>(v);
      return 1;
    case BRAXEL_WAITCALLBACK:
      if (v) g.wait = reinterpret_cast<BraxelWaitFn>(v);
      return 1;
    case BRAXEL_WAITCONTEXT:
      if (v) g.waitContext = v;
      return 1;
    case BRAXEL_DEVICE:
      if (!v) return 0;
      *reinterpret_cast<void**>(v) = g.device;
      return 1;
    case BRAXEL_KEEPDEPTH:
      if (v != 0 && v != 1) return 0;
      g.keepDepth = v == 1;
      return 1;
    case BRAXEL_CLIPPING:
      SetRender(kRsClipping, u);
      return 1;
    case BRAXEL_REPORT:
      g.report = reinterpret_cast<BraxelReportFn>(v);
      return 1;
    case BRAXEL_HOSTALLOC:
      g.alloc = reinterpret_cast<BraxelAllocFn>(v);
      return 1;
    case BRAXEL_HOSTFREE:
      g.free = reinterpret_cast<BraxelFreeFn>(v);
      return 1;
    case BRAXEL_STATECALLBACK:
      g.stateCallback = reinterpret_cast<BraxelStateFn>(v);
      return 1;
    case BRAXEL_INDEXSIZE:
      if (v != 1 && v != 2 && v != 4 && v != 8) return 0;
      // The batch is sent before the index size changes, so one batch does not mix two sizes.
      BeginScene();
      Submit();
      g.indexSize = static_cast<int32_t>(v);
      return 1;
    // These keys touch neither the device nor g here; accepting them lets SetState record the
    // value and notify the state callback.
    case 27:
    case 28:
    case 30:
    case BRAXEL_LOCKRECORD:
    case BRAXEL_APIVERSION:
    case BRAXEL_TEXTURERESETS:
    case BRAXEL_DISPLAYMODE:
    case BRAXEL_WINDOW:
    case BRAXEL_SHAMELESSPLUG:
    case BRAXEL_MODESWITCHES:
    case BRAXEL_LOG:
      return 1;
    default:
      // The stage is the key's distance from BRAXEL_TEXTURESTAGE0, 0 to 7, and is kept on the
      // texture itself. A handle that finds no texture is refused.
      if (key >= BRAXEL_TEXTURESTAGE0 && key <= BRAXEL_TEXTURESTAGE0 + 7) {
        Texture* t = FindTexture(static_cast<BraxelTexture>(v));
        if (!t) return 0;
        t->stage = static_cast<uint32_t>(key - BRAXEL_TEXTURESTAGE0);
        return 1;
      }
      if (key == BRAXEL_DEVICEINFO) {
        if (!v) return 0;
        std::memcpy(reinterpret_cast<void*>(v), &g.info, sizeof g.info);
        // The result 2 makes SetState answer from the value, which is nonzero here because null
        // was refused above.
        return 2;
      }
      // 0, 43, 49 to 51, 75, 76, 304, 305 and every key not named.
      return 0;
  }
}

// A default read through the environment.
intptr_t def(const char* name, intptr_t fallback) {
  // The fallback applies when the variable is missing; a variable that is set but does not start
  // with a number counts as 0.
  int32_t v;
  return EnvInt(name, &v) ? v : fallback;
}

}  // namespace

// Tries the DX8_ name first and then the BRAXEL_ one, so DX8_CULL wins over BRAXEL_CULL. When
// neither is set, out is left unwritten.
bool EnvInt(const char* name, int32_t* out) {
  char n[64];
  std::snprintf(n, sizeof n, "%s_%s", "DX8", name);
  const char* s = plat::env_get(n);
  if (!s) {
    std::snprintf(n, sizeof n, "BRAXEL_%s", name);
    s = plat::env_get(n);
  }
  if (!s) return false;
  *out = static_cast<int32_t>(std::strtol(s, nullptr, 10));
  return true;
}

// A state set to the value it has leaves the batch whole: its primitives
// look the same either way.
void SetRender(d3d::RenderState s, uint32_t v) {
  BeginScene();
  if (g.device && g.device->render_state(s) == v) return;
  // The queued primitives were meant for the old value, so they are sent before the device
  // changes.
  Submit();
  if (g.device) g.device->set_render_state(s, v);
}

void SetStage(uint32_t stage, d3d::StageState s, uint32_t v) {
  BeginScene();
  // The stage is checked before the device is asked for its value; a stage past the limit skips
  // the comparison and goes on to the set.
  if (g.device && stage < plat::gpu::kStages && g.device->stage_state(stage, s) == v) return;
  Submit();
  if (g.device) g.device->set_stage_state(stage, s, v);
}

// Each row has eight slots, one per stage: key 205 at stage 1 lands in slot 8 * 91 + 1 = 729. The
// callback hears of keys without a row too, and is given the key without its stage.
void Record(int32_t key, int32_t stage, intptr_t value) {
  int32_t r = row(key);
  if (r >= 0) g.store[8 * r + stage] = value;
  if (g.stateCallback) g.stateCallback(key, value);
}

// Splits arg into key and stage, applies the value, and records it on a positive result. Refused
// and applied-but-unrecorded both come back as 0, so a 0 does not prove the device is unchanged.
int32_t SetState(int32_t arg, intptr_t value) {
  int32_t key = BRAXEL_StateKey(arg), stage = BRAXEL_StateStage(arg);
  int32_t r = apply(key, static_cast<uint32_t>(stage), value);
  if (r <= 0) return 0;
  if (key == BRAXEL_DEPTHBIAS || key == BRAXEL_DEPTHBIAS2) value = value < 0 ? 0 : value > 16 ? 16 : value;
  Record(key, stage, value);
  return r == 2 ? static_cast<int32_t>(value != 0) : 1;
}

// Reads the store and never the device. A result of -1 can mean a key without a row or a stored
// -1, such as the default fog colour.
intptr_t GetState(int32_t arg) {
  int32_t r = row(BRAXEL_StateKey(arg));
  return r < 0 ? -1 : g.store[8 * r + BRAXEL_StateStage(arg)];
}

void ClearStore() { std::memset(g.store, 0, sizeof g.store); }

// Falls from 255 at entry 0 to 0 at entry 255.
void ResetFogTable() {
  for (int i = 0; i < 256; i++) g.fogTable[i] = static_cast<uint8_t>(255 - i);
}

// Works in two passes: the defaults go through SetState, which fills the store and notifies the
// callback, then a fixed set of states is written straight to the device. The bool argument is not
// used.
void ApplyDefaults(int32_t mode, bool) {
  DetectProcessor();
  // Results are dropped, so a default the device refuses is skipped and the rest still run.
  auto set = [](int32_t key, intptr_t v) { SetState(key, v); };
  auto env = [&](int32_t key, const char* name, intptr_t v) { set(key, def(name, v)); };
  env(BRAXEL_HINT, "HINT", 0);
  set(BRAXEL_TEXTURE, 0);
  env(BRAXEL_CULL, "CULL", 1);
  env(BRAXEL_FILTER, "FILTER", 1);
  env(BRAXEL_SHADE, "SHADE", 1);
  env(BRAXEL_TRANSPARENCY, "TRANSPARENCY", 2);
  env(BRAXEL_ALPHATEST, "ALPHATEST", 16);
  // Follows the alpha test on purpose of order or not, it resends the compare: 4 becomes
  // Direct3D's 5, greater, and g.alphaCmp keeps it for later alpha test calls.
  env(BRAXEL_ALPHACMP, "ALPHACMP", 4);
  env(BRAXEL_MIPMAP, "MIPMAP", 1);
  env(BRAXEL_BACKGROUNDCOLOUR, "BACKGROUNDCOLOUR", 0);
  env(BRAXEL_CHROMACOLOUR, "CHROMACOLOUR", 0);
  env(BRAXEL_DITHER, "DITHER", 0);
  set(BRAXEL_FOGTABLE, 0);
  env(BRAXEL_FOGMODE, "FOGMODE", 0);
  env(BRAXEL_FOGDENSITY, "FOGDENSITY", 0);
  env(BRAXEL_STATE_FOGZNEAR, "STATE_FOGZNEAR", 0);
  env(BRAXEL_FOGZFAR, "FOGZFAR", 1065353216);
  env(BRAXEL_FOGCOLOUR, "FOGCOLOUR", -1);
  env(BRAXEL_INDEXSIZE, "INDEXSIZE", 4);
  env(BRAXEL_ALPHA, "ALPHA", 0);
  env(BRAXEL_TEXTURECLAMP, "TEXTURECLAMP", 0);
  set(BRAXEL_GAMMA, bits(1.0f));
  env(BRAXEL_DEPTHBIAS, "DEPTHBIAS", 0);
  set(BRAXEL_MIPMAPBIAS, 0);
  set(BRAXEL_VERTEXFORMAT, 0);
  set(BRAXEL_TEXTUREBLEND, 0);
  set(BRAXEL_StateArg(BRAXEL_TEXTUREBLEND, 1), 2);
  env(BRAXEL_BACKBUFFERTYPE, "BACKBUFFERTYPE", 1);
  env(BRAXEL_FLATFANS, "FLATFANS", 1);
  env(BRAXEL_LINEWIDTH, "LINEWIDTH", 1);
  env(BRAXEL_STENCILBUFFER, "STENCILBUFFER", 0);
  env(BRAXEL_DISPLAYMODE, "DISPLAYMODE", mode);
  env(BRAXEL_LINEDOUBLE, "LINEDOUBLE", 0);
  set(BRAXEL_WINDOW, 0);
  set(BRAXEL_DEPTHCLEAR, bits(1.0f));
  env(BRAXEL_FLIPRATE, "FLIPRATE", 1);
  env(BRAXEL_SHAMELESSPLUG, "SHAMELESSPLUG", 0);
  set(BRAXEL_DEPTHBUFFER, 1);
  intptr_t depth = def("DEPTHBUFFER", g.depthRequest ? 1 : 0);
  if (!SetState(BRAXEL_DEPTHBUFFER, depth) && depth == 1) SetState(BRAXEL_DEPTHBUFFER, 2);
  env(BRAXEL_DEPTHCMP, "DEPTHCMP", 3);
  env(BRAXEL_LOG, "LOG", 1);

  // Counts the switch by writing the store through Record, since SetState would first run the
  // value through apply. ClearStore sets the count back to 0.
  Record(BRAXEL_MODESWITCHES, 0, GetState(BRAXEL_MODESWITCHES) + 1);

  // The device's own states, under the store's values.
  using namespace d3d;
  BeginScene();
  // The writes below go to the device without SetRender and its flush, so whatever is queued is
  // sent once here.
  Submit();
  Device* d = g.device;
  // Without a device the store and g still hold the defaults from the first pass.
  if (!d) return;
  if (g.subtype != 21) {
    float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d->set_transform(kWorld, id);
    d->set_transform(kView, id);
    const float nearz = 1.0f, farz = 65535.0f;
    float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, farz / (farz - nearz), 1, 0, 0, 0, nearz};
    d->set_transform(kProjection, proj);
  }
  d->set_render_state(kRsAlphaBlendEnable, 1);
  d->set_render_state(kRsSrcBlend, kBlendSrcAlpha);
  d->set_render_state(kRsDestBlend, kBlendInvSrcAlpha);
  d->set_render_state(kRsAlphaTestEnable, 1);
  d->set_render_state(kRsAlphaFunc, kCmpGreater);
  d->set_render_state(kRsAlphaRef, 0);
  // Tells whether there is a depth buffer at all, not how many bits it has. Without one the depth
  // test is off and its compare passes everything.
  bool depth16 = g.caps.depthBuffer;
  d->set_render_state(kRsZEnable, depth16 ? kDepthOn : kDepthOff);
  d->set_render_state(kRsZWriteEnable, depth16 ? 1 : 0);
  d->set_render_state(kRsZFunc, depth16 ? kCmpLessEqual : kCmpAlways);
  d->set_stage_state(0, kTsMagFilter, kFilterLinear);
  d->set_stage_state(0, kTsMinFilter, kFilterLinear);
  d->set_stage_state(0, kTsColourOp, kOpModulate);
  d->set_stage_state(0, kTsColourArg1, kArgTexture);
  d->set_stage_state(0, kTsColourArg2, kArgDiffuse);
  d->set_stage_state(0, kTsAlphaOp, kOpModulate);
  d->set_stage_state(0, kTsAlphaArg1, kArgTexture);
  d->set_stage_state(0, kTsAlphaArg2, kArgDiffuse);
  d->set_stage_state(0, kTsAddressU, kAddrClamp);
  d->set_stage_state(0, kTsAddressV, kAddrClamp);
  d->set_render_state(kRsShadeMode, kShadeGouraud);
  d->set_render_state(kRsClipping, 0);
  d->set_render_state(kRsLighting, 0);
  int32_t wire = 0;
  // Read under this one name, with no BRAXEL_ fallback as in EnvInt; a nonzero integer selects
  // wireframe.
  const char* w = plat::env_get("DX8_WIREFRAME");
  if (w) wire = static_cast<int32_t>(std::strtol(w, nullptr, 10));
  d->set_render_state(kRsFillMode, wire ? kFillWireframe : kFillSolid);
  d->set_render_state(kRsDitherEnable, 0);
  d->set_render_state(kRsSpecularEnable, 0);
  d->set_render_state(kRsFogEnable, 0);
  d->set_render_state(kRsFogColour, 0xFFFFFF);
  d->set_render_state(kRsFogTableMode, kFogNone);
  d->set_render_state(kRsFogVertexMode, kFogNone);
  d->set_render_state(kRsFogStart, bits(0.0f));
  d->set_render_state(kRsFogEnd, bits(1.0f));
  d->set_render_state(kRsTextureFactor, 0xFFFFFFFFu);
  SetState(BRAXEL_FILTER, 1);
  SetState(BRAXEL_MIPMAP, 3);
  // The last call decides: the stage ends on point mip filtering with 1 in the store, whether or
  // not the device accepted 3 just before.
  SetState(BRAXEL_MIPMAP, 1);
}

}  // namespace dx8

using namespace dx8;

// The key may carry a stage, packed as BRAXEL_StateArg does it; SetState takes the two apart.
DX8_EXPORT int32_t BRAXEL_setstate(int32_t key, intptr_t value) { return SetState(key, value); }

DX8_EXPORT intptr_t BRAXEL_getstate(int32_t key) { return GetState(key); }
