/*
 * Runs the page where a track is chosen and the pages that show a track's records. Each handler
 * resets the state its page keeps, g_select or g_records, and hands a draw and a key function to
 * runpage, which loops until a key yields a nonzero result. Key functions only change the state or
 * mark it stale; the next draw loads whatever records or art the new state needs. When the loop
 * ends, the track choice and the editable records page write their choices back to the settings,
 * while the viewer leaves them alone.
 */
#include "frontend/common/trkstat.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/dialog.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/handoff.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/stattool.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "lib/gfx/draw.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

namespace {

// Both length tables are indexed by statistics index and written with a decimal point;
// Trkstat_LengthLine swaps in the comma where the language wants one.
const char* const kKm[8] = {"5.1", "7.5", "7.5", "7.5", "8.1", "6.5", "7.6", "7.3"};
const char* const kMiles[8] = {"3.2", "4.7", "4.7", "4.7", "5.0", "4.0", "4.7", "4.5"};
// Text ids, not scores: drawselect passes them to text().
constexpr int16_t kRating[8] = {162, 162, 163, 163, 163, 164, 164, 163};
// Added to kOverlayX for each track when the picture is drawn.
constexpr int16_t kPictureX[8] = {49, 18, 56, 53, 49, 56, 50, 58};
// Shape names by track, then by language 0..5. Some cells repeat another language's name, so a
// cell need not match its column.
const char* const kTitles[8][6] = {
    {"engl", "germ", "fren", "span", "itly", "swed"}, {"engl", "germ", "fren", "engl", "engl", "germ"},
    {"engl", "germ", "fren", "span", "ital", "engl"}, {"engl", "germ", "fren", "span", "itly", "swed"},
    {"engl", "germ", "engl", "span", "engl", "germ"}, {"engl", "germ", "fren", "itly", "itly", "swed"},
    {"engl", "engl", "fren", "engl", "engl", "engl"}, {"engl", "germ", "fren", "span", "itly", "swed"},
};

// Texts of these pages beyond the items' own.
enum : int32_t {
  kLapRecordText = 165, kRaceRecordsText = 166, kNoRecordsText = 167, kRefusedText = 168, kClearQuestion = 845,
  kLapsText = 174, kKmText = 160, kMilesText = 161, kSeparator = 169,
};

// Where the track picture's 256x256 overlay lies, the time its slide in
// takes, and the time a track is shown before its name is spoken (about
// 35 frames), in milliseconds.
constexpr int32_t kOverlayX = 360, kOverlayY = 150, kSlideMs = 250, kSpeechMs = 1100;

int32_t ms() {
  // The product is formed in 64 bits because ticks times 1000 would soon overflow 32. A rate of
  // zero gives 0 instead of a division by zero.
  const int32_t rate = tickspersecond.load();
  return rate > 0 ? int32_t(int64_t(readtickcount()) * 1000 / rate) : 0;
}

uint8_t* settings() { return Front_gSettings.bytes; }
// A language byte above 5 counts as 0, which keeps the index into kTitles in range.
int32_t language() { return settings()[FeSettings_kLanguage] < 6 ? settings()[FeSettings_kLanguage] : 0; }
// A missing text becomes an empty one, so callers can pass the result straight to "%s" formats.
const char* text(int32_t id) { return Text_String(id) ? Text_String(id) : ""; }

MenuItem* item(MenuScreen* s, int32_t i) { return s && i >= 0 && i < s->count ? s->items[i] : nullptr; }

// The value column beside an item's label.
void value(MenuScreen* s, int32_t i, const char* v) {
  const MenuItem* it = item(s, i);
  if (!it) return;
  const int32_t id = it->text, font = Text_Font(id);
  const int32_t x = Text_X(id) + (font >= 18 ? 19 : 13);
  Front_DrawText(v, x, Text_Y(id), font, Text_Alignment(id) >= 3 ? 3 : 0, i == s->current ? 4 : 3);
}

// ---- The records pages ---------------------------------------------------------------

struct RecordsState {
  // Clearing loaded is how the code here asks for a fresh read at the next draw. A bankTrack of -1
  // matches no track, so the first draw loads the art.
  int32_t track = 0, laps = 2;
  bool viewer = false;
  bool loaded = false, refused = false;
  TrackRecordFile records{};
  int32_t bankTrack = -1;
};
RecordsState g_records;

// Outside the viewer this also sets the clear item's state, greying it when no entry holds a time,
// so the item follows every reload.
void loadrecords() {
  RecordsState& r = g_records;
  r.refused = !Stattool_LoadRecords(r.track, &r.records);
  r.loaded = true;
  if (!r.viewer) Menu_Grey(item(Menu_Screen(Menu_kTrackRecords), 2), !Stattool_HasRecords(r.records));
}

void recordbank(int32_t track) {
  // The page is drawn again after each key, so the art is loaded only when the track differs from
  // the one last loaded.
  if (g_records.bankTrack == track) return;
  char bank[16];
  Stattool_TrackRecordArtName(track, bank, sizeof bank);
  Trkstat_LoadTrackBank(bank);
  g_records.bankTrack = track;
}

void drawrecords(MenuScreen* s, int32_t) {
  RecordsState& r = g_records;
  // Must come before Menu_DrawItems, since loading may change whether the clear item is greyed in
  // this very frame.
  if (!r.loaded) loadrecords();
  recordbank(r.track);
  Fe3d_ClearFrame();
  fillclip(0);
  Menu_DrawShape("back", 0x0400, 0, 0);
  Menu_DrawShape("rec6", 0x1800, 470, 24);
  Menu_DrawItems(s);
  char line[128];
  value(s, 0, text(64 + r.track));
  Trkstat_LapsLine(r.laps, kLapsText, line, sizeof line);
  value(s, 1, line);
  // A refused file leaves the table empty, so the page shows the refusal instead of lines that
  // would claim there are no records.
  if (r.refused) {
    Front_DrawText(text(kRefusedText), 40, 250, 16, 3, 5);
    return;
  }
  Front_DrawText(text(kLapRecordText), 40, 250, 16, 3, 1);
  if (Stattool_FormatEntry(r.records.entries[0], line, sizeof line))
    Front_DrawText(line, 200, 250, 16, 3, 3);
  else
    Front_DrawText(text(kNoRecordsText), 200, 250, 16, 3, 6);
  Front_DrawText(text(kRaceRecordsText), 40, 276, 16, 3, 1);
  // The lap count picks ten consecutive entries: 4 laps start at entry 11, so the rows show
  // 11..20, from y 298 down to 451.
  const int32_t first = Stattool_GroupFirst(r.laps);
  for (int32_t i = 0; i < Stattool_kGroupSize; i++) {
    const TrackRecordEntry& e = r.records.entries[first + i];
    const int32_t y = 298 + 17 * i;
    std::snprintf(line, sizeof line, "%d.", int(i + 1));
    Front_DrawText(line, 70, y, 16, 4, 3);
    // An empty slot keeps its row number and leaves the rest of the row blank.
    if (!e.time) continue;
    char name[Stattool_kNameSize];
    // The precision stops the read after eight characters, even if the name field has no
    // terminator.
    std::snprintf(name, sizeof name, "%.8s", e.name);
    Front_DrawText(name, 84, y, 16, 3, 3);
    Front_DrawText(Stattool_CarName(e.car), 200, y, 16, 3, 3);
    Stattool_FormatTime(e.time, line, sizeof line);
    Front_DrawText(line, 360, y, 16, 3, 3);
    Front_DrawText(Stattool_StyleText(e.style), 460, y, 16, 3, 3);
  }
}

// Only marks the records stale; drawrecords reads the new track's table and art at the next frame.
void changetrack(int32_t direction) {
  g_records.track = Trkstat_StepTrack(g_records.track, direction);
  g_records.loaded = false;
  Sfx_PlayFrontEndEffect(0, 127);
}

// In the viewer only left and right are used, and they change the track whichever item is current.
// On the editable page Enter acts like right on the first two items, and on the third it clears
// the records.
int32_t recordskey(MenuScreen* s, int32_t key, intptr_t* result) {
  RecordsState& r = g_records;
  const int32_t current = s->current;
  const bool left = key == Menu_kKeyLeft, right = key == Menu_kKeyRight || key == Menu_kKeyEnter;
  if (r.viewer) {
    if (key == Menu_kKeyLeft || key == Menu_kKeyRight) {
      changetrack(key == Menu_kKeyLeft ? -1 : 1);
      return 1;
    }
    return 0;
  }
  if (current == 0 && (left || right)) {
    changetrack(left ? -1 : 1);
    return 1;
  }
  if (current == 1 && (left || right)) {
    r.laps = Trkstat_StepLaps(r.laps, left ? -1 : 1);
    Sfx_PlayFrontEndEffect(0, 127);
    return 1;
  }
  if (current == 2 && key == Menu_kKeyEnter) {
    const MenuItem* clear = item(s, 2);
    // The greyed test comes first, so the question is not asked when there is nothing to clear.
    if (clear && !(clear->flags & MenuItem_kGreyed) && Dialog_Confirm1(kClearQuestion)) {
      // The 1 asks for an empty table; 0 would rebuild it from the text source.
      Stattool_RebuildRecords(r.track, 1);
      r.loaded = false;
    }
    *result = 0;
    return 1;
  }
  return 0;
}

// The loop of these pages. draw(screen, frame) composes the page (frame
// counts from 0); key(screen, key) takes a key first and returns 1 when it
// used it (with the result in *result), else the menu engine has it.
struct Page {
  void (*draw)(MenuScreen* screen, int32_t frame);
  int32_t (*key)(MenuScreen* screen, int32_t key, intptr_t* result);
  // Redraw every frame while this returns 1 (slides, speech); may be null.
  int32_t (*animating)(int32_t frame);
};

// Returns the first nonzero result, from the page's key function or from the menu engine. A page
// that uses a key but leaves the result 0 stays open and is drawn again.
intptr_t runpage(MenuScreen* s, const Page& page) {
  Menu_EnterScreen(s);
  int32_t deadline = 0;
  intptr_t r = 0;
  bool changed = true;
  int32_t frame = 0;
  while (r == 0) {
    // While a redraw is already due, the test stops early and animating is not called in that
    // pass.
    if (changed || Feutil_gRedraw || (page.animating && page.animating(frame))) {
      Menu_ApplyRules(s);
      page.draw(s, frame);
      Feutil_Present();
      frame++;
      changed = false;
    }
    if (const int32_t key = Menu_PageKey(s, &deadline, &changed)) {
      Menu_gLastKey = key;
      intptr_t result = 0;
      // With no current item the page's key function is skipped and the menu engine gets the key.
      if (s->current != Pointer_kNoItem && page.key && page.key(s, key, &result))
        r = result;
      else
        r = Menu_HandleKey(s, key);
      changed = true;
    }
  }
  return r;
}

// An out-of-range track becomes 0. The state outlives the call, which lets Trkstat_TrackRecords
// read the final track and lap count from it.
intptr_t runrecords(MenuScreen* s, bool viewer, int32_t track, int32_t laps) {
  RecordsState& r = g_records;
  r = RecordsState{};
  r.viewer = viewer;
  r.track = track >= 0 && track < Stattool_kTracks ? track : 0;
  r.laps = laps;
  if (!viewer) loadrecords();  // the clear item's state before the first frame
  const intptr_t result = runpage(s, {drawrecords, recordskey, nullptr});
  r.bankTrack = -1;
  return result;
}

// ---- The track choice -----------------------------------------------------------------

struct SelectState {
  // shownSince is the ms() time at which the current track came up; both the slide and the spoken
  // name are timed from it.
  int32_t track = 0, shownSince = 0, bankTrack = -1;
  bool spoken = false;
};
SelectState g_select;

// Redraws while the picture slides; speaks the track's name once it has
// been shown a while.
int32_t selectanimating(int32_t) {
  SelectState& t = g_select;
  const int32_t shown = ms() - t.shownSince;
  // The spoken flag limits the clip to once per showing of a track; selectkey clears it when the
  // track changes.
  if (shown >= kSpeechMs && !t.spoken) {
    char clip[8];
    // The clip is named after the track id, not the statistics index: id 3 gives "t30".
    std::snprintf(clip, sizeof clip, "t%d0", int(Front_TrackId(t.track)));
    Feaudio_PlayClip(clip);
    t.spoken = true;
  }
  Feaudio_Service();
  return shown <= kSlideMs;
}

void drawselect(MenuScreen* s, int32_t) {
  SelectState& t = g_select;
  if (t.bankTrack != t.track) {
    char bank[16];
    Stattool_TrackInfoArtName(t.track, bank, sizeof bank);
    Trkstat_LoadTrackBank(bank);
    t.bankTrack = t.track;
  }
  const int32_t shown = ms() - t.shownSince;
  Fe3d_ClearFrame();
  fillclip(0);
  Menu_DrawShape("back", 0x0400, 0, 0);
  Menu_DrawShape(kTitles[t.track][language()], 0x1000, 0, 0);
  Menu_DrawShape("sldr", 0x1000, 0, 0);
  Menu_DrawItems(s);
  value(s, 0, text(64 + t.track));
  Front_DrawText(text(kRating[t.track]), 40, 380, 18, 3, 1);
  char line[96];
  Trkstat_LengthLine(t.track, line, sizeof line);
  Front_DrawText(line, 40, 410, 18, 3, 3);
  // The track's records: its lap record and the fastest race of the
  // chosen length.
  char record[128];
  Front_DrawText(text(kLapRecordText), 40, 300, 16, 3, 1);
  if (Stattool_FormatLapRecord(t.track, record, sizeof record))
    Front_DrawText(record, 40, 318, 16, 3, 3);
  else
    Front_DrawText(text(kNoRecordsText), 40, 318, 16, 3, 6);
  // Read from the live settings at every draw, so the heading and the race record below always use
  // the same lap count.
  const uint8_t laps = settings()[FeSettings_kLaps];
  Trkstat_LapsLine(laps, kLapsText, line, sizeof line);
  std::snprintf(record, sizeof record, "%s (%s)", text(kRaceRecordsText), line);
  Front_DrawText(record, 40, 340, 16, 3, 1);
  if (Stattool_FormatRaceRecord(t.track, laps, record, sizeof record))
    Front_DrawText(record, 40, 358, 16, 3, 3);
  else
    Front_DrawText(text(kNoRecordsText), 40, 358, 16, 3, 6);
  // The picture slides in from the right each time the track changes.
  const int32_t slide = shown >= kSlideMs ? 0 : (kSlideMs - shown) * (640 - kOverlayX) / kSlideMs;
  // The slide shrinks linearly from 280 to 0 over 250 ms. After 125 ms it is 125 * 280 / 250 =
  // 140, which puts track 0's picture at x = 360 + 140 + 49 = 549.
  Menu_DrawShape("rec6", 0x1800, kOverlayX + slide + kPictureX[t.track], kOverlayY);
}

// Left and right change the track whichever item is current. Enter does so only on the first item;
// elsewhere it returns 0 and goes to the menu engine.
int32_t selectkey(MenuScreen* s, int32_t key, intptr_t*) {
  SelectState& t = g_select;
  const bool left = key == Menu_kKeyLeft, right = key == Menu_kKeyRight || (key == Menu_kKeyEnter && s->current == 0);
  if (!left && !right) return 0;
  if (s->current != 0 && !(key == Menu_kKeyLeft || key == Menu_kKeyRight)) return 0;
  t.track = Trkstat_StepTrack(t.track, left ? -1 : 1);
  t.spoken = false;
  // Restarts both the slide and the wait before the name is spoken.
  t.shownSince = ms();
  Sfx_PlayFrontEndEffect(0, 127);
  return 1;
}

}  // namespace

