// The front end's settings record (the 684-byte image of the settings
// file) and the few front-end globals the race set-up reads. Only the fields
// the game flow reads have names here; the front end owns the rest of the
// record and its defaults.
#pragma once

#include <cstdint>

constexpr int32_t FeSettings_kSize = 684;

struct FeSettings {
  uint8_t bytes[FeSettings_kSize];
};
static_assert(sizeof(FeSettings) == FeSettings_kSize);

// Byte offsets of the fields read outside the front end.
enum : int32_t {
  FeSettings_kCommMode = 0x009,       // byte: link mode, the GameSetup_k comm values
  FeSettings_kBonusCars = 0x01D,      // byte: bonus cars unlocked
  FeSettings_kP1Car = 0x01F,          // byte
  FeSettings_kP2Car = 0x03A,          // byte
  FeSettings_kKeyMap = 0x06C,         // 10 x u32
  FeSettings_kSplitKeyMap = 0x094,    // 10 x {player one, player two} u32
  FeSettings_kRacerNames = 0x0E4,     // 8 x 9 bytes
  FeSettings_kRemote = 0x12C,         // byte
  FeSettings_kViewSize = 0x12E,       // bytes 0x12E..0x132: display choices
  FeSettings_kGraphicsDetail = 0x12F,
  FeSettings_kViewDistance = 0x130,
  FeSettings_kCarDetail = 0x131,
  FeSettings_kHorizon = 0x132,
  FeSettings_kForceStrength = 0x134,  // byte 0..100
  FeSettings_kP1Name = 0x1AC,         // 9 bytes
  FeSettings_kP2Name = 0x1B5,         // 9 bytes
  FeSettings_kNetCars = 0x1FA,        // 11 x 8 x i16
};

constexpr int32_t FeSettings_kNameSize = 9;
constexpr int32_t FeSettings_kRacerCount = 8;
constexpr int32_t FeSettings_kRacerNamesSize = FeSettings_kNameSize * FeSettings_kRacerCount;
constexpr int32_t FeSettings_kKeyMapWords = 10;

extern FeSettings Front_gSettings;

// Little-endian reads of the record; an offset whose bytes do not all lie
// inside the record reads 0.
uint8_t FeSettings_Byte(const FeSettings& s, int32_t offset);
int16_t FeSettings_Int16(const FeSettings& s, int32_t offset);
uint32_t FeSettings_Word32(const FeSettings& s, int32_t offset);

inline uint8_t FeSettings_CommMode(const FeSettings& s) { return FeSettings_Byte(s, FeSettings_kCommMode); }
// The 9 bytes of racer name i (0..7), null outside.
uint8_t* FeSettings_RacerName(FeSettings& s, int32_t i);
const uint8_t* FeSettings_RacerName(const FeSettings& s, int32_t i);
// Player one's control word i (0..9), and the split-screen word of player
// (0 or 1) for control i; 0 outside.
uint32_t FeSettings_KeyMap(const FeSettings& s, int32_t i);
uint32_t FeSettings_SplitKeyMap(const FeSettings& s, int32_t player, int32_t i);

// Opponent nicknames by persona (0..10), 8 characters and a terminator.
// The front end fills them; they are empty until it does.
constexpr int32_t Front_kNicknameCount = 11;
extern char Front_gNicknames[Front_kNicknameCount][FeSettings_kNameSize];

// Tournament state and knockout table: null when there is none. The link
// set-up exchange carries 16 bytes of the tournament state from
// Front_kTournamentSetupOffset and the first 18 bytes of the knockout table.
constexpr int32_t Front_kTournamentSetupOffset = 0x2B0;
constexpr int32_t Front_kTournamentSetupSize = 16;
constexpr int32_t Front_kKnockoutSetupSize = 18;
extern uint8_t* Front_gTournament;
extern uint8_t* Front_gKnockout;
