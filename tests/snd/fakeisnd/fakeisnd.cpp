// A sound driver for the binding tests: every entry counts its calls in the
// environment (FAKEISND_<entry>), and so does the unload, so a test sees
// what the game called after the module is gone. Built whole, with another
// interface version, and without its serve entry.
#include <cstdio>
#include <cstdlib>

#include "include/isnd.h"

#ifndef FAKEISND_VERSION
#define FAKEISND_VERSION 0x60002
#endif

namespace {

void note(const char* entry) {
  char name[64];
  std::snprintf(name, sizeof name, "FAKEISND_%s", entry);
  const char* v = std::getenv(name);
  char text[16];
  std::snprintf(text, sizeof text, "%d", (v ? std::atoi(v) : 0) + 1);
  setenv(name, text, 1);
}

char g_format[16];

__attribute__((destructor)) void onunload() { note("unload"); }

}  // namespace

extern "C" {

ISND_EXPORT int32_t iSNDdllversion_(void) {
  note("version");
  return FAKEISND_VERSION;
}
ISND_EXPORT void iSNDdirectsetfunctions_(SndFillFn, SndErrorFn error, SndTickFn, SndPrintFn) {
  note("setfunctions");
  if (error) note("errorgiven");
}
ISND_EXPORT int32_t iSNDdirectcaps_(void*) {
  note("caps");
  return 0x3E0F;
}
ISND_EXPORT int32_t iSNDdirectstart_(SndFormatFlags flags, void*) {
  note("start");
  std::snprintf(g_format, sizeof g_format, "%#x", flags);
  setenv("FAKEISND_format", g_format, 1);
  return 0;
}
ISND_EXPORT int32_t iSNDdirectstop_(void) {
  note("stop");
  return 0;
}
#ifndef FAKEISND_OMIT_SERVE
ISND_EXPORT void iSNDdirectserve_(void) { note("serve"); }
#endif

}  // extern "C"
