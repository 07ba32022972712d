/*
 * Runs the front end's pages from a small stack: Menu_RunScreens calls the current page's handler
 * and turns the number it returns into a push, a pop, a settings rollback or the end of the loop.
 * The plain handler, Menu_OptionScreen, enters its page and then repeats drawing, pointer and key
 * passes until Menu_HandleKey returns something other than 0. Keys edit Front_gSettings in place,
 * so undo means copying back one of two snapshots the loop took earlier. Menu_EnterScreen has to
 * run before a page asks for keys, because it restarts the clock that key deadlines are measured
 * on.
 */
#include "frontend/common/menu.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/carsel.h"
#include "frontend/common/dialog.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/feconfig.h"
#include "frontend/common/front.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fefiles.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/options.h"
#include "frontend/common/pointer.h"
#include "frontend/common/prhstat.h"
#include "frontend/common/results.h"
#include "frontend/common/tournament.h"
#include "frontend/pc/fecontrol.h"
#include "frontend/common/trkstat.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "platform/window.h"
#include "lib/sys/timer.h"

int32_t Menu_gLastKey = 0;
int32_t Menu_gDepth = -1;
int32_t Menu_gLoopActive = 0;
std::atomic<int32_t> Menu_gEntries{0};

namespace {

// Owned here and released with freemem. A shape pointer got from Menu_Shape must not be kept
// across a bank load or free.
ShapeFile* g_bank = nullptr;
// The name last asked for, set even when no file loaded, so entering pages that share a missing
// bank does not repeat the search each time.
char g_bankName[16] = "";
int32_t g_enteredTick = 0;
int32_t g_readyPage = -1;  // entered, not yet taking keys (-1 none)

// Null means the item has no editable byte. Kind 16 is excluded because its setting field picks a
// player (see player) and is not an offset to step or read.
uint8_t* settingbyte(const MenuItem* item) {
  if (!item || item->setting < 0 || item->valueKind == 16) return nullptr;
  return FeSettings_BytePtr(Front_gSettings, item->setting);
}

bool hasvalues(const MenuItem* item) { return item->valueCount > 0 && settingbyte(item); }

int32_t player(const MenuItem* item) { return item->setting == 2 ? 1 : 0; }

// A colour swatch by colour index: the hues of the paint table, spread.
uint32_t swatch(int32_t colour) {
  static const uint32_t kHues[12] = {0xC82020, 0x2050C8, 0xE8C020, 0x20A040, 0xE0E0E0, 0x202020,
                                     0xE07020, 0x8030B0, 0x40C0D0, 0xA0A0A8, 0x802020, 0x305030};
  // The double modulo keeps negative indices in the table: -1 % 12 is -1, plus 12 is 11, so -1
  // gives the last hue.
  return kHues[(colour % 12 + 12) % 12];
}

}  // namespace

// ---- Art bank ----------------------------------------------------------------------

void Menu_FreeArtBank() {
  if (g_bank) freemem(g_bank);
  g_bank = nullptr;
  g_bankName[0] = 0;
}

// The old bank goes first, so a null or empty name simply unloads. Five paths are then tried in
// order, the one with the language letter before the plain name: language 1 and "abc" look for
// "gabc.qfs" and then "abc.qfs" in the same directory. A language byte of 6 or more uses 'e'.
int32_t Menu_LoadArtBank(const char* name) {
  Menu_FreeArtBank();
  if (!name || !name[0]) return 0;
  static const char kLetters[6] = {'e', 'g', 'f', 's', 'i', 'w'};
  const int32_t lang = Front_gSettings.bytes[FeSettings_kLanguage];
  char files[5][kFileMaxPath + 1];
  std::snprintf(files[0], sizeof files[0], "%s%c%s.qfs", PathTable[20], kLetters[lang < 6 ? lang : 0], name);
  std::snprintf(files[1], sizeof files[1], "%s%s.qfs", PathTable[20], name);
  std::snprintf(files[2], sizeof files[2], "%s%s.fsh", PathTable[20], name);
  std::snprintf(files[3], sizeof files[3], "%s%s.qfs", PathTable[27], name);
  std::snprintf(files[4], sizeof files[4], "%s%s.qfs", PathTable[28], name);
  for (const char* f : files) {
    // A file that exists but fails to load leaves null here, and the search goes on to the next
    // path.
    g_bank = fileexists(f) ? loadshapefile(f, 0) : nullptr;
    if (g_bank) break;
  }
  std::snprintf(g_bankName, sizeof g_bankName, "%s", name);
  return g_bank != nullptr;
}

