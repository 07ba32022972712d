/*
 * Translates the game's card calls into driver states and keeps enough of the fog state to tint
 * the background before a clear. The fog calls record colour, mode and table in Compat_gRender;
 * Patch_CaptureFogState copies these into a record per clip kind, and Patch_ClearWindow sends a
 * new tint when that record is dirty. Densities are remembered by table address, so a table has to
 * be generated before its density can affect the tint.
 */
#include "compat/glide.h"

#include <cmath>
#include <cstring>
#include <map>

#include "compat/display.h"
#include "compat/shims.h"
#include "compat/startup.h"

FogColourRecord Compat_gFogRecords[2] = {{1, 0, 0, nullptr}, {1, 0, 0, nullptr}};
int32_t Compat_gFogBackgroundInUse = 0;

namespace {

// The density each of the game's fog tables was generated with.
std::map<const uint8_t*, float>& densities() {
  static std::map<const uint8_t*, float> d;
  return d;
}

bool fogon() { return Compat_gSettings.Fog != 0; }
bool voodoo() { return Compat_gSettings.DriverType == Compat_kDriverVoodoo; }

// Swaps 0 and 1, since the driver state counts them the other way round from the caller; other
// values pass unchanged.
int32_t clampmode(int32_t m) { return m == 0 ? 1 : m == 1 ? 0 : m; }

}  // namespace

float Compat_FogTableDepth(int32_t i) {
  // Each group of four entries doubles the scale: entry 0 gives 8 / 8 = 1, entry 5 gives 16 / 7,
  // about 2.29, and entry 63 gives 262144 / 5 = 52428.8.
  return static_cast<float>(1 << (3 + i / 4)) / static_cast<float>(8 - i % 4);
}

void Patch_GrAlphaBlendFunction(int32_t rgbsrc, int32_t rgbdst, int32_t, int32_t) {
  static const int32_t kBlend[][3] = {{1, 5, 0}, {1, 4, 1}, {0, 5, 2}, {2, 0, 3}};
  for (const auto& b : kBlend)
    if (rgbsrc == b[0] && rgbdst == b[1]) {
      Compat_SetDriverState(BRAXEL_ALPHA2, b[2]);
      return;
    }
}

void Patch_GrChromakeyMode(int32_t mode) {
  const bool newer = Compat_gAbilities.apiversion >= 107;
  const bool on = mode != 0;
  int32_t value;
  if (Compat_gDriver.getstate) {
    // With the newer API the low bit is the key and 2 marks blending, so a current 2 turns to 3
    // when switched on and back to 2 when switched off. The older API has one value for on, and
    // off falls to 2 unless the current value is 0.
    const uint32_t current = static_cast<uint32_t>(Compat_gDriver.getstate(BRAXEL_TRANSPARENCY));
    if (newer)
      value = current >= 2 ? (on ? 3 : 2) : (on ? 1 : 0);
    else
      value = on ? 1 : current != 0 ? 2 : 0;
  } else {
    value = on ? (newer ? 3 : 1) : 2;
  }
  Compat_SetDriverState(BRAXEL_TRANSPARENCY, value);
}

void Patch_GrChromakeyValue(uint32_t colour) { Compat_SetDriverState(BRAXEL_CHROMACOLOUR, colour); }

void Patch_GrTexClampMode(int32_t, int32_t smode, int32_t tmode) {
  if (smode == tmode) {
    Compat_SetDriverState(BRAXEL_TEXTURECLAMP, clampmode(smode));
  } else {
    Compat_SetDriverState(BRAXEL_TEXTURECLAMPU, clampmode(smode));
    Compat_SetDriverState(BRAXEL_TEXTURECLAMPV, clampmode(tmode));
  }
}

void Patch_GrFogColorValue(uint32_t colour) {
  if (!fogon()) return;
  Compat_gRender.fogcolour = colour;
  Compat_SetDriverState(BRAXEL_FOGCOLOUR, colour);
}

void Patch_GrFogMode(int32_t mode) {
  if (!fogon()) return;
  Compat_gRender.fogmode = mode;
  if (mode == 0) {
    Compat_SetDriverState(BRAXEL_FOGMODE, 0);
    return;
  }
  Compat_SetDriverState(BRAXEL_FOGMODE, 1);
  if (!voodoo()) Compat_SetDriverState(BRAXEL_FOGMODE, 4);
}

void Patch_GrFogTable(const uint8_t* table) {
  if (!fogon()) return;
  Compat_gRender.fogtable = table;
  if (voodoo()) {
    // The state carries the table's address itself, not its contents.
    Compat_SetDriverState(BRAXEL_FOGTABLE2, reinterpret_cast<intptr_t>(table));
  } else if (table) {
    // This is the word Patch_GuFogGenerateExp stored, so generation must come first. It is copied
    // out because a byte table need not be aligned for an int32_t.
    int32_t word;
    std::memcpy(&word, table, sizeof word);
    Compat_SetDriverState(BRAXEL_FOGDENSITY, word);
  }
}

