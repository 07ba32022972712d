// The front end's settings record: everything the player chooses, kept as
// the 684-byte little-endian image that config.dat holds byte for byte (and
// a tournament file embeds). The record is the image itself; fields are
// reached by offset with the readers and writers below, so the layout on
// disk and in memory cannot drift apart.
#pragma once

#include <cstdint>

constexpr int32_t FeSettings_kSize = 684;

struct FeSettings {
  uint8_t bytes[FeSettings_kSize];
};
static_assert(sizeof(FeSettings) == FeSettings_kSize);

// Byte offsets of every field. Sizes are in the comments; the gaps are
// unused bytes, kept as found.
enum : int32_t {
  FeSettings_kSeed = 0x000,                 // i16: random seed of the race, new at every load
  FeSettings_kTourPersonaShift = 0x004,     // i32: added to opponent personas in a tournament
  FeSettings_kBindColumn = 0x008,           // 0/1: column the split-screen bindings screen edits
  FeSettings_kCommMode = 0x009,             // byte: link mode, the GameSetup_k comm values
  FeSettings_kRaceType = 0x00A,             // 0 single, 1 tournament, 2 knockout, 3 multiplayer single
  FeSettings_kStyle = 0x00B,                // 0 simulation, 1 wild arcade, 2 arcade
  FeSettings_kStyleRestore = 0x00C,
  FeSettings_kSkill = 0x00D,                // 0 beginner, 1 expert
  FeSettings_kCatchUp = 0x00E,
  FeSettings_kKeepPlayerStats = 0x00F,
  FeSettings_kTrackIndex = 0x010,           // 0..6, 0..7 with the extra track
  FeSettings_kBestLap = 0x014,              // i32 ticks
  FeSettings_kLaps = 0x018,
  FeSettings_kLapsChoice = 0x019,           // 0..2: 4, 8, 2 laps
  FeSettings_kBackward = 0x01A,
  FeSettings_kMirrored = 0x01B,
  FeSettings_kExtraTrack = 0x01C,           // bit 0: the eighth track is offered
  FeSettings_kBonusCars = 0x01D,            // 0..3 bonus cars unlocked
  FeSettings_kExtraOption = 0x01E,
  FeSettings_kP1Car = 0x01F,                // car id 0..14
  FeSettings_kP1Transmission = 0x020,       // 0 manual, 1 automatic
  FeSettings_kP1Colour = 0x021,             // 15 bytes: colour per car id
  FeSettings_kP1Extra = 0x030,
  FeSettings_kCarPanelMode = 0x031,         // 0 picture, 1 rating graph
  FeSettings_kP1Steering = 0x032,           // tuning indices 0..2
  FeSettings_kP1FrontDownforce = 0x033,
  FeSettings_kP1RearDownforce = 0x034,
  FeSettings_kP1GearRatio = 0x035,
  FeSettings_kP1RampSteering = 0x036,
  FeSettings_kP1BrakeBias = 0x037,
  FeSettings_kP1RampGas = 0x038,
  FeSettings_kP1RampBrake = 0x039,
  FeSettings_kP2Car = 0x03A,
  FeSettings_kP2Transmission = 0x03B,
  FeSettings_kP2Colour = 0x03C,             // 15 bytes
  FeSettings_kP2Extra = 0x04B,
  FeSettings_kP2Steering = 0x04C,
  FeSettings_kP2FrontDownforce = 0x04E,
  FeSettings_kP2RearDownforce = 0x04F,
  FeSettings_kP2GearRatio = 0x050,
  FeSettings_kP2BrakeBias = 0x051,
  FeSettings_kP2RampSteering = 0x052,
  FeSettings_kP2RampGas = 0x053,
  FeSettings_kP2RampBrake = 0x054,
  FeSettings_kOpponentCar = 0x055,          // 0..11 a car, 12..14 random of a class, 15 none
  FeSettings_kOpponentMode = 0x056,         // 0 none, 1 one, 2 full field
  FeSettings_kOpponentModeRestore = 0x057,
  FeSettings_kNoTraffic = 0x058,
  FeSettings_kNoTrafficRestore = 0x059,
  FeSettings_kUnits = 0x05A,                // 0 imperial, 1 metric
  FeSettings_kLanguage = 0x05B,             // 0..5
  FeSettings_kMusicLevel = 0x05C,
  FeSettings_kRaceMusicLevel = 0x05D,
  FeSettings_kSfxLevel = 0x05E,
  FeSettings_kMonoSound = 0x05F,
  FeSettings_kSteeringResponse = 0x060,     // 0..3: full, 3/4, 1/2, 1/4
  FeSettings_kKeyMap = 0x06C,               // 10 x u32
  FeSettings_kSplitKeyMap = 0x094,          // 10 x {player one, player two} u32
  FeSettings_kRacerNames = 0x0E4,           // 8 x 9 bytes
  FeSettings_kRemote = 0x12C,               // byte
  FeSettings_kMenuMotion = 0x12D,           // 2 full menu animation, 0 none
  FeSettings_kViewSize = 0x12E,             // bytes 0x12E..0x132: display choices
  FeSettings_kGraphicsDetail = 0x12F,
  FeSettings_kViewDistance = 0x130,         // 0..2
  FeSettings_kCarDetail = 0x131,
  FeSettings_kHorizon = 0x132,
  FeSettings_kForceDevice = 0x133,          // 2 open, 0 none; set at load
  FeSettings_kForceStrength = 0x134,        // byte 0..100
  FeSettings_kCalibration = 0x136,          // 4 arrays x 2 devices x 6 axes, i16
  FeSettings_kJoyPresent = 0x196,           // 2 x i16
  FeSettings_kJoyButtons = 0x19A,           // 2 x i16
  FeSettings_kSoundQuality = 0x19E,         // 1 high, 0 low
  FeSettings_kInteractiveMusic = 0x19F,
  FeSettings_kMusicChoice = 0x1A0,          // 0..17
  FeSettings_kEightBitSound = 0x1A1,
  FeSettings_kNetOpponentCar = 0x1A2,       // as opponentCar
  FeSettings_kNetCarClass = 0x1A3,          // 0..2
  FeSettings_kLinkPort = 0x1A4,             // 0..3
  FeSettings_kNetOption = 0x1A5,
  FeSettings_kModemRecord = 0x1A8,          // u32, always 0 here: the modem choice lives elsewhere
  FeSettings_kP1Name = 0x1AC,               // 9 bytes
  FeSettings_kP2Name = 0x1B5,               // 9 bytes
  FeSettings_kPhoneNumber = 0x1BE,          // 40 bytes
  FeSettings_kPhoneEntry = 0x1E6,           // 18 bytes
  FeSettings_kNetCars = 0x1FA,              // 11 x 8 x i16
};

