/*
 * Runs the file layer against real files in a scratch directory and checks return values,
 * positions, sizes and the bytes left on disk. The fixture builds a handle table before a test and
 * drops it afterwards, so slots used by one test do not carry over to the next. A successful open
 * gives a negative handle and a failed one gives 0, which is why the tests ask for h < 0. Modes
 * are raw hex, so plain and mapped handles can go through the same steps. Threads share the table
 * and the drive lock, and the mirror tests run a background filler beside the reads.
 */
#include "lib/sys/file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>  // sleep_for
#include <vector>

#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "platform/kernel.h"
#include "tests/sys/scratchdir.h"

namespace {

// Runs f on a thread of the library's own kind (joined and released by
// join()).
template <class F>
plat::Thread* spawn(F* f) {
  // The captureless lambda turns the untyped argument back into F and calls it. Only the pointer
  // is passed on, so the caller must keep *f alive until join() has returned.
  return plat::thread_create([](void* p) { (*static_cast<F*>(p))(); }, f, 0, false);
}
// Waits without a time limit before the thread object is closed. Once this returns, the functor
// given to spawn() is no longer in use and may go out of scope.
void join(plat::Thread* t) {
  plat::thread_join(t, plat::kWaitForever);
  plat::thread_close(t);
}

// Gives a test a scratch directory and a new handle table. An ASSERT that fails in SetUp skips the
// test body, but TearDown still runs.
class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager is set up by the first test that finds lowmemadr null and is kept from
    // then on, since TearDown does not undo it.
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(initwinfiles(0), 1);  // a fresh table of 64
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT leaves its handles open, and dropping the whole table
    // makes them invalid before the next test. The log level and the cancel hook are globals, so
    // they go back to their defaults here as well.
    closewinfiles();
    fileloglevel = 0;
    abortcancelhook = nullptr;
  }

  // Returns the handle alone and drops the result of openwinfile, because a failed open leaves 0
  // in h. The name is relative to the scratch directory.
  FileHandle open(const std::string& rel, FileMode mode, int32_t blocksize = 0) {
    FileHandle h = 0;
    openwinfile(dir.winpath(rel).c_str(), mode, blocksize, &h);
    return h;
  }

  // Destroyed with the fixture, after TearDown has closed the files inside it.
  ScratchDir dir;
};

// The label goes into SCOPED_TRACE, so a failure inside a loop over modes says which form it came
// from.
struct ModeCase {
  const char* label;
  FileMode mode;
};
// The two modes differ in how the file is reached, and the test using them expects the same counts
// and bytes from both.
const ModeCase kReadModes[] = {{"plain", 0x0305}, {"mapped", 0x0905}};

TEST_F(FileLayer, ReadStopsAtTheEndInBothForms) {
  dir.write("f.bin", patternbytes(100));
  for (const ModeCase& m : kReadModes) {
    SCOPED_TRACE(m.label);
    FileHandle h = open("f.bin", m.mode);
    ASSERT_LT(h, 0);
    // Only the mapped form has an address to give, and the plain form must answer null.
    EXPECT_EQ(mapadrwinfile(h) != nullptr, (m.mode & FM_MAPPED) != 0);
    ASSERT_EQ(seekwinfile(h, 95), 1);
    uint8_t buf[10] = {};
    // From 95 in a file of 100 bytes, a request for 10 is cut to the 5 that remain. The position
    // then stands at 100, where a further read gives 0, as does a negative count.
    EXPECT_EQ(readwinfile(h, buf, 10), 5);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{95, 96, 97, 98, 99}));
    EXPECT_EQ(tellwinfile(h), 100);
    EXPECT_EQ(readwinfile(h, buf, 10), 0);
    EXPECT_EQ(readwinfile(h, buf, -3), 0);
    EXPECT_EQ(closewinfile(h), 1);
  }
}

