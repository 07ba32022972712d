/*
 * Ranks the racers by a single progress number, counted in track slices, and derives positions,
 * catch-up factors and estimated race times from it. Each tick the table is emptied and every
 * racer's progress pass inserts its own row in sorted order, so the clearing must precede the
 * first car and the position update must follow the last. Car status 2 marks a finished car and
 * links the progress pass, the finish check and the final times. The finish check looks at the
 * human cars and not at the table; when it ends the race, it has the final times filled in for
 * cars still driving.
 */
#include "game/common/standings.h"

#include <cstring>

#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"

StandingsRow Standings_Table[Standings_kRows];

// The decimal speeds x 65536, truncated.
const Fixed CarTopSpeed[Standings_kTopSpeedTypes] = {
    6769868,  // 103.3
    5917900,  // 90.3
    5360844,  // 81.8
    6448742,  // 98.4
    5275648,  // 80.5
    5262540,  // 80.3
    6173491,  // 94.2
    5714739,  // 87.2
    5124915,  // 78.2
    5655756,  // 86.3
    5301862,  // 80.9
    6212812,  // 94.8
    4830003,  // 73.7
    6153830,  // 93.9
    8054374,  // 122.9
};

int16_t Standings_gPlayerStatus[Standings_kMaxPlayers];
uint32_t Standings_gStatRandom = 1;

namespace {

constexpr Fixed kOne = 0x10000;
constexpr Fixed kIndexStep = 0x1999;  // 0.1 m/s per car index

// Bounds the loops over the table, whatever the racer count says.
int32_t rowsInUse() {
  int32_t n = gNumRacerCars;
  if (n < 0) n = 0;
  return n > Standings_kRows ? Standings_kRows : n;
}

int32_t sliceCount() { return gNumTrackSlices > 0 ? gNumTrackSlices : 0; }

bool neverFinishes(const carObj* car) { return Cars_CarType(car) == Standings_kNeverFinishes; }

carObj* racerOf(int32_t index) { return index >= 0 && index < gNumRacerCars ? gRacerCars[index] : nullptr; }

int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

Fixed topSpeedRecord(const carObj* car, Fixed speed) {
  const int32_t type = Cars_CarType(car);
  if (!(car->flags & Cars_kOpponent) || type < 0 || type >= Standings_kTopSpeedTypes) return speed;
  const Fixed top = CarTopSpeed[type];
  if (GameSetup_gData.commMode >= GameSetup_kModem) {
    // The same value on every machine of a linked race.
    const Fixed cap = top - car->carIndex * kIndexStep;
    return speed < cap ? speed : cap;
  }
  // A draw takes off between 0 and 3 * 32767 = 98301, just under 1.5 m/s. Every call advances the
  // generator.
  if (top - 3 * Standings_StatRandom() < speed) return top - 3 * Standings_StatRandom();
  return speed;
}

}  // namespace

Fixed Standings_TopSpeedOf(int32_t carType) {
  return carType >= 0 && carType < Standings_kTopSpeedTypes ? CarTopSpeed[carType] : 0;
}

int32_t Standings_StatRandom() {
  // Unsigned arithmetic makes the overflow wrap. From the starting state 1 the first result is
  // 16838.
  Standings_gStatRandom = Standings_gStatRandom * 1103515245u + 12345u;
  return int32_t((Standings_gStatRandom >> 16) & 0x7FFF);
}

void Standings_Clear() {
  // The empty progress lies far below that of a racing car, so a car's insertion stops at the
  // first empty row at the latest.
  for (StandingsRow& r : Standings_Table) r = StandingsRow{-1, Standings_kEmptyProgress, 0, 0};
}

