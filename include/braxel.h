// The rendering driver interface, shared by the game, the compatibility
// module and the two rendering drivers: the dispatch table of driver
// operations with each slot's signature, the export names a loader looks
// up, the records that cross the interface, the state keys (the game's
// numbering and the drivers'), and the texture and pixel format codes.
//
// Exports are plain C names (ELF has no argument-byte decoration); where a
// driver has two forms of one operation, the second carries a suffix
// (BRAXEL_readrect_pitch, BRAXEL_drawtristrip_seq).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One table slot. Each slot has its own signature (below); the table keeps
// them as plain operation pointers, null when empty.
typedef void (*BraxelOp)(void);

enum {
  BRAXEL_kRows = 7,
  BRAXEL_kSlots = 35,
};

// Slot numbers in the table's order.
enum {
  BRAXEL_kAbout = 0,
  BRAXEL_kIs = 1,
  BRAXEL_kInit = 2,
  BRAXEL_kRestore = 3,
  BRAXEL_kSelectDisplay = 4,
  BRAXEL_kSetVideoMode = 5,
  BRAXEL_kTalloc = 6,
  BRAXEL_kTupdate = 7,
  BRAXEL_kTreset = 8,
  BRAXEL_kWindow = 9,
  BRAXEL_kClearWindow = 10,
  BRAXEL_kFlushWindow = 11,
  BRAXEL_kPageFlip = 12,
  BRAXEL_kIdle = 13,
  BRAXEL_kSync = 14,
  BRAXEL_kClip = 15,
  BRAXEL_kSetState = 16,
  BRAXEL_kSetTexture = 17,
  BRAXEL_kLockWindow = 18,
  BRAXEL_kUnlockWindow = 19,
  BRAXEL_kReadRect = 20,
  BRAXEL_kWriteRect = 21,
  BRAXEL_kDrawQuad = 22,
  BRAXEL_kDrawQuadMesh = 23,
  BRAXEL_kDrawQuadStrip = 24,  // no driver exports it
  BRAXEL_kDrawTri = 25,
  BRAXEL_kDrawTriMesh = 26,
  BRAXEL_kDrawTriStrip = 27,  // indexed form
  BRAXEL_kDrawTriFan = 28,    // indexed form
  BRAXEL_kDrawLine = 29,
  BRAXEL_kDrawLineMesh = 30,
  BRAXEL_kDrawLineStrip = 31,  // indexed form
  BRAXEL_kDrawPoint = 32,
  BRAXEL_kDrawPointMesh = 33,
  BRAXEL_kDrawPointStrip = 34,
};

// ---- Records ----------------------------------------------------------------

// The vertex every draw operation takes by pointer. The game keeps a clip
// outcode in the low byte of specular; drivers copy vertices and never
// change the caller's.
struct BraxelVertex {
  float x, y;   // screen pixels
  float z;      // depth, 0 near to 1 far
  float oow;    // 1/w
  uint32_t colour;    // 0xAARRGGBB
  uint32_t specular;
  float u, v;
};
// The form with a second coordinate pair (state VERTEXFORMAT 1).
struct BraxelVertex2 {
  BraxelVertex first;
  float u2, v2;
};

// One entry of the capability record's mode list; entry 0 is empty and
// entry 1 is 640x480 at 16 bits.
struct BraxelMode {
  uint32_t width;
  uint32_t height;
  uint32_t bits;    // 16, 24 or 32 (15 for 5-5-5 modes of the older driver)
  uint32_t format;  // a pixel format code (below)
  uint32_t flags;   // bit 0: usable
  uint32_t buffers;       // frames that fit (with a depth buffer, in the newer driver)
  uint32_t buffersDepth;  // and one less / without
  uint32_t reserved[3];
};
enum { BRAXEL_kModeUsable = 1 };

// Capability bits of BraxelCaps.flags.
enum {
  BRAXEL_kCapLineWidth = 1u << 0,
  BRAXEL_kCapTextureSquare = 1u << 1,
  BRAXEL_kCapTextureWidthPow2 = 1u << 2,
  BRAXEL_kCapTextureHeightPow2 = 1u << 3,
  BRAXEL_kCapSoftware = 1u << 4,
  BRAXEL_kCapWindowed = 1u << 5,
  BRAXEL_kCapGlobalClut = 1u << 6,
  BRAXEL_kCapTrilinear2Pass = 1u << 7,
  BRAXEL_kCapBit8 = 1u << 8,
};

