// The front end's screen file ("screens.dat" in the art folder): every menu
// page with its items, and the writer that builds it.
//
// Layout, little-endian:
//   0  "FSCR", u16 version 1, u16 screen count
//   8  screens, each: u16 id, i16 handler, char bank[12] (empty: keep the
//      loaded bank), char background[4] (zeros: none), u16 item count,
//      then its items, each 20 bytes: u8 kind (0 label, 1 graphic, 2 text),
//      u8 flags, u8 value kind, u8 layout (0 always, 1 with the extra
//      option, 2 without), i16 text, i16 target (0 none, below 0 a result
//      code, else the screen id + 1), i16 setting (byte offset into the
//      settings record, -1 none; the player 1 or 2 for colour items),
//      u8 value count, u8 0, char normal[4], char highlight[4]; then the
//      value texts, i16 each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fescreens {

// Screen ids, in file order.
enum Id : int16_t {
  kLink, kModem, kNetworkTransport, kRace, kPlayerStats, kTrackSelect, kRecordsViewer, kTrackRecords, kTrack,
  kPlayer1Tuning, kPlayer2Tuning, kCarSelect, kCredits, kCarHistory, kShowcase, kPlayer1Car, kPlayer2Car,
  kOpponent, kAudio, kKeys, kSplitKeys, kSteeringResponse, kForceFeedback, kControls, kDetail, kFiles, kOptions,
  kKnockoutFinal, kKnockoutResults, kTournamentFinal, kStandings, kLapTimes, kSummary, kVictory, kMainMenu,
  kMultiplayer, kCalibrate, kScreenCount
};

enum : uint8_t { kLabel = 0, kGraphic = 1, kText = 2 };
enum : uint8_t { kGreyed = 1, kDots = 2, kColon = 4, kAccept = 8, kCancel = 16 };

struct Item {
  uint8_t kind = kText;
  uint8_t flags = 0;
  uint8_t valueKind = 0;
  uint8_t layout = 0;
  int16_t text = 0;
  int16_t target = 0;
  int16_t setting = -1;
  std::string normal, highlight;  // graphic items: 4-character shape names
  std::vector<int16_t> values;
};

struct Screen {
  int16_t id = 0;
  int16_t handler = 0;
  std::string bank;
  std::string background;
  std::vector<Item> items;
};

// The front end's pages.
std::vector<Screen> screens();
std::vector<uint8_t> build(const std::vector<Screen>& screens);

}  // namespace fescreens
