// The dialogs: what name and file-name entry take, the yes/no question's
// keys in each language, and how long the boxes stay up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/common/dialog.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/menu.h"
#include "lib/sys/timer.h"
#include "tests/frontend_common/fedata.h"

namespace {

TEST(DialogAllowed, NamesAndFileNamesTakeTheirCharacters) {
  struct Case {
    int32_t c;
    bool name, file;
  } const cases[] = {
      {'A', true, true},  {'z', true, true},  {'7', true, true},   {' ', true, false}, {'.', true, false},
      {'"', true, false}, {'/', true, false}, {'\\', true, false}, {'#', false, false}, {'$', false, false},
      {'?', true, false}, {200, false, false}, {214, true, true},  {246, true, true},  {8, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(Dialog_Allowed(c.c, 1), c.name ? 1 : 0);
    EXPECT_EQ(Dialog_Allowed(c.c, 2), c.file ? 1 : 0);
  }
}

class Dialogs : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    ASSERT_EQ(Text_Load(0), 1);
    ASSERT_EQ(Font_LoadAll(), 5);
  }
  // Keys waiting before the dialog starts: an entry takes each in turn.
  static void typed(const char* s) {
    for (; *s; s++) key(uint8_t(*s));
  }
};

TEST_F(Dialogs, TextEntryFiltersEditsAndEnds) {
  struct Case {
    const char* start;
    const char* keys;
    int32_t mode, maximum;
    int32_t result;
    const char* after;
  } const cases[] = {
      {"", "Ab#.\r", 1, 8, 1, "Ab."},           // '#' is not a name's
      {"", "a b.c/d\r", 2, 8, 1, "abcd"},       // nor spaces, dots or slashes a file's
      {"", "\b\bxy\bz\r", 1, 8, 1, "xz"},      // backspace on nothing does nothing
      {"", "abcdefghij\r", 1, 8, 1, "abcdefgh"},  // past the maximum is ignored
      {"old", "new\x1b", 1, 8, 0, "old"},       // Esc keeps the buffer
      {"", "\r", 1, 8, 0, ""},                  // Enter on nothing is no text
      {"Player1", "X\r", 1, 8, 1, "X"},         // the default name gives way
      {"Tom", "X\r", 1, 8, 1, "TomX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    char buffer[16] = {};
    std::snprintf(buffer, sizeof buffer, "%s", c.start);
    typed(c.keys);
    EXPECT_EQ(Dialog_EnterText(buffer, 743, c.maximum, c.mode), c.result);
    EXPECT_STREQ(buffer, c.after);
    flushkeys();
  }
}

TEST_F(Dialogs, ThePlayerNameIsAskedAndABlankOneIsTheDefault) {
  typed("   \r");
  EXPECT_EQ(Dialog_AskPlayerName(), 1);
  EXPECT_STREQ(FeSettings_PlayerName(Front_gSettings, 0), "Player1");
  typed("\b\b\b\b\b\b\bAnna\r");
  EXPECT_EQ(Dialog_AskPlayerName(), 1);
  EXPECT_STREQ(FeSettings_PlayerName(Front_gSettings, 0), "Anna");
  typed("Bob\x1b");
  EXPECT_EQ(Dialog_AskPlayerName(), 0);
  EXPECT_STREQ(FeSettings_PlayerName(Front_gSettings, 0), "Anna");
}

TEST_F(Dialogs, TheQuestionsKeysByLanguage) {
  struct Case {
    uint8_t language;
    const char* keys;
    int32_t answer;
  } const cases[] = {
      {0, "y", 1},  {0, "n", 0},        {0, "\x1b", 0}, {1, "j", 1},  {1, "yN", 0},  // German: Y is nothing
      {2, "o", 1},  {3, "s", 1},        {5, "J", 1},    {0, "\r", 0},  // starts on no
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + c.keys);
    Front_gSettings.bytes[FeSettings_kLanguage] = c.language;
    typed(c.keys);
    EXPECT_EQ(Dialog_Confirm1(777), c.answer);
    flushkeys();
  }
  // Left or right moves to yes, Enter takes it.
  Front_gSettings.bytes[FeSettings_kLanguage] = 0;
  key(0x4B00);
  key('\r');
  EXPECT_EQ(Dialog_Confirm1(777), 1);
}

TEST_F(Dialogs, MessagesStayUpTheirTimeTheLongOneTwice) {
  auto upfor = [](int32_t text) {
    const int32_t start = readtickcount();
    Dialog_MessageBox(text);
    return readtickcount() - start;
  };
  Dialog_ResetMessageTime();
  const int32_t one = upfor(777), two = upfor(780);
  EXPECT_GE(one, 350);
  EXPECT_LT(one, 350 + 60);
  EXPECT_GE(two, 700);
  EXPECT_LT(two, 700 + 60);
  // A key ends a message at once.
  type({{100, 'x'}});
  EXPECT_LT(upfor(777), 200);
  // The wait box stays up at least 150 ticks, however soon it is closed.
  const int32_t start = readtickcount();
  Dialog_CloseWaitBox(Dialog_OpenWaitBox(771, 766), 0);
  EXPECT_GE(readtickcount() - start, 150);
}

TEST_F(Dialogs, AListIsChosenFromOrLeft) {
  const char* const kList[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", nullptr};
  // Down past the eighth row scrolls; Enter takes the entry.
  type({{100, Menu_kKeyDown}, {100, Menu_kKeyDown}, {100, Menu_kKeyDown}, {100, Menu_kKeyDown}, {100, Menu_kKeyDown},
        {100, Menu_kKeyDown}, {100, Menu_kKeyDown}, {100, Menu_kKeyDown}, {100, Menu_kKeyDown}, {100, Menu_kKeyEnter}});
  EXPECT_EQ(Dialog_ChooseFromList(kList, 0), 9);
  feeder.join();
  type({{100, Menu_kKeyDown}, {100, Menu_kKeyEsc}});
  EXPECT_EQ(Dialog_ChooseFromList(kList, 1), -1);
  feeder.join();
  const char* const kEmpty[] = {nullptr};
  type({{100, Menu_kKeyEnter}});
  EXPECT_EQ(Dialog_ChooseFromList(kEmpty, 0), -1);
}

}  // namespace
