// The main menu's side panel: two 16-bit images of the panel's strip (343
// pixels wide from x 297, screen height) used in turn, so that the one on
// show is never the one being drawn. The panel carries four lights that
// run round one after the other, four glows that swell and fade at random,
// the logo and, on the submenus, the main menu's chosen item.
//
// The images are kept from one page to the next and freed when the main
// menu is left for the race or out of the front end.
#pragma once

#include <cstdint>

#include "lib/gfx/imagewin.h"

struct MenuScreen;

constexpr int32_t SidePanel_kX = 297;
constexpr int32_t SidePanel_kWidth = 343;
// Ticks between two steps of the animation, and the put-off after input.
constexpr int32_t SidePanel_kStepTicks = 20;

struct SidePanelGlow {
  int32_t level;  // opacity, 40 at rest
  int32_t speed;
  int32_t x, y;   // offset of the hot spot
  int32_t variant;
};

struct SidePanelState {
  int32_t light;  // 0..319: light / 80 is on, the next one fades in
  int32_t next;   // tick of the next step
  int32_t pointerX, pointerY;
  SidePanelGlow glows[4];
  int32_t shown;  // the image on show, 0 or 1
};
extern SidePanelState SidePanel_gState;

// The glows at rest, the lights at the first.
void SidePanel_Reset();
// Makes the images when missing; 1 when both are there.
int32_t SidePanel_Create();
void SidePanel_Free();
int32_t SidePanel_Exists();
// The image on show (null when none).
ImageWindow* SidePanel_Image();
// The shape name of a glow's variant ("" for one it does not have).
const char* SidePanel_GlowShape(int32_t glow, int32_t variant);
// One step of the glows, drawing on the platform random generator.
void SidePanel_StepGlows();
// Draws the panel into the hidden image. With interruptible set the drawing
// is abandoned (0) as soon as a key or click is pending; else 1.
int32_t SidePanel_Draw(const MenuScreen* screen, int32_t interruptible);
// The hidden image comes on show.
void SidePanel_Swap();
// The panel on show, colour-keyed at its place into the current window.
void SidePanel_Compose();
// The text id of the main menu's current item (0 when none).
int32_t SidePanel_MainItemText();

// One step of the animation when it is due (always when forced): the panel
// drawn anew, put onto the front-end image, which becomes screen set 1, the
// panel itself set 0. 1 when the panel was updated. With the menu motion
// setting below 2 an unforced step only moves the lights' counter.
int32_t Menu_AnimatePanel(MenuScreen* screen, int32_t forced);