// Seeks go down to a multiple of the block size, 2048 here: 5000 / 2048 is 2, so the position
// becomes 4096, and 2047 becomes 0. A target past the end stops at the file size, 10000, although
// that is no multiple of 2048. Negative targets go to 0. The call reports 1 in all these cases, so
// only tellwinfile shows where it landed.
TEST_F(FileLayer, SeekRoundsToTheBlockAndClamps) {
  dir.write("f.bin", patternbytes(10000));
  const ModeCase modes[] = {{"plain", 0x0001}, {"mapped", 0x0801}};
  struct {
    int32_t to, expect;
  } const cases[] = {{5000, 4096}, {4096, 4096}, {2047, 0}, {20000, 10000}, {-1, 0}, {INT_MIN, 0}};
  for (const ModeCase& m : modes) {
    FileHandle h = open("f.bin", m.mode, 2048);
    ASSERT_LT(h, 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.label) + " to " + std::to_string(c.to));
      EXPECT_EQ(seekwinfile(h, c.to), 1);
      EXPECT_EQ(tellwinfile(h), c.expect);
    }
    // The bytes read follow the seek.
    seekwinfile(h, 5000);
    uint8_t b[2];
    ASSERT_EQ(readwinfile(h, b, 2), 2);
    // The default pattern holds the offset modulo 251, so 4096 gives 80 and 4097 gives 81. Bytes
    // from offset 5000 would give 231 and show that the position had been reported but not used.
    EXPECT_EQ(b[0], 4096 % 251);
    EXPECT_EQ(b[1], 4097 % 251);
    closewinfile(h);
  }
}

// With the 0x0100 bit set, the given block size is kept as it is, and a negative one becomes 0.
// Without it, the size is rounded up to a multiple of 2048 and is at least 2048: 100 gives 2048,
// 3000 gives 4096, and 4097 gives 6144.
TEST_F(FileLayer, BlockSizeRule) {
  dir.write("f.bin", patternbytes(10));
  struct {
    FileMode mode;
    int32_t given, expect;
  } const cases[] = {
      {0x0101, 0, 0},       {0x0101, 3000, 3000}, {0x0101, -5, 0},      {0x0001, 0, 2048},
      {0x0001, 100, 2048},  {0x0001, 2048, 2048}, {0x0001, 3000, 4096}, {0x0001, 4097, 6144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mode << std::dec << " " << c.given);
    FileHandle h = open("f.bin", c.mode, c.given);
    ASSERT_LT(h, 0);
    // Starts at -1, a value no case expects, so a call that left it unset would be noticed.
    int32_t bs = -1;
    FileMode mode = 0;
    ASSERT_EQ(infowinfile(h, &mode, &bs, nullptr, nullptr), 1);
    EXPECT_EQ(bs, c.expect);
    EXPECT_EQ(mode, c.mode);
    closewinfile(h);
  }
}

// A write of 10 bytes at 95 carries a plain file on to 105 bytes. A mapped view has the fixed
// length of the file, so there the same write stores 5 bytes and says so in its result.
TEST_F(FileLayer, WritesGrowPlainFilesAndStopAtTheEndOfMappedOnes) {
  const std::vector<uint8_t> ten(10, 0xAB);
  dir.write("plain.bin", patternbytes(100));
  FileHandle h = open("plain.bin", 0x0103);
  ASSERT_LT(h, 0);
  seekwinfile(h, 95);
  EXPECT_EQ(writewinfile(h, ten.data(), 10), 10);
  int32_t size = 0;
  infowinfile(h, nullptr, nullptr, &size, nullptr);
  EXPECT_EQ(size, 105);
  EXPECT_EQ(tellwinfile(h), 105);
  closewinfile(h);
  EXPECT_EQ(dir.read("plain.bin").size(), 105u);

  dir.write("mapped.bin", patternbytes(100));
  h = open("mapped.bin", 0x0903);
  ASSERT_LT(h, 0);
  ASSERT_NE(mapadrwinfile(h), nullptr);
  seekwinfile(h, 95);
  EXPECT_EQ(writewinfile(h, ten.data(), 10), 5);
  closewinfile(h);
  std::vector<uint8_t> expect = patternbytes(100);
  // Only the last five bytes change. Comparing the whole file also shows that nothing in front of
  // the position was touched and that the length stayed at 100.
  std::fill(expect.begin() + 95, expect.end(), 0xAB);
  EXPECT_EQ(dir.read("mapped.bin"), expect);

  // A read-only view takes no bytes (it would fault).
  h = open("mapped.bin", 0x0901);
  ASSERT_NE(mapadrwinfile(h), nullptr);
  EXPECT_EQ(writewinfile(h, ten.data(), 10), 0);
  closewinfile(h);
  EXPECT_EQ(dir.read("mapped.bin"), expect);
}

