#include "platform/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace plat {

namespace {

bool readat(int fd, void* out, size_t n, uint64_t at) {
  return pread(fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

bool within(uint64_t offset, uint64_t bytes, uint64_t size) { return offset <= size && bytes <= size - offset; }

// The system loader maps a module's segments straight from the file and
// faults (SIGBUS) on a page past its end, so a damaged or truncated file is
// refused before it is loaded: an ELF header of this machine's kind, and
// the program headers, the loaded segments and the section headers all
// inside the file.
bool looks_loadable(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st;
  Elf64_Ehdr eh;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readat(fd, &eh, sizeof eh, 0) &&
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
      eh.e_ident[EI_DATA] == ELFDATA2LSB && eh.e_type == ET_DYN && eh.e_phentsize == sizeof(Elf64_Phdr)) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    ok = within(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr), size) &&
         (eh.e_shnum == 0 || within(eh.e_shoff, uint64_t{eh.e_shnum} * eh.e_shentsize, size));
    for (uint16_t i = 0; ok && i < eh.e_phnum; i++) {
      Elf64_Phdr ph;
      ok = readat(fd, &ph, sizeof ph, eh.e_phoff + uint64_t{i} * sizeof ph) &&
           (ph.p_type != PT_LOAD || within(ph.p_offset, ph.p_filesz, size));
    }
  }
  close(fd);
  return ok;
}

}  // namespace

void* module_load(const char* path) {
  if (!path || !path[0]) return nullptr;
  if (!looks_loadable(path)) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* module_symbol(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

void module_free(void* module) {
  if (module) dlclose(module);
}

void* module_program() {
  // The program is loaded already: this takes no reference worth freeing.
  return dlopen(nullptr, RTLD_NOW);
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