const void* Menu_ArtBank() { return g_bank; }

const void* Menu_Shape(const char* name) {
  if (!g_bank || !name || !name[0]) return nullptr;
  // Shape names are exactly four characters, padded with blanks and without a terminator: "abc" is
  // looked up as "abc " and a longer name is cut.
  char four[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && name[i]; i++) four[i] = name[i];
  return findshape(g_bank, four);
}

// ---- Pages ---------------------------------------------------------------------------

int32_t Menu_PageTicks() { return readtickcount() - g_enteredTick; }

int32_t Menu_TakeKey(int32_t* deadline) {
  // The page entered last is up and taking keys: scripted input and the
  // tests' typing count from here, not from the entry, whose transition
  // takes no keys.
  if (g_readyPage >= 0) {
    plat::input_script_page(g_readyPage);
    // Cleared at once so that each entry of a page is announced and counted a single time, however
    // often the page polls.
    g_readyPage = -1;
    Menu_gEntries++;
  }
  // The deadline is in page ticks. With 0 at entry, a key taken at tick 40 moves it to 55, and
  // calls before tick 55 return 0 without touching the key queue. A poll that finds no key leaves
  // the deadline alone.
  if (Menu_PageTicks() < *deadline) return 0;
  const int32_t key = Feutil_MenuKey();
  if (key) *deadline = Menu_PageTicks() + Menu_kKeyRepeat;
  return key;
}

void Menu_PageUpAgain(const MenuScreen* s) {
  if (s) plat::input_script_page(s->id);
}

int32_t Menu_PageKey(MenuScreen* s, int32_t* deadline, bool* changed) {
  Pointer_Update();
  // Only ever set to true, never cleared, so a change the caller noted earlier survives. The
  // caller clears the flag after drawing.
  if (Pointer_HitTest(s)) *changed = true;
  const int32_t key = Menu_TakeKey(deadline);
  if (!key) sleepms(2);
  return key;
}

// Makes sure the selection rests on a text item that is not greyed. An index out of range becomes
// 0 first, while Pointer_kNoItem is left as it is, since it means nothing is selected.
void Menu_SkipGreyed(MenuScreen* s) {
  if (!s || s->current == Pointer_kNoItem || s->count == 0) return;
  if (s->current < 0 || s->current >= s->count) s->current = 0;
  const int32_t start = s->current;
  auto bad = [&](int32_t i) { return s->items[i]->kind != MenuItem_kText || (s->items[i]->flags & MenuItem_kGreyed); };
  if (!bad(s->current)) return;
  // Searches forward with wrap and stops on coming back to the start. With four items, 3 greyed
  // and 0 a graphic, it tries 0 and then settles on 1. If nothing qualifies the selection stays
  // put.
  for (int32_t i = (start + 1) % s->count; i != start; i = (i + 1) % s->count)
    if (!bad(i)) {
      s->current = int16_t(i);
      return;
    }
}

void Menu_EnterScreen(MenuScreen* s) {
  if (s) {
    char line[32];
    std::snprintf(line, sizeof line, "Menu page %d", int(s->id));
    Platform_Trace(line);
  }
  Pointer_Release();
  Menu_SkipGreyed(s);
  flushkeys();
  // A page without a bank name keeps whatever bank is loaded, and a page naming the loaded one
  // skips the disk.
  if (s && s->bank[0] && std::strcmp(s->bank, g_bankName) != 0) Menu_LoadArtBank(s->bank);
  Pointer_BuildHotSpots(s);
  // Stamped after the bank load and hot spots, so the time they take does not count on the page's
  // clock.
  g_enteredTick = readtickcount();
  g_readyPage = s ? s->id : -1;
}

