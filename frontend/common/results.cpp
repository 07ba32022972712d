/*
 * Runs the pages shown after a race: summary, lap times, tournament standings and knockout
 * results, with the two finals. A page function refreshes Postrace_gResults, applies pending work
 * and hands a draw, a key and sometimes a poll function to runpage, whose loop lasts until the key
 * or poll function returns nonzero. The flags in Postrace_gPending hold that work to once per
 * race, however often a page is opened. Work that asks for a name waits until the page's first
 * frame is up. The last functions choose speech clips and keep linked machines in step during a
 * knockout.
 */
#include "frontend/common/results.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/dialog.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/fefiles.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/postrace.h"
#include "frontend/common/prhstat.h"
#include "frontend/common/stattool.h"
#include "frontend/common/tournament.h"
#include "frontend/common/victory.h"
#include "game/braxel/platform.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "game/common/replay.h"
#include "lib/comm/packet.h"
#include "lib/sys/timer.h"
#include "lib/gfx/blit.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"

namespace {

// Ticks as the records show them; none as dashes.
void formattime(int32_t ticks, char* out, size_t size) {
  if (ticks <= 0)
    std::snprintf(out, size, "-:--.--");
  else
    Stattool_FormatTime(ticks, out, size);
}

// The computer drivers' nicknames by persona.
const char* const kNicknames[11] = {"Blaze", "Comet", "Dash", "Flint", "Gale", "Hawk",
                                    "Jolt", "Nova", "Rook", "Spike", "Vex"};

// Page layout: the table's columns and rows.
constexpr int32_t kTop = 120, kRow = 26, kPlaceX = 96, kNameX = 112, kCarX = 300, kRightX = 560;
constexpr int32_t kFont = 18, kLeft = 3, kRight = 4, kCentre = 5;

uint8_t* settings() { return Front_gSettings.bytes; }
const char* text(int32_t id) { return Text_String(id) ? Text_String(id) : ""; }
int32_t commmode() { return GameSetup_gData.commMode; }
bool onemachine() { return commmode() <= 1; }

void drawpositions(int32_t count, int32_t y) {
  for (int32_t k = 0; k < count; k++) {
    char place[8];
    std::snprintf(place, sizeof place, settings()[FeSettings_kLanguage] == 2 ? "%d" : "%d.", int(k + 1));
    Front_DrawText(place, kPlaceX, y + kRow * k, kFont, kRight, 4);
  }
}

// The car shown for the player on the lap-times page.
int32_t shownplayer(const carObj* cars, int32_t n) {
  // With two players on one machine the better placed human is shown, found as the first human in
  // finishing order. Linked machines show their own car, and an index outside the racers falls
  // back to car 0.
  if (commmode() == 1 && GameSetup_gData.NUMPLAYERRACECARS > 1) {
    int32_t order[Postrace_kCars];
    Postrace_FinishingOrder(cars, n, order);
    for (int32_t k = 0; k < n; k++)
      if (order[k] >= 0 && Postrace_Human(cars[order[k]])) return order[k];
    return 0;
  }
  if (commmode() >= 2) return GameSetup_gData.LOCALCAR >= 0 && GameSetup_gData.LOCALCAR < n ? GameSetup_gData.LOCALCAR : 0;
  return 0;
}

void drawbackground(MenuScreen* s) {
  Fe3d_ClearFrame();
  fillclip(0);
  Menu_DrawShape(s->background, 0x0400, 0, 0);
  Menu_DrawShape("omg6", 0x2800, 0, 0);
}

// The result pages' frame: the background, the page's own drawing, the
// items.
using DrawFn = void (*)(MenuScreen*);
// The page's drawing for drawframe, which calls it without a test, so pageloop must be entered
// through runpage.
DrawFn g_draw = nullptr;
void drawframe(MenuScreen* s) {
  drawbackground(s);
  g_draw(s);
  Menu_DrawItems(s);
}

// A page's frame loop: poll (when given) each pass, its result ending the
// loop; the frame drawn (and presented) when something changed; keys at
// most once per 15 ticks to onkey until it gives a result.
using KeyFn = intptr_t (*)(MenuScreen*, int32_t key);
using PollFn = intptr_t (*)(MenuScreen*);
intptr_t pageloop(MenuScreen* s, KeyFn onkey, PollFn poll) {
  Menu_EnterScreen(s);
  bool changed = true;
  int32_t deadline = 0;
  for (;;) {
    // The poll also runs before the first frame is drawn, which is why the first two pages count
    // their passes in g_polls.
    if (poll)
      if (const intptr_t r = poll(s)) return r;
    if (changed || Feutil_gRedraw) {
      drawframe(s);
      Feutil_Present();
      changed = false;
    }
    const int32_t key = Menu_PageKey(s, &deadline, &changed);
    if (!key) continue;
    changed = true;
    if (const intptr_t r = onkey(s, key)) return r;
  }
}

intptr_t runpage(MenuScreen* s, DrawFn draw, KeyFn onkey, PollFn poll = nullptr) {
  g_draw = draw;
  return pageloop(s, onkey, poll);
}

// The polls of the first two pages run their record work once the page's
// first frame is up (the name question goes over it): the poll before the
// second frame.
int32_t g_polls = 0;
// True on exactly one pass, the second: the first raises the count to 1 before anything is drawn,
// and later ones go past 2. A page must set g_polls to 0 before its loop, or its record work would
// not run.
bool firstframeup() { return ++g_polls == 2; }

// The record line a page shows ("" none).
char g_recordline[128];

intptr_t defaultkey(MenuScreen* s, int32_t key) { return Menu_HandleKey(s, key); }

// ---- Summary ------------------------------------------------------------------------

void drawsummary(MenuScreen*) {
  const GameSetup& g = GameSetup_gData;
  char line[96];
  if (settings()[FeSettings_kLanguage] == 5)
    std::snprintf(line, sizeof line, "%s %d", text(58), int(g.NUMLAPS));
  else
    std::snprintf(line, sizeof line, "%d %s", int(g.NUMLAPS), text(58));
  Front_DrawText(line, 320, 88, kFont, kCentre, 2);
  if (g_recordline[0]) Front_DrawText(g_recordline, 320, 104, 16, kCentre, 2);
  const int32_t n = Postrace_Racers();
  int32_t order[Postrace_kCars];
  Postrace_FinishingOrder(Postrace_gResults, n, order);
  drawpositions(n, kTop);
  for (int32_t k = 0; k < n; k++) {
    const int32_t i = order[k];
    if (i < 0) continue;
    const carObj& c = Postrace_gResults[i];
    const int32_t y = kTop + kRow * k, colour = Postrace_Human(c) ? 4 : 2;
    Front_DrawText(Results_RacerName(i), kNameX, y, kFont, kLeft, colour);
    Front_DrawText(Stattool_CarNameInRace(Postrace_CarId(c, i)), kCarX, y, kFont, kLeft, colour);
    char time[48];
    if (Postrace_Finished(c)) {
      formattime(Postrace_RaceTime(c), time, sizeof time);
      // Places 1 to 10 pick texts 649 to 658, shown in brackets behind the time; 0 means no record
      // and leaves the time alone.
      if (Postrace_gRecordPlaces[i] >= 1 && Postrace_gRecordPlaces[i] <= 10) {
        char shown[96];
        std::snprintf(shown, sizeof shown, "%s (%s)", time, text(648 + Postrace_gRecordPlaces[i]));
        Front_DrawText(shown, kRightX, y, kFont, kRight, colour);
        continue;
      }
    } else {
      std::snprintf(time, sizeof time, "%s", text(677));
    }
    Front_DrawText(time, kRightX, y, kFont, kRight, colour);
  }
}

void summaryrecordline() {
  if (!Stattool_FormatRaceRecord(Stattool_StatIndexOfTrack(GameSetup_gData.TRACK), GameSetup_gData.NUMLAPS, g_recordline,
                                 sizeof g_recordline))
    g_recordline[0] = 0;
}

intptr_t summarypoll(MenuScreen* s) {
  // firstframeup has to be the first test, so that each pass is counted whether or not the check
  // is pending.
  if (!firstframeup() || !Postrace_gPending.records) return 0;
  Postrace_gPending.records = 0;
  if (Postrace_UpdateRaceRecords(Postrace_gResults, Postrace_Racers(), Postrace_gRecordPlaces)) {
    summaryrecordline();
    Feutil_gRedraw = 1;
    Menu_PageUpAgain(s);
  }
  return 0;
}

// ---- Lap times -----------------------------------------------------------------------

// The lap record the check found for this race: its car and lap.
int32_t g_newLap = 0, g_lapCar = 0, g_lapIndex = 0;

void laprecordline() {
  if (!Stattool_FormatLapRecord(Stattool_StatIndexOfTrack(GameSetup_gData.TRACK), g_recordline, sizeof g_recordline))
    g_recordline[0] = 0;
}

intptr_t lappoll(MenuScreen* s) {
  if (!firstframeup() || !g_newLap) return 0;
  g_newLap = 0;
  Postrace_gPending.lapRecord = 0;
  Postrace_StoreLapRecord(Postrace_gResults, g_lapCar, g_lapIndex);
  laprecordline();
  Feutil_gRedraw = 1;
  Menu_PageUpAgain(s);
  return 0;
}

void drawlaps(MenuScreen*) {
  const int32_t n = Postrace_Racers();
  const int32_t car = shownplayer(Postrace_gResults, n);
  const carObj& c = Postrace_gResults[car];
  const int32_t laps = GameSetup_gData.NUMLAPS < Cars_kLapSlots ? GameSetup_gData.NUMLAPS : Cars_kLapSlots;
  const int32_t best = Stattool_BestLap(c, laps);
  // Fewer laps start lower, to keep the table near the middle. Eight laps have offset 0: top is
  // 90, the rows run from 114 to 296 and the record line is at 330. Four laps put the first row at
  // 190.
  const int32_t top = 90 + Results_LapTableOffset(laps);
  Front_DrawText(Results_RacerName(car), 320, top - 10, kFont, kCentre, 2);
  for (int32_t k = 0; k < laps; k++) {
    const int32_t y = top + 24 + kRow * k;
    char label[32], time[32];
    std::snprintf(label, sizeof label, "%s %d", text(692), int(k + 1));
    formattime(c.lapTimes[k], time, sizeof time);
    const int32_t colour = k == best && c.lapTimes[k] > 0 ? 4 : 2;
    Front_DrawText(label, 200, y, kFont, kLeft, colour);
    Front_DrawText(time, 440, y, kFont, kRight, colour);
  }
  if (g_recordline[0]) Front_DrawText(g_recordline, 320, top + 24 + kRow * laps + 8, 16, kCentre, 2);
}

intptr_t lapkey(MenuScreen* s, int32_t key) {
  // Esc acts as Enter on item 0. With race type 0 the checks are armed for the next race; with the
  // other types the points and the records are marked as done instead.
  if (key == Menu_kKeyEsc) {
    if (settings()[FeSettings_kRaceType] == 0) {
      Postrace_ArmChecks();
    } else {
      Postrace_gPending.points = 0;
      Postrace_gPending.records = 0;
    }
    s->current = 0;
    key = Menu_kKeyEnter;
  }
  if (key == Menu_kKeyEnter && s->current == 2) {
    // On one machine the replay starts through the mode, which Results_Summary answers by going to
    // the race. Linked machines save the replay and stay on the page.
    if (onemachine()) {
      GameSetup_gData.mode = Replay_kPlayback;
      Postrace_gPending.lapRecord = 0;
    } else {
      Fefiles_SaveReplay();
      return 0;
    }
  }
  if (key == Menu_kKeyEnter && s->current == 3) Postrace_ArmChecks();
  if (key == Menu_kKeyEnter && s->current == 4) {
    // The records viewer brings its own music; a clip left speaking would
    // run over it.
    Feaudio_StopSpeech();
    Feaudio_Service();
    Audio_FadeOutMusic();
    // Tells Results_Summary to start the front-end music again when it next opens.
    Front_gMusicPlaying = 0;
  }
  return Menu_HandleKey(s, key);
}

// ---- Tournament ------------------------------------------------------------------------

int32_t g_standings[Tournament_kRacers];

void computestandings() {
  int32_t points[Tournament_kRacers], places[Tournament_kRacers];
  bool human[Tournament_kRacers];
  const int32_t n = Postrace_Racers() < Tournament_kRacers ? Postrace_Racers() : Tournament_kRacers;
  for (int32_t i = 0; i < n; i++) {
    points[i] = Tournament_Points(i);
    // The first NUMPLAYERRACECARS racers count as human even if the results table does not mark
    // them so; this matters for ties in Results_StandingsOrder.
    human[i] = Postrace_Human(Postrace_gResults[i]) || i < GameSetup_gData.NUMPLAYERRACECARS;
    places[i] = Postrace_gResults[i].position;
  }
  Results_StandingsOrder(points, human, places, n, g_standings);
}

// The standings as the trace shows them: races done, then each racer
// slot's points.
void tracestandings() {
  char line[128];
  int32_t at = std::snprintf(line, sizeof line, "Tournament standings races=%d points=", int(Tournament_RacesDone()));
  // snprintf returns the length it wanted, not what it wrote, so at can pass the end of line. The
  // loop test stops there, before the remaining size could wrap to a huge number.
  for (int32_t i = 0; i < Tournament_kRacers && at < int32_t(sizeof line); i++)
    at += std::snprintf(line + at, sizeof line - size_t(at), i ? ",%d" : "%d", int(Tournament_Points(i)));
  Platform_Trace(line);
}

void drawstandings(MenuScreen*) {
  const int32_t n = Postrace_Racers() < Tournament_kRacers ? Postrace_Racers() : Tournament_kRacers;
  char line[64];
  std::snprintf(line, sizeof line, "%d / 7", int(Tournament_RacesDone()));
  Front_DrawText(line, 320, 88, kFont, kCentre, 2);
  drawpositions(n, kTop);
  for (int32_t k = 0; k < n; k++) {
    const int32_t i = g_standings[k];
    const int32_t y = kTop + kRow * k, colour = i < GameSetup_gData.NUMPLAYERRACECARS ? 4 : 2;
    Front_DrawText(Results_RacerName(i), kNameX, y, kFont, kLeft, colour);
    Front_DrawText(Stattool_CarNameInRace(Postrace_CarId(Postrace_gResults[i], i)), kCarX, y, kFont, kLeft, colour);
    std::snprintf(line, sizeof line, "%d", int(Tournament_Points(i)));
    Front_DrawText(line, kRightX, y, kFont, kRight, colour);
  }
}

// The standings as the next race's starting places: fewest points first.
void writepositions() {
  const int32_t n = Postrace_Racers() < Tournament_kRacers ? Postrace_Racers() : Tournament_kRacers;
  // The records are changed in place as carObj, so a buffer with another record size is left
  // alone.
  if (!Front_gPassStats || Front_gPassStatsRecordSize != int32_t(sizeof(carObj))) return;
  carObj* cars = static_cast<carObj*>(Front_gPassStats);
  // With 8 racers the leader (k = 0) gets position 7 and the last one 0.
  for (int32_t k = 0; k < n && g_standings[k] < Front_gPassStatsCount; k++) cars[g_standings[k]].position = n - 1 - k;
}

intptr_t standingskey(MenuScreen* s, int32_t key) {
  const intptr_t r = Menu_HandleKey(s, key);
  // The positions are written only when the key really leaves the page.
  if (r) writepositions();
  return r;
}

// The standings' speech: for the best placed of the machine's humans in
// the first three that finished the race.
void speakstanding() {
  const GameSetup& g = GameSetup_gData;
  const int32_t n = Postrace_Racers() < Tournament_kRacers ? Postrace_Racers() : Tournament_kRacers;
  const bool split = commmode() == 1 && g.NUMPLAYERRACECARS > 1;
  for (int32_t k = 0; k < 3 && k < n; k++) {
    const int32_t i = g_standings[k];
    const bool ours = onemachine() ? i < g.NUMPLAYERRACECARS : i == g.LOCALCAR;
    const carObj& c = Postrace_gResults[i];
    if (!ours || !Postrace_Human(c) || !Postrace_Finished(c)) continue;
    // The loop goes from the best place down and stops after one clip, so two humans in the first
    // three do not both speak. The second argument is -1 outside split screen.
    Feaudio_PlayClip(Results_StandingsClip(k, split ? (i == 0 ? 0 : 1) : -1));
    return;
  }
}

int32_t humanstanding() {
  const int32_t n = Postrace_Racers() < Tournament_kRacers ? Postrace_Racers() : Tournament_kRacers;
  // On one machine car 0 stands for the player, so in split screen player one's place decides the
  // bonus cars. A car that is not found gives n, the place after the last.
  const int32_t local = onemachine() ? 0 : GameSetup_gData.LOCALCAR;
  for (int32_t k = 0; k < n; k++)
    if (g_standings[k] == local) return k;
  return n;
}

intptr_t finalkey(MenuScreen* s, int32_t key) {
  if (key == Menu_kKeyEnter && s->current == 2 && !onemachine()) {
    Fefiles_SaveReplay();
    return 0;
  }
  const intptr_t r = Menu_HandleKey(s, key);
  if (!r) return 0;
  if (key == Menu_kKeyEnter && s->current == 2 && onemachine()) GameSetup_gData.mode = Replay_kPlayback;
  uint8_t* b = settings();
  // Uses g_standings as computed when the page opened. The race type is then reset in the settings
  // and in the set-up alike, so that the two agree that no tournament is running.
  b[FeSettings_kBonusCars] = uint8_t(Results_BonusCarsAfter(humanstanding(), b[FeSettings_kBonusCars]));
  Tournament_End();
  b[FeSettings_kRaceType] = 0;
  GameSetup_gData.RACETYPE = 0;
  Menu_ClearRaceTypeSnapshots();
  return r;
}

// ---- Knockout --------------------------------------------------------------------------

void opening();

// A slot is two bytes, and it is in when either is nonzero: slot 3 reads bytes 6 and 7. Without a
// table, or with an index outside it, the answer is out.
bool slotin(int32_t slot) {
  return Front_gKnockout && slot >= 0 && slot < Postrace_kKnockoutSlots &&
         (Front_gKnockout[2 * slot] | Front_gKnockout[2 * slot + 1]);
}

// Set when this race's elimination put player one out of a split-screen
// series while player two stays in: player two takes over on leaving.
bool g_playerOneJustOut = false;

void drawknockout(MenuScreen*) {
  const int32_t n = Postrace_Racers();
  int32_t order[Postrace_kCars];
  Postrace_FinishingOrder(Postrace_gResults, n, order);
  drawpositions(n, kTop);
  for (int32_t k = 0; k < n; k++) {
    const int32_t i = order[k];
    if (i < 0) continue;
    const carObj& c = Postrace_gResults[i];
    const int32_t y = kTop + kRow * k, colour = Postrace_Human(c) ? 4 : 2;
    Front_DrawText(Results_RacerName(i), kNameX, y, kFont, kLeft, colour);
    const int32_t status = !Postrace_Finished(c) ? 677 : k == 0 ? 724 : 740;
    Front_DrawText(text(status), kRightX, y, kFont, kRight, colour);
  }
}

bool linked() { return commmode() >= GameSetup_kModem && commmode() <= GameSetup_kNetWork; }

void sendcheckpoint(int16_t id) {
  // The id is sent low byte first: 0x0102 goes out as 02, 01.
  const uint8_t packet[4] = {3, 0, uint8_t(id & 0xFF), uint8_t((id >> 8) & 0xFF)};
  PACKET_Send(nullptr, packet, sizeof packet);
}

void leaveknockout() {
  Postrace_EndKnockout();
  settings()[FeSettings_kRaceType] = 0;
  GameSetup_gData.RACETYPE = 0;
  Postrace_ArmChecks();
  g_playerOneJustOut = false;
}

// Leaving the series (the player asked, or the link said so): the other
// machines are told first.
intptr_t endseries() {
  // Sent whether this machine leaves by choice or because the link step found the series over; the
  // receivers' quit test then ends it there too.
  if (linked()) sendcheckpoint(Results_kCheckpointQuit);
  leaveknockout();
  return Menu_kEndKnockout;
}

// The page's next item: the checks again for the next race, and in split
// screen player two racing on in player one's place once player one is out.
intptr_t nextrace(MenuScreen* s) {
  // Player two's names are copied over player one's, both as player and as racer, so the person
  // left goes on as player one. Clearing the flag first keeps this to once per elimination.
  if (g_playerOneJustOut) {
    g_playerOneJustOut = false;
    std::memcpy(FeSettings_PlayerName(Front_gSettings, 0), FeSettings_PlayerName(Front_gSettings, 1),
                FeSettings_kNameSize);
    std::memcpy(FeSettings_RacerName(Front_gSettings, 0), FeSettings_RacerName(Front_gSettings, 1),
                FeSettings_kNameSize);
  }
  Postrace_ArmChecks();
  s->current = 0;
  return Menu_HandleKey(s, Menu_kKeyEnter);
}

intptr_t knockoutpoll(MenuScreen*) {
  return Results_KnockoutLinkStep(0) == Results_kLinkOver ? endseries() : 0;
}

intptr_t knockoutkey(MenuScreen* s, int32_t key) {
  if (key == Menu_kKeyEsc) {
    s->current = 0;
    key = Menu_kKeyEnter;
  }
  if (key != Menu_kKeyEnter) return Menu_HandleKey(s, key);
  switch (s->current) {
    case 0:
      if (linked() && Results_KnockoutLinkStep(1) == Results_kLinkOver) return endseries();
      return nextrace(s);
    case 2:
      Fefiles_SaveReplay();
      return 0;
    case 3:
      return Dialog_Confirm1(748) ? endseries() : 0;
    default:
      return Menu_HandleKey(s, key);
  }
}

intptr_t knockoutfinalkey(MenuScreen* s, int32_t key) {
  if (key == Menu_kKeyEsc) {
    s->current = 0;
    key = Menu_kKeyEnter;
  }
  if (key == Menu_kKeyEnter && s->current == 2) {
    Fefiles_SaveReplay();
    return 0;
  }
  const intptr_t r = Menu_HandleKey(s, key);
  if (!r) return 0;
  Feaudio_StopSpeech();
  // Only item 0 closes the series; any other way off the page returns here with the race type and
  // the checks as they were.
  if (key != Menu_kKeyEnter || s->current != 0) return r;
  Postrace_ArmChecks();
  uint8_t* b = settings();
  const int32_t local = onemachine() ? 0 : GameSetup_gData.LOCALCAR;
  const carObj& c = Postrace_gResults[local >= 0 && local < Postrace_kCars ? local : 0];
  // Being in first position is not enough: the car must also have finished and be driven by a
  // human.
  const bool won = c.position == 1 && Postrace_Finished(c) && Postrace_Human(c);
  b[FeSettings_kRaceType] = 0;
  GameSetup_gData.RACETYPE = 0;
  if (Stattool_StatIndexOfTrack(GameSetup_gData.TRACK) > 6) {
    Postrace_EndKnockout();
    g_playerOneJustOut = false;
  }
  // A win sets the lowest bit of the extra-track setting and keeps its other bits; any other
  // result puts the chosen track back to 0.
  if (won)
    b[FeSettings_kExtraTrack] |= 1;
  else
    b[FeSettings_kTrackIndex] = 0;
  return r;
}

// The knockout pages' opening: the elimination (when pending) and, once
// per race, the speech for what it did to the humans.
void knockoutopening() {
  // Read before opening, which clears the flag. The slots are noted beforehand as well, because
  // only a comparison with their state afterwards shows whom this race put out.
  const bool pending = settings()[FeSettings_kRaceType] == 2 && Postrace_gPending.knockout;
  const bool oneBefore = slotin(0), twoBefore = slotin(1);
  opening();
  if (!pending) return;
  const bool split = commmode() == GameSetup_kSplitScreen;
  g_playerOneJustOut = split && oneBefore && !slotin(0) && slotin(1);
  if (const char* clip = Results_KnockoutClip(Postrace_gResults, Postrace_Racers(), split && !oneBefore && twoBefore))
    Feaudio_PlayClip(clip);
}

// The checks every page opening runs when pending.
void opening() {
  // The results table must be ready before the racers are counted and judged. Each flag is cleared
  // along with its work, so opening a second page neither adds the points twice nor knocks out
  // another racer.
  Postrace_PrepareResults();
  const uint8_t race = settings()[FeSettings_kRaceType];
  const int32_t n = Postrace_Racers();
  if (race == 1 && Postrace_gPending.points) {
    Postrace_gPending.points = 0;
    Postrace_AddTournamentPoints(Postrace_gResults, n);
  }
  if (race == 2 && Postrace_gPending.knockout) {
    Postrace_gPending.knockout = 0;
    Postrace_EliminateKnockout(Postrace_gResults, n);
  }
}

// The summary's own: the race added to the player's statistics.
void addstatistics() {
  if (!Postrace_gPending.stats) return;
  // Cleared even when the player keeps no statistics, so turning the setting on later does not add
  // this race.
  Postrace_gPending.stats = 0;
  if (settings()[FeSettings_kKeepPlayerStats]) Prhstat_AddRace(Postrace_gResults, Postrace_gCount);
}

}  // namespace