// The steps depend on their order: the speed is credited to the lap being driven before the lap
// changes, the progress uses the updated lap, and the table row uses the updated progress.
void Standings_CarProgress(carObj* car) {
  if (!car) return;
  const GameSetup& g = GameSetup_gData;
  const int32_t tick = Race_Tick;
  const int32_t n = sliceCount();

  const Fixed speed = car->dyn.speed;
  if (car->lap >= 0 && car->lap < Cars_kLapSlots && speed > car->lapTopSpeed[car->lap])
    car->lapTopSpeed[car->lap] = topSpeedRecord(car, speed);

  // Status 2 freezes the lap data, so laps driven after the finish change neither the times nor
  // the result.
  if (car->lapsDone != car->lap && car->status != 2) {
    if (car->lap >= 0 && car->lap < Cars_kLapSlots) car->lapTimes[car->lap] = tick - car->lapStartTick;
    car->lapStartTick = tick;
    car->lap = car->lapsDone;
    if (car->lap == g.NUMLAPS && !neverFinishes(car)) {
      car->progressTick = tick;
      car->status = 2;
      // From here on lapStartTick holds the race time, counted from the start signal: finishing at
      // tick 10752 stores 10752 - 512 = 10240.
      car->lapStartTick = tick - Standings_kStartTick;
      // One lap more than the race puts finishers above cars still driving: with 4 laps of 200
      // slices they get 1000, while a car in its last lap reaches at most 800. Finishers tie on
      // this value, and the earlier progressTick decides.
      car->progress = (g.NUMLAPS + 1) * n;
    }
  }

  const int32_t slice = car->body.tracker.slice;
  if (slice != car->lastSlice) {
    car->lastSlice = slice;
    if (car->status != 2) {
      // progressTick is the tick at which the car entered its present slice, which makes it the
      // tie-break between cars in the same slice.
      car->progressTick = tick;
      // On lap 2 of a 200-slice track with no laps owed, slice 30 gives 430. Driven backward the
      // slices count down, so the same slice gives 400 + 170 = 570.
      car->progress = (car->lap - car->lapsOwed) * n + (g.BACKWARD ? n - slice : slice);
    }
  }

  if (neverFinishes(car)) return;
  const int32_t rows = rowsInUse();
  for (int32_t i = 0; i < rows; ++i) {
    const StandingsRow& r = Standings_Table[i];
    // At equal progress the car that got there first stays ahead. If the ticks are equal too, the
    // car inserted earlier keeps its row.
    if (car->progress > r.progress || (car->progress == r.progress && r.tick > car->progressTick)) {
      // Moves the rows from i down by one, and the last row in use drops out. With 6 rows and i =
      // 2, three rows move; for the last row the size is 0. The ranges overlap, hence memmove.
      std::memmove(&Standings_Table[i + 1], &Standings_Table[i], sizeof(StandingsRow) * size_t(rows - 1 - i));
      Standings_Table[i] = StandingsRow{car->carIndex, car->progress, car->progressTick, car->flags & Cars_kHuman};
      return;
    }
  }
}

void Standings_CarProgressTask(void* car) { Standings_CarProgress(static_cast<carObj*>(car)); }

int32_t Standings_Position(const carObj* car) {
  if (!car) return 0;
  const int32_t rows = rowsInUse();
  for (int32_t i = 0; i < rows; ++i)
    if (Standings_Table[i].car == car->carIndex) return i + 1;
  return 0;
}

int32_t Standings_Count() {
  int32_t count = 0;
  const int32_t rows = rowsInUse();
  for (int32_t i = 0; i < rows; ++i)
    if (Standings_Table[i].car != -1) ++count;
  return count;
}

carObj* Standings_CarAhead(int32_t p) {
  // The car ahead of position p is in row p - 2, so position 3 reads row 1. The leader has nobody
  // ahead.
  if (p < 2 || p - 2 >= rowsInUse()) return nullptr;
  const int32_t index = Standings_Table[p - 2].car;
  return index >= 0 && index < gNumCarObjs ? gCarObjs[index] : nullptr;
}

void Standings_Update() {
  for (int32_t i = 0; i < gNumRacerCars; ++i)
    if (gRacerCars[i]) gRacerCars[i]->position = Standings_Position(gRacerCars[i]);

  // The reference for catch-up is the best placed human car; opponents in front of it do not
  // count.
  const StandingsRow* lead = nullptr;
  const int32_t rows = rowsInUse();
  for (int32_t i = 0; i < rows && !lead; ++i) {
    const StandingsRow& r = Standings_Table[i];
    const carObj* car = racerOf(r.car);
    if (r.human && car && !neverFinishes(car)) lead = &r;
  }

  // Without catch-up logic the factors are left as they are, not set back to 1.0.
  if (!GameSetup_gData.CATCHUPLOGIC) return;
  const int32_t t[4] = {Cars_SimTune(21), Cars_SimTune(22), Cars_SimTune(23), Cars_SimTune(24)};
  const Fixed f[4] = {Cars_SimTune(25), Cars_SimTune(26), Cars_SimTune(27), Cars_SimTune(28)};
  for (int32_t i = 0; i < gNumHumanCars; ++i) {
    carObj* car = gHumanCars[i];
    if (!car) continue;
    if (neverFinishes(car) || !lead) {
      car->catchUp = kOne;
      continue;
    }
    const int64_t gap = int64_t(lead->progress) - car->progress;
    // The gap in slices picks the factor: below t[0] it is 1.0, from t[1] up to just below t[2] it
    // is f[1], and from t[3] on it is f[3]. The chain works only with thresholds in ascending
    // order.
    Fixed factor = f[3];
    if (gap < t[0]) factor = kOne;
    else if (gap < t[1]) factor = f[0];
    else if (gap < t[2]) factor = f[1];
    else if (gap < t[3]) factor = f[2];
    car->catchUp = factor;
  }
}

