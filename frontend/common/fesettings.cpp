/*
 * Holds the front end's settings as one byte image and gives access to it by offset. The accessors
 * for players, bindings, joysticks and the multiplayer table work out an offset, and most pass it
 * to the raw readers and writers, which check it against the record and assemble values byte by
 * byte, low byte first. A compile-time check proves that the listed fields and gaps cover the
 * image without hole or overlap. FeSettings_Sanitize repairs an image in place, and its steps run
 * in an order where later ones rely on values already brought into range.
 */
#include "frontend/common/fesettings.h"

#include <cstring>

FeSettings Front_gSettings;
char Front_gNicknames[Front_kNicknameCount][FeSettings_kNameSize];
uint8_t* Front_gTournament;
uint8_t* Front_gKnockout;

// Indexed by car id. Car 0 with {60, 6} has colours 60 to 65; a count of 0, as for car 4, leaves
// just the first colour, 30.
const FeSettings_CarColours FeSettings_kCarColours[FeSettings_kCarIds] = {
    {60, 6}, {30, 5}, {82, 5}, {66, 6}, {30, 0}, {56, 4}, {24, 6}, {51, 5},
    {42, 9}, {35, 7}, {77, 5}, {72, 5}, {30, 0}, {24, 0}, {87, 2},
};

