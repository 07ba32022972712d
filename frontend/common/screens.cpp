/*
 * Reads the menu pages from screens.dat into one shared table, then keeps that table and the
 * settings record in step with each other. The file is parsed into a scratch table that replaces
 * Menu_gScreens only once the whole of it has passed the checks. Pages are then looked up by id
 * and items by text number. Menu_ApplyRules greys items, rebuilds value lists and corrects
 * settings in Front_gSettings. Its rules run in a fixed order, since some read what earlier ones
 * settled, and several use greyed flags or restore fields left by the previous pass.
 */
#include "frontend/common/screens.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/handoff.h"
#include "frontend/common/menu.h"
#include "frontend/pc/fecontrol.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

// Indexed by page id, not by order in the file. Each page's items array points into its own all
// array, so a page copied elsewhere needs Menu_SetLayout again.
MenuScreen Menu_gScreens[Menu_kScreenCount];

namespace {

bool g_loaded = false;

// Little-endian and unsigned. Callers cast to int16_t where a field may be negative, so the bytes
// FF FF become -1.
uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Bytes of the settings field an item of the value kind edits.
int32_t fieldwidth(uint8_t valueKind) {
  switch (valueKind) {
    case 2: return 4;    // the modem choice word
    case 3: return 40;   // the phone number
    case 12: return 4;   // one binding word
    case 13: return 8;   // a pair of binding words
    default: return 1;
  }
}

// Positive targets are page id plus 1, so page 0 is target 1. Zero and four negative codes are
// accepted as well; -2 is not among them.
bool validtarget(int16_t t) { return t == 0 || t == -1 || t == -3 || t == -4 || t == -5 || (t >= 1 && t <= Menu_kScreenCount); }

}  // namespace