// The capability record about returns; the driver owns it. size is the
// record's own size, which a reader checks before it trusts later fields.
struct BraxelCaps {
  uint32_t signature;  // four characters
  uint32_t size;
  uint32_t version;  // API version
  uint32_t flags;
  uint32_t texturewidthmin, texturewidthmax, texturewidthmultiple;
  uint32_t textureheightmin, textureheightmax, textureheightmultiple;
  uint32_t clipalign;
  uint32_t formatCount;
  const uint32_t* formats;  // nonzero: talloc accepts that format index
  uint32_t paletteKindCount;
  const uint32_t* paletteKinds;
  uint32_t modeCount;  // entry 0 included
  const BraxelMode* modes;
  uint32_t numstages;
  uint32_t reserved;
  char name[32];
  uint32_t subtype;
  uint32_t textureramsize;
  uint32_t textureramtype;
  const char* buildText;
  uint32_t dxversion;
};

// The lock of the current render target; the driver owns it until unlock.
struct BraxelLock {
  void* pixels;  // the top-left pixel
  int32_t pitch;
  uint32_t format;  // a pixel format code
  uint32_t width;
  uint32_t height;
};

// The host's callbacks, handed over with state HOST; drivers copy it.
typedef intptr_t (*BraxelWinHandler)(void* display, void* window, uint32_t message, uintptr_t wparam,
                                     intptr_t lparam, intptr_t* result);
struct BraxelHost {
  void (*yield)(void);
  void* (*getmainwindow)(void);
  void (*registerhandler)(uint32_t message, BraxelWinHandler handler);
  BraxelWinHandler (*findhandler)(uint32_t message);
  void (*ddrawhandoff)(void* ddraw);
  void (*displaylock)(int32_t enter);  // 1 enter, 0 leave
  void (*report)(int32_t kind, const char* text);  // kind always 0
  void* reserved;
};

// An opaque texture handle; 0 is failure.
typedef uintptr_t BraxelTexture;

// Signature of the Direct3D 8 driver's capability record.
enum { BRAXEL_kSignatureD3D8 = 0x44334438, BRAXEL_kSignatureD3D5 = 0x44334435 };

// The Direct3D 8 driver's device information (state DEVICEINFO copies it
// out): 49 words, zero unless the device has the feature; words 44 to 48
// are floats (guard band left, top, right, bottom; the largest texture
// repeat).
enum { BRAXEL_kDeviceInfoWords = 49 };
struct BraxelDeviceInfo {
  uint32_t word[BRAXEL_kDeviceInfoWords];
};

// A caller-described primitive (state DRAWPRIMITIVE): type 1 point list,
// 2 line list, 3 line strip, 4 triangle list, 5 strip, 6 fan.
struct BraxelPrimitive {
  uint32_t type;
  uint32_t vertexFormat;
  const void* vertices;
  uint16_t vertexCount;
  const uint16_t* indices;  // or null
  uint16_t highestIndex;
};

// Callbacks a host may hand the Direct3D 8 driver through states.
typedef void (*BraxelReportFn)(int32_t kind, const char* text);  // REPORT
typedef void* (*BraxelAllocFn)(size_t bytes);                     // HOSTALLOC
typedef void (*BraxelFreeFn)(void* p);                            // HOSTFREE
typedef void (*BraxelStateFn)(int32_t key, intptr_t value);       // STATECALLBACK
typedef void (*BraxelLostFn)(int32_t back);                       // LOSTCALLBACK: 0 lost, 1 back
typedef void (*BraxelWaitFn)(intptr_t context);                   // WAITCALLBACK

// Window messages of the Direct3D 8 driver's mode switch and restore, run
// by the handlers it registers through the host record.
enum { BRAXEL_kMsgSetVideoMode = 1124, BRAXEL_kMsgRestore = 1125 };

// ---- Slot signatures --------------------------------------------------------