const char* Results_RacerName(int32_t car) {
  // A human's name is returned in this shared buffer and lasts until the next such call, so draw
  // or copy it first. The stored field has a fixed size, and the extra byte guarantees an end.
  static char name[FeSettings_kNameSize + 1];
  if (car < 0 || car >= Postrace_kCars) return "";
  const GameSetup& g = GameSetup_gData;
  const bool human = Postrace_Human(Postrace_gResults[car]) || car < g.NUMPLAYERRACECARS;
  if (human && car < FeSettings_kRacerCount) {
    std::memcpy(name, FeSettings_RacerName(Front_gSettings, car), FeSettings_kNameSize);
    name[FeSettings_kNameSize] = 0;
    return name;
  }
  const int32_t persona = g.cars[car].persona;
  return persona >= 0 && persona < 11 ? kNicknames[persona] : text(675);
}

void Results_StandingsOrder(const int32_t* points, const bool* human, const int32_t* places, int32_t n,
                            int32_t* order) {
  auto before = [&](int32_t a, int32_t b) {
    // More points come first, then humans before computer cars. Two humans level on points go by
    // their place in the race, where 0 or less ranks behind any real place. Any other tie returns
    // false and keeps the racers' own order.
    if (points[a] != points[b]) return points[a] > points[b];
    if (human[a] != human[b]) return human[a];
    if (human[a] && human[b] && places[a] != places[b]) return places[a] > 0 && (places[b] <= 0 || places[a] < places[b]);
    return false;
  };
  for (int32_t i = 0; i < n; i++) order[i] = i;
  // An insertion sort, which leaves equal racers in index order. With points 10, 12, 10 and only
  // racer 2 human, racer 1 moves ahead of 0, then 2 passes 0 on the human rule but not 1, giving
  // 1, 2, 0.
  for (int32_t i = 1; i < n; i++) {
    const int32_t v = order[i];
    int32_t j = i - 1;
    while (j >= 0 && before(v, order[j])) {
      order[j + 1] = order[j];
      j--;
    }
    order[j + 1] = v;
  }
}

