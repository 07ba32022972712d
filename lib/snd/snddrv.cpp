/*
 * Connects the sound core to a driver in a shared module. SNDinstalldriver gives the core three
 * hooks, through which the module is loaded, asked for its caps, started and stopped. Start and
 * stop are sent as messages to the window thread, while the caller waits on gBind for the result.
 * Once started, the timer service calls the driver's serve under the sound lock, and the driver
 * has SNDmixfill and SNDtick as callbacks for sound data and control ticks. The module is unloaded
 * only after the timer and focus hooks are taken back.
 */
#include "lib/snd/snddrv.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndmix.h"
#include "lib/snd/voice.h"
#include "lib/sys/debug.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"
#include "platform/kernel.h"
#include "platform/module.h"

namespace {

constexpr char kModuleName[] = "xunsnd.so";

// While bound is true the module is loaded and all four function pointers are set, so callers test
// only that flag.
struct Binding {
  void* module = nullptr;
  bool bound = false;
  iSNDdirectcapsFn caps = nullptr;
  iSNDdirectstartFn start = nullptr;
  iSNDdirectstopFn stop = nullptr;
  iSNDdirectserveFn serve = nullptr;
  SndFormatFlags requested = 0;
  SndFormatFlags current = 0;
  // Written by the window thread, read by the thread that waits for it.
  std::atomic<int32_t> result{0};
  std::atomic<bool> done{false};
  bool serveinstalled = false;
  bool focusinstalled = false;
  bool exitregistered = false;
  char path[1024] = {};  // empty: beside the program
};
Binding gBind;

using Locked = SndLocked;

void* mainwindow() { return displayctx.window; }

// The mixer and the driver each pick a rate from a word by an order of
// their own; a word with one rate bit (the one chosen here) keeps them on
// the same rate.
SndFormatFlags onerate(SndFormatFlags format) {
  static const uint32_t kOrder[] = {kSndFmt22050, kSndFmt16000, kSndFmt32000, kSndFmt44100,
                                    kSndFmt11025};
  for (uint32_t bit : kOrder)
    if (format & bit) return (format & ~kSndFmtRateMask) | bit;
  return format;
}

// The program's formatted print, handed over with the callbacks; the driver
// never calls it.
int printthrough(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // Printed through "%s" so that percent signs in the finished text are not read as a format
  // again. Text beyond 511 characters is cut.
  monoprintf("%s", text);
  return n;
}

// After a normal shutdown this does nothing, as SNDshutdown returns early once the library is
// stopped.
void shutdownatexit() { SNDshutdown(); }

bool modulepath(char* out, size_t size) {
  // A result as large as the buffer means the path was cut, and that counts as failure.
  if (gBind.path[0]) return std::snprintf(out, size, "%s", gBind.path) < static_cast<int>(size);
  const int32_t n = plat::module_program_path(out, size);
  if (n <= 0) return false;
  char* slash = std::strrchr(out, '/');
  // Replaces the program's own name and keeps its directory: /opt/game/run has its last slash at
  // 9, so the name is written at 10. The size of kModuleName counts its end mark, so the check and
  // the copy both cover it.
  const size_t dir = slash ? static_cast<size_t>(slash - out) + 1 : 0;
  if (dir + sizeof kModuleName > size) return false;
  std::memcpy(out + dir, kModuleName, sizeof kModuleName);
  return true;
}

void forget() {
  gBind.module = nullptr;
  gBind.bound = false;
  gBind.caps = nullptr;
  gBind.start = nullptr;
  gBind.stop = nullptr;
  gBind.serve = nullptr;
}

// Unloads a module that may not be used and forgets it.
int32_t refuse(int32_t code) {
  plat::module_free(gBind.module);
  forget();
  return code;
}

// Holding the lock here keeps voices steady through the fill and the tick. SNDtick takes it again
// on the same thread, which works because the lock is re-entrant.
void SNDserve(EventHandle) {
  Locked lock;
  if (gBind.bound) gBind.serve();
}

void SNDfocuschange(int32_t gained) {
  Locked lock;
  if (!gBind.bound) return;
  if (gained)
    gBind.start(gBind.current, mainwindow());
  else
    gBind.stop();
}

// The flags let this run twice, or after a start that failed before installing either hook.
void removeservice() {
  if (gBind.serveinstalled) {
    settimerservice(nullptr);
    gBind.serveinstalled = false;
  }
  if (gBind.focusinstalled) {
    setfocushook(nullptr);
    gBind.focusinstalled = false;
  }
}

// The steps build on each other: the mixer must have its format before the driver starts asking
// for sound, and the reverb takes its rate from the mixer. The timer and focus hooks come last, so
// they are not installed for a driver that failed to start.
int32_t startonwindowthread() {
  if (!gBind.bound) return SND_EFAIL;
  const int32_t caps = gBind.caps(mainwindow());
  if (caps <= 0) return caps;
  if (SNDformatrate(gBind.requested) < 0) return SND_EARG;
  gBind.current = onerate(gBind.requested);
  // Registered once for the life of the process; unloading the driver does not reset the flag.
  if (!gBind.exitregistered) {
    gBind.exitregistered = true;
    plat::add_exit_handler(shutdownatexit);
  }
  {
    Locked lock;
    // SNDvoiceend is handed over as the mixer's callback, by which a finished channel frees its
    // voice.
    const int32_t m = SNDmixinit(gBind.current, SNDvoiceend);
    if (m < 0) return m;
    SNDreverbinit(SNDmixrate());
  }
  const int32_t r = gBind.start(gBind.current, mainwindow());
  if (r < 0) return r;
  if (!gBind.serveinstalled) {
    gBind.serveinstalled = true;
    settimerservice(SNDserve);
  }
  if (!gBind.focusinstalled) {
    gBind.focusinstalled = true;
    setfocushook(SNDfocuschange);
  }
  return 0;
}

int32_t stoponwindowthread() {
  // Taken back before the driver is stopped, so that neither hook keeps calling into it.
  removeservice();
  if (gBind.bound) gBind.stop();
  return 0;
}

int SNDdrivermessage(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t lparam,
                     intptr_t* result) {
  const int32_t r = lparam == 0 ? startonwindowthread() : stoponwindowthread();
  // The result is stored before the flag, so a waiter that sees the flag reads the right result.
  gBind.result.store(r);
  gBind.done.store(true);
  if (result) *result = r;
  return 1;
}

void waitdone() {
  while (!gBind.done.load()) sleepms(0);
}

int32_t getcapshook() { return SNDgetcaps(0); }
int32_t starthook(uint32_t format) { return SNDstartdriver(format, 0); }
int32_t stophook() { return SNDstopdriver(); }

}  // namespace

