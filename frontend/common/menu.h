// The menu engine: the screen loop that keeps a stack of pages, calls the
// current page's handler and acts on its result, the generic option page
// that draws a page's items with their current values and steps them with
// the keys, and the drawing and key rules every handler shares.
//
// Handler results: a page to go to (Menu_ScreenResult), 0 stay, -1 back,
// -2 back and undo the page's settings changes, -3 leave the front end and
// race, -4 leave and end the knockout, -5 back to the main menu.
#pragma once

#include <atomic>
#include <cstdint>

#include "frontend/common/screens.h"

// Menu keys: the character of character keys, else the scan code << 8.
enum : int32_t {
  Menu_kKeyBackspace = 8,
  Menu_kKeyTab = 9,
  Menu_kKeyEnter = 13,
  Menu_kKeyEsc = 27,
  Menu_kKeyF2 = 0x3C00,
  Menu_kKeyF3 = 0x3D00,
  Menu_kKeyF4 = 0x3E00,
  Menu_kKeyUp = 0x4800,
  Menu_kKeyLeft = 0x4B00,
  Menu_kKeyRight = 0x4D00,
  Menu_kKeyDown = 0x5000,
};

enum : intptr_t {
  Menu_kStay = 0,
  Menu_kBack = -1,
  Menu_kUndo = -2,
  Menu_kGoRace = -3,
  Menu_kEndKnockout = -4,
  Menu_kToMainMenu = -5,
};

// Ticks between two keys a page takes.
constexpr int32_t Menu_kKeyRepeat = 15;

using MenuHandler = intptr_t (*)(MenuScreen* screen);
extern const MenuHandler Menu_HandlerTable[Menu_kHandlers];

// The last menu key a page handled.
extern int32_t Menu_gLastKey;
// The stack depth (-1 empty) while the screen loop runs.
extern int32_t Menu_gDepth;
// 1 while a screen loop runs.
extern int32_t Menu_gLoopActive;
// Pages that have come up and asked for their first key so far: what
// typed input waits on, as a page drops the keys typed before it is up.
extern std::atomic<int32_t> Menu_gEntries;

// 1 when the loop ended with -3 (race), else 0. Loads and frees the text
// table and fonts and the pages' art bank.
int32_t Menu_RunScreens(MenuScreen* first);
intptr_t Menu_OptionScreen(MenuScreen* screen);
// An option page's frame up to its items (rules applied, background, the
// side panel, the items), not presented: pages of their own add to it.
void Menu_ComposePage(MenuScreen* screen);
void Menu_EnterScreen(MenuScreen* screen);
int32_t Menu_DrawItems(MenuScreen* screen);
intptr_t Menu_HandleKey(MenuScreen* screen, int32_t key);
void Menu_SkipGreyed(MenuScreen* screen);
int32_t Menu_ConfirmLeaveTournament(const MenuItem* item);
// A tournament left: the race type cleared in both undo snapshots too.
void Menu_ClearRaceTypeSnapshots();

// The loaded art bank (null when none) and a shape of it.
const void* Menu_ArtBank();
const void* Menu_Shape(const char* name);
// Frees the art bank.
void Menu_FreeArtBank();
// Loads a bank by name (the five names it is looked for under); 1 when
// one of them loaded.
int32_t Menu_LoadArtBank(const char* name);

// Ticks since the current page was entered.
int32_t Menu_PageTicks();
// The next menu key, taken at most once per Menu_kKeyRepeat ticks of the
// page's clock (deadline: the page's own, 0 at its entry): a key typed
// meanwhile waits in the ring rather than being read and dropped. 0 when
// none is taken.
int32_t Menu_TakeKey(int32_t* deadline);
// A dialog the page opened by itself (a record's name) has gone: the page
// takes keys again, and scripted input for it counts from here.
void Menu_PageUpAgain(const MenuScreen* screen);
// One pass of a page's input: the pointer followed (*changed set when it
// comes onto another hot spot) and the next key taken as Menu_TakeKey
// does; with none, a short sleep and 0.
int32_t Menu_PageKey(MenuScreen* screen, int32_t* deadline, bool* changed);
// The value text id an item shows for the byte it edits, 0 when none.
int32_t Menu_ValueText(const MenuItem* item);
// The binding's description (a binding item's value), in out.
void Menu_BindingText(uint32_t binding, char* out, int32_t size);
