// mkcars: writes the car archive with our own tuning.
//   mkcars OUT [-list]
// -list prints each entry's name and size.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/cardata.h"

int main(int argc, char** argv) {
  // OUT has to come first; a leading dash here means a misplaced option.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: mkcars OUT [-list]\n");
    return 2;
  }
  const bool list = argc > 2 && std::strcmp(argv[2], "-list") == 0;
  std::vector<uint8_t> image;
  std::string error;
  // Built before fopen, which would empty an existing OUT, so a failed build leaves that file
  // alone.
  if (!cardata::buildDemoArchive(&image, &error)) {
    std::fprintf(stderr, "mkcars: %s\n", error.c_str());
    return 1;
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "mkcars: cannot write %s\n", argv[1]);
    return 1;
  }
  // The result is kept so that fclose runs either way; fclose writes out what is still buffered,
  // so a full disk may show only there.
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "mkcars: cannot write %s\n", argv[1]);
    return 1;
  }
  if (list)
    for (const BigEntry& e : cardata::demoEntries()) std::printf("%-14s %zu\n", e.name.c_str(), e.data.size());
  return 0;
}
