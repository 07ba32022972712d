// Platform start-up pieces: the settings file, the resource warnings, the
// window-layer answers, the render buffer, the data folders and the exit of
// shutdown.
#include "game/braxel/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/front.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "platform/kernel.h"
#include "tests/sys/scratchdir.h"

namespace {

// Copies the bits instead of converting the number, so a case can name an exact float by its
// pattern: 0x3FE00000 becomes 1.75.
float floatof(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Lowest byte first, the order the settings file uses: 0x3F800000 gives 00 00 80 3F.
std::vector<uint8_t> le(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Keeps the path table and the seams as they were.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager is shared by the whole process: the first test to run starts it, and
    // later ones find lowmemadr set and skip this.
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_TRUE(dir.ok());
    // Taken before slot 25 is changed below, so that TearDown can put back the whole table.
    std::memcpy(savedpaths, PathTable, sizeof savedpaths);
    folder = dir.winpath("config/");
    dir.mkdirs("config");
    // The table keeps a bare pointer into folder, so the string must not change or go away while
    // the slot names it.
    PathTable[25] = folder.c_str();
    savedexit = Platform_gExit;
    savedmem = Platform_gMemoryStatus;
    saveddisk = Platform_gEnoughDiskSpace;
    savedbox = Platform_gMessageBox;
    savedgamma = Fe3d_gGamma;
  }
  // Runs before the fixture's members are destroyed, so the table no longer points into folder
  // when that string goes.
  void TearDown() override {
    std::memcpy(PathTable, savedpaths, sizeof savedpaths);
    Platform_gExit = savedexit;
    Platform_gMemoryStatus = savedmem;
    Platform_gEnoughDiskSpace = saveddisk;
    Platform_gMessageBox = savedbox;
    Fe3d_gGamma = savedgamma;
  }

  ScratchDir dir;
  std::string folder;
  const char* savedpaths[PathTable_kSlots];
  void (*savedexit)(int);
  void (*savedmem)(MemoryStatus*);
  int32_t (*saveddisk)(uint32_t);
  int (*savedbox)(const char*, const char*);
  float savedgamma;
};

// ---- platcfg.dat ----------------------------------------------------------

struct GammaCase {
  const char* name;
  bool present;
  std::vector<uint8_t> bytes;
  // When false, the load must leave the gamma as it was.
  bool accepted;
  uint32_t expectbits;  // when accepted
};

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both ends of the range are accepted and their near neighbours 0.99 and 2.31 are not. NaN,
// infinity and a file shorter than 4 bytes also leave the gamma alone.
TEST_F(PlatformTest, LoadConfigTakesOnlyAGammaFrom1To2point3) {
  const GammaCase cases[] = {
      {"1.0", true, le(0x3F800000), true, 0x3F800000},
      {"2.3", true, le(0x40133333), true, 0x40133333},
      {"1.75", true, le(0x3FE00000), true, 0x3FE00000},
      {"0.99", true, le(0x3F7D70A4), false, 0},
      {"2.31", true, le(0x4013D70A), false, 0},
      {"-1.5", true, le(0xBFC00000), false, 0},
      {"NaN", true, le(0x7FC00000), false, 0},
      {"+Inf", true, le(0x7F800000), false, 0},
      {"missing", false, {}, false, 0},
      {"empty", true, {}, false, 0},
      {"3 bytes of 1.0", true, {0x00, 0x00, 0x80}, false, 0},
      // Longer files give their first 4 bytes, nothing after them.
      {"8 bytes, 1.25 first", true, cat(le(0x3FA00000), le(0xBFC00000)), true, 0x3FA00000},
      {"8 bytes, 2.0 second", true, cat(le(0xBFC00000), le(0x40000000)), false, 0},
  };
  for (const GammaCase& c : cases) {
    // The cases share one file name, so the last case's file has to go first, or the missing case
    // would load it.
    std::filesystem::remove(dir.path("config/platcfg.dat"));
    if (c.present) dir.write("config/platcfg.dat", c.bytes);
    // A value inside the range that no accepted case uses: finding it afterwards means the load
    // changed nothing.
    Fe3d_gGamma = 1.5f;
    Platform_LoadConfig();
    EXPECT_EQ(Fe3d_gGamma, c.accepted ? floatof(c.expectbits) : 1.5f) << c.name;
  }
}

TEST_F(PlatformTest, SavedGammaIsFoundAtTheNextStart) {
  Fe3d_gGamma = 2.0f;
  Platform_SaveConfig();
  EXPECT_EQ(dir.read("config/platcfg.dat"), le(0x40000000));
  // Moves the gamma away from 2.0, so the last check passes only if the load brings it back from
  // the file.
  Fe3d_gGamma = 1.5f;
  Platform_LoadConfig();
  EXPECT_EQ(Fe3d_gGamma, 2.0f);
}

// ---- Resource warnings --------------------------------------------------------

struct Box {
  std::string text, title;
};
std::vector<Box> gBoxes;
std::vector<int> gAnswers;  // per box shown, in order; missing answers are OK
std::vector<int> gExits;
MemoryStatus gStatus;
int32_t gDiskOk;

void fakestatus(MemoryStatus* out) { *out = gStatus; }
// The case's answer is given only when asked about exactly 1048576 bytes, the 1MB of the warning
// text; another amount gets -1.
int32_t fakedisk(uint32_t bytes) { return bytes == 1048576 ? gDiskOk : -1; }
// The box is stored before its answer is looked up, so the count less one is its index: the second
// box takes gAnswers[1], or OK if the list is shorter.
int fakebox(const char* text, const char* title) {
  gBoxes.push_back({text, title});
  return gBoxes.size() <= gAnswers.size() ? gAnswers[gBoxes.size() - 1] : plat::kBoxOk;
}
// Returns to its caller, unlike a real exit, so the code under test runs on after asking to exit.
void fakeexit(int code) { gExits.push_back(code); }

const char* const kLowMemory =
    "Your system resources may be too low to run Velodrax.\n"
    "If you encounter problems please refer to the reference card and/or readme file.";
const char* const kLowDisk =
    "Your hard drive has less than 1MB free space.\n"
    "If you encounter problems please refer to the reference card.";

TEST_F(PlatformTest, ResourceWarningsAndTheirAnswers) {
  struct Case {
    const char* name;
    uint32_t physical, pagefile;
    int32_t disk;
    std::vector<int> answers;
    std::vector<const char*> texts;  // boxes shown
    std::vector<int> exits;
  };
  const int ok = plat::kBoxOk, cancel = plat::kBoxCancel;
  // Physical memory and page file count together against 16 MB: 8 MB + 8 MB raises no box, one
  // byte less does. In the case "low memory, Cancel" the disk is low too, yet one box is expected:
  // a cancelled first warning has to end the check even though the fake exit returns.
  const Case cases[] = {
      {"plenty", 112u << 20, 112u << 20, 1, {}, {}, {}},
      {"16 MB exactly", 8u << 20, 8u << 20, 1, {}, {}, {}},
      {"low memory, OK", 8u << 20, (8u << 20) - 1, 1, {ok}, {kLowMemory}, {}},
      {"low memory, Cancel", 4u << 20, 4u << 20, 0, {cancel}, {kLowMemory}, {0}},
      {"low disk, OK", 64u << 20, 0, 0, {ok}, {kLowDisk}, {}},
      {"low disk, Cancel", 64u << 20, 0, 0, {cancel}, {kLowDisk}, {0}},
      {"both, OK twice", 1u << 20, 1u << 20, 0, {ok, ok}, {kLowMemory, kLowDisk}, {}},
      // A sum past 4 GB is plenty, not a wrapped 1 MB.
      {"sum beyond 32 bits", 0xFFFFFFFFu, 0x00100000u, 1, {}, {}, {}},
  };
  Platform_gMemoryStatus = fakestatus;
  Platform_gEnoughDiskSpace = fakedisk;
  Platform_gMessageBox = fakebox;
  Platform_gExit = fakeexit;
  for (const Case& c : cases) {
    // The box count picks the answer, so boxes left from the last case would shift the answers of
    // this one.
    gBoxes.clear();
    gExits.clear();
    gAnswers = c.answers;
    gStatus = MemoryStatus{};
    gStatus.availphys = c.physical;
    gStatus.availpagefile = c.pagefile;
    gDiskOk = c.disk;
    Platform_CheckResources(0);
    // Stops on a wrong count, because the loop below indexes the expected texts by the number of
    // boxes shown.
    ASSERT_EQ(gBoxes.size(), c.texts.size()) << c.name;
    for (size_t i = 0; i < gBoxes.size(); i++) {
      EXPECT_EQ(gBoxes[i].text, c.texts[i]) << c.name;
      EXPECT_EQ(gBoxes[i].title, "Warning") << c.name;
    }
    EXPECT_EQ(gExits, c.exits) << c.name;
  }
}

// ---- Window-layer answers -----------------------------------------------------

TEST(PlatformAnswers, PowerQueriesForSuspendAndStandbyAreRefused) {
  const struct {
    intptr_t event, answer;
  } cases[] = {{0, 0x424D5144}, {1, 0x424D5144}, {2, 1}, {4, 1}, {7, 1}, {10, 1}, {18, 1}};
  for (const auto& c : cases) {
    // Differs from the expected answers, so a handler that leaves result unwritten is noticed. The
    // return value is 1 for refused and granted events alike; the answer itself comes through this
    // pointer.
    intptr_t result = -5;
    EXPECT_EQ(Platform_PowerHandler(nullptr, nullptr, 0x218, c.event, 0, &result), 1);
    EXPECT_EQ(result, c.answer) << "event " << c.event;
  }
}

TEST(PlatformAnswers, StartupKeyFilterSwallowsAndMarksPrintScreen) {
  // All three keys are swallowed, but only Print Screen may set slot 55. The table outlives the
  // test, so the slot is zeroed before and after.
  keydowntable[55] = 0;
  EXPECT_EQ(Platform_StartupKeyFilter(0x38, 0x0F, 1), 1);  // Alt+Tab
  EXPECT_EQ(keydowntable[55], 0);
  EXPECT_EQ(Platform_StartupKeyFilter(0, 0x5B, 1), 1);  // a Windows key
  EXPECT_EQ(keydowntable[55], 0);
  EXPECT_EQ(Platform_StartupKeyFilter(0, 0x2C, 1), 1);  // Print Screen
  EXPECT_EQ(keydowntable[55], 1);
  keydowntable[55] = 0;
}

// ---- Render buffer ----------------------------------------------------------

TEST_F(PlatformTest, RenderBufferIsOneNamedBlock) {
  int32_t size = -1;
  void* block = Platform_AllocRenderBuffer(&size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, Platform_kRenderBufferSize);
  EXPECT_EQ(getmemsize(block), Platform_kRenderBufferSize);
  MemBlock* b = getmemblock(block);
  ASSERT_NE(b, nullptr);
  // Takes exactly 12 characters, so the comparison does not depend on a terminator after them.
  EXPECT_EQ(std::string(getblockname(b), 12), "Dynamic rend");
  Platform_FreeRenderBuffer(block);
  EXPECT_EQ(getmemsize(block), 0);
}

// ---- Data folders -----------------------------------------------------------

TEST_F(PlatformTest, DataRootPrefixesEveryFolder) {
  // SetUp pointed this slot at the scratch folder; the path expected below is built from the
  // original entry, so that has to be back first.
  PathTable[25] = savedpaths[25];
  Platform_SetDataRoot("/srv/korval");
  EXPECT_STREQ(PathTable[0], "english");
  EXPECT_STREQ(PathTable[1], "local");
  EXPECT_STREQ(PathTable[17], "/srv/korval\\GameData\\Prefs\\pc\\");
  EXPECT_STREQ(PathTable[25], "/srv/korval\\FeData\\pc\\config\\");
  EXPECT_STREQ(PathTable[4], "");
  EXPECT_STREQ(PathTable[39], "");
  // Starts again from the original entries, so the second root does not meet paths that already
  // carry the first. This root ends in a backslash and gets no second one; the first had none and
  // got one.
  std::memcpy(PathTable, savedpaths, sizeof savedpaths);
  Platform_SetDataRoot("C:\\games\\");
  EXPECT_STREQ(PathTable[13], "C:\\games\\GameData\\Render\\pc\\");
}

// ---- Shutdown ---------------------------------------------------------------

TEST_F(PlatformTest, ShutdownSavesTheGammaAndExitsWithZero) {
  // Shared with the resource warnings test, which may have left codes in it.
  gExits.clear();
  Platform_gExit = fakeexit;
  Fe3d_gGamma = 1.25f;
  Platform_Shutdown();
  EXPECT_EQ(gExits, std::vector<int>{0});
  EXPECT_EQ(dir.read("config/platcfg.dat"), le(0x3FA00000));
}

}  // namespace