int32_t Results_BonusCarsAfter(int32_t standing, int32_t before) {
  const int32_t earned = standing == 0 ? 3 : standing == 1 ? 2 : standing == 2 ? 1 : 0;
  // The count never falls: third place earns 1, so a player who already has 2 keeps 2.
  return earned > before ? earned : before;
}

const char* Results_StandingsClip(int32_t standing, int32_t splitPlayer) {
  static const char* const kClips[3][3] = {{"c12", "c13", "c14"}, {"c15", "c16", "c17"}, {"c18", "c19", "c20"}};
  if (standing < 0 || standing > 2) return nullptr;
  // Column 0 is for a lone or linked player, 1 for player one and 2 for player two, so second
  // place for player two is "c17".
  return kClips[standing][splitPlayer == 0 ? 1 : splitPlayer == 1 ? 2 : 0];
}

int32_t Results_LapTableOffset(int32_t laps) { return laps == 4 ? 76 : laps == 8 ? 0 : 100; }

intptr_t Results_Summary(MenuScreen* s) {
  if (GameSetup_gData.mode == Replay_kPlayback) return Menu_kGoRace;
  // Kept once the record check has run, so coming back to the summary still shows the record
  // places.
  if (Postrace_gPending.records) std::memset(Postrace_gRecordPlaces, 0, sizeof Postrace_gRecordPlaces);
  if (!Front_gMusicPlaying && !settings()[FeSettings_kRemote]) {
    Audio_StartFrontEndMusic(GameSetup_gData.TRACK, gMusicLevelFrontEnd);
    Front_gMusicPlaying = 1;
  }
  opening();
  addstatistics();
  // The records flag is still set on the first opening only, since summarypoll clears it, so the
  // victory scene is shown once. It has to come before runpage for that reason.
  if (Postrace_gPending.records)
    Victory_Show(Victory_Winner(Postrace_gResults, Postrace_Racers(), onemachine() ? -1 : GameSetup_gData.LOCALCAR));
  summaryrecordline();
  g_polls = 0;
  return runpage(s, drawsummary, defaultkey, summarypoll);
}