// ---- Shared ---------------------------------------------------------------------------

int32_t Trkstat_TracksOffered() { return (settings()[FeSettings_kExtraTrack] & 1) ? 8 : 7; }

// Wraps within the tracks on offer: with seven, right from 6 gives 0 and left from 0 gives 6. A
// track outside that range goes to 0 in either direction.
int32_t Trkstat_StepTrack(int32_t track, int32_t direction) {
  const int32_t n = Trkstat_TracksOffered();
  if (track < 0 || track >= n) return 0;
  return direction < 0 ? (track == 0 ? n - 1 : track - 1) : (track + 1 >= n ? 0 : track + 1);
}

// Moves through 2, 4 and 8 by doubling or halving and wraps at the ends: right from 8 makes 16,
// which becomes 2; left from 2 makes 1, which becomes 8.
int32_t Trkstat_StepLaps(int32_t laps, int32_t direction) {
  if (direction < 0) {
    laps /= 2;
    return laps < 2 ? 8 : laps;
  }
  laps *= 2;
  return laps > 6 && laps != 8 ? 2 : laps;
}

void Trkstat_LengthLine(int32_t track, char* out, size_t size) {
  const int32_t t = track >= 0 && track < 8 ? track : 0;
  const bool metric = settings()[FeSettings_kUnits] != 0;
  // Copied to a local buffer because the decimal point may be replaced in place, which the
  // constant tables do not allow.
  char length[8];
  std::snprintf(length, sizeof length, "%s", metric ? kKm[t] : kMiles[t]);
  if (language() == 5)
    for (char& c : length)
      if (c == '.') c = ',';
  std::snprintf(out, size, "%s%s%s", length, text(kSeparator), text(metric ? kKmText : kMilesText));
}

