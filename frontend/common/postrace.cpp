/*
 * Turns the finished race's car records into standings, tournament points, knockout eliminations
 * and track records. Postrace_PrepareResults comes first: it copies the handed-over cars and
 * settles their status and, in networked knockouts, their positions, which the later steps take as
 * given. Cars are addressed by index throughout, and that index also selects the car's setup entry
 * and racer name. For records, the race times are entered before the lap record is stored, because
 * the lap step looks for the race entry to avoid asking for the same name twice.
 */
#include "frontend/common/postrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frontend/common/dialog.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/handoff.h"
#include "frontend/common/stattool.h"
#include "frontend/common/tournament.h"
#include "game/common/gamesetup.h"
#include "game/pc/feaudio.h"

carObj Postrace_gResults[Postrace_kCars];
int32_t Postrace_gCount = 0;
PostraceFlags Postrace_gPending = {1, 1, 1, 1, 1};
int32_t Postrace_gRecordPlaces[Postrace_kCars] = {};

namespace {

// A human who did not finish is ranked this far behind the field.
constexpr int32_t kUnfinished = 115200;
// Spaces cars without a positive time by index, so that those with equal values keep distinct
// keys.
constexpr int32_t kPerIndex = 3660;
constexpr int32_t kPoints[8] = {30, 25, 20, 16, 12, 8, 4, 0};

// Stable ascending order of keys (index of the smallest first).
void sortindex(const int64_t* keys, int32_t n, int32_t* order) {
  for (int32_t i = 0; i < n; i++) order[i] = i;
  for (int32_t i = 1; i < n; i++) {
    const int32_t v = order[i];
    int32_t j = i - 1;
    while (j >= 0 && keys[order[j]] > keys[v]) {
      order[j + 1] = order[j];
      j--;
    }
    order[j + 1] = v;
  }
}

// A slot is two bytes and counts as still in when either is nonzero, which is why setslot clears
// the second byte as well.
bool in(int32_t s) {
  return Front_gKnockout && s >= 0 && s < Postrace_kKnockoutSlots && (Front_gKnockout[2 * s] | Front_gKnockout[2 * s + 1]);
}
void setslot(int32_t s, int32_t v) {
  if (!Front_gKnockout || s < 0 || s >= Postrace_kKnockoutSlots) return;
  Front_gKnockout[2 * s] = uint8_t(v);
  Front_gKnockout[2 * s + 1] = 0;
}

// The walk over the still-in slots: the slot at which the counter, counting
// still-in slots from start, reaches target.
int32_t walk(int32_t start, int32_t counter, int32_t target) {
  for (int32_t s = start; s < Postrace_kKnockoutSlots; s++) {
    if (!in(s)) continue;
    if (counter == target) return s;
    counter++;
  }
  return -1;
}

}  // namespace

void Postrace_ArmChecks() {
  Postrace_gPending = {1, 1, 1, 1, 1};
}

// Clamped to 1..Postrace_kCars so that the result can bound loops over the car arrays.
int32_t Postrace_Racers() {
  const int32_t n = GameSetup_gData.NUMPLAYERRACECARS + GameSetup_gData.NUMOPPONENTRACECARS;
  return n < 1 ? 1 : n > Postrace_kCars ? Postrace_kCars : n;
}

// The id comes from the race setup and not from the record, so index must be the car's own index,
// never its finishing place.
int32_t Postrace_CarId(const carObj&, int32_t index) {
  return index >= 0 && index < GameSetup_kMaxCars ? GameSetup_gData.cars[index].carType : Postrace_kNoCar;
}

bool Postrace_Human(const carObj& car) { return (car.flags & Cars_kHuman) != 0; }
bool Postrace_Finished(const carObj& car) { return car.status == 2; }
int32_t Postrace_RaceTime(const carObj& car) { return car.lapStartTick; }

int32_t Postrace_HumanFinished(const carObj* cars, int32_t racers) {
  for (int32_t i = 0; i < racers && i < Postrace_kCars; i++)
    if (Postrace_Human(cars[i]) && Postrace_Finished(cars[i])) return 1;
  return 0;
}

