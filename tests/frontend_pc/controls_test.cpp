/*
 * Checks the binding words that tie game controls to controller axes, buttons and keys, and the
 * menu flags, default bindings and calibration built on them. A test stores words in
 * Controls_Bindings, registers them with Controls_SetBinding, changes the fake controllers or
 * keydowntable, calls Controls_PollDevices to bring device state into Controls_gInputs, and reads
 * a value from 0 to 255 back through Controls_PollBinding. Registration has to come before the
 * device poll, because an axis that no binding registered is not copied. All this state is global,
 * so the fixture resets it around each test and works in a scratch directory that receives
 * JOYCAL.CFG.
 */
#include "frontend/pc/controls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/pc/qzinput.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simqueue.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/window.h"
#include "tests/frontend_pc/fakeinput.h"
#include "tests/frontend_pc/standin.h"
#include "tests/sys/scratchdir.h"

namespace {

// Index into keydowntable of the key that, while held, keeps controllers out of the menu
// directions.
constexpr uint8_t kTab = 0x0F;

// Gives each test cleared keys, settings and bindings, and puts the caller's game setup, settings
// and working directory back afterwards.
class ControlsTest : public ::testing::Test {
 protected:
  // The memory manager is started only if no earlier test in the process has done so. The working
  // directory moves to the scratch directory because the calibration file is opened by its bare
  // name; savedcwd is taken first so that TearDown can return.
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 4 << 20);
    ASSERT_TRUE(dir.ok());
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    savedcwd = buf;
    ASSERT_EQ(chdir(dir.root().c_str()), 0);
    for (auto& k : keydowntable) k = 0;
    savedsetup = GameSetup_gData;
    savedsettings = Front_gSettings;
    GameSetup_gData = GameSetup{};
    Front_gSettings = FeSettings{};
    Race_PausedFlag = 0;
    for (ControlBinding& b : Controls_Bindings) b = 0;
  }
  // A calibration table outlives the test that loaded it, and the next Controls_ResetBindings
  // would apply it, so it is freed here. The directory is left before the fixture's members, dir
  // among them, are destroyed.
  void TearDown() override {
    Controls_FreeCalibration();
    QZInput_Release();
    GameSetup_gData = savedsetup;
    Front_gSettings = savedsettings;
    Race_PausedFlag = 0;
    for (auto& k : keydowntable) k = 0;
    ASSERT_EQ(chdir(savedcwd.c_str()), 0);
  }

  // Attaches n controllers and starts the controls on them.
  void init(int32_t n) {
    // Controllers must be attached before Controls_Init, which counts them.
    for (int32_t i = 0; i < n; i++) fake.attach();
    Controls_Init();
  }
  // Binds and registers a word, as the set-up does.
  void bind(int32_t index, ControlBinding w) {
    // Both steps are needed: poll reads the word back from Controls_Bindings, while
    // Controls_SetBinding registers the controller and the axis or button it names.
    Controls_Bindings[index] = w;
    Controls_SetBinding(w);
  }
  // Reads the state left by the last Controls_PollDevices; it does not poll the controllers
  // itself, so a test calls that first.
  int32_t poll(int32_t index) { return Controls_PollBinding(Controls_Bindings[index]); }

  FakeInput fake;
  ScratchDir dir;
  std::string savedcwd;
  WindowStandIn standin;
  GameSetup savedsetup;
  FeSettings savedsettings;
};

// ---- Binding kinds --------------------------------------------------------

