/*
 * Shows what the player sees while a race loads and on the way back to the menus, and uses the
 * wait to cache the race's music. For a slide it decides whether a car may be shown, picks a car
 * or track picture, loads it with several tries and presents it before the caching starts. The
 * progress bar is drawn apart from the slides, straight into the display buffers, and each of its
 * ten steps then waits at a network checkpoint.
 */
#include "game/pc/loading.h"

#include <cstdio>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "game/braxel/drivertable.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/comm/packet.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/debug.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"

int32_t Loading_gMusicCached = 0;
// Types from 12 up are the bonus cars, which lockedBonus checks: with one won, 12 is open while 13
// and 14 stay locked.
const char* const Loading_kCarNames[15] = {"mac", "fer", "355f", "frd", "ind", "mus", "jag", "gt1",
                                           "v8",  "naz", "ita",  "isd", "bra", "blk", "fzr"};

namespace {

const char* const kTrackNames[9] = {"pio", "", "out", "pac", "las", "nor", "med", "mys", "mon"};
const char* const kCaptions[6] = {"eng1", "ger1", "fre1", "spa1", "ita1", "swe1"};
const char* const kBackgrounds[6] = {"engl", "germ", "fren", "span", "itly", "swed"};

constexpr int32_t kTries = 20;
constexpr int32_t kStepTimeout = 5120;  // 40 s of 128 Hz ticks
constexpr int32_t kNoCar = 36;          // a network car entry that holds no car

const uint8_t* settings() { return Front_gSettings.bytes; }
int32_t language() {
  const int32_t l = GameSetup_gData.LANGUAGE;
  return l >= 0 && l < 6 ? l : 0;
}
bool replayOrDemo() { return GameSetup_gData.mode >= 2; }
bool remote() { return settings()[FeSettings_kRemote] != 0; }
// A car type the player has not won yet.
bool lockedBonus(int32_t type) { return type >= 12 + int32_t(settings()[FeSettings_kBonusCars]); }
int32_t setupCar(int32_t i) { return GameSetup_gData.cars[i].carType; }

int16_t netCar(int32_t player) {
  // Two bytes per player, low byte first; the mask keeps the index within eight entries.
  const uint8_t* p = settings() + FeSettings_kNetCars + 2 * (player & 7);
  return int16_t(p[0] | p[1] << 8);
}

// Whether slide 0 or 1 shows no car.
bool noCarSlide(int32_t slide) {
  // The track slide is not held back by any of the conditions below, which concern cars.
  if (slide > 1) return false;
  const GameSetup& g = GameSetup_gData;
  if (g.commMode == GameSetup_kNetWork && !replayOrDemo() && netCar(g.LOCALCAR) == kNoCar) return true;
  if (g.commMode == GameSetup_kSplitScreen && (lockedBonus(setupCar(0)) || lockedBonus(setupCar(1)))) return true;
  if (g.commMode == GameSetup_kNoComm && lockedBonus(setupCar(0))) return true;
  return remote();
}

void drawShape(void* file, const char* name, bool atOwnPosition) {
  const void* shape = findshape(static_cast<ShapeFile*>(file), name);
  if (!shape) return;
  if (atOwnPosition)
    copyshapepos(shape);
  else
    copyshape(shape, 0, 0);
}

// One quad of the progress bar, both buffers.
void segment(int32_t step) {
  BraxelVertex v[4] = {};
  // The bar climbs from the bottom in steps of 40 pixels: step 1 covers y 396 to 436, step 10
  // covers 36 to 76.
  const float y0 = float(436 - 40 * step), y1 = float(476 - 40 * step);
  const float xy[4][2] = {{32, y0}, {46, y0}, {46, y1}, {32, y1}};
  for (int k = 0; k < 4; k++) {
    v[k].x = xy[k][0], v[k].y = xy[k][1];
    v[k].z = 0.0f, v[k].oow = 1.0f;  // in front of all, as the 2D layer draws
    // The two left corners are bright and the two right ones dark, which shades the bar across its
    // width.
    v[k].colour = k == 0 || k == 3 ? 0xFFFAFA32u : 0xFF323011u;
  }
  // No index list: the corners in order (the index width is a driver
  // state).
  if (Compat_gHooks.drawquadmeshasquads)
    Compat_gHooks.drawquadmeshasquads(1, v, nullptr);
  else
    BRAXEL_drawquadmesh(1, v, nullptr);
}

}  // namespace

const char* Loading_TrackName(int32_t track) { return kTrackNames[track >= 0 && track < 9 ? track : 0]; }

void Loading_CarSlideFile(int32_t carType, int32_t number, char* out, int32_t size) {
  char name[16];
  const char* car = Loading_kCarNames[carType >= 0 && carType < 15 ? carType : 0];
  // Number 1 goes without a digit: type 1 gives "sldfer.qfs" for number 1 and "sldfer3.qfs" for
  // number 3.
  if (number > 1)
    std::snprintf(name, sizeof name, "%s%d", car, int(number));
  else
    std::snprintf(name, sizeof name, "%s", car);
  std::snprintf(out, size_t(size), "%ssld%s.qfs", PathTable[27] ? PathTable[27] : "", name);
}