intptr_t Results_LapTimes(MenuScreen* s) {
  Postrace_PrepareResults();
  laprecordline();
  g_newLap = 0;
  if (Postrace_gPending.lapRecord) {
    // When a record is found the flag stays set until lappoll has stored it; without one there is
    // nothing to wait for and it is cleared here.
    g_newLap = Postrace_CheckLapRecord(Postrace_gResults, &g_lapCar, &g_lapIndex);
    if (!g_newLap) Postrace_gPending.lapRecord = 0;
  }
  g_polls = 0;
  return runpage(s, drawlaps, lapkey, lappoll);
}

intptr_t Results_TournamentStandings(MenuScreen* s) {
  opening();
  // Must follow opening, which adds this race's points; before it the order would be one race old.
  computestandings();
  tracestandings();
  speakstanding();
  if (s->count > 0) s->items[0]->text = int16_t(Tournament_RacesDone() > Tournament_kLastRace ? 704 : onemachine() ? 705 : 706);
  return runpage(s, drawstandings, standingskey);
}

intptr_t Results_TournamentFinal(MenuScreen* s) {
  opening();
  computestandings();
  return runpage(s, drawstandings, finalkey);
}

intptr_t Results_KnockoutResults(MenuScreen* s) {
  knockoutopening();
  return runpage(s, drawknockout, knockoutkey, linked() ? knockoutpoll : nullptr);
}