// order[place - 1] receives the car index. A place nobody holds stays -1, so callers must test for
// it; when two cars claim one place the lower index keeps it, and positions outside 1..racers are
// dropped.
void Postrace_FinishingOrder(const carObj* cars, int32_t racers, int32_t* order) {
  for (int32_t k = 0; k < racers; k++) order[k] = -1;
  for (int32_t i = 0; i < racers; i++)
    if (cars[i].position >= 1 && cars[i].position <= racers && order[cars[i].position - 1] < 0) order[cars[i].position - 1] = i;
}

void Postrace_PrepareResults() {
  std::memset(Postrace_gResults, 0, sizeof Postrace_gResults);
  Postrace_gCount = 0;
  // A record size other than carObj's would misalign the copy, so the results then stay zeroed
  // with a count of 0.
  if (Front_gPassStats && Front_gPassStatsRecordSize == int32_t(sizeof(carObj))) {
    Postrace_gCount = Front_gPassStatsCount < Postrace_kCars ? Front_gPassStatsCount : Postrace_kCars;
    std::memcpy(Postrace_gResults, Front_gPassStats, sizeof(carObj) * size_t(Postrace_gCount));
  }
  for (carObj& c : Postrace_gResults) c.typeRecord = nullptr;  // the copy is read by index only
  const GameSetup& g = GameSetup_gData;
  if (g.mode != 0) return;
  const int32_t n = Postrace_Racers(), players = g.NUMPLAYERRACECARS;
  carObj* cars = Postrace_gResults;
  bool quit = false;
  // Locally one unfinished human is enough to count as a quit; over a network it takes all humans
  // failing to finish. The opponents' status is then overwritten, even if they had finished.
  if (g.commMode <= 1) {
    for (int32_t i = 0; i < n; i++) quit = quit || (Postrace_Human(cars[i]) && !Postrace_Finished(cars[i]));
  } else {
    quit = !Postrace_HumanFinished(cars, n);
  }
  if (quit)
    for (int32_t i = players; i < n; i++) cars[i].status = 1;
  // With 4 laps the count shown is held to 3.
  for (int32_t i = 0; i < n; i++)
    if (cars[i].lapsDone > g.NUMLAPS - 1) cars[i].lapsDone = g.NUMLAPS - 1;
  if (g.commMode >= 2 && g.RACETYPE == 2) {
    int64_t keys[Postrace_kCars] = {};
    for (int32_t i = 0; i < n; i++) {
      if (Postrace_CarId(cars[i], i) == Postrace_kNoCar && !Postrace_Finished(cars[i])) cars[i].status = 3;
      int32_t t = Postrace_RaceTime(cars[i]);
      // A time of zero or below is turned positive and spread by index: car 2 with -500 becomes
      // 7320 + 500 = 7820, stored as 107820. The shifted value goes back into the record, so
      // Postrace_RaceTime returns it from here on.
      if (t <= 0) t = kPerIndex * i - t;
      cars[i].lapStartTick = t + 100000;
      keys[i] = cars[i].lapStartTick;
    }
    int32_t order[Postrace_kCars];
    sortindex(keys, n, order);
    for (int32_t k = 0; k < n; k++) cars[order[k]].position = k + 1;
  }
}