// Returns 1 when the whole file is valid, otherwise 0 with the reason in why, which may be null.
// Pages are written as they are read, so after a refusal screens may be partly filled and must not
// be used.
int32_t Menu_ParseScreens(const uint8_t* data, int32_t size, MenuScreen* screens, char* why, size_t whysize) {
  // Both numbers are always passed to the format. A message that needs only one ends in %.0ld,
  // which prints nothing for a zero.
  auto refuse = [&](const char* fmt, long a, long b) {
    if (why && whysize) std::snprintf(why, whysize, fmt, a, b);
    return 0;
  };
  if (!data || size < 8 || std::memcmp(data, "FSCR", 4) != 0) return refuse("no screen file header (%ld bytes)%.0ld", size, 0);
  if (rd16(data + 4) != 1) return refuse("version %ld%.0ld", long(rd16(data + 4)), 0);
  const uint32_t count = rd16(data + 6);
  if (count != uint32_t(Menu_kScreenCount))
    return refuse("%ld pages, not %ld", long(count), long(Menu_kScreenCount));
  // The count must equal Menu_kScreenCount and no id may repeat, so a file that passes has filled
  // each page exactly once, in whatever order.
  bool seen[Menu_kScreenCount] = {};
  // The read position never exceeds size: each block's length is compared with size - at before
  // the block is read.
  int32_t at = 8;
  for (uint32_t n = 0; n < count; n++) {
    if (size - at < 22) return refuse("page %ld is cut short at byte %ld", long(n), at);
    const uint32_t id = rd16(data + at);
    if (id >= uint32_t(Menu_kScreenCount) || seen[id]) return refuse("page %ld has id %ld", long(n), long(id));
    seen[id] = true;
    MenuScreen& s = screens[id];
    // Clears what the file does not supply, so the page starts with its cursor, current, at 0.
    std::memset(&s, 0, sizeof s);
    s.id = int16_t(id);
    s.handler = int16_t(rd16(data + at + 2));
    if (s.handler < 0 || s.handler >= Menu_kHandlers) return refuse("page %ld has handler %ld", long(id), s.handler);
    std::memcpy(s.bank, data + at + 4, 12);
    std::memcpy(s.background, data + at + 16, 4);
    const uint32_t items = rd16(data + at + 20);
    if (items > uint32_t(Menu_kMaxItems)) return refuse("page %ld has %ld items", long(id), long(items));
    at += 22;
    // Counts the items stored in all. The count of items shown is set by Menu_SetLayout below.
    s.allCount = int16_t(items);
    for (uint32_t k = 0; k < items; k++) {
      if (size - at < 20) return refuse("page %ld item %ld is cut short", long(id), long(k));
      const uint8_t* p = data + at;
      MenuItem& i = s.all[k];
      i.kind = p[0];
      i.flags = p[1];
      i.valueKind = p[2];
      i.layout = p[3];
      i.text = int16_t(rd16(p + 4));
      i.target = int16_t(rd16(p + 6));
      i.setting = int16_t(rd16(p + 8));
      i.valueCount = p[10];
      std::memcpy(i.normal, p + 12, 4);
      std::memcpy(i.highlight, p + 16, 4);
      at += 20;
      if (i.kind > MenuItem_kText) return refuse("page %ld item %ld has kind %ld", long(id), long(i.kind) | long(k) << 8);
      if (i.flags > 31) return refuse("page %ld item %ld has flags beyond the known ones", long(id), long(k));
      if (i.valueKind > 24) return refuse("page %ld item %ld has value kind beyond 24", long(id), long(k));
      if (i.layout > MenuItem_kShort) return refuse("page %ld item %ld has an unknown layout", long(id), long(k));
      if (i.text < 0 || i.text > Menu_kMaxText) return refuse("page %ld names text %ld", long(id), i.text);
      if (!validtarget(i.target)) return refuse("page %ld leads to %ld", long(id), i.target);
      // For value kind 16 the setting is a player number, 1 or 2. For the other kinds it is a byte
      // offset into the settings record, or -1 for none, and the whole field must fit: a 40-byte
      // field may start no later than FeSettings_kSize - 40.
      if (i.valueKind == 16) {
        if (i.setting != 1 && i.setting != 2) return refuse("page %ld has a colour item of player %ld", long(id), i.setting);
      } else if (i.setting != -1 && (i.setting < 0 || i.setting + fieldwidth(i.valueKind) > FeSettings_kSize)) {
        return refuse("page %ld has a setting at %ld outside the record", long(id), i.setting);
      }
      if (i.valueCount > Menu_kMaxValues) return refuse("page %ld has %ld values", long(id), i.valueCount);
      if (size - at < 2 * i.valueCount) return refuse("page %ld's values are cut short at byte %ld", long(id), at);
      for (int32_t v = 0; v < i.valueCount; v++) {
        i.values[v] = int16_t(rd16(data + at + 2 * v));
        if (i.values[v] < 0 || i.values[v] > Menu_kMaxText)
          return refuse("page %ld has value text %ld", long(id), i.values[v]);
      }
      at += 2 * i.valueCount;
    }
    Menu_SetLayout(&s, 1);
  }
  // Bytes left over mean that the counts and the data disagree, so the file is refused even though
  // each page parsed.
  if (at != size) return refuse("%ld bytes follow the last page%.0ld", long(size - at), 0);
  return 1;
}

// Returns 1 on success. A file that cannot be loaded gives 0 without a report, a malformed one is
// reported first. In both cases Menu_gScreens keeps its former content, but Menu_ScreensLoaded
// answers 0.
int32_t Menu_LoadScreens() {
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%sscreens.dat", PathTable[20] ? PathTable[20] : "");
  g_loaded = false;
  auto* data = static_cast<uint8_t*>(loadfile(name, 0));
  if (!data) return 0;
  char why[160];
  static MenuScreen parsed[Menu_kScreenCount];
  const int32_t ok = Menu_ParseScreens(data, getmemsize(data), parsed, why, sizeof why);
  freemem(data);
  if (!ok) {
    Front_ReportBadFile(name, why);
    return 0;
  }
  std::memcpy(Menu_gScreens, parsed, sizeof parsed);
  // The copied items pointers still lead into parsed. Without this pass, greying an item through
  // Menu_gScreens would not show in the page's items list.
  for (MenuScreen& s : Menu_gScreens) Menu_SetLayout(&s, 1);
  g_loaded = true;
  return 1;
}

