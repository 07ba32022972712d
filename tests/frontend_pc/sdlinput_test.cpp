// The SDL device layer, driven through software controllers that SDL sees
// as attached.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/pc/controls.h"
#include "frontend/pc/qzinput.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simqueue.h"
#include "lib/sys/window.h"
#include "platform/input.h"
#include "platform/window.h"
#include "lib/sys/mouse.h"
#include "tests/frontend_pc/standin.h"

namespace {

// TearDown releases QZInput first, so its controllers are let go before the virtual pads behind
// them are detached. A failed attach adds no id, so only pads that exist are detached.
class SdlInput : public ::testing::Test {
 protected:
  void TearDown() override {
    QZInput_Release();
    for (int32_t id : ids) plat::detach_virtual_pad(id);
  }
  int32_t attach(plat::PadType type, const char* name, int32_t axes, int32_t buttons, int32_t hats) {
    int32_t id = plat::attach_virtual_pad(type, name, axes, buttons, hats);
    if (id >= 0) ids.push_back(id);
    return id;
  }
  // The controller number QZInput gave the named controller, or -1.
  int32_t find(const char* name) {
    // The search goes by name because real controllers on the machine can take numbers too. A null
    // record, from unreadable capabilities, is skipped.
    for (int32_t d = 0; d < QZInput_JoystickCount(); d++) {
      const QZInput_Joystick* r = QZInput_GetJoystickCaps(d, nullptr, nullptr);
      if (r && std::strcmp(r->productName, name) == 0) return d;
    }
    return -1;
  }

