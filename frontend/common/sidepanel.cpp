/*
 * Animates the panel beside the menus by drawing into whichever of two images is hidden, then
 * swapping them. Menu_AnimatePanel waits for the due tick, advances the lights and glows in
 * SidePanel_gState, draws, swaps, and uploads both the front-end image and the panel. An unforced
 * draw gives way to waiting input and leaves the image on show untouched. SidePanel_Create must
 * have made both images first, or no step is taken.
 */
#include "frontend/common/sidepanel.h"

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "game/pc/feaudio.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/fvec.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/timer.h"

SidePanelState SidePanel_gState;

namespace {

ImageWindow* g_images[2] = {nullptr, nullptr};

constexpr const char* kLights[4] = {"gren", "redd", "yell", "blue"};
constexpr int32_t kRest = 40;

// Input waiting: the step is put off.
bool pending() { return peekkey() != 0; }

// A shape of the bank at its own place on the screen, in the panel's frame.
void placed(const char* name, int32_t how, int32_t opacity = 255) {
  // Shapes store their place in screen coordinates, so the strip's left edge comes off: a shape at
  // x 450 lands at 153 in the image. One missing from the bank is skipped.
  const void* s = Menu_Shape(name);
  if (!s) return;
  const int32_t x = shapexpos(s) - SidePanel_kX, y = shapeypos(s);
  if (how == 0) copyshape(s, x, y);
  else if (how == 1) alphashape(s, x, y);
  else blendshape(s, x, y, opacity);
}

int32_t rnd(int32_t n) { return int32_t(nextrandom() % uint32_t(n)); }

}  // namespace

void SidePanel_Reset() {
  SidePanelState& s = SidePanel_gState;
  s.light = 0;
  s.next = 0;
  s.pointerX = s.pointerY = -1;
  for (SidePanelGlow& g : s.glows) g = {kRest, 0, 0, 0, 0};
}

int32_t SidePanel_Create() {
  for (ImageWindow*& w : g_images)
    if (!w) {
      w = makewindow(SidePanel_kWidth, 480, 16, gfxmemflags);
      // A failed image stays null while the other is kept, so a later call tries again for the
      // missing one only.
      if (!w) continue;
      // The image is a shape placed at the panel's strip.
      setshapeposfields(w->base, uint16_t(SidePanel_kX), 0);
      setwindow(w);
      fillclip(0);
    }
  Fe3d_SelectImage();
  return g_images[0] && g_images[1];
}

void SidePanel_Free() {
  for (ImageWindow*& w : g_images) {
    if (w) removewindow(w);
    w = nullptr;
  }
}

int32_t SidePanel_Exists() { return g_images[0] && g_images[1]; }

ImageWindow* SidePanel_Image() { return g_images[SidePanel_gState.shown & 1]; }

const char* SidePanel_GlowShape(int32_t glow, int32_t variant) {
  static const char* const kNames[4][6] = {{"nedb", "neds", "", "", "", ""},
                                           {"spdb", "spds", "", "", "", ""},
                                           {"forb", "fors", "", "", "", ""},
                                           {"bspb", "bsps", "bndb", "bnds", "bfrb", "bfrs"}};
  if (glow < 0 || glow > 3 || variant < 0 || variant > 5) return "";
  return kNames[glow][variant];
}

void SidePanel_StepGlows() {
  for (int32_t i = 0; i < 4; i++) {
    SidePanelGlow& g = SidePanel_gState.glows[i];
    const int32_t top = i == 3 ? 110 : 180;
    if (g.speed > 0) {
      g.level += g.speed;
      if (g.level >= top) g.speed = 0;
    } else if (g.speed < 0) {
      g.level += g.speed;
      if (g.level <= kRest) g.level = kRest, g.speed = 0;
    } else if (i == 3) {
      // The fourth glow runs through its three pairs: down, then up with the next.
      if (g.level > kRest) {
        g.speed = -3;
        g.variant = (g.variant & ~1) + rnd(2);
      } else {
        g.speed = 3;
        // From variant 3 the pair's base 2 becomes 4, giving 4 or 5; from variant 5 the base 4
        // wraps to 0, giving 0 or 1.
        g.variant = ((g.variant & ~1) + 2) % 6 + rnd(2);
      }
    } else {
      g.variant = rnd(2);
      if (g.level > kRest) {
        g.speed = -(10 + rnd(10));
      } else if (rnd(5) == 0) {
        // On average one idle step in five starts a rise. The offset changes only here, so a glow
        // holds its place until it is back at rest.
        g.speed = 10 + rnd(10);
        g.x = rnd(24) - 12;
        g.y = rnd(24) - 12 - (i == 2 ? 30 : 0);
      }
    }
  }
}

