/*
 * Checks how a race set-up gets into the one global record: from a tagged word list, through the
 * range checks, and between the machines of a link race. Expected records are built by hand as raw
 * bytes or by editing a zeroed record, then compared with the real one as whole 1456-byte images,
 * so a stray write to another field fails as surely as a missing one. The exchange tests play both
 * sides in one process, first the host and then a client, with the host's captured packets fed
 * back through fake link hooks. All of this runs on shared globals, so the fixtures reset them
 * before each test and the order of the steps inside a test matters.
 */
#include "game/common/gamesetup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/pc/controls.h"
#include "include/compat.h"
#include "lib/comm/packet.h"
#include "lib/sys/mem.h"

namespace {

using Image = std::array<uint8_t, 1456>;

// A byte image lets gtest compare whole records with ==. It also covers reserved bytes and the
// tails of name fields, which a field-by-field check would miss.
Image image_of(const GameSetup& g) {
  Image out;
  std::memcpy(out.data(), &g, out.size());
  return out;
}

// Writes v low byte first, independent of the struct's declaration. The cast to unsigned makes the
// shifts of a negative value plain: -12345 is 0xFFFFCFC7 and is stored as C7 CF FF FF.
void put32(Image& im, size_t offset, int32_t v) {
  for (int k = 0; k < 4; k++) im[offset + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

// Clears all n bytes before copying, so old text cannot show behind a shorter one: "SNOW" in 9
// bytes gives four letters and five zeros. A text of n or more characters fills the field and gets
// no terminator.
void put_text(Image& im, size_t offset, const char* s, size_t n) {
  for (size_t k = 0; k < n; k++) im[offset + k] = 0;
  for (size_t k = 0; k < n && s[k]; k++) im[offset + k] = static_cast<uint8_t>(s[k]);
}

// A hand-off list in a memory block of exactly its size, as the front end
// hands it over.
void* make_list(const std::vector<int32_t>& words) {
  // The byte size is exactly four times the word count, with no slack. The apply case with a
  // cut-off record relies on that, because its list has no closing 0 and only the block's size
  // ends it.
  auto bytes = static_cast<int32_t>(words.size() * 4);
  void* block = allocmem("FE Data Stream", bytes, 0);
  // An empty vector may give a null data(), and a failed allocation gives a null block; neither
  // may reach memcpy.
  if (block && bytes) std::memcpy(block, words.data(), static_cast<size_t>(bytes));
  return block;
}

// Puts every global the set-up code writes, or reads names from, back to a known state, since
// gtest builds a new fixture object per test but the globals live on through the whole process.
class GameSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory pool is made only if there is none yet; later tests in the same process go on
    // using it.
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    GameSetup_gData = GameSetup{};
    Front_gSettings = FeSettings{};
    std::memset(Front_gNicknames, 0, sizeof Front_gNicknames);
    Front_gTournament = nullptr;
    Front_gKnockout = nullptr;
    std::memset(Controls_Bindings, 0, sizeof Controls_Bindings);
    for (auto& r : Controls_gInputs) r = Controls_InputRecord{};
    // -1 ends the list of active controllers, so writing it to the first entry empties the list.
    Controls_gActive[0] = -1;
    // A bound button clears its bit in this mask, so all ones means that no button is bound yet.
    for (auto& m : Controls_gMenuButtons) m = 0xFFFFFFFFu;
    PACKET_ResetLink(1);
    PACKET_gLinkHooks = PacketLinkHooks{};
  }
  // The hooks are cleared before the link is reset. In the exchange tests gLink is already null by
  // now, and a fake called from here on would dereference it.
  void TearDown() override {
    PACKET_gLinkHooks = PacketLinkHooks{};
    PACKET_ResetLink(1);
  }
};

// ---- Layout -------------------------------------------------------------------

struct FieldAt {
  int32_t tag;
  size_t offset;
  // Most values are 1000 or 3000 plus the tag, so a value that lands in the wrong field shows at
  // once. Fields with a limited range get a small legal value instead, as the range checks would
  // otherwise change it.
  int32_t value;  // valid for the range checks that follow the apply
};

// Offsets of the record as the replay file and the link carry it.
const FieldAt kScalarFields[] = {
    {2, 0x000, 2},     {3, 0x004, 7},     {4, 0x008, 1},  {5, 0x00C, 2},     {6, 0x010, 1},       {8, 0x014, 1},
    {9, 0x018, 1009},  {20, 0x020, 1020}, {10, 0x024, 6}, {11, 0x028, 1011}, {12, 0x02C, -12345}, {31, 0x030, 1031},
    {32, 0x034, 1032}, {33, 0x038, 1033}, {19, 0x03C, 4}, {30, 0x040, 1030}, {29, 0x044, 1029},   {21, 0x048, 1021},
    {22, 0x04C, 1022}, {23, 0x050, 1023}, {24, 0x054, 2}, {25, 0x058, 1025}, {26, 0x05C, 1026},   {27, 0x060, 1027},
    {28, 0x064, 1028}, {13, 0x068, 10},   {16, 0x06C, 2}, {17, 0x070, 5},    {18, 0x074, 1018},   {15, 0x4F8, 3},
};
// These offsets count from the start of a car's own 64-byte block; the blocks begin at 0x078 in
// the record.
const FieldAt kCarFields[] = {
    {123, 0x00, 33},   {124, 0x04, 4},    {125, 0x08, 3125}, {126, 0x0C, 3126}, {127, 0x10, 3127},
    {128, 0x14, 3128}, {129, 0x18, 3129}, {130, 0x1C, 3130}, {131, 0x20, 3131}, {132, 0x24, 3132},
    {133, 0x28, 3133}, {134, 0x2C, 3134}, {135, 0x30, 7},
};

// Sends every field in a single list, so that one tag overwriting another's field would show up in
// the image.
TEST_F(GameSetupTest, EveryTagWritesItsFieldAtTheRecordOffset) {
  constexpr int32_t kCar = 5;
  std::vector<int32_t> list;
  for (const FieldAt& f : kScalarFields) list.insert(list.end(), {f.tag, f.value});
  for (const FieldAt& f : kCarFields) list.insert(list.end(), {f.tag, kCar, f.value});
  list.insert(list.end(), {34, 32});
  // The first 16 line-up entries must be slots 0 to 15 to pass the range check, and reversed order
  // tells them from the default i. Entries 16 to 31 are not checked, so 2016 to 2031 have to come
  // through as they are.
  for (int32_t i = 0; i < 32; i++) list.push_back(i < 16 ? 15 - i : 2000 + i);
  list.push_back(0);
  GameSetup_Apply(make_list(list));

  Image expected{};
  for (const FieldAt& f : kScalarFields) put32(expected, f.offset, f.value);
  // For car 5 the block starts at 0x078 + 64 * 5 = 0x1B8, so its type (tag 123) is expected at
  // 0x1B8 and its persona (tag 135) at 0x1E8.
  for (const FieldAt& f : kCarFields) put32(expected, 0x078 + 64 * kCar + f.offset, f.value);
  for (int32_t i = 0; i < 32; i++) put32(expected, 0x478 + 4 * i, i < 16 ? 15 - i : 2000 + i);
  // Display names of the 10 cars in the race: all "other" cars here, named
  // from the car-id table.
  for (int32_t c = 0; c < 10; c++) put_text(expected, 0x078 + 64 * c + 0x34, c == kCar ? "SNOW" : "MCF1", 9);
  EXPECT_EQ(image_of(GameSetup_gData), expected);
  // The track (tag 10) is the compatibility module's as well.
  EXPECT_EQ(Compat_gHooks.tracknumber, 6);
}

// ---- Apply table ----------------------------------------------------------------

struct ApplyCase {
  const char* what;
  std::vector<int32_t> list;
  std::function<void(GameSetup&, ControlBinding*)> expect;  // edits the record before
};

// Each list is read record by record, so a 0 ends it only where a tag is due: in {2, 1, 4, 0, 0}
// the first 0 is the skill and the second the end. Unknown tags still take up their words, -3 one
// value and 136 and 200 two each. If 136 took only one, the 9 after it would be read as a tag and
// 200 stored in that tag's field.
TEST_F(GameSetupTest, ApplyTable) {
  const ApplyCase cases[] = {
      {"tournament with beginner skill runs expert",
       {2, 1, 4, 0, 0},
       [](GameSetup& g, ControlBinding*) { g.RACETYPE = 1, g.SKILL = 1; }},
      {"single race keeps beginner skill", {4, 1, 4, 0, 0}, [](GameSetup& g, ControlBinding*) { g.SKILL = 0; }},
      {"IMPORT, RAMP, REPLAY and unknown tags change nothing",
       {1, 5, 7, 1, 14, 1, -3, 9, 136, 0, 9, 200, 1, 9, 3, 6, 0},
       [](GameSetup& g, ControlBinding*) { g.NUMLAPS = 6; }},
      {"the later of two records wins", {3, 8, 3, 2, 0}, [](GameSetup& g, ControlBinding*) { g.NUMLAPS = 2; }},
      {"per-car fields go to the named car",
       {124, 3, 2, 123, 3, 11, 135, 2, 9, 126, 15, 4, 0},
       [](GameSetup& g, ControlBinding*) {
         // A per-car record is three words, tag, car and value: {126, 15, 4} sets the Colour of
         // car 15 to 4.
         g.cars[3].carClass = 2, g.cars[3].carType = 11, g.cars[2].persona = 9, g.cars[15].Colour = 4;
       }},
      {"car index outside 0..15 writes nothing",
       {123, 16, 5, 124, -1, 2, 135, 0x7FFFFFFF, 3, 3, 4, 0},
       [](GameSetup& g, ControlBinding*) { g.NUMLAPS = 4; }},
      {"a line-up longer than 32 keeps 32 and the walk goes on",
       [] {
         // The count word says 40, so entries 32 to 39 are stepped over without being stored, and
         // the {3, 9} behind them still sets the laps.
         std::vector<int32_t> l{34, 40};
         for (int32_t i = 0; i < 40; i++) l.push_back(i < 16 ? i : 100 + i);
         l.insert(l.end(), {3, 9, 0});
         return l;
       }(),
       [](GameSetup& g, ControlBinding*) {
         for (int32_t i = 0; i < 32; i++) g.LINEUP[i] = i < 16 ? i : 100 + i;
         g.NUMLAPS = 9;
       }},
      {"a negative line-up count stores nothing",
       {34, -4, 3, 1, 0},
       [](GameSetup& g, ControlBinding*) { g.NUMLAPS = 1; }},
      {"bindings land at tag - 35",
       {37, 3 | 72 << 8, 84, 3 | 30 << 8, 96, 3 | 44 << 8, 58, 3 | 16 << 8, 0},
       [](GameSetup&, ControlBinding* b) {
         // A binding word has its kind in the low byte and a code above it: 3 | 72 << 8 is 0x4803.
         // Tag 37 goes to slot 2, 84 to 49, 96 to 61 and 58 to 23.
         b[2] = 3 | 72 << 8, b[49] = 3 | 30 << 8, b[61] = 3 | 44 << 8, b[23] = 3 | 16 << 8;
       }},
      {"a binding of an unknown kind is no binding",
       {36, 9 | 5 << 8, 38, 0xFF, 3, 5, 0},
       [](GameSetup& g, ControlBinding*) { g.NUMLAPS = 5; }},
      {"a record cut off by the end of the block is dropped",
       {3, 3, 124, 1},
       [](GameSetup& g, ControlBinding*) { g.NUMLAPS = 3; }},
      {"an empty list applies only the resets", {0}, [](GameSetup&, ControlBinding*) {}},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole table, so each case has to clear the record and the bindings
    // itself or it would inherit those of the case before.
    GameSetup_gData = GameSetup{};
    std::memset(Controls_Bindings, 0, sizeof Controls_Bindings);
    // No case sets tag 13, so the car count stays 0 and the expected record needs no display
    // names.
    GameSetup expected{};
    ControlBinding bindings[Controls_kBindingCount] = {};
    c.expect(expected, bindings);
    GameSetup_Apply(make_list(c.list));
    // The reset writes its default interface bindings over slots the
    // list left empty.
    for (int32_t i = Controls_kInterfaceBase; i < Controls_kDebugBase; i++)
      if (!bindings[i]) bindings[i] = Controls_Bindings[i];
    EXPECT_EQ(image_of(GameSetup_gData), image_of(expected));
    for (int32_t i = 0; i < Controls_kBindingCount; i++)
      EXPECT_EQ(Controls_Bindings[i], bindings[i]) << "binding " << i;
  }
}

// Storing a binding word is not enough: the controller it names must also be set up for reading,
// and be listed as active.
TEST_F(GameSetupTest, BindingsRunTheirKindsSetOperation) {
  // Button 5 of controller 3 on C1_HORN, axis 2 of controller 6 on C1_LEFT.
  GameSetup_Apply(make_list({44, static_cast<int32_t>(Controls_ButtonWord(3, 5)), 35,
                             static_cast<int32_t>(Controls_AnalogWord(6, 2, 0x80, 0xFF)), 0}));
  // Button 5 of controller 3 clears bit 5 alone, leaving 0xFFFFFFDF.
  EXPECT_EQ(Controls_gMenuButtons[3], ~(1u << 5));
  // The output pointer leads to the controller's own record, which is how a bound input is told
  // from an unbound one, whose record is still in its reset state.
  EXPECT_EQ(Controls_gInputs[3].buttonsOut, &Controls_gInputs[3].buttons);
  EXPECT_EQ(Controls_gInputs[6].axisOut[2], &Controls_gInputs[6].axis[2]);
  EXPECT_EQ(Controls_gActive[0], 3);
  EXPECT_EQ(Controls_gActive[1], 6);
  // Two controllers are in use, so the end mark must sit right behind them.
  EXPECT_EQ(Controls_gActive[2], -1);
}

// The class of a car picks the source of its name: class 1 takes the racer name with the car's own
// index, class 2 the nickname of its persona, and the others here a name that follows from the car
// type.
TEST_F(GameSetupTest, DisplayNamesByDriverKind) {
  std::memcpy(FeSettings_RacerName(Front_gSettings, 0), "ABCDEFGHI", 9);  // all 9 used
  std::memcpy(FeSettings_RacerName(Front_gSettings, 2), "Pat", 4);
  std::strcpy(Front_gNicknames[3], "NICKNAM3");
  // Tag 13 sets four cars below, so car 4 is the first one outside the race. Class 1 would give it
  // a racer name if the loop ran one too far.
  GameSetup_gData.cars[4].carClass = 1;  // beyond NUMCARS: untouched
  std::memcpy(GameSetup_gData.cars[4].name, "KEEPME", 7);
  GameSetup_Apply(make_list({13, 4, 124, 0, 1, 124, 1, 2, 135, 1, 3, 124, 2, 1, 124, 3, 4, 123, 3, 17, 0}));
  // The explicit length of 9 keeps embedded zeros and reads no further than the field, which has
  // no terminator when all 9 characters are used.
  auto name = [](int32_t c) { return std::string(GameSetup_gData.cars[c].name, 9); };
  EXPECT_EQ(name(0), std::string("ABCDEFGHI", 9));
  EXPECT_EQ(name(1), std::string("NICKNAM3\0", 9));
  EXPECT_EQ(name(2), std::string("Pat\0\0\0\0\0\0", 9));
  EXPECT_EQ(name(3), std::string("TRAF\0\0\0\0\0", 9));
  EXPECT_EQ(name(4), std::string("KEEPME\0\0\0", 9));

  // A persona past the nickname table and a human past the 8 racer names
  // get no name, and nothing is read outside those tables.
  GameSetup_gData = GameSetup{};
  // Car 0 asks for persona 11 where 10 is the highest, and cars 9 and 15 for racer names where the
  // last index is 7. With 16 cars in the race all three are within the car count, so only the
  // table limits can stop them.
  GameSetup_Apply(make_list({13, 16, 124, 0, 2, 135, 0, 11, 124, 9, 1, 124, 15, 1, 0}));
  for (int32_t c : {0, 9, 15}) EXPECT_EQ(name(c), std::string(9, '\0')) << c;
}

// ---- Validation -----------------------------------------------------------------

GameSetup sound_record() {
  // Many fields sit on their upper limit, so this record also shows that the limits themselves are
  // accepted. The counts fit exactly: 3 players and 9 opponents make 12 cars, and 4 smackables
  // bring the objects to 16. One more of either opponents or smackables is out of range.
  GameSetup g{};
  g.RACETYPE = 1;
  g.SKILL = 1;
  g.STYLE = 2;
  g.commMode = 4;
  g.TRACK = 8;
  g.LANGUAGE = 5;
  g.VIEWDISTANCE = 2;
  g.NUMCARS = 12;
  g.NUMPLAYERRACECARS = 3;
  g.NUMOPPONENTRACECARS = 9;
  g.NUMSMACKABLES = 4;
  g.LOCALCAR = 2;
  for (int32_t i = 0; i < 16; i++) {
    // 56 is the highest car type allowed and i % 11 covers every persona from 0 to 10.
    g.cars[i].carType = i == 0 ? 56 : i;
    g.cars[i].persona = i % 11;
    g.LINEUP[i] = 15 - i;
  }
  for (int32_t i = 16; i < 32; i++) g.LINEUP[i] = 1000 + i;  // not the grid
  // Eight characters and the terminator fill the 9-byte name, the longest one that passes.
  std::strcpy(g.racerNames[0], "12345678");
  return g;
}

// The return value is the number of repairs. A sound record must give 0 and stay the same to the
// byte, or the cases below could not tell a repair from a side effect.
TEST_F(GameSetupTest, ValidateClampsEveryTableIndex) {
  GameSetup ok = sound_record();
  GameSetup copy = ok;
  EXPECT_EQ(GameSetup_Validate(&copy), 0);
  EXPECT_EQ(image_of(copy), image_of(ok));

  struct Case {
    const char* what;
    std::function<void(GameSetup&)> corrupt, fix;
    int32_t count;
  };
  // One bad field can cause several repairs. With NUMCARS -1 the count becomes 0, then 3 players,
  // 9 opponents and local car 2 no longer fit and become 0 too: 4 repairs, while the 4 smackables
  // still fit. A bad line-up slot gets its own index, even if that repeats another: slot 3 becomes
  // 3, which slot 12 already holds.
  const Case cases[] = {
      {"race type", [](GameSetup& g) { g.RACETYPE = 3; }, [](GameSetup& g) { g.RACETYPE = 0; }, 1},
      {"skill", [](GameSetup& g) { g.SKILL = -1; }, [](GameSetup& g) { g.SKILL = 0; }, 1},
      {"style", [](GameSetup& g) { g.STYLE = 3; }, [](GameSetup& g) { g.STYLE = 0; }, 1},
      {"comm mode", [](GameSetup& g) { g.commMode = 5; }, [](GameSetup& g) { g.commMode = 0; }, 1},
      {"track", [](GameSetup& g) { g.TRACK = 9; }, [](GameSetup& g) { g.TRACK = 0; }, 1},
      {"language", [](GameSetup& g) { g.LANGUAGE = 6; }, [](GameSetup& g) { g.LANGUAGE = 0; }, 1},
      {"view distance", [](GameSetup& g) { g.VIEWDISTANCE = -1; }, [](GameSetup& g) { g.VIEWDISTANCE = 0; }, 1},
      {"car count", [](GameSetup& g) { g.NUMCARS = 17; },
       // 16 cars leave no room for smackables
       [](GameSetup& g) { g.NUMCARS = 16, g.NUMSMACKABLES = 0; }, 2},
      {"negative car count", [](GameSetup& g) { g.NUMCARS = -1; },
       [](GameSetup& g) { g.NUMCARS = 0, g.NUMPLAYERRACECARS = 0, g.NUMOPPONENTRACECARS = 0, g.LOCALCAR = 0; },
       4},  // the players, opponents and local car follow the car count
      {"smackables beyond 16 objects", [](GameSetup& g) { g.NUMSMACKABLES = 5; },
       [](GameSetup& g) { g.NUMSMACKABLES = 4; }, 1},
      {"players beyond 8", [](GameSetup& g) { g.NUMPLAYERRACECARS = 9, g.NUMOPPONENTRACECARS = 0; },
       [](GameSetup& g) { g.NUMPLAYERRACECARS = 8, g.NUMOPPONENTRACECARS = 0; }, 1},
      {"opponents beyond the cars", [](GameSetup& g) { g.NUMOPPONENTRACECARS = 10; },
       [](GameSetup& g) { g.NUMOPPONENTRACECARS = 9; }, 1},
      {"local car not a player", [](GameSetup& g) { g.LOCALCAR = 3; }, [](GameSetup& g) { g.LOCALCAR = 0; }, 1},
      {"car type", [](GameSetup& g) { g.cars[7].carType = 57; }, [](GameSetup& g) { g.cars[7].carType = 0; }, 1},
      {"persona", [](GameSetup& g) { g.cars[15].persona = 11; }, [](GameSetup& g) { g.cars[15].persona = 0; }, 1},
      {"line-up slot", [](GameSetup& g) { g.LINEUP[3] = 16, g.LINEUP[9] = -1; },
       [](GameSetup& g) { g.LINEUP[3] = 3, g.LINEUP[9] = 9; }, 2},
      {"racer name without terminator", [](GameSetup& g) { std::memset(g.racerNames[4], 'x', 9); },
       [](GameSetup& g) { std::memset(g.racerNames[4], 'x', 8), g.racerNames[4][8] = 0; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSetup bad = sound_record(), want = sound_record();
    c.corrupt(bad);
    // The expected record gets the same damage before the fix, so a fix has to name just the
    // fields that validation changes.
    c.corrupt(want);
    c.fix(want);
    EXPECT_EQ(GameSetup_Validate(&bad), c.count);
    EXPECT_EQ(image_of(bad), image_of(want));
  }
}

// Validation must reach a sound record in one pass whatever the bytes, although its repairs depend
// on each other. A second pass that finds nothing to do proves it.
TEST_F(GameSetupTest, AValidatedRecordOfAnyBytesIsSound) {
  uint32_t x = 12345;
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    GameSetup g;
    auto* raw = reinterpret_cast<uint8_t*>(&g);
    for (size_t i = 0; i < sizeof g; i++) {
      // A fixed seed and wrapping unsigned arithmetic give the same bytes on each run, so a
      // failing round can be repeated. Odd rounds zero the upper three bytes of each word and give
      // small positive values; even rounds fill them and give huge or negative ones.
      x = x * 1103515245u + 12345u;
      // Mostly small values, so that many fields start in range.
      raw[i] = static_cast<uint8_t>(i % 4 == 0 ? (x >> 16) % (round % 3 == 0 ? 256 : 20) : round % 2 ? 0 : x >> 24);
    }
    GameSetup_Validate(&g);
    GameSetup again = g;
    EXPECT_EQ(GameSetup_Validate(&again), 0);
    ASSERT_EQ(image_of(again), image_of(g));
    EXPECT_TRUE(g.NUMCARS >= 0 && g.NUMCARS <= 16);
    EXPECT_TRUE(g.NUMSMACKABLES >= 0 && g.NUMCARS + g.NUMSMACKABLES <= 16);
    EXPECT_TRUE(g.NUMPLAYERRACECARS >= 0 && g.NUMPLAYERRACECARS <= 8 && g.NUMPLAYERRACECARS <= g.NUMCARS);
    EXPECT_TRUE(g.NUMOPPONENTRACECARS >= 0 && g.NUMPLAYERRACECARS + g.NUMOPPONENTRACECARS <= g.NUMCARS);
    EXPECT_TRUE(g.LOCALCAR >= 0 && g.LOCALCAR < 8);
    EXPECT_TRUE(g.commMode >= 0 && g.commMode <= 4);
    for (int32_t c = 0; c < 16; c++) {
      EXPECT_TRUE(g.cars[c].carType >= 0 && g.cars[c].carType <= 56);
      EXPECT_TRUE(g.cars[c].persona >= 0 && g.cars[c].persona <= 10);
      EXPECT_TRUE(g.LINEUP[c] >= 0 && g.LINEUP[c] <= 15);
    }
  }
}

// ---- Set-up exchange --------------------------------------------------------------

// An in-memory link: the host's sends are kept; a client's checkpoint 4 has
// the link's receive thread hand it the pieces first.
struct FakeLink {
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::pair<int32_t, int32_t>> checkpoints;
  std::vector<std::vector<uint8_t>> deliver;
};
// The link hooks are plain functions without a context argument, so they find the running test's
// FakeLink through this pointer. It is valid only between SetUp and TearDown of the exchange
// fixture.
FakeLink* gLink;

// Copies the packet, since the sender's buffer need not outlive the call, and the test replays the
// packets to the client later.
void fake_send(CommConn* target, const void* data, int32_t length) {
  EXPECT_EQ(target, nullptr);  // the record goes to every client
  auto* p = static_cast<const uint8_t*>(data);
  gLink->sent.emplace_back(p, p + length);
}

void fake_checkpoint(int32_t timeout, int32_t id) {
  gLink->checkpoints.emplace_back(timeout, id);
  // On the host's side deliver is still empty, so its checkpoint 4 is only noted.
  if (id == 4 && !gLink->deliver.empty()) {
    // The pieces arrive on another thread, as in a real link. The join makes sure that all of them
    // are in before the checkpoint returns to the waiting client.
    std::thread receiver([] {
      for (const auto& packet : gLink->deliver)
        Race_RecvSetupChunk(nullptr, packet.data(), static_cast<int32_t>(packet.size()));
    });
    receiver.join();
  }
}

// Makes records that differ visibly by seed, so that the origin of each byte can be told after an
// exchange. The 9 opponents of the sound record stay, so more than 3 players would exceed its 12
// cars.
GameSetup patterned_record(uint8_t seed, int32_t players) {
  GameSetup g = sound_record();
  auto* raw = reinterpret_cast<uint8_t*>(&g);
  for (size_t i = GameSetup_kLocalBegin; i < GameSetup_kLocalEnd; i++) raw[i] = static_cast<uint8_t>(seed + i);
  // Written after the pattern fill, because these two must be in range: seed 0x21 (33) gives
  // language 3 and view distance 0, seed 0x9A (154) gives 4 and 1.
  g.LANGUAGE = seed % 6;
  g.VIEWDISTANCE = seed % 3;
  g.NUMPLAYERRACECARS = players;
  g.LOCALCAR = 0;
  g.RANDOM = seed * 1000;
  g.NUMLAPS = seed;
  for (int32_t c = 0; c < 16; c++) g.cars[c].Colour = seed + c;
  for (size_t i = 0; i < sizeof g.reserved; i++) g.reserved[i] = static_cast<uint8_t>(seed ^ i);
  return g;
}

// Plays a host and then a client on the same globals. A test calls run_host, which leaves its
// packets in link.sent, then become_client, then fills link.deliver and calls Race_SendSetup again
// for the client's side.
class SetupExchange : public GameSetupTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it clears the link hooks that are installed below.
    GameSetupTest::SetUp();
    gLink = &link;
    PACKET_gLinkHooks = {fake_send, fake_checkpoint};
    for (size_t i = 0; i < host_tournament.size(); i++) host_tournament[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < host_knockout.size(); i++) host_knockout[i] = static_cast<uint8_t>(0x40 + i);
    // Constant fills differ from the host's counting patterns, so every byte that the exchange
    // writes or spares can be seen.
    client_tournament.fill(0xC7);
    client_knockout.fill(0xC8);
  }
  void TearDown() override {
    gLink = nullptr;
    GameSetupTest::TearDown();
  }