TEST_F(ControlsTest, AnalogBindingsMapTheirRangeOntoZeroTo255) {
  // zero and full are the axis positions, in steps of 256, that give 0 and 255; values outside
  // them clamp. With zero 0x80 and full 0x00, the value 0x2000 lies 0x60 of 0x80 steps along, and
  // 96 * 255 / 128 gives 191. With equal ends the answer is 0 for every value tried, so an empty
  // range must not be divided by.
  struct Case {
    uint32_t zero, full;
    int32_t value, want;
  } cases[] = {
      {0x00, 0xFF, 0, 0},       {0x00, 0xFF, 0x8000, 128}, {0x00, 0xFF, 65535, 255}, {0x00, 0xFF, 0xFF00, 255},
      {0x00, 0xFF, 100, 0},     {0xFF, 0x00, 0, 255},      {0xFF, 0x00, 65535, 0},   {0xFF, 0x00, 0x8000, 127},
      {0x80, 0x80, 0, 0},       {0x80, 0x80, 0x8000, 0},   {0x80, 0x80, 65535, 0},   {0x80, 0xFF, 0x4000, 0},
      {0x80, 0xFF, 0xC000, 128}, {0x80, 0x00, 0xC000, 0},  {0x80, 0x00, 0x2000, 191},
  };
  init(1);
  bind(0, Controls_AnalogWord(0, QZInput_kAxisY, 0, 0));
  for (const Case& k : cases) {
    // The word is bound again for each case on the same axis, so one controller serves the whole
    // table and only the ends differ.
    bind(2, Controls_AnalogWord(0, QZInput_kAxisY, k.zero, k.full));
    fake.setaxis(0, QZInput_kAxisY, k.value);
    Controls_PollDevices();
    EXPECT_EQ(poll(2), k.want) << std::hex << k.zero << " " << k.full << " " << k.value;
  }
}

TEST_F(ControlsTest, ButtonsKeysAndInterfaceKeysPollTheirSources) {
  init(1);
  bind(4, Controls_ButtonWord(0, 3));
  bind(5, Controls_ButtonWord(0, 2));
  fake.setbutton(0, 3, true);
  Controls_PollDevices();
  EXPECT_EQ(poll(4), 255);
  EXPECT_EQ(poll(5), 0);

  // Polling a key binding has a side effect: when the bound key is down, the entry for 0x37 is
  // cleared as well. With the key up, 0x37 has to survive the poll.
  bind(6, Controls_KeyWord(0x1E));
  keydowntable[0x37] = 1;
  EXPECT_EQ(poll(6), 0);
  EXPECT_EQ(keydowntable[0x37].load(), 1);  // only a pressed key clears it
  keydowntable[0x1E] = 1;
  EXPECT_EQ(poll(6), 255);
  EXPECT_EQ(keydowntable[0x37].load(), 0);

  // Key 0x1E is still down from the step above, so the interface binding on it reads 255. Scan
  // code 0 and an all-zero word both mean no binding and read 0.
  bind(7, Controls_IntfaceWord(0x1E));
  EXPECT_EQ(poll(7), 255);
  bind(7, Controls_IntfaceWord(0));
  EXPECT_EQ(poll(7), 0);
  EXPECT_EQ(Controls_PollBinding(0), 0);
  EXPECT_STREQ(BindingKindTable[Controls_kIntface].name, "Intface");
}

TEST_F(ControlsTest, SettingUpDataOutOfRangeNamesNothing) {
  init(1);
  // Button controllers above 15, axes 6 and 7, kinds above 4 and scan codes
  // beyond the key table.
  for (ControlBinding w : {Controls_ButtonWord(16, 1), Controls_ButtonWord(200, 31), Controls_ButtonWord(255, 0),
                           Controls_AnalogWord(0, 6, 0, 0xFF), Controls_AnalogWord(15, 7, 0xFF, 0),
                           ControlBinding{0x12345605}, ControlBinding{0xFFFFFFFF}, Controls_KeyWord(0x80),
                           Controls_KeyWord(0xFF), Controls_IntfaceWord(0xC8)}) {
    // Setting and polling are both tried on each word, as either could index past a table. The low
    // byte of a word is its kind, so 0x12345605 asks for kind 5 and 0xFFFFFFFF for kind 0xFF.
    Controls_SetBinding(w);
    EXPECT_EQ(Controls_PollBinding(w), 0) << std::hex << w;
  }
  // Refused words must leave no trace: the active list still starts with its end mark, -1, and no
  // menu button has been masked.
  EXPECT_EQ(Controls_gActive[0], -1);
  for (uint32_t m : Controls_gMenuButtons) EXPECT_EQ(m, 0xFFFFFFFFu);
}