void Standings_CheckFinish() {
  if (Race_OverFlag) return;
  const bool network = GameSetup_gData.commMode == GameSetup_kNetWork;
  int32_t never = 0, done = 0;
  for (int32_t i = 0; i < gNumHumanCars; ++i) {
    const carObj* car = gHumanCars[i];
    if (!car) continue;
    if (neverFinishes(car)) {
      ++never;
      continue;
    }
    // The comparison is strict: a car that finished at tick 5000 counts as done from tick 5321.
    const bool finished = car->status == 2 && int64_t(car->progressTick) + Standings_kFinishWait < Race_Tick;
    const bool left = network && i < Standings_kMaxPlayers && Standings_gPlayerStatus[i] != 0;
    // A player who finished and then left still counts once.
    if (finished || left) ++done;
  }
  // Without the test for done > 0, a race whose human cars are all of the never-finishing type
  // would end at once, as 0 equals 0.
  if (done > 0 && done == gNumHumanCars - never) {
    // The flag makes later calls return at the top, so this function fixes the final times only
    // once.
    Race_OverFlag = 1;
    Standings_FinalTimes(Standings_kRaceOver);
  }
}

int32_t Standings_EstimatedTime(const carObj* car) {
  if (!car || car->progress == 0) return 0;
  // Scales the time taken so far to the full distance: 4 laps of 200 slices, progress 400 at tick
  // 5632, gives 800 * 5120 / 400 = 10240 ticks. It uses progressTick because the progress dates
  // from that tick, not from the current one.
  const int64_t span = int64_t(sliceCount()) * GameSetup_gData.NUMLAPS * (int64_t(car->progressTick) - Standings_kStartTick);
  return clamp32(span / car->progress);
}

// Leaves each car's race time in lapStartTick. Cars with status 2 keep the time stored when they
// finished; others get an estimate.
void Standings_FinalTimes(int32_t reason) {
  const GameSetup& g = GameSetup_gData;
  const bool tournament = g.RACETYPE == GameSetup_kTournament;
  const int64_t full = int64_t(sliceCount()) * g.NUMLAPS;
  for (int32_t i = 0; i < gNumHumanCars; ++i) {
    carObj* car = gHumanCars[i];
    if (!car) continue;
    const bool local = car->humanIndex == g.LOCALCAR;
    if (neverFinishes(car)) {
      // A car of this type that has covered the full distance keeps its lapStartTick; its status
      // simply takes the reason's value.
      if (car->progress < full) car->lapStartTick = Standings_EstimatedTime(car);
      car->status = reason;
    } else if (car->status != 2) {
      car->lapStartTick = Standings_EstimatedTime(car);
      // In a tournament another player's unfinished car keeps its status; only the local one is
      // marked 1.
      if (!tournament || local) car->status = 1;
    }
    if (reason == Standings_kPlayersLeft) {
      // Outside a tournament, leaving overrides even a finished human car's status.
      if (!tournament) car->status = 1;
      else if (local && car->status != 2) car->status = 1;
    }
  }
  for (int32_t i = 0; i < gNumOpponentCars; ++i) {
    carObj* car = gOpponentCars[i];
    if (!car) continue;
    if (car->status != 2) {
      car->lapStartTick = Standings_EstimatedTime(car);
      // Opponents still driving are treated as finished with their estimated time, unless the
      // players left, which marks every opponent 1.
      car->status = 2;
    }
    if (reason == Standings_kPlayersLeft) car->status = 1;
  }
}

void Standings_SetPlayerStatus(int32_t humanPlace, int32_t status) {
  if (humanPlace >= 0 && humanPlace < Standings_kMaxPlayers) Standings_gPlayerStatus[humanPlace] = int16_t(status);
}

void Standings_ClearPlayerStatus() { std::memset(Standings_gPlayerStatus, 0, sizeof Standings_gPlayerStatus); }