  // Runs the host's side and returns its record as it went out.
  Image run_host() {
    IsHost = 1;
    gPlayers.self = 0;
    GameSetup_gData = patterned_record(0x21, 3);
    for (int32_t r = 0; r < 8; r++)
      std::snprintf(reinterpret_cast<char*>(FeSettings_RacerName(Front_gSettings, r)), 9, "HOST%d", r);
    // The blocks and the racer names must be in place before the send, which copies them into the
    // outgoing record.
    Front_gTournament = host_tournament.data();
    Front_gKnockout = host_knockout.data();
    Race_SendSetup();
    return image_of(GameSetup_gData);
  }

  void become_client(int16_t self) {
    // Only the checkpoints are cleared. The packets in link.sent are what the client is about to
    // receive.
    link.checkpoints.clear();
    IsHost = 0;
    gPlayers.self = self;
    Front_gSettings = FeSettings{};
    for (int32_t r = 0; r < 8; r++)
      std::snprintf(reinterpret_cast<char*>(FeSettings_RacerName(Front_gSettings, r)), 9, "CLNT%d", r);
    client_own = patterned_record(0x9A, 3);
    GameSetup_gData = client_own;
    Front_gTournament = client_tournament.data();
    Front_gKnockout = client_knockout.data();
  }

  FakeLink link;
  // The tournament block ends with the 16 bytes that travel, so a copy that ran past them would
  // leave the array.
  std::array<uint8_t, Front_kTournamentSetupOffset + 16> host_tournament{}, client_tournament{};
  std::array<uint8_t, 18> host_knockout{}, client_knockout{};
  GameSetup client_own{};
};