  std::vector<int32_t> ids;
  WindowStandIn standin;
};

TEST_F(SdlInput, VirtualControllersAreEnumeratedAndPolled) {
  int32_t pad = attach(plat::PadType::kGamepad, "Test Virtual Pad", 6, 12, 1);
  int32_t wheel = attach(plat::PadType::kWheel, "Test Virtual Wheel", 3, 40, 0);
  ASSERT_GE(pad, 0);
  ASSERT_GE(wheel, 0);
  // The axes are set before enumeration, to the two ends of SDL's signed range and to one small
  // value on the last axis.
  plat::set_virtual_pad_axis(pad, 0, -32768);
  plat::set_virtual_pad_axis(pad, 1, 32767);
  plat::set_virtual_pad_axis(pad, 5, 100);
  plat::set_virtual_pad_button(pad, 0, true);
  plat::set_virtual_pad_button(pad, 11, true);

  ASSERT_GE(QZInput_EnumJoysticks(), 2);
  int32_t p = find("Test Virtual Pad"), w = find("Test Virtual Wheel");
  ASSERT_GE(p, 0);
  ASSERT_GE(w, 0);
  uint32_t buttons = 0, axes = 0;
  const QZInput_Joystick* r = QZInput_GetJoystickCaps(p, &buttons, &axes);
  EXPECT_EQ(r->kind, QZInput_kPad);
  EXPECT_EQ(buttons, 0xFFFu);
  EXPECT_EQ(axes, 0x3Fu);
  r = QZInput_GetJoystickCaps(w, &buttons, &axes);
  EXPECT_EQ(r->kind, QZInput_kWheel);
  EXPECT_EQ(buttons, 0xFFFFFFFFu);  // 32 of its 40
  EXPECT_EQ(axes, 0x7u);
  // The shift binds tighter than the mask, so this picks out bit p, the virtual pad's own.
  EXPECT_EQ(QZInput_ForceMask() >> p & 1, 0u);

  int32_t x = -1, y = -1, z = -1, rz = -1, s0 = -1, s1 = -1;
  buttons = 0;
  ASSERT_EQ(QZInput_PollJoystick(p, &buttons, &x, &y, &z, &rz, &s0, &s1, nullptr), 1);
  // Signed SDL values are moved up by 32768: -32768 gives 0, 32767 gives 65535, an untouched axis
  // gives 32768 and 100 gives 32868. Axis 5 arrives as the second slider. Buttons 0 and 11 give 1
  // + 0x800 = 0x801.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 65535);
  EXPECT_EQ(z, 32768);
  EXPECT_EQ(rz, 32768);
  EXPECT_EQ(s1, 32868);
  EXPECT_EQ(buttons, 0x801u);

  plat::set_virtual_pad_button(pad, 0, false);
  plat::set_virtual_pad_axis(pad, 0, 0);
  ASSERT_EQ(QZInput_PollJoystick(p, &buttons, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(buttons, 0x800u);
  EXPECT_EQ(x, 32768);

  // No haptic device behind it: no effects.
  ForceFb_EffectParams params{};
  params.kind = ForceFb_kConstant;
  params.triggerButton = 255;
  EXPECT_EQ(QZInput_CreateEffect(p, &params), -1);
}

TEST_F(SdlInput, TheBackendReportsHatsAndEveryAxis) {
  int32_t id = attach(plat::PadType::kJoystick, "Test Virtual Stick", 8, 2, 2);
  ASSERT_GE(id, 0);
  plat::InputBackend* b = plat::input_backend();
  ASSERT_TRUE(b->start());
  // The backend's index is looked up by name, as other controllers may be listed before this one.
  int32_t index = -1;
  for (int32_t i = 0; i < b->count_pads(); i++) {
    plat::PadDesc d{};
    if (b->describe_pad(i, &d) && std::string(d.name) == "Test Virtual Stick") index = i;
  }
  ASSERT_GE(index, 0);
  plat::Pad* pad = b->open_pad(index);
  ASSERT_NE(pad, nullptr);
  // Polling needs an acquired pad. A second acquire answers kFalse, which tells the caller that
  // the pad was already held.
  EXPECT_EQ(b->poll(pad), plat::InputResult::kNotAcquired);
  EXPECT_EQ(b->acquire(pad), plat::InputResult::kOk);
  EXPECT_EQ(b->acquire(pad), plat::InputResult::kFalse);
  plat::PadCaps caps{};
  ASSERT_EQ(b->caps(pad, &caps), plat::InputResult::kOk);
  EXPECT_EQ(caps.axes, 8);
  EXPECT_EQ(caps.buttons, 2);
  EXPECT_EQ(caps.povs, 2);
  EXPECT_TRUE(b->has_object(pad, plat::kPadRy));
  // Hats lie 4 bytes apart in the object offsets, so with two of them +4 exists and +8 does not.
  // Buttons lie 1 apart.
  EXPECT_TRUE(b->has_object(pad, plat::kPadPov0 + 4));
  EXPECT_FALSE(b->has_object(pad, plat::kPadPov0 + 8));
  EXPECT_TRUE(b->has_object(pad, plat::kPadButton0 + 1));
  EXPECT_FALSE(b->has_object(pad, plat::kPadButton0 + 2));

  plat::set_virtual_pad_hat(id, 0, 1 | 2);  // up and right
  plat::set_virtual_pad_hat(id, 1, 8);      // left
  plat::set_virtual_pad_axis(id, 6, -16384);
  plat::set_virtual_pad_axis(id, 7, 16384);
  plat::set_virtual_pad_axis(id, 3, 1);
  ASSERT_EQ(b->poll(pad), plat::InputResult::kOk);
  plat::PadState s{};
  ASSERT_EQ(b->read_state(pad, &s), plat::InputResult::kOk);
  // Hat directions are in hundredths of a degree, clockwise from up: up and right is 45 degrees,
  // left is 270. The third hat does not exist and reads as all bits set. Axes 6, 7 and 3 arrive as
  // rx, ry and rz, again moved up by 32768: -16384 gives 16384.
  EXPECT_EQ(s.pov[0], 4500u);
  EXPECT_EQ(s.pov[1], 27000u);
  EXPECT_EQ(s.pov[2], 0xFFFFFFFFu);
  EXPECT_EQ(s.rx, 16384);
  EXPECT_EQ(s.ry, 49152);
  EXPECT_EQ(s.rz, 32769);
  EXPECT_EQ(b->ff_command(pad, plat::FfCommand::kStopAll), plat::InputResult::kUnsupported);
  b->close(pad);
  b->stop();
}

// A pad's stick and buttons reach the menu keys of the pause menu and the
// replay panel through the whole input path: SDL, the input layer, the
// bindings and the input sample.
TEST_F(SdlInput, APadDrivesTheMenuKeysInPauseAndReplay) {
  int32_t id = attach(plat::PadType::kGamepad, "Test Menu Pad", 2, 4, 0);
  ASSERT_GE(id, 0);
  // The game setup is global, so it is copied here and put back at the end, where the input state
  // is reset too.
  const GameSetup savedsetup = GameSetup_gData;
  GameSetup_gData = GameSetup{};
  Input_Reset();
  int32_t pad = find("Test Menu Pad");
  ASSERT_GE(pad, 0);
  Controls_ResetBindings();
  // Takes a fresh sample and points the race at it before asking for the key; otherwise the answer
  // could come from a sample taken before the pad was changed.
  auto key = [](int32_t binding) {
    Input_Sample();
    Race_Sample = Input_gSampleCount.load();
    return Input_InterfaceKey(binding - Controls_kInterfaceBase, 0);
  };
  plat::set_virtual_pad_axis(id, 1, -32768);  // stick up
  EXPECT_EQ(key(Controls_kIUp), 0);           // racing: the pad steers, the menu keys stay off

  // The stick is still up from the step before, so the pause flag alone turns the key on.
  Race_PausedFlag = 1;
  EXPECT_EQ(key(Controls_kIUp), 1);
  plat::set_virtual_pad_axis(id, 1, 32767);
  EXPECT_EQ(key(Controls_kIDown), 1);
  EXPECT_EQ(key(Controls_kIUp), 0);
  plat::set_virtual_pad_axis(id, 1, 0);
  plat::set_virtual_pad_axis(id, 0, -32768);
  EXPECT_EQ(key(Controls_kILeft), 1);
  plat::set_virtual_pad_axis(id, 0, 32767);
  EXPECT_EQ(key(Controls_kIRight), 1);
  plat::set_virtual_pad_axis(id, 0, 0);
  EXPECT_EQ(key(Controls_kISelect), 0);
  plat::set_virtual_pad_button(id, 3, true);  // any button selects in the pause menu
  EXPECT_EQ(key(Controls_kISelect), 1);
  plat::set_virtual_pad_button(id, 3, false);
  Race_PausedFlag = 0;

  // A replay: the look-behind button is not select; the others are.
  GameSetup_gData.mode = 2;
  // Look-behind goes on the pad's button 1. That button alone must then not select, while button 0
  // must, even with button 1 still held.
  Controls_Bindings[Controls_kC1LookBehind] = Controls_ButtonWord(static_cast<uint32_t>(pad), 1);
  Controls_SetBinding(Controls_Bindings[Controls_kC1LookBehind]);
  Controls_ResetBindings();
  plat::set_virtual_pad_button(id, 1, true);
  EXPECT_EQ(key(Controls_kISelect), 0);
  plat::set_virtual_pad_button(id, 0, true);
  EXPECT_EQ(key(Controls_kISelect), 1);
  plat::set_virtual_pad_button(id, 0, false);
  plat::set_virtual_pad_button(id, 1, false);
  plat::set_virtual_pad_axis(id, 0, 32767);
  EXPECT_EQ(key(Controls_kIRight), 1);

  GameSetup_gData = savedsetup;
  Input_Reset();
}

int32_t gClicks;
int countclick(int32_t) { return ++gClicks; }

TEST_F(SdlInput, MouseButtonsArriveThroughTheEventStream) {
  ASSERT_EQ(QZInput_InitMouse(), 1);
  auto saved = mouseops.buttonevent;
  mouseops.buttonevent = countclick;
  gClicks = 0;
  // SDL numbers the buttons left 1, middle 2, right 3, but in the mask right is bit 1 and middle
  // is bit 2. Two presses in one read still make one callback.
  plat::synthesize_mouse_button(1, true, 1, 10, 10);
  plat::synthesize_mouse_button(1, false, 1, 10, 10);
  plat::synthesize_mouse_button(3, true, 1, 10, 10);
  uint32_t buttons = 0;
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 3u);  // left clicked, right held
  EXPECT_EQ(gClicks, 1);
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 2u);

  // The buffer holds 32 events; the rest are lost.
  for (int i = 0; i < 20; i++) {
    // Twenty pairs are 40 events. The first 32 are 16 whole pairs, so the middle button ends up
    // released and is reported as clicked for one read only. The release of the right button comes
    // after them and is lost, so that button still counts as held.
    plat::synthesize_mouse_button(2, true, 1, 0, 0);
    plat::synthesize_mouse_button(2, false, 1, 0, 0);
  }
  plat::synthesize_mouse_button(3, false, 1, 0, 0);  // beyond the buffer
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 2u | 4u);
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 2u);

  // Moving the position drops what is waiting.
  plat::synthesize_mouse_button(2, true, 1, 0, 0);
  QZInput_SetMousePosition(5, 5);
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 2u);
  mouseops.buttonevent = saved;
}

}  // namespace
