// Screen files of any size and content: a file is taken only when it holds
// every page once with items in range; a taken file's items point inside
// the settings record, at pages that exist, and at texts of the tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/screens.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static MenuScreen pages[Menu_kScreenCount];
  const std::vector<uint8_t> image(data, data + size);
  char why[160];
  if (!Menu_ParseScreens(image.data(), int32_t(image.size()), pages, why, sizeof why)) return 0;
  for (const MenuScreen& s : pages) {
    require(s.handler >= 0 && s.handler < Menu_kHandlers);
    require(s.count <= s.allCount && s.allCount <= Menu_kMaxItems);
    require(std::memchr(s.bank, 0, sizeof s.bank) && std::memchr(s.background, 0, sizeof s.background));
    for (int32_t i = 0; i < s.count; i++) {
      const MenuItem* item = s.items[i];
      require(item >= s.all && item < s.all + s.allCount);
      require(item->text >= 0 && item->text <= Menu_kMaxText);
      require(item->target <= 0 || Menu_ResultScreen(item->target) != nullptr);
      if (item->valueKind == 16) require(item->setting == 1 || item->setting == 2);
      else require(item->setting == -1 || (item->setting >= 0 && item->setting < FeSettings_kSize));
      require(item->valueCount >= 0 && item->valueCount <= Menu_kMaxValues);
    }
  }
  return 0;
}
