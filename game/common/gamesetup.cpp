/*
 * Builds the set-up record of a race, GameSetup_gData, from a list of tagged words, holds its
 * fields in range and gives linked machines the same one. GameSetup_Apply drives this: it walks
 * the list, fills in the names, validates, and with a link calls Race_SendSetup. There the host
 * cuts the record into packets, while a client waits for Race_RecvSetupChunk to gather them in a
 * buffer under gRecvLock and takes them over when complete. The bytes from GameSetup_kLocalBegin
 * to GameSetup_kLocalEnd stay each machine's own.
 */
#include "game/common/gamesetup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "frontend/common/fesettings.h"
#include "frontend/pc/controls.h"
#include "game/common/cars.h"
#include "game/common/simqueue.h"
#include "game/common/standings.h"
#include "include/compat.h"
#include "lib/comm/packet.h"
#include "lib/sys/mem.h"

GameSetup GameSetup_gData;

// GameSetup_Validate admits car types up to GameSetup_kMaxCarType, and they index tables of
// Cars_kCarTypes entries, so the two must change together.
static_assert(GameSetup_kMaxCarType == Cars_kCarTypes - 1);
// A binding tag's distance from SETUP_FIRSTBINDING is its index in Controls_Bindings, so the tags
// must keep the order and number of the controls.
static_assert(SETUP_LASTBINDING - SETUP_FIRSTBINDING + 1 == Controls_kBindingCount);
static_assert(SETUP_MAINEXIT - SETUP_FIRSTBINDING == Controls_kMainExit);
static_assert(SETUP_C1_LOOKBEHIND - SETUP_FIRSTBINDING == Controls_kC1LookBehind);

