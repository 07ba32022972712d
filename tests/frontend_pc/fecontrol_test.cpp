// The controls screens on the front end's own pages: an axis move, a button
// or a key captured into the binding an Enter was on, duplicates cleared,
// Esc and the function keys during a capture, the split-screen page's
// column, and the calibration's measured range and centres.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "frontend/common/menu.h"
#include "frontend/common/screens.h"
#include "frontend/pc/controls.h"
#include "frontend/pc/fecontrol.h"
#include "frontend/pc/qzinput.h"
#include "tests/frontend_common/fedata.h"

namespace {

constexpr uint8_t kScanA = 0x1E, kScanB = 0x30, kScanSpace = 0x39, kScanEsc = 0x01, kScanF5 = 0x3F;

uint32_t keyword(uint8_t scan, char c) { return Fecontrol_MakeBinding(FeSettings_kBindKey, uint8_t(c), scan); }
uint32_t keymap(int32_t i) { return FeSettings_KeyMap(Front_gSettings, i); }

TEST(FecontrolWords, AxisMovesFromRestGiveADirectionOnlyPastTheThreshold) {
  FeSettings s{};
  // The calibration of device 1's Y axis: 10 / 100 / 160 / 250.
  const int16_t cal[4] = {10, 100, 160, 250};
  for (int32_t w = 0; w < 4; w++) FeSettings_SetCalibration(s, w, 1, 1, cal[w]);
  struct Case {
    int32_t rest, reading;
    uint32_t want;
  } const cases[] = {
      {128, 192, 0},                                      // 64 up: not yet
      {128, 193, Fecontrol_AxisBinding(1, 1, 160, 250)},  // upper centre to maximum
      {128, 64, 0},                                       // 64 down: not yet
      {128, 63, Fecontrol_AxisBinding(1, 1, 100, 10)},    // lower centre to minimum
      {128, 200, Fecontrol_AxisBinding(1, 1, 160, 250)},
      {40, 104, 0},
      {40, 105, Fecontrol_AxisBinding(1, 1, 32, 255)},    // a pedal's rest: fixed ends
      {63, 200, Fecontrol_AxisBinding(1, 1, 32, 255)},
      {64, 200, Fecontrol_AxisBinding(1, 1, 160, 250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest * 1000 + c.reading);
    EXPECT_EQ(Fecontrol_AxisCapture(s, 1, 1, c.rest, c.reading), c.want);
  }
  EXPECT_EQ(Fecontrol_AxisCapture(s, 2, 1, 128, 255), 0u);  // only the two calibrated devices
  EXPECT_EQ(Fecontrol_AxisCapture(s, 0, 6, 128, 255), 0u);
  // The words the race polls: a positive axis reads 0 at its zero end and
  // 255 at its full end.
  const uint32_t w = Fecontrol_AxisBinding(1, 1, 160, 250);
  EXPECT_EQ(w, Controls_AnalogWord(1, 1, 160, 250));
  EXPECT_EQ(Fecontrol_ButtonBinding(1, 3), Controls_ButtonWord(1, 3));
  EXPECT_EQ(keyword(kScanA, 'A'), FeSettings_KeyBinding(kScanA, 'A'));
}

TEST(FecontrolWords, ANewBindingClearsItsDuplicatesAndMovesAnOverlappingAxisAcross) {
  Front_DefaultSettings();
  FeSettings& s = Front_gSettings;
  // Space is the handbrake's by default; bound to the horn it leaves the
  // handbrake unbound and nothing else.
  ASSERT_EQ(keymap(FeSettings_kHandbrake) & 0xFFFF, uint32_t(kScanSpace) << 8 | FeSettings_kBindKey);
  const FeSettings before = s;
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kHorn, keyword(kScanSpace, ' '));
  EXPECT_EQ(keymap(FeSettings_kHorn), keyword(kScanSpace, ' '));
  EXPECT_EQ(keymap(FeSettings_kHandbrake), 0u);
  for (int32_t i : {FeSettings_kLeft, FeSettings_kRight, FeSettings_kGas, FeSettings_kBrake, FeSettings_kShiftUp})
    EXPECT_EQ(keymap(i), FeSettings_KeyMap(before, i));
  // The same key with another character is the same key.
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kShiftUp, keyword(kScanSpace, 0));
  EXPECT_EQ(keymap(FeSettings_kHorn), 0u);
  // The single-player table leaves the split-screen one alone; there both
  // players' words are one table.
  const uint32_t p2gas = FeSettings_SplitKeyMap(s, 1, FeSettings_kGas);
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kGas, p2gas);
  EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kGas), p2gas);
  Fecontrol_StoreBinding(s, FeSettings_kSplitKeyMap + 8 * FeSettings_kBrake, p2gas);
  EXPECT_EQ(FeSettings_SplitKeyMap(s, 1, FeSettings_kGas), 0u);
  EXPECT_EQ(FeSettings_SplitKeyMap(s, 0, FeSettings_kBrake), p2gas);
  // Buttons: the same button of the same controller only.
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kShiftUp, Fecontrol_ButtonBinding(0, 2));
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kShiftDown, Fecontrol_ButtonBinding(1, 2));
  EXPECT_EQ(keymap(FeSettings_kShiftUp), Fecontrol_ButtonBinding(0, 2));
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kShiftDown, Fecontrol_ButtonBinding(0, 2));
  EXPECT_EQ(keymap(FeSettings_kShiftUp), 0u);
  // Gas on the stick's Y forwards; brake then bound to Y forwards too turns
  // the gas to Y backwards (the default calibration: 104, 0). The very
  // same word twice is a duplicate.
  const uint32_t forwards = Fecontrol_AxisBinding(0, 1, 152, 255);
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kHandbrake, forwards);
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kGas, forwards);
  EXPECT_EQ(keymap(FeSettings_kHandbrake), 0u);
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kGas, Fecontrol_AxisBinding(0, 1, 140, 250));
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kBrake, forwards);
  EXPECT_EQ(keymap(FeSettings_kBrake), forwards);
  EXPECT_EQ(keymap(FeSettings_kGas), Fecontrol_AxisBinding(0, 1, 104, 0));
  // Another axis is left as it is.
  Fecontrol_StoreBinding(s, FeSettings_kKeyMap + 4 * FeSettings_kLeft, Fecontrol_AxisBinding(0, 0, 104, 0));
  EXPECT_EQ(keymap(FeSettings_kGas), Fecontrol_AxisBinding(0, 1, 104, 0));
}