// Some kinds override the byte: 22 shows a fixed text while the race type is 1 or 2, and 23 shows
// text 219 for opponent mode 2 or track index 0. Otherwise the byte indexes the item's value list,
// and a byte past its end gives 0, which draws nothing.
int32_t Menu_ValueText(const MenuItem* item) {
  const uint8_t* b = settingbyte(item);
  if (!b) return 0;
  const uint8_t* s = Front_gSettings.bytes;
  if (item->valueKind == 22) {
    if (s[FeSettings_kRaceType] == 1) return 72;
    if (s[FeSettings_kRaceType] == 2) return 74;
  }
  if (item->valueKind == 23 && (s[FeSettings_kOpponentMode] == 2 || s[FeSettings_kTrackIndex] == 0)) return 219;
  return *b < item->valueCount ? item->values[*b] : 0;
}

void Menu_BindingText(uint32_t word, char* out, int32_t size) {
  // The low byte says how to read the rest of the word. A key has its scan code in bits 8-15 and
  // its character in the top byte; an axis has two numbers in the top two nibbles; a button has a
  // number in bits 24-27 and a letter index in bits 8-12. For a button, 1 and 2 in those fields
  // print as 2 and C.
  const uint32_t kind = word & 0xFF;
  // Turns a missing text into an empty string, because passing null to %s is undefined.
  auto t = [](int32_t id) { return Text_String(id) ? Text_String(id) : ""; };
  if (kind == FeSettings_kBindKey) {
    static const struct {
      uint8_t scan;
      int16_t text;
    } kNames[] = {{14, 304}, {15, 305}, {28, 293}, {57, 292}, {71, 296}, {72, 300}, {73, 298}, {75, 302},
                  {76, 306}, {77, 303}, {79, 297}, {80, 301}, {81, 299}, {82, 294}, {83, 295}};
    const uint8_t scan = uint8_t(word >> 8);
    for (const auto& k : kNames)
      if (k.scan == scan) {
        std::snprintf(out, size_t(size), "%s%s", t(288), t(k.text));
        return;
      }
    // Reached for scan codes not in kNames, which show their own character, or '?' when the word
    // carries none.
    std::snprintf(out, size_t(size), "%s%c", t(288), char(word >> 24 ? word >> 24 : '?'));
  } else if (kind == FeSettings_kBindAxis) {
    std::snprintf(out, size_t(size), "%s%d%s%d", t(289), int((word >> 28) + 1), t(291), int(word >> 24 & 15));
  } else if (kind == FeSettings_kBindButton) {
    std::snprintf(out, size_t(size), "%s%d%s%c", t(289), int((word >> 24 & 15) + 1), t(290), char('A' + (word >> 8 & 31)));
  } else {
    std::snprintf(out, size_t(size), "%s", t(310));
  }
}

