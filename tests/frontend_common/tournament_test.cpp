/*
 * Exercises saving, loading and checking a tournament file, and the file lists built from the save
 * folder. The fixture gives each test a scratch folder and points the path table's save slot at
 * it, with settings and tournament starting blank. One helper plays three races' worth of marks
 * and points into the global tournament and saves it; the tests then inspect that 712-byte image,
 * load it back, or damage copies of it. Settings, tournament and path table are process-wide
 * globals, so they are reset or put back around each test.
 */
#include "frontend/common/tournament.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/fefiles.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/handoff.h"
#include "include/compat.h"
#include "lib/sys/mem.h"
#include "tests/sys/scratchdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

class TournamentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager outlives a single test, so it is set up just when no earlier test has
    // done so.
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_TRUE(dir.ok());
    std::memcpy(savedpaths, PathTable, sizeof savedpaths);
    dir.mkdirs("save");
    folder = dir.winpath("save/");
    // The table keeps a bare pointer into folder, so folder must not be changed or destroyed while
    // the slot is in use; TearDown puts the old pointers back before the members go.
    PathTable[23] = folder.c_str();
    Front_gSettings = FeSettings{};
    Front_gTournament = nullptr;
  }
  void TearDown() override {
    Tournament_End();
    std::memcpy(PathTable, savedpaths, sizeof savedpaths);
    Front_gSettings = FeSettings{};
  }
  // No separator is added here: folder has to end in one already.
  std::string path(const char* name) const { return folder + name; }

  // A tournament three races in, saved as "cup.tou".
  Bytes savedcup() {
    // These values differ from the ones the reload test sets afterwards, so a setting that was not
    // restored shows up.
    uint8_t* s = Front_gSettings.bytes;
    s[FeSettings_kCommMode] = 1;
    s[FeSettings_kStyle] = 2;
    s[FeSettings_kTrackIndex] = 4;
    s[FeSettings_kUnits] = 1;
    s[FeSettings_kP1Car] = 6;
    s[FeSettings_kP1Transmission] = 0;
    s[FeSettings_kP1Colour + 6] = 26;
    s[FeSettings_kRaceType] = 1;
    Tournament_Begin();
    const int32_t points[8] = {55, 20, 75, 20, 0, 41, 8, 75};
    for (int32_t i = 0; i < 8; i++) Tournament_AddPoints(i, points[i]);
    for (int32_t t : {0, 3, 6}) Tournament_MarkTrack(t);
    EXPECT_EQ(Tournament_Save(path("cup.tou").c_str()), 1);
    return dir.read("save/cup.tou");
  }

  ScratchDir dir;
  std::string folder;
  const char* savedpaths[PathTable_kSlots];
};

TEST_F(TournamentTest, SavedAndLoadedBackTheRacesAndTheRaceChoicesReturn) {
  const Bytes file = savedcup();
  // 712 is 0x2C8, which is also the size word at the start of the file, low byte first: 0xC8,
  // 0x02.
  ASSERT_EQ(file.size(), 712u);
  EXPECT_EQ(file[0], 0xC8);
  EXPECT_EQ(file[1], 0x02);
  EXPECT_EQ(file[708], 0x01 | 0x04 | 0x40);  // statistics indices 0, 3, 6
  EXPECT_EQ(file[704], 3);
  // Points are two-byte values from offset 688, so slot 2 is at 692.
  EXPECT_EQ(file[688 + 2 * 2], 75);
  EXPECT_FALSE(dir.exists("save/cup.tou.new"));

  // Another game in between: other choices, no tournament.
  Tournament_End();
  // s points into the global settings themselves, so the checks after the load see what it wrote
  // there.
  uint8_t* s = Front_gSettings.bytes;
  s[FeSettings_kCommMode] = 0;
  s[FeSettings_kStyle] = 0;
  s[FeSettings_kTrackIndex] = 1;
  s[FeSettings_kUnits] = 0;
  s[FeSettings_kP1Car] = 2;
  s[FeSettings_kP1Transmission] = 1;
  s[FeSettings_kP1Colour + 6] = 99;
  s[FeSettings_kRaceType] = 0;
  s[FeSettings_kLanguage] = 3;    // not a race choice: stays
  s[FeSettings_kOpponentCar] = 7;  // likewise

  ASSERT_EQ(Tournament_Load(path("cup.tou").c_str()), 1);
  ASSERT_NE(Front_gTournament, nullptr);
  // The file is a byte image of the tournament in memory, so both must match over the full length.
  EXPECT_EQ(std::memcmp(Front_gTournament, file.data(), 712), 0);
  EXPECT_EQ(Tournament_RacesDone(), 3);
  EXPECT_EQ(s[FeSettings_kCommMode], 1);
  EXPECT_EQ(s[FeSettings_kStyle], 2);
  EXPECT_EQ(s[FeSettings_kTrackIndex], 4);
  EXPECT_EQ(s[FeSettings_kUnits], 1);
  EXPECT_EQ(s[FeSettings_kP1Car], 6);
  EXPECT_EQ(s[FeSettings_kP1Transmission], 0);
  EXPECT_EQ(s[FeSettings_kP1Colour + 6], 26);
  EXPECT_EQ(s[FeSettings_kRaceType], 1);
  EXPECT_EQ(s[FeSettings_kLanguage], 3);
  EXPECT_EQ(s[FeSettings_kOpponentCar], 7);
  // Places from the points, fewest first; equal points in slot order
  // (slots 1 and 3 on 20, slots 2 and 7 on 75).
  const uint8_t places[8] = {5, 2, 6, 3, 0, 4, 1, 7};
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(Front_gTournamentPlaces[i], places[i]) << i;
}

