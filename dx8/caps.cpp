// The capability record, the device information, the card family from the
// adapter's identifiers, and reports to the host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dx8/dx8.h"

namespace dx8 {

namespace {

// One row of the card table: a vendor, a range of device numbers with both ends included, the
// subtype reported to the host, and bits for features to correct.
struct Card {
  uint16_t vendor, first, last;
  uint8_t subtype;
  uint8_t also;  // 1 one stage, 2 no w-fog, 4 no target textures, 8 field 29, 16 no guard band
};

constexpr uint8_t kOne = 1, kNoFog = 2, kNoTarget = 4, kField29 = 8, kNoGuard = 16;

// The first matching row wins. The ranges do not overlap now, so order has no effect; a new row
// that overlaps an older one must come before it to be found.
constexpr Card kCards[] = {
    {0x003D, 0x00D1, 0x00D1, 20, kOne},          {0x8086, 0x7800, 0x7800, 20, kOne},
    {0x1002, 0x4742, 0x4742, 14, kNoFog | kOne}, {0x1002, 0x4744, 0x4744, 14, kNoFog | kOne},
    {0x1002, 0x4749, 0x4749, 14, kNoFog | kOne}, {0x1002, 0x474D, 0x4751, 14, kNoFog | kOne},
    {0x1002, 0x4C42, 0x4C42, 14, kNoFog | kOne}, {0x1002, 0x4C44, 0x4C44, 14, kNoFog | kOne},
    {0x1002, 0x4C47, 0x4C47, 14, kNoFog | kOne}, {0x1002, 0x4C49, 0x4C53, 14, kNoFog | kOne},
    {0x1002, 0x5041, 0x50FE, 15, kNoFog},        {0x1002, 0x5241, 0x52FE, 15, kNoFog},
    {0x1002, 0x5341, 0x53FE, 15, kNoFog},        {0x102B, 0x0520, 0x0521, 2, 0},
    {0x1033, 0x002A, 0x002A, 12, kOne},          {0x1033, 0x0046, 0x0046, 12, kOne},
    {0x1039, 0x6326, 0x6326, 8, 0},              {0x104C, 0x3D07, 0x3D07, 1, kNoFog | kOne},
    {0x3D3D, 0x0009, 0x0009, 1, kNoFog | kOne},  {0x10DE, 0x0020, 0x0020, 4, kNoTarget},
    {0x10DE, 0x0028, 0x002F, 16, kNoTarget},     {0x10DE, 0x0100, 0x0103, 18, 0},
    {0x110B, 0x0004, 0x0004, 19, kOne},          {0x121A, 0x0001, 0x0001, 9, kNoTarget | kOne},
    {0x121A, 0x0002, 0x0002, 10, kNoTarget},     {0x121A, 0x0003, 0x0003, 11, 0},
    {0x121A, 0x0004, 0x0005, 22, 0},             {0x12D2, 0x0018, 0x0019, 3, kNoFog | kOne},
    {0x5333, 0x5631, 0x5631, 7, kOne},           {0x5333, 0x883D, 0x883D, 5, kOne},
    {0x5333, 0x8A01, 0x8A01, 6, kOne},           {0x5333, 0x8A20, 0x8A21, 13, kField29},
    {0x5333, 0x8A22, 0x8A22, 17, kField29},      {0x5333, 0x9102, 0x9102, 21, kNoGuard | kField29},
};

const char kBuild[] = "dx8 BRAXEL driver over OpenGL 3.3";

}  // namespace

// Finds a card's subtype and its corrections. Each output pointer may be null. An unknown card
// gives subtype 0 and false for each flag, so its reported abilities stand as they are.
uint32_t CardSubtype(uint32_t vendor, uint32_t device, bool* one, bool* nofog, bool* notarget) {
  for (const Card& c : kCards)
    if (c.vendor == vendor && device >= c.first && device <= c.last) {
      if (one) *one = c.also & kOne;
      if (nofog) *nofog = c.also & kNoFog;
      if (notarget) *notarget = c.also & kNoTarget;
      return c.subtype;
    }
  if (one) *one = false;
  if (nofog) *nofog = false;
  if (notarget) *notarget = false;
  return 0;
}

void ReadCaps() {
  // These two are not read from the device here, so they are carried over the reset of the record.
  bool depth = g.caps.depthBuffer, stencil = g.caps.stencilBuffer;
  g.caps = DeviceCaps{};
  g.caps.depthBuffer = depth;
  g.caps.stencilBuffer = stencil;
  // Words not written below therefore read as 0, which is also what the whole record holds when
  // there is no device.
  std::memset(&g.info, 0, sizeof g.info);
  if (!g.device) return;
  d3d::Caps c;
  g.device->caps(&c);
  uint32_t* w = g.info.word;
  bool wfog = c.rasterCaps & d3d::kRasterWFog;
  w[0] = (c.deviceCaps & d3d::kDevHardwareRaster) != 0;
  w[5] = depth;
  w[6] = 1;
  w[8] = (c.rasterCaps & d3d::kRasterDither) != 0;
  w[10] = (c.rasterCaps & d3d::kRasterWBuffer) != 0;
  w[11] = wfog;
  w[12] = (c.deviceCaps & d3d::kDevCanRenderWindowed) != 0;
  w[13] = (c.filterCaps & d3d::kFilterLinearMip) != 0;
  w[15] = (c.textureCaps & d3d::kTexPerspective) != 0;
  // These words keep the raw capability bit rather than 0 or 1, as do words 22 and 28. Test them
  // for nonzero, not for equality with 1.
  w[16] = w[17] = c.shadeCaps & d3d::kShadeAlphaGouraudBlend;
  w[18] = (c.textureCaps & d3d::kTexAlpha) != 0;
  w[19] = 1;
  // Blend factors count from 1 while capability bits count from 0, hence the subtraction: factor
  // number 5 is tested with 0x10.
  bool srcalpha = c.srcBlendCaps & (1u << (d3d::kBlendSrcAlpha - 1));
  bool one = c.destBlendCaps & (1u << (d3d::kBlendOne - 1));
  // Set only when source alpha, a destination factor of one and smooth colour shading are all
  // available together.
  w[20] = srcalpha && one && (c.shadeCaps & d3d::kShadeColourGouraud);
  w[22] = c.shadeCaps & d3d::kShadeColourGouraud;
  w[23] = (c.rasterCaps & d3d::kRasterAnisotropy) != 0;
  w[24] = c.maxAnisotropy;
  w[25] = (c.caps2 & d3d::kCaps2FullScreenGamma) != 0;
  w[26] = (c.shadeCaps & d3d::kShadeSpecularGouraud) != 0;
  w[27] = stencil;
  w[28] = c.shadeCaps & d3d::kShadeSpecularGouraud;
  w[30] = (c.addressCaps & d3d::kAddressIndependentUV) != 0;
  w[31] = (c.rasterCaps & d3d::kRasterLodBias) != 0;
  w[32] = 1;
  w[33] = 1;
  w[34] = c.maxTextureWidth;
  w[35] = 1;
  w[36] = c.maxTextureHeight;
  w[37] = 1;
  w[38] = (c.textureCaps & d3d::kTexPow2) != 0;
  w[39] = 1;
  w[40] = w[38];
  w[41] = c.maxSimultaneousTextures;
  w[42] = (c.textureCaps & d3d::kTexSquareOnly) != 0;
  w[43] = (c.rasterCaps & d3d::kRasterEdgeAntialias) != 0;
  // The words hold the bit patterns of floats. When the first value is 0 none is copied, and all
  // four stay 0.
  if (c.guardBand[0] != 0.0f)
    for (int i = 0; i < 4; i++) w[44 + i] = d3d::float_bits(c.guardBand[i]);
  w[48] = d3d::float_bits(static_cast<float>(c.maxTextureRepeat));

  bool separate = c.deviceCaps & d3d::kDevSeparateTextureMemories;
  // Separate texture memories count only when more than one texture can be used at once; otherwise
  // there is one.
  g.caps.memories = separate && c.maxSimultaneousTextures > 1 ? c.maxSimultaneousTextures : 1;
  g.caps.stages = c.maxSimultaneousTextures;
  g.caps.textureOps = c.textureOpCaps;
  g.caps.maxPrimitives = c.maxPrimitiveCount;
  for (uint32_t s = 0; s < 8; s++) {
    // Stages at or beyond the device's texture count can do nothing. With two textures, stages 0
    // and 1 follow the device's operation bits and stages 2 to 7 get false.
    auto can = [&](uint32_t op) { return s < c.maxSimultaneousTextures && (c.textureOpCaps & (1u << (op - 1))); };
    g.caps.stage[s] = {can(d3d::kOpDotProduct3), can(d3d::kOpBumpEnvMap), can(d3d::kOpBumpEnvMapLuminance)};
  }

  d3d::AdapterId id{};
  d3d::adapter_identifier(g.adapter, &id);
  bool onestage, nofog, notarget;
  g.subtype = CardSubtype(id.vendor, id.device, &onestage, &nofog, &notarget);
  // The table's corrections come after the device's own answers, so they override them.
  if (onestage) w[41] = g.caps.stages = 1;
  if (nofog) w[11] = 0;
  if (notarget) w[32] = 0;
  // These cases go by subtype number, not by the table's bits, so a new subtype that needs them
  // must be added here too.
  if (g.subtype == 13 || g.subtype == 17 || g.subtype == 21) w[29] = 1;
  if (g.subtype == 21)
    for (int i = 44; i < 48; i++) w[i] = 0;

  // The flags the states test.
  DeviceCaps& k = g.caps;
  // Copied only after the corrections, so a card marked as having no w-fog has it off here as
  // well. Moving this block up would bring back the uncorrected values.
  k.read = true;
  k.wbuffer = w[10];
  k.wfog = w[11];
  k.dither = w[8];
  k.anisotropy = w[23];
  k.maxAnisotropy = w[24];
  k.lodBias = w[31];
  k.linearMip = w[13];
  k.independentUV = w[30];
  k.gamma = w[25];
  k.specular = w[26];
  for (int i = 0; i < 4; i++) k.guardBand[i] = d3d::bits_float(w[44 + i]);
}

void Report(const char* file, int line, const char* format, ...) {
  char text[1024];
  va_list a;
  va_start(a, format);
  // The result is the length the full text would need, which can exceed the buffer, and it is
  // negative on an error.
  int n = std::vsnprintf(text, sizeof text, format, a);
  va_end(a);
  if (n < 0) n = 0;
  // Clamped to the last byte of the buffer. A text of 2000 characters gives 1023, leaving one
  // byte, so the file and line are dropped instead of being written past the end.
  size_t used = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  if (file) std::snprintf(text + used, sizeof text - used, " FILE %s, LINE %d\n", file, line);
  // A report function set directly comes before the host's. With neither, the text is dropped.
  BraxelReportFn r = g.report ? g.report : (g.hasHost ? g.host.report : nullptr);
  if (r) r(0, text);
}

}  // namespace dx8

