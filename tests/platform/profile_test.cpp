// The profile-file reader: what a hand-edited settings file gives for
// strings, numbers and section entries, however untidy the file.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/sys/scratchdir.h"

namespace {

std::string str(const std::string& text, const char* section, const char* key, const char* def = "DEF",
                int32_t size = 64) {
  // Filled with X so that the terminator has to come from the call. The size must be at least 1,
  // as the buffer is then read as a C string; the zero-size case below therefore calls
  // profile_string directly.
  std::vector<char> out(static_cast<size_t>(size), 'X');
  plat::profile_string(text, section, key, def, out.data(), size);
  return out.data();
}

// Line ends are mixed, CRLF and then bare LF, and a stray '\r' would show up in the values
// compared below.
const std::string kFile =
    "; a comment=not a key\r\n"
    "loose=outside any section\r\n"
    "  [ Korval ]  \r\n"
    "Language = German \r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "half=\"open\r\n"
    "empty=\r\n"
    "no equals sign here\r\n"
    "LANGUAGE=second wins not\r\n"
    "[Other]\n"
    "Language=Other section\n"
    "[KORVAL]\n"
    "Late=a second section of one name counts for nothing\n";

TEST(Profile, StringsAsTheSystemReadsThem) {
  // DEF in the last column means the key was not found, since str passes it as the default. "
  // language " loses its spaces, matches "Language" without case and stops there, so the later
  // LANGUAGE line is not reached.
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"KORVAL", "Language", "German"},   // names without case, value trimmed
      {"korval", " language ", "German"},  // first of two entries
      {"KORVAL", "quoted", "  spaced  "},  // one pair of quotes removed
      {"KORVAL", "single", "x"},
      {"KORVAL", "half", "\"open"},  // unmatched quote stays
      {"KORVAL", "empty", ""},       // present and empty: not the default
      {"KORVAL", "loose", "DEF"},    // keys outside a section belong to none
      {"KORVAL", "; a comment", "DEF"},
      {"KORVAL", "no equals sign here", "DEF"},
      {"KORVAL", "Late", "DEF"},
      {"Other", "language", "Other section"},
      {"Missing", "Language", "DEF"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(kFile, c.section, c.key), c.want) << c.section << "/" << c.key;
}

TEST(Profile, StringsAreCutToTheBuffer) {
  std::string longline = "[S]\nk=" + std::string(100000, 'a') + "b\nnext=1\n";
  // 16 bytes hold 15 letters and the terminator; the rest of the value is dropped.
  EXPECT_EQ(str(longline, "S", "k", "", 16), std::string(15, 'a'));
  EXPECT_EQ(str(longline, "S", "next"), "1");  // a long line does not swallow the next
  EXPECT_EQ(str("[S]\nk=abc\n", "S", "k", "", 1), "");
  // The default is cut by the same rule: 8 bytes leave room for the 7 letters of "default".
  EXPECT_EQ(str("[S]\n", "S", "k", "default value", 8), "default");
  EXPECT_EQ(str("[S]\n", "S", "k", nullptr), "");
  char untouched = 'Z';
  // With size 0 there is no room even for a terminator, so nothing may be written and the count is
  // 0.
  EXPECT_EQ(plat::profile_string("[S]\nk=1\n", "S", "k", "", &untouched, 0), 0);
  EXPECT_EQ(untouched, 'Z');
}

TEST(Profile, IntegersAreTheLeadingDigits) {
  // Reading skips leading blanks and stops at the first character that is not a digit: "12abc"
  // gives 12, and "-5" gives 0 because the sign already stops it. Too large a number stays at
  // 2147483647 instead of wrapping.
  struct Case {
    const char* value;
    int32_t want;
  } cases[] = {
      {"12", 12},       {"12abc", 12}, {"abc", 0},      {"", 0},
      {"  7  ", 7},     {"007", 7},    {"-5", 0},       {"+5", 0},
      {"2147483647", 2147483647},      {"99999999999999999999", 2147483647},
      {"1 2", 1},
  };
  for (const Case& c : cases) {
    std::string text = std::string("[S]\nv=") + c.value + "\n";
    // No row expects -9, so a default returned for a key that is present, even an empty one, shows
    // as a failure.
    EXPECT_EQ(plat::profile_int(text, "S", "v", -9), c.want) << '"' << c.value << '"';
  }
  EXPECT_EQ(plat::profile_int("[S]\n", "S", "v", -9), -9);
  EXPECT_EQ(plat::profile_int("", "S", "v", 3), 3);
  // The length is given because a plain C string would end at the zero byte; 15 takes in the 7
  // characters before it, the zero and "garbage".
  EXPECT_EQ(plat::profile_int(std::string("[S]\nv=4\0garbage", 15), "S", "v", 0), 4);
}

TEST(Profile, EntriesInFileOrderWithDuplicates) {
  std::vector<std::pair<std::string, std::string>> seen;
  // The callback has no captures and gets the list through ctx. Building the pair copies both
  // strings, so the pointers need not outlive the call.
  auto collect = [](const char* k, const char* v, void* ctx) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(ctx)->push_back({k, v});
  };
  std::string text = "[A]\nx=1\n[ENV]\nB = 2\nnothing\nA=\"3\"\nB=4\n\n[C]\nD=5\n";
  // "nothing" has no equals sign and is not counted, and x and D belong to other sections. Both B
  // entries are reported, where a lookup by key would stop at the first.
  EXPECT_EQ(plat::profile_entries(text, "env", collect, &seen), 3);
  std::vector<std::pair<std::string, std::string>> want = {{"B", "2"}, {"A", "3"}, {"B", "4"}};
  EXPECT_EQ(seen, want);
  seen.clear();
  EXPECT_EQ(plat::profile_entries(text, "none", collect, &seen), 0);
  EXPECT_TRUE(seen.empty());
}

TEST(Profile, LoadsAFileAndNothingForAMissingOne) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string body = "[S]\r\nk=v\r\n";
  dir.write("a.ini", std::vector<uint8_t>(body.begin(), body.end()));
  // The text comes back byte for byte, with its CRLF line ends left for the lookups to deal with.
  EXPECT_EQ(plat::profile_load(dir.path("a.ini").c_str()), body);
  // A failed load gives an empty text, in which lookups find no key and return their default, as
  // profile_int does with 3 above.
  EXPECT_EQ(plat::profile_load(dir.path("missing.ini").c_str()), "");
  EXPECT_EQ(plat::profile_load(dir.root().c_str()), "");  // a folder is no file
  EXPECT_EQ(plat::profile_load(""), "");
  EXPECT_EQ(plat::profile_load(nullptr), "");
}

}  // namespace
