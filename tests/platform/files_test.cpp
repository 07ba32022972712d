/*
 * Holds the platform layer to DOS and Windows naming rules on a host with slash-separated,
 * case-sensitive names. Wildcard matching is tried on strings alone; name lookup, folder listing,
 * and opening and mapping run against a small tree that the fixture writes to a scratch folder
 * before each test. Names are mostly asked for in a case other than the stored one, and the answer
 * must carry the stored one, so it has to come from reading the folders.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sys/scratchdir.h"

namespace {

TEST(Wildcards, WindowsStyleMatching) {
  // Two rows part from plain globbing: "*.*" takes a name with no dot, and "foo.*" takes "FOO", so
  // a final ".*" may stand for no extension. For "*x" on "xxx" the star has to stretch over two
  // letters; stopping at the first x would leave "xx" unmatched.
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } const cases[] = {
      {"*", "anything", true},         {"*.*", "noext", true},        {"*.*", "a.b", true},
      {"*.dat", "TRACK.DAT", true},    {"*.dat", "track.data", false}, {"*.dat", "dat", false},
      {"tr??.trk", "Tr01.TRK", true},  {"tr??.trk", "Tr1.trk", false}, {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},      {"foo.*", "FOO", true},         {"?", "", false},
      {"", "", true},                  {"*x", "xxx", true},            {"Load.qfs", "LOAD.QFS", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

class HostNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is looked up in a
    // folder that was not made.
    ASSERT_TRUE(dir.ok());
    dir.write("Data/Cars/Viper.DAT", {1});
    dir.write("Data/cars2/x", {1});
    // These two differ in case only, so the tree needs a case-sensitive file system; elsewhere the
    // second write would land in the first file.
    dir.write("Both/file", {1});
    dir.write("Both/FILE", {2});
  }
  std::string resolve(const std::string& name) {
    std::string out;
    // Not ASSERT_TRUE, which cannot be used in a function that returns a value; after a failure
    // the caller compares whatever out holds.
    EXPECT_TRUE(plat::native_path(name.c_str(), &out));
    return out;
  }
  ScratchDir dir;
};

TEST_F(HostNames, ComponentsMatchWithoutRegardToCase) {
  const std::string r = dir.root();
  // The fourth row, traced: DATA is found as Data, New is not there, and so Viper.dat is copied as
  // typed. For "File", both stored names fit and FILE wins, as 'F' (0x46) sorts before 'f' (0x66).
  struct {
    std::string name, expect;
  } const cases[] = {
      {"C:" + r + "\\DATA\\CARS\\viper.dat", r + "/Data/Cars/Viper.DAT"},
      {r + "/data/Cars/VIPER.DAT", r + "/Data/Cars/Viper.DAT"},
      {"c:" + r + "\\data\\CARS2\\X", r + "/Data/cars2/x"},
      // Missing parts keep their case; what follows them is not looked up.
      {"C:" + r + "\\DATA\\New\\Viper.dat", r + "/Data/New/Viper.dat"},
      {"C:" + r + "\\data\\Cars\\", r + "/Data/Cars/"},
      // An exact name wins over another that differs in case only.
      {"C:" + r + "\\both\\FILE", r + "/Both/FILE"},
      {"C:" + r + "\\both\\file", r + "/Both/file"},
      // The case-folded choice is the first in byte order.
      {"C:" + r + "\\both\\File", r + "/Both/FILE"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.name), c.expect) << c.name;
  std::string out;
  EXPECT_FALSE(plat::native_path("", &out));
  EXPECT_FALSE(plat::native_path(nullptr, &out));
}

TEST_F(HostNames, RelativeNamesAndFullPaths) {
  CwdGuard cwdguard(dir.root());
  // Asked of the system after the folder change, since it may spell the path differently from
  // dir.root(), with links resolved for example.
  const std::string r = std::filesystem::current_path().string();
  EXPECT_EQ(resolve("data\\cars\\viper.dat"), "Data/Cars/Viper.DAT");
  EXPECT_EQ(resolve("C:data\\cars"), "Data/Cars");  // a drive without a root: relative
  EXPECT_EQ(resolve("C:"), ".");
  std::string full;
  // The "." drops out and "cars\.." cancels itself, leaving data\Cars\VIPER.DAT to be matched by
  // case.
  ASSERT_TRUE(plat::full_path("data\\.\\cars\\..\\Cars\\VIPER.DAT", &full));
  EXPECT_EQ(full, r + "/Data/Cars/Viper.DAT");
  // Steps up beyond the root stay at the root. This holds while the scratch folder lies no deeper
  // than the number of steps.
  ASSERT_TRUE(plat::full_path("..\\..\\..\\..\\..\\..\\..\\..\\..\\..", &full));
  EXPECT_EQ(full, "/");
  char cwd[4096];
  EXPECT_EQ(plat::current_directory(cwd, sizeof cwd), static_cast<int32_t>(r.size()));
  EXPECT_EQ(std::string(cwd), r);
  // Too small a buffer gives the size needed with the terminator, one more than the length
  // returned on success: 21 against 20 for a path of 20 characters.
  EXPECT_EQ(plat::current_directory(cwd, 2), static_cast<int32_t>(r.size() + 1));
}

TEST_F(HostNames, DirectoryListingIsOrderedAndMarksFolders) {
  dir.write("list/b.dat", {1});
  dir.write("list/A.dat", {1});
  dir.write("list/c.DAT", {1});
  // A folder whose name fits the pattern, so that it is listed too. The four names sort alike in
  // byte order and without case, so either rule passes.
  dir.mkdirs("list/sub.dat");
  plat::DirEntry e;
  plat::DirSearch* s = plat::dir_first(("C:" + dir.root() + "\\LIST\\*.dat").c_str(), &e);
  ASSERT_NE(s, nullptr);
  std::vector<std::string> names;
  std::vector<bool> folders;
  // dir_first has already filled in the first match, so each entry is recorded before dir_next
  // overwrites it.
  do {
    names.push_back(e.name);
    folders.push_back(e.directory);
    EXPECT_TRUE(e.attributes);
  } while (plat::dir_next(s, &e));
  plat::dir_close(s);
  EXPECT_EQ(names, (std::vector<std::string>{"A.dat", "b.dat", "c.DAT", "sub.dat"}));
  EXPECT_EQ(folders, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(plat::dir_first((dir.root() + "/list/*.none").c_str(), &e), nullptr);
  EXPECT_EQ(plat::dir_first((dir.root() + "/list/").c_str(), &e), nullptr);
}

TEST_F(HostNames, OpenRefusesFoldersAndKeepsHandlesPositive) {
  EXPECT_EQ(plat::file_open(dir.path("Data").c_str(), plat::kFileRead, 0, plat::FileDisposition::open_existing, 0),
            -1);
  int32_t fh =
      plat::file_open(dir.path("DATA/CARS/VIPER.DAT").c_str(), plat::kFileRead, 0,
                      plat::FileDisposition::open_existing, plat::kFileSequential);
  ASSERT_GT(fh, 0);
  EXPECT_EQ(plat::file_size(fh), 1);
  // Emptying a file takes write access.
  EXPECT_EQ(plat::file_open(dir.path("Data/Cars/Viper.DAT").c_str(), plat::kFileRead, 0,
                            plat::FileDisposition::truncate_existing, 0),
            -1);
  // A length of zero is refused, not taken to mean the whole one-byte file.
  EXPECT_EQ(plat::file_map(fh, 0, plat::MapAccess::read_only), nullptr);
  EXPECT_EQ(plat::file_map(fh, 1, plat::MapAccess::none), nullptr);
  void* v = plat::file_map(fh, 1, plat::MapAccess::read_only);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*static_cast<uint8_t*>(v), 1);
  plat::file_unmap(v);
  EXPECT_TRUE(plat::file_close(fh));
  EXPECT_EQ(plat::sector_size("C:\\"), 2048);
  EXPECT_EQ(plat::sector_size(dir.path("no/such/place").c_str()), 0);
}

}  // namespace
