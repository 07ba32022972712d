/*
 * Describes the front end's menu pages as data and packs them into the bytes of the screen file.
 * Small helpers make single items, larger ones assemble the pages that come in pairs, and
 * screens() puts them together in the order of the Id enum. build() then writes that list from
 * front to back. Items carry text ids and not words, so a change here has to agree with the text
 * table, whose writer walks this same list to place the texts.
 */
#include "tools/lib/fescreens.h"

#include <cstring>

#include "tools/lib/bytes.h"

namespace fescreens {

namespace {

// Settings record offsets the items edit.
enum : int16_t {
  // These byte offsets go into the file as they stand, so they have to match the settings record.
  // The key maps show how closely the fields sit: ten bindings of 4 bytes from kKeyMap at 0x06C
  // end at 0x094, just where kSplitKeyMap begins.
  kCommMode = 0x009, kRaceType = 0x00A, kStyle = 0x00B, kSkill = 0x00D, kCatchUp = 0x00E, kKeepStats = 0x00F,
  kTrackIndex = 0x010, kLapsChoice = 0x019, kBackward = 0x01A, kMirrored = 0x01B, kP1Car = 0x01F,
  kP1Transmission = 0x020, kP1Extra = 0x030, kCarPanelMode = 0x031, kP1FrontDownforce = 0x033,
  kP1RearDownforce = 0x034, kP1GearRatio = 0x035, kP1BrakeBias = 0x037, kP2Car = 0x03A, kP2Transmission = 0x03B,
  kP2Extra = 0x04B, kP2FrontDownforce = 0x04E, kP2RearDownforce = 0x04F, kP2GearRatio = 0x050,
  kP2BrakeBias = 0x051, kOpponentCar = 0x055, kOpponentMode = 0x056, kNoTraffic = 0x058, kUnits = 0x05A,
  kMusicLevel = 0x05C, kRaceMusicLevel = 0x05D, kSfxLevel = 0x05E, kMonoSound = 0x05F,
  kResponse = 0x060, kKeyMap = 0x06C, kSplitKeyMap = 0x094, kViewDistance = 0x130, kCarDetail = 0x131,
  kHorizon = 0x132, kForceStrength = 0x134, kSoundQuality = 0x19E, kInteractiveMusic = 0x19F,
  kMusicChoice = 0x1A0, kEightBitSound = 0x1A1, kNetOpponentCar = 0x1A2, kNetCarClass = 0x1A3,
  kLinkPort = 0x1A4, kNetOption = 0x1A5, kModemRecord = 0x1A8, kPhoneNumber = 0x1BE,
};

// Both ends are included, so range(36, 39) gives 36, 37, 38 and 39; a first above last gives an
// empty list.
std::vector<int16_t> range(int16_t first, int16_t last) {
  std::vector<int16_t> v;
  for (int16_t t = first; t <= last; t++) v.push_back(t);
  return v;
}

// kLink has id 0 and a target of 0 means none, hence the shift by one: kMainMenu, id 34, is stored
// as 35.
int16_t to(Id screen) { return int16_t(screen + 1); }

Item label(int16_t text) {
  Item i;
  i.kind = kLabel;
  i.text = text;
  return i;
}
Item plain(int16_t text, uint8_t valueKind = 0) {
  Item i;
  i.text = text;
  i.valueKind = valueKind;
  return i;
}
// Items whose value is not one of a few texts pass an empty list and rely on valueKind, as the
// audio levels do with 18.
Item option(int16_t text, int16_t setting, std::vector<int16_t> values, uint8_t valueKind = 0) {
  Item i = plain(text, valueKind);
  i.flags = kColon;
  i.setting = setting;
  i.values = std::move(values);
  return i;
}
Item link(int16_t text, Id screen, uint8_t valueKind = 0) {
  Item i = plain(text, valueKind);
  i.flags = kDots;
  i.target = to(screen);
  return i;
}
Item result(int16_t text, int16_t code) {
  Item i = plain(text);
  i.target = code;
  return i;
}
Item go(int16_t text, Id screen) {
  Item i = plain(text);
  i.target = to(screen);
  return i;
}
// Accept and cancel items share the target -1, so the flag is what tells them apart. The text
// writer goes by it too when it puts a cancel item beside its accept item.
Item accept(int16_t text, uint8_t layout = 0) {
  Item i = result(text, -1);
  i.flags = kAccept;
  i.layout = layout;
  return i;
}
Item cancel(int16_t text, uint8_t layout = 0) {
  Item i = result(text, -1);
  i.flags = kCancel;
  i.layout = layout;
  return i;
}
// Leaves text at 0, which is also the id of the main menu's first item, so code that goes by text
// id has to skip items of this kind.
Item graphic(const char* normal, const char* highlight) {
  Item i;
  i.kind = kGraphic;
  i.normal = normal;
  i.highlight = highlight;
  return i;
}
// The two maps differ in stride: entry 6 lies at 0x06C + 24 = 0x084 in the single map and at 0x094
// + 48 = 0x0C4 in the split one.
Item keyitem(int16_t text, int32_t entry, bool split) {
  return option(text, int16_t(split ? kSplitKeyMap + 8 * entry : kKeyMap + 4 * entry), {}, split ? 13 : 12);
}

Screen screen(Id id, int16_t handler, const char* bank, const char* background, std::vector<Item> items) {
  Screen s;
  s.id = id;
  s.handler = handler;
  s.bank = bank;
  s.background = background;
  s.items = std::move(items);
  return s;
}

const std::vector<int16_t> kOffOn = {219, 218};
// On comes first here, for items worded the opposite way to their setting, such as Traffic on
// kNoTraffic.
const std::vector<int16_t> kOnOff = {218, 219};
const std::vector<int16_t> kStyles = {25, 27, 26};
const std::vector<int16_t> kRaceTypes = {22, 23, 24};
// These texts read 4, 8 and 2, so the choices do not run by rising lap count.
const std::vector<int16_t> kLapChoices = {72, 73, 74};
const std::vector<int16_t> kTransmissions = {95, 94};
const std::vector<int16_t> kDownforce = {220, 365, 221};

// Gives 16 choices: twelve cars, three classes and the text for no opponent, which is 120 on the
// opponent page and 111 on the multiplayer page.
std::vector<int16_t> opponentcars(int16_t none) {
  std::vector<int16_t> v = range(96, 107);
  v.insert(v.end(), {124, 125, 126, none});
  return v;
}

// Both layouts of the page live in one list. Layout 1 adds the Extra row and uses accept 84 and
// cancel 86; layout 2 uses 85 and 87. One button needs two texts because a text id has a single
// position, and the buttons sit a row higher when the Extra row is gone.
std::vector<Item> carscreen(int16_t heading, int16_t car, int16_t transmission, int16_t player, Id tuning,
                            int16_t extra) {
  Item colour = option(79, player, {}, 16);
  Item extraitem = option(83, extra, kOffOn);
  extraitem.layout = 1;
  return {option(77, car, range(96, 107)), option(78, transmission, kTransmissions), colour,
          option(80, kCarPanelMode, kOffOn), link(81, tuning), link(82, kShowcase), extraitem, accept(84, 1),
          accept(85, 2), cancel(86, 1), cancel(87, 2), label(heading)};
}

// The parameters are all int16_t, so a swapped pair would compile and tie an item to the wrong
// setting; bias comes before gear here, unlike in the record.
std::vector<Item> tuningscreen(int16_t heading, int16_t front, int16_t rear, int16_t bias, int16_t gear) {
  return {option(211, front, kDownforce), option(212, rear, kDownforce), option(213, bias, {225, 226, 227}),
          option(214, gear, {224, 220, 223}), plain(215, 11), accept(216), cancel(217), label(heading), label(209)};
}

std::vector<Item> keysscreen(bool split) {
  // The controls in the order the screen lists them, by binding entry.
  constexpr int32_t kEntries[10] = {0, 1, 2, 3, 6, 8, 9, 5, 4, 7};
  std::vector<Item> v;
  // Text i of the run goes with binding kEntries[i]: row 4 is text 279, Handbrake, on entry 6, and
  // its split-screen twin is 319. The entries are a permutation of 0 to 9, so each binding is
  // listed once.
  for (int32_t i = 0; i < 10; i++) v.push_back(keyitem(int16_t((split ? 315 : 275) + i), kEntries[i], split));
  v.push_back(plain(287, 19));
  v.push_back(accept(285));
  v.push_back(cancel(286));
  if (split) {
    // The title has to be the first label, because the text writer gives the first one the title's
    // place.
    v.push_back(label(312));
    v.push_back(label(313));
    v.push_back(label(314));
  } else {
    v.push_back(label(274));
  }
  return v;
}

}  // namespace

// Pages are pushed in the order of Id, so a page's place in the list equals its id, up to 36 for
// kCalibrate. A new page has to go in at the same place in both.
std::vector<Screen> screens() {
  std::vector<Screen> s;
  s.push_back(screen(kLink, 2, "main", "blk4",
                     {option(33, kLinkPort, range(36, 39)), link(34, kMultiplayer, 9), result(35, -1), label(32)}));
  s.push_back(screen(kModem, 0, "main", "blk4",
                     {option(41, kModemRecord, {}, 2), option(42, kPhoneNumber, {}, 3), plain(43, 4),
                      link(44, kMultiplayer, 9), link(45, kMultiplayer, 10), result(46, -1), label(40)}));
  Item relay = option(50, -1, {54, 55}, 6);
  // Host and join lead to the same page and differ only in text and value kind. The kind is set by
  // hand because go() takes none, and link() would add the dots.
  Item host = go(51, kMultiplayer);
  host.valueKind = 8;
  Item join = go(52, kMultiplayer);
  join.valueKind = 7;
  s.push_back(screen(kNetworkTransport, 2, "main", "blk4",
                     {option(49, -1, {}, 5), relay, host, join, result(56, -1), label(47)}));
  s.push_back(screen(kRace, 2, "main", "blk4",
                     {option(9, kCommMode, range(17, 21)), option(10, kRaceType, kRaceTypes),
                      option(11, kStyle, kStyles), option(12, kCatchUp, kOffOn), option(13, kBackward, kOffOn),
                      option(14, kMirrored, kOffOn), accept(15), cancel(16)}));
  s.push_back(screen(kPlayerStats, 21, "", "back", {plain(191), plain(192), plain(193), plain(194), result(195, -1)}));
  s.push_back(screen(kTrackSelect, 11, "", "back", {plain(158, 17), result(159, -1)}));
  s.push_back(screen(kRecordsViewer, 22, "", "back", {plain(172), plain(173), result(178, -1)}));
  s.push_back(screen(kTrackRecords, 10, "", "back",
                     {plain(172, 17), plain(173, 17), plain(175), go(176, kPlayerStats), result(177, -1)}));
  s.push_back(screen(kTrack, 2, "main", "blk4",
                     {option(57, kTrackIndex, range(64, 70)), option(58, kLapsChoice, kLapChoices, 22),
                      link(59, kTrackSelect), link(60, kTrackRecords), link(61, kPlayerStats), accept(62),
                      cancel(63)}));
  s.push_back(screen(kPlayer1Tuning, 0, "main", "blk4",
                     tuningscreen(207, kP1FrontDownforce, kP1RearDownforce, kP1BrakeBias, kP1GearRatio)));
  s.push_back(screen(kPlayer2Tuning, 0, "main", "blk4",
                     tuningscreen(208, kP2FrontDownforce, kP2RearDownforce, kP2BrakeBias, kP2GearRatio)));
  s.push_back(screen(kCarSelect, 12, "", "", {plain(234, 17), plain(235, 17), result(236, -1)}));
  s.push_back(screen(kCredits, 18, "credits", "", {label(386)}));
  s.push_back(screen(kCarHistory, 8, "", "", {plain(785, 17), result(786, -1)}));
  {
    // No target screen, so link() cannot make this item and the dots are added by hand.
    Item movie = plain(232, 1);
    movie.flags = kDots;
    std::vector<Item> items = {plain(228, 17), plain(229, 17), link(230, kCarHistory), link(231, kCarSelect),
                               movie, result(233, -1), label(385), label(386), label(387)};
    for (int i = 0; i < 12; i++) items.push_back(label(346));
    s.push_back(screen(kShowcase, 7, "", "", items));
  }
  s.push_back(screen(kPlayer1Car, 2, "main", "blk4", carscreen(75, kP1Car, kP1Transmission, 1, kPlayer1Tuning, kP1Extra)));
  s.push_back(screen(kPlayer2Car, 2, "main", "blk4", carscreen(76, kP2Car, kP2Transmission, 2, kPlayer2Tuning, kP2Extra)));
  s.push_back(screen(kOpponent, 2, "main", "blk4",
                     {option(113, kOpponentCar, opponentcars(120)), option(114, kOpponentMode, {121, 122, 123}),
                      option(115, kSkill, {28, 29}), option(116, kNoTraffic, kOnOff, 23), accept(117), cancel(118)}));
  s.push_back(screen(kAudio, 14, "main", "blk4",
                     {option(238, kMusicLevel, {}, 18), option(239, kRaceMusicLevel, {}, 18),
                      option(240, kSfxLevel, {}, 18), option(241, kInteractiveMusic, kOffOn),
                      option(242, kMusicChoice, range(256, 273)), option(243, kSoundQuality, {252, 253}),
                      option(244, kMonoSound, {250, 251}), option(245, kEightBitSound, {248, 249}), accept(246),
                      cancel(247), label(237)}));
  s.push_back(screen(kKeys, 0, "main", "blk4", keysscreen(false)));
  s.push_back(screen(kSplitKeys, 19, "main", "blk4", keysscreen(true)));
  s.push_back(screen(kSteeringResponse, 0, "main", "blk4",
                     {option(339, kResponse, range(342, 345)), accept(340), cancel(341), label(338)}));
  s.push_back(screen(kForceFeedback, 20, "main", "blk4",
                     {option(350, kForceStrength, {}, 18), accept(351), cancel(352), label(347), label(348)}));
  s.push_back(screen(kControls, 0, "main", "blk4",
                     {link(328, kKeys), link(329, kSteeringResponse), link(330, kForceFeedback, 21),
                      link(332, kCalibrate), result(331, -1), label(325)}));
  s.push_back(screen(kDetail, 0, "main", "blk4",
                     {option(354, kCarDetail, kOnOff), option(356, -1, {}, 24), option(358, kViewDistance, {372, 368, 373}),
                      option(359, kHorizon, kOnOff), plain(361, 20), accept(362), cancel(363), label(353)}));
  s.push_back(screen(kFiles, 9, "main", "blk4",
                     {plain(377), plain(378), plain(379), plain(380), plain(381), plain(382), result(383, -1),
                      label(376)}));
  s.push_back(screen(kOptions, 2, "main", "blk4",
                     {option(127, kUnits, {135, 136}), link(128, kAudio), link(129, kControls), link(130, kFiles),
                      link(131, kDetail), option(132, kKeepStats, kOffOn), link(133, kCredits), result(134, -1)}));
  s.push_back(screen(kKnockoutFinal, 16, "post", "back", {result(731, -1), result(735, -1), result(737, -3)}));
  s.push_back(screen(kKnockoutResults, 15, "post", "back",
                     {go(731, kKnockoutFinal), result(735, -1), result(737, -3), result(738, -4)}));
  s.push_back(screen(kTournamentFinal, 6, "post", "back", {go(717, kKnockoutResults), result(719, -1), result(720, -3)}));
  s.push_back(screen(kStandings, 5, "post", "back", {go(704, kTournamentFinal), result(707, -1), result(708, -3)}));
  s.push_back(screen(kLapTimes, 4, "post", "back",
                     {go(684, kStandings), result(687, -1), result(688, -3), result(690, -3), go(689, kRecordsViewer), plain(691),
                      graphic("twlf", "tylf"), graphic("twrt", "tyrt")}));
  s.push_back(screen(kSummary, 3, "post", "back",
                     {go(639, kLapTimes), result(640, -3), result(641, -3), plain(643), graphic("bwlf", "bylf"),
                      graphic("bwrt", "byrt")}));
  s.push_back(screen(kVictory, 0, "victory", "back", {go(639, kLapTimes)}));
  s.push_back(screen(kMainMenu, 1, "main", "blk6",
                     {go(0, kRace), go(1, kTrack), go(2, kPlayer1Car), go(3, kPlayer2Car), go(4, kOpponent),
                      result(5, -3), go(7, kOptions), result(8, -1)}));
  s.push_back(screen(kMultiplayer, 13, "", "back",
                     {option(137, kRaceType, kRaceTypes), option(141, kStyle, kStyles),
                      option(143, kTrackIndex, range(64, 71)), option(144, kLapsChoice, kLapChoices),
                      option(145, kNetCarClass, {155, 156, 157}), option(146, kNetOpponentCar, opponentcars(111)),
                      option(147, kNoTraffic, kOnOff), option(148, kP1Car, range(96, 107)),
                      option(149, kP1Transmission, kTransmissions), option(150, 1, {}, 16),
                      option(151, kNetOption, {346, 346}), result(154, -1)}));
  // Reached from the controls page; Enter or Esc ends the measuring.
  s.push_back(screen(kCalibrate, 17, "main", "blk4", {result(333, -1), label(326), label(327)}));
  return s;
}

// Screens lie back to back with no table of offsets, so a reader has to step through them. A
// screen takes 22 bytes, plus 20 an item and 2 a value text: kLink, with four of each, takes 22 +
// 80 + 8 = 110 bytes from offset 8, and kModem starts at 118.
std::vector<uint8_t> build(const std::vector<Screen>& screens) {
  std::vector<uint8_t> f(8, 0);
  f[0] = 'F', f[1] = 'S', f[2] = 'C', f[3] = 'R';
  put16(f, 4, 1);
  put16(f, 6, uint32_t(screens.size()));
  auto name = [&](const std::string& s, size_t n) {
    // Cuts at n and pads with zeros. "main" becomes four letters and eight zeros, while "blk4"
    // fills its 4 bytes and leaves no terminator, so the fields have to be read by length.
    for (size_t i = 0; i < n; i++) f.push_back(i < s.size() ? uint8_t(s[i]) : 0);
  };
  for (const Screen& s : screens) {
    size_t at = f.size();
    f.resize(at + 4);
    put16(f, at, uint32_t(uint16_t(s.id)));
    put16(f, at + 2, uint32_t(uint16_t(s.handler)));
    name(s.bank, 12);
    name(s.background, 4);
    // name() has appended bytes since the offset was taken, so it is read again before the next
    // field.
    at = f.size();
    f.resize(at + 2);
    put16(f, at, uint32_t(s.items.size()));
    for (const Item& i : s.items) {
      at = f.size();
      f.resize(at + 12);
      f[at] = i.kind;
      f[at + 1] = i.flags;
      f[at + 2] = i.valueKind;
      f[at + 3] = i.layout;
      put16(f, at + 4, uint32_t(uint16_t(i.text)));
      // The inner cast keeps a negative target to 16 bits: -1 goes on as 0xFFFF, where a direct
      // cast would make it 0xFFFFFFFF.
      put16(f, at + 6, uint32_t(uint16_t(i.target)));
      put16(f, at + 8, uint32_t(uint16_t(i.setting)));
      // One byte holds the count, so a list can have at most 255 texts; the longest here, the
      // music's, has 18. The byte after it keeps the zero that resize() put there.
      f[at + 10] = uint8_t(i.values.size());
      name(i.normal, 4);
      name(i.highlight, 4);
      for (int16_t v : i.values) {
        at = f.size();
        f.resize(at + 2);
        put16(f, at, uint32_t(uint16_t(v)));
      }
    }
  }
  return f;
}

}  // namespace fescreens