TEST_F(FileLayer, RoundTripThroughEveryForm) {
  // Large and odd-sized, so every chunk size and the remainder take part.
  const std::vector<uint8_t> data = patternbytes(300001, 7);
  // This mode creates the file, or empties it if it is there, and opens it for writing.
  FileHandle h = open("rt.bin", 0x0332);
  ASSERT_LT(h, 0);
  EXPECT_EQ(writewinfile(h, data.data(), static_cast<int32_t>(data.size())), 300001);
  closewinfile(h);
  EXPECT_EQ(dir.read("rt.bin"), data);

  std::vector<uint8_t> got(data.size());
  h = open("rt.bin", 0x0305);
  // The request is larger than both the file and the buffer. It fits only because the read stops
  // at the end of the file, 300001 bytes, which is also the size of got.
  EXPECT_EQ(readwinfile(h, got.data(), 400000), 300001);
  EXPECT_EQ(got, data);
  closewinfile(h);

  h = open("rt.bin", 0x0805);
  auto* view = static_cast<const uint8_t*>(mapadrwinfile(h));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, data.data(), data.size()), 0);
  closewinfile(h);

  // Odd pieces through a block-oriented handle.
  std::fill(got.begin(), got.end(), 0);
  h = open("rt.bin", 0x0205);
  size_t at = 0;
  // The pieces run 1, 4, 13, 40 and so on. If each is filled, the eleventh ends at 132854 and the
  // twelfth asks for 265720 but gets the remaining 167147. The starts do not fall on block
  // boundaries, which a handle without a mirror must accept.
  for (int32_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
    int32_t n = readwinfile(h, got.data() + at, piece);
    ASSERT_GT(n, 0);
    at += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, data);
  closewinfile(h);
}

// Covers how the mode decides what happens to an existing or a missing file. 0x0012 creates and
// refuses an existing file, 0x0022 empties a file that must exist, and 0x0032 does either. The low
// digit matters too: 0x0031 asks for read access and does not create the file that 0x0032 would.
TEST_F(FileLayer, Dispositions) {
  struct {
    FileMode mode;
    bool exists;
    bool opens;
    int64_t sizeafter;  // -1: the file is not there
  } const cases[] = {
      {0x0001, true, true, 5},   {0x0001, false, false, -1}, {0x0002, true, true, 5},
      {0x0002, false, false, -1}, {0x0012, true, false, 5},   {0x0012, false, true, 0},
      {0x0032, true, true, 0},   {0x0032, false, true, 0},   {0x0022, true, true, 0},
      {0x0022, false, false, -1}, {0x0031, false, false, -1},  // read access: must exist
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mode << " exists " << c.exists);
    // The cases share one name, so what the previous case left has to go before the starting state
    // is set up.
    std::filesystem::remove(dir.path("d.bin"));
    if (c.exists) dir.write("d.bin", {'h', 'e', 'l', 'l', 'o'});
    FileHandle h = open("d.bin", c.mode);
    EXPECT_EQ(h < 0, c.opens);
    if (h) closewinfile(h);
    if (c.sizeafter < 0) {
      EXPECT_FALSE(dir.exists("d.bin"));
    } else {
      ASSERT_TRUE(dir.exists("d.bin"));
      // The file starts with the five bytes of "hello", so 5 means the open kept the contents and
      // 0 means it emptied or newly created the file.
      EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(dir.path("d.bin"))), c.sizeafter);
    }
  }
  // A directory is no file.
  dir.mkdirs("folder");
  EXPECT_EQ(open("folder", 0x0001), 0);
}