void Postrace_AddTournamentPoints(const carObj* cars, int32_t racers) {
  const int32_t n = racers < Postrace_kCars ? racers : Postrace_kCars;
  if (n < 1) return;
  int64_t keys[Postrace_kCars] = {};
  auto dnf = [&](int32_t i) { return Postrace_Human(cars[i]) && !Postrace_Finished(cars[i]); };
  for (int32_t i = 0; i < n; i++) {
    const int64_t t = Postrace_RaceTime(cars[i]);
    // The sign of the time is removed for a human who did not finish: car 1 with -200 gets 200 +
    // 115200 + 3660 = 119060.
    keys[i] = !dnf(i) ? t : t >= 0 ? t + kUnfinished : -t + kUnfinished + int64_t(kPerIndex) * i;
  }
  int32_t order[Postrace_kCars];
  sortindex(keys, n, order);
  // The first sort only finds the largest key. Adding it to each unfinished human puts them behind
  // all other cars, so they take no scoring place from anyone. Opponents are ranked by time
  // whether or not they finished.
  const int64_t last = keys[order[n - 1]];
  for (int32_t i = 0; i < n; i++)
    if (dnf(i)) keys[i] += last + (keys[i] < 0 ? int64_t(kPerIndex) * i : 0);
  sortindex(keys, n, order);
  // Points go by place to the car index, 30 for the first and 0 for the eighth; unfinished humans
  // get none.
  for (int32_t k = 0; k < n && k < 8; k++)
    if (!dnf(order[k])) Tournament_AddPoints(order[k], kPoints[k]);
  Tournament_MarkTrack(Stattool_StatIndexOfTrack(GameSetup_gData.TRACK));
}

// Maps a car index of this race to its knockout slot, since eliminated slots leave gaps that the
// car list does not have. The answer depends on which slots are still in, so it must be taken
// before any slot is cleared.
int32_t Postrace_KnockoutSlot(int32_t car, int32_t comm, int32_t players) {
  if (comm == 1) {
    // With one player left and slot 0 out, player two drives as car 0 but owns slot 1. Opponents
    // follow from slot 2: with slots 1, 3, 4 and 6 in, cars 0, 1 and 2 map to 1, 3 and 4.
    if (players > 1 || in(0)) return walk(0, 0, car);
    if (car == 0) return 1;
    if (car == 1) return walk(2, 0, 0);
    return walk(1, 1, car + 1);
  }
  // Here the players own the slots of their own index, and only opponents are counted through the
  // gaps: with 2 players and slots 2, 4 and 5 in, car 3 maps to slot 4.
  if (comm >= 2 && comm <= 4) return car < players ? car : walk(players, players, car);
  return car < players ? car : walk(1, 1, car);
}

void Postrace_EliminateKnockout(const carObj* cars, int32_t racers) {
  if (!Front_gKnockout) return;
  const GameSetup& g = GameSetup_gData;
  const int32_t n = racers < Postrace_kCars ? racers : Postrace_kCars;
  const int32_t comm = Front_gSettings.bytes[FeSettings_kCommMode], players = g.NUMPLAYERRACECARS;
  int32_t order[Postrace_kCars];
  Postrace_FinishingOrder(cars, n, order);
  int32_t last = -1;
  // Searches from the back for the last placed car that really exists, passing over empty places
  // and entries without a car.
  for (int32_t k = n - 1; k >= 0 && last < 0; k--)
    if (order[k] >= 0 && Postrace_CarId(cars[order[k]], order[k]) != Postrace_kNoCar) last = order[k];
  const int32_t lastSlot = last >= 0 ? Postrace_KnockoutSlot(last, comm, players) : -1;
  setslot(lastSlot, 0);
  if (g.commMode <= 1) {
    bool unfinished = false;
    // Any unfinished car in a local race, opponents included, clears the first n slots. Opponents
    // count as unfinished after a human quits, because Postrace_PrepareResults resets their
    // status.
    for (int32_t i = 0; i < n; i++) unfinished = unfinished || !Postrace_Finished(cars[i]);
    if (unfinished)
      for (int32_t s = 0; s < n && s < Postrace_kKnockoutSlots; s++) setslot(s, 0);
    return;
  }
  for (int32_t i = 0; i < players && i < n; i++) {
    if (Postrace_Finished(cars[i])) continue;
    setslot(i, 0);
    // A player who dropped out is eliminated in place of a human who finished last: if car 1 quits
    // and car 2 finishes last, slot 1 is cleared and slot 2 is set again.
    if (last >= 0 && last < players && Postrace_Human(cars[last]) && Postrace_Finished(cars[last]) &&
        Postrace_CarId(cars[last], last) != Postrace_kNoCar)
      setslot(lastSlot, 1);
  }
}

