// pack <codec> in out: writes in as a packed image.
// codec: lz, huff, huff-delta, huff-delta2, pair, rle, or a header type byte
// such as 0x11 (the variant with the skipped field). -2 writes the mark '2'
// in place of 0xFB (Huffman filters need 0xFB).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/lib/fileio.h"
#include "tools/lib/packer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: pack [-2] <codec> in out\n"
               "  codec: lz huff huff-delta huff-delta2 pair rle, or a type byte (0x10 0x11 0x30-0x35 "
               "0x46 0x47 0x4a 0x4b)\n");
  return 2;
}

bool parsecodec(const char* name, uint8_t* type) {
  static const struct {
    const char* name;
    uint8_t type;
  } kNames[] = {{"lz", PACK_LZ},           {"huff", PACK_HUFF}, {"huff-delta", PACK_HUFF_DELTA1},
                {"huff-delta2", PACK_HUFF_DELTA2}, {"pair", PACK_PAIR}, {"rle", PACK_RLE}};
  for (const auto& n : kNames)
    if (std::strcmp(name, n.name) == 0) {
      *type = n.type;
      return true;
    }
  char* end = nullptr;
  const unsigned long v = std::strtoul(name, &end, 0);
  if (!*name || *end || v > 0xFF || packcodec(uint8_t(v)) == PackCodec::none) return false;
  *type = uint8_t(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int a = 1;
  uint8_t mark = PACK_MARK;
  if (a < argc && std::strcmp(argv[a], "-2") == 0) {
    mark = PACK_MARK2;
    ++a;
  }
  if (argc - a != 3) return usage();
  uint8_t type;
  if (!parsecodec(argv[a], &type)) {
    std::fprintf(stderr, "pack: unknown codec '%s'\n", argv[a]);
    return usage();
  }
  std::vector<uint8_t> in, out;
  if (!readfile(argv[a + 1], &in)) {
    std::fprintf(stderr, "pack: cannot read '%s'\n", argv[a + 1]);
    return 1;
  }
  if (!packimage(in, out, type, mark)) {
    std::fprintf(stderr, "pack: '%s' is too large (%zu bytes, at most %u)\n", argv[a + 1], in.size(),
                 unsigned(PACK_MAXSIZE));
    return 1;
  }
  // The writer is simple; make sure the reader takes what it wrote.
  std::vector<uint8_t> check(in.size() + 1);
  uint32_t size = 0;
  if (!unpackchecked(out.data(), out.size(), check.data(), in.size(), &size) || size != in.size() ||
      !std::equal(in.begin(), in.end(), check.begin())) {
    std::fprintf(stderr, "pack: internal error: the image of '%s' does not unpack to it\n", argv[a + 1]);
    return 1;
  }
  if (!writefile(argv[a + 2], out)) {
    std::fprintf(stderr, "pack: cannot write '%s'\n", argv[a + 2]);
    return 1;
  }
  return 0;
}
