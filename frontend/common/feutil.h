// The small services every front-end loop uses: a menu key from the
// keyboard, the pointer or a joystick; the gamma keys and the screenshot
// keys; the typed codes that unlock content; the drawing-mode switch for
// shapes; presenting a frame; and the free-disk-space test.
#pragma once

#include <cstdint>

// The typed-code flags (cleared at every front-end entry): flags 0..6 give
// the set-up's SGGE bits 0x04, 0x08, 0x80, 0x100, 0x200, traffic (0x400)
// and 0x800; flag 7 asks the current page to be entered again. The car
// overrides replace the players' cars (0: none).
enum : int32_t {
  Front_kTyped04, Front_kTyped08, Front_kTyped80, Front_kTyped100, Front_kTyped200, Front_kTypedTraffic,
  Front_kTyped800, Front_kTypedReenter, Front_kTypedFlags
};
extern int32_t Front_gTypedFlags[Front_kTypedFlags];
extern uint8_t Front_gCarOverride[2];
void Front_ClearTypedCodes();

// A menu key for the menu loops: the pointer's click is Enter; F10 steps
// the gamma (down with a shift key held) and gives 0; every key goes to the
// typed-code matcher; without a key the joysticks are read every 30 ticks.
// Keys waiting behind the first reach the matcher only.
int32_t Feutil_MenuKey();
// A key for dialogs and connect loops: the click, else the next key, else
// every 40 ticks the joysticks.
int32_t Feutil_PollKey();
int32_t Feutil_JoystickKey();
// Alt+P writes the screen as "scn%04d.tga" (numbered from 1 each run).
void Feutil_CheckScreenshot();
int32_t Feutil_ScreenshotCount();
void Feutil_TypedKey(int32_t key);
// 1 when at least bytes are free where the files go (a size that does not
// fit 32 bits counts as enough); 0 when it cannot be asked.
int32_t Feutil_EnoughDiskSpace(uint32_t bytes);
// The test on a free count: 1 when it reaches bytes.
int32_t Feutil_Enough(uint64_t freebytes, uint32_t bytes);

// Shape drawing by mode: bits 10-13 the operation (opaque, colour key,
// blend, per-pixel alpha; each at its own position, its hot spot at x, y,
// or at x, y), bits 0-8 the blend opacity.
void Menu_DrawShape(const char* name, int32_t mode, int32_t x, int32_t y);
void Menu_DrawImage(const void* shape, int32_t mode, int32_t x, int32_t y);

// Fe3d_PresentFrame, and the redraw request cleared.
void Feutil_Present();
extern int32_t Feutil_gRedraw;
