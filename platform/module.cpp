#include "platform/module.h"

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace plat {

void* module_load(const char* path) {
  if (!path || !path[0]) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* module_symbol(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

void module_free(void* module) {
  if (module) dlclose(module);
}

int32_t module_program_path(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  ssize_t n = readlink("/proc/self/exe", out, size);
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return 0;
  }
  out[n] = 0;
  return static_cast<int32_t>(n);
}

namespace {
std::atomic<uint32_t> g_errormode{0};
}

uint32_t set_error_mode(uint32_t mode) { return g_errormode.exchange(mode); }

bool set_first_processor_affinity() {
  // The first processor the process may use, which need not be number 0.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
  }
  return false;
}

}  // namespace plat