// The pages' loops with a controller: steps run from another thread while
// the loop under test waits for them.
class FecontrolLoop : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    FakeController c;
    c.axes = 2;
    c.buttons = 4;
    stick = input.attach(c);
    input.setaxis(stick, 0, 128 * 256);
    input.setaxis(stick, 1, 128 * 256);
    ASSERT_EQ(QZInput_EnumJoysticks(), 1);
    FeSettings_SetInt16(Front_gSettings, FeSettings_kJoyPresent, 1);
    ASSERT_EQ(Text_Load(0), 1);
  }
  void TearDown() override {
    if (steps.joinable()) steps.join();
    // The mouse's position outlives the input layer: the next suite's
    // starts where the input layer's own start leaves it.
    QZInput_SetMousePosition(0, 0);
    FrontEndLoop::TearDown();
  }
  struct Step {
    int ms;
    std::function<void()> act;
  };
  void run(std::vector<Step> list) {
    steps = std::thread([list] {
      for (const Step& s : list) {
        std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
        s.act();
      }
    });
  }
  static std::function<void()> press(uint8_t scan, char c) {
    return [scan, c] { writekeyring(uint16_t(c ? c : scan << 8), scan, 0); };
  }
  MenuItem* keysitem(int32_t text) { return Menu_FindItem(Menu_kKeys, text); }

  int32_t stick = 0;
  std::thread steps;
};

