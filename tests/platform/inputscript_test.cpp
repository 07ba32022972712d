// The scripted-input option: lines read and checked, a bad line named by
// file and line and skipped, a script with pad lines bringing its virtual
// gamepad, and events played in order once their time has come (title and
// race times once their mark is set, page times in runs once their page
// is entered).
#include <gtest/gtest.h>

#include <string>

#include "platform/input.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "tests/sys/scratchdir.h"

namespace {

TEST(InputScript, ReadsItsLinesAndNamesABadOne) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string text =
      "# a comment; keys and mouse lines come late (this test has no window)\n"
      "100000 key 0x1C down\n"
      "100000 key 0xE048 up\n"
      "100000 mouse move 10 -4\n"
      "100000 mouse right down\n"
      "40 pad button 3 down\n"
      "50 pad axis 2 -32768\n"
      "60 pad axis 6 0\n"        // no axis 6
      "70 key 0x1C sideways\n"   // neither down nor up
      "80 key 0x80 down\n"       // no such scan code
      "90 pad button 3 down x\n" // a word too many
      "\n"
      "100001 key 1 down\n";
  dir.write("in.txt", {text.begin(), text.end()});
  ASSERT_TRUE(plat::input_backend()->start());
  const int32_t before = plat::joystick_device_count();
  testing::internal::CaptureStderr();
  EXPECT_EQ(plat::input_script_load(dir.path("in.txt").c_str()), 7);
  const std::string errors = testing::internal::GetCapturedStderr();
  for (int line : {8, 9, 10, 11}) EXPECT_NE(errors.find("in.txt:" + std::to_string(line) + ":"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("in.txt:2:"), std::string::npos);
  // The pad lines brought a gamepad.
  EXPECT_EQ(plat::joystick_device_count(), before + 1);
  // The due events (the pad's) play; the later ones' time has not come.
  plat::sleep_ms(120);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 5);
  plat::input_script_clear();
  EXPECT_EQ(plat::joystick_device_count(), before);
  EXPECT_EQ(plat::input_script_pending(), 0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(plat::input_script_load(dir.path("none.txt").c_str()), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("none.txt"), std::string::npos);
}

TEST(InputScript, MarkedTimesWaitForTheirMark) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Marked events written first still come after the plain ones, the
  // title's before the race's.
  const std::string text =
      "race+0 pad button 1 down\n"
      "title+0 pad button 2 down\n"
      "0 pad button 0 down\n"
      "race+100000 pad button 1 up\n";
  dir.write("in.txt", {text.begin(), text.end()});
  ASSERT_TRUE(plat::input_backend()->start());
  ASSERT_EQ(plat::input_script_load(dir.path("in.txt").c_str()), 4);
  plat::sleep_ms(20);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 3) << "title+0 waits for the title";
  plat::input_script_mark(plat::ScriptMark::kTitle);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 2) << "race+0 waits for the race";
  plat::input_script_mark(plat::ScriptMark::kRace);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 1);
  // A later mark (a restarted race) does not move the clock back.
  plat::input_script_mark(plat::ScriptMark::kRace);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 1);
  plat::input_script_clear();
}

TEST(InputScript, PageAndRaceRunsComeInFileOrderEachPageRunAfterItsPagesEntry) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Page 3, page 9, the race, then page 3 met again: four runs. The first
  // run's lines are out of time order (a key held over the next key's press).
  const std::string text =
      "page3+30 pad button 0 up\n"
      "page3+0 pad button 0 down\n"
      "page9+0 pad button 1 down\n"
      "race+0 pad button 4 down\n"
      "page3+0 pad button 2 down\n"
      "page300+0 pad button 3 down\n"  // no such page
      "pagex+0 pad button 3 down\n"
      "page+0 pad button 3 down\n";
  dir.write("in.txt", {text.begin(), text.end()});
  ASSERT_TRUE(plat::input_backend()->start());
  testing::internal::CaptureStderr();
  ASSERT_EQ(plat::input_script_load(dir.path("in.txt").c_str()), 5);
  const std::string errors = testing::internal::GetCapturedStderr();
  for (int line : {6, 7, 8}) EXPECT_NE(errors.find("in.txt:" + std::to_string(line) + ":"), std::string::npos) << errors;
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 5) << "page 3 not entered";
  plat::input_script_page(9);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 5) << "page 9's run comes after page 3's";
  plat::input_script_page(3);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 4) << "the down at +0, the up at +30 to come";
  plat::sleep_ms(40);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 3) << "page 9 entered before page 3's run began";
  plat::input_script_page(9);
  plat::input_script_page(3);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 2) << "the race's run waits for the race";
  plat::input_script_mark(plat::ScriptMark::kRace);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 1) << "page 3's second run waits for its next entry";
  plat::input_script_page(3);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 0);

  // A dialog's lines wait for a dialog, a message's for a message, not for
  // a page or each other.
  const std::string dialog = "dialog+0 pad button 5 down\nmessage+0 pad button 5 up\nover+0 pad axis 1 0\n";
  dir.write("in.txt", {dialog.begin(), dialog.end()});
  ASSERT_EQ(plat::input_script_load(dir.path("in.txt").c_str()), 3);
  plat::input_script_page(255);
  plat::input_script_dialog(true);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 3);
  plat::input_script_dialog();
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 2) << "the message came before the dialog's run began";
  plat::input_script_dialog(true);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 1) << "the race's end is its own mark";
  plat::input_script_mark(plat::ScriptMark::kRace);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 1);
  plat::input_script_mark(plat::ScriptMark::kOver);
  plat::input_script_step();
  EXPECT_EQ(plat::input_script_pending(), 0);
  plat::input_script_clear();
}

}  // namespace