void Loading_TrackSlideFile(int32_t track, char* out, int32_t size) {
  std::snprintf(out, size_t(size), "%s%sload.qfs", PathTable[13] ? PathTable[13] : "", Loading_TrackName(track));
}

int32_t Loading_SlideCar(int32_t slide) {
  const GameSetup& g = GameSetup_gData;
  const int32_t p1 = settings()[FeSettings_kP1Car], p2 = settings()[FeSettings_kP2Car];
  if (g.commMode != GameSetup_kSplitScreen) return p1;
  // With fewer than two player cars left in a knock-out, both slide numbers give the car of the
  // player still in the race.
  if (g.RACETYPE == GameSetup_kKnockOut && g.NUMPLAYERRACECARS < 2) return Front_RacerInRace(0) ? p1 : p2;
  // A player's locked car gives way to the other player's unless that one is locked as well.
  const int32_t mine = slide == 1 ? p2 : p1, other = slide == 1 ? p1 : p2;
  return lockedBonus(mine) && !lockedBonus(other) ? other : mine;
}

int32_t Loading_PickSlide(int32_t carType) {
  if (carType < 0 || carType > 11) return 1;
  const int32_t few = carType == 3 || carType == 5;
  // Byte 255 gives 255 % 8 + 1 = 8, or 255 % 7 + 1 = 4 for the two types with fewer slides. The
  // draw also moves on the random table's position, which other users share.
  const int32_t n = Sfx_NextRandomByte() % (few ? 7 : 8) + 1;
  if (n < 1 || n > (few ? 7 : 8)) ABORTMSG("bad slide pick:  car = %d, # = %d", int(carType), int(n));
  return n;
}

void Loading_Slides(int32_t slide) {
  // Cleared before the early returns, so that slide 2 still caches the music when slide 0 is not
  // shown.
  if (slide == 0) Loading_gMusicCached = 0;
  if (replayOrDemo() && (slide == 1 || slide == 2)) return;
  if (noCarSlide(slide)) return;
  void* file = nullptr;
  bool track = false;
  // Each attempt draws a new number, so a missing car slide can be replaced by another of the same
  // car. A track slide asks for the same file each time.
  for (int32_t attempt = 0; attempt < kTries && !file; attempt++) {
    const int32_t type = Loading_SlideCar(slide);
    const int32_t number = Loading_PickSlide(type);
    track = slide == 2 || lockedBonus(type) || replayOrDemo();
    char name[kFileMaxPath + 1];
    if (track)
      Loading_TrackSlideFile(GameSetup_gData.TRACK, name, sizeof name);
    else
      Loading_CarSlideFile(type, number, name, sizeof name);
    file = loadshapefile(name, 0);
  }
  if (!file) return;
  Fe3d_ClearFrame();
  fillclip(0);
  Fe3d_PresentFrame();
  BRAXEL_sync(0);
  Fe3d_ClearFrame();
  drawShape(file, "back", false);
  if (track) drawShape(file, kCaptions[language()], true);
  Fe3d_PresentFrame();
  Fe3d_PresentFrame();
  unlockdisplay();
  freemem(file);
  // Slide 0 does the caching when it is shown, with its picture already up; slide 2 steps in when
  // slide 0 did not. A slide without a file has returned above and caches nothing.
  if ((slide == 0 || (slide == 2 && !Loading_gMusicCached)) && !remote()) {
    Audio_CacheMusic(GameSetup_gData.TRACK);
    Loading_gMusicCached = 1;
  }
}

void Loading_Progress(int32_t step) {
  // The flip after each pass brings up the other buffer, so the second pass puts the segment there
  // too and it does not flicker on later flips.
  for (int32_t pass = 0; pass < 2; pass++) {
    BRAXEL_sync(0);
    BRAXEL_window(BRAXEL_kBackBuffer);
    BRAXEL_setstate(BRAXEL_kStateTexture, 0);
    segment(step);
    BRAXEL_flushwindow();
    BRAXEL_pageflip();
  }
  unlockdisplay();
  // Steps 1 to 10 wait at checkpoints 5 to 14; any other step is drawn without a wait.
  if (step >= 1 && step <= 10) PACKET_Checkpoint(kStepTimeout, step + 4);
}

void Loading_DrawBackground() {
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%sLoad.qfs", PathTable[13] ? PathTable[13] : "");
  void* file = loadshapefile(name, 0);
  if (!file) return;
  Fe3d_ResetTextures();
  Fe3d_ClearFrame();
  drawShape(file, kBackgrounds[language()], true);
  Fe3d_PresentFrame();
  Fe3d_PresentFrame();
  unlockdisplay();
  freemem(file);
}