TEST_F(ControlsTest, SettingRegistersControllersOnceAndOnlyTheirSlots) {
  init(2);
  // Controller 12 sets the word's sign bit: the code keeps it, the fields
  // must not.
  bind(0, Controls_AnalogWord(12, QZInput_kAxisRz, 0, 0xFF));
  // Controller 1 comes after 12 and is then followed by 12 again, so the list shows both the order
  // of first registration and that a repeat adds nothing.
  bind(1, Controls_AnalogWord(1, QZInput_kAxisZ, 0, 0xFF));
  bind(2, Controls_AnalogWord(12, QZInput_kAxisX, 0, 0xFF));
  bind(3, Controls_ButtonWord(1, 7));
  EXPECT_EQ(Controls_gActive[0], 12);
  EXPECT_EQ(Controls_gActive[1], 1);
  EXPECT_EQ(Controls_gActive[2], -1);
  // axisOut is set only for an axis that a binding named; a null pointer marks one that the device
  // poll must leave alone.
  EXPECT_NE(Controls_gInputs[12].axisOut[QZInput_kAxisRz], nullptr);
  EXPECT_EQ(Controls_gInputs[12].axisOut[QZInput_kAxisY], nullptr);
  // Registering a button clears its bit in the controller's menu mask, here bit 7, so a button
  // bound to a control does not also count as a menu button.
  EXPECT_EQ(Controls_gMenuButtons[1], ~(1u << 7));
  // Only controllers 0 and 1 are attached, so the record of controller 12 is filled by hand.
  // Polling the binding then reads the record and maps 0x8000 to 128.
  Controls_gInputs[12].axis[QZInput_kAxisRz] = 0x8000;
  EXPECT_EQ(poll(0), 128);

  fake.setaxis(1, QZInput_kAxisX, 1234);
  fake.setaxis(1, QZInput_kAxisZ, 4321);
  fake.setbutton(1, 7, true);
  Controls_PollDevices();
  EXPECT_EQ(Controls_gInputs[1].axis[QZInput_kAxisZ], 4321);
  EXPECT_EQ(Controls_gInputs[1].axis[QZInput_kAxisX], 0);  // not registered: not written
  EXPECT_EQ(Controls_gInputs[1].buttons, 1u << 7);
  EXPECT_EQ(poll(3), 255);

  // Numbers 0 to 15 are added, then 0 to 3 again, while 12 and 1 were already listed, and -1 and
  // 16 are out of range. The list must still end after 16 entries, so it needs room for a
  // seventeenth, the closing -1.
  for (int32_t c = 0; c < 20; c++) Controls_AddActiveDevice(c % 16);
  Controls_AddActiveDevice(-1);
  Controls_AddActiveDevice(16);
  int32_t n = 0;
  while (Controls_gActive[n] != -1) n++;
  EXPECT_EQ(n, 16);
}

TEST_F(ControlsTest, InitCountsControllersUpToSixteenAndClearsTheRecords) {
  // One controller more than the records can hold, so the count must stop at 16.
  for (int i = 0; i < 17; i++) fake.attach();
  // Old values are planted in a mask and a record to show that Controls_Init overwrites them:
  // masks go back to all ones, button states to 0.
  Controls_gMenuButtons[3] = 0;
  Controls_gInputs[2].buttons = 5;
  Controls_Init();
  EXPECT_EQ(Controls_gJoystickCount, 16);
  EXPECT_EQ(Controls_gMenuButtons[3], 0xFFFFFFFFu);
  EXPECT_EQ(Controls_gInputs[2].buttons, 0u);
  EXPECT_EQ(Controls_gActive[0], -1);
}

TEST_F(ControlsTest, JoystickQueriesOfTheControlsScreens) {
  init(1);
  // No binding is made in this test: these queries read a controller directly, without
  // registration or Controls_PollDevices.
  fake.setaxis(0, QZInput_kAxisSlider1, 777);
  fake.setbutton(0, 1, true);
  EXPECT_EQ(Controls_JoystickAxis(0, QZInput_kAxisSlider1), 777);
  // An axis number outside 0 to 5 reads 0, as does a controller that is not attached.
  EXPECT_EQ(Controls_JoystickAxis(0, 6), 0);
  EXPECT_EQ(Controls_JoystickAxis(0, -1), 0);
  EXPECT_EQ(Controls_JoystickButtons(0), 2u);
  EXPECT_EQ(Controls_JoystickButtons(1), 0u);
  // After a failed poll the queries answer 0 rather than the 777 and the button seen before.
  fake.pad(0).poll = plat::InputResult::kFailed;
  EXPECT_EQ(Controls_JoystickAxis(0, QZInput_kAxisSlider1), 0);
  EXPECT_EQ(Controls_JoystickButtons(0), 0u);
}