constexpr int32_t FeSettings_kNameSize = 9;
constexpr int32_t FeSettings_kRacerCount = 8;
constexpr int32_t FeSettings_kRacerNamesSize = FeSettings_kNameSize * FeSettings_kRacerCount;
constexpr int32_t FeSettings_kKeyMapWords = 10;
constexpr int32_t FeSettings_kPhoneNumberSize = 40;
constexpr int32_t FeSettings_kPhoneEntrySize = 18;
constexpr int32_t FeSettings_kCarIds = 15;       // race cars 0..14: twelve regular, three bonus
constexpr int32_t FeSettings_kRegularCars = 12;
constexpr int32_t FeSettings_kTracks = 7;        // without the extra track
constexpr int32_t FeSettings_kLanguages = 6;
constexpr int32_t FeSettings_kJoysticks = 2;
constexpr int32_t FeSettings_kJoyAxes = 6;
constexpr int32_t FeSettings_kNetPlayers = 8;
constexpr int32_t FeSettings_kNoCar = 36;        // netCars car id of an empty slot

extern FeSettings Front_gSettings;

// ---- Raw access --------------------------------------------------------
// Little-endian; an offset whose bytes do not all lie inside the record
// reads 0 and is not written.
uint8_t FeSettings_Byte(const FeSettings& s, int32_t offset);
int16_t FeSettings_Int16(const FeSettings& s, int32_t offset);
uint32_t FeSettings_Word32(const FeSettings& s, int32_t offset);
inline int32_t FeSettings_Int32(const FeSettings& s, int32_t offset) {
  return static_cast<int32_t>(FeSettings_Word32(s, offset));
}
void FeSettings_SetByte(FeSettings& s, int32_t offset, uint8_t v);
void FeSettings_SetInt16(FeSettings& s, int32_t offset, int16_t v);
void FeSettings_SetWord32(FeSettings& s, int32_t offset, uint32_t v);
// The byte at offset for the menu items that edit a byte field in place;
// null outside the record.
uint8_t* FeSettings_BytePtr(FeSettings& s, int32_t offset);

inline uint8_t FeSettings_CommMode(const FeSettings& s) { return FeSettings_Byte(s, FeSettings_kCommMode); }

