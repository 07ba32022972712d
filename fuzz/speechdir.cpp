// The front end's speech archive directory on arbitrary bytes: every clip
// name looked up stays inside the directory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/pc/speechdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // A heap copy of exactly the directory, so a read past it is seen.
  std::vector<uint8_t> dir(data, data + size);
  for (const char* name : {"c00", "s10", "s11", "", "zzzzzzzzzzzz"}) {
    int32_t offset = -1, length = -1;
    if (Feaudio_FindEntry(dir.data(), static_cast<int32_t>(dir.size()), name, &offset, &length))
      if (offset < 0 || length <= 0) __builtin_trap();
  }
  return 0;
}
