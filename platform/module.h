// Loadable modules by file name, the program's own path, and the
// process-wide settings a plug-in may change at load (error mode,
// processor affinity).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Loads the shared object at path with every symbol bound now and none
// made visible to later loads; null when it does not load, and null
// without loading when the file is not a whole shared object of this
// machine (truncated, damaged, another kind).
void* module_load(const char* path);
// An export of a loaded module by its plain name; null when absent.
void* module_symbol(void* module, const char* name);
void module_free(void* module);
// The program itself as a module, for looking up what it exports; null
// when that fails.
void* module_program();

// The full path of the program's file into out (terminated). Returns its
// length, 0 when it is unknown or does not fit in size bytes.
int32_t module_program_path(char* out, size_t size);

// Error-mode bits of the process: the host shows no error dialogs, so the
// mode is only kept. Sets mode and returns the previous one.
enum : uint32_t { kErrFailCriticalErrors = 0x1, kErrNoGpFaultErrorBox = 0x2, kErrNoOpenFileErrorBox = 0x8000 };
uint32_t set_error_mode(uint32_t mode);

// Runs the calling thread, and every thread it starts from now on, on the
// first processor only; false when the host refuses.
bool set_first_processor_affinity();

}  // namespace plat