void Trkstat_LapsLine(int32_t laps, int32_t id, char* out, size_t size) {
  // Language 5 puts the word before the number; the others put the number first.
  if (language() == 5)
    std::snprintf(out, size, "%s %d", text(id), int(laps));
  else
    std::snprintf(out, size, "%d %s", int(laps), text(id));
}

int32_t Trkstat_LoadTrackBank(const char* name) { return Menu_LoadArtBank(name); }

// ---- Handlers -------------------------------------------------------------------------

intptr_t Trkstat_TrackSelect(MenuScreen* s) {
  g_select = SelectState{};
  // The saved index can name the eighth track while only seven are offered; the page then starts
  // at track 0.
  g_select.track = settings()[FeSettings_kTrackIndex] < Trkstat_TracksOffered() ? settings()[FeSettings_kTrackIndex] : 0;
  g_select.shownSince = ms();
  const intptr_t r = runpage(s, {drawselect, selectkey, selectanimating});
  // Stored whatever result ended the page, so leaving it keeps the track last shown.
  settings()[FeSettings_kTrackIndex] = uint8_t(g_select.track);
  return r;
}

intptr_t Trkstat_TrackRecords(MenuScreen* s) {
  const uint8_t laps = settings()[FeSettings_kLaps];
  // The editable page steps through 2, 4 and 8 laps only, so any other saved count opens as 4.
  const intptr_t r = runrecords(s, false, settings()[FeSettings_kTrackIndex], laps == 2 || laps == 8 ? laps : 4);
  settings()[FeSettings_kTrackIndex] = uint8_t(g_records.track);
  settings()[FeSettings_kLaps] = uint8_t(g_records.laps);
  // Kept in step with the lap count stored above: 4 laps give choice 0, 8 give 1 and 2 give 2.
  settings()[FeSettings_kLapsChoice] = g_records.laps == 8 ? 1 : g_records.laps == 2 ? 2 : 0;
  return r;
}

intptr_t Trkstat_ViewTrackRecords(MenuScreen* s) {
  // The race's own track music while its records are looked at.
  if (!settings()[FeSettings_kRemote]) {
    Audio_FadeOutMusic();
    Audio_StartFrontEndMusic(GameSetup_gData.TRACK, gMusicLevelFrontEnd);
    Front_gMusicPlaying = 1;
  }
  // The lap count of the race is passed as it is and picks the top ten shown: 6 laps show entries
  // 21..30. Nothing is written back, so browsing other tracks here leaves the settings' track
  // alone.
  return runrecords(s, true, Stattool_StatIndexOfTrack(GameSetup_gData.TRACK), GameSetup_gData.NUMLAPS);
}
