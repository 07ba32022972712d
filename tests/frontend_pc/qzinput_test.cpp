/*
 * Drives the QZInput layer against software devices and checks both what it reports and what it
 * sends to them, from enumeration and polling to the mouse and force effects. A test first sets
 * the fake's controllers and canned results, then calls QZInput functions, then compares return
 * values, output arguments and the fake's log or counters. QZInput keeps its state between calls,
 * so controllers have to be attached before the first enumeration, and the fixture releases that
 * state after the test. Derived fixtures add a replaced click callback, or one force controller
 * with an effect ready in slot 0.
 */
#include "frontend/pc/qzinput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "lib/sys/debug.h"
#include "lib/sys/mouse.h"
#include "lib/sys/window.h"
#include "platform/window.h"
#include "tests/frontend_pc/fakeinput.h"
#include "tests/frontend_pc/standin.h"

namespace {

class QZInputTest : public ::testing::Test {
 protected:
  void TearDown() override { QZInput_Release(); }

  FakeController ffstick(const char* name = "Fake Force Stick") {
    FakeController c;
    c.name = name;
    c.forcefeedback = true;
    return c;
  }

  FakeInput fake;
  WindowStandIn standin;
};

// ---- Enumeration and capabilities -----------------------------------------

TEST_F(QZInputTest, NoControllerMeansNoneFoundAndEveryPollFails) {
  EXPECT_EQ(QZInput_EnumJoysticks(), 0);
  // Both outputs start with junk, so the checks can tell a cleared value from one that was not
  // written. The interface pointer is only compared here, so it need not point to a real pad.
  for (int32_t d = 0; d < 16; d++) {
    uint32_t buttons = 0xDEADu;
    plat::Pad* iface = reinterpret_cast<plat::Pad*>(standin.handle());
    EXPECT_EQ(QZInput_PollJoystick(d, &buttons, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &iface), 0);
    EXPECT_EQ(buttons, 0u);
    EXPECT_EQ(iface, nullptr);
  }
}

TEST_F(QZInputTest, AtMostSixteenControllersAreTakenAndOnlyOncePerRun) {
  for (int i = 0; i < 17; i++) {
    FakeController c;
    c.name = "Stick " + std::to_string(i);
    fake.attach(c);
  }
  EXPECT_EQ(QZInput_EnumJoysticks(), 16);
  // Indexes start at 0: pad 15 is the sixteenth and last one taken, and pad 16 must not even be
  // opened. The controller attached afterwards must leave the count alone.
  EXPECT_TRUE(fake.pad(15).opened);
  EXPECT_FALSE(fake.pad(16).opened);
  fake.attach();
  EXPECT_EQ(QZInput_EnumJoysticks(), 16);
  EXPECT_STREQ(QZInput_GetJoystickCaps(15, nullptr, nullptr)->productName, "Stick 15");
  // Device 16 means all controllers, never a seventeenth one.
  EXPECT_EQ(QZInput_PollJoystick(16, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(QZInputTest, ControllersThatCannotBeOpenedAreSkippedAndARefusedLevelEndsTheSearch) {
  FakeController a, b, c, d;
  a.name = "A";
  b.name = "B";
  b.openfails = true;
  c.name = "C";
  d.name = "D";
  d.coop = plat::InputResult::kFailed;
  fake.attach(a);
  fake.attach(b);
  fake.attach(c);
  fake.attach(d);
  fake.attach();
  // A becomes number 0. B cannot be opened and leaves no gap, so C becomes number 1. D opens but
  // refuses the cooperative level, which ends the search with a count of 2, and the working fifth
  // controller stays closed.
  EXPECT_EQ(QZInput_EnumJoysticks(), 2);
  EXPECT_STREQ(QZInput_GetJoystickCaps(1, nullptr, nullptr)->productName, "C");
  EXPECT_FALSE(fake.pad(3).opened);  // refused, released again
  EXPECT_FALSE(fake.pad(4).opened);  // never reached
  EXPECT_EQ(fake.log[1], "coop 9");  // exclusive, background
}

TEST_F(QZInputTest, WithoutTheMainWindowNoControllerIsTaken) {
  fake.attach();
  displayctx.window = nullptr;
  EXPECT_EQ(QZInput_EnumJoysticks(), 0);
  EXPECT_EQ(QZInput_SetCooperativeLevel(0, QZInput_kExclusiveBackground), 0);
}

TEST_F(QZInputTest, KindComesFromTheReportedTypeAndTheNameIsBounded) {
  struct Case {
    plat::PadType type;
    uint8_t kind;
  } cases[] = {{plat::PadType::kJoystick, 1}, {plat::PadType::kWheel, 2}, {plat::PadType::kGamepad, 4},
               {plat::PadType::kOther, 1}};
  // Controllers are attached in table order, so controller i is checked against cases[i]. The
  // 200-character name must come back cut to 79, which takes 80 bytes with its terminator. kOther
  // falls back to kind 1, the same as a joystick.
  for (const Case& k : cases) {
    FakeController c;
    c.type = k.type;
    c.name = std::string(200, 'n');
    fake.attach(c);
  }
  ASSERT_EQ(QZInput_EnumJoysticks(), 4);
  for (int32_t i = 0; i < 4; i++) {
    const QZInput_Joystick* r = QZInput_GetJoystickCaps(i, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, cases[i].kind) << i;
    EXPECT_EQ(std::strlen(r->productName), 79u);
  }
}

TEST_F(QZInputTest, CapabilitiesAreProbedByOffsetUpToTheReportedCounts) {
  FakeController c = ffstick();
  c.buttons = 3;
  c.axes = 3;
  // Buttons 0, 2, 5 and 7 exist; only the first three count. Axes X, Rz,
  // slider 0 and slider 1 exist; the first three in probing order count.
  c.objects = {plat::kPadButton0 + 0, plat::kPadButton0 + 2, plat::kPadButton0 + 5, plat::kPadButton0 + 7,
               plat::kPadX,           plat::kPadRz,          plat::kPadSlider1,     plat::kPadSlider0};
  fake.attach(FakeController());
  fake.attach(c);
  ASSERT_EQ(QZInput_EnumJoysticks(), 2);
  uint32_t buttons = 0, axes = 0;
  const QZInput_Joystick* r = QZInput_GetJoystickCaps(1, &buttons, &axes);
  ASSERT_NE(r, nullptr);
  // Bit n stands for button n, not for the nth button found: 0, 2 and 5 give 1 + 4 + 32 = 0x25,
  // and button 7 lies past the count of 3. Axis bits work the same way, with X at bit 0, Rz at bit
  // 3 and slider 0 at bit 4: 1 + 8 + 16 = 0x19.
  EXPECT_EQ(buttons, 0x25u);
  EXPECT_EQ(axes, 0x19u);  // X, Rz, slider 0
  EXPECT_EQ(r->buttonMask, buttons);
  // One bit per controller: only controller 1 has force feedback, hence 2.
  EXPECT_EQ(QZInput_ForceMask(), 2u);
  EXPECT_EQ(fake.pad(1).capsreads, 1);  // read once, at enumeration
  EXPECT_EQ(QZInput_GetJoystickCaps(16, &buttons, &axes), QZInput_GetJoystickCaps(0, nullptr, nullptr));
  EXPECT_EQ(axes, 3u);  // controller 0's, the last done
  // With two controllers, 2 is one past the last and -1 is below the range; both give null.
  EXPECT_EQ(QZInput_GetJoystickCaps(2, &buttons, &axes), nullptr);
  EXPECT_EQ(QZInput_GetJoystickCaps(-1, nullptr, nullptr), nullptr);
}

TEST_F(QZInputTest, UnreadableCapabilitiesGiveNullAndAreAskedAgain) {
  FakeController c;
  c.capsresult = plat::InputResult::kFailed;
  fake.attach(c);
  ASSERT_EQ(QZInput_EnumJoysticks(), 1);
  // A failed capability read does not cost the controller its number, since enumeration still
  // counts it. The failure is not kept either: once the fake answers kOk, the same call succeeds
  // and reports the fake's default four buttons, 0xF.
  EXPECT_EQ(QZInput_GetJoystickCaps(0, nullptr, nullptr), nullptr);
  fake.pad(0).capsresult = plat::InputResult::kOk;
  uint32_t buttons = 0;
  EXPECT_NE(QZInput_GetJoystickCaps(0, &buttons, nullptr), nullptr);
  EXPECT_EQ(buttons, 0xFu);
}

TEST_F(QZInputTest, WithoutTheInputSystemEveryEntryGivesNothing) {
  // The start has to be set to fail before the first QZInput call. The attached controller shows
  // that the zeros come from the failed start and not from an empty device list.
  fake.startok = false;
  fake.attach();
  EXPECT_EQ(QZInput_EnumJoysticks(), 0);
  EXPECT_EQ(QZInput_GetJoystickCaps(0, nullptr, nullptr), nullptr);
  EXPECT_EQ(QZInput_Acquire(QZInput_kEverything), 0);
  EXPECT_EQ(QZInput_InitMouse(), 0);
  EXPECT_EQ(QZInput_ResetForce(), 0u);
  EXPECT_FALSE(fake.pad(0).opened);
}

// ---- Polling --------------------------------------------------------------

TEST_F(QZInputTest, PollGivesTheButtonMaskAndTheAxesAsRead) {
  // The axis values all differ, so a swapped output shows up. rx has no output argument in the
  // poll call, and its 99 must not turn up in place of another axis.
  int32_t i = fake.attach();
  plat::PadState& s = fake.pad(i).state;
  s.x = 1;
  s.y = 2;
  s.z = 3;
  s.rx = 99;
  s.rz = 4;
  s.slider[0] = 5;
  s.slider[1] = 65535;
  s.buttons[0] = 0x80;
  s.buttons[1] = 0x7F;  // bit 7 clear: not pressed
  s.buttons[3] = 0xFF;
  s.buttons[31] = 0x80;
  ASSERT_EQ(QZInput_EnumJoysticks(), 1);
  uint32_t buttons = 0;
  int32_t x = 0, y = 0, z = 0, rz = 0, s0 = 0, s1 = 0;
  plat::Pad* iface = nullptr;
  EXPECT_EQ(QZInput_PollJoystick(0, &buttons, &x, &y, &z, &rz, &s0, &s1, &iface), 1);
  // A button counts as pressed when bit 7 of its byte is set, and button n sets bit n of the mask:
  // 0, 3 and 31 give 1 + 8 + 0x80000000.
  EXPECT_EQ(buttons, 0x80000009u);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(z, 3);
  EXPECT_EQ(rz, 4);
  EXPECT_EQ(s0, 5);
  EXPECT_EQ(s1, 65535);
  EXPECT_NE(iface, nullptr);
  EXPECT_EQ(QZInput_PollJoystick(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // "No polling needed" is a success too.
  fake.pad(i).poll = plat::InputResult::kFalse;
  EXPECT_EQ(QZInput_PollJoystick(0, &buttons, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(QZInputTest, ALostControllerIsAcquiredAgainAndOtherFailuresAreNot) {
  // inpoll chooses whether the poll or the state read after it fails. The two results that mean a
  // lost device must cause one new acquire, the others none. The call that acquires again still
  // returns 0, so the caller gets no values from it.
  struct Case {
    bool inpoll;
    plat::InputResult r;
    int32_t reacquires;
  } cases[] = {{true, plat::InputResult::kInputLost, 1},  {true, plat::InputResult::kNotAcquired, 1},
               {false, plat::InputResult::kInputLost, 1}, {false, plat::InputResult::kNotAcquired, 1},
               {true, plat::InputResult::kFailed, 0},     {false, plat::InputResult::kInvalidParam, 0}};
  int32_t i = fake.attach();
  ASSERT_EQ(QZInput_EnumJoysticks(), 1);
  for (const Case& k : cases) {
    FakeController& c = fake.pad(i);
    c.poll = k.inpoll ? k.r : plat::InputResult::kOk;
    c.read = k.inpoll ? plat::InputResult::kOk : k.r;
    // The counter runs on from row to row, so a row's own acquires are the difference.
    int32_t before = c.acquires;
    int32_t x = 12345;
    EXPECT_EQ(QZInput_PollJoystick(0, nullptr, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x, 12345);  // untouched
    EXPECT_EQ(c.acquires - before, k.reacquires) << static_cast<int>(k.r);
  }
}

// ---- Acquiring ------------------------------------------------------------

std::string gAbortText;
// Installed as abortcancelhook, this keeps the message of a fatal error, so the acquire test can
// compare the text and go on to its next row.
int cancelabort(const char* text) {
  gAbortText = text;
  return 0;
}

TEST_F(QZInputTest, AcquireResultsMapToOneOrZeroAndAnUnknownErrorIsFatal) {
  struct Case {
    plat::InputResult r;
    int32_t result;
    bool fatal;
  } cases[] = {{plat::InputResult::kOk, 1, false},
               {plat::InputResult::kFalse, 1, false},
               {plat::InputResult::kOtherAppHasPriority, 0, false},
               {plat::InputResult::kInvalidParam, 0, false},
               {plat::InputResult::kFailed, 0, true},
               {plat::InputResult::kInputLost, 0, true}};
  for (int n = 0; n < 4; n++) fake.attach();
  ASSERT_EQ(QZInput_EnumJoysticks(), 4);
  auto saved = abortcancelhook;
  abortcancelhook = cancelabort;
  for (const Case& k : cases) {
    gAbortText.clear();
    fake.pad(3).acquire = k.r;
    EXPECT_EQ(QZInput_Acquire(3), k.result) << static_cast<int>(k.r);
    EXPECT_EQ(gAbortText, k.fatal ? "Unknown Error acquiring device 3\n" : "") << static_cast<int>(k.r);
  }
  // The last row left controller 3 with an error that aborts; this one fails quietly. For a group
  // of devices the result is a count of those acquired: three of the four controllers, then four
  // once the mouse is added.
  fake.pad(3).acquire = plat::InputResult::kOtherAppHasPriority;
  EXPECT_EQ(QZInput_Acquire(QZInput_kAllJoysticks), 3);
  ASSERT_EQ(QZInput_InitMouse(), 1);
  EXPECT_EQ(QZInput_Acquire(QZInput_kEverything), 4);  // the mouse and three controllers
  // These numbers name no device or group, so Acquire has to answer 0 and Unacquire has to return
  // without touching anything.
  for (int32_t d : {-1, 18, 20, 1000, INT32_MIN}) EXPECT_EQ(QZInput_Acquire(d), 0) << d;
  for (int32_t d : {-1, 18, 20, 1000}) QZInput_Unacquire(d);
  abortcancelhook = saved;
}

// ---- Mouse ----------------------------------------------------------------

int32_t gClicks, gClickButtons;
int countclick(int32_t buttons) {
  gClicks++;
  gClickButtons = buttons;
  return 0;
}

// The click callback in mouseops is global, so it is saved before the test and put back
// afterwards, ahead of the base TearDown that releases the mouse.
class QZInputMouse : public QZInputTest {
 protected:
  void SetUp() override {
    QZInputTest::SetUp();
    savedevent = mouseops.buttonevent;
    mouseops.buttonevent = countclick;
    gClicks = gClickButtons = 0;
  }
  void TearDown() override {
    mouseops.buttonevent = savedevent;
    QZInputTest::TearDown();
  }
  void queue(uint32_t object, int32_t data) { fake.mouseevents.push_back({object, data}); }
  int (*savedevent)(int32_t) = nullptr;
};

TEST_F(QZInputMouse, MovementIsClampedToTheLimits) {
  ASSERT_EQ(QZInput_InitMouse(), 1);
  EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "coop 5"), fake.log.end());  // exclusive, foreground
  // Movements are relative and add up within one read: y goes 0 + 100 - 30 = 70, while x would
  // reach 1000 and stops at the limit of 640.
  queue(plat::kMouseX, 1000);
  queue(plat::kMouseY, 100);
  queue(plat::kMouseY, -30);
  uint32_t buttons = 99;
  int32_t x = 0, y = 0;
  QZInput_ReadMouse(&buttons, &x, &y);
  EXPECT_EQ(buttons, 0u);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 70);
  // The largest possible step to the left. Starting from 640 the sum still fits in 32 bits, and it
  // is clamped to 0.
  queue(plat::kMouseX, INT32_MIN);
  QZInput_ReadMouse(nullptr, &x, nullptr);
  EXPECT_EQ(x, 0);

  // A position set directly obeys the same limits: -5 becomes 0 and 700 becomes 480.
  QZInput_SetMousePosition(-5, 700);
  QZInput_ReadMouse(nullptr, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 480);
  queue(plat::kMouseX, 5);
  QZInput_SetMousePosition(300, 200);  // drops what is buffered
  EXPECT_TRUE(fake.mouseevents.empty());
  // Narrower limits must pull the position in without any new movement: 300, 200 becomes 100, 100.
  QZInput_SetMouseLimits(0, 0, 100, 100);
  QZInput_ReadMouse(nullptr, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
}

TEST_F(QZInputMouse, TwoClicksInOneReadReportTheButtonOnceAndCallOnce) {
  ASSERT_EQ(QZInput_InitMouse(), 1);
  // Both clicks are over before the read, so the final button state alone would show nothing. A
  // press seen during the read therefore stays in the reported mask, and the two presses of one
  // button share a single callback.
  queue(plat::kMouseButton0, 0x80);
  queue(plat::kMouseButton0, 0);
  queue(plat::kMouseButton0, 0x80);
  queue(plat::kMouseButton0, 0);
  uint32_t buttons = 0;
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 1u);
  EXPECT_EQ(gClicks, 1);
  EXPECT_EQ(gClickButtons, 1);

  // A held button stays reported without calling again.
  queue(plat::kMouseButton0 + 1, 0x80);
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 2u);
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 2u);
  EXPECT_EQ(gClicks, 2);
  // Button 1 was held from an earlier read and is released here, so it leaves the mask, while
  // button 3 gives bit 3, which is 8. Button 7 must add no bit, neither to the mask nor to the
  // callback's argument.
  queue(plat::kMouseButton0 + 3, 0x80);
  queue(plat::kMouseButton0 + 1, 0);
  queue(plat::kMouseButton0 + 7, 0x80);  // no such button
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 8u);
  EXPECT_EQ(gClickButtons, 8);
}

TEST_F(QZInputMouse, AFailedReadReportsNoButtonsAndAcquiresAgain) {
  ASSERT_EQ(QZInput_InitMouse(), 1);
  // Starting from 0 makes the movement of 50 readable as the position. The failed read must keep
  // that position, clear the held button and acquire the mouse once.
  QZInput_SetMousePosition(0, 0);
  queue(plat::kMouseX, 50);
  queue(plat::kMouseButton0, 0x80);
  QZInput_ReadMouse(nullptr, nullptr, nullptr);
  int32_t before = fake.mouseacquires;
  fake.mouseresult = plat::InputResult::kNotAcquired;
  uint32_t buttons = 99;
  int32_t x = 0;
  QZInput_ReadMouse(&buttons, &x, nullptr);
  EXPECT_EQ(buttons, 0u);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(fake.mouseacquires, before + 1);
  fake.mouseresult = plat::InputResult::kOk;
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 0u);  // the held button was dropped with the failure
}

TEST_F(QZInputMouse, InitFailsWithoutTheWindowOrTheDevice) {
  displayctx.window = nullptr;
  EXPECT_EQ(QZInput_InitMouse(), 0);
  displayctx.window = standin.handle();
  // With the window back, the device is the only thing left to fail. ReadMouse then has no mouse
  // to ask and must still write 0 over the preset 7.
  fake.mouseopenfails = true;
  EXPECT_EQ(QZInput_InitMouse(), 0);
  uint32_t buttons = 7;
  QZInput_ReadMouse(&buttons, nullptr, nullptr);
  EXPECT_EQ(buttons, 0u);
}

int32_t gOldCursorCalls;
// The 77 is a marker: it shows whether the handler that chains to this one sets its own result
// afterwards.
int oldcursor(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t, intptr_t* result) {
  gOldCursorCalls++;
  *result = 77;
  return 1;
}

TEST_F(QZInputMouse, TheCursorMessageIsChainedAndHandled) {
  WinHandler before = getwinhandler(plat::kMsgSetCursor);
  setwinhandler(plat::kMsgSetCursor, oldcursor);
  gOldCursorCalls = 0;
  ASSERT_EQ(QZInput_InitMouse(), 1);
  EXPECT_NE(getwinhandler(plat::kMsgSetCursor), oldcursor);
  intptr_t result = 0;
  // The installed handler calls the earlier one once and then replaces its 77 with 1. Release must
  // put the earlier handler back. The fixture's TearDown releases a second time, so a repeated
  // release has to be harmless.
  EXPECT_NE(callwinhandler(plat::kMsgSetCursor, 0, 1, &result), 0);
  EXPECT_EQ(gOldCursorCalls, 1);
  EXPECT_EQ(result, 1);
  QZInput_Release();
  EXPECT_EQ(getwinhandler(plat::kMsgSetCursor), oldcursor);
  setwinhandler(plat::kMsgSetCursor, before);
}

// ---- Effects --------------------------------------------------------------

ForceFb_EffectParams periodicparams() {
  // Zero initialisation leaves the direction at 0, and the effect tests count changes from there.
  // typeSpecific takes raw bytes, so the periodic block is copied in. A triggerButton of 255 is -1
  // as a signed byte, outside the buttons 0 to 31.
  ForceFb_EffectParams p{};
  p.kind = ForceFb_kSquare;
  plat::FfPeriodic w{10000, 0, 0, 29412};
  std::memcpy(p.typeSpecific, &w, sizeof w);
  p.duration = 250;
  p.gain = 10000;
  p.axes = ForceFb_kAxesXY;
  p.triggerButton = 255;
  return p;
}

TEST_F(QZInputTest, CreationConvertsUnitsAndAWheelGetsTheXAxisAlone) {
  fake.attach(ffstick());
  FakeController wheel = ffstick("Fake Wheel");
  wheel.type = plat::PadType::kWheel;
  fake.attach(wheel);
  ASSERT_EQ(QZInput_EnumJoysticks(), 2);

  ForceFb_EffectParams p = periodicparams();
  // Gain is cut to 10000 and direction to 360 degrees, which goes out in hundredths as 36000.
  // Times are multiplied by 1000, so 250 becomes 250000. Trigger button 2 turns into the object
  // offset kPadButton0 + 2, which is 50.
  p.gain = 12000;
  p.triggerButton = 2;
  p.triggerInterval = 100;
  p.direction = 400;
  ASSERT_EQ(QZInput_CreateEffect(0, &p), 0);
  const plat::EffectDesc& d = fake.effects[0]->created;
  EXPECT_EQ(d.type, plat::EffectType::kSquare);
  EXPECT_EQ(d.duration, 250000u);
  EXPECT_EQ(d.gain, 10000u);
  EXPECT_EQ(d.triggerbutton, 50);
  EXPECT_EQ(d.triggerinterval, 100000u);
  EXPECT_EQ(d.direction, 36000);
  EXPECT_EQ(d.naxes, 2);
  EXPECT_EQ(d.axes[0], plat::kPadX);
  EXPECT_EQ(d.axes[1], plat::kPadY);
  EXPECT_FALSE(d.hasenvelope);
  EXPECT_EQ(d.specificsize, 16u);
  EXPECT_EQ(periodicof(d).period, 29412u);
  EXPECT_FALSE(fake.effects[0]->downloaded);

  p.duration = QZInput_kInfinite;
  // Only Y is asked for, yet the wheel must get X as its single axis. The infinite duration is
  // mapped to the platform's own constant instead of being multiplied by 1000.
  p.axes = ForceFb_kAxisY;
  ASSERT_EQ(QZInput_CreateEffect(1, &p), 1);
  EXPECT_EQ(fake.effects[1]->created.duration, plat::kEffectInfinite);
  EXPECT_EQ(fake.effects[1]->created.naxes, 1);
  EXPECT_EQ(fake.effects[1]->created.axes[0], plat::kPadX);
  EXPECT_EQ(fake.effects[1]->created.triggerbutton, 50);
}

TEST_F(QZInputTest, CreationIsRefusedForBadDevicesKindsAndAFullTable) {
  fake.attach(FakeController());  // no force feedback
  fake.attach(ffstick());
  ASSERT_EQ(QZInput_EnumJoysticks(), 2);
  ForceFb_EffectParams p = periodicparams();
  // Controller 0 has no force feedback, 2 and 15 name no attached controller, and 16, 17 and -1
  // name no single controller that could own the effect.
  for (int32_t d : {0, 2, 15, 16, 17, -1}) EXPECT_EQ(QZInput_CreateEffect(d, &p), -1) << d;
  EXPECT_EQ(QZInput_CreateEffect(1, nullptr), -1);
  p.kind = 13;
  EXPECT_EQ(QZInput_CreateEffect(1, &p), -1);
  p.kind = ForceFb_kFriction;
  // Slots are handed out from 0 upwards and the table holds 30, so the thirty-first creation
  // fails.
  for (int32_t i = 0; i < 30; i++) EXPECT_EQ(QZInput_CreateEffect(1, &p), i);
  EXPECT_EQ(QZInput_CreateEffect(1, &p), -1);
}

// Creates one effect in slot 0 with direction 0, duration 250 and gain 10000. The tests measure
// changes against these values, and fx gives them the device's side of that effect.
class QZInputEffects : public QZInputTest {
 protected:
  void SetUp() override {
    QZInputTest::SetUp();
    fake.attach(ffstick());
    ASSERT_EQ(QZInput_EnumJoysticks(), 1);
    ForceFb_EffectParams p = periodicparams();
    ASSERT_EQ(QZInput_CreateEffect(0, &p), 0);
    fx = fake.effects[0];
  }
  FakeEffect* fx = nullptr;
};

TEST_F(QZInputEffects, OnlyChangedParametersAreSentAndComeBackClamped) {
  // Direction is clamped to 360 and duration to 1500, and both are written back through the
  // pointers. They differ from the created 0 and 250, so they are sent. Gain 20000 is clamped to
  // 10000, which the effect already has, so its flag must be absent.
  int32_t direction = 400, duration = 5000, gain = 20000;
  EXPECT_EQ(QZInput_SetEffect(0, 1, &direction, &duration, &gain, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(direction, 360);
  EXPECT_EQ(duration, 1500);
  ASSERT_EQ(fx->sends.size(), 1u);
  EXPECT_EQ(fx->sends[0].which, static_cast<uint32_t>(plat::kEffDirection | plat::kEffDuration));  // gain unchanged
  EXPECT_EQ(fx->desc.direction, 36000);
  EXPECT_EQ(fx->desc.duration, 1500000u);
  EXPECT_EQ(fx->starts, 1);

  // The same again: nothing sent, and a running effect is not restarted.
  EXPECT_EQ(QZInput_SetEffect(0, 1, &direction, &duration, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(fx->sends.size(), 1u);
  EXPECT_EQ(fx->starts, 1);

  direction = -90;
  duration = -5;
  EXPECT_EQ(QZInput_SetEffect(0, 0, &direction, &duration, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(direction, 0);
  EXPECT_EQ(duration, 0);
  // The infinite value is exempt from the clamp to 1500 and comes back as it was.
  duration = QZInput_kInfinite;
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, &duration, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(duration, QZInput_kInfinite);
  EXPECT_EQ(fx->desc.duration, plat::kEffectInfinite);

  // The type-specific block is compared by content: the values from creation send nothing, and a
  // new period sends this part alone.
  plat::FfPeriodic w{10000, 0, 0, 29412};
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, &w, nullptr, nullptr), 0);
  w.period = 40000;
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, &w, nullptr, nullptr), 1);
  EXPECT_EQ(fx->sends.back().which, static_cast<uint32_t>(plat::kEffTypeSpecific));
  EXPECT_EQ(periodicof(fx->desc).period, 40000u);

  // The effect was created without an envelope, so the first one counts as a change and the same
  // one again does not.
  QZInput_Envelope env{1000, 20000, 0, 0};
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &env), 1);
  EXPECT_TRUE(fx->desc.hasenvelope);
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &env), 0);
}

TEST_F(QZInputEffects, ModesDecideStartingAndDownloading) {
  // With a change, modes 1 and 2 start the effect, and modes 0 and 3 only send. Without one, mode
  // 1 still starts it, mode 3 downloads it, and modes 0 and 2 do nothing.
  struct Case {
    int32_t mode;
    bool change;
    int32_t starts, downloads;
    int result;
  } cases[] = {{0, true, 0, 0, 1}, {1, true, 1, 0, 1}, {2, true, 1, 0, 1}, {3, true, 0, 0, 1},
               {0, false, 0, 0, 0}, {1, false, 1, 0, 0}, {2, false, 0, 0, 0}, {3, false, 0, 1, 0}};
  int32_t direction = 0;
  for (const Case& k : cases) {
    // Stopped before the row runs, because a running effect is not started again and the count
    // would then stay at 0.
    QZInput_StopEffect(0);
    int32_t starts = fx->starts, downloads = fx->downloads;
    // The first four rows pass 10, 20, 30 and 40; the last four pass 40 again, which is no change.
    if (k.change) direction = (direction + 10) % 360;
    EXPECT_EQ(QZInput_SetEffect(0, k.mode, &direction, nullptr, nullptr, nullptr, nullptr, nullptr), k.result);
    EXPECT_EQ(fx->starts - starts, k.starts) << k.mode << k.change;
    EXPECT_EQ(fx->downloads - downloads, k.downloads) << k.mode << k.change;
  }
}

TEST_F(QZInputEffects, TheTriggerIsSentWheneverGivenAndOutOfRangeButtonsAreIgnored) {
  int8_t trigger = -1;
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, nullptr, &trigger, nullptr), 1);
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, nullptr, &trigger, nullptr), 1);
  EXPECT_EQ(fx->sends.size(), 2u);
  EXPECT_EQ(fx->desc.triggerbutton, -1);
  trigger = 31;
  EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, nullptr, &trigger, nullptr), 1);
  EXPECT_EQ(fx->desc.triggerbutton, static_cast<int32_t>(plat::kPadButton0 + 31));
  // Accepted values are -1, passed on as it is, and 0 to 31, turned into an offset. The values
  // here lie just outside or at the ends of the signed byte and must send nothing, so the total
  // stays at 3.
  for (int8_t bad : {int8_t{32}, int8_t{127}, int8_t{-2}, int8_t{-128}}) {
    trigger = bad;
    EXPECT_EQ(QZInput_SetEffect(0, 0, nullptr, nullptr, nullptr, nullptr, &trigger, nullptr), 0) << int{bad};
  }
  EXPECT_EQ(fx->sends.size(), 3u);
  // Slot 1 is inside the table but empty, and 30 is one past its end; these calls must do nothing
  // for either.
  for (int32_t slot : {-1, 1, 30, 1000}) {
    EXPECT_EQ(QZInput_SetEffect(slot, 1, nullptr, nullptr, nullptr, nullptr, &trigger, nullptr), 0);
    QZInput_StartEffect(slot);
    QZInput_StopEffect(slot);
    QZInput_UnloadEffect(slot);
  }
}

