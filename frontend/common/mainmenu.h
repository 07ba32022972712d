// The main menu and its submenus. The main menu shows its items in texture
// text beside the animated side panel (sidepanel.h) with the panel entries
// of the chosen settings; left and right change an item's value at once,
// leaving asks first (unless Q is held), and a menu left alone long enough
// plays the attract movies in turn. The submenus keep the side panel, and
// the track, car and opponent pages slide a picture of the choice in
// beside their items.
#pragma once

#include <atomic>
#include <cstdint>

struct MenuScreen;

intptr_t MainMenu_Handler(MenuScreen* screen);
intptr_t MainMenu_Submenu(MenuScreen* screen);
// A screen loop starts: the main menu's first entry runs its transition.
void MainMenu_BeginLoop();
// The side panel image drawn colour-keyed into the current window, when
// the main menu has made it.
void MainMenu_DrawPanelImage();
// Frees the side panel image.
void MainMenu_FreePanel();
// The side-panel entries of the settings into their textures.
void MainMenu_UploadEntries();
// The shape name (four characters and a terminator) of an entry for the
// settings, "" when the entry is not shown.
void MainMenu_EntryName(int32_t entry, char out[5]);
// The quick change of the main menu's item (0..4) by a direction.
void MainMenu_QuickChange(int32_t item, int32_t direction);
// The main menu's idle count: elapsed ticks added (the count starts again
// when the pointer moved). The attract movie due (0..2, one after the
// other, one per idle period) or -1; with movies not allowed none is ever
// due.
constexpr int32_t MainMenu_kIdleTicks = 3200;
int32_t MainMenu_IdleStep(int32_t elapsed, int32_t pointerMoved, int32_t moviesAllowed);
void MainMenu_ResetIdle();
// 0 on a remote machine or with the compatibility setting NoMovies.
int32_t MainMenu_MoviesAllowed();
// The file of attract movie n ("demoav0.dct" ...).
void MainMenu_AttractName(int32_t n, char out[16]);

// The picture panel of the submenus (280x128 at 211, 316): which picture
// the main menu's item (1 track, 2 and 3 the players' cars, 4 the
// opponent) shows for the settings, "" none; with the rating graph set
// for a regular car, "grph".
constexpr int32_t MainMenu_kPictureX = 211, MainMenu_kPictureY = 316;
void MainMenu_PictureName(int32_t mainItem, char out[5]);
// The panel with its top-left corner at x, y into the current window.
void MainMenu_DrawPicture(int32_t mainItem, int32_t x, int32_t y);
// A rating bar's left edge for a rating 1..12 (drawn clipped at x + 26).
int32_t MainMenu_BarX(int32_t x, int32_t rating);
// Ratings of the regular cars 0..11 on the four bars (acceleration,
// braking, handling, top speed).
extern const uint8_t MainMenu_kRatings[4][12];

// Set by the link layer when another machine asks to race while the menus
// run: the main menu shows message 768 once and clears it.
extern std::atomic<int32_t> MainMenu_gMultiplayerNotice;

// 1 while the front-end music plays.
extern int32_t Front_gMusicPlaying;
