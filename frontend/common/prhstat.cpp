/*
 * Keeps a table of past races for each track and direction in a binary file and shows one list of
 * it as a line chart. A race enters through Prhstat_AddRace, which filters it and passes it to
 * Prhstat_AddEntry; that reads the whole file, puts the entry in front and writes the whole file
 * back. Reading goes through Prhstat_Parse, so one bad entry refuses the table. A missing file is
 * first built from a text source. The page caches one list in g_page and reads again after a
 * change of track, laps or car.
 */
#include "frontend/common/prhstat.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/dialog.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/front.h"
#include "frontend/common/feutil.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "frontend/common/stattool.h"
#include "frontend/common/trkstat.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

namespace {

constexpr int32_t kWriteFailedText = 755;
constexpr int32_t kMaxSource = 64 << 10;
// A race of eight laps of an hour each is more than any race runs.
constexpr int32_t kMaxRaceTime = 8 * Stattool_kMaxTime;

const char* folder() { return PathTable[30] ? PathTable[30] : ""; }
const char* text(int32_t id) { return Text_String(id) ? Text_String(id) : ""; }
uint8_t* settings() { return Front_gSettings.bytes; }

// The cast through int16_t keeps the sign: the bytes FF FF give -1, not 65535.
int32_t rd16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
int32_t rd32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Why an entry cannot stand in list (car, group), null when it can.
const char* badentry(const PlayerStatsEntry& e, int32_t car, int32_t group) {
  // A best lap of 0 marks an empty slot. Each other field must then be 0 too, so no stale values
  // stay behind the marker.
  if (!e.bestLap) return e.car || e.laps || e.value || e.raceTime || e.topVelocity ? "an empty entry holds values" : nullptr;
  if (e.car != car) return "an entry in another car's list";
  if (e.laps < 1 || Stattool_LapGroup(e.laps) != group) return "an entry in another race length's list";
  if (e.bestLap < 0 || e.bestLap > Stattool_kMaxTime) return "a best lap out of range";
  if (e.raceTime < e.bestLap || e.raceTime > kMaxRaceTime) return "a race time out of range";
  if (e.topVelocity < 0) return "a negative velocity";
  return nullptr;
}

int32_t save(int32_t track, int32_t backward, const PlayerStatsFile& stats) {
  char name[kFileMaxPath + 1];
  Prhstat_FileName(track, backward, name, sizeof name);
  static uint8_t image[Prhstat_kFileSize];
  Prhstat_Encode(stats, image);
  if (savefilewhole(name, image, Prhstat_kFileSize) == Prhstat_kFileSize) return 1;
  Dialog_MessageBox(kWriteFailedText);
  return 0;
}

}  // namespace

int32_t Prhstat_FileName(int32_t code, int32_t backward, char* out, size_t size) {
  return Stattool_FileNameIn(folder(), backward ? "b" : "", code, out, size);
}

int32_t Prhstat_Parse(const uint8_t* data, int32_t size, PlayerStatsFile* out, char* why, size_t whysize) {
  std::memset(out, 0, sizeof *out);
  if (!data || size != Prhstat_kFileSize) {
    std::snprintf(why, whysize, "%d bytes, a statistics file holds %d", int(size), int(Prhstat_kFileSize));
    return 0;
  }
  for (int32_t c = 0; c < Prhstat_kCars; c++)
    for (int32_t g = 0; g < Prhstat_kGroups; g++)
      for (int32_t i = 0; i < Prhstat_kHistory; i++) {
        // A car takes 600 bytes (3 groups of 200) and a group 200 (10 entries of 20), so car 2,
        // group 1, entry 3 starts at 1200 + 200 + 60 = 1460. Prhstat_Encode repeats this sum;
        // change both together.
        const uint8_t* p = data + 600 * c + 200 * g + Prhstat_kEntrySize * i;
        PlayerStatsEntry& e = out->list[c][g][i];
        e = {int16_t(rd16(p)), int16_t(rd16(p + 2)), int16_t(rd16(p + 4)), rd32(p + 8), rd32(p + 12), rd32(p + 16)};
        const char* bad = badentry(e, c, g);
        // Looking at the one entry before is enough: it has passed this same test, so a gap is
        // caught at the first filled entry after it.
        if (!bad && i > 0 && e.bestLap && !out->list[c][g][i - 1].bestLap) bad = "a race after an empty entry";
        if (bad) {
          std::snprintf(why, whysize, "car %d, length %d, entry %d: %s", int(c), int(g), int(i), bad);
          // Entries already copied are wiped, so the caller gets a whole table or an empty one.
          std::memset(out, 0, sizeof *out);
          return 0;
        }
      }
  return 1;
}