int32_t SidePanel_MainItemText() {
  const MenuScreen* main = Menu_Screen(Menu_kMainMenu);
  // With the pointer off the items current is 100, which lies past count, so the panel then gets
  // no title.
  if (!main || main->current < 0 || main->current >= main->count) return 0;
  return main->items[main->current]->text;
}

int32_t SidePanel_Draw(const MenuScreen* screen, int32_t interruptible) {
  ImageWindow* w = g_images[(SidePanel_gState.shown & 1) ^ 1];
  if (!w) return 0;
  const SidePanelState& s = SidePanel_gState;
  // Tested between drawing stages. Leaving early must still select the front-end image, since
  // setwindow has turned drawing to the panel.
  auto abandon = [&] { return interruptible && pending(); };
  setwindow(w);
  fillclip(0);
  placed("side", 0);
  if (abandon()) return Fe3d_SelectImage(), 0;
  for (int32_t i = 0; i < 4; i++) {
    const SidePanelGlow& g = s.glows[i];
    const void* shape = g.level ? Menu_Shape(SidePanel_GlowShape(i, g.variant)) : nullptr;
    if (shape) blendshapehot(shape, g.x, g.y, g.level);
  }
  if (abandon()) return Fe3d_SelectImage(), 0;
  // At light 200 the third light is on and the fourth blends in at 40 * 255 / 80 = 127; at 240 the
  // fourth is fully on.
  const int32_t on = s.light / 80;
  placed(kLights[on], 1);
  placed(kLights[(on + 1) % 4], 2, (s.light % 80) * 255 / 80);
  if (abandon()) return Fe3d_SelectImage(), 0;
  placed("logo", 1);
  if (screen && screen->id != Menu_kMainMenu)
    if (const int32_t id = SidePanel_MainItemText())
      Front_DrawText(Text_String(id), 450 - SidePanel_kX, 36, 18, 4, 2);
  Fe3d_SelectImage();
  return 1;
}

void SidePanel_Swap() { SidePanel_gState.shown ^= 1; }

void SidePanel_Compose() {
  if (const ImageWindow* w = SidePanel_Image()) keyshapepos(w->base);
}

int32_t Menu_AnimatePanel(MenuScreen* screen, int32_t forced) {
  SidePanelState& s = SidePanel_gState;
  if (!SidePanel_Exists()) return 0;
  const int32_t now = readtickcount();
  if (!forced) {
    Pointer_Poll();
    // Pointer movement or waiting input pushes the step 20 ticks ahead, so drawing does not
    // compete with the player's actions.
    if (Pointer_X() != s.pointerX || Pointer_Y() != s.pointerY || pending()) {
      s.pointerX = Pointer_X(), s.pointerY = Pointer_Y();
      s.next = now + SidePanel_kStepTicks;
    }
    if (now < s.next) return 0;
  }
  s.light = (s.light + 1) % 320;
  Feaudio_Service();
  s.next = now + SidePanel_kStepTicks;
  if (!forced && Front_gSettings.bytes[FeSettings_kMenuMotion] < 2) return 1;
  SidePanel_StepGlows();
  // The counters have already moved on, but without the swap the half-drawn image stays hidden,
  // and the next draw clears it.
  if (!SidePanel_Draw(screen, !forced)) {
    s.next = now + SidePanel_kStepTicks;
    return 0;
  }
  SidePanel_Swap();
  Fe3d_SelectImage();
  SidePanel_Compose();
  Fe3d_UploadScreenSet(Fe3d_Image(), 1);
  if (const ImageWindow* w = SidePanel_Image()) Fe3d_UploadScreenSet(w->base, 0);
  return 1;
}