namespace {

// ---- Apply table ----------------------------------------------------------

// Byte offset of the field each tag writes: in GameSetup for tags below the
// bindings, in GameSetupCar for the per-car tags; -1 for none.
struct ApplyTable {
  int32_t offset[SETUP_TAGCOUNT];
};

// All tags share one table, but an offset counts from GameSetup or from GameSetupCar, and
// apply_records picks the base by the tag's range. A scalar or per-car tag without a line here
// stays at -1, and its value is skipped.
constexpr ApplyTable make_apply_table() {
  ApplyTable t{};
  for (int32_t& o : t.offset) o = -1;
#define SCALAR(tag, field) t.offset[tag] = offsetof(GameSetup, field)
  SCALAR(SETUP_RACETYPE, RACETYPE);
  SCALAR(SETUP_NUMLAPS, NUMLAPS);
  SCALAR(SETUP_SKILL, SKILL);
  SCALAR(SETUP_STYLE, STYLE);
  SCALAR(SETUP_COMMMODE, commMode);
  SCALAR(SETUP_LOCALCAR, LOCALCAR);
  SCALAR(SETUP_CATCHUPLOGIC, CATCHUPLOGIC);
  SCALAR(SETUP_TRACK, TRACK);
  SCALAR(SETUP_TIME, TIME);
  SCALAR(SETUP_RANDOM, RANDOM);
  SCALAR(SETUP_NUMCARS, NUMCARS);
  SCALAR(SETUP_NUMSMACKABLES, NUMSMACKABLES);
  SCALAR(SETUP_NUMPLAYERRACECARS, NUMPLAYERRACECARS);
  SCALAR(SETUP_NUMOPPONENTRACECARS, NUMOPPONENTRACECARS);
  SCALAR(SETUP_OPPONENTCARTYPE, OPPONENTCARTYPE);
  SCALAR(SETUP_LANGUAGE, LANGUAGE);
  SCALAR(SETUP_SGGE, SGGE);
  SCALAR(SETUP_WINDOWSIZE, WINDOWSIZE);
  SCALAR(SETUP_GRAPHICSDETAIL, GRAPHICSDETAIL);
  SCALAR(SETUP_FEI_CARDETAIL, FEI_CARDETAIL);
  SCALAR(SETUP_VIEWDISTANCE, VIEWDISTANCE);
  SCALAR(SETUP_HORIZONDISPLAY, HORIZONDISPLAY);
  SCALAR(SETUP_MUSICLEVEL, MUSICLEVEL);
  SCALAR(SETUP_SFXLEVEL, SFXLEVEL);
  SCALAR(SETUP_INTERACTIVE, INTERACTIVE);
  SCALAR(SETUP_BESTLAP, BESTLAP);
  SCALAR(SETUP_UNITS, units);
  SCALAR(SETUP_BACKWARD, BACKWARD);
  SCALAR(SETUP_MIRRORED, MIRRORED);
  SCALAR(SETUP_WILDARCADE, WILDARCADE);
  SCALAR(SETUP_LINEUP, LINEUP);
#undef SCALAR
#define PERCAR(tag, field) t.offset[tag] = offsetof(GameSetupCar, field)
  PERCAR(SETUP_CARTYPE, carType);
  PERCAR(SETUP_CARCLASS, carClass);
  PERCAR(SETUP_TRANSMISSION, Transmission);
  PERCAR(SETUP_COLOUR, Colour);
  PERCAR(SETUP_RAMPSTEERING, RampSteering);
  PERCAR(SETUP_RAMPGAS, RampGas);
  PERCAR(SETUP_RAMPBRAKE, RampBrake);
  PERCAR(SETUP_FRONTDOWNFORCE, FrontDownForce);
  PERCAR(SETUP_REARDOWNFORCE, RearDownForce);
  PERCAR(SETUP_STEERINGSENSITIVITY, SteeringSensitivity);
  PERCAR(SETUP_BRAKEBIAS, BrakeBias);
  PERCAR(SETUP_GEARRATIO, GearRatio);
  PERCAR(SETUP_PERSONA, persona);
#undef PERCAR
  return t;
}

constexpr ApplyTable kApply = make_apply_table();

// Writes four bytes whatever the field is, so the table may name only 32-bit fields.
void store(void* record, int32_t offset, int32_t value) {
  std::memcpy(static_cast<char*>(record) + offset, &value, sizeof value);
}

// Walks the records of words[0..count) up to the end word. A record cut off
// by the end of the block is dropped.
void apply_records(const int32_t* words, int32_t count) {
  // The tag decides the record's length: three words for a car tag, two for a binding or scalar,
  // and two plus the count for the line-up. The ranges are tested from the highest tag down, so
  // their order matters.
  int32_t i = 0;
  while (i < count) {
    int32_t tag = words[i];
    if (tag == SETUP_END) break;
    if (tag >= SETUP_CARTYPE) {
      if (count - i < 3) break;
      int32_t car = words[i + 1];
      int32_t value = words[i + 2];
      i += 3;
      // A tag past the table or a car out of range is ignored, but its three words are already
      // consumed, so the walk stays in step.
      if (tag < SETUP_TAGCOUNT && kApply.offset[tag] >= 0 && car >= 0 && car < GameSetup_kMaxCars)
        store(&GameSetup_gData.cars[car], kApply.offset[tag], value);
    } else if (tag >= SETUP_FIRSTBINDING) {
      if (count - i < 2) break;
      auto word = static_cast<ControlBinding>(words[i + 1]);
      i += 2;
      // A kind no row knows is no binding.
      if ((word & 0xFF) >= Controls_kKinds) word = 0;
      Controls_Bindings[tag - SETUP_FIRSTBINDING] = word;
      Controls_SetBinding(word);
    } else if (tag == SETUP_LINEUP) {
      if (count - i < 2) break;
      int32_t n = std::max(words[i + 1], 0);
      i += 2;
      // Three lengths are kept apart: n is what the record claims, have what the block still
      // holds, kept what LINEUP can take. Surplus entries are stepped over, and a claim beyond the
      // block ends the walk before i can pass count.
      int32_t have = std::min(n, count - i);
      int32_t kept = std::min(have, GameSetup_kLineupSize);
      std::memcpy(GameSetup_gData.LINEUP, words + i, sizeof(int32_t) * static_cast<size_t>(kept));
      if (have < n) break;
      i += n;
    } else {
      // Scalars; a negative tag takes this form too and is not in the table.
      if (count - i < 2) break;
      int32_t value = words[i + 1];
      i += 2;
      if (tag > 0 && kApply.offset[tag] >= 0) store(&GameSetup_gData, kApply.offset[tag], value);
    }
  }
}

// Up to max characters of src (stopping at a zero byte), zero-padded to the
// 9-byte name.
void set_name(char* dst, const char* src, size_t max) {
  std::memset(dst, 0, GameSetup_kNameSize);
  if (!src) return;
  for (size_t k = 0; k < max && src[k]; k++) dst[k] = src[k];
}

// Runs before GameSetup_Validate, so it has to bound NUMCARS, persona and carType itself. An
// unknown persona or car type gives an empty name.
void fill_display_names() {
  int32_t n = std::clamp(GameSetup_gData.NUMCARS, 0, GameSetup_kMaxCars);
  for (int32_t i = 0; i < n; i++) {
    GameSetupCar& car = GameSetup_gData.cars[i];
    if (car.carClass == GameSetup_kHuman) {
      // Racer names exist for the first 8 cars only.
      auto* name = reinterpret_cast<const char*>(FeSettings_RacerName(Front_gSettings, i));
      set_name(car.name, name, GameSetup_kNameSize);
    } else if (car.carClass == GameSetup_kAI) {
      bool known = car.persona >= 0 && car.persona < Front_kNicknameCount;
      set_name(car.name, known ? Front_gNicknames[car.persona] : nullptr, 8);
    } else {
      bool known = car.carType >= 0 && car.carType < Cars_kCarTypes;
      set_name(car.name, known ? Cars_kCarIds[car.carType] : nullptr, 8);
    }
  }
}

// Returns 1 when it had to change the value, so that callers can add up the corrections. An
// out-of-range value becomes the fallback, not the nearest bound.
int32_t clamp_field(int32_t& v, int32_t lo, int32_t hi, int32_t fallback) {
  if (v >= lo && v <= hi) return 0;
  v = fallback;
  return 1;
}

// Moves the value to the nearest bound instead. Raising hi to lo keeps std::clamp defined when a
// computed upper bound drops below the lower one.
int32_t limit_field(int32_t& v, int32_t lo, int32_t hi) {
  if (hi < lo) hi = lo;
  return clamp_field(v, lo, hi, std::clamp(v, lo, hi));
}

// ---- Set-up exchange ------------------------------------------------------

// Pieces are collected apart from the record and taken over whole after
// checkpoint 4: the handler runs on the link's receive thread, and a piece
// that arrives late or outside an exchange must not touch a running race.
std::mutex gRecvLock;
// These three are shared with the receive thread and are touched under gRecvLock; gRecvPos counts
// the bytes gathered so far.
bool gRecvOpen;
int32_t gRecvPos;
uint8_t gRecvBuffer[sizeof(GameSetup)];

}  // namespace