// Draws labels and, for text items, the current value beside them. Nothing is presented, so
// callers can add to the frame. A graphic item hidden by its flag bit is still counted in the
// result.
int32_t Menu_DrawItems(MenuScreen* s) {
  if (!s) return 0;
  Fe3d_SelectImage();
  int32_t drawn = 0;
  for (int32_t i = 0; i < s->count; i++) {
    const MenuItem* item = s->items[i];
    const bool current = i == s->current;
    if (item->kind == MenuItem_kGraphic) {
      if (!(item->flags & 1)) {
        const void* shape = Menu_Shape(current ? item->highlight : item->normal);
        Menu_DrawImage(shape, 0x2800, 0, 0);
      }
      drawn++;
      continue;
    }
    const int32_t id = item->text;
    const int32_t x = Text_X(id), y = Text_Y(id), font = Text_Font(id), align = Text_Alignment(id);
    // Greyed wins over current, so a greyed item never shows the highlight colour.
    const int32_t colour = (item->flags & MenuItem_kGreyed) ? 6 : current ? Text_Highlight(id) : Text_Colour(id);
    Front_DrawText(Text_String(id), x, y, font, align, colour);
    const bool big = font >= 18;
    if (item->flags & MenuItem_kColon) Front_DrawText(":", x + (big ? 12 : 8), y, font, align, colour);
    if (item->flags & MenuItem_kDots) Front_DrawText("...", x + (big ? 19 : 13), y, font, align, colour);
    drawn++;
    if (item->kind != MenuItem_kText) continue;
    // The value, left-aligned after the label.
    const int32_t vx = x + (big ? 19 : 13), valign = align >= 3 ? 3 : 0, vcolour = current ? 4 : 3;
    // Null for kind 16 and for a negative setting. Kinds 3, 12 and 13 therefore test the setting
    // themselves before using it as an offset, and kind 18 tests this pointer.
    const uint8_t* b = settingbyte(item);
    char text[64] = "";
    switch (item->valueKind) {
      case 0: case 6: case 14: case 22: case 23:
        if (const int32_t v = Menu_ValueText(item)) Front_DrawText(Text_String(v), vx, y, font, valign, vcolour);
        break;
      case 3:
        if (item->setting >= 0) {
          // The precision limits how far the settings bytes are read, so the text need not end in
          // a zero within its 39 characters.
          std::snprintf(text, sizeof text, "%.39s", reinterpret_cast<const char*>(Front_gSettings.bytes + item->setting));
          Front_DrawText(text, vx, y, font, valign, vcolour);
        }
        break;
      case 12: case 13:
        if (item->setting >= 0) {
          Menu_BindingText(FeSettings_Word32(Front_gSettings, item->setting), text, sizeof text);
          Front_DrawText(text, vx, y, font, valign, vcolour);
          if (item->valueKind == 13) {
            // Kind 13 edits two bindings stored as neighbouring 32-bit words; the second sits four
            // bytes on and is drawn 159 pixels to the right.
            Menu_BindingText(FeSettings_Word32(Front_gSettings, item->setting + 4), text, sizeof text);
            Front_DrawText(text, vx + 159, y, font, valign, vcolour);
          }
        }
        break;
      case 16: {
        const int32_t p = player(item);
        const int32_t car = Front_gSettings.bytes[FeSettings_PlayerOffset(p, FeSettings_PlayerField::car)];
        fillrect(vx, y + 2, 40, font - 2, rgbtopixel(0xFF000000 | swatch(FeSettings_Colour(Front_gSettings, p, car))));
        break;
      }
      case 18:
        if (b) {
          const int32_t max = item->setting == FeSettings_kForceStrength ? 100 : 127;
          fillrect(vx, y + 4, 140, font - 8, rgbtopixel(0xFF303848));
          // Scales the byte to the 140-pixel bar: 64 of 127 fills 64 * 140 / 127 = 70 pixels, as
          // does 50 of 100 for force strength. A byte above the maximum fills the bar and no more.
          fillrect(vx, y + 4, (*b > max ? max : *b) * 140 / max, font - 8, rgbtopixel(0xFF000000 | Front_kTextColours[vcolour]));
        }
        break;
      case 24:
        // Shows gamma as a step number starting at 1: gamma 1.0 prints 1 and 1.5 prints 6.
        std::snprintf(text, sizeof text, "%d", int((Fe3d_gGamma - 1.0f) * 10.0f) + 1);
        Front_DrawText(text, vx, y, font, valign, vcolour);
        break;
      default: break;
    }
  }
  return drawn;
}

// ---- Keys ------------------------------------------------------------------------------

int32_t Menu_ConfirmLeaveTournament(const MenuItem* item) {
  uint8_t* s = Front_gSettings.bytes;
  // Returning 1 means the caller may change the value. The question comes up only while a
  // tournament is on and the item edits the race type or the link mode; refusing returns 0, and
  // the caller then skips the step.
  if (!item || s[FeSettings_kRaceType] != 1 || !Front_gTournament) return 1;
  if (item->setting != FeSettings_kRaceType && item->setting != FeSettings_kCommMode) return 1;
  const int32_t yes = Dialog_Confirm1(749);
  if (yes) {
    Tournament_End();
    s[FeSettings_kRaceType] = 0;
    // Without this, a later undo would copy race type 1 back into the settings after the
    // tournament itself has ended.
    Menu_ClearRaceTypeSnapshots();
  }
  return yes;
}