// ---- Fields by player --------------------------------------------------
// The two players' fields lie in different orders; these give the offset
// of one player's field (player 0 or 1), -1 for any other player.
enum class FeSettings_PlayerField {
  car, transmission, colour, extra, steering, frontDownforce, rearDownforce, gearRatio, brakeBias,
  rampSteering, rampGas, rampBrake, name
};
int32_t FeSettings_PlayerOffset(int32_t player, FeSettings_PlayerField field);
// The player's colour of car id (0..14); 0 outside.
uint8_t FeSettings_Colour(const FeSettings& s, int32_t player, int32_t car);
void FeSettings_SetColour(FeSettings& s, int32_t player, int32_t car, uint8_t colour);

// The 9 bytes of racer name i (0..7), null outside.
uint8_t* FeSettings_RacerName(FeSettings& s, int32_t i);
const uint8_t* FeSettings_RacerName(const FeSettings& s, int32_t i);
// Player name (0 or 1), 9 bytes; null outside.
char* FeSettings_PlayerName(FeSettings& s, int32_t player);

// ---- Bindings ------------------------------------------------------------
// Binding word: bits 0-7 the kind, for keys bits 8-15 the scan code and
// bits 24-31 the upper-case character bound with it.
enum : uint8_t { FeSettings_kBindNone = 0, FeSettings_kBindAxis = 1, FeSettings_kBindButton = 2, FeSettings_kBindKey = 4 };
enum : int32_t {
  FeSettings_kLeft, FeSettings_kRight, FeSettings_kGas, FeSettings_kBrake, FeSettings_kLookBehind,
  FeSettings_kCycleCamera, FeSettings_kHandbrake, FeSettings_kHorn, FeSettings_kShiftUp, FeSettings_kShiftDown
};
constexpr uint32_t FeSettings_KeyBinding(uint8_t scan, uint8_t character) {
  return uint32_t{FeSettings_kBindKey} | uint32_t{scan} << 8 | uint32_t{character} << 24;
}
// Player one's control word i (0..9), and the split-screen word of player
// (0 or 1) for control i; 0 outside, and writes outside are dropped.
uint32_t FeSettings_KeyMap(const FeSettings& s, int32_t i);
uint32_t FeSettings_SplitKeyMap(const FeSettings& s, int32_t player, int32_t i);
void FeSettings_SetKeyMap(FeSettings& s, int32_t i, uint32_t word);
void FeSettings_SetSplitKeyMap(FeSettings& s, int32_t player, int32_t i, uint32_t word);

// ---- Joysticks -----------------------------------------------------------
enum : int32_t { FeSettings_kCalMin, FeSettings_kCalCentreLow, FeSettings_kCalCentreHigh, FeSettings_kCalMax };
// Calibration value of one array (FeSettings_kCal...), device 0..1, axis
// 0..5; 0 outside.
int16_t FeSettings_Calibration(const FeSettings& s, int32_t which, int32_t device, int32_t axis);
void FeSettings_SetCalibration(FeSettings& s, int32_t which, int32_t device, int32_t axis, int16_t v);
int16_t FeSettings_JoyPresent(const FeSettings& s, int32_t device);
int16_t FeSettings_JoyButtons(const FeSettings& s, int32_t device);

// ---- Multiplayer car table ------------------------------------------------
enum : int32_t {
  FeSettings_kNetCar, FeSettings_kNetTransmission, FeSettings_kNetColour, FeSettings_kNetSteering,
  FeSettings_kNetFrontDownforce, FeSettings_kNetRearDownforce, FeSettings_kNetGearRatio, FeSettings_kNetBrakeBias,
  FeSettings_kNetRampSteering, FeSettings_kNetRampGas, FeSettings_kNetRampBrake, FeSettings_kNetArrays
};
// Entry of array (FeSettings_kNet...) for player 0..7; 0 outside.
int16_t FeSettings_NetCar(const FeSettings& s, int32_t array, int32_t player);
void FeSettings_SetNetCar(FeSettings& s, int32_t array, int32_t player, int16_t v);

// ---- Cars ------------------------------------------------------------------
// Colours of car id 0..14: first, first + 1, ..., count of at least 1.
struct FeSettings_CarColours {
  uint8_t first, count;
};
extern const FeSettings_CarColours FeSettings_kCarColours[FeSettings_kCarIds];
// 1 when colour is one of car's colours (car 0..14).
int32_t FeSettings_ColourOfCar(int32_t car, int32_t colour);

// Brings every field that chooses from a fixed set (and so indexes a table
// somewhere) into its range, ends every text field with a terminator and
// keeps the settings' own rules (player cars within the unlocked cars,
// track within the offered tracks, the extra option off when not offered).
// An out-of-range choice takes its default; levels and strengths are cut to
// their maximum. Applied to every image that comes from outside.
void FeSettings_Sanitize(FeSettings& s);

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
