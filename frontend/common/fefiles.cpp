/*
 * Runs the menu page that keeps tournaments and replays in the save folder. The page loop sends
 * Enter on an item to enter, which asks for or lists a name, turns it into a path with
 * Fefiles_SavePath and calls the matching save, load or watch function; the outcome goes to the
 * player through message. Replays are loaded whole and checked before they are written anywhere.
 * Watching one sets GameSetup_gData.mode to playback, and that shared mode is what ends the page
 * loop.
 */
#include "frontend/common/fefiles.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/dialog.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/tournament.h"
#include "game/braxel/platform.h"
#include "game/common/gamesetup.h"
#include "game/common/replay.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/gfx/blit.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "platform/files.h"

namespace {

// The values are item positions on the page: enter compares them with s->current and greyitems
// indexes s->items with them, so their order must follow the screen's items.
enum : int32_t {
  kSaveTournament,
  kLoadTournament,
  kDeleteTournament,
  kSaveReplay,
  kWatchReplay,
  kDeleteReplay,
};

// Callers add nothing between folder and file name, so the table entry must end with its own
// separator. A null entry gives bare file names.
const char* savefolder() { return PathTable[23] ? PathTable[23] : ""; }

void message(int32_t text) {
  Dialog_ResetMessageTime();
  Dialog_MessageBox(text);
}

// The last race's replay, loaded whole and checked; null when there is
// none usable.
MemBlock* lastreplay() {
  if (!fileexists(Replay_kFileName)) return nullptr;
  MemBlock* block = loadfileblock(Replay_kFileName, 0);
  if (block && !Fefiles_CheckReplay(static_cast<const uint8_t*>(getblockadr(block)), getblocksize(block))) {
    freeblock(block);
    block = nullptr;
  }
  // A block returned here belongs to the caller, who must release it with freeblock.
  return block;
}

// A name typed for a new file; 0 when cancelled.
int32_t askname(char* name, int32_t prompt) {
  // The proposed name is cut to 8 characters, which with the terminator fills the 9-byte buffer;
  // the dialog gets the same limit of 8.
  std::snprintf(name, Fefiles_kNameSize, "%.8s", Text_String(764) ? Text_String(764) : "");
  return Dialog_EnterText(name, prompt, 8, 2);
}

// Asks before a file of the name is replaced; 1 to go on.
int32_t replaceok(const char* path) {
  if (!fileexists(path)) return 1;
  Sfx_PlayFrontEndEffect(3, 127);
  return Dialog_Confirm1(761);
}

// One of the listed files, chosen; 0 when cancelled.
int32_t choose(const char* pattern, const char* first, char* name, int32_t* index) {
  // Static because it holds 2250 bytes of names and 252 pointers. The next call overwrites it, so
  // the chosen name is copied out before returning.
  static FefilesList list;
  const char* const* entries = Fefiles_ListFiles(pattern, &list, first);
  const int32_t at = Dialog_ChooseFromList(entries, 0);
  // Also covers an empty folder: with count 0 no index passes.
  if (at < 0 || at >= list.count) return 0;
  std::snprintf(name, Fefiles_kNameSize, "%s", entries[at]);
  if (index) *index = at;
  return 1;
}

void deletechosen(const char* pattern, const char* extension, int32_t confirm, int32_t done) {
  char name[Fefiles_kNameSize], path[kFileMaxPath + 1];
  if (!choose(pattern, nullptr, name, nullptr)) return;
  if (!Dialog_Confirm1(confirm)) return;
  Fefiles_SavePath(name, extension, path, sizeof path);
  message(plat::file_delete(path) ? done : 755);
}

// Repeated at every draw because loading or ending a tournament changes the answer while the page
// is open. The count tests keep the index within the screen's items.
void greyitems(MenuScreen* s) {
  if (s->count > kSaveReplay) Menu_Grey(s->items[kSaveReplay], fileexists(Replay_kFileName) ? 0 : 1);
  if (s->count > kSaveTournament) Menu_Grey(s->items[kSaveTournament], Front_gTournament ? 0 : 1);
}

void drawpage(MenuScreen* s) {
  greyitems(s);
  Fe3d_ClearFrame();
  fillclip(0);
  Menu_DrawShape(s->background, 0x0400, 0, 0);
  MainMenu_DrawPanelImage();
  Menu_DrawItems(s);
}

// Enter on an item; a result for the screen loop or 0.
intptr_t enter(MenuScreen* s) {
  char name[Fefiles_kNameSize], path[kFileMaxPath + 1];
  switch (s->current) {
    case kSaveTournament:
      if (!Front_gTournament || !askname(name, 741)) return 0;
      Fefiles_SavePath(name, "tou", path, sizeof path);
      if (!replaceok(path)) return 0;
      Fefiles_SaveTournament(path);
      return 0;
    case kLoadTournament:
      // Confirming ends the running tournament and sets the race type back to 0 before a file is
      // picked, so cancelling the list afterwards leaves no tournament.
      if (Front_gTournament) {
        if (!Dialog_Confirm1(749)) return 0;
        Tournament_End();
        Front_gSettings.bytes[FeSettings_kRaceType] = 0;
        Menu_ClearRaceTypeSnapshots();
      }
      if (!choose("*.tou", nullptr, name, nullptr)) return 0;
      Fefiles_SavePath(name, "tou", path, sizeof path);
      return Fefiles_LoadTournament(path) ? intptr_t(Menu_kToMainMenu) : intptr_t(0);
    case kDeleteTournament: deletechosen("*.tou", "tou", 751, 752); return 0;
    case kSaveReplay: Fefiles_SaveReplay(); return 0;
    case kWatchReplay: {
      const bool last = fileexists(Replay_kFileName);
      int32_t index = -1;
      // When the last race's replay exists it takes row 0 and saved files start at row 1. Without
      // it row 0 is a saved file, so the test below needs both last and index.
      if (!choose("*.rpy", last ? (Text_String(745) ? Text_String(745) : "-") : nullptr, name, &index)) return 0;
      if (last && index == 0) {
        Fefiles_WatchReplay(nullptr);
      } else {
        Fefiles_SavePath(name, "rpy", path, sizeof path);
        Fefiles_WatchReplay(path);
      }
      // Zero is enough even after a successful choice, since the page loop sees the playback mode
      // and leaves by itself.
      return 0;
    }
    case kDeleteReplay: deletechosen("*.rpy", "rpy", 757, 758); return 0;
    default: return Menu_HandleKey(s, Menu_kKeyEnter);
  }
}


}  // namespace