void Postrace_EndKnockout() {
  if (Front_gKnockout && Front_gSettings.bytes[FeSettings_kCommMode] <= 1) {
    // Names entered during the knockout live in the racer list, so both are copied to the player
    // names and saved before the knockout is closed.
    for (int32_t p = 0; p < 2; p++)
      std::memcpy(FeSettings_PlayerName(Front_gSettings, p), FeSettings_RacerName(Front_gSettings, p), FeSettings_kNameSize);
    Front_SaveConfig();
  }
  Front_EndKnockout();
}

// ---- Records ------------------------------------------------------------------------

namespace {

constexpr int32_t kRegularCars = 12;
constexpr uint32_t kRecordsBytes = Stattool_kFileSize;
constexpr int32_t kDefaultNameText = 673, kNamePromptText = 743;

bool splittwo() { return GameSetup_gData.commMode == 1 && GameSetup_gData.NUMPLAYERRACECARS > 1; }
bool networked() { return GameSetup_gData.commMode >= 2; }
int32_t statindex() { return Stattool_StatIndexOfTrack(GameSetup_gData.TRACK); }

// The clip of a record by who set it: player one and player two of a split
// screen have their own.
void announce(int32_t car, const char* alone, const char* first, const char* second) {
  // Over a network a record set by another machine's car is not announced here.
  if (networked() && car != GameSetup_gData.LOCALCAR) return;
  Feaudio_PlayClip(!splittwo() ? alone : car == 0 ? first : second);
}

void writerecords(const TrackRecordFile& f) {
  // Without enough disk space the write is skipped silently, and the changed table is lost when
  // the caller returns.
  if (Feutil_EnoughDiskSpace(kRecordsBytes)) Stattool_SaveRecords(statindex(), f);
}

// Zero-fills first and always ends the text, cutting it at size - 1 or Stattool_kMaxName. The
// source must have that many readable bytes, as the copy does not stop at its terminator.
void copyname(char* to, size_t size, const void* from) {
  std::memset(to, 0, size);
  std::memcpy(to, from, std::min(size - 1, size_t(Stattool_kMaxName)));
  to[std::min(size - 1, size_t(Stattool_kMaxName))] = 0;
}

int32_t bestlaptime(const carObj& c, int32_t* lap) {
  // The lap count is capped at the slots a record holds, so a longer race is judged by its first
  // laps only.
  const int32_t laps = GameSetup_gData.NUMLAPS < Cars_kLapSlots ? GameSetup_gData.NUMLAPS : Cars_kLapSlots;
  *lap = Stattool_BestLap(c, laps);
  return c.lapTimes[*lap];
}

}  // namespace

int32_t Postrace_RecordsAllowed() {
  for (int32_t f = Front_kTyped04; f <= Front_kTyped800; f++)
    if (Front_gTypedFlags[f]) return 0;
  const uint8_t* b = Front_gSettings.bytes;
  return b[FeSettings_kRaceType] != 3 && b[FeSettings_kP1Extra] != 1 && b[FeSettings_kP2Extra] != 1;
}

// Regular cars have ids 0..11 and bonus cars follow directly: a setting of 2 admits 0..13.
int32_t Postrace_RecordCar(int32_t carId) {
  return carId >= 0 && carId < kRegularCars + Front_gSettings.bytes[FeSettings_kBonusCars];
}

int32_t Postrace_RecordStyle() {
  return GameSetup_gData.WILDARCADE == 1 ? 1 : GameSetup_gData.STYLE == 1 ? 2 : 0;
}

void Postrace_RecordPrompt(int32_t car, char* out, size_t size) {
  const GameSetup& g = GameSetup_gData;
  int32_t number = g.commMode == 0 ? 1 : car + 1;
  // Player two racing on alone in a knockout is still player two.
  if (g.commMode == 1 && g.RACETYPE == 2 && g.NUMPLAYERRACECARS == 1 && Front_gKnockout && !in(0) && in(1))
    number = car + 2;
  const char* word = Text_String(kDefaultNameText);
  const char* ask = Text_String(kNamePromptText);
  std::snprintf(out, size, "%s %d:  %s", word ? word : "", int(number), ask ? ask : "");
}