intptr_t Results_KnockoutFinal(MenuScreen* s) {
  knockoutopening();
  if (s->count > 0) s->items[0]->text = int16_t(commmode() == GameSetup_kNetWork ? 734 : 733);
  return runpage(s, drawknockout, knockoutfinalkey);
}

const char* Results_KnockoutClip(const carObj* cars, int32_t n, bool playerTwoAlone) {
  const int32_t comm = commmode(), players = GameSetup_gData.NUMPLAYERRACECARS;
  // The humans this machine hears: car, knockout slot, clip as player one
  // or two of a split screen.
  struct Human {
    int32_t car, slot;
    bool two;
  } humans[2];
  int32_t count = 0;
  if (comm >= GameSetup_kModem) {
    humans[count++] = {GameSetup_gData.LOCALCAR, GameSetup_gData.LOCALCAR, false};
  } else if (comm == GameSetup_kSplitScreen && players > 1) {
    humans[count++] = {0, 0, false};
    humans[count++] = {1, 1, true};
  } else {
    // Once player two races on alone, that person drives car 0 but still holds knockout slot 1, so
    // car and slot differ here.
    humans[count++] = {0, playerTwoAlone ? 1 : 0, playerTwoAlone};
  }
  const bool split = comm == GameSetup_kSplitScreen;
  auto finished = [&](const Human& h) { return h.car >= 0 && h.car < n && Postrace_Finished(cars[h.car]); };
  for (int32_t k = 0; k < count; k++) {
    const Human& h = humans[k];
    if (finished(h) && cars[h.car].position == 1 && Postrace_Human(cars[h.car]))
      return !split || count == 1 ? "c24" : h.two ? "c26" : "c25";
  }
  // Nobody here won. Two humans of a split screen who both finished: who
  // (if either) went out. Otherwise the one human: still in, by who hears
  // it, or out (also for a race not run to its end).
  if (count == 2 && finished(humans[0]) && finished(humans[1]))
    return !slotin(0) ? "c31" : !slotin(1) ? "c32" : "c33";
  for (int32_t k = 0; k < count; k++) {
    const Human& h = humans[k];
    // With two humans, one who did not finish is passed over in favour of the other. If neither
    // finished, the loop runs out and the last return gives "c30", the clip for being out.
    if (count == 2 && !finished(h)) continue;
    if (!finished(h) || !slotin(h.slot)) return "c30";
    return !split ? "c27" : h.two ? "c29" : "c28";
  }
  return "c30";
}

