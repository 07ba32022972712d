// The race set-up record and the hand-off list that fills it.
//
// GameSetup is stored whole in replay files and sent whole to the other
// machines of a link race, so its layout is fixed byte for byte
// (little-endian, checked below). The hand-off list (FeDataStream) is a
// block of 32-bit words: records of {tag, value}, {34, count, values...},
// {binding tag, binding word} or {per-car tag, car index, value}, ended by 0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "GameSetup is a little-endian image");

struct CommConn;

// Set-up constants (also the text setup's symbols).
enum : int32_t {
  GameSetup_kSingleRace = 0,
  GameSetup_kTournament = 1,
  GameSetup_kKnockOut = 2,
  GameSetup_kBeginner = 0,
  GameSetup_kExpert = 1,
  GameSetup_kSimStyle = 0,
  GameSetup_kArcadeStyle = 2,
  GameSetup_kNoComm = 0,
  GameSetup_kSplitScreen = 1,
  GameSetup_kModem = 2,
  GameSetup_kLink = 3,
  GameSetup_kNetWork = 4,
  GameSetup_kNoForce = 0,
  GameSetup_kCyberImpact = 1,
  GameSetup_kIForce = 2,
  GameSetup_kHuman = 1,
  GameSetup_kAI = 2,
  GameSetup_kTraffic = 4,
  GameSetup_kCop = 8,
  GameSetup_kRed = 0,
  GameSetup_kGreen = 1,
  GameSetup_kBlue = 2,
  GameSetup_kManualTrans = 0,
  GameSetup_kAutoTrans = 1,
};

constexpr int32_t GameSetup_kMaxCars = 16;
constexpr int32_t GameSetup_kMaxPlayers = 8;
constexpr int32_t GameSetup_kLineupSize = 32;
constexpr int32_t GameSetup_kMaxTrack = 8;
constexpr int32_t GameSetup_kMaxLanguage = 5;
constexpr int32_t GameSetup_kMaxCarType = 56;  // last row of the car-id table
constexpr int32_t GameSetup_kMaxPersona = 10;  // last row of the nickname table
constexpr int32_t GameSetup_kNameSize = 9;

struct GameSetupCar {
  int32_t carType;
  int32_t carClass;  // 1 human, 2 computer, 4 traffic, 8 police
  int32_t Transmission;
  int32_t Colour;
  int32_t RampSteering;
  int32_t RampGas;
  int32_t RampBrake;
  int32_t FrontDownForce;
  int32_t RearDownForce;
  int32_t SteeringSensitivity;
  int32_t BrakeBias;
  int32_t GearRatio;
  int32_t persona;
  char name[GameSetup_kNameSize];  // zero-padded, not always terminated
  uint8_t reserved[3];
};

struct GameSetup {
  int32_t RACETYPE;
  int32_t NUMLAPS;
  int32_t SKILL;
  int32_t STYLE;
  int32_t commMode;
  int32_t LOCALCAR;
  int32_t CATCHUPLOGIC;
  int32_t mode;  // 0 race, 2 replay playback, 3 demo
  int32_t SGGE;
  int32_t TRACK;
  int32_t TIME;
  int32_t RANDOM;
  int32_t BACKWARD;
  int32_t MIRRORED;
  int32_t WILDARCADE;
  // Local display choices (LANGUAGE..INTERACTIVE): every machine keeps its
  // own when it takes a record from the host or a replay.
  int32_t LANGUAGE;
  int32_t units;
  int32_t BESTLAP;
  int32_t WINDOWSIZE;
  int32_t GRAPHICSDETAIL;
  int32_t FEI_CARDETAIL;
  int32_t VIEWDISTANCE;
  int32_t HORIZONDISPLAY;
  int32_t MUSICLEVEL;
  int32_t SFXLEVEL;
  int32_t INTERACTIVE;
  int32_t NUMCARS;
  int32_t NUMPLAYERRACECARS;
  int32_t NUMOPPONENTRACECARS;
  int32_t OPPONENTCARTYPE;
  GameSetupCar cars[GameSetup_kMaxCars];
  int32_t LINEUP[GameSetup_kLineupSize];
  int32_t NUMSMACKABLES;
  uint8_t tournament[16];  // link races: the front end's tournament block
  uint8_t knockout[18];    // link races: the knockout table
  char racerNames[8][GameSetup_kNameSize];  // link races
  uint8_t reserved[74];
};

static_assert(sizeof(GameSetupCar) == 64);
static_assert(offsetof(GameSetupCar, persona) == 0x30);
static_assert(offsetof(GameSetupCar, name) == 0x34);
static_assert(sizeof(GameSetup) == 1456);
static_assert(offsetof(GameSetup, commMode) == 0x010);
static_assert(offsetof(GameSetup, mode) == 0x01C);
static_assert(offsetof(GameSetup, TRACK) == 0x024);
static_assert(offsetof(GameSetup, WILDARCADE) == 0x038);
static_assert(offsetof(GameSetup, LANGUAGE) == 0x03C);
static_assert(offsetof(GameSetup, INTERACTIVE) == 0x064);
static_assert(offsetof(GameSetup, NUMCARS) == 0x068);
static_assert(offsetof(GameSetup, OPPONENTCARTYPE) == 0x074);
static_assert(offsetof(GameSetup, cars) == 0x078);
static_assert(offsetof(GameSetup, LINEUP) == 0x478);
static_assert(offsetof(GameSetup, NUMSMACKABLES) == 0x4F8);
static_assert(offsetof(GameSetup, tournament) == 0x4FC);
static_assert(offsetof(GameSetup, knockout) == 0x50C);
static_assert(offsetof(GameSetup, racerNames) == 0x51E);
static_assert(offsetof(GameSetup, reserved) == 0x566);