namespace {

// Steps with wrap and also pulls a stray byte back into range. With three values, left from 0
// gives 2 and right from 2 gives 0; a byte of 200 becomes 2 going left and 0 going right.
void step(MenuItem* item, int32_t direction) {
  uint8_t* b = settingbyte(item);
  if (!b || item->valueCount <= 0) return;
  const uint8_t before = *b;
  if (direction < 0)
    *b = *b == 0 || *b >= item->valueCount ? uint8_t(item->valueCount - 1) : uint8_t(*b - 1);
  else
    *b = *b + 1 >= item->valueCount ? 0 : uint8_t(*b + 1);
  uint8_t* s = Front_gSettings.bytes;
  // Link mode 1 and opponent mode 1 may not stand together after a change. Testing the settings
  // and not the item catches the pair whichever of the two was stepped.
  if (*b != before && s[FeSettings_kCommMode] == 1 && s[FeSettings_kOpponentMode] == 1)
    s[FeSettings_kOpponentMode] = 0;
}

void stepcolour(const MenuItem* item, int32_t direction) {
  const int32_t p = player(item);
  const int32_t car = Front_gSettings.bytes[FeSettings_PlayerOffset(p, FeSettings_PlayerField::car)];
  // The car byte comes straight from the settings, so it is checked before it indexes the colour
  // table.
  if (car < 0 || car >= FeSettings_kCarIds) return;
  const FeSettings_CarColours c = FeSettings_kCarColours[car];
  // A car with no colours counts as having one, which keeps the modulo below from dividing by
  // zero.
  const int32_t count = c.count ? c.count : 1;
  int32_t colour = FeSettings_Colour(Front_gSettings, p, car) - c.first + direction;
  // Works relative to the car's first colour and wraps both ways. With first 4 and count 3,
  // stepping right from 6 gives 3 % 3 = 0 and stores 4; stepping left from 4 gives -1, wraps to 2
  // and stores 6.
  colour = (colour % count + count) % count;
  FeSettings_SetColour(Front_gSettings, p, car, uint8_t(c.first + colour));
}

bool selectable(const MenuItem* item) { return item->kind == MenuItem_kText && !(item->flags & MenuItem_kGreyed); }

void move(MenuScreen* s, int32_t direction) {
  const int32_t start = s->current;
  int32_t i = start;
  for (int32_t n = 0; n < s->count; n++) {
    // Adding the count keeps the index from going negative when moving up from item 0. After a
    // full circle i is back at the start, so with no other selectable item the selection and the
    // sound are both left alone.
    i = (i + direction + s->count) % s->count;
    if (selectable(s->items[i])) break;
  }
  if (i != start && selectable(s->items[i])) {
    s->current = int16_t(i);
    Sfx_PlayFrontEndEffect(1, 127);
  }
  Pointer_MoveToItem(s);
}

// What Enter does beyond its result, by value kind.
void enteraction(MenuScreen* s, MenuItem* item) {
  // Called after the value has been stepped, so for kind 14 the language byte read here is already
  // the new one.
  switch (item->valueKind) {
    case 11: Front_DefaultTuning(s->id == Menu_kPlayer2Tuning ? 2 : 1); break;
    case 14: Text_Load(Front_gSettings.bytes[FeSettings_kLanguage]); break;
    case 16: stepcolour(item, 1); break;
    case 19:
      if (Dialog_Confirm1(308)) {
        Front_DefaultKeys();
        for (int32_t id : {Menu_kKeys, Menu_kSplitKeys}) Menu_Grey(Menu_FindItem(id, 285), 0);
      }
      break;
    case 12: case 13: Fecontrol_CaptureBinding(s, item); break;
    case 20: Front_DetailDefaults(); break;
    case 24: Fe3d_StepGamma(0); break;
    default: break;
  }
}

}  // namespace