TEST_F(FileLayer, TableHoldsSixtyFourAndReusesSlots) {
  dir.write("f.bin", patternbytes(10));
  std::vector<FileHandle> hs;
  // Fills all but one slot, so the failed open that follows has to use the last one. If it kept
  // that slot, the 64th good open would fail.
  for (int i = 0; i < 63; i++) {
    hs.push_back(open("f.bin", 0x0305));
    ASSERT_LT(hs.back(), 0) << i;
  }
  // A failed open gives its slot back.
  EXPECT_EQ(open("missing.bin", 0x0305), 0);
  hs.push_back(open("f.bin", 0x0305));
  ASSERT_LT(hs.back(), 0);
  FileHandle h = 12345;
  std::string path = dir.winpath("f.bin");
  // The table is full, so this fails, and it must also clear the handle, which was set to 12345 to
  // show that.
  EXPECT_EQ(openwinfile(path.c_str(), 0x0305, 0, &h), 0);
  EXPECT_EQ(h, 0);
  FileHandle freed = hs[17];
  closewinfile(freed);
  // Only one slot is free at this point, so the new handle must equal the freed one. That also
  // keeps hs[17] valid for the check below.
  EXPECT_EQ(open("f.bin", 0x0305), freed);
  // Handles are complements of distinct slots.
  std::vector<bool> seen(64);
  // Slot 0 has the handle -1 and slot 63 has -64, so ~x gives the slot number back.
  for (FileHandle x : hs) {
    ASSERT_GE(~x, 0);
    ASSERT_LT(~x, 64);
    EXPECT_FALSE(seen[~x]);
    seen[~x] = true;
  }
}

TEST_F(FileLayer, LongPathsAreRefused) {
  // The drive part and the name make 264 characters. The mode would create a missing file, so the
  // refusal comes from the path and not from the file being absent.
  std::string path = "C:\\" + std::string(261, 'a');
  FileHandle h = 1;
  EXPECT_EQ(openwinfile(path.c_str(), 0x0032, 0, &h), 0);
  EXPECT_EQ(h, 0);
}