int32_t Results_KnockoutLinkStep(int32_t goOn) {
  if (!linked()) return goOn ? Results_kLinkGoOn : Results_kLinkStay;
  if (LinkLost()) return Results_kLinkOver;
  // The ids the others sent: the host has one per player, a client the host's.
  auto others = [](int16_t* ids, bool* active) {
    // Copies the ids under the lock, so the callers can look at them without holding it. On the
    // host entry k belongs to player k + 1, as the host itself is player 0; a client gets one
    // entry, the host's.
    int32_t count = 0;
    PACKET_LockLink();
    if (IsHost) {
      for (int32_t p = 1; p < gPlayers.count && p < PACKET_kMaxPlayers; p++, count++) {
        ids[count] = gPlayerCheckpoint[p];
        active[count] = gPlayerStatus[p] == 0;
      }
    } else {
      ids[count] = gHostCheckpoint;
      active[count++] = true;
    }
    PACKET_UnlockLink();
    return count;
  };
  // Clears an id once it is used, so it is not taken twice. The k + 1 undoes the shift made in
  // others.
  auto take = [](int32_t k) {
    PACKET_LockLink();
    if (IsHost)
      gPlayerCheckpoint[k + 1] = 0;
    else
      gHostCheckpoint = 0;
    PACKET_UnlockLink();
  };
  auto quit = [&]() {
    int16_t ids[PACKET_kMaxPlayers];
    bool active[PACKET_kMaxPlayers];
    const int32_t count = others(ids, active);
    for (int32_t k = 0; k < count; k++)
      if (ids[k] == Results_kCheckpointQuit) {
        take(k);
        return true;
      }
    return false;
  };
  if (quit()) return Results_kLinkOver;
  // With goOn 0, as the page's poll calls it, the step ends here: it has looked for a lost link or
  // a quit and waits for nobody.
  if (!goOn) return Results_kLinkStay;
  // This machine's human is out: the series cannot go on without it.
  if (!slotin(GameSetup_gData.LOCALCAR)) return Results_kLinkOver;

  // A client says it is ready and waits for the host's word; the host
  // waits until every active client is ready and then gives it.
  if (!IsHost) sendcheckpoint(Results_kCheckpointReady);
  Dialog_DrawMessage(776);
  Feutil_Present();
  // Kept across the passes because take clears an id once it is seen; a player who was ready
  // earlier would otherwise look unready on the next pass.
  bool ready[PACKET_kMaxPlayers] = {};
  for (;;) {
    runsystemtasks(0);
    Feaudio_Service();
    if (LinkLost() || quit()) return Results_kLinkOver;
    // Esc stops waiting; the page stays (the others may hear more later).
    if (Feutil_MenuKey() == Menu_kKeyEsc) return Results_kLinkStay;
    int16_t ids[PACKET_kMaxPlayers];
    bool active[PACKET_kMaxPlayers];
    const int32_t count = others(ids, active);
    bool all = true;
    for (int32_t k = 0; k < count; k++) {
      if (ids[k] == Results_kCheckpointGo || ids[k] == Results_kCheckpointReady) {
        take(k);
        ready[k] = true;
      }
      // A player who is not active holds nobody up, and a host without clients gets through on the
      // first pass.
      if (active[k] && !ready[k]) all = false;
    }
    if (all) break;
    sleepms(2);
  }
  // The word to go leaves only after each active client has reported, so no client starts while
  // another is still on its page.
  if (IsHost) sendcheckpoint(Results_kCheckpointGo);
  return Results_kLinkGoOn;
}