// Returns 0 to stay on the page, otherwise the result for the screen loop. Esc is handled before
// anything looks at the selection, so it works even when no item is selected.
intptr_t Menu_HandleKey(MenuScreen* s, int32_t key) {
  if (!s) return 0;
  Menu_gLastKey = key;
  if (key == Menu_kKeyEsc) return Menu_kUndo;
  // With the pointer off the items, Enter does nothing. Another key first brings back the
  // remembered item and then acts on it, so Down goes one past the remembered item.
  if (s->current == Pointer_kNoItem) {
    if (key == Menu_kKeyEnter) return 0;
    s->current = int16_t(Pointer_RememberedItem());
    if (s->current < 0 || s->current >= s->count) s->current = 0;
    Pointer_MoveToItem(s);
  }
  if (s->current < 0 || s->current >= s->count) return 0;
  MenuItem* item = s->items[s->current];
  if (item->kind != MenuItem_kText) return 0;
  // Each of these function keys is a shortcut for Right, but only while its own item is current;
  // elsewhere it falls through the switch without effect.
  if ((key == Menu_kKeyF2 && item->text == 354) || (key == Menu_kKeyF3 && item->text == 358) ||
      (key == Menu_kKeyF4 && item->text == 359))
    key = Menu_kKeyRight;
  const bool values = hasvalues(item);
  // Accept and cancel items use Left and Right to move between the pair: from accept to the
  // following item, from cancel to the one before.
  const bool accept = item->flags & MenuItem_kAccept, cancel = item->flags & MenuItem_kCancel;
  intptr_t result = 0;
  switch (key) {
    case Menu_kKeyUp: move(s, -1); break;
    case Menu_kKeyDown: move(s, 1); break;
    case Menu_kKeyLeft:
      if (values) Sfx_PlayFrontEndEffect(0, 127);
      if (accept) {
        move(s, 1);
      } else if (cancel) {
        move(s, -1);
      } else if (values && Menu_ConfirmLeaveTournament(item)) {
        step(item, -1);
      }
      if (item->valueKind == 24) Fe3d_StepGamma(1);
      // Kind 16 never counts as having values, since settingbyte refuses it, so its step is made
      // apart from the one above.
      if (item->valueKind == 16) stepcolour(item, -1);
      break;
    case Menu_kKeyRight:
    case Menu_kKeyEnter: {
      const bool enter = key == Menu_kKeyEnter;
      if (enter && item->valueKind != 18) Sfx_PlayFrontEndEffect(item->target ? 2 : 0, 127);
      if (!enter && values) Sfx_PlayFrontEndEffect(0, 127);
      if (!enter && accept) {
        move(s, 1);
      } else if (!enter && cancel) {
        move(s, -1);
      } else if (values && Menu_ConfirmLeaveTournament(item)) {
        step(item, 1);
      }
      if (enter) {
        // A cancel item that has a target answers with undo and not with that target, so the
        // settings roll back.
        result = cancel && item->target ? Menu_kUndo : Menu_TargetResult(item);
        enteraction(s, item);
      } else {
        // For Enter these two steps are made in enteraction. Keeping this branch to Right gives
        // one step for each press.
        if (item->valueKind == 24) Fe3d_StepGamma(0);
        if (item->valueKind == 16) stepcolour(item, 1);
      }
      break;
    }
    default: break;
  }
  return result;
}

// ---- The option page -----------------------------------------------------------------

void Menu_ComposePage(MenuScreen* s) {
  // The drawing order is back to front: background, side panel, then the items over both. Callers
  // draw their own additions after this returns and then present.
  Menu_ApplyRules(s);
  Fe3d_ClearFrame();
  fillclip(0);
  Menu_DrawShape(s->background, 0x0400, 0, 0);
  MainMenu_DrawPanelImage();
  Menu_DrawItems(s);
}

intptr_t Menu_OptionScreen(MenuScreen* s) {
  const float gamma = Fe3d_gGamma;
  // The gamma of the last frame drawn. Comparing it with the live value redraws the page when
  // gamma changed, whoever changed it.
  float shownGamma = gamma;
  // Comes before Menu_EnterScreen, where Menu_SkipGreyed picks the starting item by its greyed
  // flag.
  for (int32_t id : {Menu_kKeys, Menu_kSplitKeys}) Menu_Grey(Menu_FindItem(id, 285), 0);
  Menu_EnterScreen(s);
  int32_t deadline = 0;
  intptr_t r = 0;
  bool changed = true;
  while (r == 0) {
    if (changed || Feutil_gRedraw || Fe3d_gGamma != shownGamma) {
      Menu_ComposePage(s);
      if (s->id == Menu_kSteeringResponse) {
        static const char* const kPictures[4] = {"sful", "sthr", "shlf", "sqrt"};
        // This r hides the handler's result inside the block; it is the setting's byte, and a
        // value of 4 or more shows the first picture.
        const uint8_t r = Front_gSettings.bytes[FeSettings_kSteeringResponse];
        Menu_DrawShape(kPictures[r < 4 ? r : 0], 0x3000, 280, 280);
      }
      if (s->id == Menu_kKeys || s->id == Menu_kSplitKeys)
        Front_DrawText(Text_String(311), 409, Text_Y(309), 18, 5, 4);
      Feutil_Present();
      shownGamma = Fe3d_gGamma;
      changed = false;
    }
    Pointer_Update();
    if (Pointer_HitTest(s)) changed = true;
    if (const int32_t key = Menu_TakeKey(&deadline)) {
      r = Menu_HandleKey(s, key);
      changed = true;
    } else {
      sleepms(2);
    }
  }
  return r;
}

