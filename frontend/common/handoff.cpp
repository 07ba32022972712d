#include "frontend/common/handoff.h"

#include <cstring>

#include "frontend/common/fesettings.h"
#include "frontend/common/feconfig.h"
#include "frontend/common/front.h"
#include "frontend/common/feutil.h"
#include "frontend/common/stattool.h"
#include "frontend/pc/fecontrol.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "lib/comm/packet.h"
#include "lib/sys/fvec.h"
#include "lib/sys/mem.h"

int32_t Front_gPersonaBase = 0;
uint8_t Front_gKnockoutPlaces[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
uint8_t Front_gTournamentPlaces[8] = {};
int32_t Front_gMenusChoseRace = 0;

namespace {

constexpr int32_t kOne = 65536;
// The tuning values by setting index 0..2, 16.16.
constexpr int32_t kDownforce[3] = {kOne, kOne * 3 / 2, 2 * kOne};
constexpr int32_t kSteering[3] = {52429, kOne, 78643};
constexpr int32_t kBrakeBias[3] = {13107, 0, -13107};
constexpr int32_t kGearRatio[3] = {55706, kOne, 75366};

constexpr int32_t kTrackIds[8] = {0, 2, 4, 5, 3, 6, 7, 8};
constexpr int8_t kOpponentCars[3][11] = {{3, 0, 7, 3, 1, 1, 0, 12, 8, 14, 13},
                                         {9, 6, 11, 4, 9, 11, 6, 12, 5, 8, 3},
                                         {5, 10, 2, 5, 8, 2, 10, 12, 8, 14, 13}};
constexpr int8_t kKnockoutCars[3][8] = {{7, 3, 0, 7, 3, 1, 1, 0}, {4, 9, 6, 11, 4, 9, 11, 6}, {8, 5, 10, 2, 5, 8, 2, 10}};

struct TrafficList {
  int8_t count;
  int8_t cars[11];
};
constexpr TrafficList kTraffic[8] = {{1, {18}},
                                     {8, {19, 21, 22, 25, 27, 29, 30, 31}},
                                     {5, {19, 22, 25, 30, 31}},
                                     {8, {18, 23, 24, 26, 27, 29, 31, 32}},
                                     {11, {18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 32}},
                                     {6, {18, 25, 26, 28, 29, 32}},
                                     {5, {19, 22, 25, 30, 33}},
                                     {4, {34, 35, 34, 35}}};
constexpr uint8_t kTrafficColours[16] = {0, 2, 5, 6, 9, 10, 11, 13, 15, 16, 17, 18, 19, 21, 22, 23};

uint8_t g_used[11] = {};
int32_t g_classState = 0;

uint8_t get(int32_t offset) { return Front_gSettings.bytes[offset]; }

bool tournament() { return get(FeSettings_kRaceType) == 1; }
bool knockout() { return get(FeSettings_kRaceType) == 2; }
bool single() { return get(FeSettings_kRaceType) == 0 || get(FeSettings_kRaceType) == 3; }

int32_t carclass(int32_t car) {
  static const int8_t kClass[15] = {0, 0, 2, 0, 1, 2, 1, 0, 2, 1, 2, 1, 0, 1, 2};
  return car >= 0 && car < 15 ? kClass[car] : 0;
}

// The class state raised by a car: middle sets 1 over 0, lower sets 2.
void raise(int32_t car) {
  const int32_t c = carclass(car);
  if (c == 2) g_classState = 2;
  else if (c == 1 && g_classState == 0) g_classState = 1;
}

int16_t stillin(int32_t slot) {
  if (!Front_gKnockout || slot < 0 || slot >= 9) return 0;
  return int16_t(Front_gKnockout[2 * slot] | Front_gKnockout[2 * slot + 1] << 8);
}

class Writer {
 public:
  Writer(int32_t* w, int32_t capacity) : w_(w), cap_(capacity) {}
  void put(std::initializer_list<int32_t> words) {
    if (n_ + int32_t(words.size()) >= cap_) {
      full_ = true;
      return;
    }
    for (int32_t v : words) w_[n_++] = v;
  }
  int32_t end() {
    if (n_ >= cap_ || full_) return 0;
    w_[n_++] = 0;
    return n_;
  }

 private:
  int32_t* w_;
  int32_t cap_;
  int32_t n_ = 0;
  bool full_ = false;
};

// One car's records for racer r.
struct Car {
  int32_t type, klass, transmission, colour, ramps[3], tuning[5], persona;
};

void putcar(Writer& w, int32_t r, const Car& c) {
  w.put({SETUP_CARTYPE, r, c.type});
  w.put({SETUP_TRANSMISSION, r, c.transmission});
  w.put({SETUP_COLOUR, r, c.colour});
  w.put({SETUP_CARCLASS, r, c.klass});
  if (c.klass == GameSetup_kHuman) {
    for (int32_t k = 0; k < 5; k++) w.put({SETUP_FRONTDOWNFORCE + k, r, c.tuning[k]});
    for (int32_t k = 0; k < 3; k++) w.put({SETUP_RAMPSTEERING + k, r, c.ramps[k]});
  }
  if (c.klass == GameSetup_kAI) w.put({SETUP_PERSONA, r, c.persona});
}

// The tuning values of setting indices (front, rear, steering, brake bias,
// gear ratio), neutral outside single races.
void tuning(Car& c, int32_t front, int32_t rear, int32_t steering, int32_t bias, int32_t gear) {
  auto at = [](int32_t i) { return i >= 0 && i <= 2 ? i : 1; };
  if (!single()) {
    c.tuning[0] = c.tuning[1] = kOne, c.tuning[2] = kOne, c.tuning[3] = 0, c.tuning[4] = kOne;
    return;
  }
  c.tuning[0] = kDownforce[front >= 0 && front <= 2 ? front : 0];
  c.tuning[1] = kDownforce[rear >= 0 && rear <= 2 ? rear : 0];
  c.tuning[2] = kSteering[at(steering)];
  c.tuning[3] = kBrakeBias[at(bias)];
  c.tuning[4] = kGearRatio[at(gear)];
}

Car playercar(int32_t p) {
  using F = FeSettings_PlayerField;
  auto f = [&](F field) { return int32_t(get(FeSettings_PlayerOffset(p, field))); };
  Car c{};
  const int32_t car = f(F::car);
  c.type = Front_gCarOverride[p] ? Front_gCarOverride[p] : car;
  c.klass = GameSetup_kHuman;
  c.transmission = f(F::transmission);
  c.colour = FeSettings_Colour(Front_gSettings, p, car);
  tuning(c, f(F::frontDownforce), f(F::rearDownforce), f(F::steering), f(F::brakeBias), f(F::gearRatio));
  c.ramps[0] = f(F::rampSteering), c.ramps[1] = f(F::rampGas), c.ramps[2] = f(F::rampBrake);
  return c;
}

Car netcar(int32_t i) {
  auto n = [&](int32_t a) { return int32_t(FeSettings_NetCar(Front_gSettings, a, i)); };
  Car c{};
  c.type = n(FeSettings_kNetCar);
  c.klass = GameSetup_kHuman;
  c.transmission = n(FeSettings_kNetTransmission);
  c.colour = n(FeSettings_kNetColour);
  tuning(c, n(FeSettings_kNetFrontDownforce), n(FeSettings_kNetRearDownforce), n(FeSettings_kNetSteering),
         n(FeSettings_kNetBrakeBias), n(FeSettings_kNetGearRatio));
  c.ramps[0] = n(FeSettings_kNetRampSteering), c.ramps[1] = n(FeSettings_kNetRampGas), c.ramps[2] = n(FeSettings_kNetRampBrake);
  return c;
}

uint32_t keyat(uint8_t scan) { return FeSettings_KeyBinding(scan, 0); }

// A binding the race can drive: an axis of a controller that is not there,
// or that only plays force feedback, gives way to the control's default key
// so the car still answers. The settings keep the axis for when the
// controller is back.
uint32_t drivable(bool split, int32_t player, int32_t control) {
  const uint32_t w = split ? FeSettings_SplitKeyMap(Front_gSettings, player, control)
                           : FeSettings_KeyMap(Front_gSettings, control);
  return Fecontrol_BindingUsable(w) ? w : Front_DefaultKey(split, player, control);
}

void bindings(Writer& w) {
  const bool split = get(FeSettings_kCommMode) == 1, mirrored = get(FeSettings_kMirrored) != 0;
  const int32_t response = get(FeSettings_kSteeringResponse);
  // Tags of the ten controls in the settings' order, per player.
  static const int32_t kC1[10] = {SETUP_C1_LEFT, SETUP_C1_RIGHT, SETUP_C1_GAS, SETUP_C1_BRAKE, SETUP_C1_LOOKBEHIND,
                                  SETUP_C1_CYCLECAMERA, SETUP_C1_HANDBRAKE, SETUP_C1_HORN, SETUP_C1_SHIFTUP,
                                  SETUP_C1_SHIFTDOWN};
  static const int32_t kC2[10] = {SETUP_C2_LEFT, SETUP_C2_RIGHT, SETUP_C2_GAS, SETUP_C2_BRAKE, SETUP_C2_LOOKBEHIND,
                                  SETUP_C2_CYCLECAMERA, SETUP_C2_HANDBRAKE, SETUP_C2_HORN, SETUP_C2_SHIFTUP,
                                  SETUP_C2_SHIFTDOWN};
  auto set = [&](const int32_t* tags, auto word) {
    uint32_t left = word(0), right = word(1);
    if (mirrored) std::swap(left, right);
    w.put({tags[0], int32_t(Front_SteeringScale(left, response))});
    w.put({tags[1], int32_t(Front_SteeringScale(right, response))});
    for (int32_t i = 2; i < 10; i++) w.put({tags[i], int32_t(word(i))});
  };
  if (!split) {
    set(kC1, [](int32_t i) { return drivable(false, 0, i); });
    w.put({SETUP_C1_RESERVED2, int32_t(keyat(0x57))});
  } else {
    const bool first = !knockout() || !Front_gKnockout || stillin(0);
    const int32_t column = first ? 0 : 1;
    set(kC1, [column](int32_t i) { return drivable(true, column, i); });
    w.put({SETUP_C1_RESERVED2, int32_t(keyat(0x57))});
    if (first) {
      set(kC2, [](int32_t i) { return drivable(true, 1, i); });
      w.put({SETUP_C2_RESERVED2, int32_t(keyat(0x58))});
    }
  }
  const struct {
    int32_t tag;
    uint8_t scan;
  } kInterface[] = {{SETUP_MAINEXIT, 1},      {SETUP_I_UP, 0x48},     {SETUP_I_DOWN, 0x50},
                    {SETUP_I_LEFT, 0x4B},     {SETUP_I_RIGHT, 0x4D},  {SETUP_I_SELECT, 0x1C},
                    {SETUP_I_PAUSE, 0x19},    {SETUP_I_CAPTURE, 0x0F}, {SETUP_I_GAMMA, 0x44}};
  for (const auto& k : kInterface) w.put({k.tag, int32_t(keyat(k.scan))});
}

}  // namespace

uint8_t Front_NextRandomByte() {
  Front_gRandomPosition = uint8_t(Front_gRandomPosition + 1);
  return Sfx_gRandomTable[Front_gRandomPosition];
}

int32_t Front_TrackId(int32_t t) { return t >= 0 && t < 8 ? kTrackIds[t] : 0; }

int32_t Front_RacerInRace(int32_t slot) {
  if (get(FeSettings_kCommMode) == 4 && slot < gPlayers.count) return 1;
  if (knockout() && Front_gKnockout) return stillin(slot) ? 1 : 0;
  return 1;
}

int32_t Front_RaceLaps() {
  if (tournament()) return 4;
  if (knockout()) return 2;
  return get(FeSettings_kLaps);
}

uint32_t Front_SteeringScale(uint32_t word, int32_t response) {
  if ((word & 0xFF) != FeSettings_kBindAxis || response <= 0 || response > 3) return word;
  const int32_t b = int32_t(word >> 8 & 0xFF), c = int32_t(word >> 16 & 0xFF);
  const int32_t d = c - b, m = d < 0 ? -d : d;
  static const int32_t kNum[4] = {0, 3, 2, 1};
  int32_t move = m * kNum[response] / 4;
  const int32_t nb = d < 0 ? b - move : b + move;
  return (word & ~0xFF00u) | (uint32_t(nb & 0xFF) << 8);
}

void Front_RecomputeRamps() {
  using F = FeSettings_PlayerField;
  auto key = [](uint32_t w) { return uint8_t((w & 0xFF) == FeSettings_kBindKey ? 1 : 0); };
  uint8_t* s = Front_gSettings.bytes;
  const bool split = get(FeSettings_kCommMode) == 1;
  for (int32_t p = 0; p < 2; p++) {
    auto word = [&](int32_t i) { return drivable(split || p == 1, p, i); };
    s[FeSettings_PlayerOffset(p, F::rampSteering)] = key(word(FeSettings_kLeft)) & key(word(FeSettings_kRight));
    s[FeSettings_PlayerOffset(p, F::rampGas)] = key(word(FeSettings_kGas));
    s[FeSettings_PlayerOffset(p, F::rampBrake)] = key(word(FeSettings_kBrake));
  }
}

int32_t Front_OpponentCar(int32_t i) {
  const uint8_t comm = get(FeSettings_kCommMode);
  if (single()) {
    const uint8_t car = get(FeSettings_kOpponentCar);
    g_classState = car == 14 ? 2 : car == 13 ? 1 : 0;
  } else if (comm == 1) {
    i += 1;
    g_classState = 0;
    raise(get(FeSettings_kP1Car));
    raise(get(FeSettings_kP2Car));
  } else if (comm >= 2 && comm != 3) {
    if (!(knockout() && get(FeSettings_kTrackIndex) > 0)) {
      g_classState = 0;
      for (int32_t p = 0; p < gPlayers.count && p < FeSettings_kNetPlayers; p++)
        raise(FeSettings_NetCar(Front_gSettings, FeSettings_kNetCar, p));
    }
    i += gPlayers.count - 1;
  } else {
    g_classState = 0;
    raise(get(FeSettings_kP1Car));
  }
  if (i > 10) i = 10;
  if (i < 0) i = 0;
  const int32_t state = g_classState >= 0 && g_classState <= 2 ? g_classState : 0;
  if (knockout()) return kKnockoutCars[state][i > 7 ? 7 : i];
  return kOpponentCars[state][i];
}

int32_t Front_OpponentPersona(int32_t i) {
  const uint8_t comm = get(FeSettings_kCommMode);
  int32_t p = i;
  if (comm == 4 && (tournament() || knockout())) p = i;
  else if (tournament()) p = i + FeSettings_Int32(Front_gSettings, FeSettings_kTourPersonaShift);
  else if (comm <= 1) p = i + Front_gPersonaBase;
  if (p < 0) p = 0;
  while (p >= 11) p -= 11;
  return p;
}

void Front_ClearTrafficPicks() { std::memset(g_used, 0, sizeof g_used); }

int32_t Front_TrafficCar() {
  const uint8_t t = get(FeSettings_kTrackIndex);
  const TrafficList& l = kTraffic[t < 8 ? t : 0];
  int32_t pick = Front_NextRandomByte() % l.count;
  for (int32_t n = 0; n < l.count && g_used[pick]; n++) pick = (pick + 1) % l.count;
  g_used[pick] = 1;
  return l.cars[pick];
}

int32_t Front_TrafficColour() { return kTrafficColours[Front_NextRandomByte() % 16]; }

int32_t Front_WriteDataStream(int32_t* words, int32_t capacity) {
  Writer w(words, capacity);
  const uint8_t comm = get(FeSettings_kCommMode), race = get(FeSettings_kRaceType), style = get(FeSettings_kStyle);
  const uint8_t track = get(FeSettings_kTrackIndex);
  const bool split = comm == 1;
  w.put({SETUP_RAMP, 1});
  w.put({SETUP_RANDOM, FeSettings_Int16(Front_gSettings, FeSettings_kSeed)});
  w.put({SETUP_REPLAY, 0});
  w.put({SETUP_NUMSMACKABLES, 3});
  w.put({SETUP_LANGUAGE, get(FeSettings_kLanguage)});
  w.put({SETUP_UNITS, get(FeSettings_kUnits)});
  w.put({SETUP_COMMMODE, split && knockout() && Front_gKnockout ? (stillin(0) && stillin(1) ? 1 : 0) : comm});
  w.put({SETUP_RACETYPE, race == 3 ? 0 : race});
  w.put({SETUP_STYLE, style == 2 ? 1 : style});
  w.put({SETUP_WILDARCADE, style == 2 ? 0 : style});
  const bool expert = tournament() || knockout() || get(FeSettings_kP1Extra) || (split && get(FeSettings_kP2Extra));
  w.put({SETUP_SKILL, expert ? 1 : get(FeSettings_kSkill)});
  w.put({SETUP_CATCHUPLOGIC, get(FeSettings_kCatchUp)});
  w.put({SETUP_TRACK, Front_TrackId(track)});
  w.put({SETUP_BESTLAP, Stattool_GetLapRecord(track)});
  w.put({SETUP_NUMLAPS, Front_RaceLaps()});
  w.put({SETUP_BACKWARD, get(FeSettings_kBackward)});
  w.put({SETUP_MIRRORED, get(FeSettings_kMirrored)});

  // The grid.
  if (knockout() && track > 0 && Front_gKnockout) {
    int32_t a = GameSetup_gData.NUMPLAYERRACECARS;
    if (a < 0) a = 0;
    if (a > 9) a = 9;
    for (int32_t s = a; s < 9; s++) a += stillin(s) ? 1 : 0;
    int32_t grid[10] = {}, n = 0;
    for (uint8_t place : Front_gKnockoutPlaces)
      if (place <= a && n < 9) grid[n++] = a - place;
    w.put({SETUP_LINEUP, n});
    for (int32_t i = 0; i < n; i++) w.put({grid[i]});
  } else if (tournament() && Front_gTournament) {
    w.put({SETUP_LINEUP, 8});
    for (uint8_t place : Front_gTournamentPlaces) w.put({place});
  } else {
    w.put({SETUP_LINEUP, 13});
    for (int32_t i = 0; i < 13; i++) w.put({i});
  }

  // The humans.
  int32_t r = 0, humans = 0, local = 0;
  char* names = reinterpret_cast<char*>(FeSettings_RacerName(Front_gSettings, 0));
  auto copyname = [&](int32_t racer, int32_t player) {
    std::memcpy(names + FeSettings_kNameSize * racer, FeSettings_PlayerName(Front_gSettings, player), FeSettings_kNameSize);
    names[FeSettings_kNameSize * racer + 8] = 0;
  };
  if (comm == 0) {
    copyname(0, 0);
    putcar(w, r++, playercar(0));
    humans = 1;
  } else if (comm == 1) {
    copyname(0, 0);
    copyname(1, 1);
    humans = Front_RacerInRace(0) + Front_RacerInRace(1);
    if (Front_RacerInRace(0)) putcar(w, r++, playercar(0));
    if (Front_RacerInRace(1)) putcar(w, r++, playercar(1));
  } else {
    local = gPlayers.self;
    humans = gPlayers.count;
    if (humans > FeSettings_kNetPlayers) humans = FeSettings_kNetPlayers;
    for (int32_t i = 0; i < humans; i++) putcar(w, r++, netcar(i));
  }
  w.put({SETUP_NUMPLAYERRACECARS, humans});
  w.put({SETUP_LOCALCAR, local});

  // The opponents: in split screen their slots start after both players'.
  const int32_t base = split ? 2 : humans;
  const uint8_t opponentCar = get(FeSettings_kOpponentCar), mode = get(FeSettings_kOpponentMode);
  int32_t n = 0;
  if (single()) n = mode == 2 ? 8 - base : split ? 0 : mode;
  else n = (tournament() ? 8 : 9) - base;
  if (n < 0) n = 0;
  int32_t skipped = 0;
  for (int32_t i = 0; i < n; i++) {
    if (!Front_RacerInRace(base + i)) {
      skipped++;
      continue;
    }
    Car c{};
    c.type = single() && opponentCar <= 11 ? opponentCar : Front_OpponentCar(i);
    c.persona = Front_OpponentPersona(i);
    const FeSettings_CarColours colours = FeSettings_kCarColours[c.type >= 0 && c.type < FeSettings_kCarIds ? c.type : 0];
    c.colour = colours.first + (c.persona + 1) % (colours.count ? colours.count : 1);
    c.klass = GameSetup_kAI;
    c.transmission = 1;
    putcar(w, r++, c);
  }
  w.put({SETUP_OPPONENTCARTYPE, mode == 2 && opponentCar >= 12 ? (opponentCar >= 14 ? 14 : opponentCar) : opponentCar});
  w.put({SETUP_NUMOPPONENTRACECARS, n - skipped});

  // Traffic, with room for it.
  const bool trafficFlag = Front_gTypedFlags[Front_kTypedTraffic] != 0;
  if (get(FeSettings_kNoTraffic) == 0 && mode != 2 && race == 0 && track != 0) {
    Front_ClearTrafficPicks();
    if (!trafficFlag) {
      for (int32_t i = 0; i < 4; i++) {
        Car c{};
        c.type = Front_TrafficCar();
        c.colour = Front_TrafficColour();
        c.klass = GameSetup_kTraffic;
        c.transmission = 1;
        putcar(w, r++, c);
      }
    } else {
      int32_t count = (n - skipped == 0 ? 11 : 10) - (split ? 1 : 0);
      int32_t cars[4], colours[4];
      for (int32_t k = 0; k < 4; k++) {
        cars[k] = Front_gCarOverride[0] ? Front_gCarOverride[0] : Front_TrafficCar();
        colours[k] = Front_TrafficColour();
      }
      for (int32_t i = 0; i < count; i++) {
        Car c{};
        c.type = cars[i % 4];
        c.colour = colours[i % 4];
        c.klass = GameSetup_kTraffic;
        c.transmission = 1;
        putcar(w, r++, c);
      }
    }
  }
  w.put({SETUP_NUMCARS, r});

  bindings(w);

  w.put({SETUP_WINDOWSIZE, 0});
  w.put({SETUP_GRAPHICSDETAIL, 0});
  w.put({SETUP_FEI_CARDETAIL, get(FeSettings_kCarDetail)});
  w.put({SETUP_VIEWDISTANCE, get(FeSettings_kViewDistance)});
  w.put({SETUP_HORIZONDISPLAY, get(FeSettings_kHorizon)});
  w.put({SETUP_INTERACTIVE, get(FeSettings_kInteractiveMusic)});

  int32_t sgge = 0;
  if (comm <= 1 && !tournament() && !knockout()) {
    const int32_t* f = Front_gTypedFlags;
    if (f[Front_kTyped04]) sgge |= 0x04;
    if (f[Front_kTyped08]) sgge |= 0x08;
    if (get(FeSettings_kP1Extra)) sgge |= 0x10;
    if (get(FeSettings_kP2Extra)) sgge |= 0x20;
    if (f[Front_kTyped80]) sgge |= 0x80;
    if (f[Front_kTyped100]) sgge |= 0x100;
    if (f[Front_kTyped200]) sgge |= 0x200;
    if (f[Front_kTyped800]) sgge |= 0x800;
    if (trafficFlag && get(FeSettings_kNoTraffic) == 0) {
      sgge |= 0x400;
      if (Front_gCarOverride[0] > 37) sgge |= 0x1000;
    }
  }
  w.put({SETUP_SGGE, sgge});
  return w.end();
}

void* Front_BuildDataStream(void* block) {
  PACKET_Checkpoint(7680, 24);
  if (!Front_gMenusChoseRace || !block) return block;
  seedrandom(uint32_t(uint16_t(FeSettings_Int16(Front_gSettings, FeSettings_kSeed))));
  Front_RecomputeRamps();
  if (get(FeSettings_kCommMode) >= 2 || tournament() || knockout()) Front_ClearTypedCodes();
  constexpr int32_t kBlock = 65536;
  if (resizemem(block, kBlock) < kBlock) return block;
  auto* words = static_cast<int32_t*>(block);
  const int32_t n = Front_WriteDataStream(words, kBlock / 4);
  if (!n) words[0] = 0;
  resizemem(block, 4 * (n ? n : 1));
  return block;
}

void Front_NetPlaces() {
  if (!Front_gPassStats || Front_gPassStatsRecordSize != int32_t(sizeof(carObj))) return;
  auto* cars = static_cast<carObj*>(Front_gPassStats);
  int32_t n = GameSetup_gData.NUMPLAYERRACECARS + GameSetup_gData.NUMOPPONENTRACECARS;
  if (n > Front_gPassStatsCount) n = Front_gPassStatsCount;
  if (n <= 0) return;
  int32_t a = 0;
  for (int32_t s = 0; s < 9; s++) a += stillin(s) ? 1 : 0;
  if (a < 1) a = 1;
  if (n <= a + 1) return;
  int32_t times[12] = {}, order[12] = {};
  for (int32_t i = 0; i < n && i < 12; i++) times[i] = cars[i].lapStartTick;
  auto sort = [&] {
    for (int32_t i = 0; i < n; i++) order[i] = i;
    for (int32_t i = 1; i < n; i++)
      for (int32_t j = i; j > 0 && times[order[j]] < times[order[j - 1]]; j--) std::swap(order[j], order[j - 1]);
  };
  sort();
  int32_t slowest = times[order[n - 1]];
  for (int32_t i = 0; i < n; i++)
    if (cars[i].position == a + 1) times[i] = slowest + 192000;
  for (int32_t i = 0; i < n; i++)
    if (FeSettings_NetCar(Front_gSettings, FeSettings_kNetCar, i < 8 ? i : 7) == FeSettings_kNoCar && times[i] <= 0)
      times[i] = 100000 + 1000 * (i + 1);
  sort();
  for (int32_t k = 0; k < n; k++) cars[order[k]].position = k + 1;
}