TEST_F(QZInputEffects, AFiniteEffectThatHasPlayedOutStartsAgain) {
  plat::FfPeriodic w{5000, 0, 0, 29412};
  QZInput_SetEffect(0, 1, nullptr, nullptr, nullptr, &w, nullptr, nullptr);
  EXPECT_EQ(fx->starts, 1);
  EXPECT_EQ(QZInput_EffectRunning(0), 1);
  // The effect ends without QZInput being told. The second start can only come if the playing
  // state is asked of the device and not remembered from the first start.
  fx->playing = false;  // its duration is over
  w.magnitude = 6000;
  QZInput_SetEffect(0, 1, nullptr, nullptr, nullptr, &w, nullptr, nullptr);
  EXPECT_EQ(fx->starts, 2);
}

TEST_F(QZInputEffects, DeviceCommandsReachForceDevicesOnly) {
  QZInput_StartEffect(0);
  ASSERT_EQ(QZInput_EffectRunning(0), 1);
  fake.clearlog();
  QZInput_StopAllEffects(QZInput_kAllJoysticks);
  EXPECT_EQ(QZInput_EffectRunning(0), 0);
  QZInput_PauseEffects(0);
  QZInput_ContinueEffects(0);
  QZInput_ActuatorsOff(0);
  QZInput_ActuatorsOn(QZInput_kAllJoysticks);
  for (int32_t d : {1, 15, 17, 18, 19, -1, 99}) {
    QZInput_StopAllEffects(d);
    QZInput_ActuatorsOn(d);
    QZInput_SetGain(d, 50);
  }
  // The comparison is exact and in order. The second stopall comes from the two actuator calls, as
  // nothing else runs between its neighbours. The seven numbers in the loop above must add no
  // entry.
  std::vector<std::string> want = {"command stopall 0",      "command pause 0",  "command continue 0",
                                   "command actuatorsoff 0", "command stopall 0", "command actuatorson 0"};
  EXPECT_EQ(fake.log, want);

  fake.clearlog();
  EXPECT_EQ(QZInput_ResetForce(), 1u);
  EXPECT_EQ(fake.log, std::vector<std::string>{"command reset 0"});
}

