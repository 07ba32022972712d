// The sound driver interface (iSND) as the game and the driver module
// share it: the output format word, the callbacks the game hands over and
// the six exports, which the game resolves by name after loading the module.
#pragma once

#include <cstdint>

extern "C" {

// The output format word. The game adds kSndFmtDevice on its side; the
// driver ignores bits it does not know.
typedef uint32_t SndFormatFlags;
enum : uint32_t {
  kSndFmtMono8 = 0x1,
  kSndFmtStereo8 = 0x2,
  kSndFmtMono16 = 0x4,
  kSndFmtStereo16 = 0x8,
  kSndFmtSampleMask = 0xF,
  kSndFmt11025 = 0x200,
  kSndFmt16000 = 0x400,
  kSndFmt22050 = 0x800,
  kSndFmt32000 = 0x1000,
  kSndFmt44100 = 0x2000,
  kSndFmtRateMask = 0x3E00,
  kSndFmtDevice = 0x10000,  // game side only: a device is present
};

// The only version the game accepts.
enum : int32_t { kSndInterfaceVersion = 0x60002 };

// Results of caps and start besides 0 and -1.
enum : int32_t {
  kSndErrAllocated = -18,  // the device belongs to another program
  kSndErrNoDriver = -10,   // no sound output at all
};

// Writes frames frames in the current format at dest.
typedef void (*SndFillFn)(void* dest, int32_t frames);
// Once before every hundredth of a second of output.
typedef void (*SndTickFn)(void);
// One text per error; when none is given the driver shows a message box.
typedef void (*SndErrorFn)(const char* text);
// The game's formatted print; handed over with the others, never called.
typedef int (*SndPrintFn)(const char* format, ...);

// The window argument is the game's main window, opaque to the driver.
typedef int32_t (*iSNDdllversionFn)(void);
typedef void (*iSNDdirectsetfunctionsFn)(SndFillFn fill, SndErrorFn error, SndTickFn tick,
                                         SndPrintFn print);
typedef int32_t (*iSNDdirectcapsFn)(void* window);
typedef int32_t (*iSNDdirectstartFn)(SndFormatFlags flags, void* window);
typedef int32_t (*iSNDdirectstopFn)(void);
typedef void (*iSNDdirectserveFn)(void);

// The exported names, for the loader.
#define ISND_DLLVERSION "iSNDdllversion_"
#define ISND_DIRECTSETFUNCTIONS "iSNDdirectsetfunctions_"
#define ISND_DIRECTCAPS "iSNDdirectcaps_"
#define ISND_DIRECTSTART "iSNDdirectstart_"
#define ISND_DIRECTSTOP "iSNDdirectstop_"
#define ISND_DIRECTSERVE "iSNDdirectserve_"

// The driver's side; the module is built with hidden symbols and these six
// made visible.
#define ISND_EXPORT __attribute__((visibility("default")))

ISND_EXPORT int32_t iSNDdllversion_(void);
ISND_EXPORT void iSNDdirectsetfunctions_(SndFillFn fill, SndErrorFn error, SndTickFn tick,
                                         SndPrintFn print);
ISND_EXPORT int32_t iSNDdirectcaps_(void* window);
ISND_EXPORT int32_t iSNDdirectstart_(SndFormatFlags flags, void* window);
ISND_EXPORT int32_t iSNDdirectstop_(void);
ISND_EXPORT void iSNDdirectserve_(void);

}  // extern "C"