// The local display block.
constexpr size_t GameSetup_kLocalBegin = offsetof(GameSetup, LANGUAGE);
constexpr size_t GameSetup_kLocalEnd = offsetof(GameSetup, NUMCARS);

extern GameSetup GameSetup_gData;

// Hand-off list tags.
enum SetupTag : int32_t {
  SETUP_END = 0,
  SETUP_IMPORT = 1,  // text setup only
  SETUP_RACETYPE = 2,
  SETUP_NUMLAPS,
  SETUP_SKILL,
  SETUP_STYLE,
  SETUP_COMMMODE,
  SETUP_RAMP,  // not applied
  SETUP_LOCALCAR,
  SETUP_CATCHUPLOGIC,
  SETUP_TRACK,
  SETUP_TIME,
  SETUP_RANDOM,
  SETUP_NUMCARS,
  SETUP_REPLAY,  // not applied
  SETUP_NUMSMACKABLES,
  SETUP_NUMPLAYERRACECARS,
  SETUP_NUMOPPONENTRACECARS,
  SETUP_OPPONENTCARTYPE,
  SETUP_LANGUAGE,
  SETUP_SGGE,
  SETUP_WINDOWSIZE,
  SETUP_GRAPHICSDETAIL,
  SETUP_FEI_CARDETAIL,
  SETUP_VIEWDISTANCE,
  SETUP_HORIZONDISPLAY,
  SETUP_MUSICLEVEL,
  SETUP_SFXLEVEL,
  SETUP_INTERACTIVE,
  SETUP_BESTLAP,
  SETUP_UNITS,
  SETUP_BACKWARD,
  SETUP_MIRRORED,
  SETUP_WILDARCADE,
  SETUP_LINEUP,  // list: 34, count, values
  SETUP_FIRSTBINDING = 35,  // 88 bindings, index tag - 35
  SETUP_C1_LEFT = 35,
  SETUP_C1_RIGHT,
  SETUP_C1_GAS,
  SETUP_C1_BRAKE,
  SETUP_C1_RESERVED1,
  SETUP_C1_RESERVED2,
  SETUP_C1_HANDBRAKE = 43,
  SETUP_C1_HORN,
  SETUP_C1_SHIFTUP,
  SETUP_C1_SHIFTDOWN,
  SETUP_C2_LEFT = 47,
  SETUP_C2_RIGHT,
  SETUP_C2_GAS,
  SETUP_C2_BRAKE,
  SETUP_C2_RESERVED1,
  SETUP_C2_RESERVED2,
  SETUP_C2_HANDBRAKE = 55,
  SETUP_C2_HORN,
  SETUP_C2_SHIFTUP,
  SETUP_C2_SHIFTDOWN,
  SETUP_MAINEXIT = 59,  // interface binding 0
  SETUP_I_UP,
  SETUP_I_DOWN,
  SETUP_I_LEFT,
  SETUP_I_RIGHT,
  SETUP_I_SELECT,
  SETUP_I_PAUSE,
  SETUP_I_CAPTURE = 67,
  SETUP_I_GAMMA,
  SETUP_I_DETAIL,
  SETUP_I_SCREENSIZE,
  SETUP_I_INTERLACE,
  SETUP_I_VIEWDISTANCE,
  SETUP_I_HORIZON,
  SETUP_I_DEBUGHUD,
  SETUP_I_HUD,
  SETUP_I_REARVIEW,
  SETUP_I_MAP1,
  SETUP_I_MAP2,
  SETUP_I_HANGUP,
  SETUP_I_SFX,
  SETUP_I_MUSIC,
  SETUP_C1_LOOKBEHIND,
  SETUP_C1_CYCLECAMERA,
  SETUP_C2_LOOKBEHIND,
  SETUP_C2_CYCLECAMERA,
  SETUP_INTERFACE_KEY27,  // 86..90
  SETUP_DEBUGBASE = 91,   // debug bindings 0..31: 91..122
  SETUP_LASTBINDING = 122,
  SETUP_CARTYPE = 123,  // per-car fields: tag, car index, value
  SETUP_CARCLASS,
  SETUP_TRANSMISSION,
  SETUP_COLOUR,
  SETUP_RAMPSTEERING,
  SETUP_RAMPGAS,
  SETUP_RAMPBRAKE,
  SETUP_FRONTDOWNFORCE,
  SETUP_REARDOWNFORCE,
  SETUP_STEERINGSENSITIVITY,
  SETUP_BRAKEBIAS,
  SETUP_GEARRATIO,
  SETUP_PERSONA,
  SETUP_TAGCOUNT
};

// Applies the hand-off list (a memory block; its size bounds the walk) to
// GameSetup_gData, the bindings and the display names, frees the list, and
// runs the set-up exchange in a link race.
void GameSetup_Apply(void* list);
// 1 when a race of this set-up cannot be run (no cars, or more racers than
// the standings hold), with the reason in why.
int32_t GameSetup_Refusal(const GameSetup& s, char* why, size_t size);

// Range-checks every value of the record that indexes a table and clamps
// each one that is out of range to a safe value (0 for choices, the limit
// for counts, the car's own index for a line-up slot). Returns the number
// of values changed: 0 when the record was sound.
int32_t GameSetup_Validate(GameSetup* setup);

// The set-up exchange of a link race: the host's record goes to every
// client, which keeps its own LOCALCAR and display choices.
void Race_SendSetup();
// Packet kind 4 handler: byte 0 is the kind, then up to 98 record bytes.
// Bytes beyond the record, and pieces outside an exchange, are dropped.
void Race_RecvSetupChunk(CommConn* conn, const void* packet, int32_t length);

constexpr int32_t GameSetup_kPieceBytes = 98;
