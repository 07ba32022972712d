// The program with the front end's data through the shipped driver, driven
// by scripted keys: a level changed on the audio page and the gas bound to
// another key on the keys page are in config.dat after the program quits,
// and at the next start the race drives with the new key and not the old.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/pc/fecontrol.h"
#include "game/common/replay.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/steps.h"
#include "tools/lib/demotree.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kDown = 0xE050, kUp = 0xE048, kLeft = 0xE04B, kRight = 0xE04D;
constexpr int kG = 0x22, kY = 0x15;

using OptionsEndToEnd = FrontEndRuns;

bool traced(const RunResult& r, const std::string& prefix) {
  for (const std::string& t : r.trace)
    if (t.rfind(prefix, 0) == 0) return true;
  return false;
}

// The first player's gas of every recorded frame (0..31).
std::vector<int> recordedgas(const std::vector<uint8_t>& file) {
  std::vector<int> gas;
  if (file.size() != size_t(Replay_kFileSize)) return gas;
  const uint8_t* stream = file.data() + Replay_kSetupSize + 4;
  int32_t pos = 0;
  while (pos < Replay_kStreamSize && stream[pos] != 0) {
    uint8_t values[Replay_kChannelValues];
    for (int k = 0; k < 4; k++) {
      const int32_t len = Replay_UnpackChannel(stream + pos, Replay_kStreamSize - pos, values);
      if (len == 0) return gas;
      pos += len;
      if (k == 1) gas.insert(gas.end(), values, values + Replay_kChannelValues);
    }
  }
  return gas;
}

TEST_F(OptionsEndToEnd, ChangedOptionsAndBindingsAreSavedAndTheNextRaceDrivesByThem) {
  // Past the title; up round to Options and in; Audio: the menu music two
  // steps down, OK (up past the top). Controls, Keys: Enter on Accelerate,
  // G; OK, back, back, and Quit. Keys well apart and a long wait after each
  // page change: a page takes the first key waiting and drops the others,
  // and a frame may take a while.
  constexpr int kPage = 3000;
  Steps one;
  one.at("title", 3000).press(kEnter).wait(kPage).press(kUp, 2).press(kEnter).wait(kPage);
  one.press(kDown).press(kEnter).wait(kPage);  // audio
  one.press(kLeft, 2).press(kUp, 2).press(kEnter).wait(kPage);
  one.press(kDown).press(kEnter).wait(kPage);  // controls
  one.press(kEnter).wait(kPage);               // keys
  one.press(kDown, 2).press(kEnter).wait(1000).type(kG, 'g').wait(1200);
  one.press(kUp, 4).press(kEnter).wait(kPage);  // OK
  one.press(kUp).press(kEnter).wait(kPage);     // the controls' back
  one.press(kUp, 3).press(kEnter).wait(kPage);  // the options' back
  // Quit by the menu's item: Esc there would undo the pages' changes.
  one.press(kDown).press(kEnter).wait(1500).type(kY, 'y');
  const RunResult first = run(one);
  ASSERT_EQ(first.status, 0) << first.output;
  // The pages passed through: options 26, audio 18, controls 23, keys 19.
  for (const char* page : {"Menu page 26", "Menu page 18", "Menu page 23", "Menu page 19"})
    EXPECT_TRUE(traced(first, page)) << page << "\n" << first.output;
  EXPECT_TRUE(traced(first, "Fecontrol capture 47002204")) << first.output;  // G on the gas
  // Levels only: the sound went on as it was.
  EXPECT_FALSE(traced(first, "Options sound restart")) << first.output;

  const std::string config = std::string(demotree::kConfigFolder) + "/config.dat";
  ASSERT_TRUE(dir.exists(config)) << first.output;
  const std::vector<uint8_t> saved = dir.read(config);
  ASSERT_EQ(saved.size(), size_t(FeSettings_kSize));
  FeSettings s;
  std::copy(saved.begin(), saved.end(), s.bytes);
  EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kGas), Fecontrol_MakeBinding(FeSettings_kBindKey, 'G', kG));
  EXPECT_EQ(FeSettings_Byte(s, FeSettings_kMusicLevel), 112);  // shown 140 - 16, back
  EXPECT_EQ(FeSettings_Byte(s, FeSettings_kSfxLevel), 127);
  EXPECT_EQ(FeSettings_KeyMap(s, FeSettings_kBrake), FeSettings_KeyBinding(0x50, 0));  // the rest as they were

  // The next start: the demo's track, no opponents, race. The old gas key
  // (up) is held first, then G.
  Steps two;
  two.at("title", 3000).press(kEnter).wait(kPage).press(kDown).press(kRight, 4, 900).press(kDown, 2);
  two.press(kRight, 3, 900).press(kDown).press(kEnter);
  two.at("race", 0).key(kUp, 2500).at(3000).key(kG, 3000);
  two.at(14000).press(kEsc).wait(2500).press(kEsc).wait(1500).type(kY, 'y');
  const RunResult second = run(two, "", 448);
  ASSERT_EQ(second.status, 0) << second.output;
  ASSERT_TRUE(traced(second, "Race_Loop")) << second.output;
  const std::vector<int> gas = recordedgas(dir.read("run/replay.rpy"));
  ASSERT_GE(gas.size(), 96u) << second.output;
  // The first second with up held: no gas; later, with G held: gas.
  int early = 0, late = 0;
  for (size_t i = 0; i < 32; i++) early += gas[i];
  for (size_t i = 64; i < gas.size(); i++) late += gas[i] > 0;
  EXPECT_EQ(early, 0);
  EXPECT_GT(late, 10);
}

}  // namespace