TEST_F(FileLayer, BadHandlesAreRefusedByEveryOperation) {
  dir.write("f.bin", patternbytes(10));
  FileHandle open1 = open("f.bin", 0x0305);
  FileHandle closed = open("f.bin", 0x0305);
  closewinfile(closed);
  ASSERT_LT(open1, 0);
  uint8_t buf[4];
  // Takes the ways a handle can be wrong: zero and positive numbers, a slot already closed, the
  // first slot past the table (~64 is -65), one far past it, and INT_MIN, whose complement is
  // INT_MAX.
  for (FileHandle h : {0, 5, closed, ~64, ~1000, INT_MIN}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(readwinfile(h, buf, 4), 0);
    EXPECT_EQ(writewinfile(h, buf, 4), 0);
    EXPECT_EQ(seekwinfile(h, 0), 0);
    EXPECT_EQ(tellwinfile(h), 0);
    EXPECT_EQ(truncwinfile(h, 0), 0);
    EXPECT_EQ(infowinfile(h, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mapadrwinfile(h), nullptr);
    EXPECT_EQ(lockwinfile(h), 0);
    EXPECT_EQ(unlockwinfile(h), 0);
    EXPECT_EQ(setmirrorfill(h, 1), 0);
    EXPECT_EQ(closewinfile(h), 0);
  }
  // Before any table exists.
  closewinfiles();
  // open1 was valid until the table was dropped, so its slot number alone must not be enough to
  // reach anything.
  EXPECT_EQ(readwinfile(open1, buf, 4), 0);
  EXPECT_EQ(closewinfile(open1), 0);
}

// An empty file has no bytes to map, so the open falls back to plain access instead of failing.
// The reported mode loses the mapped bit, 0x0801 becoming 0x0001, and that is how a caller can
// tell.
TEST_F(FileLayer, UnmappableFileOpensPlain) {
  dir.write("empty.bin", {});
  FileHandle h = open("empty.bin", 0x0801, 2048);
  ASSERT_LT(h, 0);
  FileMode mode = 0;
  infowinfile(h, &mode, nullptr, nullptr, nullptr);
  EXPECT_EQ(mode & FM_MAPPED, 0u);
  EXPECT_EQ(mode, 0x0001u);
  EXPECT_EQ(mapadrwinfile(h), nullptr);
  closewinfile(h);
}

TEST_F(FileLayer, MixedCaseNamesFindTheStoredFiles) {
  dir.write("Data/Cars/Viper.DAT", patternbytes(50, 3));
  FileHandle h = open("DATA/cars/viper.dat", 0x0305);
  ASSERT_LT(h, 0) << "case-insensitive lookup failed";
  uint8_t buf[50];
  EXPECT_EQ(readwinfile(h, buf, 50), 50);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 50), patternbytes(50, 3));
  closewinfile(h);

  // A new file goes into the folders as they are stored, in its own case.
  h = open("data/CARS/New.Bin", 0x0332);
  ASSERT_LT(h, 0);
  writewinfile(h, "xyz", 3);
  closewinfile(h);
  EXPECT_TRUE(dir.exists("Data/Cars/New.Bin"));
  // On a host that tells upper from lower case, a create with the name as given would have made a
  // second folder called "data".
  EXPECT_FALSE(std::filesystem::exists(dir.path("data")));
  // Replacing it under yet another case keeps the one file.
  h = open("DATA/Cars/NEW.BIN", 0x0332);
  ASSERT_LT(h, 0);
  writewinfile(h, "ab", 2);
  closewinfile(h);
  EXPECT_EQ(dir.read("Data/Cars/New.Bin"), (std::vector<uint8_t>{'a', 'b'}));
  // The two entries are Viper.DAT and New.Bin. A third would mean that NEW.BIN had been created
  // beside the file it was meant to replace.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("Data/Cars")),
                          std::filesystem::directory_iterator()),
            2);

  // The full name comes back in the stored case.
  char full[kFileMaxPath + 1];
  // The dot parts are resolved as well: CARS\.. cancels out and the single dot is dropped, which
  // leaves the stored folders and file name in host form.
  ASSERT_EQ(truepathname(dir.winpath("DATA\\CARS\\..\\Cars\\.\\VIPER.dat").c_str(), full, sizeof full), 1);
  EXPECT_STREQ(full, dir.path("Data/Cars/Viper.DAT").c_str());
}

TEST_F(FileLayer, TruncationSetsTheEnd) {
  dir.write("t.bin", patternbytes(100));
  FileHandle h = open("t.bin", 0x0103);
  // Setting the end also moves the position there, so tellwinfile gives 50 although nothing was
  // read or written.
  ASSERT_EQ(truncwinfile(h, 50), 1);
  int32_t size = 0;
  infowinfile(h, nullptr, nullptr, &size, nullptr);
  EXPECT_EQ(size, 50);
  EXPECT_EQ(tellwinfile(h), 50);
  ASSERT_EQ(truncwinfile(h, 200), 1);  // beyond the end: extends
  seekwinfile(h, 150);
  uint8_t buf[60];
  // The file now ends at 200, so a read of 60 from 150 gives 50 bytes, and the stretch added by
  // the extension reads as zeros.
  EXPECT_EQ(readwinfile(h, buf, 60), 50);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 50), std::vector<uint8_t>(50, 0));
  EXPECT_EQ(truncwinfile(h, -1), 0);
  closewinfile(h);
  EXPECT_EQ(dir.read("t.bin").size(), 200u);

  // A mapped file keeps its size.
  h = open("t.bin", 0x0803);
  ASSERT_NE(mapadrwinfile(h), nullptr);
  EXPECT_EQ(truncwinfile(h, 10), 0);
  closewinfile(h);
  EXPECT_EQ(dir.read("t.bin").size(), 200u);
}

