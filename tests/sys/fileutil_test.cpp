/*
 * Checks the helpers that load, save, unpack, search and stream whole files, mostly by writing a
 * file in a scratch directory and comparing what comes back. Two global hooks let the tests look
 * inside a load: one is called with the finished block, the other before disk work. The recording
 * versions append to global vectors that SetUp empties, so the tests can check both the order and
 * the number of calls. A load may also be served by a memory block of the same name, so several
 * tests end by asking findblock whether a block was left behind.
 */
#include "lib/sys/fileutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/sys/crcf.h"
#include "lib/sys/mem.h"
#include "lib/sys/packed.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/packer.h"

namespace {

// One call of the post-load hook. The name is copied, so the record does not depend on how long
// the caller's string lasts. The block pointer is kept just for comparison and owns nothing.
struct HookCall {
  MemBlock* block;
  std::string name;
  uint32_t memflags;
  int flag;
};
std::vector<HookCall> gHookCalls;
// Returns the block it was given, because the hook's return value becomes the result of the load.
// Anything else would change what the test is watching.
MemBlock* recordhook(MemBlock* b, const char* name, uint32_t memflags, int flag) {
  gHookCalls.push_back({b, name ? name : "", memflags, flag});
  return b;
}

std::vector<int32_t> gBusy;
// Keeps the announced values in order, so a test can compare the whole sequence at once.
void recordbusy(int32_t ms) { gBusy.push_back(ms); }

// Shrinks a file from inside the disk-busy wait, between the open (which
// takes the size) and the read.
std::string gShrink;
// Acts on the second announcement of a load, when gBusy holds one entry. The first comes before
// the open, and by the second the size has been taken. The zeros pushed here only count the calls.
void shrinkbeforeread(int32_t) {
  if (!gShrink.empty() && gBusy.size() == 1) std::filesystem::resize_file(gShrink, 10);
  gBusy.push_back(0);
}

// Saves both hooks, clears them for the test and puts them back afterwards. SetUp does not build a
// file table although TearDown drops it, so the helpers must work from that state.
class FileHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_TRUE(dir.ok());
    savedhook = postloadhook;
    savedbusy = diskbusywaithook;
    postloadhook = nullptr;
    diskbusywaithook = nullptr;
    gHookCalls.clear();
    gBusy.clear();
    gShrink.clear();
  }
  void TearDown() override {
    postloadhook = savedhook;
    diskbusywaithook = savedbusy;
    firstdirfile(nullptr);
    closewinfiles();
  }

  std::string win(const std::string& rel) const { return dir.winpath(rel); }

  ScratchDir dir;
  PostLoadHook savedhook = nullptr;
  void (*savedbusy)(int32_t) = nullptr;
};

// Copies the contents out for comparison. The block still belongs to the caller, who has to free
// it.
std::vector<uint8_t> blockbytes(MemBlock* b) {
  auto* p = static_cast<const uint8_t*>(getblockadr(b));
  return std::vector<uint8_t>(p, p + getblocksize(b));
}

