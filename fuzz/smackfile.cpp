// The smackable placement file on arbitrary bytes: whatever the count and
// entries say, the loader reads within the file, keeps at most the room
// left beside the set-up's cars, and refuses bad entries (the report is
// cancelled here) rather than keeping them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/smack.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"

namespace {

int cancel(const char*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string folder, file;
  static bool ready = false;
  if (!ready) {
    initmemmanlimit(2000, 16 << 20);
    abortcancelhook = cancel;
    char tmpl[] = "/tmp/korval_fuzz_smack_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) std::abort();
    folder = std::string("C:") + dir + "\\";
    file = std::string(dir) + "/Sm03.dat";
    ready = true;
  }
  PathTable[9] = folder.c_str();
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  GameSetup_gData = GameSetup{};
  GameSetup_gData.TRACK = 3;
  GameSetup_gData.NUMCARS = size > 0 ? data[0] % 17 : 0;
  GameSetup_gData.NUMSMACKABLES = size > 1 ? data[1] % 20 : 5;
  Smack_LoadObjects();
  const GameSetup& g = GameSetup_gData;
  if (Smack_gCount < 0 || Smack_gCount != g.NUMSMACKABLES || g.NUMCARS + Smack_gCount > Cars_kMaxCars) std::abort();
  for (int32_t i = 0; i < Smack_gCount; ++i) {
    const GameSetupCar* r = Smack_GetRecord(i);
    if (!r || r->carType < 0 || r->carType >= Cars_kCarTypes || Smack_gRecords[i].slice < 0) std::abort();
  }
  return 0;
}
