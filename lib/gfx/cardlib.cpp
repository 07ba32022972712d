/*
 * Builds the path afresh from the folder setting on each load, so a changed folder takes effect
 * with the next library.
 */
#include "lib/gfx/cardlib.h"

#include <cctype>

#include "platform/module.h"

namespace {
std::string g_folder;
}

void setcardlibfolder(const char* folder) { g_folder = folder ? folder : ""; }

std::string cardlibpath(const char* name) {
  std::string file;
  for (const char* p = name; *p; p++) file += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  // The size test wants a character before the suffix: "SGL.DLL" ends as "sgl.so", but a bare
  // ".dll" stays unchanged.
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0) file.replace(file.size() - 4, 4, ".so");
  std::string folder = g_folder;
  if (folder.empty()) {
    char program[4096];
    if (plat::module_program_path(program, sizeof program) <= 0) return file;
    folder = program;
    const size_t slash = folder.rfind('/');
    folder = (slash == std::string::npos ? std::string(".") : folder.substr(0, slash)) + "/drivers";
  }
  return folder + "/" + file;
}

void* loadcardlib(const char* name) { return plat::module_load(cardlibpath(name).c_str()); }