// Searches in the same order as onerate, so a word with several rate bits gives the rate that
// onerate would keep. No rate bit gives SND_EARG, which callers use as a test.
int32_t SNDformatrate(SndFormatFlags format) {
  static const struct {
    uint32_t bit;
    int32_t rate;
  } kRates[] = {{kSndFmt22050, 22050}, {kSndFmt16000, 16000}, {kSndFmt32000, 32000},
                {kSndFmt44100, 44100}, {kSndFmt11025, 11025}};
  for (const auto& r : kRates)
    if (format & r.bit) return r.rate;
  return SND_EARG;
}

// Loads, checks and binds the module; once bound, further calls return 0 at once. Each failure
// after the load goes through refuse, which leaves nothing half bound.
int32_t SNDloaddriver() {
  if (gBind.bound) return 0;
  char path[1024];
  if (!modulepath(path, sizeof path)) return SND_EFAIL;
  gBind.module = plat::module_load(path);
  if (!gBind.module) return SND_EFAIL;
  auto version = reinterpret_cast<iSNDdllversionFn>(plat::module_symbol(gBind.module, ISND_DLLVERSION));
  auto setfunctions = reinterpret_cast<iSNDdirectsetfunctionsFn>(
      plat::module_symbol(gBind.module, ISND_DIRECTSETFUNCTIONS));
  // Without these two the module cannot be checked or told anything.
  if (!version || !setfunctions) return refuse(SND_EFAIL);
  // Checked before the driver is given any callback or asked for anything else.
  if (version() != kSndInterfaceVersion) return refuse(SND_EVERSION);
  gBind.caps = reinterpret_cast<iSNDdirectcapsFn>(plat::module_symbol(gBind.module, ISND_DIRECTCAPS));
  gBind.start = reinterpret_cast<iSNDdirectstartFn>(plat::module_symbol(gBind.module, ISND_DIRECTSTART));
  gBind.stop = reinterpret_cast<iSNDdirectstopFn>(plat::module_symbol(gBind.module, ISND_DIRECTSTOP));
  gBind.serve = reinterpret_cast<iSNDdirectserveFn>(plat::module_symbol(gBind.module, ISND_DIRECTSERVE));
  if (!gBind.caps || !gBind.start || !gBind.stop || !gBind.serve) return refuse(SND_EFAIL);
  // No error reporter: the driver then shows its errors itself.
  setfunctions(SNDmixfill, nullptr, SNDtick, printthrough);
  gBind.bound = true;
  return 0;
}

