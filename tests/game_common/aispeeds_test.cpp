// AI speed tables and the AI generator.

#include "game/common/aispeeds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "tests/game_common/trackfixture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/aiwriter.h"
#include "tools/lib/packer.h"

namespace {

// The generator's values worked out from its definition (seed: m = seed
// made odd, s = 3 x seed made odd, eight steps; a step p = m x s mod 2^32,
// s = p mod 65536, draw = bits 8..23 of p).
struct SeedCase {
  int32_t seed;
  uint32_t m, s;
  int32_t draws[8];
};
const SeedCase kSeeds[] = {
    {0, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
    // s = 7 x 3^8 = 45927; p = 137781 gives s 6709 and draw 538, ...
    {2, 3, 45927, {538, 78, 235, 707, 586, 224, 672, 482}},
    {7, 7, 15829, {432, 1237, 1496, 1514, 1642, 748, 1656, 843}},
    {0x12345678, 0x12345679, 60457, {6501, 62080, 39372, 36198, 30332, 22477, 58917, 50404}},
    // All ones: m and 3 x seed wrap; the draws alternate.
    {-1, 0xFFFFFFFFu, 65533, {65280, 65535, 65280, 65535, 65280, 65535, 65280, 65535}},
};

TEST(AIRandom, SeedAndDrawsFollowTheDefinition) {
  for (const SeedCase& c : kSeeds) {
    AI_SeedRandom(c.seed);
    EXPECT_EQ(AI_gRandom.m, c.m) << c.seed;
    EXPECT_EQ(AI_gRandom.s, c.s) << c.seed;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(AI_Random(), c.draws[i]) << c.seed << " draw " << i;
  }
}

TEST(AIRandom, ReseedingRepeatsTheSequenceAndRangesMapTheDraw) {
  AI_SeedRandom(2);
  AI_Random();
  AI_Random();
  AI_SeedRandom(2);  // a race reset
  EXPECT_EQ(AI_Random(), 538);
  EXPECT_EQ(AI_gRandom.p, 137781u);
  // (r x n) / 65536 with r = 78, then 235, then 707 (a step each).
  EXPECT_EQ(AI_RandomBelow(1000), 1);  // 78000 / 65536
  EXPECT_EQ(AI_RandomBelow(65536), 235);
  EXPECT_EQ(AI_RandomBelow(0), 0);  // still a step: the next draw is 586
  EXPECT_EQ(AI_Random(), 586);
}

class SpeedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    savedFolder = PathTable[10];
    savedSlices = gNumTrackSlices;
    savedSetup = GameSetup_gData;
    folder = dir.winpath("ai") + "\\";
    PathTable[10] = folder.c_str();
    gNumTrackSlices = 200;
    GameSetup_gData.TRACK = 4;
  }
  void TearDown() override {
    AI_FreeSpeeds();
    PathTable[10] = savedFolder;
    gNumTrackSlices = savedSlices;
    GameSetup_gData = savedSetup;
  }
  void write(bool backward, const std::string& ext, const std::vector<uint8_t>& bytes) {
    std::string error;
    ASSERT_TRUE(aiwriter::writeSpeedFile(dir.path("ai"), 4, backward, ext, bytes, &error)) << error;
  }

  MemScope mem;
  AbortCatcher aborts;
  ScratchDir dir;
  std::string folder;
  const char* savedFolder = nullptr;
  int32_t savedSlices = 0;
  GameSetup savedSetup{};
};

TEST_F(SpeedFiles, NamesFollowTableStyleAndDirection) {
  struct Case {
    int32_t table, style, backward;
    const char* name;
  };
  const Case cases[] = {
      {AI_kRacerSpeedTable, 0, 0, "Tr04.spd"}, {AI_kRacerSpeedTable, 1, 0, "Tr04.spa"},
      {AI_kSpeedLineTable, 0, 0, "Tr04.lin"},  {AI_kSpeedLineTable, 1, 1, "Tr04b.lna"},
      {AI_kRacerSpeedTable, 2, 1, "Tr04b.spa"},  // any style but 0 is arcade
  };
  for (const Case& c : cases) {
    GameSetup_gData.BACKWARD = c.backward;
    char name[256];
    AI_SpeedFileName(c.table, c.style, name, sizeof name);
    EXPECT_EQ(std::string(name), folder + c.name);
  }
  // The writer's extensions are the game's.
  EXPECT_EQ(aiwriter::racerExtension(1), "spa");
  EXPECT_EQ(aiwriter::lineExtension(0), "lin");
}