TEST_F(TournamentTest, ADamagedOrForeignFileIsRefusedAndLeftInPlace) {
  const Bytes good = savedcup();
  // Each case spoils one thing in a fresh copy of a good file. For example, 0xD3 at 688 turns slot
  // 0's points from 55 into 211, and 0x80 at 689 sets the sign bit of the same value; settings sit
  // 4 bytes in, after the size word.
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
  } cases[] = {
      {"711 bytes", [](Bytes& b) { b.pop_back(); }},
      {"713 bytes", [](Bytes& b) { b.push_back(0); }},
      {"size word", [](Bytes& b) { b[1] = 0x03; }},
      {"size word low", [](Bytes& b) { b[0] = 0xC9; }},
      {"reserved", [](Bytes& b) { b[706] = 1; }},
      {"races done not the mask", [](Bytes& b) { b[704] = 4; }},
      {"points seven races cannot give", [](Bytes& b) { b[688] = 0xD3; }},
      {"negative points", [](Bytes& b) { b[689] = 0x80; }},
      {"track out of range", [](Bytes& b) { b[4 + FeSettings_kTrackIndex] = 9; }},
      {"communication mode out of range", [](Bytes& b) { b[4 + FeSettings_kCommMode] = 5; }},
      {"car out of range", [](Bytes& b) { b[4 + FeSettings_kP1Car] = 15; }},
      {"empty", [](Bytes& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    c.damage(bad);
    dir.write("save/bad.tou", bad);
    // A tournament in progress is dropped by the refused load too.
    Tournament_Begin();
    // The good image holds race type 1, so a 0 still here after the load shows that nothing was
    // copied from the refused file.
    Front_gSettings.bytes[FeSettings_kRaceType] = 0;
    EXPECT_EQ(Tournament_CheckFile(bad.data(), int32_t(bad.size())), 0);
    EXPECT_EQ(Tournament_Load(path("bad.tou").c_str()), 0);
    EXPECT_EQ(Front_gTournament, nullptr);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kRaceType], 0);
    EXPECT_EQ(dir.read("save/bad.tou"), bad);
  }
  EXPECT_EQ(Tournament_Load(path("missing.tou").c_str()), 0);
  // The undamaged image passes, so the refusals above come from the damage.
  EXPECT_EQ(Tournament_CheckFile(good.data(), int32_t(good.size())), 1);
}

TEST_F(TournamentTest, SavingIsWholeOrNothing) {
  // Without a tournament nothing is written.
  EXPECT_EQ(Tournament_Save(path("none.tou").c_str()), 0);
  EXPECT_FALSE(dir.exists("save/none.tou"));
  // A save that cannot be written leaves no part of a file behind.
  Tournament_Begin();
  const std::string nowhere = dir.winpath("missing/folder/cup.tou");
  EXPECT_EQ(Tournament_Save(nowhere.c_str()), 0);
  EXPECT_FALSE(dir.exists("missing"));
  // Over an old file: the new image replaces it whole.
  dir.write("save/old.tou", Bytes(712, 0x55));
  Tournament_AddPoints(3, 16);
  ASSERT_EQ(Tournament_Save(path("old.tou").c_str()), 1);
  const Bytes now = dir.read("save/old.tou");
  ASSERT_EQ(now.size(), 712u);
  // Slot 3's points are at 688 + 2 * 3; the 16 replaces the old filler byte 0x55.
  EXPECT_EQ(now[688 + 6], 16);
  EXPECT_EQ(now[2], 0);
}

TEST_F(TournamentTest, TheFilesListIsCutToItsSizeAndNames) {
  for (int32_t i = 0; i < 300; i++) dir.write("save/r" + std::to_string(i) + ".rpy", Bytes{1});
  dir.write("save/averyverylongname.rpy", Bytes{1});
  dir.write("save/cup.tou", Bytes{1});
  static FefilesList list;
  const char* const* names = Fefiles_ListFiles("*.rpy", &list, "last race");
  // 301 files match, but the list stops at 251 entries: the heading passed in plus 250 names, with
  // a null pointer after the last.
  EXPECT_EQ(list.count, 251);
  EXPECT_STREQ(names[0], "last race");
  EXPECT_EQ(names[251], nullptr);
  // Starts at 1 because the heading "last race" has nine characters and is not held to the
  // eight-character cut.
  for (int32_t i = 1; i < 251; i++) {
    EXPECT_LE(std::strlen(names[i]), 8u);
    EXPECT_EQ(std::strchr(names[i], '.'), nullptr);
  }
  // The same list is filled again: its count starts afresh, and without a heading the first file
  // is entry 0.
  names = Fefiles_ListFiles("*.tou", &list, nullptr);
  EXPECT_EQ(list.count, 1);
  EXPECT_STREQ(names[0], "cup");
  // A long name is cut at eight characters.
  for (int32_t i = 0; i < 300; i++) std::filesystem::remove(dir.path("save/r" + std::to_string(i) + ".rpy"));
  names = Fefiles_ListFiles("*.rpy", &list, nullptr);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(names[0], "averyver");
}

}  // namespace