TEST_F(FecontrolLoop, EnterOnABindingCapturesTheNextKeyButtonOrAxisMove) {
  MenuScreen* keys = Menu_Screen(Menu_kKeys);
  Menu_EnterScreen(keys);
  // Accelerate (text 277) is entry 2: Enter on it through the menu engine,
  // then 'a'.
  keys->current = int16_t(Menu_ItemIndex(keys, keysitem(277)));
  run({{60, press(kScanA, 'a')}});
  EXPECT_EQ(Menu_HandleKey(keys, Menu_kKeyEnter), 0);
  steps.join();
  EXPECT_EQ(keymap(FeSettings_kGas), keyword(kScanA, 'A'));
  // Shift up was 'A' (the keyboard's layout): cleared.
  EXPECT_EQ(keymap(FeSettings_kShiftUp), 0u);

  // Function keys are the race's; Esc keeps the binding there was.
  run({{60, press(kScanF5, 0)}, {60, press(kScanEsc, 27)}});
  EXPECT_EQ(Fecontrol_CaptureBinding(keys, keysitem(277)), 0);
  steps.join();
  EXPECT_EQ(keymap(FeSettings_kGas), keyword(kScanA, 'A'));
  // Typed text comes with its character only: the key is the one that
  // gives it.
  run({{60, press(kScanF5, 0)}, {60, [] { writekeyring('b', 0, 0); }}});
  EXPECT_EQ(Fecontrol_CaptureBinding(keys, keysitem(277)), 1);
  steps.join();
  EXPECT_EQ(keymap(FeSettings_kGas), keyword(kScanB, 'B'));
  // Look behind was 'B': cleared.
  EXPECT_EQ(keymap(FeSettings_kLookBehind), 0u);

  // The stick resting at 128 pushed to 200 binds its Y forwards, with the
  // calibration's upper centre and maximum, once it is back (held, the
  // page would take it as keys).
  FakeInput& in = input;
  const int32_t pad = stick;
  std::atomic<bool> centred{false};
  auto centre = [&in, pad, &centred] {
    centred = true;
    in.setaxis(pad, 1, 128 * 256);
  };
  run({{80, [&in, pad] { in.setaxis(pad, 1, 160 * 256); }},
       {80, [&in, pad] { in.setaxis(pad, 1, 200 * 256); }},
       {150, centre}});
  EXPECT_EQ(Fecontrol_CaptureBinding(keys, keysitem(278)), 1);  // brake
  EXPECT_TRUE(centred.load());
  steps.join();
  EXPECT_EQ(keymap(FeSettings_kBrake), Fecontrol_AxisBinding(0, 1, 152, 255));
  // Pulled back to 40: backwards, lower centre to minimum.
  centred = false;
  run({{80, [&in, pad] { in.setaxis(pad, 1, 40 * 256); }}, {150, centre}});
  EXPECT_EQ(Fecontrol_CaptureBinding(keys, keysitem(277)), 1);  // gas
  EXPECT_TRUE(centred.load());
  steps.join();
  EXPECT_EQ(keymap(FeSettings_kGas), Fecontrol_AxisBinding(0, 1, 104, 0));
  EXPECT_EQ(keymap(FeSettings_kBrake), Fecontrol_AxisBinding(0, 1, 152, 255));

  // A button binds once it is let go.
  std::atomic<bool> released{false};
  run({{80, [&in, pad] { in.setbutton(pad, 3, true); }},
       {120, [&in, pad, &released] {
          released = true;
          in.setbutton(pad, 3, false);
        }}});
  EXPECT_EQ(Fecontrol_CaptureBinding(keys, keysitem(284)), 1);  // horn, entry 7
  EXPECT_TRUE(released.load());
  steps.join();
  EXPECT_EQ(keymap(FeSettings_kHorn), Fecontrol_ButtonBinding(0, 3));
  char text[64];
  Menu_BindingText(keymap(FeSettings_kHorn), text, sizeof text);
  EXPECT_STREQ(text, "Stick 1 Button D");
  Menu_BindingText(keymap(FeSettings_kBrake), text, sizeof text);
  EXPECT_STREQ(text, "Stick 1 Axis 1");
}