// Checks that the log level decides whether a host failure is printed, and that the message
// carries the errno value. At level 0 the same failed open is silent.
TEST_F(FileLayer, FailuresAreReportedAtLevelOne) {
  dir.write("f.bin", patternbytes(100));
  const int32_t savedchannel = debugchannel;
  // Output on this channel reaches stdout, where the test can capture it. The old value is kept
  // because the fixture does not reset this global.
  debugchannel = 2;
  struct {
    int32_t level;
    const char* expect;
  } const levels[] = {{0, ""}, {1, "[FILE] CreateFile failed (%d)\n"}};
  for (const auto& l : levels) {
    fileloglevel = l.level;
    testing::internal::CaptureStdout();
    EXPECT_EQ(open("missing.bin", 0x0305), 0);
    std::string out = testing::internal::GetCapturedStdout();
    char expect[64];
    // The expected text is itself the format. For level 0 it is empty, so the extra argument is
    // ignored.
    std::snprintf(expect, sizeof expect, l.expect, ENOENT);
    EXPECT_EQ(out, expect);
  }

  fileloglevel = 1;
  // A read on a write-only handle and a write on a read-only one both fail
  // at the host and give 0.
  FileHandle w = open("f.bin", 0x0002);
  FileHandle r = open("f.bin", 0x0001);
  ASSERT_LT(w, 0);
  ASSERT_LT(r, 0);
  uint8_t buf[16];
  testing::internal::CaptureStdout();
  EXPECT_EQ(readwinfile(w, buf, 16), 0);
  EXPECT_EQ(writewinfile(r, buf, 16), 0);
  std::string out = testing::internal::GetCapturedStdout();
  char expect[128];
  // Both messages must come out in the order of the calls, with EBADF, the error a host gives for
  // a descriptor not opened for that kind of access.
  std::snprintf(expect, sizeof expect, "[FILE] ReadFile failed (%d)\n[FILE] WriteFile failed (%d)\n", EBADF,
                EBADF);
  EXPECT_EQ(out, expect);
  int32_t size = 0;
  infowinfile(r, nullptr, nullptr, &size, nullptr);
  EXPECT_EQ(size, 100);
  closewinfile(w);
  closewinfile(r);
  debugchannel = savedchannel;
}

// A drive root takes three characters. A network root reaches through the share, with the
// separator after it if there is one. A name without a root comes back whole.
TEST_F(FileLayer, PathRoots) {
  struct {
    const char* path;
    const char* root;
  } const cases[] = {
      {"C:\\games\\korval\\a.dat", "C:\\"},
      {"\\\\server\\share\\dir\\f.dat", "\\\\server\\share\\"},
      {"//server/share", "//server/share"},
      {"/tmp/x", "/"},
      {"name.dat", "name.dat"},
      {"", ""},
  };
  char out[kFileMaxPath + 1];
  for (const auto& c : cases) {
    pathroot(c.path, out);
    EXPECT_STREQ(out, c.root) << c.path;
  }
  std::string longname(300, 'x');
  // A name of 300 characters is cut to 260, so that it and its terminator fit the caller's buffer.
  pathroot(longname.c_str(), out);
  EXPECT_EQ(std::strlen(out), 260u);
}

// Host paths have no drive letters, so host, drive and relative names all answer 'C', and the root
// that goes with it is "/".
TEST_F(FileLayer, EveryHostPathLiesOnDriveC) {
  char root[kFileMaxPath + 1];
  EXPECT_EQ(getdriveletter(dir.path("x").c_str(), root), 'C');
  EXPECT_STREQ(root, "/");
  EXPECT_EQ(getdriveletter("C:\\anything\\at\\all", root), 'C');
  EXPECT_EQ(getdriveletter("relative\\name", root), 'C');

  dir.write("f.bin", patternbytes(10));
  FileHandle h = open("f.bin", 0x0305);
  int32_t freebytes = -1;
  EXPECT_EQ(infowinfile(h, nullptr, nullptr, nullptr, &freebytes), 1);
  EXPECT_GT(freebytes, 0);
  closewinfile(h);

  char cwd[512];
  ASSERT_EQ(getdirectory(cwd), 1);
  EXPECT_EQ(std::string(cwd), std::filesystem::current_path().string());
}

