// addcrc: appends the data-file trailer to a file.
//   addcrc FILE [OUT]
// Writes OUT, or FILE in place. A file that already ends in a valid trailer
// is left alone (a second trailer would be cut off and leave the first in
// the data).
#include <cstdio>
#include <vector>

#include "lib/sys/crcf.h"
#include "tools/lib/crcwriter.h"
#include "tools/lib/fileio.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: addcrc FILE [OUT]\n");
    return 2;
  }
  const char* in = argv[1];
  const char* out = argc == 3 ? argv[2] : argv[1];
  std::vector<uint8_t> bytes;
  if (!readfile(in, &bytes)) {
    std::fprintf(stderr, "addcrc: cannot read %s\n", in);
    return 1;
  }
  if (hascrcf(bytes.data(), bytes.size()) && checkcrcf(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "addcrc: %s already ends in a valid trailer\n", in);
    return 1;
  }
  appendcrcf(&bytes);
  if (!writefile(out, bytes)) {
    std::fprintf(stderr, "addcrc: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
