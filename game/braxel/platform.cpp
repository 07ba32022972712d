#include "game/braxel/platform.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/common/front.h"
#include "frontend/pc/controls.h"
#include "frontend/pc/forcefb.h"
#include "frontend/pc/qzinput.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/raceview.h"
#include "game/common/simqueue.h"
#include "game/pc/audio.h"
#include "lib/comm/packet.h"
#include "lib/gfx/gfxinit.h"
#include "lib/sys/async.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/files.h"
#include "platform/kernel.h"

// The folders as the compatibility module writes them, relative to the
// current folder.
const char* PathTable[PathTable_kSlots] = {PATHTABLE_DEFAULTS};

GlideExtensions Glide_gExtensions = {};
CompatHooks Compat_gHooks = {};

const char* const Platform_kTitle = "Velodrax";

namespace {

[[noreturn]] void exitprocess(int code) { plat::process_exit(code); }

int startgraphics(int32_t width, int32_t height, int32_t depth) {
  screenwidth = width;
  screenheight = height;
  screendepth = depth;
  // The screen belongs to the bound driver: the library opens and closes it
  // through the race renderer and locks it through the active slots.
  const HwDriver driver = {BRAXEL_window, BRAXEL_lockwindow, BRAXEL_unlockwindow, BRAXEL_pageflip};
  sethwhooks(closegraphics, initgraphics, driver);
  return initlib();
}

int messagebox(const char* text, const char* title) { return plat::message_box(text, title); }

}  // namespace

int (*Platform_gStartGraphics)(int32_t, int32_t, int32_t) = startgraphics;
void (*Platform_gExit)(int) = exitprocess;
void (*Platform_gMemoryStatus)(MemoryStatus*) = memorystatus;
int32_t (*Platform_gEnoughDiskSpace)(uint32_t) = Feutil_EnoughDiskSpace;
int (*Platform_gMessageBox)(const char*, const char*) = messagebox;

// ---- Trace ----------------------------------------------------------------

int32_t Platform_gTraceLevel = 0;

namespace {

bool g_traceread = false;

// Registered before any other exit handler, so it runs after all of them:
// what is still running then is left behind.
void traceexit() {
  for (int i = 0; i < 200 && plat::threads_running() > 0; i++) plat::sleep_ms(10);
  debugprintf(&Platform_gTraceLevel, 1, "[TRACE] exit threads=%d\n", plat::threads_running());
}

void readtrace() {
  if (g_traceread) return;
  g_traceread = true;
  if (plat::env_get("KORVAL_TRACE")) {
    Platform_gTraceLevel = 1;
    plat::add_exit_handler(traceexit);
  }
}

}  // namespace

void Platform_Trace(const char* step) {
  readtrace();
  debugprintf(&Platform_gTraceLevel, 1, "[TRACE] %s\n", step);
}

// ---- Data folders -----------------------------------------------------------

namespace {

char g_dataroot[kFileMaxPath + 1] = "";

// folder under root into out; false when it does not fit.
bool rebase(const char* root, const char* folder, char* out, size_t size) {
  size_t n = std::strlen(root);
  bool sep = root[n - 1] == '\\' || root[n - 1] == '/';
  if (folder[0] == '.' && folder[1] == '\\') folder += 2;
  int w = std::snprintf(out, size, "%s%s%s", root, sep ? "" : "\\", folder);
  return w >= 0 && w < static_cast<int>(size);
}

}  // namespace

void Platform_SetDataRoot(const char* root) {
  static char folders[PathTable_kSlots][kFileMaxPath + 1];
  if (!root || !root[0]) return;
  std::snprintf(g_dataroot, sizeof g_dataroot, "%s", root);
  for (int i = 2; i < PathTable_kSlots; i++) {
    const char* s = PathTable[i];
    if (!s || !s[0]) continue;
    if (!rebase(root, s, folders[i], sizeof folders[i])) continue;  // too long: keep the old folder
    PathTable[i] = folders[i];
  }
}

const char* Platform_ClassicTextureFolder() {
  static char folder[kFileMaxPath + 1];
  const CompatSettings* s = Compat_gHooks.settings;
  if (!s || !s->ClassicTextures) return nullptr;
  if (!g_dataroot[0] || !rebase(g_dataroot, Platform_kClassicTrackFolder, folder, sizeof folder))
    return Platform_kClassicTrackFolder;
  return folder;
}