// The lock belongs to the drive and not to the file, so holding it through a stops a reader of b
// in another thread. It counts its holds: after two locks, the first unlock must not let the
// reader in.
TEST_F(FileLayer, DriveLockIsReentrantAndExcludesOtherThreads) {
  dir.write("a.bin", patternbytes(10));
  dir.write("b.bin", patternbytes(10));
  FileHandle a = open("a.bin", 0x0305);
  FileHandle b = open("b.bin", 0x0305);
  ASSERT_EQ(lockwinfile(a), 1);
  ASSERT_EQ(lockwinfile(a), 1);
  uint8_t buf[4];
  EXPECT_EQ(readwinfile(a, buf, 4), 4);  // the holder goes on
  std::atomic<int> done{0};
  auto reader = [&] {
    uint8_t x[4];
    readwinfile(b, x, 4);  // same drive: waits for the lock
    // Set only after the read has returned, so it tells whether the reader got past the lock.
    done = 1;
  };
  plat::Thread* t = spawn(&reader);
  // The pause gives the reader time to reach the lock. A slow start cannot fail the test, since
  // done stays 0 in that case too.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(done.load(), 0);
  unlockwinfile(a);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done.load(), 0);  // still held once
  unlockwinfile(a);
  // Waits for the reader to finish, so the check that follows needs no pause.
  join(t);
  EXPECT_EQ(done.load(), 1);
  closewinfile(a);
  closewinfile(b);
}

// Six threads open, read and close the same file 30 times each, the odd ones mapped and the even
// ones plain. Each holds one handle at a time, so the 64 slots cannot run out and any failed open
// counts as an error.
TEST_F(FileLayer, ThreadsShareTheTable) {
  const std::vector<uint8_t> data = patternbytes(20000, 11);
  dir.write("shared.bin", data);
  std::string path = dir.winpath("shared.bin");
  std::atomic<int> bad{0};
  struct Worker {
    const std::vector<uint8_t>* data;
    const std::string* path;
    // The threads only count failures here, and the main thread checks the sum after joining them.
    std::atomic<int>* bad;
    FileMode mode;
    void operator()() const {
      std::vector<uint8_t> got(data->size());
      for (int i = 0; i < 30; i++) {
        FileHandle h = 0;
        if (!openwinfile(path->c_str(), mode, 0, &h)) {
          (*bad)++;
          continue;
        }
        if (readwinfile(h, got.data(), 20000) != 20000 || got != *data) (*bad)++;
        closewinfile(h);
      }
    }
  };
  std::vector<Worker> workers;
  for (int t = 0; t < 6; t++) workers.push_back({&data, &path, &bad, (t & 1) ? 0x0805u : 0x0305u});
  std::vector<plat::Thread*> ts;
  // The threads get pointers into the vector, so they start only after it is complete. A later
  // push_back could move the workers.
  for (Worker& w : workers) ts.push_back(spawn(&w));
  for (plat::Thread* t : ts) join(t);
  EXPECT_EQ(bad.load(), 0);
}

// ---- Memory-mirrored files (nothing in the system asks for them) ----------

std::string gAbortText;
// Keeps the last message for comparison and returns 0 to cancel the abort, after which the misused
// call comes back with 0.
int cancelabort(const char* text) {
  gAbortText = text;
  return 0;
}