TEST_F(SetupExchange, ClientEndsWithTheHostsRecordButItsOwnLocalCarAndDisplay) {
  Image host = run_host();
  // The host's record carries its link blocks, and went out whole in 14
  // pieces of 98 bytes and one of 84, each behind the kind byte 4.
  EXPECT_EQ(std::memcmp(host.data() + 0x4FC, host_tournament.data() + 0x2B0, 16), 0);
  // The blocks lie back to back: 16 bytes from 0x4FC, 18 from 0x50C, and from 0x51E the 9-byte
  // racer names.
  EXPECT_EQ(std::memcmp(host.data() + 0x50C, host_knockout.data(), 18), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.data()) + 0x51E + 9 * 5), "HOST5");
  ASSERT_EQ(link.sent.size(), 15u);
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < link.sent.size(); i++) {
    EXPECT_EQ(link.sent[i].size(), i < 14 ? 99u : 85u) << i;
    EXPECT_EQ(link.sent[i][0], 4) << i;
    joined.insert(joined.end(), link.sent[i].begin() + 1, link.sent[i].end());
  }
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), host.begin(), host.end()));
  EXPECT_EQ(link.checkpoints, (std::vector<std::pair<int32_t, int32_t>>{{11520, 3}, {3840, 4}}));

  become_client(2);
  link.deliver = link.sent;
  link.deliver.push_back(std::vector<uint8_t>(99, 0xEE));  // past the record: dropped
  // This piece is well formed, with the right kind byte and one byte of data, but the 1456 bytes
  // are already complete.
  link.deliver.push_back({4, 0xEE});
  Race_SendSetup();

  Image want = host;
  // 0x014 is the local car, which follows the client's player number, here 2, and not the host's
  // 0.
  put32(want, 0x014, 2);
  // The 44 bytes from 0x03C up to 0x068 are the client's own display settings, and they survive
  // the exchange.
  std::memcpy(want.data() + 0x03C, reinterpret_cast<const uint8_t*>(&client_own) + 0x03C, 0x68 - 0x3C);
  EXPECT_EQ(image_of(GameSetup_gData), want);
  EXPECT_EQ(link.checkpoints, (std::vector<std::pair<int32_t, int32_t>>{{11520, 3}, {3840, 4}}));
  EXPECT_EQ(gLinkLost, 0);
  // The link blocks went back into the front end's state.
  EXPECT_EQ(std::memcmp(client_tournament.data() + 0x2B0, host_tournament.data() + 0x2B0, 16), 0);
  // The byte just before the block keeps its fill, so only the 16 bytes were written back.
  EXPECT_EQ(client_tournament[0x2AF], 0xC7);
  EXPECT_EQ(client_knockout, host_knockout);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(FeSettings_RacerName(Front_gSettings, 7))), "HOST7");
}