// Fills name, which must hold FeSettings_kNameSize bytes. The return is 1 in every case, so it
// does not tell whether a name was entered; a car outside the racer list yields an empty one.
int32_t Postrace_AskRecordName(char* name, int32_t car) {
  const GameSetup& g = GameSetup_gData;
  FeSettings& s = Front_gSettings;
  std::memset(name, 0, FeSettings_kNameSize);
  if (car < 0 || car >= FeSettings_kRacerCount) return 1;
  if (networked() && car != g.LOCALCAR) {
    // Another machine's car takes its name from the racer list without opening a dialog.
    copyname(name, FeSettings_kNameSize, FeSettings_RacerName(s, car));
    return 1;
  }
  char buffer[FeSettings_kNameSize + 1];
  if (g.commMode == 0)
    copyname(buffer, sizeof buffer, FeSettings_PlayerName(s, 0));
  else
    copyname(buffer, sizeof buffer, FeSettings_RacerName(s, car));
  char prompt[128];
  Postrace_RecordPrompt(car, prompt, sizeof prompt);
  Dialog_EnterNameAs(buffer, prompt, Stattool_kMaxName);
  std::memcpy(name, buffer, FeSettings_kNameSize);
  // The name is kept for the racer and, for the first two, the player, so the next prompt starts
  // with it.
  std::memcpy(FeSettings_RacerName(s, car), buffer, FeSettings_kNameSize);
  const int32_t player = g.commMode == 0 ? 0 : car;
  if (player == 0 || player == 1) std::memcpy(FeSettings_PlayerName(s, player), buffer, FeSettings_kNameSize);
  return 1;
}

// Writes places only for cars that made the table, so the caller clears the array beforehand. The
// file is loaded once, updated in finishing order and saved once after the last car.
int32_t Postrace_UpdateRaceRecords(const carObj* cars, int32_t racers, int32_t* places) {
  const GameSetup& g = GameSetup_gData;
  const int32_t n = racers < Postrace_kCars ? racers : Postrace_kCars;
  if (!Postrace_RecordsAllowed() || !Postrace_HumanFinished(cars, n)) return 0;
  TrackRecordFile f;
  if (!Stattool_LoadRecords(statindex(), &f)) return 0;
  int32_t order[Postrace_kCars];
  Postrace_FinishingOrder(cars, n, order);
  int32_t entered = 0;
  for (int32_t k = 0; k < n; k++) {
    const int32_t i = order[k];
    if (i < 0 || !Postrace_Human(cars[i]) || !Postrace_Finished(cars[i])) continue;
    if (networked() && i != g.LOCALCAR) continue;
    if (!Postrace_RecordCar(Postrace_CarId(cars[i], i))) continue;
    TrackRecordEntry e{};
    e.car = int16_t(Postrace_CarId(cars[i], i));
    e.time = Postrace_RaceTime(cars[i]);
    e.style = int16_t(Postrace_RecordStyle());
    const int32_t place = Stattool_InsertRaceRecord(&f, g.NUMLAPS, e);
    if (!place) continue;
    places[i] = place;
    entered = 1;
    if (place == 1)
      announce(i, "c03", "c04", "c05");
    else
      announce(i, "c06", "c07", "c08");
    char name[FeSettings_kNameSize];
    Postrace_AskRecordName(name, i);
    // The entry went in without a name because the place decides whether to ask for one. Place is
    // 1-based, so place 1 is the group's first entry.
    copyname(f.entries[Stattool_GroupFirst(g.NUMLAPS) + place - 1].name, Stattool_kNameSize, name);
    if (splittwo()) {
      Feaudio_StopSpeech();
      Feaudio_Service();
    }
  }
  if (entered) writerecords(f);
  return entered;
}