// Follows one mirrored handle through reads with the filler off and on, then through the misuse
// that is refused. Block size 2048 applies, so the good reads start at multiples of it.
TEST_F(FileLayer, MirroredFileReadsTheSameBytes) {
  const std::vector<uint8_t> data = patternbytes(20000, 5);
  dir.write("m.bin", data);
  dir.write("n.bin", data);
  FileHandle h = open("m.bin", 0x1201);
  ASSERT_LT(h, 0);
  FileMode mode = 0;
  int32_t bs = 0;
  infowinfile(h, &mode, &bs, nullptr, nullptr);
  EXPECT_EQ(mode, 0x1201u);
  EXPECT_EQ(bs, 2048);
  // Only one mirror at a time: the second is a plain file.
  FileHandle other = open("n.bin", 0x1201);
  infowinfile(other, &mode, nullptr, nullptr, nullptr);
  // The mode lost 0x1000, which is how a caller learns that it got no mirror.
  EXPECT_EQ(mode, 0x0201u);
  EXPECT_EQ(setmirrorfill(other, 1), 0);

  // Half read before the filler runs, the rest with it running.
  std::vector<uint8_t> got(data.size());
  // Four whole blocks, so the next read starts aligned at 8192.
  EXPECT_EQ(readwinfile(h, got.data(), 8192), 8192);
  EXPECT_EQ(setmirrorfill(h, 1), 0);
  // Asks for 20000 with 11808 left in the file, which is also the room left in got.
  EXPECT_EQ(readwinfile(h, got.data() + 8192, 20000), 20000 - 8192);
  EXPECT_EQ(got, data);
  EXPECT_EQ(setmirrorfill(h, 0), 1);
  seekwinfile(h, 4096);
  EXPECT_EQ(tellwinfile(h), 4096);
  std::vector<uint8_t> again(2048);
  EXPECT_EQ(readwinfile(h, again.data(), 2048), 2048);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), data.begin() + 4096));

  // Misuse reports through abortmessage; cancelled, the call gives 0.
  abortcancelhook = cancelabort;
  seekwinfile(h, 0);
  readwinfile(h, again.data(), 100);  // leaves the position unaligned
  // The previous read moved the position from 0 to 100, which is no multiple of 2048, so this one
  // is refused.
  EXPECT_EQ(readwinfile(h, again.data(), 100), 0);
  EXPECT_EQ(gAbortText, "readwinfile - NONALIGNED READ ON BLOCK ORIENTED FILE\n");
  EXPECT_EQ(writewinfile(h, again.data(), 100), 0);
  EXPECT_EQ(gAbortText, "writewinfile - CANNOT WRITE TO MEMORY MIRRORED FILES\n");
  EXPECT_EQ(closewinfile(h), 1);
  closewinfile(other);

  // The mirror is free again; a mapped mirror is refused.
  h = open("m.bin", 0x1201);
  EXPECT_LT(h, 0);
  closewinfile(h);
  // No mirror is in use now, so these three refusals come from the mode. The 0x0100 form keeps a
  // block size of 0, which leaves the mirror without one.
  EXPECT_EQ(open("m.bin", 0x1801), 0);
  EXPECT_EQ(gAbortText, "openwinfile - CANNOT MIRROR MAPPED FILES\n");
  EXPECT_EQ(open("m.bin", 0x1101, 0), 0);
  EXPECT_EQ(gAbortText, "openwinfile - MUST SPECIFY BLOCK SIZE FOR MEMORY MIRRORED FILES\n");
  EXPECT_EQ(open("m.bin", 0x1203), 0);
  EXPECT_EQ(gAbortText, "openwinfile - CANNOT MEMORY MIRROR FILES FOR WRITE\n");
}

TEST_F(FileLayer, MirrorFillerLoadsTheWholeFileInTheBackground) {
  const std::vector<uint8_t> data = patternbytes(300000, 9);
  dir.write("big.bin", data);
  FileHandle h = open("big.bin", 0x1201);
  ASSERT_LT(h, 0);
  setmirrorfill(h, 1);
  // Reads at scattered blocks while the filler works elsewhere.
  std::vector<uint8_t> got(2048);
  // The offsets are multiples of 2048, as a mirrored read requires; the last works out at 73 *
  // 2048 = 149504. They jump back and forth so that reads do not simply follow the filler. Even at
  // 296960 there are 3040 bytes left, so each read gives a full block.
  for (int32_t at : {143360, 0, 296960, 2048, 150000 / 2048 * 2048}) {
    seekwinfile(h, at);
    int32_t n = readwinfile(h, got.data(), 2048);
    ASSERT_EQ(n, std::min<int32_t>(2048, 300000 - at));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin() + at)) << at;
  }
  EXPECT_EQ(closewinfile(h), 1);  // ends the filler, wherever it is
}

}  // namespace
