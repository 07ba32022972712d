// The demonstration data tree: the same bytes on every build, every file
// where the game's loaders look for it, and each one accepted by the
// game's own loader.
#include "tools/lib/demotree.h"
#include "tools/lib/worldart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "game/braxel/anim.h"
#include "game/braxel/trackrender.h"
#include "game/common/aispeeds.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/minfront.h"
#include "game/common/personal.h"
#include "game/common/smack.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "lib/sys/udff.h"
#include "tests/game_common/trackfixture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/aiwriter.h"
#include "tools/lib/cardata.h"
#include "tools/lib/carmodel.h"

namespace {

// Every file and folder under root by relative path; folders map to
// "<folder>".
std::map<std::string, std::vector<uint8_t>> snapshot(const ScratchDir& dir, const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> out;
  const std::filesystem::path base(dir.path(root));
  for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
    const std::string rel = std::filesystem::relative(e.path(), base).generic_string();
    if (e.is_directory()) {
      const std::string mark = "<folder>";
      out[rel] = std::vector<uint8_t>(mark.begin(), mark.end());
    } else {
      out[rel] = dir.read(root + "/" + rel);
    }
  }
  return out;
}

TEST(DemoTreeBuild, SameBytesOnEveryBuildAndEveryFileInItsFolder) {
  ScratchDir a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  std::string error;
  ASSERT_TRUE(demotree::build(a.path("root"), &error)) << error;
  ASSERT_TRUE(demotree::build(b.path("root"), &error)) << error;
  // A second build over the first changes nothing either.
  ASSERT_TRUE(demotree::build(b.path("root"), &error)) << error;
  const auto first = snapshot(a, "root"), second = snapshot(b, "root");
  EXPECT_EQ(first, second);

  // The names the game forms for track 3 under the data root.
  const char* files[] = {
      "GameData/Tracks/se/Tr03.trk",         "GameData/Tracks/se/Tr03.col",
      "GameData/Tracks/se/Tr03.dis",         "GameData/Tracks/se/Tr030.qfs",
      "GameData/Tracks/Data/pc/Sm03.dat",
      "GameData/Tracks/Speeds/Tr03.spd",     "GameData/Tracks/Speeds/Tr03b.spd",
      "GameData/Tracks/Speeds/Tr03.spa",     "GameData/Tracks/Speeds/Tr03b.spa",
      "GameData/Tracks/Speeds/Tr03.lin",     "GameData/Tracks/Speeds/Tr03b.lin",
      "GameData/Tracks/Speeds/Tr03.lna",     "GameData/Tracks/Speeds/Tr03b.lna",
      "GameData/Sim/CarData/cardata.viv",    "GameData/Sim/AI/prsonal.dat",
      "GameData/Prefs/pc/default.txt",
      "GameData/Tracks/se/3Tr03.hrz",        "GameData/Render/pc/sky.fsh",
      "GameData/Render/pc/fxtext.fsh",       "GameData/Tracks/Data/pc/Tr0300a.can",
      "GameData/Tracks/Data/pc/Tr0306.can",
  };
  for (const char* f : files) {
    auto it = first.find(f);
    ASSERT_NE(it, first.end()) << f;
    EXPECT_FALSE(it->second.empty()) << f;
  }
  EXPECT_EQ(first.count("GameData/TmpTrk"), 1u);
  // Speed files hold a byte a slice.
  EXPECT_EQ(first.at("GameData/Tracks/Speeds/Tr03.spd").size(), 644u);
  EXPECT_EQ(first.at("GameData/Sim/AI/prsonal.dat").size(), 3012u);
}

TEST(DemoTreeBuild, UnwritableRootIsReported) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("file", {1});
  std::string error;
  EXPECT_FALSE(demotree::build(dir.path("file"), &error));
  EXPECT_NE(error.find("file"), std::string::npos) << error;
  EXPECT_FALSE(demotree::build("", &error));
  EXPECT_FALSE(error.empty());
}

std::vector<std::string> gMessages;
void keepMessage(const char* m) { gMessages.emplace_back(m); }

// The tree built into the fixture's scratch folder and the game's folder
// table pointed at it, as the program does with a data root.
class DemoTree : public TrackWorldTest {
 protected:
  void SetUp() override {
    TrackWorldTest::SetUp();
    std::string error;
    ASSERT_TRUE(demotree::build(dir.path("demo"), &error)) << error;
    std::memcpy(demoSaved, PathTable, sizeof demoSaved);
    const std::pair<int, const char*> slots[] = {
        {2, demotree::kPersonalFolder}, {3, demotree::kCarFolder},       {7, demotree::kTrackFolder},
        {8, demotree::kTempTrackFolder}, {9, demotree::kTrackDataFolder}, {10, demotree::kSpeedFolder},
        {12, demotree::kCarModelFolder}, {13, demotree::kRenderFolder}, {17, demotree::kPrefsFolder},
    };
    for (const auto& [slot, folder] : slots) {
      folders[slot] = dir.winpath(std::string("demo/") + folder) + "\\";
      PathTable[slot] = folders[slot].c_str();
    }
  }
  void TearDown() override {
    std::memcpy(PathTable, demoSaved, sizeof demoSaved);
    TrackWorldTest::TearDown();
  }

