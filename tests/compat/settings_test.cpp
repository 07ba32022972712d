// The compatibility settings file: defaults, values as a user may write
// them, the file's path beside the program, the language and the folders.
#include "compat/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Defaults go in before the text is parsed, so a key the text leaves out keeps its default;
// swapping the two calls would wipe out what was parsed. The parsing tests build their settings
// here, and the rest call the path, language, flag and name helpers directly or read the folder
// table.
CompatSettings parse(const std::string& text) {
  CompatSettings s;
  Compat_DefaultSettings(&s);
  Compat_ParseSettings(text, &s);
  return s;
}

// DriverType and DriverFile are expected at zero and empty because a driver folder's own file
// fills them, not this text.
void expectDefaults(const CompatSettings& s) {
  EXPECT_STREQ(s.Language, "English");
  EXPECT_EQ(s.Resolution, 2);
  EXPECT_EQ(s.ClassicTextures, 0);
  EXPECT_EQ(s.NoMovies, 0);
  EXPECT_STREQ(s.BraxelDriver, "d3d7drv");
  EXPECT_EQ(s.WindowedMode, 0);
  EXPECT_EQ(s.Fog, 1);
  EXPECT_EQ(s.Shading, 1);
  EXPECT_EQ(s.Filtering, 1);
  EXPECT_EQ(s.SingleProcAffinity, 0);
  EXPECT_EQ(s.NoErrorReporting, 0);
  EXPECT_EQ(s.DriverType, 0);
  EXPECT_STREQ(s.DriverFile, "");
}

TEST(CompatSettings, NoFileNoSectionOrOtherSectionsGiveTheDefaults) {
  expectDefaults(parse(""));
  expectDefaults(parse("[OTHER]\nLanguage=German\nResolution=5\nFog=0\n"));
  expectDefaults(parse("Language=German\nFog=0\n"));  // keys before any section
  // The length is given because the text starts with a NUL byte: built from the pointer alone, the
  // string would be empty. The 18 bytes also hold a section header with no closing bracket and a
  // line with no key.
  expectDefaults(parse(std::string("\0\xff\xfe[KORVAL\n=\n[[]]\n", 18)));
}

// Each value differs from its default, so a key that is not read shows up. The lower-case section
// name still matches, and NoMovies=3 comes back as 3 rather than being squeezed to 1.
TEST(CompatSettings, EveryKeyIsRead) {
  CompatSettings s = parse(
      "[korval]\n"
      "Language=swedish\nResolution=5\nClassicTextures=1\nNoMovies=3\nBraxelDriver=dx8\n"
      "WindowedMode=1\nFog=0\nShading=0\nFiltering=0\nSingleProcAffinity=1\nNoErrorReporting=1\n");
  EXPECT_STREQ(s.Language, "swedish");
  EXPECT_EQ(s.Resolution, 5);
  EXPECT_EQ(s.ClassicTextures, 1);
  EXPECT_EQ(s.NoMovies, 3);
  EXPECT_STREQ(s.BraxelDriver, "dx8");
  EXPECT_EQ(s.WindowedMode, 1);
  EXPECT_EQ(s.Fog, 0);
  EXPECT_EQ(s.Shading, 0);
  EXPECT_EQ(s.Filtering, 0);
  EXPECT_EQ(s.SingleProcAffinity, 1);
  EXPECT_EQ(s.NoErrorReporting, 1);
}

TEST(CompatSettings, BadValuesReadAsTheProfileRulesSay) {
  // A number is its leading digits: 12abc gives 12, and an empty value counts as given, so Shading
  // becomes 0 and not its default of 1. Blanks around the 1 do no harm.
  CompatSettings s = parse("[KORVAL]\nResolution=12abc\nFog=off\nShading=\nFiltering=-1\nWindowedMode= 1 \n");
  EXPECT_EQ(s.Resolution, 12);
  EXPECT_EQ(s.Fog, 0);        // no digits: 0, not the default
  EXPECT_EQ(s.Shading, 0);
  EXPECT_EQ(s.Filtering, 0);  // a sign is no digit
  EXPECT_EQ(s.WindowedMode, 1);
}

TEST(CompatSettings, TextsAreCutToTheirBuffers) {
  std::string language(1000, 'L'), driver(40, 'd');
  CompatSettings s = parse("[KORVAL]\nLanguage=" + language + "\nBraxelDriver=" + driver + "\nFog=0\n");
  EXPECT_EQ(std::string(s.Language), std::string(255, 'L'));
  EXPECT_EQ(std::string(s.BraxelDriver), std::string(15, 'd'));
  EXPECT_EQ(s.Fog, 0);
}

