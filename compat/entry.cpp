// The module's entry: the system loader maps korval.p with the program and
// runs its constructor before the program's own start-up, which calls
// InjectPatch once. The game's globals it writes are the program's exports,
// resolved when the module loads.
#include "compat/startup.h"
#include "compat/video.h"
#include "include/braxel.h"
#include "include/compat.h"
#include "platform/kernel.h"
#include "platform/module.h"

namespace {

int32_t g_injected = 0;

void setenvironment(const char* name, const char* value) { plat::env_set(name, value); }

void report(const char* text) { plat::message_box(text, Compat_kTitle); }

void warn(const char* text) { plat::debug_output(text); }

__attribute__((constructor)) void moduleentry() { InjectPatch(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t InjectPatch(void) {
  if (g_injected) return 1;
  CompatTarget t{};
  t.row1 = BraxelDriverTable[1];
  t.pathtable = PathTable;
  t.displayflags = &displayflags;
  t.glide = &Glide_gExtensions;
  t.hooks = &Compat_gHooks;
  t.seterrormode = plat::set_error_mode;
  t.setaffinity = plat::set_first_processor_affinity;
  t.setenv = setenvironment;
  t.report = report;
  t.warn = warn;
  t.exitprocess = plat::process_exit;
  Compat_FindWindowServices();
  char program[4096];
  const bool known = plat::module_program_path(program, sizeof program) > 0;
  return Compat_InjectPatch(&g_injected, known ? program : nullptr, t);
}
