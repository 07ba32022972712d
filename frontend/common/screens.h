// The front end's pages: the screen records read from "screens.dat" in the
// art folder (every page with its items, which point into the settings
// record by offset or at another page by id), and the menu rules that keep
// the settings consistent, fill in the lists that depend on unlocked
// content and grey the items that do not apply.
//
// The file (layout in tools/lib/fescreens.h) comes from outside: it is
// taken only when it holds every page once, each with a known handler,
// items of known kinds, flags and value kinds, settings inside the record
// for the width the value kind edits, targets that are pages or result
// codes, texts and value lists in range, and nothing after the last page;
// else it is refused with a message naming the file and the front end is
// not available (the program races its text setup).
#pragma once

#include <cstddef>
#include <cstdint>

enum MenuScreenId : int16_t {
  Menu_kLink, Menu_kModem, Menu_kNetworkTransport, Menu_kRace, Menu_kPlayerStats, Menu_kTrackSelect,
  Menu_kRecordsViewer, Menu_kTrackRecords, Menu_kTrack, Menu_kPlayer1Tuning, Menu_kPlayer2Tuning, Menu_kCarSelect,
  Menu_kCredits, Menu_kCarHistory, Menu_kShowcase, Menu_kPlayer1Car, Menu_kPlayer2Car, Menu_kOpponent, Menu_kAudio,
  Menu_kKeys, Menu_kSplitKeys, Menu_kSteeringResponse, Menu_kForceFeedback, Menu_kControls, Menu_kDetail,
  Menu_kFiles, Menu_kOptions, Menu_kKnockoutFinal, Menu_kKnockoutResults, Menu_kTournamentFinal, Menu_kStandings,
  Menu_kLapTimes, Menu_kSummary, Menu_kVictory, Menu_kMainMenu, Menu_kMultiplayer, Menu_kCalibrate, Menu_kScreenCount
};

constexpr int32_t Menu_kMaxItems = 48;
constexpr int32_t Menu_kMaxValues = 24;
constexpr int32_t Menu_kHandlers = 23;
constexpr int32_t Menu_kMaxText = 1500;

enum : uint8_t { MenuItem_kLabel = 0, MenuItem_kGraphic = 1, MenuItem_kText = 2 };
// Flags; on a graphic item bit 0 hides it.
enum : uint8_t {
  MenuItem_kGreyed = 1,
  MenuItem_kDots = 2,
  MenuItem_kColon = 4,
  MenuItem_kAccept = 8,
  MenuItem_kCancel = 16,
};
// Item layouts of the car screens.
enum : uint8_t { MenuItem_kAlways = 0, MenuItem_kLong = 1, MenuItem_kShort = 2 };

struct MenuItem {
  uint8_t kind;
  uint8_t flags;
  uint8_t valueKind;
  uint8_t layout;
  int16_t text;
  // 0 none, below 0 a result code (-1, -3, -4, -5), else the page id + 1.
  int16_t target;
  // Offset of the field into the settings record, -1 none; the player (1
  // or 2) for colour items.
  int16_t setting;
  char normal[5];
  char highlight[5];
  int16_t valueCount;
  int16_t values[Menu_kMaxValues];
};

struct MenuScreen {
  int16_t id;
  int16_t handler;
  // The current item; Pointer_kNoItem (100) when the pointer is off every
  // item.
  int16_t current;
  char bank[13];       // empty: keep the loaded bank
  char background[5];  // empty: none
  int16_t allCount;
  MenuItem all[Menu_kMaxItems];
  // The items shown (all but the other layout's on the car screens).
  int16_t count;
  MenuItem* items[Menu_kMaxItems];
};

extern MenuScreen Menu_gScreens[Menu_kScreenCount];

// Checks a screen file image and fills screens (Menu_kScreenCount of them);
// 1 when taken, 0 (the reason in why) when refused.
int32_t Menu_ParseScreens(const uint8_t* data, int32_t size, MenuScreen* screens, char* why, size_t whysize);
// Reads the art folder's "screens.dat" into Menu_gScreens; 1 when taken.
int32_t Menu_LoadScreens();
int32_t Menu_ScreensLoaded();
MenuScreen* Menu_Screen(int32_t id);
// The page an item leads to, null for none or a result code.
MenuScreen* Menu_TargetScreen(const MenuItem* item);
// The result an item's Enter gives: the page as a screen code, a result
// code, or 0.
intptr_t Menu_TargetResult(const MenuItem* item);
// A page as a handler result (always above 0) and back.
intptr_t Menu_ScreenResult(const MenuScreen* screen);
MenuScreen* Menu_ResultScreen(intptr_t result);
// The first item of a page with the text id, null when none.
MenuItem* Menu_FindItem(int32_t screen, int32_t text);
// The index in the page's shown items, -1 when not shown.
int32_t Menu_ItemIndex(const MenuScreen* screen, const MenuItem* item);
// The car screens' layout: long with the extra option.
void Menu_SetLayout(MenuScreen* screen, int32_t longLayout);

void Menu_Grey(MenuItem* item, int32_t greyed);

// The rules (in their order) on the settings record and the pages; the
// current page is the one on screen.
void Menu_ApplyRules(const MenuScreen* current);
// The track class of a track index (0 top, 1 middle, 2 lower).
int32_t Menu_TrackClass(int32_t trackIndex);
// The class of a car id, -1 for none.
int32_t Menu_CarClass(int32_t car);