// A dot starts an extension only after the last / or \, and only the last such dot is cut:
// korval.x.y gives korval.x.ini.
TEST(CompatSettings, SettingsFileBesideTheProgram) {
  struct Case {
    const char* program;
    const char* want;
  } cases[] = {
      {"/opt/game/korval", "/opt/game/korval.ini"},
      {"/opt/game/korval.exe", "/opt/game/korval.ini"},
      {"/opt/game.v2/korval", "/opt/game.v2/korval.ini"},  // a dot in a folder is no extension
      {"/opt/game.v2/korval.bin", "/opt/game.v2/korval.ini"},
      {"C:\\Games\\a.b\\korval.exe", "C:\\Games\\a.b\\korval.ini"},
      {"C:\\Games\\a.b\\korval", "C:\\Games\\a.b\\korval.ini"},
      {"korval.x.y", "korval.x.ini"},
      {"korval", "korval.ini"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(Compat_SettingsPath(c.program, &out)) << c.program;
    EXPECT_EQ(out, c.want) << c.program;
  }
  std::string out = "unchanged";
  EXPECT_FALSE(Compat_SettingsPath("", &out));
  EXPECT_FALSE(Compat_SettingsPath(nullptr, &out));
  EXPECT_EQ(out, "unchanged");
  // The folder keeps its final separator so a name can be appended directly; a bare program name
  // gives an empty folder.
  EXPECT_EQ(Compat_ProgramFolder("/opt/game/korval"), "/opt/game/");
  EXPECT_EQ(Compat_ProgramFolder("C:\\G\\korval.exe"), "C:\\G\\");
  EXPECT_EQ(Compat_ProgramFolder("korval"), "");
}

// Case is ignored but the whole name must match, so a trailing blank or an extra letter falls back
// to english, as null does.
TEST(CompatSettings, LanguageFolder) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {
      {"English", "english"}, {"german", "german"},   {"gErMaN", "german"},  {"FRENCH", "french"},
      {"Spanish", "spanish"}, {"italian", "italian"}, {"Swedish", "swedish"}, {"Deutsch", "english"},
      {"", "english"},        {"german ", "english"}, {"germany", "english"}, {nullptr, "english"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Compat_LanguageFolder(c.value), c.want) << (c.value ? c.value : "null");
  std::string longer = "GERMAN" + std::string(400, ' ');
  EXPECT_STREQ(Compat_LanguageFolder(longer.c_str()), "english");
}

TEST(CompatSettings, DisplayFlags) {
  EXPECT_EQ(Compat_DisplayFlags(0), 0x45u);
  EXPECT_EQ(Compat_DisplayFlags(1), 0x44u);
  EXPECT_EQ(Compat_DisplayFlags(-7), 0x44u);
}

// Separators, a colon and two dots in a row are refused, even inside a..b, so that the name stays
// one step below its folder; a single inner dot is fine.
TEST(CompatSettings, NamesInsideTheProgramsTree) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"d3d7drv", true}, {"D3D8DRV.SO", true}, {"a.b", true},   {"", false},        {"..", false},
      {".", false},      {"a..b", false},      {"a/b", false},  {"a\\b", false}, {"/abs", false},
      {"\\abs", false}, {"C:drv", false},    {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Compat_IsPlainName(c.name), c.plain) << (c.name ? c.name : "(null)");
}

TEST(CompatSettings, TheDataFolders) {
  // A slot added to the table without an entry here leaves a null in this array, which no non-null
  // slot equals, so the test fails until the list is extended.
  const char* want[PathTable_kSlots] = {
      "english", "local", ".\\GameData\\Sim\\AI\\", ".\\GameData\\Sim\\CarData\\", "", "", "",
      ".\\GameData\\Tracks\\se\\", ".\\GameData\\TmpTrk\\", ".\\GameData\\Tracks\\Data\\pc\\",
      ".\\GameData\\Tracks\\Speeds\\", ".\\GameData\\Tracks\\Speeds\\Work\\", ".\\GameData\\CarModel\\pc\\",
      ".\\GameData\\Render\\pc\\", ".\\GameData\\DashHud\\pc\\", ".\\GameData\\Audio\\pc\\",
      ".\\GameData\\Audio\\SFX\\pc\\", ".\\GameData\\Prefs\\pc\\", ".\\GameData\\Force\\", ".\\GameData\\Pause\\",
      ".\\FeData\\pc\\art\\", ".\\FeData\\pc\\text\\", ".\\FeData\\pc\\text\\", ".\\FeData\\pc\\save\\",
      ".\\FeData\\pc\\stats\\", ".\\FeData\\pc\\config\\", ".\\FeData\\pc\\audio\\",
      ".\\FeData\\pc\\Art\\Slides\\", ".\\FeData\\pc\\Art\\Track\\", ".\\FeData\\pc\\movies\\",
      ".\\FeData\\pc\\stats\\prh\\", "", "", "", "", "", "", "", "", "",
  };
  for (int i = 0; i < PathTable_kSlots; i++) {
    ASSERT_NE(Compat_kPathTable[i], nullptr) << i;
    EXPECT_STREQ(Compat_kPathTable[i], want[i]) << "slot " << i;
  }
  EXPECT_STREQ(Compat_kClassicTrackFolder, ".\\GameData\\Tracks\\pc\\");
}

}  // namespace
