/*
 * Keeps a running tournament in one heap block laid out exactly like its save file, so saving and
 * loading copy the block whole. The functions that read or change it work by byte offset and give
 * 0 or do nothing while there is no block. Marking tracks drives the race count. Points drive the
 * starting places, which live outside the block and so are worked out again after a load. A file
 * is checked in a local buffer before any of it reaches the block or the live settings.
 */
#include "frontend/common/tournament.h"

#include <cstring>
#include <initializer_list>

#include "frontend/common/fesettings.h"
#include "frontend/common/handoff.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

namespace {

// The most points one racer can have: seven wins.
constexpr int32_t kMostPoints = 7 * 30;

// The cast restores the sign, so the bytes FF FF read as -1; Tournament_CheckFile needs this to
// refuse negative points.
int16_t get16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, int32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

int32_t bits(uint8_t mask) {
  int32_t n = 0;
  // Each pass clears the lowest set bit, so the loop runs once per set bit: 0x16, 0x14, 0x10, then
  // 0 gives 3.
  for (; mask; mask &= uint8_t(mask - 1)) n++;
  return n;
}

}  // namespace

// A block that already exists is wiped and reused, not allocated again. The places are reset even
// when the allocation yields nothing.
void Tournament_Create() {
  if (!Front_gTournament) Front_gTournament = static_cast<uint8_t*>(allocmem("tournament", Tournament_kSize, 0));
  if (Front_gTournament) std::memset(Front_gTournament, 0, Tournament_kSize);
  for (int32_t i = 0; i < Tournament_kRacers; i++) Front_gTournamentPlaces[i] = uint8_t(i);
}

void Tournament_Begin() {
  Tournament_Create();
  if (!Front_gTournament) return;
  // Drawn into the live settings before the copy below, so that the record carries the same value.
  FeSettings_SetWord32(Front_gSettings, FeSettings_kTourPersonaShift, Front_NextRandomByte() % 11);
  std::memcpy(Front_gTournament + Tournament_kSettingsOffset, Front_gSettings.bytes, FeSettings_kSize);
}

void Tournament_End() {
  if (Front_gTournament) freemem(Front_gTournament);
  Front_gTournament = nullptr;
}

int32_t Tournament_RacesDone() {
  return Front_gTournament ? get16(Front_gTournament + Tournament_kRacesDoneOffset) : 0;
}

int32_t Tournament_Points(int32_t racer) {
  if (!Front_gTournament || racer < 0 || racer >= Tournament_kRacers) return 0;
  return get16(Front_gTournament + Tournament_kPointsOffset + 2 * racer);
}

void Tournament_AddPoints(int32_t racer, int32_t points) {
  if (!Front_gTournament || racer < 0 || racer >= Tournament_kRacers) return;
  put16(Front_gTournament + Tournament_kPointsOffset + 2 * racer, Tournament_Points(racer) + points);
}

uint8_t Tournament_TrackMask() { return Front_gTournament ? Front_gTournament[Tournament_kTrackMaskOffset] : 0; }

uint8_t Tournament_TrackBit(int32_t statIndex) {
  static const uint8_t kBits[8] = {0x01, 0x02, 0x10, 0x04, 0x08, 0x20, 0x40, 0x80};
  return statIndex >= 0 && statIndex < 8 ? kBits[statIndex] : 0;
}

// The count is taken from the mask, not incremented, so marking a track twice counts it once: mask
// 0x03 with index 2 becomes 0x13, three races. An index outside 0..7 adds no bit.
void Tournament_MarkTrack(int32_t statIndex) {
  if (!Front_gTournament) return;
  uint8_t& mask = Front_gTournament[Tournament_kTrackMaskOffset];
  mask |= Tournament_TrackBit(statIndex);
  put16(Front_gTournament + Tournament_kRacesDoneOffset, bits(mask));
}

