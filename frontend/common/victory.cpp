/*
 * Decides whether a race ended in a win to celebrate and runs the page for it. Victory_Winner
 * picks a racer index from the cars; Victory_Show takes such an index, finds the car through the
 * results table and blocks until a key or the time limit. The still picture is composed and
 * uploaded once, after which the loop redraws it with the moving glint on top.
 */
#include "frontend/common/victory.h"

#include <cstdio>

#include "frontend/common/carsel.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/menu.h"
#include "frontend/common/postrace.h"
#include "frontend/common/screens.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/common/cars.h"
#include "lib/gfx/blit.h"
#include "lib/sys/thread.h"

namespace {

// The glint's run along each regular car's picture: from its nose towards
// its tail, over the body rather than the wheels.
constexpr int16_t kGlintFrom[Victory_kRegularCars] = {196, 262, 258, 194, 200, 196, 190, 236, 240, 200, 198, 252};
constexpr int16_t kGlintTo[Victory_kRegularCars] = {420, 410, 414, 426, 418, 422, 424, 404, 410, 424, 420, 402};
// Bonus cars: no picture to follow, the glint crosses the title.
constexpr int16_t kBonusFrom = 120, kBonusTo = 500;
constexpr int32_t kCarY = 210, kGlintStep = 48;

}  // namespace

// Reads at most Postrace_kCars entries. The first car that is placed first, finished and human
// settles the answer: with a negative local its index is returned, otherwise it must be the local
// car, so a remote player's win gives -1.
int32_t Victory_Winner(const carObj* cars, int32_t racers, int32_t local) {
  const int32_t n = racers < Postrace_kCars ? racers : Postrace_kCars;
  if (!cars || n < 2) return -1;
  for (int32_t i = 0; i < n; i++) {
    const carObj& c = cars[i];
    if (c.position != 1 || !Postrace_Finished(c) || !Postrace_Human(c)) continue;
    return local < 0 || i == local ? i : -1;
  }
  return -1;
}

void Victory_BankName(int32_t carType, char* out) {
  out[0] = 0;
  if (carType >= 0 && carType < Victory_kCarTypes) Victory_BankNameOf(Cars_CarIdOf(carType), out);
}

// Bonus types count from Victory_kRegularCars: with bonus 1, type 12 shows (12 - 12 < 1) and type
// 13 does not.
bool Victory_ShowsCar(int32_t carType, int32_t bonus) {
  if (carType >= 0 && carType < Victory_kRegularCars) return true;
  return carType >= Victory_kRegularCars && carType < Victory_kCarTypes && carType - Victory_kRegularCars < bonus;
}

int32_t Victory_GlintX(int32_t carType, int32_t tick) {
  const bool regular = carType >= 0 && carType < Victory_kRegularCars;
  const int32_t from = regular ? kGlintFrom[carType] : kBonusFrom, to = regular ? kGlintTo[carType] : kBonusTo;
  // Adding the period before the second remainder keeps t in 0..255 even for a negative tick.
  const int32_t t = (tick % Victory_kSweepTicks + Victory_kSweepTicks) % Victory_kSweepTicks;
  // Dividing by 255 makes the last tick of a sweep land exactly on the end point. Car type 0 at
  // tick 128: 196 + 224 * 128 / 255 = 308.
  return from + (to - from) * t / (Victory_kSweepTicks - 1);
}

void Victory_CarPlace(int32_t carType, int32_t* x, int32_t* y) {
  // The showcase's picture, its right edge moved from the overlay's to
  // the page's middle.
  const int32_t px = carType >= 0 && carType < Victory_kRegularCars ? Carsel_kCarTable[carType].pictureX : 0;
  *x = Carsel_kOverlayX - 176 + px;
  *y = kCarY;
}

int32_t Victory_Show(int32_t winner) {
  if (winner < 0 || winner >= Postrace_kCars) return 0;
  const int32_t car = Postrace_CarId(Postrace_gResults[winner], winner);
  char bank[8];
  Victory_BankName(car, bank);
  MenuScreen* s = Menu_Screen(Menu_kVictory);
  if (!bank[0] || !s) return 0;
  // The bank name goes into the screen record before the screen is entered; without an art bank
  // the call then ends before anything is drawn.
  std::snprintf(s->bank, sizeof s->bank, "%s", bank);
  Menu_EnterScreen(s);
  if (!Menu_ArtBank()) return 0;
  const uint8_t* b = Front_gSettings.bytes;
  Fe3d_SelectImage();
  fillclip(0);
  Menu_DrawShape("back", 0x0400, 0, 0);
  if (Victory_ShowsCar(car, b[FeSettings_kBonusCars])) {
    int32_t x = 0, y = 0;
    Victory_CarPlace(car, &x, &y);
    Menu_DrawShape("car6", 0x1800, x, y);
  }
  Menu_DrawShape(Victory_TitleName(b[FeSettings_kLanguage]), 0x1000, 0, 0);
  Fe3d_UploadScreenSet(Fe3d_Image(), 0);
  Fe3d_UploadHighlight(Menu_Shape("glnt"), 0, 0, 1);
  char line[32];
  std::snprintf(line, sizeof line, "Victory %s", bank);
  Platform_Trace(line);
  int32_t deadline = 0;
  for (;;) {
    const int32_t tick = Menu_PageTicks();
    // 1280 ticks at 256 a sweep give the glint five passes.
    if (tick >= Victory_kTicks) break;
    BRAXEL_window(BRAXEL_kBackBuffer);
    BRAXEL_clearwindow();
    Fe3d_DrawScreenSet(0, 0, 0, 32, 0xFFFFFFFF);
    Fe3d_DrawHighlight(kGlintStep, tick % Victory_kSweepTicks, Victory_GlintX(car, tick) - 10, Victory_kGlintY);
    BRAXEL_flushwindow();
    BRAXEL_pageflip();
    BRAXEL_sync(0);
    if (Menu_TakeKey(&deadline)) break;
    sleepms(2);
  }
  Feutil_gRedraw = 1;
  return 1;
}