int32_t SNDfreedriver() {
  if (gBind.module) plat::module_free(gBind.module);
  forget();
  return 0;
}

bool SNDdriverloaded() { return gBind.bound; }

int32_t SNDgetcaps(int32_t unused) {
  (void)unused;
  const int32_t r = SNDloaddriver();
  if (r != 0) return r;
  const int32_t caps = gBind.caps(mainwindow());
  // The device bit is added only to real caps; in a zero or an error code it would hide the
  // failure.
  return caps > 0 ? static_cast<int32_t>(static_cast<uint32_t>(caps) | kSndFmtDevice) : caps;
}

// The caller must not hold the sound lock: the window thread takes it to set up the mixer, and
// waiting for that thread with the lock held would never end.
int32_t SNDstartdriver(SndFormatFlags format, int32_t unused) {
  (void)unused;
  gBind.requested = format;
  const int32_t r = SNDloaddriver();
  if (r != 0) return r;
  // The timer drives the serve and the driver is started with the window, so both must exist
  // first.
  if (tickspersecond.load() == 0 || !mainwindow()) return SND_ETIMER;
  setwinhandler(kMsgSoundDriver, SNDdrivermessage);
  // Cleared before sending, or the flag left by an earlier message would end the wait too soon.
  gBind.done.store(false);
  if (!sendwinmessage(kMsgSoundDriver, 0, 0, 0)) return SND_ETIMER;
  waitdone();
  return gBind.result.load();
}

int32_t SNDstopdriver() {
  int32_t r = 0;
  // The handler may not be there yet (a start that failed before posting):
  // a stop posted to nobody would be waited for forever.
  if (mainwindow()) setwinhandler(kMsgSoundDriver, SNDdrivermessage);
  gBind.done.store(false);
  if (sendwinmessage(kMsgSoundDriver, 1, 0, 0)) {
    waitdone();
    r = gBind.result.load();
  } else {
    // No window to stop it on: only take the callbacks back.
    removeservice();
  }
  // Done whatever the stop returned, so the next start loads the module afresh.
  SNDfreedriver();
  return r;
}

// Only pauses the output: the module stays loaded and the hooks installed, ready for
// SNDdriverstart.
int32_t SNDdriverstop() {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  if (gBind.bound) gBind.stop();
  return 0;
}

int32_t SNDdriverstart() {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  if (gBind.bound) gBind.start(gBind.current, mainwindow());
  return 0;
}

// Stops the output, moves the mixer to the new rate and starts the driver again, with the voices
// kept.
int32_t SNDsetformat(SndFormatFlags format) {
  const int32_t s = SNDdriverstop();
  if (s < 0) return s;
  if (SNDformatrate(format) < 0) {
    gBind.current = format;
    return SND_EARG;
  }
  gBind.current = onerate(format);
  {
    Locked lock;
    const int32_t m = SNDmixformat(gBind.current);
    if (m < 0) return m;
    for (int32_t i = 0; i < SND_VOICES; i++) {
      const SndVoice& v = gSnd.voices[i];
      // The pitch is sent again for each live primary so that its channel is set for the new rate.
      if (v.state != 0 && v.handle >= 0) SNDchanpitch(i, v.pitch);
    }
  }
  return SNDdriverstart();
}

SndFormatFlags SNDrequestedformat() { return gBind.requested; }
SndFormatFlags SNDcurrentformat() { return gBind.current; }

void SNDinstalldriver() {
  static const SndDriverHooks hooks{getcapshook, starthook, stophook};
  SNDsetdriverhooks(&hooks);
}

// A null or empty path selects the module beside the program. The path is read when a module is
// loaded, so one already bound stays in use.
void SNDsetdriverpath(const char* path) {
  std::snprintf(gBind.path, sizeof gBind.path, "%s", path ? path : "");
}