// ---- Settings file --------------------------------------------------------

namespace {

// The accepted gamma range as float bit patterns read as int32: 1.0..2.3.
constexpr int32_t kGammaMin = 0x3F800000;
constexpr int32_t kGammaMax = 0x40133333;

void configname(char* out, size_t size) {
  std::snprintf(out, size, "%splatcfg.dat", PathTable[25] ? PathTable[25] : "");
}

}  // namespace

void Platform_LoadConfig() {
  char name[kFileMaxPath + 1];
  configname(name, sizeof name);
  FileHandle h = 0;
  int32_t offset = 0, size = 0;
  if (!openhandle(name, &h, &offset, &size)) return;
  // One 4-byte value: a shorter file holds none, a longer one gives only
  // its first 4 bytes.
  uint8_t bytes[4];
  int32_t got = size >= 4 ? readhandle(h, bytes, 4) : 0;
  closefile(h);
  if (got != 4) return;
  int32_t bits = static_cast<int32_t>(getlittleendian(bytes, 4));
  if (bits < kGammaMin || bits > kGammaMax) return;
  float gamma;
  std::memcpy(&gamma, &bits, sizeof gamma);
  Fe3d_gGamma = gamma;
}

void Platform_SaveConfig() {
  char name[kFileMaxPath + 1];
  configname(name, sizeof name);
  uint32_t bits;
  std::memcpy(&bits, &Fe3d_gGamma, sizeof bits);
  uint8_t bytes[4];
  putlittleendian(bytes, bits, 4);
  savefile(name, bytes, 4);
}

// ---- Resource check -------------------------------------------------------

namespace {

struct ResourceTexts {
  const char* title;
  const char* lowmemory;
  const char* lowdisk;
};

// By language index. Only the English texts exist, so every language uses
// them.
constexpr ResourceTexts kEnglish = {
    "Warning",
    "Your system resources may be too low to run Velodrax.\n"
    "If you encounter problems please refer to the reference card and/or readme file.",
    "Your hard drive has less than 1MB free space.\n"
    "If you encounter problems please refer to the reference card.",
};
constexpr ResourceTexts kResourceTexts[6] = {kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish};

constexpr uint64_t kMinMemory = 16777216;
constexpr uint32_t kMinDisk = 1048576;

}  // namespace

void Platform_CheckResources(int32_t language) {
  const ResourceTexts& t = kResourceTexts[language >= 0 && language < 6 ? language : 0];
  MemoryStatus ms{};
  Platform_gMemoryStatus(&ms);
  // Summed wide: a 32-bit sum wraps on a machine with much memory and
  // would warn for no reason.
  uint64_t avail = uint64_t{ms.availphys} + ms.availpagefile;
  if (avail < kMinMemory && Platform_gMessageBox(t.lowmemory, t.title) == plat::kBoxCancel) {
    Platform_gExit(0);
    return;
  }
  if (!Platform_gEnoughDiskSpace(kMinDisk) && Platform_gMessageBox(t.lowdisk, t.title) == plat::kBoxCancel) {
    Platform_gExit(0);
    return;
  }
}

// ---- Window-layer answers ---------------------------------------------------

int Platform_PowerHandler(DisplayContext*, plat::Window*, uint32_t, intptr_t wparam, intptr_t, intptr_t* result) {
  // Suspend (0) and standby (1) queries are refused while the game runs.
  *result = (wparam == 0 || wparam == 1) ? Platform_kQueryDeny : 1;
  return 1;
}

int Platform_StartupKeyFilter(int32_t, int32_t key, int32_t) {
  if (key == 0x2C) keydowntable[55] = 1;
  return 1;
}

// ---- Start-up and shutdown ------------------------------------------------