// ---- The screen loop --------------------------------------------------------------------

namespace {

// The undo copies: A is taken with one page on the stack, B with two or more. With the stack empty
// neither is renewed, and undo there uses A.
FeSettings g_snapshotA, g_snapshotB;

// The connection chosen on the main menu: the page that starts it, or 0
// (link mode cleared) when there is none to make.
intptr_t connection() {
  // A reference, so setting comm to 0 on the failure paths clears the link mode in the settings.
  // The main menu then does not try the same connection again on the next pass.
  uint8_t& comm = Front_gSettings.bytes[FeSettings_kCommMode];
  intptr_t r = 0;
  if (comm == 3) {
    r = Menu_ScreenResult(Menu_Screen(Menu_kLink));
  } else if (comm == 2) {
    // No modem is listed on this machine (the modem list is the
    // multiplayer screens').
    Dialog_ResetMessageTime();
    Dialog_MessageBox(765);
    comm = 0;
    return 0;
  } else if (comm == 4) {
    Dialog_ResetMessageTime();
    Dialog_MessageBox(766);
    comm = 0;
    return 0;
  }
  // Without a player name the connection is dropped as well, link mode included.
  if (r && !Dialog_AskPlayerName()) {
    comm = 0;
    return 0;
  }
  return r;
}

}  // namespace

void Menu_ClearRaceTypeSnapshots() {
  g_snapshotA.bytes[FeSettings_kRaceType] = 0;
  g_snapshotB.bytes[FeSettings_kRaceType] = 0;
}

