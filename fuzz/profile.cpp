// Profile files of any content: every read stays within its buffer, texts
// come back terminated and no longer than the buffer allows, numbers are
// never negative.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/profile.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void entry(const char* key, const char* value, void* context) {
  require(key && value);
  *static_cast<size_t*>(context) += std::strlen(key) + std::strlen(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* sections[] = {"KORVAL", "BRAXEL", "ENV", ""};
  const char* keys[] = {"Language", "BraxelDriver", "File", "Type", ""};
  for (const char* section : sections) {
    for (const char* key : keys) {
      for (int32_t cap : {1, 16, 50, 256}) {
        char out[257];
        std::memset(out, 'X', sizeof out);
        int32_t n = plat::profile_string(text, section, key, "default", out, cap);
        require(n >= 0 && n < cap && out[n] == 0 && out[cap] == 'X');
      }
      require(plat::profile_int(text, section, key, 7) >= 0);
    }
    size_t chars = 0;
    require(plat::profile_entries(text, section, entry, &chars) >= 0);
  }
  return 0;
}
