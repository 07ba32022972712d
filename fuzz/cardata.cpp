// The car archive on arbitrary images: entries are found and read within
// their bounds, short entries are reported (the report is cancelled here),
// and a spec that passes the checks drives the engine and the
// handling model without reading outside any table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/common/cars.h"
#include "game/common/carspecs.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simmodel.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/udff.h"

namespace {

int cancel(const char*) { return 0; }

// Runs 64 ticks of the handling model on one spec. The car, specs and setup are static, so each is
// cleared or overwritten first and nothing carries over from the previous call.
void drive(const carSpecs& read, uint8_t style, uint8_t seed) {
  static carObj car;
  static carSpecs specs;
  static GameSetupCar setup;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  specs = read;
  setup = GameSetupCar{};
  setup.carType = seed % 15;
  setup.Transmission = seed & 1;
  setup.FrontDownForce = setup.RearDownForce = kFixOne;
  GameSetup_gData.STYLE = style & 1;
  GameSetup_gData.SGGE = (seed & 0x40) ? 0xC : 0;
  // Works on the local copy of the specs, and only once the setup and style it takes are filled
  // in.
  Physics_DeriveSpecsFor(&specs, &setup, setup.carType, GameSetup_gData.STYLE, GameSetup_gData.SGGE);
  car.typeRecord = &setup;
  car.dyn.specs = &specs;
  car.flags = Cars_kHuman | Cars_kRacer;
  Math_Identity(car.body.contactFrame);
  Math_Identity(car.body.orientation);
  car.body.upDotNormal = kFixOne;
  car.body.gravityScale = kFixOne;
  car.body.surface = seed & 63;
  car.dyn.gear = car.dyn.gearRequest = 1;
  Race_CountdownDone = 1;
  for (int32_t t = 0; t < 64; ++t) {
    Race_Tick = 600 + t;
    // The cast wraps the pedal value to 0..255: seed 10 at tick 5 gives 370 + 55 = 425, stored as
    // 169.
    car.dyn.gasInput = uint8_t(seed * 37 + t * 11);
    // Full brake on ticks 16 to 31 and 48 to 63, none otherwise.
    car.dyn.brakeInput = (t & 16) ? 255 : 0;
    // The mask and offset keep steering within -128..127.
    car.dyn.steerInput = ((t * 29 + seed) & 255) - 128;
    // Asks for the next gear every 8 ticks, wrapping at gearCount, which must not be zero; drive
    // is called only for specs that Physics_CheckSpecs returned zero for.
    car.dyn.gearRequest = uint8_t((t / 8) % specs.gearCount);
    Physics_SimModel(&car);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    initmemmanlimit(2000, 32 << 20);
    abortcancelhook = cancel;
    ready = true;
  }
  // Two bytes choose the style and seed; the rest is the archive, which may be empty.
  if (size < 2) return 0;
  const uint8_t style = data[0], seed = data[1];
  Cars_UseCarData(data + 2, int32_t(size - 2));
  Cars_ReadSimTune();
  static const char* const stems[] = {"pMCF1", "pCHEV", "ptr20", "pcala", "STRD", "trafcfg"};
  for (const char* stem : stems) {
    UdffHandle* r = Cars_OpenEntry(stem, CarSpecs_kFileSize);
    if (!r) continue;
    carSpecs s;
    // Zeroed so that fields a short entry does not fill hold no stack leftovers.
    std::memset(&s, 0, sizeof s);
    Physics_ReadSpecsFrom(&s, r);
    Udff_Close(r);
    if (!Physics_CheckSpecs(&s)) drive(s, style, seed);
  }
  // Pairs with Cars_UseCarData, which every input that gets past the size test has called.
  Cars_FreeCarData();
  return 0;
}