namespace {

// The image field by field, gaps included: the offsets above must tile the
// record exactly.
struct Span {
  int32_t offset, size;
};
// Rows must stay in rising offset order, with each gap as a row of its own. A new field placed in
// a gap has to split that row: the gap at 0x061 is 11 bytes long and ends where the key map
// starts, at 0x06C.
constexpr Span kLayout[] = {
    {FeSettings_kSeed, 2}, {0x002, 2}, {FeSettings_kTourPersonaShift, 4},
    {FeSettings_kBindColumn, 1}, {FeSettings_kCommMode, 1}, {FeSettings_kRaceType, 1}, {FeSettings_kStyle, 1},
    {FeSettings_kStyleRestore, 1}, {FeSettings_kSkill, 1}, {FeSettings_kCatchUp, 1},
    {FeSettings_kKeepPlayerStats, 1}, {FeSettings_kTrackIndex, 1}, {0x011, 3}, {FeSettings_kBestLap, 4},
    {FeSettings_kLaps, 1}, {FeSettings_kLapsChoice, 1}, {FeSettings_kBackward, 1}, {FeSettings_kMirrored, 1},
    {FeSettings_kExtraTrack, 1}, {FeSettings_kBonusCars, 1}, {FeSettings_kExtraOption, 1},
    {FeSettings_kP1Car, 1}, {FeSettings_kP1Transmission, 1}, {FeSettings_kP1Colour, FeSettings_kCarIds},
    {FeSettings_kP1Extra, 1}, {FeSettings_kCarPanelMode, 1}, {FeSettings_kP1Steering, 1},
    {FeSettings_kP1FrontDownforce, 1}, {FeSettings_kP1RearDownforce, 1}, {FeSettings_kP1GearRatio, 1},
    {FeSettings_kP1RampSteering, 1}, {FeSettings_kP1BrakeBias, 1}, {FeSettings_kP1RampGas, 1},
    {FeSettings_kP1RampBrake, 1}, {FeSettings_kP2Car, 1}, {FeSettings_kP2Transmission, 1},
    {FeSettings_kP2Colour, FeSettings_kCarIds}, {FeSettings_kP2Extra, 1}, {FeSettings_kP2Steering, 1}, {0x04D, 1},
    {FeSettings_kP2FrontDownforce, 1}, {FeSettings_kP2RearDownforce, 1}, {FeSettings_kP2GearRatio, 1},
    {FeSettings_kP2BrakeBias, 1}, {FeSettings_kP2RampSteering, 1}, {FeSettings_kP2RampGas, 1},
    {FeSettings_kP2RampBrake, 1}, {FeSettings_kOpponentCar, 1}, {FeSettings_kOpponentMode, 1},
    {FeSettings_kOpponentModeRestore, 1}, {FeSettings_kNoTraffic, 1}, {FeSettings_kNoTrafficRestore, 1},
    {FeSettings_kUnits, 1}, {FeSettings_kLanguage, 1}, {FeSettings_kMusicLevel, 1},
    {FeSettings_kRaceMusicLevel, 1}, {FeSettings_kSfxLevel, 1}, {FeSettings_kMonoSound, 1},
    {FeSettings_kSteeringResponse, 1}, {0x061, 11}, {FeSettings_kKeyMap, 4 * FeSettings_kKeyMapWords},
    {FeSettings_kSplitKeyMap, 8 * FeSettings_kKeyMapWords}, {FeSettings_kRacerNames, FeSettings_kRacerNamesSize},
    {FeSettings_kRemote, 1}, {FeSettings_kMenuMotion, 1}, {FeSettings_kViewSize, 1},
    {FeSettings_kGraphicsDetail, 1}, {FeSettings_kViewDistance, 1}, {FeSettings_kCarDetail, 1},
    {FeSettings_kHorizon, 1}, {FeSettings_kForceDevice, 1}, {FeSettings_kForceStrength, 1}, {0x135, 1},
    {FeSettings_kCalibration, 4 * FeSettings_kJoysticks * FeSettings_kJoyAxes * 2},
    {FeSettings_kJoyPresent, 2 * FeSettings_kJoysticks}, {FeSettings_kJoyButtons, 2 * FeSettings_kJoysticks},
    {FeSettings_kSoundQuality, 1}, {FeSettings_kInteractiveMusic, 1}, {FeSettings_kMusicChoice, 1},
    {FeSettings_kEightBitSound, 1}, {FeSettings_kNetOpponentCar, 1}, {FeSettings_kNetCarClass, 1},
    {FeSettings_kLinkPort, 1}, {FeSettings_kNetOption, 1}, {0x1A6, 2}, {FeSettings_kModemRecord, 4},
    {FeSettings_kP1Name, FeSettings_kNameSize}, {FeSettings_kP2Name, FeSettings_kNameSize},
    {FeSettings_kPhoneNumber, FeSettings_kPhoneNumberSize}, {FeSettings_kPhoneEntry, FeSettings_kPhoneEntrySize},
    {0x1F8, 2}, {FeSettings_kNetCars, FeSettings_kNetArrays * FeSettings_kNetPlayers * 2}, {0x2AA, 2},
};

// at is the end of the rows seen so far, so a row starting elsewhere means a hole or an overlap.
// The seed ends at 2, the gap after it at 4, where the persona shift begins; the last gap, 0x2AA
// plus 2, ends at 684.
constexpr bool tiles() {
  int32_t at = 0;
  for (const Span& s : kLayout) {
    if (s.offset != at) return false;
    at += s.size;
  }
  return at == FeSettings_kSize;
}
static_assert(tiles(), "settings fields must tile the 684-byte image");

// Subtracting n from the size instead of adding it to offset avoids overflow for huge offsets. For
// n = 4 the last accepted offset is 680. Negative offsets fail too, which lets helpers hand on -1
// for a bad index.
bool inside(int32_t offset, int32_t n) { return offset >= 0 && offset <= FeSettings_kSize - n; }

// Columns follow the order of FeSettings_PlayerField, and a new field there needs a column in both
// rows. The table is needed because no fixed distance separates the players' fields: player one's
// steering ramp comes before the brake bias, player two's after it.
constexpr int32_t kPlayerOffsets[2][13] = {
    {FeSettings_kP1Car, FeSettings_kP1Transmission, FeSettings_kP1Colour, FeSettings_kP1Extra,
     FeSettings_kP1Steering, FeSettings_kP1FrontDownforce, FeSettings_kP1RearDownforce, FeSettings_kP1GearRatio,
     FeSettings_kP1BrakeBias, FeSettings_kP1RampSteering, FeSettings_kP1RampGas, FeSettings_kP1RampBrake,
     FeSettings_kP1Name},
    {FeSettings_kP2Car, FeSettings_kP2Transmission, FeSettings_kP2Colour, FeSettings_kP2Extra,
     FeSettings_kP2Steering, FeSettings_kP2FrontDownforce, FeSettings_kP2RearDownforce, FeSettings_kP2GearRatio,
     FeSettings_kP2BrakeBias, FeSettings_kP2RampSteering, FeSettings_kP2RampGas, FeSettings_kP2RampBrake,
     FeSettings_kP2Name},
};

}  // namespace