int32_t Tournament_CheckFile(const uint8_t* b, int32_t size) {
  if (!b || size != Tournament_kSize || get16(b) != Tournament_kSize) return 0;
  for (int32_t at : {2, 3, 706, 707, 709, 710, 711})
    if (b[at]) return 0;
  for (int32_t i = 0; i < Tournament_kRacers; i++) {
    const int32_t p = get16(b + Tournament_kPointsOffset + 2 * i);
    if (p < 0 || p > kMostPoints) return 0;
  }
  if (get16(b + Tournament_kRacesDoneOffset) != bits(b[Tournament_kTrackMaskOffset])) return 0;
  // The settings copy: a choice out of range marks a file of another kind.
  FeSettings copy, sane;
  std::memcpy(copy.bytes, b + Tournament_kSettingsOffset, FeSettings_kSize);
  // The mode has no fallback of its own in the settings' rules.
  if (copy.bytes[FeSettings_kCommMode] > 4) return 0;
  sane = copy;
  // Sanitizing a second copy and comparing finds bad choices without repeating the settings' rules
  // here: a byte that the call changed was out of range.
  FeSettings_Sanitize(sane);
  for (int32_t at : {FeSettings_kCommMode, FeSettings_kStyle, FeSettings_kTrackIndex, FeSettings_kUnits,
                     FeSettings_kP1Car, FeSettings_kP1Transmission})
    if (copy.bytes[at] != sane.bytes[at]) return 0;
  const uint8_t car = copy.bytes[FeSettings_kP1Car];
  // The car is tested first because it is the index of the colour byte.
  return car < FeSettings_kCarIds && copy.bytes[FeSettings_kP1Colour + car] == sane.bytes[FeSettings_kP1Colour + car];
}

int32_t Tournament_Save(const char* name) {
  if (!Front_gTournament || !name) return 0;
  std::memcpy(Front_gTournament + Tournament_kSettingsOffset, Front_gSettings.bytes, FeSettings_kSize);
  // The modem choice is a run-time value: never written out.
  std::memset(Front_gTournament + Tournament_kSettingsOffset + FeSettings_kModemRecord, 0, 4);
  // Tournament_Create leaves this word zero, and Tournament_CheckFile refuses a file without it.
  put16(Front_gTournament, Tournament_kSize);
  return savefilewhole(name, Front_gTournament, Tournament_kSize) == Tournament_kSize;
}

int32_t Tournament_Load(const char* name) {
  uint8_t image[Tournament_kSize];
  const bool fits = name && filesize(name) == Tournament_kSize;
  if (!fits || !loadfileadr(name, image, Tournament_kSize) || !Tournament_CheckFile(image, Tournament_kSize)) {
    Tournament_End();
    return 0;
  }
  Tournament_Create();
  if (!Front_gTournament) return 0;
  std::memcpy(Front_gTournament, image, Tournament_kSize);
  const uint8_t* saved = image + Tournament_kSettingsOffset;
  uint8_t* live = Front_gSettings.bytes;
  // Only the choices that Tournament_CheckFile compared are taken over; the player's other live
  // settings stay as they are.
  for (int32_t at : {FeSettings_kCommMode, FeSettings_kStyle, FeSettings_kTrackIndex, FeSettings_kUnits,
                     FeSettings_kP1Car, FeSettings_kP1Transmission})
    live[at] = saved[at];
  const uint8_t car = saved[FeSettings_kP1Car];
  live[FeSettings_kP1Colour + car] = saved[FeSettings_kP1Colour + car];
  live[FeSettings_kRaceType] = 1;
  Tournament_PlacesFromPoints();
  return 1;
}

// Counting the racers that go before each one gives every slot a different place. Points 30, 0,
// 10, 10, 0, 0, 0, 0 give places 7, 0, 5, 6, 1, 2, 3, 4.
void Tournament_PlacesFromPoints() {
  // Stable: a racer goes after every racer with fewer points and every
  // earlier racer with as many.
  for (int32_t i = 0; i < Tournament_kRacers; i++) {
    int32_t place = 0;
    for (int32_t j = 0; j < Tournament_kRacers; j++) {
      const int32_t a = Tournament_Points(j), b = Tournament_Points(i);
      if (a < b || (a == b && j < i)) place++;
    }
    Front_gTournamentPlaces[i] = uint8_t(place);
  }
}