TEST_F(SpeedFiles, MissingFilesGiveFiftyEverywhereAndNoLane) {
  GameSetup_gData.STYLE = 0;
  AI_LoadSpeedFiles();
  ASSERT_NE(AI_RacerSpeeds, nullptr);
  ASSERT_NE(AI_SpeedLine, nullptr);
  EXPECT_EQ(AI_gRacerSpeedsSize, 202);  // (200 / 2) x 2 + 2
  EXPECT_EQ(AI_gSpeedLineSize, 200);
  for (int32_t s = 0; s < 200; ++s) {
    EXPECT_EQ(AI_RacerSpeed(s), 50) << s;
    EXPECT_EQ(AI_SpeedLineAt(s), 0) << s;
  }
  EXPECT_EQ(AI_RacerSpeeds[1], 0);  // odd bytes are not read
  EXPECT_TRUE(aborts.texts().empty());
  AI_FreeSpeeds();
  EXPECT_EQ(AI_RacerSpeeds, nullptr);
  EXPECT_EQ(AI_SpeedLine, nullptr);
  AI_FreeSpeeds();  // nothing left to free
}

TEST_F(SpeedFiles, FilesOfTheRaceStyleAndDirectionAreRead) {
  std::vector<uint8_t> speeds(200), line(200), other(200, 99);
  for (int32_t i = 0; i < 200; ++i) {
    speeds[size_t(i)] = uint8_t(i % 2 ? 1 : 20 + i / 2);
    line[size_t(i)] = uint8_t(i % 5);
  }
  write(true, "spa", speeds);
  write(false, "spa", other);  // forward: not this race's
  write(true, "spd", other);   // simulation style: not this race's
  // The speed line packed: the loader unpacks it.
  std::vector<uint8_t> packed;
  ASSERT_TRUE(packimage(line, packed, PACK_LZ));
  write(true, "lna", packed);
  GameSetup_gData.STYLE = GameSetup_kArcadeStyle;
  GameSetup_gData.BACKWARD = 1;
  AI_LoadSpeedFiles();
  struct Case {
    int32_t slice, speed, lane;
  };
  // Each pair of slices shares its even slice's byte.
  const Case cases[] = {{0, 20, 0}, {1, 20, 1}, {2, 21, 2}, {3, 21, 3}, {199, 119, 4}, {-1, 50, 0}, {500, 50, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(AI_RacerSpeed(c.slice), c.speed) << c.slice;
    EXPECT_EQ(AI_SpeedLineAt(c.slice), c.lane) << c.slice;
  }
}

TEST_F(SpeedFiles, ShortFilesArePaddedWithTheDefaults) {
  write(false, "spd", std::vector<uint8_t>(10, 30));
  write(false, "lin", std::vector<uint8_t>(3, 2));
  gNumTrackSlices = 201;
  AI_LoadSpeedFiles();
  EXPECT_EQ(AI_gRacerSpeedsSize, 202);
  EXPECT_EQ(AI_gSpeedLineSize, 201);
  EXPECT_EQ(AI_RacerSpeed(9), 30);
  EXPECT_EQ(AI_RacerSpeed(10), 50);
  EXPECT_EQ(AI_RacerSpeed(200), 50);  // the last slice's byte, 200, lies inside the table
  EXPECT_EQ(AI_SpeedLineAt(2), 2);
  EXPECT_EQ(AI_SpeedLineAt(3), 0);
  EXPECT_EQ(AI_SpeedLineAt(200), 0);
  EXPECT_TRUE(aborts.texts().empty());
}

}  // namespace