TEST_F(QZInputEffects, GainIsClampedAndEffectsAreReloadedAroundIt) {
  struct Case {
    int32_t percent;
    uint32_t gain;
  } cases[] = {{150, 10000}, {100, 10000}, {55, 5500}, {0, 0}, {-5, 0}};
  // Percent is clamped to 0 to 100 and multiplied by 100, so 55 gives 5500. The log also fixes the
  // order: effects are unloaded before the gain is set and downloaded after it.
  for (const Case& k : cases) {
    fake.clearlog();
    EXPECT_EQ(QZInput_SetGain(0, k.percent), 1);
    EXPECT_EQ(fake.pad(0).gain, k.gain) << k.percent;
    std::vector<std::string> want = {"unload 0", "gain " + std::to_string(k.gain), "download 0"};
    EXPECT_EQ(fake.log, want);
  }
  // A device that refuses it, or no force device at all, answers 0; the
  // effects go back on the device either way.
  fake.pad(0).gainresult = plat::InputResult::kFailed;
  fake.clearlog();
  EXPECT_EQ(QZInput_SetGain(QZInput_kAllJoysticks, 30), 0);
  // Still 0 from the last row of the table: the log shows 3000 being tried, but the device refused
  // it.
  EXPECT_EQ(fake.pad(0).gain, 0u);
  EXPECT_EQ(fake.log, (std::vector<std::string>{"unload 0", "gain 3000", "download 0"}));
  for (int32_t d : {1, 17, -1}) EXPECT_EQ(QZInput_SetGain(d, 30), 0) << d;
}

TEST_F(QZInputTest, ResetForceEnumeratesFirst) {
  fake.attach(FakeController());
  fake.attach(ffstick());
  fake.attach(ffstick());
  // Nothing has enumerated yet, so the call must do that itself. Controllers 1 and 2 have force
  // feedback, giving 2 + 4 = 6, and controller 0 must receive no command.
  EXPECT_EQ(QZInput_ResetForce(), 6u);
  EXPECT_EQ(QZInput_JoystickCount(), 3);
  EXPECT_EQ(fake.pad(1).commands, std::vector<plat::FfCommand>{plat::FfCommand::kReset});
  EXPECT_TRUE(fake.pad(0).commands.empty());
}

}  // namespace