int32_t Menu_ScreensLoaded() { return g_loaded ? 1 : 0; }

// Gives null for an id out of range, but does not check that the pages were loaded. Before that
// the table is zeroed and its pages have no items.
MenuScreen* Menu_Screen(int32_t id) { return id >= 0 && id < Menu_kScreenCount ? &Menu_gScreens[id] : nullptr; }

MenuScreen* Menu_TargetScreen(const MenuItem* item) {
  return item && item->target > 0 ? Menu_Screen(item->target - 1) : nullptr;
}

// Passes the target on unchanged, including 0 and the negative codes, for which Menu_TargetScreen
// gives null.
intptr_t Menu_TargetResult(const MenuItem* item) { return item ? item->target : 0; }
intptr_t Menu_ScreenResult(const MenuScreen* screen) { return screen ? screen->id + 1 : 0; }
// The inverse of Menu_ScreenResult: result 1 is page 0. Zero, negative and too large results give
// null.
MenuScreen* Menu_ResultScreen(intptr_t result) {
  return result >= 1 && result <= Menu_kScreenCount ? &Menu_gScreens[result - 1] : nullptr;
}

// Searches the full list, so an item hidden by the current layout is found too. Graphics are
// skipped, and the first match wins if a text occurs twice.
MenuItem* Menu_FindItem(int32_t screen, int32_t text) {
  MenuScreen* s = Menu_Screen(screen);
  if (!s) return nullptr;
  for (int32_t i = 0; i < s->allCount; i++)
    if (s->all[i].kind != MenuItem_kGraphic && s->all[i].text == text) return &s->all[i];
  return nullptr;
}

// The index counts shown items only, as the page's current does. An item hidden by the layout
// gives -1, as does a null screen.
int32_t Menu_ItemIndex(const MenuScreen* screen, const MenuItem* item) {
  for (int32_t i = 0; screen && i < screen->count; i++)
    if (screen->items[i] == item) return i;
  return -1;
}

// Rebuilds the shown list from all, leaving out items of the other layout; items marked neither
// long nor short stay in both. Indexes can shift, so a cursor past the new end returns to 0, while
// the value 100 is kept as it is.
void Menu_SetLayout(MenuScreen* s, int32_t longLayout) {
  const uint8_t other = longLayout ? MenuItem_kShort : MenuItem_kLong;
  s->count = 0;
  for (int32_t i = 0; i < s->allCount; i++)
    if (s->all[i].layout != other) s->items[s->count++] = &s->all[i];
  if (s->current != 100 && s->current >= s->count) s->current = 0;
}

// Ignores a null item, so the result of Menu_FindItem can be passed straight in.
void Menu_Grey(MenuItem* item, int32_t greyed) {
  if (!item) return;
  if (greyed)
    item->flags |= MenuItem_kGreyed;
  else
    item->flags &= uint8_t(~MenuItem_kGreyed);
}

// An index out of range counts as class 0. Track 7 shares class 0 with track 0, so the fallback
// from 7 to 0 in rule 14 leaves the tournament class unchanged.
int32_t Menu_TrackClass(int32_t trackIndex) {
  static const int32_t kClass[8] = {0, 0, 1, 2, 0, 1, 2, 0};
  return trackIndex >= 0 && trackIndex < 8 ? kClass[trackIndex] : 0;
}

// An unknown car gives -1, which matches no track class.
int32_t Menu_CarClass(int32_t car) {
  static const int8_t kClass[15] = {0, 0, 2, 0, 1, 2, 1, 0, 2, 1, 2, 1, 0, 1, 2};
  return car >= 0 && car < 15 ? kClass[car] : -1;
}

// ---- Menu rules ---------------------------------------------------------------------