  AbortCatcher aborts;
  std::map<int, std::string> folders;
  const char* demoSaved[PathTable_kSlots];
};

TEST_F(DemoTree, TrackLoadsThroughTheRaceLoad) {
  GameSetup_gData.TRACK = demotree::kTrack;
  BW_LoadTrackTextures();
  BW_LoadTrack();
  EXPECT_EQ(BW_TrackLoaded(), 1);
  EXPECT_TRUE(aborts.texts().empty()) << aborts.all();
  // Its textures: the road's, the scenery's and the eight skylines of the
  // horizon after them; every attribute's.
  EXPECT_EQ(BW_gArtRes.textureCount, worldart::kOwnShapes + 8);
  EXPECT_EQ(BW_gTextureAttrCount, worldart::kAttributes);
  // The stream was copied to the temporary track folder, not mapped in place.
  EXPECT_TRUE(dir.exists(std::string("demo/") + demotree::kTempTrackFolder + "/main.trk"));

  // Both speed tables of both styles, forward and backward, by the AI's own
  // names: a byte a slice.
  for (int32_t backward = 0; backward < 2; ++backward) {
    GameSetup_gData.BACKWARD = backward;
    for (int32_t table = 0; table < 2; ++table)
      for (int32_t style = 0; style < 2; ++style) {
        char name[512];
        AI_SpeedFileName(table, style, name, sizeof name);
        EXPECT_EQ(filesize(name), 644) << name;
      }
  }
}

TEST_F(DemoTree, TheRaceRenderersFilesLoad) {
  GameSetup_gData.TRACK = demotree::kTrack;
  gWorldTrackType = demotree::kTrack;
  // The horizon, with its sky and land colours, over the ring.
  Hrz_ReadHorizonData();
  const HorizonState& h = Hrz_State();
  ASSERT_EQ(h.loaded, 1);
  EXPECT_EQ(h.data.flatSky, 0);
  EXPECT_EQ(h.data.mirrorRing, 1);
  EXPECT_EQ(Hrz_BackgroundColour(), 0xFF3A6CC6u);
  // All seven scripts, each of two keys or more.
  EXPECT_EQ(Anim_LoadTrackScripts(BW_TrackDataFileName("")), Anim_kScripts);
  for (int32_t n = 0; n < Anim_kScripts; n++) EXPECT_GE(Anim_KeyCount(Anim_Script(n)), 2) << n;
  Anim_FreeTrackScripts();
  // The sky's clouds, drops and splashes; the effects' line textures.
  for (const auto& [file, names] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"sky.fsh", {"CLD3", "DRP1", "SPL1"}}, {"fxtext.fsh", {"lin0", "lin1", "lin2", "lin7"}}}) {
    const std::string path = std::string(PathTable[13]) + file;
    auto* shapes = static_cast<ShapeFile*>(loadfile(path.c_str(), 0));
    ASSERT_NE(shapes, nullptr) << path;
    for (const std::string& n : names) EXPECT_NE(findshape(shapes, n.c_str()), nullptr) << n;
    freemem(shapes);
  }
  // The demo track rains, under the fog of the tracks without their own.
  EXPECT_EQ(Weather_kTrackTable[demotree::kTrack].kind, 1);
  EXPECT_EQ(Fog_ForSlice(demotree::kTrack, 0, 0).table, 0);
}

TEST_F(DemoTree, CarArchiveHoldsEveryEntryTheSetupNeeds) {
  Cars_OpenCarData();
  ASSERT_NE(Cars_gCarData, nullptr) << aborts.all();
  struct {
    std::string stem;
    int32_t size;
  } wanted[] = {{"trafcfg", cardata::kTrafCfgSize}, {"SimTune", cardata::kSimTuneSize}};
  for (const auto& w : wanted) {
    UdffHandle* r = Cars_OpenEntry(w.stem.c_str(), w.size);
    EXPECT_NE(r, nullptr) << w.stem;
    if (r) Udff_Close(r);
  }
  // Each car of the setup: its spec and AI driving data.
  const int32_t types[] = {0, 3, 6, 9, demotree::kTrafficType};
  for (int32_t type : types) {
    char spec[64], ai[64];
    Cars_SpecStem(type, 0, spec, sizeof spec);
    Cars_AIDataStem(type, ai, sizeof ai);
    UdffHandle* s = Cars_OpenEntry(spec, cardata::kSpecSize);
    EXPECT_NE(s, nullptr) << spec;
    if (s) Udff_Close(s);
    UdffHandle* a = Cars_OpenEntry(ai, cardata::kAIDataSize);
    EXPECT_NE(a, nullptr) << ai;
    if (a) Udff_Close(a);
  }
  Cars_FreeCarData();
  EXPECT_TRUE(aborts.texts().empty()) << aborts.all();
}

