// The main menu and the submenus as far as the title and the main menu
// need them to be shown and navigated: the main menu's page with its side
// panel and panel entries, its items in texture text, the transitions in
// and out, the quick change of a value with left and right, the quit
// question; the submenus run as option pages over the side panel.
#pragma once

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
// 1 while the front-end music plays.
extern int32_t Front_gMusicPlaying;
