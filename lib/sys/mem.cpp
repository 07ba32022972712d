#include "lib/sys/mem.h"

#include "platform/kernel.h"

void* sysalloc(int32_t* size) {
  if (!size || *size < 0) return nullptr;
  int64_t ps = static_cast<int64_t>(plat::page_size());
  int64_t rounded = (static_cast<int64_t>(*size) + ps - 1) / ps * ps;
  if (rounded == 0) rounded = ps;
  if (rounded > INT32_MAX) return nullptr;
  void* p = plat::vm_alloc(static_cast<size_t>(rounded));
  if (p) *size = static_cast<int32_t>(rounded);
  return p;
}

void sysfree(void* p) { plat::vm_free(p); }