using namespace dx8;

// Fills the record the host reads to learn what the driver can do. It lives in g.about and is
// rebuilt on each call, so a pointer from an earlier call sees the new contents. The size limits
// and texture rules come from the words ReadCaps filled, which must therefore run first.
DX8_EXPORT const BraxelCaps* BRAXEL_about() {
  BraxelCaps& c = g.about;
  c = BraxelCaps{};
  const uint32_t* w = g.info.word;
  c.signature = BRAXEL_kSignatureD3D8;
  c.size = sizeof(BraxelCaps);
  intptr_t version = GetState(BRAXEL_APIVERSION);
  // A version of zero or less falls back to the driver's own constant.
  c.version = version > 0 ? static_cast<uint32_t>(version) : static_cast<uint32_t>(BRAXEL_kVersionD3D8);
  c.flags = BRAXEL_kCapLineWidth | BRAXEL_kCapWindowed | BRAXEL_kCapBit8;
  if (w[42]) c.flags |= BRAXEL_kCapTextureSquare;
  if (w[38]) c.flags |= BRAXEL_kCapTextureWidthPow2 | BRAXEL_kCapTextureHeightPow2;
  c.texturewidthmin = w[33];
  c.texturewidthmax = w[34];
  c.texturewidthmultiple = w[37];
  c.textureheightmin = w[35];
  c.textureheightmax = w[36];
  c.textureheightmultiple = w[39];
  c.clipalign = 0;
  c.formatCount = BRAXEL_kFormatCount;
  c.formats = g.formatTable;
  std::memset(g.paletteKinds, 0, sizeof g.paletteKinds);
  g.paletteKinds[4] = 4;
  c.paletteKindCount = 10;
  c.paletteKinds = g.paletteKinds;
  c.modeCount = static_cast<uint32_t>(g.modeCount);
  c.modes = g.modes;
  c.numstages = g.caps.stages;
  std::snprintf(c.name, sizeof c.name, "DX8 BRAXEL");
  c.subtype = g.subtype;
  c.textureramsize = g.textureMemory;
  c.textureramtype = 0;
  c.buildText = kBuild;
  c.dxversion = 8;

  struct Field {
    const char* name;
    uint32_t* word;
    uint32_t bit;  // flag bit, or 0 for a whole field
  };
  // Names that can be overridden, each tied to a word of the record. Several share c.flags and are
  // told apart by their bit.
  const Field fields[] = {
      {"signature", &c.signature, 0},
      {"version", &c.version, 0},
      {"linewidth", &c.flags, BRAXEL_kCapLineWidth},
      {"texturesquare", &c.flags, BRAXEL_kCapTextureSquare},
      {"texturewidthpowerof2", &c.flags, BRAXEL_kCapTextureWidthPow2},
      {"textureheightpowerof2", &c.flags, BRAXEL_kCapTextureHeightPow2},
      {"software", &c.flags, BRAXEL_kCapSoftware},
      {"windowed", &c.flags, BRAXEL_kCapWindowed},
      {"globalclut", &c.flags, BRAXEL_kCapGlobalClut},
      {"trilinear2pass", &c.flags, BRAXEL_kCapTrilinear2Pass},
      {"texturewidthmin", &c.texturewidthmin, 0},
      {"texturewidthmax", &c.texturewidthmax, 0},
      {"texturewidthmultiple", &c.texturewidthmultiple, 0},
      {"textureheightmin", &c.textureheightmin, 0},
      {"textureheightmax", &c.textureheightmax, 0},
      {"textureheightmultiple", &c.textureheightmultiple, 0},
      {"clipalign", &c.clipalign, 0},
      {"numstages", &c.numstages, 0},
      {"subtype", &c.subtype, 0},
      {"textureramsize", &c.textureramsize, 0},
      {"textureramtype", &c.textureramtype, 0},
      {"dxversion", &c.dxversion, 0},
  };
  // Runs last, so an override wins over the device's value. It changes only this record; g.caps
  // and g.info keep what ReadCaps found.
  for (const Field& f : fields) {
    int32_t v;
    if (!EnvInt(f.name, &v)) continue;
    // For a flag only the lowest bit of the number counts: 1 sets it, 0 clears it and 2 clears it
    // too. The other flags in the word are kept.
    if (f.bit)
      *f.word = (v & 1) ? (*f.word | f.bit) : (*f.word & ~f.bit);
    else
      *f.word = static_cast<uint32_t>(v);
  }
  return &c;
}