void Patch_GuFogGenerateExp(uint8_t* table, float d) {
  // The negated comparison also rejects NaN.
  if (!fogon() || !table || !(d > 0.0f) || !std::isfinite(d)) return;
  densities()[table] = d;
  if (voodoo()) {
    const double dd = d;
    // The constant is the depth of entry 63, so this scale brings the last entry to 255; the clamp
    // below absorbs rounding.
    const double s = 255.0 / (1.0 - std::exp(-dd * 52428.80078125));
    for (int32_t i = 0; i < 64; i++) {
      const double v = s * (1.0 - std::exp(-dd * Compat_FogTableDepth(i)));
      table[i] = static_cast<uint8_t>(v >= 255.0 ? 255.0 : v <= 0.0 ? 0.0 : v);
    }
    return;
  }
  // A density of 0.0004 is stored as 2500. Very small densities are capped, as converting an
  // oversized double to int32_t is undefined.
  const double r = std::floor(1.0 / static_cast<double>(d) + 0.5);
  const int32_t word = r >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(r);
  std::memcpy(table, &word, sizeof word);
}

void Patch_CaptureFogState() {
  const int32_t kind = Compat_gRender.clipkind;
  // The kind indexes the two records, so other kinds must leave here.
  if (kind != Compat_kClipRearPanel && kind != Compat_kClipScaled) return;
  FogColourRecord& r = Compat_gFogRecords[kind];
  const CompatRenderState& s = Compat_gRender;
  // Only sets the mark; it stays until the tint is sent, so a change is not lost between clears.
  if (r.background != s.background || r.fogcolour != s.fogcolour || r.fogtable != s.fogtable) r.dirty = 1;
  r.background = s.background;
  r.fogcolour = s.fogcolour;
  r.fogtable = s.fogtable;
}

void Patch_FogBackgroundColour(FogColourRecord* record) {
  if (!record) return;
  auto found = densities().find(record->fogtable);
  const float d = found == densities().end() ? 0.0f : found->second;
  const float w = Compat_TrackNumber() != 0 ? 0.01f : 0.3f;
  // t is the share the background keeps. With fog alpha 255 and density 0.01 it is about 0.97 for
  // width 0.3 but 0.37 for width 0.01. A table of unknown density counts as 0, leaving just the
  // alpha.
  const float t = std::exp(-d / w) * static_cast<float>(record->fogcolour >> 24) * 0.00392156862745098f;
  const float kInv255 = 1.0f / 255.0f;
  uint32_t colour = record->background & 0xFF000000u;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const float f = static_cast<float>((record->fogcolour >> shift) & 0xFF) * kInv255;
    const float b = static_cast<float>((record->background >> shift) & 0xFF) * kInv255;
    // Fog 200 over background 100 with t at 0.5 gives about 150.
    const float v = (f - (f - b) * t) * 255.0f;
    // The range test comes before the cast, which would be undefined for NaN or oversized values;
    // those become 255.
    const int32_t c = v > -1.0f && v < 256.0f ? static_cast<int32_t>(v) : 255;
    colour |= static_cast<uint32_t>(c) << shift;
  }
  Compat_SetDriverState(BRAXEL_BACKGROUNDCOLOUR, static_cast<intptr_t>(colour));
  record->dirty = 0;
}

int32_t Patch_ClearWindow() {
  CompatRenderState& s = Compat_gRender;
  if (Compat_gSettings.ClassicTextures && fogon()) {
    if (s.fogmode == 0 || s.clipkind == Compat_kClipMesh) {
      // The plain background is sent once, on leaving the tinted state. Both records then turn
      // dirty, because the driver no longer holds either tint.
      if (Compat_gFogBackgroundInUse) Compat_SetDriverState(BRAXEL_BACKGROUNDCOLOUR, s.background);
      Compat_gFogBackgroundInUse = 0;
      Compat_gFogRecords[0].dirty = Compat_gFogRecords[1].dirty = 1;
    } else if (s.clipkind == Compat_kClipRearPanel || s.clipkind == Compat_kClipScaled) {
      FogColourRecord& r = Compat_gFogRecords[s.clipkind];
      if (r.dirty && r.fogtable) {
        Patch_FogBackgroundColour(&r);
        // The driver has a single background colour, so sending one view's tint overwrites the
        // other's.
        Compat_gFogRecords[1 - s.clipkind].dirty = 1;
      }
      Compat_gFogBackgroundInUse = 1;
    }
  }
  return Compat_Call<BraxelVoidFn>(BRAXEL_kClearWindow);
}

void Compat_ClearFogState() {
  densities().clear();
  Compat_gFogRecords[0] = Compat_gFogRecords[1] = FogColourRecord{1, 0, 0, nullptr};
  Compat_gFogBackgroundInUse = 0;
}
