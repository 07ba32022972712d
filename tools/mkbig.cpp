// mkbig: builds an archive from files.
//   mkbig [-compact | -bigf] OUT [NAME=]FILE...
// Each entry is named NAME, or the file part of FILE. "BIGF" is the default.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/bigwriter.h"

namespace {

bool readall(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool writeall(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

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
    const size_t eq = arg.find('=');
    const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
    BigEntry e;
    e.name = eq == std::string::npos ? filepart(arg) : arg.substr(0, eq);
    if (!readall(path.c_str(), &e.data)) {
      std::fprintf(stderr, "mkbig: cannot read %s\n", path.c_str());
      return 1;
    }
    entries.push_back(std::move(e));
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!buildbigfile(form, entries, &image, &error)) {
    std::fprintf(stderr, "mkbig: %s: %s\n", outpath, error.c_str());
    return 1;
  }
  if (!writeall(outpath, image)) {
    std::fprintf(stderr, "mkbig: cannot write %s\n", outpath);
    return 1;
  }
  return 0;
}