// Saves one file and reads it back three ways: as a block, as a mapped view and as plain memory.
// The names differ in case from the stored one, and the block takes its name from the request and
// not from the disk.
TEST_F(FileHelpers, WholeLoadAndMappedViewGiveTheFileBytes) {
  const std::vector<uint8_t> data = patternbytes(123457, 1);
  ASSERT_EQ(savefile(win("Track01.Dat").c_str(), data.data(), static_cast<int32_t>(data.size())), 123457);
  EXPECT_EQ(dir.read("Track01.Dat"), data);

  MemBlock* b = loadfileblock(win("TRACK01.DAT").c_str(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(blockbytes(b), data);
  // Takes exactly 11 characters, the length of the name, so the check needs no terminator after
  // it.
  EXPECT_EQ(std::string(getblockname(b), 11), "TRACK01.DAT");  // named after the file part

  FileHandle h = 0;
  int32_t offset = -1, size = 0;
  auto* view = static_cast<const uint8_t*>(openmaphandle(win("track01.dat").c_str(), &h, &offset, &size));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(offset, 0);
  ASSERT_EQ(size, 123457);
  // The view belongs to the handle, so it is compared before closefile.
  EXPECT_EQ(std::memcmp(view, getblockadr(b), data.size()), 0);
  closefile(h);
  freeblock(b);

  void* p = loadfile0(win("track01.dat").c_str(), MB_VMM);
  ASSERT_NE(p, nullptr);
  // The size is that of the file, with no rounding up to show through.
  EXPECT_EQ(getmemsize(p), 123457);
  EXPECT_EQ(std::memcmp(p, data.data(), data.size()), 0);
  freemem(p);
}

TEST_F(FileHelpers, PostLoadHookSeesEveryLoad) {
  postloadhook = recordhook;
  dir.write("a.dat", patternbytes(10));
  dir.write("empty.dat", {});
  MemBlock* b = loadfileblock(win("a.dat").c_str(), 0x20);
  EXPECT_EQ(loadfileblock0(win("missing.dat").c_str(), 0), nullptr);
  EXPECT_EQ(loadfile(win("empty.dat").c_str(), 0), nullptr);
  EXPECT_EQ(loadpackedblock0(win("missing.dat").c_str(), 0), nullptr);
  // Three of the four loads failed, and the hook was still called for each, with a null block. The
  // flag is 1 for loadfileblock and 0 for the two variants whose names end in 0.
  ASSERT_EQ(gHookCalls.size(), 4u);
  EXPECT_EQ(gHookCalls[0].block, b);
  EXPECT_EQ(gHookCalls[0].name, win("a.dat"));
  EXPECT_EQ(gHookCalls[0].memflags, 0x20u);
  EXPECT_EQ(gHookCalls[0].flag, 1);
  EXPECT_EQ(gHookCalls[1].block, nullptr);
  EXPECT_EQ(gHookCalls[1].flag, 0);
  EXPECT_EQ(gHookCalls[2].block, nullptr);
  EXPECT_EQ(gHookCalls[3].block, nullptr);
  EXPECT_EQ(gHookCalls[3].flag, 0);
  freeblock(b);

  // What the hook returns is the result: the trailer check refuses a bad file.
  postloadhook = crcfloadhook;
  std::vector<uint8_t> bytes = patternbytes(40);
  std::vector<uint8_t> good = bytes;
  const uint16_t crc = crc16(bytes.data(), bytes.size());
  // Appends a 12-byte trailer: the four letters, four zero bytes, the checksum of the 40 data
  // bytes with its low byte first, and two more zeros.
  good.insert(good.end(), {'C', 'R', 'C', 'F', 0, 0, 0, 0, uint8_t(crc), uint8_t(crc >> 8), 0, 0});
  std::vector<uint8_t> bad = good;
  // Changes one bit of the data and leaves the trailer alone, so the stored checksum no longer
  // matches.
  bad[3] ^= 1;
  dir.write("good.dat", good);
  dir.write("bad.dat", bad);
  void* p = loadfile(win("good.dat").c_str(), 0);
  ASSERT_NE(p, nullptr);
  // The file has 52 bytes. The hook checks the trailer and takes it off, which leaves the 40 bytes
  // of data.
  EXPECT_EQ(getmemsize(p), 40);
  freemem(p);
  EXPECT_EQ(loadfile(win("bad.dat").c_str(), 0), nullptr);
  EXPECT_EQ(findblock("bad.dat"), nullptr);
}

TEST_F(FileHelpers, ResidentBlocksAreUsedWithoutTheDisk) {
  postloadhook = recordhook;
  // Nothing of this name is on the disk.
  auto* res = static_cast<uint8_t*>(allocmem("Resident.dat", 6, 0));
  std::memcpy(res, "cached", 6);
  // Gives the block up for reuse while its contents stay, which lets a later load of the same name
  // pick it up.
  setpurgeablemem(res);
  MemBlock* b = loadfileblock(win("data\\Resident.dat").c_str(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(blockbytes(b), (std::vector<uint8_t>{'c', 'a', 'c', 'h', 'e', 'd'}));
  // The hook runs for a block found in memory just as it does for one read from disk.
  ASSERT_EQ(gHookCalls.size(), 1u);
  EXPECT_EQ(gHookCalls[0].block, b);
  freeblock(b);

  // loadfileadr takes the resident copy once; the next call reads the disk.
  res = static_cast<uint8_t*>(allocmem("Twice.dat", 3, 0));
  std::memcpy(res, "mem", 3);
  setpurgeablemem(res);
  dir.write("Twice.dat", {'d', 'i', 's', 'k'});
  char buf[8] = {};
  // The memory copy and the file have different contents, so the text shows which one was used.
  // The copy is released afterwards, as findblock confirms, and that sends the second call to the
  // disk.
  EXPECT_EQ(loadfileadr(win("Twice.dat").c_str(), buf, sizeof buf), buf);
  EXPECT_EQ(std::string(buf), "mem");
  EXPECT_EQ(findblock("Twice.dat"), nullptr);
  // Clears the first result, so "disk" is followed by a zero byte and cannot be mixed with what
  // was there.
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(loadfileadr(win("Twice.dat").c_str(), buf, sizeof buf), buf);
  EXPECT_EQ(std::string(buf), "disk");
  EXPECT_EQ(gHookCalls.size(), 1u);  // no hook for loads into a buffer
}

TEST_F(FileHelpers, DiskAccessIsAnnounced) {
  diskbusywaithook = recordbusy;
  dir.write("f.dat", patternbytes(45000));
  void* p = loadfile(win("f.dat").c_str(), MB_VMM);
  ASSERT_NE(p, nullptr);
  freemem(p);
  std::vector<uint8_t> buf(45000);
  EXPECT_NE(loadfileadr0(win("f.dat").c_str(), buf.data(), 45000), nullptr);
  MemBlock* b = loadpackedblock(win("f.dat").c_str(), MB_VMM);
  ASSERT_NE(b, nullptr);
  freeblock(b);
  EXPECT_EQ(loadfile(win("missing.dat").c_str(), 0), nullptr);
  // 45000 / 450 = 100; packed loads announce nothing.
  EXPECT_EQ(gBusy, (std::vector<int32_t>{200, 300, 400, 500, 200}));
}

// The file has 5000 bytes when the size is taken and 10 when it is read. The load must fail rather
// than return a block that is mostly unfilled, and the hook must be told with a null block.
TEST_F(FileHelpers, ShortReadFailsTheLoad) {
  diskbusywaithook = shrinkbeforeread;
  postloadhook = recordhook;
  dir.write("Shrinks.dat", patternbytes(5000));
  gShrink = dir.path("Shrinks.dat");
  EXPECT_EQ(loadfileblock(win("Shrinks.dat").c_str(), 0), nullptr);
  EXPECT_EQ(findblock("Shrinks.dat"), nullptr);  // the block was freed
  ASSERT_EQ(gHookCalls.size(), 1u);
  EXPECT_EQ(gHookCalls[0].block, nullptr);

  dir.write("Shrinks.dat", patternbytes(5000));
  // The shrinking hook fires only when exactly one entry is recorded, so the list has to be
  // emptied before it can work again on the rewritten file.
  gBusy.clear();
  std::vector<uint8_t> buf(5000);
  EXPECT_EQ(loadfileadr(win("Shrinks.dat").c_str(), buf.data(), 5000), nullptr);
}

// The file has 100 bytes and the buffer 128, filled with 0xEE. A size of 99 is refused as a whole
// and not filled in part. At 128 the file goes in and the last 28 bytes keep their filling.
TEST_F(FileHelpers, LoadIntoABufferNeverPassesItsSize) {
  dir.write("f.dat", patternbytes(100, 2));
  std::vector<uint8_t> buf(128, 0xEE);
  struct {
    int32_t size;
    bool loads;
  } const cases[] = {{64, false}, {99, false}, {100, true}, {128, true}, {0, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::fill(buf.begin(), buf.end(), 0xEE);
    void* r = loadfileadr(win("f.dat").c_str(), buf.data(), c.size);
    EXPECT_EQ(r != nullptr, c.loads);
    std::vector<uint8_t> expect(128, 0xEE);
    if (c.loads) std::copy_n(patternbytes(100, 2).begin(), 100, expect.begin());
    EXPECT_EQ(buf, expect);
  }
  // A resident copy that does not fit is refused the same way.
  auto* res = static_cast<uint8_t*>(allocmem("Big.dat", 200, 0));
  // This copy exists in memory only, and its 200 bytes are more than the 128 allowed. The refusal
  // must come before any byte is copied.
  setpurgeablemem(res);
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_EQ(loadfileadr(win("Big.dat").c_str(), buf.data(), 128), nullptr);
  EXPECT_EQ(buf, std::vector<uint8_t>(128, 0xEE));
}

// Packs the same 20000 bytes with each codec and loads them back. The data joins a varied pattern
// with 4000 equal bytes, so both kinds of input go through the unpackers.
TEST_F(FileHelpers, PackedFilesUnpackInEveryCodec) {
  std::vector<uint8_t> data = patternbytes(20000, 4);
  for (size_t i = 5000; i < 9000; i++) data[i] = 7;  // a run for the codecs to find
  for (uint8_t type : {PACK_LZ, PACK_HUFF, PACK_PAIR, PACK_RLE}) {
    // Cast to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(int(type));
    std::vector<uint8_t> packed;
    ASSERT_TRUE(packimage(data, packed, type));
    dir.write("p.dat", packed);
    MemBlock* b = loadpackedblock(win("P.DAT").c_str(), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(blockbytes(b), data);
    freeblock(b);
  }
  // Not packed: copied as it is.
  dir.write("plain.dat", {1, 2, 3});
  // Goes through the same call as packed files, so a caller need not know beforehand which kind it
  // has.
  void* p = loadpackedfile0(win("plain.dat").c_str(), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(getmemsize(p), 3);
  freemem(p);
  // Cut short: refused, nothing left behind.
  std::vector<uint8_t> packed;
  ASSERT_TRUE(packlz(data, packed));
  // Half an image still begins like a packed file, so the failure has to be noticed while
  // unpacking or from the missing length.
  packed.resize(packed.size() / 2);
  dir.write("cut.dat", packed);
  EXPECT_EQ(loadpackedblock(win("cut.dat").c_str(), 0), nullptr);
  EXPECT_EQ(findblock("cut.dat"), nullptr);
}

TEST_F(FileHelpers, FailedLoadsLeaveNoHandlesOpen) {
  dir.write("empty.dat", {});
  dir.write("one.dat", {1});
  // A hundred rounds would use up a table of 64 if even one of the four calls kept its handle
  // open.
  for (int i = 0; i < 100; i++) {
    ASSERT_EQ(loadpackedblock(win("empty.dat").c_str(), 0), nullptr);
    ASSERT_EQ(loadfile(win("empty.dat").c_str(), 0), nullptr);
    ASSERT_EQ(fileexists(win("one.dat").c_str()), 1);
    ASSERT_EQ(filesize(win("one.dat").c_str()), 1);
  }
  // Opening 64 files at once needs the whole table, so a single lost handle would make the last
  // open fail.
  std::vector<FileHandle> hs(64);
  int32_t offset, size;
  for (FileHandle& h : hs) ASSERT_EQ(openhandle(win("one.dat").c_str(), &h, &offset, &size), 1);
  for (FileHandle h : hs) closefile(h);
}

TEST_F(FileHelpers, SizesAndExistence) {
  dir.write("f.dat", patternbytes(777));
  dir.mkdirs("folder.dat");
  EXPECT_EQ(filesize(win("F.DAT").c_str()), 777);
  EXPECT_EQ(filesize0(win("missing.dat").c_str()), 0);
  EXPECT_EQ(fileexists(win("f.dat").c_str()), 1);
  EXPECT_EQ(fileexists(win("missing.dat").c_str()), 0);
  // A directory is not counted as a file, even with a name that looks like one.
  EXPECT_EQ(fileexists(win("folder.dat").c_str()), 0);

  // The outputs start at 7 to show that a failed open clears the handle and the size and does not
  // leave old values behind.
  FileHandle h = 7;
  int32_t offset = 7, size = 7;
  EXPECT_EQ(openhandle(win("missing.dat").c_str(), &h, &offset, &size), 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(size, 0);

  // An empty save creates the file and reports 0.
  EXPECT_EQ(savefile0(win("zero.dat").c_str(), nullptr, 0), 0);
  EXPECT_TRUE(dir.exists("zero.dat"));
  EXPECT_EQ(dir.read("zero.dat").size(), 0u);
  // A save replaces what was there.
  EXPECT_EQ(savefile(win("F.dat").c_str(), "abc", 3), 3);
  // The old file had 777 bytes, so a length of 3 shows that it was cut and not just overwritten at
  // the front. The new data lands in f.dat although the save named F.dat.
  EXPECT_EQ(dir.read("f.dat"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(savefile(win("nofolder\\x.dat").c_str(), "abc", 3), 0);
  MemBlock* b = allocblock("blk", 4, 0);
  std::memcpy(getblockadr(b), "wxyz", 4);
  EXPECT_EQ(savefileblock0(win("blk.dat").c_str(), b), 4);
  EXPECT_EQ(dir.read("blk.dat"), (std::vector<uint8_t>{'w', 'x', 'y', 'z'}));
  freeblock(b);

  ASSERT_EQ(openwritehandle(win("w.dat").c_str(), &h, &offset, &size), 1);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(writehandle(h, "12345678", 8), 8);
  // Returns the new position, unlike seekwinfile, which returns 1. The write then replaces only
  // the '4' at offset 3 and leaves the rest of the file in place.
  EXPECT_EQ(seekhandle(h, 3), 3);
  EXPECT_EQ(writehandle(h, "x", 1), 1);
  closefile(h);
  EXPECT_EQ(dir.read("w.dat"), (std::vector<uint8_t>{'1', '2', '3', 'x', '5', '6', '7', '8'}));
}

TEST_F(FileHelpers, DirectorySearch) {
  dir.write("a.dat", {1});
  dir.write("B.DAT", {1});
  dir.write("c.txt", {1});
  dir.mkdirs("sub.dat");  // matches, but is a directory
  dir.write("Sub/d.dat", {1});

  // Walks a search to its end. Each name is copied at once, so the list does not depend on how
  // long the returned pointer stays good.
  auto list = [](const char* first) {
    std::vector<std::string> v;
    for (const char* p = first; p; p = nextdirfile()) v.push_back(p);
    return v;
  };
  const std::string pre = win("");
  // The order ignores case, since by character code "B.DAT" would come before "a.dat". The
  // directory part of the pattern is put in front of each name.
  EXPECT_EQ(list(firstdirfile((pre + "*.dat").c_str())),
            (std::vector<std::string>{pre + "a.dat", pre + "B.DAT"}));
  EXPECT_EQ(nextdirfile(), nullptr);  // the search is over
  // The pattern wants one character before the dot, so sub.dat would be left out here even if it
  // were a file.
  EXPECT_EQ(list(firstdirfile((pre + "?.*").c_str())),
            (std::vector<std::string>{pre + "a.dat", pre + "B.DAT", pre + "c.txt"}));
  EXPECT_EQ(firstdirfile((pre + "*.none").c_str()), nullptr);
  EXPECT_EQ(firstdirfile(win("nowhere\\*.*").c_str()), nullptr);

  // Relative patterns keep the directory part as written.
  CwdGuard cwdguard(dir.root());
  EXPECT_EQ(list(firstdirfile("*.DAT")), (std::vector<std::string>{"a.dat", "B.DAT"}));
  // The folder is stored as Sub and is found all the same, but the result keeps the spelling of
  // the pattern.
  EXPECT_EQ(list(firstdirfile("sub\\*.dat")), (std::vector<std::string>{"sub\\d.dat"}));
  // A new search ends the one in progress.
  EXPECT_NE(firstdirfile("*.dat"), nullptr);
  // The first search still had B.DAT to give. It must not turn up in the list of the second.
  EXPECT_EQ(list(firstdirfile("*.txt")), (std::vector<std::string>{"c.txt"}));
}

// Positions and results are in bytes, while the amount to read is given in blocks, which is easy
// to mix up.
TEST_F(FileHelpers, BlockHandles) {
  const std::vector<uint8_t> data = patternbytes(10000, 6);
  dir.write("s.dat", data);
  FileHandle h = 0;
  int32_t offset = -1, size = 0, bs = 0;
  ASSERT_EQ(openblockhandle(win("S.dat").c_str(), &h, &offset, &size, &bs), 1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(size, 10000);
  EXPECT_EQ(bs, 2048);
  std::vector<uint8_t> buf(3 * 2048);
  EXPECT_EQ(seekblockhandle(h, 5000), 4096);
  // Three blocks are 6144 bytes, but from 4096 only 5904 are left in the file, so that is the
  // result.
  EXPECT_EQ(readblockhandle(h, buf.data(), 3), 10000 - 4096);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + (10000 - 4096), data.begin() + 4096));
  EXPECT_EQ(seekblockhandle0(h, 0), 0);
  EXPECT_EQ(readblockhandle0(h, buf.data(), 1), 2048);
  EXPECT_EQ(readblockhandle(h, buf.data(), 0), 0);
  EXPECT_EQ(blockhandlefile(h), 0);
  EXPECT_EQ(closeblockhandle(h), 1);
  EXPECT_EQ(openblockhandle0(win("missing").c_str(), &h, &offset, &size, &bs), 0);
  EXPECT_EQ(h, 0);
}

// Places a packed image between 100 zero bytes and 300 filler bytes, to check that the size is
// read at the given offset and not at the start of the file.
TEST_F(FileHelpers, UnpackedSizeOfAnEmbeddedImage) {
  std::vector<uint8_t> packed;
  ASSERT_TRUE(packlz(patternbytes(3000), packed));
  std::vector<uint8_t> file(100, 0);
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), 300, 0x55);
  dir.write("e.dat", file);
  FileHandle h = 0;
  int32_t offset, size;
  ASSERT_EQ(openhandle(win("e.dat").c_str(), &h, &offset, &size), 1);
  EXPECT_EQ(unpackedsizeofhandle(h, 100, static_cast<int32_t>(packed.size()), 1), 3000);
  // Finding the size has to look at the image, yet the position afterwards is its first byte, so a
  // caller can go on to read the image from there.
  EXPECT_EQ(tellwinfile(h), 100);
  EXPECT_EQ(unpackedsizeofhandle(h, size - 300, 300, 1), 300);  // not packed: the length
  EXPECT_EQ(unpackedsizeofhandle(h, size, 300, 1), 0);           // nothing to read
  closefile(h);
}

// A letter counts only with a colon behind it, in either case: "c:" gives 2 and "Z:" gives 25,
// while "c" alone and "1:" give -1.
TEST_F(FileHelpers, Drives) {
  struct {
    const char* path;
    int number;
  } const cases[] = {{"c:\\x", 2}, {"A:", 0}, {"z:\\", 25}, {"Z:", 25},
                     {"\\x", -1},  {"", -1},  {"1:", -1},   {"c", -1}};
  for (const auto& c : cases) EXPECT_EQ(drivenumber(c.path), c.number) << c.path;
  EXPECT_EQ(drivenumber(nullptr), -1);
  // No drive is reported as a CD-ROM, including the numbers just outside 0 to 25.
  for (int d : {-1, 0, 2, 25, 26}) EXPECT_EQ(iscdromdrive(d), 0) << d;
}

// Needs no files or memory manager, so it runs without the fixture. Three bytes are included
// because no machine type has that size: 12 34 56 reads as 0x123456 one way and 0x563412 the
// other.
TEST(ByteOrder, GetAndPut) {
  const uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
  struct {
    int n;
    uint32_t big, little;
  } const cases[] = {{1, 0x12, 0x12}, {2, 0x1234, 0x3412}, {3, 0x123456, 0x563412}, {4, 0x12345678, 0x78563412}};
  for (const auto& c : cases) {
    EXPECT_EQ(getbigendian(b, c.n), c.big) << c.n;
    EXPECT_EQ(getlittleendian(b, c.n), c.little) << c.n;
  }
  uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Writes the low byte only and returns the address just behind it, so that calls can be chained.
  EXPECT_EQ(putlittleendian(out, 0x1234, 1), out + 1);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0xEE);
  EXPECT_EQ(putlittleendian(out, 0xA1B2C3D4, 4), out + 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE}));
  putbigendian(out, 0xA1B2C3D4, 3);
  // Three bytes take the low 24 bits, highest first, which drops the A1. The A1 in the fourth
  // place is left over from the call before.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xB2, 0xC3, 0xD4, 0xA1}));
  // Counts outside 1..4 touch nothing beyond four bytes.
  putbigendian(out, 0xFFFFFFFF, 9);
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_EQ(getbigendian(b, 0), 0u);
}

TEST_F(FileHelpers, BufferedStream) {
  const std::vector<uint8_t> data = patternbytes(10000, 8);
  BufferedFile* w = bfopenwrite(win("Cap.bin").c_str());
  ASSERT_NE(w, nullptr);
  // Ten pieces of 999 bytes make 9990, and the eleventh has the last 10. The size and position
  // reported before the close already include all 10000.
  for (size_t at = 0; at < data.size(); at += 999)
    EXPECT_EQ(bfwrite(w, data.data() + at, static_cast<int32_t>(std::min<size_t>(999, data.size() - at))), 1);
  EXPECT_EQ(bfsize(w), 10000);
  EXPECT_EQ(bftell(w), 10000);
  EXPECT_EQ(bfclose(w), 1);
  // Compared only after bfclose, because until then part of the data may still be in the buffer.
  EXPECT_EQ(dir.read("Cap.bin"), data);

  BufferedFile* r = bfopenread(win("CAP.BIN").c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(bfsize(r), 10000);
  std::vector<uint8_t> got(12000);
  EXPECT_EQ(bfread(r, got.data(), 4000), 4000);
  EXPECT_EQ(bfread(r, got.data() + 4000, 8000), 6000);  // across refills, to the end
  got.resize(10000);
  EXPECT_EQ(got, data);
  EXPECT_EQ(bfread(r, got.data(), 10), 0);

  // A target outside the file gives 0 but still moves the position, to the nearer end. A caller
  // that ignores the result goes on reading from there.
  EXPECT_EQ(bfseek(r, -5), 0);
  EXPECT_EQ(bftell(r), 0);
  EXPECT_EQ(bfseek(r, 20000), 0);
  EXPECT_EQ(bftell(r), 10000);

  // A seek inside the buffer keeps it: a change on disk is not seen until
  // the buffer is dropped.
  ASSERT_EQ(bfseek(r, 0), 1);
  uint8_t x;
  bfread(r, &x, 1);
  // Changes the byte at offset 100 through a separate stdio stream, behind the back of the open
  // reader, whose buffer already holds the old value.
  if (std::FILE* f = std::fopen(dir.path("Cap.bin").c_str(), "r+b")) {
    std::fseek(f, 100, SEEK_SET);
    std::fputc(0xFF, f);
    std::fclose(f);
  }
  ASSERT_EQ(bfseek(r, 100), 1);
  bfread(r, &x, 1);
  EXPECT_EQ(x, data[100]);
  // 8000 lies outside the buffered part, so this seek drops the buffer. Going back to 100 then
  // reads from the disk again and finds the changed byte.
  ASSERT_EQ(bfseek(r, 8000), 1);
  ASSERT_EQ(bfseek(r, 100), 1);
  bfread(r, &x, 1);
  EXPECT_EQ(x, 0xFF);
  EXPECT_EQ(bftell(r), 101);
  EXPECT_EQ(bfclose(r), 1);

  dir.write("empty.bin", {});
  // An empty file cannot be opened for buffered reading, so a null result does not prove that the
  // file is missing.
  EXPECT_EQ(bfopenread(win("empty.bin").c_str()), nullptr);
  EXPECT_EQ(bfopenread(win("missing.bin").c_str()), nullptr);
}

}  // namespace