uint8_t FeSettings_Byte(const FeSettings& s, int32_t offset) {
  return inside(offset, 1) ? s.bytes[offset] : 0;
}

int16_t FeSettings_Int16(const FeSettings& s, int32_t offset) {
  if (!inside(offset, 2)) return 0;
  // The bytes are joined as an int and then narrowed, which restores the sign: FF FF reads as -1.
  return static_cast<int16_t>(s.bytes[offset] | s.bytes[offset + 1] << 8);
}

uint32_t FeSettings_Word32(const FeSettings& s, int32_t offset) {
  if (!inside(offset, 4)) return 0;
  const uint8_t* p = s.bytes + offset;
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never reaches
  // the sign bit of an int.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void FeSettings_SetByte(FeSettings& s, int32_t offset, uint8_t v) {
  if (inside(offset, 1)) s.bytes[offset] = v;
}

void FeSettings_SetInt16(FeSettings& s, int32_t offset, int16_t v) {
  if (!inside(offset, 2)) return;
  uint16_t u = static_cast<uint16_t>(v);
  s.bytes[offset] = static_cast<uint8_t>(u);
  s.bytes[offset + 1] = static_cast<uint8_t>(u >> 8);
}

void FeSettings_SetWord32(FeSettings& s, int32_t offset, uint32_t v) {
  if (!inside(offset, 4)) return;
  // Low byte first whatever the processor's own order: 0x12345678 is stored as 78 56 34 12.
  for (int32_t k = 0; k < 4; k++) s.bytes[offset + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The pointer leads straight into the record, so writes through it skip the bounds check, and just
// the one byte at offset is covered by it.
uint8_t* FeSettings_BytePtr(FeSettings& s, int32_t offset) { return inside(offset, 1) ? s.bytes + offset : nullptr; }

int32_t FeSettings_PlayerOffset(int32_t player, FeSettings_PlayerField field) {
  int32_t f = static_cast<int32_t>(field);
  if (player < 0 || player > 1 || f < 0 || f >= 13) return -1;
  return kPlayerOffsets[player][f];
}

uint8_t FeSettings_Colour(const FeSettings& s, int32_t player, int32_t car) {
  if (car < 0 || car >= FeSettings_kCarIds) return 0;
  return FeSettings_Byte(s, FeSettings_PlayerOffset(player, FeSettings_PlayerField::colour) + car);
}

void FeSettings_SetColour(FeSettings& s, int32_t player, int32_t car, uint8_t colour) {
  int32_t base = FeSettings_PlayerOffset(player, FeSettings_PlayerField::colour);
  // The base is tested before car is added, because -1 plus a car id of 1 or more would look like
  // a real offset.
  if (base < 0 || car < 0 || car >= FeSettings_kCarIds) return;
  s.bytes[base + car] = colour;
}

uint8_t* FeSettings_RacerName(FeSettings& s, int32_t i) {
  if (i < 0 || i >= FeSettings_kRacerCount) return nullptr;
  // Names lie 9 bytes apart inside the record, so name 2 starts at 0x0E4 + 18 = 0x0F6. The caller
  // gets a pointer into s, not a copy.
  return s.bytes + FeSettings_kRacerNames + FeSettings_kNameSize * i;
}

const uint8_t* FeSettings_RacerName(const FeSettings& s, int32_t i) {
  // Dropping const is harmless here because the other overload just computes an address, and the
  // return type puts const back.
  return FeSettings_RacerName(const_cast<FeSettings&>(s), i);
}

char* FeSettings_PlayerName(FeSettings& s, int32_t player) {
  int32_t at = FeSettings_PlayerOffset(player, FeSettings_PlayerField::name);
  return at < 0 ? nullptr : reinterpret_cast<char*>(s.bytes + at);
}

uint32_t FeSettings_KeyMap(const FeSettings& s, int32_t i) {
  if (i < 0 || i >= FeSettings_kKeyMapWords) return 0;
  return FeSettings_Word32(s, FeSettings_kKeyMap + 4 * i);
}

uint32_t FeSettings_SplitKeyMap(const FeSettings& s, int32_t player, int32_t i) {
  if (player < 0 || player > 1 || i < 0 || i >= FeSettings_kKeyMapWords) return 0;
  // The two players' words alternate control by control, 8 bytes per control. Control 3 of player
  // 1 is at 0x094 + 24 + 4 = 0x0B0.
  return FeSettings_Word32(s, FeSettings_kSplitKeyMap + 8 * i + 4 * player);
}

void FeSettings_SetKeyMap(FeSettings& s, int32_t i, uint32_t word) {
  if (i < 0 || i >= FeSettings_kKeyMapWords) return;
  FeSettings_SetWord32(s, FeSettings_kKeyMap + 4 * i, word);
}

void FeSettings_SetSplitKeyMap(FeSettings& s, int32_t player, int32_t i, uint32_t word) {
  if (player < 0 || player > 1 || i < 0 || i >= FeSettings_kKeyMapWords) return;
  FeSettings_SetWord32(s, FeSettings_kSplitKeyMap + 8 * i + 4 * player, word);
}

namespace {
// Position of one calibration value, ordered by array, then device, then axis, 2 bytes each. Array
// 1, device 1, axis 2 is entry 12 + 6 + 2 = 20, so offset 0x136 + 40 = 0x15E. A bad index gives
// -1, which the 16-bit accessors turn into a read of 0 or a dropped write.
int32_t calibrationoffset(int32_t which, int32_t device, int32_t axis) {
  if (which < 0 || which > 3 || device < 0 || device >= FeSettings_kJoysticks || axis < 0 ||
      axis >= FeSettings_kJoyAxes)
    return -1;
  return FeSettings_kCalibration + 2 * (FeSettings_kJoysticks * FeSettings_kJoyAxes * which + FeSettings_kJoyAxes * device + axis);
}

// Eight players' values stand together for each array: array 2, player 3 is entry 19, at 0x1FA +
// 38 = 0x220. As above, -1 marks a bad index and is caught by the raw accessors.
int32_t netoffset(int32_t array, int32_t player) {
  if (array < 0 || array >= FeSettings_kNetArrays || player < 0 || player >= FeSettings_kNetPlayers) return -1;
  return FeSettings_kNetCars + 2 * (FeSettings_kNetPlayers * array + player);
}
}  // namespace

int16_t FeSettings_Calibration(const FeSettings& s, int32_t which, int32_t device, int32_t axis) {
  return FeSettings_Int16(s, calibrationoffset(which, device, axis));
}

void FeSettings_SetCalibration(FeSettings& s, int32_t which, int32_t device, int32_t axis, int16_t v) {
  FeSettings_SetInt16(s, calibrationoffset(which, device, axis), v);
}

int16_t FeSettings_JoyPresent(const FeSettings& s, int32_t device) {
  // The record check alone would not catch a bad device: device 2 would land on the button fields
  // at 0x19A.
  if (device < 0 || device >= FeSettings_kJoysticks) return 0;
  return FeSettings_Int16(s, FeSettings_kJoyPresent + 2 * device);
}

int16_t FeSettings_JoyButtons(const FeSettings& s, int32_t device) {
  // Likewise device 2 would read the sound quality byte at 0x19E.
  if (device < 0 || device >= FeSettings_kJoysticks) return 0;
  return FeSettings_Int16(s, FeSettings_kJoyButtons + 2 * device);
}

int16_t FeSettings_NetCar(const FeSettings& s, int32_t array, int32_t player) {
  return FeSettings_Int16(s, netoffset(array, player));
}

void FeSettings_SetNetCar(FeSettings& s, int32_t array, int32_t player, int16_t v) {
  FeSettings_SetInt16(s, netoffset(array, player), v);
}

int32_t FeSettings_ColourOfCar(int32_t car, int32_t colour) {
  if (car < 0 || car >= FeSettings_kCarIds) return 0;
  const FeSettings_CarColours& c = FeSettings_kCarColours[car];
  // Car 0 accepts 60 to 65 and refuses 66. A stored count of 0 is taken as 1, so each car has at
  // least one valid colour for FeSettings_Sanitize to fall back on.
  int32_t count = c.count ? c.count : 1;
  return colour >= c.first && colour < c.first + count ? 1 : 0;
}

namespace {

// A choice byte above max takes fallback.
struct Choice {
  int32_t offset;
  uint8_t max, fallback;
};
// The bytes are unsigned, so an upper bound is enough. The fallback is not the nearest legal
// value: an opponent car of 16 becomes 12, not 15. A new choice field that indexes a table needs a
// row here.
constexpr Choice kChoices[] = {
    {FeSettings_kBindColumn, 1, 0},        {FeSettings_kRaceType, 3, 0},
    {FeSettings_kStyle, 2, 1},             {FeSettings_kSkill, 1, 0},
    {FeSettings_kLapsChoice, 2, 0},        {FeSettings_kBonusCars, 3, 0},
    {FeSettings_kP1Transmission, 1, 1},    {FeSettings_kP2Transmission, 1, 1},
    {FeSettings_kCarPanelMode, 1, 0},      {FeSettings_kP1Steering, 2, 1},
    {FeSettings_kP1FrontDownforce, 2, 0},  {FeSettings_kP1RearDownforce, 2, 0},
    {FeSettings_kP1GearRatio, 2, 1},       {FeSettings_kP1BrakeBias, 2, 1},
    {FeSettings_kP2Steering, 2, 1},        {FeSettings_kP2FrontDownforce, 2, 0},
    {FeSettings_kP2RearDownforce, 2, 0},   {FeSettings_kP2GearRatio, 2, 1},
    {FeSettings_kP2BrakeBias, 2, 1},       {FeSettings_kOpponentCar, 15, 12},
    {FeSettings_kOpponentMode, 2, 2},      {FeSettings_kUnits, 1, 0},
    {FeSettings_kLanguage, FeSettings_kLanguages - 1, 0},
    {FeSettings_kSteeringResponse, 3, 0},  {FeSettings_kViewDistance, 2, 0},
    {FeSettings_kSoundQuality, 1, 1},      {FeSettings_kMusicChoice, 17, 0},
    {FeSettings_kNetOpponentCar, 15, 8},   {FeSettings_kNetCarClass, 2, 0},
    {FeSettings_kLinkPort, 3, 3},
};

// netCars arrays that hold a tuning index, with their neutral index.
struct NetChoice {
  int32_t array, fallback;
};
// FeSettings_Sanitize accepts 0 to 2 in these arrays and puts the fallback in place of anything
// else, for each of the eight players.
constexpr NetChoice kNetChoices[] = {
    {FeSettings_kNetSteering, 1},   {FeSettings_kNetFrontDownforce, 0}, {FeSettings_kNetRearDownforce, 0},
    {FeSettings_kNetGearRatio, 1},  {FeSettings_kNetBrakeBias, 1},
};

// Overwrites the field's last byte, so a shorter text stays as it was and one that fills the field
// loses its last character. There is no bounds check; callers pass the constant field positions.
void terminate(FeSettings& s, int32_t offset, int32_t size) { s.bytes[offset + size - 1] = 0; }

}  // namespace

// Works in place and leaves values already in range alone. The choice table has to be applied
// first, because the car limit further down uses the race type and the bonus car count.
void FeSettings_Sanitize(FeSettings& s) {
  for (const Choice& c : kChoices)
    if (s.bytes[c.offset] > c.max) s.bytes[c.offset] = c.fallback;
  // A strength is cut to the limit instead of taking a default: 150 becomes 100.
  if (s.bytes[FeSettings_kForceStrength] > 100) s.bytes[FeSettings_kForceStrength] = 100;

  // Persona shift: the opponent persona is reduced modulo 11, so only the
  // residue matters; a negative one would index before the table.
  int32_t shift = FeSettings_Int32(s, FeSettings_kTourPersonaShift) % Front_kNicknameCount;
  // The remainder keeps the sign of the dividend in C++: -3 stays -3 and becomes 8 here, the same
  // residue modulo 11.
  if (shift < 0) shift += Front_kNicknameCount;
  FeSettings_SetWord32(s, FeSettings_kTourPersonaShift, static_cast<uint32_t>(shift));

  // Only bit 0 counts, so the limit is 7 or 8 tracks and the highest index kept is 6 or 7.
  int32_t tracks = FeSettings_kTracks + (s.bytes[FeSettings_kExtraTrack] & 1);
  if (s.bytes[FeSettings_kTrackIndex] >= tracks) s.bytes[FeSettings_kTrackIndex] = 0;
  // Bonus cars are offered in single races only.
  int32_t cars = FeSettings_kRegularCars;
  // The bonus count is at most 3 by now, so the limit cannot pass 12 + 3 = 15, the number of car
  // ids. With two bonus cars, car 13 is kept in a single race but becomes 0 in a tournament.
  if (s.bytes[FeSettings_kRaceType] == 0) cars += s.bytes[FeSettings_kBonusCars];
  for (int32_t player = 0; player < 2; player++) {
    int32_t carAt = FeSettings_PlayerOffset(player, FeSettings_PlayerField::car);
    if (s.bytes[carAt] >= cars) s.bytes[carAt] = 0;
    // Colours of all car ids are checked, not just the chosen car's, so a later change of car also
    // finds a valid colour.
    for (int32_t car = 0; car < FeSettings_kCarIds; car++)
      if (!FeSettings_ColourOfCar(car, FeSettings_Colour(s, player, car)))
        FeSettings_SetColour(s, player, car, FeSettings_kCarColours[car].first);
  }
  if (s.bytes[FeSettings_kExtraOption] == 0) {
    s.bytes[FeSettings_kP1Extra] = 0;
    s.bytes[FeSettings_kP2Extra] = 0;
  }

  for (int32_t p = 0; p < FeSettings_kNetPlayers; p++) {
    int16_t car = FeSettings_NetCar(s, FeSettings_kNetCar, p);
    // The empty-slot id 36 lies outside the car ids but must survive, or an unused slot would turn
    // into a player with car 0.
    if (car != FeSettings_kNoCar && (car < 0 || car >= FeSettings_kCarIds)) {
      car = 0;
      FeSettings_SetNetCar(s, FeSettings_kNetCar, p, car);
    }
    int16_t t = FeSettings_NetCar(s, FeSettings_kNetTransmission, p);
    // These are signed 16-bit entries, so unlike the byte choices they need a test below zero as
    // well.
    if (t < 0 || t > 1) FeSettings_SetNetCar(s, FeSettings_kNetTransmission, p, 1);
    for (const NetChoice& c : kNetChoices) {
      int16_t v = FeSettings_NetCar(s, c.array, p);
      if (v < 0 || v > 2) FeSettings_SetNetCar(s, c.array, p, static_cast<int16_t>(c.fallback));
    }
  }

  // Ends each 9-byte name separately, so reading one name as text cannot run on into the next.
  for (int32_t i = 0; i < FeSettings_kRacerCount; i++)
    terminate(s, FeSettings_kRacerNames + FeSettings_kNameSize * i, FeSettings_kNameSize);
  terminate(s, FeSettings_kP1Name, FeSettings_kNameSize);
  terminate(s, FeSettings_kP2Name, FeSettings_kNameSize);
  terminate(s, FeSettings_kPhoneNumber, FeSettings_kPhoneNumberSize);
  terminate(s, FeSettings_kPhoneEntry, FeSettings_kPhoneEntrySize);
}