void Fefiles_SavePath(const char* name, const char* extension, char* out, int32_t size) {
  std::snprintf(out, size_t(size), "%s%s.%s", savefolder(), name ? name : "", extension);
}

const char* const* Fefiles_ListFiles(const char* pattern, FefilesList* list, const char* first) {
  std::memset(list->names, 0, sizeof list->names);
  int32_t n = 0;
  if (first) list->entries[n++] = first;
  char search[kFileMaxPath + 1];
  std::snprintf(search, sizeof search, "%s%s", savefolder(), pattern);
  int32_t found = 0;
  // found counts files and n counts entries; they differ by one when first is given. The fullest
  // list is 1 + 250 entries plus the null end, exactly the 252 slots.
  for (const char* f = firstdirfile(search); f && found < Fefiles_kMaxFiles; f = nextdirfile()) {
    const char* base = f;
    for (const char* p = f; *p; p++)
      if (*p == '/' || *p == '\\') base = p + 1;
    char* name = list->names[found];
    int32_t k = 0;
    // Drops folder and extension: "save/CUP.tou" becomes "CUP". Callers add the extension again
    // through Fefiles_SavePath.
    while (base[k] && base[k] != '.' && k < Fefiles_kNameSize - 1) {
      name[k] = base[k];
      k++;
    }
    name[k] = 0;
    list->entries[n++] = name;
    found++;
  }
  list->entries[n] = nullptr;
  list->count = n;
  return list->entries;
}

void Fefiles_SaveTournament(const char* path) {
  if (!Front_gTournament) return;
  message(Tournament_Save(path) ? 753 : 755);
}

int32_t Fefiles_LoadTournament(const char* path) {
  const int32_t ok = Tournament_Load(path);
  message(ok ? 384 : 756);
  if (!ok) Platform_Trace("Fefiles_LoadTournament refused");
  return ok;
}

int32_t Fefiles_CheckReplay(const uint8_t* bytes, int32_t size) { return Replay_CheckFile(bytes, size); }

int32_t Fefiles_CopyReplayTo(const char* path) {
  MemBlock* block = lastreplay();
  // Success needs the full block size written; a short write or no usable replay both end in
  // message 755.
  const int32_t ok = block && savefilewhole(path, getblockadr(block), getblocksize(block)) == getblocksize(block);
  if (block) freeblock(block);
  message(ok ? 754 : 755);
  return ok;
}

void Fefiles_SaveReplay() {
  char name[Fefiles_kNameSize], path[kFileMaxPath + 1];
  if (!askname(name, 742)) return;
  Fefiles_SavePath(name, "rpy", path, sizeof path);
  if (!replaceok(path)) return;
  Fefiles_CopyReplayTo(path);
}

int32_t Fefiles_WatchReplay(const char* path) {
  int32_t ok = 0;
  if (!path || !path[0]) {
    // The last race's replay already has the file name playback uses, so it is only checked and
    // released, not copied.
    MemBlock* block = lastreplay();
    ok = block != nullptr;
    if (block) freeblock(block);
  } else {
    MemBlock* block = fileexists(path) ? loadfileblock(path, 0) : nullptr;
    const uint8_t* bytes = block ? static_cast<const uint8_t*>(getblockadr(block)) : nullptr;
    // The check comes before the write, so a damaged file never replaces the last race's replay. A
    // good one does replace it.
    ok = bytes && Fefiles_CheckReplay(bytes, getblocksize(block)) &&
         savefilewhole(Replay_kFileName, bytes, getblocksize(block)) == getblocksize(block);
    if (block) freeblock(block);
  }
  if (!ok) {
    message(756);
    return 0;
  }
  GameSetup_gData.mode = Replay_kPlayback;
  Front_gReplayStarted = 1;
  Platform_Trace("Fefiles_WatchReplay");
  return 1;
}

intptr_t Fefiles_FilesScreen(MenuScreen* s) {
  flushkeys();
  greyitems(s);
  Menu_EnterScreen(s);
  bool changed = true;
  int32_t deadline = 0;
  // A replay chosen leaves for the race that plays it.
  while (GameSetup_gData.mode != Replay_kPlayback) {
    if (changed || Feutil_gRedraw) {
      drawpage(s);
      Feutil_Present();
      changed = false;
    }
    const int32_t key = Menu_PageKey(s, &deadline, &changed);
    if (!key) continue;
    changed = true;
    // The index test keeps enter from acting on a selection outside the items; such keys go to
    // Menu_HandleKey.
    const bool item = s->current >= 0 && s->current < s->count;
    const intptr_t r = key == Menu_kKeyEnter && item ? enter(s) : Menu_HandleKey(s, key);
    // Drops keys left over from the dialogs so they do not act on the page.
    flushkeys();
    if (r) return r;
  }
  return Menu_kGoRace;
}