void Platform_Startup() {
  // One game at a time on a data tree; the tree is KORVAL_DATA's root or
  // the current folder, as the data folders are found.
  std::string root;
  const char* data = plat::env_get("KORVAL_DATA");
  if (!plat::full_path(data && data[0] ? data : ".", &root)) root = data ? data : "";
  setinstancescope(root.c_str());
  Platform_Trace("checkinstance");
  if (checkinstance(Compat_gHooks.title ? Compat_gHooks.title : Platform_kTitle)) {
    Platform_gExit(kInstanceRunningExit);
    return;
  }
  Platform_Trace("Platform_CheckResources");
  Platform_CheckResources(0);
  Platform_Trace("initmemman");
  initmemmanlimit(1000, 10485760);
  Platform_Trace("SST_SLIDETECT");
  plat::env_set("SST_SLIDETECT", "0");
  // The logical screen is 640x480x16; graphics start (with the
  // compatibility module) may change the depth to that of the display mode.
  Platform_Trace("initlib");
  int graphics = Platform_gStartGraphics(640, 480, 16);
  Platform_Trace(mouseready ? "mouse ready" : "no mouse");
  Platform_Trace("initkeyhook filter");
  initkeyhook(1, Platform_StartupKeyFilter);
  Platform_Trace("setwinhandler power");
  setwinhandler(Platform_kMsgPowerBroadcast, Platform_PowerHandler);
  if (!graphics) {
    Platform_Trace("no graphics");
    Platform_gExit(0);
    return;
  }
  userbreak = 0;
  Platform_Trace("NET_InstallHooks");
  NET_InstallHooks();
  Platform_Trace("inittimer");
  inittimer(128);
  Platform_Trace("initkeyhook");
  initkeyhook(1, nullptr);
  Platform_Trace("Platform_LoadConfig");
  Platform_LoadConfig();
  Platform_Trace("initasync");
  initasync(20, 0, 0);
  Platform_Trace("QZInput_Create");
  QZInput_Create();
  Platform_Trace("Front_LoadConfig");
  Front_LoadConfig();
  Platform_Trace("Audio_InitSound");
  Audio_InitSound();
  Audio_CreateFrontEndMusicStream();
  Platform_Trace("PACKET_ResetLink");
  PACKET_ResetLink(1);
  Platform_Trace("Input_StartThread");
  Input_StartThread();
  Platform_Trace("Controls_LoadCalibration");
  Controls_LoadCalibration();
  Platform_Trace("Fe3d_Init");
  Fe3d_Init(1, 1);
  Platform_Trace("chromakeymode");
  if (Glide_gExtensions.chromakeymode) Glide_gExtensions.chromakeymode(0);
  Platform_Trace("driver states");
  BRAXEL_clearwindow();
  BRAXEL_setstate(BRAXEL_kStateDepthMode, 2);
  BRAXEL_setstate(BRAXEL_kStateCulling, 0);
  Platform_Trace("Clip_InitReciprocalTable");
  Clip_InitReciprocalTable();
}

void Platform_Shutdown() {
  Platform_Trace("Platform_SaveConfig");
  Platform_SaveConfig();
  Platform_Trace("Controls_FreeCalibration");
  Controls_FreeCalibration();
  Platform_Trace("Audio_Shutdown");
  Audio_FreeMusicStream();
  Audio_Shutdown();
  // Ended cooperatively and waited for, so nothing of it runs on.
  Platform_Trace("Input_StopThread");
  Input_StopThread();
  Platform_Trace("removekeyhook");
  removekeyhook();
  Platform_Trace("ForceFb_Close");
  ForceFb_Close();
  Platform_Trace("QZInput_Release");
  QZInput_Release();
  // The display is restored here, once: the driver's stop at exit finds
  // it stopped.
  Platform_Trace("BRAXEL_restore");
  Draw_StopDriver(0);
  Platform_Trace("Glide_FreeExtensions");
  Glide_FreeExtensions();
  Platform_Trace("exit");
  Platform_gExit(0);
}

// ---- Race renderer hooks ----------------------------------------------------

void Platform_SwapInPauseArt() { Texture_UploadSwapBuffer(1); }
void Platform_SwapOutPauseArt() { Texture_UploadSwapBuffer(0); }

void* Platform_AllocRenderBuffer(int32_t* size) {
  void* block = allocmem("Dynamic rendering buffer", Platform_kRenderBufferSize, 0);
  if (size) *size = block ? Platform_kRenderBufferSize : 0;
  return block;
}

void Platform_FreeRenderBuffer(void* block) { freemem(block); }

int32_t Platform_GetWindowsFolder(char* buffer, int32_t size) {
  const char* home = plat::env_get("HOME");
  if (!home || !home[0]) home = ".";
  int32_t n = static_cast<int32_t>(std::strlen(home));
  if (!buffer || size <= n) return 0;
  std::memcpy(buffer, home, static_cast<size_t>(n) + 1);
  return n;
}