// ---- Menu directions ------------------------------------------------------

TEST_F(ControlsTest, MenuDirectionsComeFromControllersWhilePausedOnly) {
  init(1);
  // The reset gives the interface controls their bindings; without it the words are zero from
  // SetUp and would read 0 whatever the controller does.
  Controls_ResetBindings();
  fake.setaxis(0, QZInput_kAxisY, 0x2000);
  Controls_PollDevices();
  EXPECT_EQ(poll(Controls_kIUp), 0);  // racing: keyboard only

  // The flags are worked out in Controls_PollDevices, so a change of the pause flag needs another
  // poll before it shows.
  Race_PausedFlag = 1;
  Controls_PollDevices();
  EXPECT_EQ(poll(Controls_kIUp), 255);
  EXPECT_EQ(poll(Controls_kIDown), 0);
  EXPECT_EQ(poll(Controls_kISelect), 0);

  // The axis still points up, so the 0 comes from the held key alone.
  keydowntable[kTab] = 1;
  Controls_PollDevices();
  EXPECT_EQ(poll(Controls_kIUp), 0);
  keydowntable[kTab] = 0;

  struct Case {
    int32_t x, y;
    bool button;
    uint8_t flags;
  } cases[] = {{0x3FFF, 0x8000, false, Controls_kMenuLeft},
               {0x4000, 0x8000, false, 0},
               {0xC001, 0xC001, false, Controls_kMenuRight | Controls_kMenuDown},
               {0xC000, 0x8000, true, Controls_kMenuSelect}};
  // The limits themselves are neutral: left needs X below 0x4000, so 0x3FFF counts and 0x4000 does
  // not, and right needs X above 0xC000. Y follows the same limits for up and down, and both axes
  // can set flags at once.
  for (const Case& k : cases) {
    fake.setaxis(0, QZInput_kAxisX, k.x);
    fake.setaxis(0, QZInput_kAxisY, k.y);
    fake.setbutton(0, 9, k.button);
    Controls_PollDevices();
    EXPECT_EQ(Controls_gMenuFlags, k.flags) << std::hex << k.x << " " << k.y;
  }

  // The axis is put back to a position that would mean up, so that empty flags can only come from
  // the failed poll.
  fake.setaxis(0, QZInput_kAxisY, 0x2000);
  fake.pad(0).poll = plat::InputResult::kFailed;
  Controls_PollDevices();
  EXPECT_EQ(Controls_gMenuFlags, 0);
}

TEST_F(ControlsTest, RegisteredSlotsFeedTheMenuDirections) {
  init(1);
  // Only the Y axis is registered, so X and the buttons have to be fetched separately for the
  // menu.
  bind(1, Controls_AnalogWord(0, QZInput_kAxisY, 0, 0xFF));
  Race_PausedFlag = 1;
  fake.setaxis(0, QZInput_kAxisY, 0xE000);
  int32_t polls = fake.pad(0).polls;
  Controls_PollDevices();
  EXPECT_EQ(Controls_gMenuFlags, Controls_kMenuDown);
  EXPECT_EQ(fake.pad(0).polls - polls, 2);  // the active poll, then one for X and the buttons
  // An active controller whose poll fails gives no directions.
  fake.pad(0).read = plat::InputResult::kFailed;
  // The Y record still holds 0xE000, which would mean down, so the flags must depend on this
  // poll's success and not on the old value.
  Controls_PollDevices();
  EXPECT_EQ(Controls_gMenuFlags, 0);
  EXPECT_EQ(Controls_gInputs[0].axis[QZInput_kAxisY], 0xE000);  // the last value stays
}