// Catches what GameSetup_Validate lets through: a NUMCARS of 0 is in range there, and racers are
// not counted against the standings rows. The loop bounds NUMCARS itself, so the record need not
// be validated first.
int32_t GameSetup_Refusal(const GameSetup& s, char* why, size_t size) {
  if (s.NUMCARS < 1) {
    std::snprintf(why, size, "no cars (NUMCARS=%d)", s.NUMCARS);
    return 1;
  }
  int32_t racers = 0;
  for (int32_t i = 0; i < std::min(s.NUMCARS, GameSetup_kMaxCars); i++)
    if (s.cars[i].carClass == GameSetup_kHuman || s.cars[i].carClass == GameSetup_kAI) racers++;
  if (racers > Standings_kRows) {
    std::snprintf(why, size, "%d racers (at most %d)", racers, Standings_kRows);
    return 1;
  }
  return 0;
}

// Takes over the list and frees it. The size of the allocation bounds the walk, so a list without
// an end word still stops; a null list applies no records.
void GameSetup_Apply(void* list) {
  Input_Reset();
  int32_t bytes = list ? getmemsize(list) : 0;
  apply_records(static_cast<const int32_t*>(list), bytes / 4);
  freemem(list);

  fill_display_names();
  Controls_ResetBindings();
  if (GameSetup_gData.RACETYPE != GameSetup_kSingleRace) GameSetup_gData.SKILL = GameSetup_kExpert;
  // The host checks its own record too, so that every machine runs the
  // same one.
  GameSetup_Validate(&GameSetup_gData);
  uint8_t link = FeSettings_CommMode(Front_gSettings);
  if (link != GameSetup_kNoComm && link != GameSetup_kSplitScreen) Race_SendSetup();
  // The compatibility module's sky and fogged background read the track.
  Compat_gHooks.tracknumber = GameSetup_gData.TRACK;
}

// Returns the number of corrections. The order matters because later limits use counts already
// corrected: with NUMCARS at 5 and NUMPLAYERRACECARS at 2, a NUMOPPONENTRACECARS of 6 becomes 3.
int32_t GameSetup_Validate(GameSetup* s) {
  if (!s) return 0;
  int32_t fixed = 0;
  fixed += clamp_field(s->RACETYPE, 0, 2, GameSetup_kSingleRace);
  fixed += clamp_field(s->SKILL, 0, 1, GameSetup_kBeginner);
  fixed += clamp_field(s->STYLE, 0, 2, GameSetup_kSimStyle);
  fixed += clamp_field(s->commMode, 0, 4, GameSetup_kNoComm);
  fixed += clamp_field(s->TRACK, 0, GameSetup_kMaxTrack, 0);
  fixed += clamp_field(s->LANGUAGE, 0, GameSetup_kMaxLanguage, 0);
  fixed += clamp_field(s->VIEWDISTANCE, 0, 2, 0);
  fixed += limit_field(s->NUMCARS, 0, GameSetup_kMaxCars);
  fixed += limit_field(s->NUMSMACKABLES, 0, GameSetup_kMaxCars - s->NUMCARS);
  fixed += limit_field(s->NUMPLAYERRACECARS, 0, std::min(GameSetup_kMaxPlayers, s->NUMCARS));
  fixed += limit_field(s->NUMOPPONENTRACECARS, 0, s->NUMCARS - s->NUMPLAYERRACECARS);
  // With no player cars the upper bound is still 0 instead of -1.
  fixed += clamp_field(s->LOCALCAR, 0, std::max(s->NUMPLAYERRACECARS, 1) - 1, 0);
  for (int32_t i = 0; i < GameSetup_kMaxCars; i++) {
    GameSetupCar& car = s->cars[i];
    fixed += clamp_field(car.carType, 0, GameSetup_kMaxCarType, 0);
    fixed += clamp_field(car.persona, 0, GameSetup_kMaxPersona, 0);
    // A bad line-up entry falls back to its own index; repeated entries are not looked for.
    fixed += clamp_field(s->LINEUP[i], 0, GameSetup_kMaxCars - 1, i);
  }
  // Racer names go back into the settings, where they are terminated text.
  for (auto& name : s->racerNames) {
    if (name[GameSetup_kNameSize - 1] != 0) {
      name[GameSetup_kNameSize - 1] = 0;
      fixed++;
    }
  }
  return fixed;
}