namespace {

uint8_t& field(int32_t offset) { return Front_gSettings.bytes[offset]; }

// Fills the list with consecutive text numbers: first 96 and count 14 give 96 to 109. Counts above
// Menu_kMaxValues are cut to fit the array.
void setvaluelist(MenuItem* item, int16_t first, int32_t count) {
  if (!item) return;
  item->valueCount = int16_t(count < Menu_kMaxValues ? count : Menu_kMaxValues);
  for (int32_t i = 0; i < item->valueCount; i++) item->values[i] = int16_t(first + i);
}

bool greyed(const MenuItem* item) { return item && (item->flags & MenuItem_kGreyed); }

}  // namespace

// Some rules react to a change by comparing with what the last pass left behind. current may be
// null and is used only to see which way the style was being stepped.
void Menu_ApplyRules(const MenuScreen* current) {
  const uint8_t comm = field(FeSettings_kCommMode);
  const uint8_t race = field(FeSettings_kRaceType);
  const bool remote = field(FeSettings_kRemote) == 1;
  const bool tournament = race == 1, knockout = race == 2;
  const bool split = comm == 1;

  // 1. The ramp flags from the bindings.
  Front_RecomputeRamps();

  // 2. The extra option: the car screens' long or short layout.
  const bool extra = field(FeSettings_kExtraOption) != 0;
  if (!extra) field(FeSettings_kP1Extra) = field(FeSettings_kP2Extra) = 0;
  for (int32_t id : {Menu_kPlayer1Car, Menu_kPlayer2Car}) {
    Menu_SetLayout(Menu_Screen(id), extra);
    Menu_Grey(Menu_FindItem(id, 83), !(extra && !tournament && !knockout));
  }

  // 3. Tournaments: the player cars in the track's class; no wild arcade.
  if (tournament) {
    const int32_t cls = Menu_TrackClass(field(FeSettings_kTrackIndex));
    const int32_t step = Menu_gLastKey == Menu_kKeyLeft ? -1 : 1;
    for (int32_t p = 0; p < (split ? 2 : 1); p++) {
      uint8_t& car = field(FeSettings_PlayerOffset(p, FeSettings_PlayerField::car));
      // Steps on in the direction of the last key, so the player's choice seems to skip the other
      // classes. For class 1, car 3 becomes 4 going right; going left it passes 2, 1 and 0, wraps
      // and stops at 11. Adding 12 keeps the sum from going negative, and the count ends the
      // search after one round.
      for (int32_t n = 0; n < 12 && Menu_CarClass(car) != cls; n++) car = uint8_t((car + 12 + step) % 12);
    }
    if (field(FeSettings_kStyle) == 1) {
      field(FeSettings_kStyleRestore) = 1;
      // Style 1 is stepped over in the direction of travel: left on the style item gives 0,
      // otherwise 2. The restore flag brings style 1 back once the race type is no longer a
      // tournament.
      field(FeSettings_kStyle) =
          Menu_gLastKey == Menu_kKeyLeft && current && current->id == Menu_kRace && current->current == 2 ? 0 : 2;
    }
  } else if (field(FeSettings_kStyleRestore)) {
    field(FeSettings_kStyle) = 1;
    field(FeSettings_kStyleRestore) = 0;
  }

  // 4. Steering response only for analog steering (an axis of a controller
  // that is not there steers by keys, step 1).
  const bool ramp1 = field(FeSettings_kP1RampSteering) != 0, ramp2 = field(FeSettings_kP2RampSteering) != 0;
  Menu_Grey(Menu_FindItem(Menu_kControls, 329), split ? ramp1 || ramp2 : ramp1);
  // Bindings that name a controller that is not there are not accepted:
  // the player binds those controls again, takes the defaults or cancels.
  const bool usable = Fecontrol_CheckJoystickBindings() != 0;
  for (int32_t id : {Menu_kKeys, Menu_kSplitKeys}) Menu_Grey(Menu_FindItem(id, 285), !usable);

  // 5. The race item starts a connection in multiplayer.
  if (MenuItem* raceitem = Menu_FindItem(Menu_kMainMenu, 5)) {
    // The text is also the search key. Once it has become 6, looking for 5 finds nothing and the
    // branch below turns it back when needed.
    raceitem->text = comm >= 2 ? 6 : 5;
  } else if (MenuItem* connect = Menu_FindItem(Menu_kMainMenu, 6)) {
    connect->text = comm >= 2 ? 6 : 5;
  }

  // 6. What a remote machine does not choose.
  if (remote) {
    // Rules 10 and 16 are skipped on a remote machine; otherwise rule 16 could undo the greying of
    // main menu item 4 set here.
    for (int32_t text : {130, 132}) Menu_Grey(Menu_FindItem(Menu_kOptions, text), 1);
    for (int32_t text : {238, 239, 241}) Menu_Grey(Menu_FindItem(Menu_kAudio, text), 1);
    Menu_Grey(Menu_FindItem(Menu_kMainMenu, 4), 1);
  }

  // 7. A colour item only for a car with colours.
  for (int32_t p = 0; p < 2; p++) {
    const int32_t car = field(FeSettings_PlayerOffset(p, FeSettings_PlayerField::car));
    const bool colours = car >= 0 && car < FeSettings_kCarIds && FeSettings_kCarColours[car].count > 1;
    Menu_Grey(Menu_FindItem(p ? Menu_kPlayer2Car : Menu_kPlayer1Car, 79), !colours);
  }

  // 8. The second player in split screen.
  Menu_Grey(Menu_FindItem(Menu_kMainMenu, 3), !split);
  if (split && field(FeSettings_kOpponentMode) == 1) field(FeSettings_kOpponentMode) = 2;

  // 9. Catch-up logic is for several players.
  MenuItem* catchup = Menu_FindItem(Menu_kRace, 12);
  if (comm == 0) {
    field(FeSettings_kCatchUp) = 0;
    Menu_Grey(catchup, 1);
  } else {
    // The greyed flag tells that the last pass was for a single player. Catch-up is therefore
    // switched on once when leaving single player, and later passes keep what the player chose.
    if (greyed(catchup)) field(FeSettings_kCatchUp) = 1;
    Menu_Grey(catchup, 0);
  }

  // 10. A knockout chooses its tracks.
  if (!remote) {
    Menu_Grey(Menu_FindItem(Menu_kTrack, 57), knockout);
    Menu_Grey(Menu_FindItem(Menu_kMainMenu, 1), knockout);
    MenuScreen* track = Menu_Screen(Menu_kTrack);
    // Item 0 should not hold the cursor while a knockout chooses the tracks, so it moves to item
    // 2.
    if (knockout && track && track->current == 0) track->current = 2;
  }

  // 11. Opponents.
  uint8_t& mode = field(FeSettings_kOpponentMode);
  uint8_t& car = field(FeSettings_kOpponentCar);
  MenuItem* skill = Menu_FindItem(Menu_kOpponent, 115);
  const MenuScreen* opponents = Menu_Screen(Menu_kOpponent);
  // With the cursor on item 1 the mode leads and the car follows. Elsewhere the car leads, and the
  // chain below derives the mode from it; car 15 stands for no opponent mode, that is mode 0.
  if (opponents && opponents->current == 1) {
    if (mode == 0) car = 15;
    else if (mode == 1 && car > 11) car = 0;
    else if (mode == 2 && car == 15) car = 0;
  }
  // Mode 1 is kept only with cars 0 to 11. Moving from car 5 to 13 in mode 1 sets the restore flag
  // and mode 2; returning to a car up to 11 clears the flag and brings mode 1 back.
  if (car == 15) {
    if (mode == 1) field(FeSettings_kOpponentModeRestore) = 1;
    mode = 0;
    Menu_Grey(skill, 1);
  } else if (car <= 11) {
    if (field(FeSettings_kOpponentModeRestore)) {
      field(FeSettings_kOpponentModeRestore) = 0;
      mode = 1;
    } else if (mode == 0) {
      mode = 2;
    }
    Menu_Grey(skill, 0);
  } else {
    if (mode == 1) field(FeSettings_kOpponentModeRestore) = 1;
    mode = 2;
    Menu_Grey(skill, 0);
  }

  // 12. Traffic, only with room for it.
  MenuItem* traffic = Menu_FindItem(Menu_kOpponent, 116);
  // Must follow rule 11, which settles the mode.
  const bool notraffic = field(FeSettings_kTrackIndex) == 0 || mode == 2;
  // The setting is saved only on the pass that greys the item. Saving on each pass would overwrite
  // the stored choice with the 0 written here.
  if (notraffic && traffic && !greyed(traffic)) {
    field(FeSettings_kNoTrafficRestore) = field(FeSettings_kNoTraffic);
    field(FeSettings_kNoTraffic) = 0;
    Menu_Grey(traffic, 1);
  } else if (!notraffic && greyed(traffic)) {
    field(FeSettings_kNoTraffic) = field(FeSettings_kNoTrafficRestore);
    Menu_Grey(traffic, 0);
  }

  // 13. The cars offered.
  const int32_t bonus = field(FeSettings_kBonusCars) <= 3 ? field(FeSettings_kBonusCars) : 0;
  const int32_t cars = race == 0 ? 12 + bonus : 12;
  for (int32_t id : {Menu_kPlayer1Car, Menu_kPlayer2Car}) setvaluelist(Menu_FindItem(id, 77), 96, cars);
  if (race != 0)
    for (int32_t p = 0; p < 2; p++) {
      uint8_t& c = field(FeSettings_PlayerOffset(p, FeSettings_PlayerField::car));
      if (c > 11) c = 0;
    }

  // 14. The tracks offered.
  uint8_t& track = field(FeSettings_kTrackIndex);
  if ((field(FeSettings_kExtraTrack) & 1) && !tournament) {
    setvaluelist(Menu_FindItem(Menu_kTrack, 57), 64, 8);
  } else {
    setvaluelist(Menu_FindItem(Menu_kTrack, 57), 64, 7);
    // With seven tracks offered the highest index is 6, so a stored 7 would lie outside the list.
    if (track == 7) track = 0;
  }
  setvaluelist(Menu_FindItem(Menu_kMultiplayer, 143), 64, 8);

  // 15. Tuning for simulation single races.
  const bool tuning = field(FeSettings_kStyle) == 0 && !tournament && !knockout;
  Menu_Grey(Menu_FindItem(Menu_kPlayer1Car, 81), !tuning);
  Menu_Grey(Menu_FindItem(Menu_kPlayer2Car, 81), !tuning);

  // 16, 17. Statistics, opponents and laps.
  if (!remote) {
    Menu_Grey(Menu_FindItem(Menu_kTrack, 61), field(FeSettings_kKeepPlayerStats) != 1);
    Menu_Grey(Menu_FindItem(Menu_kMainMenu, 4), tournament || knockout);
    Menu_Grey(Menu_FindItem(Menu_kTrack, 58), tournament || knockout);
  }

  // 18. A tournament in progress keeps its style.
  Menu_Grey(Menu_FindItem(Menu_kRace, 11), Front_gTournament != nullptr);

  // 19. The modem needs one chosen (and a number to dial).
  const bool modem = FeSettings_Word32(Front_gSettings, FeSettings_kModemRecord) != 0;
  Menu_Grey(Menu_FindItem(Menu_kModem, 44), !(modem && Front_gSettings.bytes[FeSettings_kPhoneNumber] != 0));
  Menu_Grey(Menu_FindItem(Menu_kModem, 45), !modem);

  // 20. Mono or stereo output.
  Sfx_SetStereo(field(FeSettings_kMonoSound) == 1 ? 0 : 1);

  // 21. The laps of a single race.
  static const uint8_t kLaps[3] = {4, 8, 2};
  // Choices 0, 1 and 2 give 4, 8 and 2 laps; any other stored value gives 4.
  field(FeSettings_kLaps) = kLaps[field(FeSettings_kLapsChoice) < 3 ? field(FeSettings_kLapsChoice) : 0];
}