// Picks the one car whose best lap is put up against the record. Car and lap stay 0 on an early
// return, but are filled in even when the lap turns out to be no record, so only the return value
// decides.
int32_t Postrace_CheckLapRecord(const carObj* cars, int32_t* car, int32_t* lap) {
  const GameSetup& g = GameSetup_gData;
  const int32_t n = Postrace_Racers();
  *car = 0;
  *lap = 0;
  if (!Postrace_RecordsAllowed() || !Postrace_HumanFinished(cars, n)) return 0;
  int32_t chosen = 0;
  if (splittwo()) {
    const bool first = Postrace_Finished(cars[0]), second = Postrace_Finished(cars[1]);
    if (!first && !second) return 0;
    int32_t lap0 = 0, lap1 = 0;
    const int32_t t0 = bestlaptime(cars[0], &lap0), t1 = bestlaptime(cars[1], &lap1);
    // A lone finisher is chosen outright. If both finished, the shorter lap above zero wins, and a
    // tie goes to player two.
    chosen = first && !second ? 0 : second && !first ? 1 : t0 > 0 && (t1 <= 0 || t0 < t1) ? 0 : 1;
  } else if (g.commMode == 1) {
    if (!Postrace_Finished(cars[0])) return 0;
  } else if (networked()) {
    chosen = g.LOCALCAR;
    if (chosen < 0 || chosen >= n || !Postrace_Human(cars[chosen]) || !Postrace_Finished(cars[chosen]) ||
        !Postrace_RecordCar(Postrace_CarId(cars[chosen], chosen)))
      return 0;
  }
  int32_t best = 0;
  const int32_t time = bestlaptime(cars[chosen], &best);
  TrackRecordFile f;
  if (!Stattool_LoadRecords(statindex(), &f)) return 0;
  *car = chosen;
  *lap = best;
  return Stattool_IsLapRecord(f, time);
}

// Overwrites the lap record without comparing times or looking at the typed flags, so it should be
// called only after Postrace_CheckLapRecord has returned nonzero, with the car and lap it gave.
void Postrace_StoreLapRecord(const carObj* cars, int32_t car, int32_t lap) {
  const GameSetup& g = GameSetup_gData;
  if (car < 0 || car >= Postrace_kCars || lap < 0 || lap >= Cars_kLapSlots) return;
  const int32_t id = Postrace_CarId(cars[car], car);
  const uint8_t* b = Front_gSettings.bytes;
  if (!Postrace_RecordCar(id) || b[FeSettings_kRaceType] == 3 || b[FeSettings_kP1Extra] == 1 ||
      b[FeSettings_kP2Extra] == 1)
    return;
  TrackRecordFile f;
  if (!Stattool_LoadRecords(statindex(), &f)) return;
  TrackRecordEntry e{};
  e.car = int16_t(id);
  e.time = cars[car].lapTimes[lap];
  e.style = int16_t(Postrace_RecordStyle());
  if (splittwo())
    Feaudio_PlayClip(car == 0 ? "c10" : "c11");
  else
    announce(car, "c09", "c09", "c09");
  // A holder who has just named a race record of this race is not asked
  // twice.
  const int32_t first = Stattool_GroupFirst(g.NUMLAPS), time = Postrace_RaceTime(cars[car]);
  bool named = false;
  // A race entry with this car's exact race time means Postrace_UpdateRaceRecords has already
  // asked for the name. A time of zero or below never matches, which keeps blank entries from
  // passing as one.
  for (int32_t k = 0; k < Stattool_kGroupSize && !named; k++) named = time > 0 && f.entries[first + k].time == time;
  char name[FeSettings_kNameSize];
  if (named && car < FeSettings_kRacerCount)
    std::memcpy(name, FeSettings_RacerName(Front_gSettings, car), FeSettings_kNameSize);
  else
    Postrace_AskRecordName(name, car);
  copyname(e.name, Stattool_kNameSize, name);
  // Entry 0 of the file is the lap record; the race groups are found through Stattool_GroupFirst.
  f.entries[0] = e;
  writerecords(f);
}