typedef const BraxelCaps* (*BraxelAboutFn)(void);
typedef int32_t (*BraxelIsFn)(void);
typedef int32_t (*BraxelInitFn)(void);
typedef int32_t (*BraxelRestoreFn)(void);
typedef int32_t (*BraxelSelectDisplayFn)(int32_t adapter);
typedef int32_t (*BraxelSetVideoModeFn)(int32_t mode, int32_t buffers, int32_t depth);
typedef BraxelTexture (*BraxelTallocFn)(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                                        int32_t levelsAndStage);
typedef BraxelTexture (*BraxelTupdateFn)(BraxelTexture texture, const void* texels, const uint32_t* palette);
typedef int32_t (*BraxelTresetFn)(void);
typedef int32_t (*BraxelWindowFn)(int32_t target);
typedef int32_t (*BraxelVoidFn)(void);  // clearwindow, flushwindow, pageflip, idle
typedef int32_t (*BraxelSyncFn)(int32_t wait);
typedef int32_t (*BraxelClipFn)(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
typedef int32_t (*BraxelSetStateFn)(int32_t key, intptr_t value);
typedef intptr_t (*BraxelGetStateFn)(int32_t key);
typedef int32_t (*BraxelSetTextureFn)(BraxelTexture texture);
typedef BraxelLock* (*BraxelLockWindowFn)(void);
typedef int32_t (*BraxelUnlockWindowFn)(BraxelLock* lock);
typedef int32_t (*BraxelRectFn)(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
typedef int32_t (*BraxelRectPitchFn)(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer,
                                     int32_t pitch);
typedef int32_t (*BraxelDrawQuadFn)(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                                    const BraxelVertex* d);
typedef int32_t (*BraxelDrawTriFn)(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
typedef int32_t (*BraxelDrawLineFn)(const BraxelVertex* a, const BraxelVertex* b);
typedef int32_t (*BraxelDrawPointFn)(const BraxelVertex* a);
// Meshes and indexed strips: count, vertex array, index list or null
// (consecutive vertices).
typedef int32_t (*BraxelMeshFn)(int32_t count, const BraxelVertex* vertices, const void* indices);
// Consecutive-vertex strips and fans, and the point strip.
typedef int32_t (*BraxelSeqFn)(int32_t count, const BraxelVertex* vertices);

// The Direct3D 8 driver's further exports.
typedef int32_t (*BraxelTfreeFn)(BraxelTexture texture);
typedef BraxelTexture (*BraxelTupdateRectFn)(BraxelTexture texture, const void* texels, const uint32_t* palette,
                                             int32_t x, int32_t y, int32_t width, int32_t height, int32_t pitch,
                                             int32_t level);
typedef int32_t (*BraxelCreateWindowFn)(int32_t width, int32_t height, int32_t format, int32_t flags);
typedef int32_t (*BraxelDestroyWindowFn)(int32_t target);
typedef BraxelTexture (*BraxelWindowTextureFn)(int32_t target);
typedef int32_t (*BraxelDrawSpriteFn)(const BraxelVertex* a, const BraxelVertex* b);

// ---- State keys ---------------------------------------------------------------

// The first argument of setstate and getstate: key | (stage << 16); a
// high word that is not 1..7 means stage 0.
inline int32_t BRAXEL_StateArg(int32_t key, int32_t stage) { return (key & 0xFFFF) | ((stage & 7) << 16); }
inline int32_t BRAXEL_StateKey(int32_t arg) { return arg & 0xFFFF; }
inline int32_t BRAXEL_StateStage(int32_t arg) {
  const int32_t high = (arg >> 16) & 0xFFFF;
  return high >= 1 && high <= 7 ? high : 0;
}

// State keys of setstate in the game's numbering (the compatibility module
// translates them for the driver).
enum {
  BRAXEL_kStateTexture = 1,
  BRAXEL_kStateCulling = 2,
  BRAXEL_kStateBackground = 4,  // 0xAARRGGBB
  BRAXEL_kStateDepthMode = 10,
  BRAXEL_kStateWindowed = 18,  // nonzero: the game runs in a window
  BRAXEL_kStateHost = 19,
  BRAXEL_kStateWindow = 25,
  BRAXEL_kStateGamma = 101,
};

// State keys in the drivers' numbering (API version 115; the older driver's
// version 104 shares the keys noted in its own module).
enum {
  BRAXEL_TEXTURE = 1,
  BRAXEL_CULL = 2,
  BRAXEL_BACKGROUNDCOLOUR = 3,
  BRAXEL_DEPTHBUFFER = 4,
  BRAXEL_DITHER = 5,
  BRAXEL_SHADE = 6,
  BRAXEL_FILTER = 7,
  BRAXEL_MIPMAPBIAS = 8,
  BRAXEL_ANTIALIAS = 9,  // version 104
  BRAXEL_TRANSPARENCY = 10,
  BRAXEL_MIPMAP = 11,
  BRAXEL_CHROMACOLOUR = 12,
  BRAXEL_TEXTURECLAMP = 13,
  BRAXEL_FOGDENSITY = 14,
  BRAXEL_FOGCOLOUR = 15,
  BRAXEL_LINEWIDTH = 16,
  BRAXEL_FLATFANS = 17,
  BRAXEL_WINDOWED = 18,
  BRAXEL_HOST = 19,
  BRAXEL_FOGTABLE = 20,
  BRAXEL_FOGMODE = 21,
  BRAXEL_STATE_FOGZNEAR = 22,
  BRAXEL_FOGZFAR = 23,
  BRAXEL_DEPTHBIAS = 24,
  BRAXEL_WINDOWHANDLE = 25,
  BRAXEL_REPORT = 26,
  BRAXEL_LOCKRECORD = 29,
  BRAXEL_APIVERSION = 31,
  BRAXEL_HOSTALLOC = 32,
  BRAXEL_HOSTFREE = 33,
  BRAXEL_DEVICECHECK = 35,
  BRAXEL_ALPHATEST = 36,
  BRAXEL_STATECALLBACK = 39,
  BRAXEL_DEPTHCMP = 40,
  BRAXEL_TEXTUREBLEND = 41,
  BRAXEL_VERTEXFORMAT = 42,
  BRAXEL_BACKBUFFERTYPE = 43,
  BRAXEL_GAMMA = 46,
  BRAXEL_STENCILBUFFER = 47,
  BRAXEL_STENCILCMP = 48,
  BRAXEL_STENCILFAIL = 52,
  BRAXEL_STENCILDEPTHFAIL = 53,
  BRAXEL_STENCILPASS = 54,
  BRAXEL_TEXTURERESETS = 55,
  BRAXEL_ALPHA = 56,
  BRAXEL_DEPTHWRITE = 57,
  BRAXEL_DISPLAYMODE = 58,
  BRAXEL_WINDOW = 59,
  BRAXEL_FLIPRATE = 60,
  BRAXEL_SHAMELESSPLUG = 61,
  BRAXEL_MODESWITCHES = 62,
  BRAXEL_GUARDBAND = 63,
  BRAXEL_ALPHACMP = 64,
  BRAXEL_TEXTURECLAMPU = 65,
  BRAXEL_TEXTURECLAMPV = 66,
  BRAXEL_DEPTHCLEAR = 67,
  BRAXEL_TEXCOORDINDEX = 68,
  BRAXEL_INDEXSIZE = 70,
  BRAXEL_LOG = 71,
  BRAXEL_MINFILTER = 73,
  BRAXEL_MAGFILTER = 74,
  BRAXEL_GAMMA2 = 101,
  BRAXEL_DEPTHBIAS2 = 102,
  BRAXEL_ALPHA2 = 104,
  BRAXEL_FOGTABLE2 = 105,
  BRAXEL_DEPTHWRITE2 = 106,
  BRAXEL_HINT = 304,
  BRAXEL_LINEDOUBLE = 305,
  BRAXEL_DEVICETYPE = 400,  // version 104
  BRAXEL_DEVICEINFO = 401,
  BRAXEL_SRCBLEND = 402,
  BRAXEL_DESTBLEND = 403,
  BRAXEL_TEXTUREFACTOR = 404,
  BRAXEL_BUMPMATRIX = 405,
  BRAXEL_BUMPSCALE = 406,
  BRAXEL_BUMPOFFSET = 407,
  BRAXEL_DRAWPRIMITIVE = 408,
  BRAXEL_TEXCOORDSETUP = 409,
  BRAXEL_MAXANISOTROPY = 410,
  BRAXEL_ANISOTROPY = 411,
  BRAXEL_PRIMITIVESTRIDE = 412,
  BRAXEL_LOSTCALLBACK = 420,
  BRAXEL_WAITCALLBACK = 421,
  BRAXEL_WAITCONTEXT = 422,
  BRAXEL_TEXTURESTAGE0 = 430,  // to 437
  BRAXEL_DEVICE = 440,
  BRAXEL_KEEPDEPTH = 441,
  BRAXEL_CLIPPING = 499,
};
// API versions of the two drivers.
enum { BRAXEL_kVersionD3D8 = 115, BRAXEL_kVersionD3D5 = 104 };

// Render targets of window.
enum { BRAXEL_kFrontBuffer = 1, BRAXEL_kBackBuffer = 2 };

// Texture format indices (talloc, createwindow, the format table) and the
// pixel format codes of BraxelLock and BraxelMode.
enum {
  BRAXEL_kFormatPal8 = 2,
  BRAXEL_kFormat1555 = 3,
  BRAXEL_kFormat565 = 4,
  BRAXEL_kFormat888 = 5,
  BRAXEL_kFormat8888 = 6,
  BRAXEL_kFormat4444 = 7,
  BRAXEL_kFormatA4L4 = 8,
  BRAXEL_kFormatA8P8 = 9,
  BRAXEL_kFormatYUY2 = 10,
  BRAXEL_kFormatX555 = 11,
  BRAXEL_kFormatDXT1 = 12,
  BRAXEL_kFormatDXT3 = 13,
  BRAXEL_kFormatDXT5 = 14,
  BRAXEL_kFormatV8U8 = 16,
  BRAXEL_kFormatL6V5U5 = 18,
  BRAXEL_kFormatA8 = 23,
  BRAXEL_kFormatL8 = 25,
  BRAXEL_kFormatA8L8 = 26,
  BRAXEL_kFormatD16 = 27,
  BRAXEL_kFormatD24S8 = 28,
  BRAXEL_kFormatD16Lockable = 29,
  BRAXEL_kFormatD32 = 30,
  BRAXEL_kFormatD15S1 = 31,
  BRAXEL_kFormatD24 = 32,
  BRAXEL_kFormatD24S4 = 33,
  BRAXEL_kFormatCount = 34,
};
// Seven rows of driver operations; the compatibility module writes row 1
// before the program's main function runs. Constant-initialised (all
// empty), so its writes are never overwritten by the program's own start.
extern BraxelOp BraxelDriverTable[BRAXEL_kRows][BRAXEL_kSlots];

}  // extern "C"

// The export of each slot, null where no driver exports one (drawquadstrip).
inline constexpr const char* BRAXEL_kExportNames[BRAXEL_kSlots] = {
    "BRAXEL_about",        "BRAXEL_is",           "BRAXEL_init",          "BRAXEL_restore",
    "BRAXEL_selectdisplay", "BRAXEL_setvideomode", "BRAXEL_talloc",        "BRAXEL_tupdate",
    "BRAXEL_treset",       "BRAXEL_window",       "BRAXEL_clearwindow",   "BRAXEL_flushwindow",
    "BRAXEL_pageflip",     "BRAXEL_idle",         "BRAXEL_sync",          "BRAXEL_clip",
    "BRAXEL_setstate",     "BRAXEL_settexture",   "BRAXEL_lockwindow",    "BRAXEL_unlockwindow",
    "BRAXEL_readrect",     "BRAXEL_writerect",    "BRAXEL_drawquad",      "BRAXEL_drawquadmesh",
    nullptr,               "BRAXEL_drawtri",      "BRAXEL_drawtrimesh",   "BRAXEL_drawtristrip",
    "BRAXEL_drawtrifan",   "BRAXEL_drawline",     "BRAXEL_drawlinemesh",  "BRAXEL_drawlinestrip",
    "BRAXEL_drawpoint",    "BRAXEL_drawpointmesh", "BRAXEL_drawpointstrip",
};

// The Direct3D 8 driver's exports beyond the table's slots.
inline constexpr const char* BRAXEL_kFurtherExportNames[] = {
    "BRAXEL_getstate",       "BRAXEL_tfree",          "BRAXEL_tupdaterect",     "BRAXEL_createwindow",
    "BRAXEL_destroywindow",  "BRAXEL_getwindowtexture", "BRAXEL_drawsprite",    "BRAXEL_drawspritemesh",
    "BRAXEL_readrect_pitch", "BRAXEL_writerect_pitch", "BRAXEL_drawtristrip_seq", "BRAXEL_drawtrifan_seq",
    "BRAXEL_drawlinestrip_seq",
};

// Bytes per texel of a format index (0 where the index names no format or
// none is given; block formats give the bytes of one 4x4 block).
inline constexpr int32_t BRAXEL_FormatBytes(int32_t format) {
  switch (format) {
    case BRAXEL_kFormatPal8:
    case BRAXEL_kFormatA4L4:
      return 1;
    case BRAXEL_kFormat1555:
    case BRAXEL_kFormat565:
    case BRAXEL_kFormat4444:
    case BRAXEL_kFormatA8P8:
    case BRAXEL_kFormatYUY2:
    case BRAXEL_kFormatX555:
    case BRAXEL_kFormatV8U8:
    case BRAXEL_kFormatL6V5U5:
    case BRAXEL_kFormatA8L8:
    case BRAXEL_kFormatD16:
    case BRAXEL_kFormatD16Lockable:
    case BRAXEL_kFormatD15S1:
      return 2;
    case BRAXEL_kFormat888:
      return 3;
    case BRAXEL_kFormat8888:
    case BRAXEL_kFormatD24S8:
    case BRAXEL_kFormatD32:
    case BRAXEL_kFormatD24:
    case BRAXEL_kFormatD24S4:
      return 4;
    case BRAXEL_kFormatDXT1:
      return 8;
    case BRAXEL_kFormatDXT3:
    case BRAXEL_kFormatDXT5:
      return 16;
    default:
      return 0;
  }
}

static_assert(sizeof(BraxelVertex) == 32);
static_assert(sizeof(BraxelVertex2) == 40);
static_assert(sizeof(BraxelMode) == 40);
static_assert(sizeof(BraxelDeviceInfo) == 196);