// Without the last piece 1372 of 1456 bytes arrive. None of them may reach the record, as a mix of
// two set-ups would be worse than none.
TEST_F(SetupExchange, AShortRecordLosesTheLinkAndKeepsTheClientsOwn) {
  run_host();
  become_client(1);
  link.deliver.assign(link.sent.begin(), link.sent.end() - 1);
  Race_SendSetup();
  EXPECT_EQ(gLinkLost, 1);
  EXPECT_EQ(gLinkAborted, 1);
  GameSetup want = client_own;
  // The local car still follows the player number, even when the exchange fails.
  want.LOCALCAR = 1;
  EXPECT_EQ(image_of(GameSetup_gData), image_of(want));
}

TEST_F(SetupExchange, PiecesOutsideAnExchangeAndMalformedOnesAreDropped) {
  Image host = run_host();
  become_client(1);
  GameSetup before = GameSetup_gData;
  // Outside an exchange: a late or stray piece must not touch the record.
  for (const auto& p : link.sent) Race_RecvSetupChunk(nullptr, p.data(), static_cast<int32_t>(p.size()));
  // A packet of length 1 has a kind byte and no data. The next two calls try a null pointer and a
  // negative length.
  uint8_t kind_only = 4;
  Race_RecvSetupChunk(nullptr, &kind_only, 1);
  Race_RecvSetupChunk(nullptr, nullptr, 50);
  Race_RecvSetupChunk(nullptr, &kind_only, -7);
  EXPECT_EQ(image_of(GameSetup_gData), image_of(before));

  // Empty pieces in the stream take no room; the exchange still succeeds.
  link.deliver.clear();
  // The place of a piece depends on the data bytes received so far and not on the number of
  // packets, so an empty one before each piece shifts nothing.
  for (const auto& p : link.sent) {
    link.deliver.push_back({4});
    link.deliver.push_back(p);
  }
  Race_SendSetup();
  Image want = host;
  put32(want, 0x014, 1);
  std::memcpy(want.data() + 0x03C, reinterpret_cast<const uint8_t*>(&client_own) + 0x03C, 0x68 - 0x3C);
  EXPECT_EQ(image_of(GameSetup_gData), want);
  EXPECT_EQ(gLinkLost, 0);
}

// An exchange passes two checkpoints, 3 and then 4, so their number tells whether one was started.
// Modes 0 and 1 must pass none.
TEST_F(SetupExchange, ApplyStartsTheExchangeOnlyInALinkRace) {
  for (uint8_t mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    // Without this the counts of modes 2, 3 and 4 would add up to 2, 4 and 6.
    link.checkpoints.clear();
    Front_gSettings.bytes[FeSettings_kCommMode] = mode;
    GameSetup_Apply(make_list({3, 4, 0}));
    size_t want = mode >= 2 ? 2 : 0;
    EXPECT_EQ(link.checkpoints.size(), want);
  }
}

}  // namespace