TEST_F(ControlsTest, InAReplaySelectComesFromTheMenuButtonsOnly) {
  init(1);
  bind(Controls_kC1LookBehind, Controls_ButtonWord(0, 2));
  bind(Controls_kC2LookBehind, Controls_KeyWord(0x10));
  // The pause flag stays 0 throughout this test, so it is the mode that lets controllers reach the
  // menu flags here.
  GameSetup_gData.mode = 2;
  // The reset takes player one's look-behind button out of the menu mask, so pressing button 2
  // does not select. Player two's look-behind is a key and has no bit to clear.
  Controls_ResetBindings();
  EXPECT_EQ(Controls_gMenuButtons[0], ~(1u << 2));
  fake.setbutton(0, 2, true);
  Controls_PollDevices();
  EXPECT_EQ(Controls_gMenuFlags & Controls_kMenuSelect, 0);
  fake.setbutton(0, 1, true);
  Controls_PollDevices();
  EXPECT_EQ(Controls_gMenuFlags & Controls_kMenuSelect, Controls_kMenuSelect);
  EXPECT_EQ(poll(Controls_kISelect), 255);

  // A look-behind button of a controller beyond the records is left alone.
  Controls_Bindings[Controls_kC1LookBehind] = Controls_ButtonWord(99, 4);
  // The masks are rebuilt from all ones, so the bit cleared for button 2 comes back, and
  // controller 99 must not be used as an index into them.
  Controls_ResetBindings();
  for (uint32_t m : Controls_gMenuButtons) EXPECT_EQ(m, 0xFFFFFFFFu);
}

// ---- Defaults and the settings --------------------------------------------

TEST_F(ControlsTest, ResetWritesTheDefaultInterfaceBindingsAndKeepsTheRest) {
  // A filler in every slot makes both kinds of mistake visible: a default that was not written and
  // a slot that should have been left alone.
  for (ControlBinding& b : Controls_Bindings) b = 0xAB;
  Controls_ResetBindings();
  struct Want {
    int32_t index;
    ControlBinding word;
  } want[] = {{24, 0},      {25, 0x4804}, {26, 0x5004}, {27, 0x4B04}, {28, 0x4D04}, {29, 0x1C04}, {30, 0x0103},
              {31, 0},      {32, 0x0F03}, {33, 0x4403}, {34, 0x3C03}, {35, 0x3B03}, {37, 0x3D03}, {38, 0x3E03},
              {41, 0x4103}, {42, 0x3F03}, {43, 0x4003}, {45, 0x4303}, {46, 0x4203}};
  std::vector<bool> written(Controls_kBindingCount, false);
  for (const Want& w : want) {
    EXPECT_EQ(Controls_Bindings[w.index], w.word) << w.index;
    written[static_cast<size_t>(w.index)] = true;
  }
  // Every slot missing from the table above must still hold the filler, including the gaps at 36,
  // 39, 40 and 44.
  for (int32_t i = 0; i < Controls_kBindingCount; i++) {
    if (!written[static_cast<size_t>(i)]) {
      EXPECT_EQ(Controls_Bindings[i], 0xABu) << i;
    }
  }
}