int32_t Menu_RunScreens(MenuScreen* first) {
  if (!first) return 0;
  Menu_FreeArtBank();
  uint8_t* s = Front_gSettings.bytes;
  Text_Load(s[FeSettings_kLanguage]);
  Font_LoadAll();
  Menu_gLoopActive = 1;
  // Both copies start out valid, so an undo before the loop has taken one restores the settings as
  // they were on entry.
  g_snapshotA = Front_gSettings;
  g_snapshotB = Front_gSettings;
  MenuScreen* stack[10] = {};
  Menu_gDepth = -1;
  MenuScreen* current = first;
  MainMenu_BeginLoop();
  if (first->id == Menu_kMainMenu && s[FeSettings_kCommMode] >= 2 && s[FeSettings_kCommMode] <= 4) {
    // With a link mode of 2 to 4 already set, the multiplayer page opens first, with the main menu
    // beneath it for Back to return to.
    stack[++Menu_gDepth] = first;
    current = Menu_Screen(Menu_kMultiplayer);
  }
  bool running = true, snapshot = true;
  intptr_t r = 0;
  while (running) {
    if (snapshot) {
      if (Menu_gDepth == 0) g_snapshotA = Front_gSettings;
      else if (Menu_gDepth >= 1) g_snapshotB = Front_gSettings;
    }
    // The page's handler number indexes Menu_HandlerTable directly, so the table's order has to
    // match the numbers the pages carry.
    r = Menu_HandlerTable[current->handler](current);
    MenuScreen* main = Menu_Screen(Menu_kMainMenu);
    if (r == Menu_kToMainMenu && current != main) {
      // Empties the stack and runs the main menu at once, so the code below judges the main menu's
      // result and not the request to go there.
      Menu_gDepth = -1;
      main->current = 4;
      current = main;
      r = Menu_HandlerTable[main->handler](main);
    }
    if (r == Menu_kGoRace) running = false;
    // Must come before the pop below: for a page at depth 1 the right copy is B, but after the pop
    // the depth would be 0 and select A.
    if (r == Menu_kUndo) Front_gSettings = Menu_gDepth <= 0 ? g_snapshotA : g_snapshotB;
    if (r == Menu_ScreenResult(Menu_Screen(Menu_kKeys)) && s[FeSettings_kCommMode] == 1)
      r = Menu_ScreenResult(Menu_Screen(Menu_kSplitKeys));
    // The post-race pages.
    const int32_t from = current->id;
    MenuScreen* to = Menu_ResultScreen(r);
    const int32_t toid = to ? to->id : -1;
    const bool tourney = s[FeSettings_kRaceType] == 1, knockout = s[FeSettings_kRaceType] == 2;
    if (from == Menu_kLapTimes && toid == Menu_kStandings) {
      // More than six races done leads to the final table; a knockout picks its final once the
      // track index is 7 or more. With neither race type the loop ends after the lap times.
      if (tourney && Tournament_RacesDone() > 6) r = Menu_ScreenResult(Menu_Screen(Menu_kTournamentFinal));
      else if (knockout) r = Menu_ScreenResult(Menu_Screen(s[FeSettings_kTrackIndex] >= 7 ? Menu_kKnockoutFinal : Menu_kKnockoutResults));
      else if (!tourney) running = false;
    } else if ((from == Menu_kStandings && toid == Menu_kTournamentFinal) ||
               (from == Menu_kTournamentFinal && toid == Menu_kKnockoutResults) ||
               (toid == Menu_kStandings && !tourney) || (from == Menu_kKnockoutResults && toid == Menu_kKnockoutFinal) ||
               (toid == Menu_kKnockoutFinal && !knockout) || (toid == Menu_kKnockoutResults && !knockout)) {
      // The result pages are chained to one another, and these links would run from one kind of
      // event into the next. They end the loop instead, as do standings outside a tournament and
      // knockout pages outside a knockout.
      running = false;
    }
    if (current == main && r == 0 && s[FeSettings_kCommMode] >= 2 && s[FeSettings_kCommMode] <= 4) r = connection();
    if (r == Menu_kEndKnockout) {
      Front_EndKnockout();
      s[FeSettings_kRaceType] = 0;
      running = false;
    }
    snapshot = true;
    // A result of 0 calls the same handler again, after taking a fresh snapshot if the stack is
    // not empty.
    if (!running || r == 0) continue;
    if (r == Menu_kBack || r == Menu_kUndo) {
      if (Menu_gDepth < 0) break;
      current = stack[Menu_gDepth--];
      // Coming back must not retake the copy. At depth 0, undo still reaches to when the page was
      // opened, including changes made on pages opened from it.
      snapshot = false;
    } else if (MenuScreen* next = Menu_ResultScreen(r)) {
      // Once ten pages are stacked, the current one is not saved, and Back from the next page goes
      // to the last page that was.
      if (Menu_gDepth < 9) stack[++Menu_gDepth] = current;
      current = next;
      // A page opened going forward starts at its first item, while one reached by Back keeps its
      // selection.
      current->current = 0;
    }
  }
  Menu_gLoopActive = 0;
  Menu_gDepth = -1;
  Menu_FreeArtBank();
  Font_FreeAll();
  Text_Free();
  return r == Menu_kGoRace ? 1 : 0;
}

// ---- Handlers --------------------------------------------------------------------------

// The pages whose own handlers come with the results, records, showcase,
// files and multiplayer screens run as option pages until then: their items
// drawn and stepped, Esc back.

const MenuHandler Menu_HandlerTable[Menu_kHandlers] = {
    Menu_OptionScreen,  MainMenu_Handler,   MainMenu_Submenu,   Results_Summary,   Results_LapTimes,
    Results_TournamentStandings, Results_TournamentFinal, Carsel_Showcase, Carsel_CarHistory, Fefiles_FilesScreen,
    Trkstat_TrackRecords, Trkstat_TrackSelect, Carsel_CarSelect,  Menu_OptionScreen, Options_AudioScreen,
    Results_KnockoutResults, Results_KnockoutFinal, Fecontrol_CalibrateScreen,  CreditsScreen, Fecontrol_BindingsScreen,
    Options_ForceFeedbackScreen,  Prhstat_StatsScreen, Trkstat_ViewTrackRecords,
};
