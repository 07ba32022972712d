// What the compatibility module fills in the game before the game's main
// function runs: the data folders, the display flags, the 3D-card
// entries and the hook record; and the module's one export.
//
// These globals are constant-initialised, so they already hold their
// defaults when the module's constructor writes them, and the game's own
// start never overwrites them.
#pragma once

#include <cstdint>

#include "include/braxel.h"

extern "C" {

enum { PathTable_kSlots = 40 };

// The folders the compatibility module writes, relative to the current
// folder; the program starts with the same ones.
#define PATHTABLE_DEFAULTS \
  "english", \
  "local", \
  ".\\GameData\\Sim\\AI\\", \
  ".\\GameData\\Sim\\CarData\\", \
  "", \
  "", \
  "", \
  ".\\GameData\\Tracks\\se\\", \
  ".\\GameData\\TmpTrk\\", \
  ".\\GameData\\Tracks\\Data\\pc\\", \
  ".\\GameData\\Tracks\\Speeds\\", \
  ".\\GameData\\Tracks\\Speeds\\Work\\", \
  ".\\GameData\\CarModel\\pc\\", \
  ".\\GameData\\Render\\pc\\", \
  ".\\GameData\\DashHud\\pc\\", \
  ".\\GameData\\Audio\\pc\\", \
  ".\\GameData\\Audio\\SFX\\pc\\", \
  ".\\GameData\\Prefs\\pc\\", \
  ".\\GameData\\Force\\", \
  ".\\GameData\\Pause\\", \
  ".\\FeData\\pc\\art\\", \
  ".\\FeData\\pc\\text\\", \
  ".\\FeData\\pc\\text\\", \
  ".\\FeData\\pc\\save\\", \
  ".\\FeData\\pc\\stats\\", \
  ".\\FeData\\pc\\config\\", \
  ".\\FeData\\pc\\audio\\", \
  ".\\FeData\\pc\\Art\\Slides\\", \
  ".\\FeData\\pc\\Art\\Track\\", \
  ".\\FeData\\pc\\movies\\", \
  ".\\FeData\\pc\\stats\\prh\\", \
  "", "", "", "", "", "", "", "", "",

// Data folders, each ending in a backslash; slot 0 the language name, slot
// 1 "local". Loaders put a slot's folder in front of a file name.
extern const char* PathTable[PathTable_kSlots];

// Display flags: bit 0 full screen (read at graphics start-up), bit 5 a
// resizable frame. 0x45 as built; the module clears bit 0 for a windowed
// display.
extern uint32_t displayflags;

// The 3D-card entry points the race renderer calls for what the driver API
// has no call of its own for (blend function, chroma key, table fog,
// texture clamp), with the card library's arguments, in its table order.
// The game never loads that library: the module fills the table with its
// emulations, which turn each call into driver states. Null does nothing.
struct GlideExtensions {
  // Colour source and destination factors, alpha source and destination
  // factors (the card library's factor numbers: 0 zero, 1 source alpha,
  // 2 ..., 4 one, 5 one minus source alpha).
  void (*alphablendfunction)(int32_t rgbsrc, int32_t rgbdst, int32_t alphasrc, int32_t alphadst);
  void (*chromakeymode)(int32_t mode);      // 0 off, 1 on
  void (*chromakeyvalue)(uint32_t colour);  // 0xAARRGGBB
  void (*fogcolorvalue)(uint32_t colour);   // 0xAARRGGBB
  // Fills a 64-entry fog table for an exponential fog of this density.
  void (*foggenerateexp)(uint8_t* table, float density);
  void (*fogtable)(const uint8_t* table);
  void (*fogmode)(int32_t mode);  // 0 off, 2 table fog
  // Texture unit, s and t modes: 0 wrap, 1 clamp.
  void (*texclampmode)(int32_t unit, int32_t smode, int32_t tmode);
};
extern GlideExtensions Glide_gExtensions;

// Kinds of driver a driver folder's settings name.
enum {
  Compat_kDriverNone = 0,
  Compat_kDriverD3D = 1,
  Compat_kDriverVoodoo = 2,
  Compat_kDriverOpenGL = 3,
  Compat_kDriverSoftware = 4,
};

// The module's settings as read from its settings file, with the driver
// kind and file from the driver folder's. A flag is set when non-zero.
struct CompatSettings {
  char Language[256];
  int32_t Resolution;  // display-mode choice
  int32_t ClassicTextures;
  int32_t NoMovies;
  char BraxelDriver[16];  // driver folder under "drivers"
  int32_t WindowedMode;
  int32_t Fog;
  int32_t Shading;
  int32_t Filtering;
  int32_t SingleProcAffinity;
  int32_t NoErrorReporting;
  int32_t DriverType;  // Compat_kDriver...
  char DriverFile[50];
};

// The display the module set up: the mode chosen and the 640x480 layout's
// scale to it, and the rear-view panel that grows with it.
struct CompatRearPanel {
  int32_t x, y, width, height;  // screen pixels
  int32_t x0, y0;               // the panel frame's offsets, 640x480 units
};
struct CompatDisplay {
  int32_t width, height;  // screen pixels; 640x480 before the mode set
  float scalex, scaley;   // width / 640, height / 480
  int32_t colourdepth;    // 32 when the chosen mode has 32 bits, else 16
  int32_t modeindex;      // in the driver's mode list
  CompatRearPanel panel;  // (486, 40, 150, 70, 0, 0) before the mode set
};

// One quad corner list of the race renderer's 2D packets, 640x480 units.
struct CompatQuad {
  int32_t x[4], y[4];
};

// The hook record: what the module hands the game. All null as built,
// which means the game's own behaviour; the fields the game writes are
// marked so.
struct CompatHooks {
  // The settings the game's behaviours read (movies, classic textures,
  // driver kind); null when the module did not run.
  const CompatSettings* settings;
  // The application title: window, window class, single-instance lock.
  const char* title;
  // Non-zero once a rendering driver is bound into row 1 of the driver
  // table.
  int32_t driverbound;
  // The display-mode set-up graphics start-up runs once the driver has the
  // host record and the windowed flag (the driver's about, init and mode
  // switch); null: the game starts the driver in its fallback mode.
  void (*setvideomode)(void);
  // Runs as the main window is created (window null when that failed), in
  // place of the game's handing the window to the driver.
  void (*windowcreated)(void* window);
  // The display set up; read after setvideomode. Null: 640x480.
  const CompatDisplay* display;

  // Draw call sites. The 2D quads of the packet executor, HUD, pause
  // screens and movie player, in 640x480 units (scaled to the screen).
  int32_t (*draw2dquad)(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                        const BraxelVertex* d);
  // The rear-view panel's clip (its arguments are not used: the panel is
  // the module's).
  int32_t (*cliprearpanel)(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // The front end's quad meshes (set for D3D drivers only).
  int32_t (*drawquadmeshasquads)(int32_t count, const BraxelVertex* vertices, const void* indices);
  // The sky and horizon draws of the polygon clipper (set with classic
  // textures only).
  int32_t (*drawtrifixedw)(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
  int32_t (*drawquadfixedw)(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                            const BraxelVertex* d);

  // Texture code. An 8-bit texel through the game's current palette
  // (3-byte entries) to a 1-5-5-5 texel.
  uint16_t (*paletteentryto1555)(const uint8_t* palette, uint32_t index);
  // A texture's edge for a shape of width x height; the game's size
  // override, when non-zero, wins.
  int32_t (*texturesize)(int32_t override, int32_t width, int32_t height);

  // View layout. A view's rectangle (x, y, width, height in 640x480 units)
  // scaled to screen pixels into out (left, top, right, bottom).
  void (*scaleviewrect)(const uint16_t rect[4], int32_t out[4]);
  // Fills the view table: [row 0..1][view 0..3] rectangles (x, y, width,
  // height).
  void (*viewtable)(uint16_t table[2][4][4], int32_t splitscreen);
  // The horizontal field of view for a projection of width x height.
  float (*fieldofview)(float fov, float width, float height);
  // The rear-view panel frame: eight flat quads (corners, colours
  // 0xAARRGGBB) in the order drawn; returns 8.
  int32_t (*panelframe)(CompatQuad quads[8], uint32_t colours[8]);

  // Written by the game: the current track number (read by the sky's fixed
  // depth and the fogged background).
  int32_t tracknumber;
};
extern CompatHooks Compat_gHooks;

// The window services the program exports for the module's mode set, by
// these names (the module has its own copy of the platform layer, which
// does not see the program's windows). Rectangles are left, top, right,
// bottom in screen pixels; each returns 0 when it cannot answer.
//  - the window's client-area size;
//  - the rectangle of the monitor nearest the window;
//  - the frame around a client area: the thickness of its left, top, right
//    and bottom edges;
//  - the window placed with its outer rectangle (frame included) at rect.
#define COMPAT_WINDOW_CLIENTSIZE "KorvalWindow_ClientSize"
#define COMPAT_WINDOW_MONITORRECT "KorvalWindow_MonitorRect"
#define COMPAT_WINDOW_FRAMESIZE "KorvalWindow_FrameSize"
#define COMPAT_WINDOW_PLACE "KorvalWindow_Place"
typedef int32_t (*CompatClientSizeFn)(void* window, int32_t* width, int32_t* height);
typedef int32_t (*CompatMonitorRectFn)(void* window, int32_t rect[4]);
typedef int32_t (*CompatFrameSizeFn)(void* window, int32_t frame[4]);
typedef int32_t (*CompatPlaceWindowFn)(void* window, const int32_t rect[4]);

// The module's export: the load-time set-up, once; later calls do nothing
// and return 1.
int32_t InjectPatch(void);

}  // extern "C"