// The art of every car of the default race (and of the objects' types) is
// in the car model folder.
TEST_F(DemoTree, CarArtLoadsForEveryCarOfTheSetup) {
  GameSetup_gData = GameSetup{};
  const int32_t types[] = {0, 3, 6, 9, demotree::kTrafficType, demotree::kTrafficType, 40, 48};
  GameSetup_gData.NUMCARS = 6;
  for (int32_t i = 0; i < 6; ++i) GameSetup_gData.cars[i].carType = types[i];
  Smack_gCount = 2;
  GameSetup_gData.NUMSMACKABLES = 2;
  Smack_gRecords[0].head.carType = types[6];
  Smack_gRecords[1].head.carType = types[7];
  Cars_LoadArt();
  for (int32_t i = 0; i < 8; ++i) {
    ASSERT_NE(Cars_gCarArt[i], nullptr) << "car " << i << " type " << types[i];
    // Every frame of every texture the type's model names is in its art.
    ShapeFile* art = static_cast<ShapeFile*>(Cars_gCarArt[i]);
    const carmodel::Model model = carmodel::demoModel(types[i]);
    for (const carmodel::Part& part : model.parts)
      for (const carmodel::Polygon& poly : part.polygons)
        for (int32_t f = 0; f < std::max(1, poly.flags >> 5); ++f) {
          char name[4] = {poly.name[0], char(poly.name[1] + f), poly.name[2], poly.name[3]};
          EXPECT_NE(findshape(art, name), nullptr) << "type " << types[i] << " " << std::string(name, 4);
        }
  }
  EXPECT_EQ(Cars_gCarArt[4], Cars_gCarArt[5]);  // one file for both traffic cars
  Cars_DeleteAll();
  Cars_FreeCarData();
  Smack_gCount = 0;
  GameSetup_gData = GameSetup{};
  EXPECT_TRUE(aborts.texts().empty()) << aborts.all();
}

TEST_F(DemoTree, PersonalitiesLoad) {
  Personal_gTable = Personal_kBuiltIn;
  std::memset(Personal_gTable.rows, 0, sizeof Personal_gTable.rows);
  EXPECT_EQ(Personal_Load(), 1);
  const char* rows[4] = {"abcdefghijkl", "abcdefghijkl", "mmmmmmmmmmmm", "abcdefghijkl"};
  for (int r = 0; r < 4; ++r)
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Personal_gTable.rows[r]), 12), rows[r]) << r;
  for (int32_t k = 0; k < Personal_kCount; ++k) EXPECT_EQ(Personal_Get(k)->id, 'a' + k);
  Personal_gTable = Personal_kBuiltIn;
}

TEST_F(DemoTree, DefaultSetupParsesIntoTheRace) {
  gMessages.clear();
  void (*savedReport)(const char*) = MinFront_gReport;
  const char* savedPrefs = MinFront_gPrefsFolder;
  MinFront_gReport = keepMessage;
  MinFront_gPrefsFolder = PathTable[17];
  char program[] = "korval";
  char* argv[] = {program};
  int32_t* block = MinFront_BuildSetupStream(1, argv);
  MinFront_gReport = savedReport;
  MinFront_gPrefsFolder = savedPrefs;
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(gMessages.empty()) << gMessages.front();

  // The scalar records first, in the file's order: {tag, value}.
  // LINEUP is a list record: tag, count, the slots.
  const int32_t head[] = {2,  0, 10, 3, 3, demotree::kLaps, 4, 0, 5, 0, 6, 0, 11, demotree::kTimeTicks, 13, 6, 16, 1,
                          17, 3, 8,  0, 34, 6, 3, 0, 1, 2, 4, 5, 15, 3};
  const int32_t words = getmemsize(block) / 4;
  ASSERT_GT(words, int32_t(std::size(head)));
  for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(block[i], head[i]) << i;
  EXPECT_EQ(block[words - 1], 0);

  GameSetup_gData = GameSetup{};
  Front_gSettings = FeSettings{};
  GameSetup_Apply(block);
  freemem(block);
  const GameSetup& g = GameSetup_gData;
  EXPECT_EQ(g.TRACK, 3);
  EXPECT_EQ(g.NUMLAPS, demotree::kLaps);
  EXPECT_EQ(g.TIME, demotree::kTimeTicks);
  // Every car its own grid slot, the player's behind the opponents'.
  const int32_t lineup[6] = {3, 0, 1, 2, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.LINEUP[i], lineup[i]) << i;
  EXPECT_EQ(g.NUMCARS, 6);
  EXPECT_EQ(g.NUMPLAYERRACECARS, 1);
  EXPECT_EQ(g.NUMOPPONENTRACECARS, 3);
  EXPECT_EQ(g.NUMSMACKABLES, 3);
  const int32_t type[6] = {0, 3, 6, 9, 20, 20}, kind[6] = {1, 2, 2, 2, 4, 4};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g.cars[i].carType, type[i]) << i;
    EXPECT_EQ(g.cars[i].carClass, kind[i]) << i;
  }
  EXPECT_EQ(g.cars[0].Transmission, 1);
  // A consistent set-up: validation has nothing to mend.
  GameSetup copy = g;
  EXPECT_EQ(GameSetup_Validate(&copy), 0);
}

}  // namespace
