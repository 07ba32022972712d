// A sound driver for the binding tests: every entry counts its calls in the
// test program's record (fakeisnd_note, found in the program at each call),
// and so does the unload, so a test sees what the game called after the
// module is gone. Entries run on the timer and window threads as well, so
// the record is the program's, behind its own lock. Built whole, with
// another interface version, and without its serve entry.
#include <dlfcn.h>

#include <cstdio>

#include "include/isnd.h"

#ifndef FAKEISND_VERSION
#define FAKEISND_VERSION 0x60002
#endif

namespace {

// value null: one more call of entry; else the entry's value.
void record(const char* entry, const char* value) {
  using NoteFn = void (*)(const char*, const char*);
  if (auto fn = reinterpret_cast<NoteFn>(dlsym(RTLD_DEFAULT, "fakeisnd_note"))) fn(entry, value);
}
void note(const char* entry) { record(entry, nullptr); }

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
  char format[16];
  std::snprintf(format, sizeof format, "%#x", flags);
  record("format", format);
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