void Prhstat_Encode(const PlayerStatsFile& stats, uint8_t out[Prhstat_kFileSize]) {
  std::memset(out, 0, Prhstat_kFileSize);
  for (int32_t c = 0; c < Prhstat_kCars; c++)
    for (int32_t g = 0; g < Prhstat_kGroups; g++)
      for (int32_t i = 0; i < Prhstat_kHistory; i++) {
        uint8_t* p = out + 600 * c + 200 * g + Prhstat_kEntrySize * i;
        const PlayerStatsEntry& e = stats.list[c][g][i];
        putlittleendian(p, uint16_t(e.car), 2);
        putlittleendian(p + 2, uint16_t(e.laps), 2);
        putlittleendian(p + 4, uint16_t(e.value), 2);
        putlittleendian(p + 8, uint32_t(e.bestLap), 4);
        putlittleendian(p + 12, uint32_t(e.raceTime), 4);
        putlittleendian(p + 16, uint32_t(e.topVelocity), 4);
      }
}

int32_t Prhstat_ParseSource(const char* text, int32_t size, PlayerStatsFile* out) {
  std::memset(out, 0, sizeof *out);
  int32_t at = 0, lines = 0;
  // Reads one signed number and moves past it, skipping blanks and line ends first. A line is
  // therefore just the next six numbers, however they are broken up, and the first text that is
  // not a number ends the whole read.
  auto number = [&](int64_t* v) {
    while (at < size && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) at++;
    bool negative = false;
    if (at < size && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int32_t digits = 0;
    *v = 0;
    while (at < size && text[at] >= '0' && text[at] <= '9') {
      // Growth stops once the value reaches 2^40, so a long run of digits cannot overflow 64 bits.
      // Such a value still fails the range tests below.
      if (*v < (int64_t(1) << 40)) *v = *v * 10 + (text[at] - '0');
      at++, digits++;
    }
    if (negative) *v = -*v;
    return digits > 0;
  };
  if (!text) return 0;
  for (; lines < Prhstat_kEntries; lines++) {
    int64_t v[6];
    bool ok = true;
    for (int64_t& x : v) ok = ok && number(&x);
    if (!ok) break;
    const int32_t c = lines / 30, g = lines / 10 % 3, i = lines % 10;
    auto fit = [](int64_t x, int64_t lo, int64_t hi) { return x >= lo && x <= hi; };
    // Tested before the casts to 16 and 32 bits, which could fold a large number into a valid one.
    // A rejected line still counts, so the lines after it keep their lists.
    if (!fit(v[0], -32768, 32767) || !fit(v[1], -32768, 32767) || !fit(v[2], -32768, 32767) ||
        !fit(v[3], 0, INT32_MAX) || !fit(v[4], 0, INT32_MAX) || !fit(v[5], 0, INT32_MAX))
      continue;
    const PlayerStatsEntry e{int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int32_t(v[3]), int32_t(v[4]), int32_t(v[5])};
    if (badentry(e, c, g)) continue;
    // Filled entries stay first in their list.
    PlayerStatsEntry* list = out->list[c][g];
    // The first free slot is used instead of i, so a rejected line leaves no gap, which
    // Prhstat_Parse would refuse. An all-zero line passes badentry but is not stored.
    int32_t k = 0;
    while (k < Prhstat_kHistory && list[k].bestLap) k++;
    if (e.bestLap && k < Prhstat_kHistory) list[k] = e;
    (void)i;
  }
  return lines;
}

int32_t Prhstat_Read(int32_t track, int32_t backward, PlayerStatsFile* out) {
  char name[kFileMaxPath + 1];
  Prhstat_FileName(track, backward, name, sizeof name);
  static uint8_t image[Prhstat_kFileSize];
  const int32_t size = Stattool_ReadDataFile(name, image, Prhstat_kFileSize);
  std::memset(out, 0, sizeof *out);
  if (size == -1) return -1;
  char why[96];
  if (size == -2)
    std::snprintf(why, sizeof why, "it cannot be read");
  else if (Prhstat_Parse(image, size, out, why, sizeof why))
    return 1;
  Front_ReportBadFile(name, why);
  return 0;
}

int32_t Prhstat_RebuildFile(int32_t track, int32_t backward) {
  static PlayerStatsFile stats;
  // Only a missing file goes on. One that is there, even one just refused, ends here and is not
  // written over.
  if (Prhstat_Read(track, backward, &stats) != -1) return 0;
  char name[kFileMaxPath + 1];
  Prhstat_FileName(Stattool_kSourceCode + (track >= 0 && track < Stattool_kTracks ? track : 0), backward, name,
                   sizeof name);
  std::memset(&stats, 0, sizeof stats);
  const int32_t size = fileexists(name) ? filesize0(name) : 0;
  // Without a source, or with one that is empty or above kMaxSource, the table stays cleared and
  // is written that way, so later races have a file to go into.
  if (size > 0 && size <= kMaxSource)
    if (MemBlock* block = loadfileblock0(name, 0)) {
      Prhstat_ParseSource(static_cast<const char*>(getblockadr(block)), getblocksize(block), &stats);
      freemem(block);
    }
  return save(track, backward, stats);
}

int32_t Prhstat_AddEntry(int32_t track, int32_t backward, const PlayerStatsEntry& entry) {
  static PlayerStatsFile stats;
  int32_t got = Prhstat_Read(track, backward, &stats);
  // A missing file is made from its source and then takes the race, so the
  // first race on a track is kept too.
  if (got == -1 && Prhstat_RebuildFile(track, backward)) got = Prhstat_Read(track, backward, &stats);
  if (got != 1) return 0;
  const int32_t c = entry.car, g = Stattool_LapGroup(entry.laps);
  // c and g come from the entry itself, so badentry tests only its ranges here. It accepts an
  // all-zero entry, hence the extra test of the best lap: an empty entry in front would break the
  // rule that filled ones come first.
  if (c < 0 || c >= Prhstat_kCars || badentry(entry, c, g) || !entry.bestLap) return 0;
  PlayerStatsEntry* list = stats.list[c][g];
  // Nine entries move down by one and the tenth drops out. The two ranges overlap, so this has to
  // be memmove.
  std::memmove(list + 1, list, sizeof(PlayerStatsEntry) * (Prhstat_kHistory - 1));
  list[0] = entry;
  return save(track, backward, stats);
}

int32_t Prhstat_AddRace(const carObj* cars, int32_t count) {
  const uint8_t* s = settings();
  if (!cars || count <= 0 || s[FeSettings_kKeepPlayerStats] != 1) return 0;
  const GameSetup& g = GameSetup_gData;
  const int32_t index = g.commMode >= 1 ? g.LOCALCAR : 0;
  if (index < 0 || index >= count) return 0;
  const carObj& car = cars[index];
  // The result pages' copy keeps no type pointers: its cars are the set-up's.
  const int32_t id = car.typeRecord ? car.typeRecord->carType : index < GameSetup_kMaxCars ? g.cars[index].carType : -1;
  if (car.status != 2 || id < 0 || id >= 12 + s[FeSettings_kBonusCars] || g.STYLE != 0) return 0;
  if (s[FeSettings_kRaceType] == 3 || s[FeSettings_kP1Extra] || s[FeSettings_kP2Extra]) return 0;
  // The clamp keeps the two searches inside the lap arrays. The entry stores NUMLAPS as it is, so
  // a count below 1 is turned down in Prhstat_AddEntry.
  const int32_t laps = g.NUMLAPS < 1 ? 1 : g.NUMLAPS > Cars_kLapSlots ? Cars_kLapSlots : g.NUMLAPS;
  const int32_t best = Stattool_BestLap(car, laps), top = Stattool_TopVelocity(car, laps);
  const PlayerStatsEntry e{int16_t(id), int16_t(g.NUMLAPS), int16_t(car.status), car.lapTimes[best], car.lapStartTick,
                           car.lapTopSpeed[top]};
  return Prhstat_AddEntry(Stattool_StatIndexOfTrack(g.TRACK), g.BACKWARD, e);
}

int32_t Prhstat_LoadHistory(PlayerStatsEntry out[Prhstat_kHistory], int32_t track, int32_t car, int32_t laps) {
  std::memset(out, 0, sizeof(PlayerStatsEntry) * Prhstat_kHistory);
  static PlayerStatsFile stats;
  const int32_t backward = settings()[FeSettings_kBackward];
  int32_t got = Prhstat_Read(track, backward, &stats);
  if (got == -1) {
    Prhstat_RebuildFile(track, backward);
    got = Prhstat_Read(track, backward, &stats);
  }
  if (got != 1 || car < 0 || car >= Prhstat_kCars) return 0;
  std::memcpy(out, stats.list[car][Stattool_LapGroup(laps)], sizeof(PlayerStatsEntry) * Prhstat_kHistory);
  return 1;
}

// ---- The chart ---------------------------------------------------------------------------

int32_t Prhstat_ShownValue(const PlayerStatsEntry& e, int32_t measure) {
  switch (measure) {
    // 64 ticks are 100 hundredths: 5000 ticks give 7812, that is 1:18.12, rounded down.
    case Prhstat_kBestLap: return int32_t(int64_t(e.bestLap) * 100 / 64);
    case Prhstat_kRaceTime: return int32_t(int64_t(e.raceTime) * 100 / 64);
    // 65536 stands for 1 m/s, so 65536 / 3.6 = 18204 gives km/h and 65536 / 2.23694 = 29297 gives
    // mph. 50 m/s (3276800) shows as 180 or 111.
    default: return e.topVelocity / (settings()[FeSettings_kUnits] ? 18204 : 29297);
  }
}

namespace {

constexpr int32_t kLeft = 243, kRight = 627, kTop = 143, kBottom = 432;

void valuelabel(int32_t v, int32_t measure, char* out, size_t size) {
  if (measure == Prhstat_kTopVelocity) {
    std::snprintf(out, size, "%d", int(v));
    return;
  }
  Stattool_FormatTime(int32_t(int64_t(v) * 64 / 100 + (v * 64 % 100 ? 1 : 0)), out, size);
}

// A two-word title split at its first blank in German, French and Italian.
void title(const char* t, int32_t x, int32_t y, int32_t align) {
  const uint8_t lang = settings()[FeSettings_kLanguage];
  const char* blank = std::strchr(t, ' ');
  if ((lang == 1 || lang == 2 || lang == 4) && blank) {
    char first[64];
    std::snprintf(first, sizeof first, "%.*s", int(blank - t), t);
    Front_DrawText(first, x, y - 8, 13, align, 1);
    Front_DrawText(blank + 1, x, y + 6, 13, align, 1);
  } else {
    Front_DrawText(t, x, y, 13, align, 1);
  }
}

}  // namespace

int32_t Prhstat_DrawChart(const PlayerStatsEntry* list, int32_t, int32_t measure, int32_t* lowOut, int32_t* highOut) {
  if (measure < 1 || measure > 3) measure = 1;
  int32_t values[Prhstat_kHistory];
  int32_t n = 0;
  for (int32_t i = 0; i < Prhstat_kHistory; i++)
    if (list[i].bestLap) values[n++] = Prhstat_ShownValue(list[i], measure);
  if (n == 0) return 0;
  int16_t index[Prhstat_kHistory];
  Stattool_nCreateIndex(n, values, index);
  const int32_t lo = values[index[0]], hi = values[index[n - 1]];
  // Whole steps of the measure's unit: seconds for times, one unit for
  // velocities, widened so the range spans at least a few steps.
  const int32_t unit = measure == Prhstat_kTopVelocity ? 1 : 100;
  int32_t step = unit;
  static const int32_t kSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  // Takes the first step that divides the spread into at most 8 whole steps. For times from 7800
  // to 9150 a step of 100 gives 13 and 200 gives 6, so 200 is used; low is then 7800 and high
  // rounds up to 9200. If none fits, the largest stays.
  for (int32_t k : kSteps) {
    step = unit * k;
    if ((hi - lo) / step <= 8) break;
  }
  int32_t low = lo / step * step, high = (hi + step - 1) / step * step;
  // Equal values on a whole step would leave an axis of no height, and the sums below divide by
  // it. A lone 7800 becomes 7800..7900 here, and the loop widens that to 7700..8000. Once low is 0
  // only high grows.
  if (high <= low) high = low + step;
  while ((high - low) / step < 3) {
    if (low >= step) low -= step;
    high += step;
  }
  if (lowOut) *lowOut = low;
  if (highOut) *highOut = high;

  const uint32_t grid = rgbtopixel(0xFFAAAAAA);
  for (int32_t i = 0; i < 10; i++) {
    const int32_t y = kTop + (kBottom - kTop) * i / 9;
    plotline(kLeft, y, kRight, y, grid);
  }
  for (int32_t i = 0; i < 9; i++) {
    const int32_t x = kLeft + (kRight - kLeft) * i / 8;
    plotline(x, kTop, x, kBottom, grid);
  }
  char label[24];
  for (int32_t v = low; v <= high; v += step) {
    // low lies on kBottom and high on kTop. On an axis of 7800..9200 the value 8600 is 800 * 289 /
    // 1400 = 165 pixels up, at y 267. The points use the same sum and so agree with the labels.
    const int32_t y = kBottom - int32_t(int64_t(v - low) * (kBottom - kTop) / (high - low));
    valuelabel(v, measure, label, sizeof label);
    Front_DrawText(label, kLeft - 6, y - 7, 13, 1, 3);
  }
  title(text(196 + measure), (kLeft + kRight) / 2, kTop - 34, 2);
  title(text(200 + measure), kLeft - 6, kTop - 20, 1);
  title(text(204), (kLeft + kRight) / 2, kBottom + 12, 2);
  if (measure == Prhstat_kTopVelocity) title(text(settings()[FeSettings_kUnits] ? 205 : 206), kRight, kTop - 20, 1);
  // The points, most recent on the left, joined by a line.
  const uint32_t ink = rgbtopixel(0xFFF4CC28), dot = rgbtopixel(0xFFFFFFFF);
  int32_t px = 0, py = 0;
  for (int32_t i = 0; i < n; i++) {
    // The spacing is that of a full history, so fewer races leave the right side empty: point 1 is
    // at 243 + 384 / 9 = 285, point 9 at 627.
    const int32_t x = kLeft + (kRight - kLeft) * i / (Prhstat_kHistory - 1);
    const int32_t y = kBottom - int32_t(int64_t(values[i] - low) * (kBottom - kTop) / (high - low));
    if (i > 0) {
      plotline(px, py, x, y, ink);
      plotline(px, py + 1, x, y + 1, ink);
    }
    px = x, py = y;
  }
  // Drawn in a second pass so that each marker covers the line ends meeting in it.
  for (int32_t i = 0; i < n; i++) {
    const int32_t x = kLeft + (kRight - kLeft) * i / (Prhstat_kHistory - 1);
    const int32_t y = kBottom - int32_t(int64_t(values[i] - low) * (kBottom - kTop) / (high - low));
    fillrect(x - 3, y - 3, 7, 7, dot);
    fillrect(x - 2, y - 2, 5, 5, ink);
  }
  return 1;
}

// ---- The page ------------------------------------------------------------------------------

namespace {

// The choices and what was loaded for them. Clearing loaded makes the next draw read the history
// again. bankTrack is the track whose art is loaded; its start value -1 matches no track, so the
// first draw loads one.
struct StatsPage {
  int32_t track = 0, laps = 2, car = 0, measure = 1;
  bool loaded = false;
  PlayerStatsEntry history[Prhstat_kHistory] = {};
  int32_t bankTrack = -1;
};
StatsPage g_page;

constexpr int32_t kLapsText = 696, kBackwardText = 13, kNoRacesText = 170;

void value(MenuScreen* s, int32_t i, const char* v) {
  if (i >= s->count) return;
  const int32_t id = s->items[i]->text;
  Front_DrawText(v, Text_X(id), Text_Y(id) + 20, 16, 3, i == s->current ? 4 : 3);
}

void draw(MenuScreen* s) {
  StatsPage& p = g_page;
  // Read once per choice, not per frame: a read on each redraw would also repeat the message about
  // a refused file.
  if (!p.loaded) {
    Prhstat_LoadHistory(p.history, p.track, p.car, p.laps);
    p.loaded = true;
  }
  if (p.bankTrack != p.track) {
    char bank[16];
    Stattool_TrackRecordArtName(p.track, bank, sizeof bank);
    Trkstat_LoadTrackBank(bank);
    p.bankTrack = p.track;
  }
  fillclip(0);
  Menu_DrawShape("back", 0x0400, 0, 0);
  Menu_DrawShape("rec6", 0x1800, 24, 300);
  Menu_DrawItems(s);
  value(s, 0, text(64 + p.track));
  char line[96], laps[64];
  Trkstat_LapsLine(p.laps, kLapsText, laps, sizeof laps);
  if (settings()[FeSettings_kBackward])
    std::snprintf(line, sizeof line, "%s (%s)", laps, text(kBackwardText));
  else
    std::snprintf(line, sizeof line, "%s", laps);
  value(s, 1, line);
  value(s, 2, Stattool_CarName(p.car));
  value(s, 3, text(196 + p.measure));
  if (!Prhstat_DrawChart(p.history, p.track, p.measure)) Front_DrawText(text(kNoRacesText), 435, 280, 16, 2, 6);
}

// Left, right and Enter on the four choices step them: 1 when the key was
// taken.
int32_t step(MenuScreen* s, int32_t k) {
  StatsPage& p = g_page;
  const bool left = k == Menu_kKeyLeft, right = k == Menu_kKeyRight || k == Menu_kKeyEnter;
  if (!left && !right) return 0;
  const int32_t d = left ? -1 : 1;
  const int32_t cars = 12 + settings()[FeSettings_kBonusCars];
  switch (s->current) {
    case 0: p.track = Trkstat_StepTrack(p.track, d); break;
    case 1: p.laps = Trkstat_StepLaps(p.laps, d); break;
    case 2: p.car = (p.car + d + cars) % cars; break;
    // Measures run from 1 to 3, so the step is taken on 0..2 and shifted back: left from 1 gives
    // (0 - 1 + 3) % 3 + 1 = 3.
    case 3: p.measure = (p.measure - 1 + d + 3) % 3 + 1; break;
    default: return 0;
  }
  // The history holds all three measures, so changing the measure needs no new read.
  if (s->current != 3) p.loaded = false;
  Sfx_PlayFrontEndEffect(0, 127);
  return 1;
}

}  // namespace

intptr_t Prhstat_StatsScreen(MenuScreen* s) {
  const uint8_t* st = settings();
  // Starting afresh also drops the cached history, which a race run since the last visit would
  // have made stale.
  g_page = StatsPage{};
  g_page.track = st[FeSettings_kTrackIndex] < Trkstat_TracksOffered() ? st[FeSettings_kTrackIndex] : 0;
  g_page.laps = st[FeSettings_kLaps] == 2 || st[FeSettings_kLaps] == 8 ? st[FeSettings_kLaps] : 4;
  const int32_t car = st[FeSettings_PlayerOffset(0, FeSettings_PlayerField::car)];
  g_page.car = car >= 0 && car < 12 + st[FeSettings_kBonusCars] ? car : 0;
  Menu_EnterScreen(s);
  int32_t deadline = 0;
  intptr_t r = 0;
  bool changed = true;
  while (r == 0) {
    if (changed || Feutil_gRedraw) {
      Menu_ApplyRules(s);
      draw(s);
      Feutil_Present();
      changed = false;
    }
    if (const int32_t k = Menu_PageKey(s, &deadline, &changed)) {
      Menu_gLastKey = k;
      if (s->current == Pointer_kNoItem || !step(s, k)) r = Menu_HandleKey(s, k);
      changed = true;
    }
  }
  return r;
}
