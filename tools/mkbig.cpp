// mkbig: builds an archive from files.
//   mkbig [-compact | -bigf] OUT [NAME=]FILE...
// Each entry is named NAME, or the file part of FILE. "BIGF" is the default.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/bigwriter.h"
#include "tools/lib/fileio.h"

namespace {

// Cuts after the last slash, backslash or colon, so "data/cars/a.bin" gives "a.bin"; a path that
// ends in a separator gives an empty name.
std::string filepart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

int usage() {
  std::fprintf(stderr, "usage: mkbig [-compact | -bigf] OUT [NAME=]FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  BigForm form = BigForm::bigf;
  int i = 1;
  // Options end at the first argument without a dash; if several are given, the last one counts.
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (std::strcmp(argv[i], "-compact") == 0) form = BigForm::compact;
    else if (std::strcmp(argv[i], "-bigf") == 0) form = BigForm::bigf;
    else return usage();
  }
  if (argc - i < 1) return usage();
  const char* outpath = argv[i++];
  std::vector<BigEntry> entries;
  for (; i < argc; i++) {
    const std::string arg = argv[i];
    // The first '=' splits the argument: "a=b=c" stores the file "b=c" as "a". A path that itself
    // holds '=' therefore needs a NAME= in front.
    const size_t eq = arg.find('=');
    const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
    BigEntry e;
    e.name = eq == std::string::npos ? filepart(arg) : arg.substr(0, eq);
    if (!readfile(path.c_str(), &e.data)) {
      std::fprintf(stderr, "mkbig: cannot read %s\n", path.c_str());
      return 1;
    }
    entries.push_back(std::move(e));
  }
  std::vector<uint8_t> image;
  std::string error;
  // The archive is put together in memory first, so a failed read or build leaves an existing OUT
  // untouched.
  if (!buildbigfile(form, entries, &image, &error)) {
    std::fprintf(stderr, "mkbig: %s: %s\n", outpath, error.c_str());
    return 1;
  }
  if (!writefile(outpath, image)) {
    std::fprintf(stderr, "mkbig: cannot write %s\n", outpath);
    return 1;
  }
  return 0;
}