TEST_F(FecontrolLoop, TheSplitScreenPageCapturesIntoTheColumnTheKeysOrThePointerChose) {
  MenuScreen* split = Menu_Screen(Menu_kSplitKeys);
  Front_gSettings.bytes[FeSettings_kBindColumn] = 0;
  const uint32_t p1 = FeSettings_SplitKeyMap(Front_gSettings, 0, FeSettings_kLeft);
  // Right over the first binding: the second player's column; Enter and
  // 'a' bind player two's left; Esc leaves the page.
  run({{80, press(0x4D, 0)}, {80, press(0x1C, 13)}, {80, press(kScanA, 'a')}, {120, press(kScanEsc, 27)}});
  EXPECT_EQ(Fecontrol_BindingsScreen(split), Menu_kUndo);
  steps.join();
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kBindColumn], 1);
  EXPECT_EQ(FeSettings_SplitKeyMap(Front_gSettings, 1, FeSettings_kLeft), keyword(kScanA, 'A'));
  EXPECT_EQ(FeSettings_SplitKeyMap(Front_gSettings, 0, FeSettings_kLeft), p1);
  // Player two's shift down was 'A': cleared, across the players' table.
  EXPECT_EQ(FeSettings_SplitKeyMap(Front_gSettings, 1, FeSettings_kShiftDown), 0u);
  EXPECT_NE(FeSettings_SplitKeyMap(Front_gSettings, 1, FeSettings_kShiftUp), 0u);

  // The pointer moved over the left part chooses the first column, and
  // over the strip at the right the second again.
  FakeInput& in = input;
  auto mouse = [&in](int32_t dx) {
    return [&in, dx] {
      std::lock_guard<std::mutex> hold(in.mouselock);
      in.mouseevents.push_back({plat::kMouseX, dx});
    };
  };
  run({{80, mouse(-600)}, {150, press(kScanEsc, 27)}});
  EXPECT_EQ(Fecontrol_BindingsScreen(split), Menu_kUndo);
  steps.join();
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kBindColumn], 0);
  run({{80, mouse(620)}, {150, press(kScanEsc, 27)}});
  EXPECT_EQ(Fecontrol_BindingsScreen(split), Menu_kUndo);
  steps.join();
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kBindColumn], 1);
}

TEST_F(FecontrolLoop, CalibrationMeasuresTheRangeAndPutsTheCentresJustInsideIt) {
  FakeInput& in = input;
  const int32_t pad = stick;
  // X swept fully and back to 128; Y only moved between 100 and 180 and
  // left at 150.
  run({{60, [&in, pad] { in.setaxis(pad, 0, 0); }},
       {60, [&in, pad] { in.setaxis(pad, 0, 65535); }},
       {60, [&in, pad] { in.setaxis(pad, 0, 128 * 256); }},
       {0, [&in, pad] { in.setaxis(pad, 1, 100 * 256); }},
       {60, [&in, pad] { in.setaxis(pad, 1, 180 * 256); }},
       {60, [&in, pad] { in.setaxis(pad, 1, 150 * 256); }},
       {80, press(0x1C, 13)}});
  EXPECT_EQ(Fecontrol_CalibrateScreen(nullptr), Menu_kBack);
  steps.join();
  const FeSettings& s = Front_gSettings;
  struct Want {
    int32_t axis, min, low, high, max;
  } const wants[] = {{0, 0, 115, 140, 255}, {1, 100, 145, 153, 180}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.axis);
    EXPECT_EQ(FeSettings_Calibration(s, FeSettings_kCalMin, 0, w.axis), w.min);
    EXPECT_EQ(FeSettings_Calibration(s, FeSettings_kCalCentreLow, 0, w.axis), w.low);
    EXPECT_EQ(FeSettings_Calibration(s, FeSettings_kCalCentreHigh, 0, w.axis), w.high);
    EXPECT_EQ(FeSettings_Calibration(s, FeSettings_kCalMax, 0, w.axis), w.max);
  }
  // The axes the controller does not have, and the second controller, keep
  // their defaults.
  EXPECT_EQ(FeSettings_Calibration(s, FeSettings_kCalCentreLow, 0, 2), 104);
  EXPECT_EQ(FeSettings_Calibration(s, FeSettings_kCalCentreHigh, 1, 0), 152);
  // The stick's axes checked for the race: a bound axis it has is valid,
  // one it lacks is not.
  FeSettings_SetKeyMap(Front_gSettings, FeSettings_kGas, Fecontrol_AxisBinding(0, 1, 152, 255));
  EXPECT_EQ(Fecontrol_CheckJoystickBindings(), 1);
  FeSettings_SetKeyMap(Front_gSettings, FeSettings_kBrake, Fecontrol_AxisBinding(0, 3, 152, 255));
  EXPECT_EQ(Fecontrol_CheckJoystickBindings(), 0);
  FeSettings_SetKeyMap(Front_gSettings, FeSettings_kBrake, Fecontrol_AxisBinding(1, 1, 152, 255));
  EXPECT_EQ(Fecontrol_CheckJoystickBindings(), 0);
}

}  // namespace