// Runs on host and clients alike. The local bytes are saved first because a client overwrites the
// whole record with the host's.
void Race_SendSetup() {
  GameSetup& g = GameSetup_gData;
  uint8_t local[GameSetup_kLocalEnd - GameSetup_kLocalBegin];
  auto* raw = reinterpret_cast<uint8_t*>(&g);
  std::memcpy(local, raw + GameSetup_kLocalBegin, sizeof local);
  bool client = !IsHost;
  {
    std::lock_guard<std::mutex> hold(gRecvLock);
    gRecvPos = 0;
    // The buffer is opened ahead of checkpoint 3, and the host sends after passing it, so a client
    // is ready for the first piece.
    gRecvOpen = client;
  }
  PACKET_Checkpoint(11520, 3);
  if (!client) {
    if (Front_gKnockout) std::memcpy(g.knockout, Front_gKnockout, sizeof g.knockout);
    if (Front_gTournament)
      std::memcpy(g.tournament, Front_gTournament + Front_kTournamentSetupOffset, sizeof g.tournament);
    std::memcpy(g.racerNames, Front_gSettings.bytes + FeSettings_kRacerNames, sizeof g.racerNames);
    uint8_t packet[1 + GameSetup_kPieceBytes];
    packet[0] = 4;
    // Pieces carry a type byte but no position, so they must go out in record order; the last one
    // holds just the remaining bytes.
    for (int32_t at = 0; at < static_cast<int32_t>(sizeof g); at += GameSetup_kPieceBytes) {
      int32_t n = std::min<int32_t>(GameSetup_kPieceBytes, sizeof g - at);
      std::memcpy(packet + 1, raw + at, static_cast<size_t>(n));
      PACKET_Send(nullptr, packet, n + 1);
    }
  }
  PACKET_Checkpoint(3840, 4);
  if (client) {
    std::lock_guard<std::mutex> hold(gRecvLock);
    gRecvOpen = false;
    if (gRecvPos == static_cast<int32_t>(sizeof g)) {
      std::memcpy(raw, gRecvBuffer, sizeof g);
    } else if (!gLinkLost) {
      // Without the whole record this machine cannot race with the others.
      gLinkLost = 1;
      gLinkAborted = 1;
    }
  }
  // A received record carries the host's LOCALCAR, so it is replaced with this machine's own
  // number.
  g.LOCALCAR = gPlayers.self;
  std::memcpy(raw + GameSetup_kLocalBegin, local, sizeof local);
  // Has to come before the names are copied back, since it puts the closing zero on them.
  GameSetup_Validate(&g);
  if (Front_gKnockout) std::memcpy(Front_gKnockout, g.knockout, sizeof g.knockout);
  if (Front_gTournament)
    std::memcpy(Front_gTournament + Front_kTournamentSetupOffset, g.tournament, sizeof g.tournament);
  std::memcpy(Front_gSettings.bytes + FeSettings_kRacerNames, g.racerNames, sizeof g.racerNames);
}

void Race_RecvSetupChunk(CommConn*, const void* packet, int32_t length) {
  if (!packet || length <= 1) return;
  std::lock_guard<std::mutex> hold(gRecvLock);
  if (!gRecvOpen) return;
  // The first byte is the packet type and is left out. With 10 bytes of room, a packet of length
  // 33 offers 32 and 10 are kept; a full buffer takes nothing more.
  int32_t n = std::min<int32_t>(length - 1, sizeof gRecvBuffer - gRecvPos);
  if (n <= 0) return;
  std::memcpy(gRecvBuffer + gRecvPos, static_cast<const uint8_t*>(packet) + 1, static_cast<size_t>(n));
  gRecvPos += n;
}