TEST_F(ControlsTest, UsesJoystickLooksForControllerKindsInPlayerOnesMap) {
  EXPECT_EQ(Controls_UsesJoystick(), 0);
  uint32_t keys[10] = {0x1E04, 0x2004, 0x4804, 0x5004, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
  // The map lives in Front_gSettings, so a changed keys array counts only after setmap has copied
  // it there.
  auto setmap = [&keys] {
    for (int32_t i = 0; i < 10; i++) FeSettings_SetKeyMap(Front_gSettings, i, keys[i]);
  };
  setmap();
  EXPECT_EQ(Controls_UsesJoystick(), 0);
  keys[9] = 0x0302;  // a button
  setmap();
  EXPECT_EQ(Controls_UsesJoystick(), 1);
  keys[9] = 0x04;
  keys[0] = 0x0001;  // an axis
  setmap();
  EXPECT_EQ(Controls_UsesJoystick(), 1);
  // Player two's split-screen map is not asked.
  keys[0] = 0x04;
  setmap();
  FeSettings_SetSplitKeyMap(Front_gSettings, 1, 0, 0x0001);
  EXPECT_EQ(Controls_UsesJoystick(), 0);
}

// The camera-cycle binding answers on the sample it is pressed in, for each
// player, as the input sampling leaves the interface keys.
TEST_F(ControlsTest, CycleCameraAnswersTheBoundButtonOnItsPress) {
  init(2);
  bind(Controls_kC1CycleCamera, Controls_ButtonWord(0, 3));
  bind(Controls_kC2CycleCamera, Controls_ButtonWord(1, 0));
  // Race_Sample has to name the newest sample, since a press is answered for the sample it came
  // in. Without this line the query would look at an older one.
  auto sample = [] {
    Input_Sample();
    Race_Sample = Input_gSampleCount.load();
  };
  sample();
  EXPECT_EQ(Controls_CycleCameraPressed(0), 0);
  EXPECT_EQ(Controls_CycleCameraPressed(1), 0);
  fake.setbutton(0, 3, true);
  sample();
  EXPECT_EQ(Controls_CycleCameraPressed(0), 1);
  EXPECT_EQ(Controls_CycleCameraPressed(1), 0);
  sample();  // still held: no new press
  EXPECT_EQ(Controls_CycleCameraPressed(0), 0);
  fake.setbutton(0, 3, false);
  fake.setbutton(1, 0, true);
  sample();
  EXPECT_EQ(Controls_CycleCameraPressed(0), 0);
  EXPECT_EQ(Controls_CycleCameraPressed(1), 1);
  // Player numbers other than 0 and 1 give 0.
  EXPECT_EQ(Controls_CycleCameraPressed(2), 0);
  EXPECT_EQ(Controls_CycleCameraPressed(-1), 0);
}

// ---- Calibration ----------------------------------------------------------

TEST_F(ControlsTest, CalibrationRowsMoveTheEnds) {
  // A row holds controller, axis, centre, lowest and highest value. Controls_CalibrateRow does not
  // compare the first two with the word: these rows say 0 and 0, yet they change a word for
  // controller 9. In the fourth case the centre 30000 becomes 117, and the highest value 60000
  // becomes 233.
  struct Case {
    uint32_t zero, full;
    Controls_CalRow row;
    uint32_t wantzero, wantfull;
  } cases[] = {
      {0x00, 0xFF, {0, 0, 32768, 0, 65536}, 0x00, 0xFF},       // full range: unchanged
      {0x00, 0xFF, {0, 0, 32768, 0, 65535}, 0x00, 0xFE},       // half range truncated first
      {0xFF, 0x00, {0, 0, 32768, 0, 65536}, 0xFF, 0x00},       // reversed, own mapping
      {0x80, 0xFF, {0, 0, 30000, 0, 60000}, 117, 233},         // upper half from the centre
      {0x80, 0x00, {0, 0, 30000, 1000, 60000}, 117, 3},        // lower half from the centre
      {0x00, 0xFF, {0, 0, 0, -70000, 0x7FFFFFFF}, 0, 0xFF},    // clamped at both ends
      {0x40, 0xC0, {0, 0, 0, 0, 0}, 0, 0},
  };
  for (const Case& k : cases) {
    ControlBinding w = Controls_AnalogWord(9, QZInput_kAxisSlider0, k.zero, k.full);
    ControlBinding got = Controls_CalibrateRow(w, k.row);
    EXPECT_EQ(got, Controls_AnalogWord(9, QZInput_kAxisSlider0, k.wantzero, k.wantfull))
        << std::hex << k.zero << " " << k.full << " -> " << got;
  }
  // Only analog words have ends to move; a button word comes back as it was.
  EXPECT_EQ(Controls_CalibrateRow(Controls_ButtonWord(0, 1), cases[1].row), Controls_ButtonWord(0, 1));
}

// Builds a file image from 32-bit values, lowest byte first, the order in which the calibration
// file stores them.
std::vector<uint8_t> le32s(std::initializer_list<int32_t> v) {
  std::vector<uint8_t> out;
  for (int32_t x : v)
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
  return out;
}

TEST_F(ControlsTest, CalibrationIsSavedLoadedAndAppliedByTheReset) {
  Controls_CalRow rows[] = {{0, 0, 32768, 0, 65535}, {0, 0, 32768, 0, 65535}, {1, 0, 32768, 0, 65535},
                            {0, 1, 32768, 0, 100}};
  // The result is the number of bytes written: 4 for the count and 20 for each of four rows, 84 in
  // all.
  ASSERT_EQ(Controls_SaveCalibration(rows, 4), 84);
  std::vector<uint8_t> want = le32s({4, 0, 0, 32768, 0, 65535, 0, 0, 32768, 0, 65535, 1, 0, 32768, 0, 65535, 0, 1,
                                     32768, 0, 100});
  EXPECT_EQ(dir.read("JOYCAL.CFG"), want);

  ASSERT_EQ(Controls_LoadCalibration(), 1);
  // The first two rows fit this word. The third is for controller 1 and the fourth for axis 1, so
  // neither may touch it, and the word for controller 2 matches no row.
  Controls_Bindings[0] = Controls_AnalogWord(0, QZInput_kAxisX, 0, 0xFF);
  Controls_Bindings[1] = Controls_AnalogWord(2, QZInput_kAxisX, 0, 0xFF);
  Controls_Bindings[2] = Controls_ButtonWord(0, 0);
  Controls_ResetBindings();
  // Both matching rows apply in turn: 0xFF -> 0xFE -> 0xFD.
  EXPECT_EQ(Controls_Bindings[0], Controls_AnalogWord(0, QZInput_kAxisX, 0, 0xFD));
  EXPECT_EQ(Controls_Bindings[1], Controls_AnalogWord(2, QZInput_kAxisX, 0, 0xFF));
  EXPECT_EQ(Controls_Bindings[2], Controls_ButtonWord(0, 0));

  // Freeing the table does not undo what it did. The reset edits the words in place, so with the
  // table still loaded this second reset would move the end again.
  Controls_FreeCalibration();
  EXPECT_EQ(Controls_CalibrationLoaded(), 0);
  Controls_ResetBindings();
  EXPECT_EQ(Controls_Bindings[0], Controls_AnalogWord(0, QZInput_kAxisX, 0, 0xFD));
  EXPECT_EQ(Controls_SaveCalibration(nullptr, 1), 0);
  EXPECT_EQ(Controls_SaveCalibration(rows, -1), 0);
}

TEST_F(ControlsTest, ABadOrShortCalibrationFileIsRefused) {
  // The highest value of 100 would pull the end of a full-range word far down, so a row accepted
  // by mistake shows in the binding below.
  std::vector<uint8_t> row = le32s({0, 0, 32768, 0, 100});
  std::vector<uint8_t> two = le32s({2});
  two.insert(two.end(), row.begin(), row.end());
  std::vector<uint8_t> onebyteshort = le32s({1});
  onebyteshort.insert(onebyteshort.end(), row.begin(), row.end() - 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"empty", {}},
               {"no count", {1, 0, 0}},
               {"two rows counted, one there", two},
               {"row one byte short", onebyteshort},
               {"negative count", le32s({-1})},
               {"huge count", le32s({0x7FFFFFFF, 0, 0, 0, 0, 0})}};
  // Each refusal is checked twice, by the return value and by a reset that must leave the word
  // unchanged. The huge count, at 20 bytes a row, also overflows 32 bits.
  for (const Case& k : cases) {
    dir.write("JOYCAL.CFG", k.bytes);
    EXPECT_EQ(Controls_LoadCalibration(), 0) << k.what;
    Controls_Bindings[0] = Controls_AnalogWord(0, QZInput_kAxisX, 0, 0xFF);
    Controls_ResetBindings();
    EXPECT_EQ(Controls_Bindings[0], Controls_AnalogWord(0, QZInput_kAxisX, 0, 0xFF)) << k.what;
  }
  // A missing file is refused in the same way as a bad one.
  std::filesystem::remove(dir.path("JOYCAL.CFG"));
  EXPECT_EQ(Controls_LoadCalibration(), 0);
  dir.write("JOYCAL.CFG", le32s({0}));
  EXPECT_EQ(Controls_LoadCalibration(), 1);  // no rows is a good file
}

}  // namespace
