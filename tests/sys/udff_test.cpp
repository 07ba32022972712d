#include "lib/sys/udff.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "tests/sys/fixtures.h"
#include "tools/lib/udffwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string gAbortText;
int captureabort(const char* text) {
  gAbortText = text ? text : "";
  return 0;  // cancel: the test goes on
}

class Udff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_NE(lowmemadr, nullptr);
    savedhook_ = abortcancelhook;
    abortcancelhook = captureabort;
    gAbortText.clear();
  }
  void TearDown() override {
    abortcancelhook = savedhook_;
    EXPECT_EQ(findblock("udffhandle"), nullptr) << "handle block left allocated";
    for (const std::string& p : files_) std::remove(p.c_str());
  }

  std::string put(const char* name, const Bytes& b) {
    files_.push_back(writetempfile(name, b));
    return files_.back();
  }

  // Bytes in a memory block at an offset (an odd one tests unaligned reads).
  uint8_t* inblock(const char* name, const Bytes& b, size_t at) {
    auto* p = static_cast<uint8_t*>(allocmem(name, static_cast<int32_t>(at + b.size()), 0));
    EXPECT_NE(p, nullptr);
    if (p && !b.empty()) std::memcpy(p + at, b.data(), b.size());
    return p;
  }

 private:
  int (*savedhook_)(const char*) = nullptr;
  std::vector<std::string> files_;
};

TEST_F(Udff, WriterBytesAreLittleEndian) {
  UdffWriter w;
  w.int32(258).int32(-1).byte(0x1FF);
  EXPECT_EQ(w.data(), (Bytes{0x02, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The same record read back from a file, from a memory block (aligned and
// odd) and from a sized buffer.
TEST_F(Udff, RoundTripInEveryMode) {
  UdffWriter w;
  w.byte(0xFF).int32(258).int32(-1).int32(INT32_MIN).bytes("xyz", 3).byte(0).int32(INT32_MAX);
  const Bytes rec = w.data();
  const std::string path = put("udff_rec.dat", rec);
  uint8_t* even = inblock("rec.even", rec, 0);
  uint8_t* odd = inblock("rec.odd", rec, 1);
  const Bytes loose(rec);

  struct Mode {
    const char* what;
    UdffHandle* h;
    uint8_t mode;
  } modes[] = {
      {"file", Udff_Opena(path.c_str(), nullptr, 1), UDFF_FILE},
      {"block", Udff_Opena(nullptr, even, 1), UDFF_MEMORY},
      {"block, odd address", Udff_Opena(nullptr, odd + 1, 1), UDFF_MEMORY},
      {"sized buffer", Udff_OpenMem(loose.data(), loose.size(), 1), UDFF_MEMORY},
  };
  for (const Mode& m : modes) {
    ASSERT_NE(m.h, nullptr) << m.what;
    EXPECT_EQ(m.h->mode, m.mode) << m.what;
    EXPECT_EQ(Udff_ReadByte(m.h), 255u) << m.what;
    EXPECT_EQ(Udff_ReadInt(m.h), 258) << m.what;
    EXPECT_EQ(Udff_ReadInt(m.h), -1) << m.what;
    EXPECT_EQ(Udff_ReadInt(m.h), INT32_MIN) << m.what;
    char xyz[3];
    EXPECT_EQ(Udff_Read(m.h, xyz, 3), 3) << m.what;
    EXPECT_EQ(std::memcmp(xyz, "xyz", 3), 0) << m.what;
    EXPECT_EQ(Udff_ReadByte(m.h), 0u) << m.what;
    EXPECT_EQ(Udff_ReadInt(m.h), INT32_MAX) << m.what;
    EXPECT_EQ(gAbortText, "") << m.what;
    Udff_Close(m.h);
  }
  // The handle is a named block from the top of the arena while open.
  UdffHandle* h = Udff_Opena(nullptr, even, 0);
  MemBlock* hb = findblock("udffhandle");
  ASSERT_NE(hb, nullptr);
  EXPECT_EQ(getblockadr(hb), static_cast<void*>(h));
  EXPECT_NE(getblockflags(hb) & MB_HIGH, 0u);
  Udff_Close(h);
  Udff_Close(nullptr);
  freemem(even);
  freemem(odd);
}

TEST_F(Udff, OpenFailures) {
  uint8_t stackbytes[4] = {1, 2, 3, 4};  // in no memory block: no known end
  uint8_t* blk = inblock("open.dat", {1, 2, 3, 4}, 0);
  const std::string missing = ::testing::TempDir() + "udff_missing.dat";
  struct Case {
    const char* what;
    const char* name;
    const void* buffer;
    bool reported;  // with the flag set
  } cases[] = {
      {"neither", nullptr, nullptr, true},
      {"both", "x.dat", blk, true},
      {"missing file", missing.c_str(), nullptr, false},
      {"buffer in no block", nullptr, stackbytes, true},
  };
  for (const Case& c : cases) {
    for (int flag : {0, 1}) {
      gAbortText.clear();
      abortfile = nullptr;
      EXPECT_EQ(Udff_Opena(c.name, c.buffer, flag), nullptr) << c.what;
      EXPECT_EQ(findblock("udffhandle"), nullptr) << c.what << ": handle leaked";
      if (flag && c.reported) {
        EXPECT_EQ(gAbortText, "Udff_Opena - bad usage") << c.what;
        EXPECT_STREQ(abortfile, "game\\common\\udff");
        EXPECT_EQ(abortline, 24);
      } else {
        EXPECT_EQ(gAbortText, "") << c.what;
      }
    }
  }
  EXPECT_EQ(Udff_OpenMem(nullptr, 4, 0), nullptr);
  freemem(blk);
}

// Closing gives the file back: many more opens than the file layer has slots.
TEST_F(Udff, CloseReleasesTheFile) {
  const std::string path = put("udff_many.dat", {7});
  for (int i = 0; i < 200; i++) {
    UdffHandle* h = Udff_Opena(path.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr) << i;
    ASSERT_EQ(Udff_ReadByte(h), 7u);
    Udff_Close(h);
  }
}

// Reads stop at the end of the data: a short read returns what was there
// (missing integer bytes count as 0), and a read that finds nothing is
// reported with the file or block named.
TEST_F(Udff, ReadsStopAtTheEnd) {
  const Bytes six = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const std::string path = put("udff_six.dat", six);
  uint8_t* blk = inblock("six.dat", six, 0);
  struct Mode {
    const char* what;
    UdffHandle* h;
    const char* named;
  } modes[] = {
      {"file", Udff_Opena(path.c_str(), nullptr, 0), "udff_six.dat"},
      {"block", Udff_Opena(nullptr, blk, 0), "six.dat"},
      {"sized", Udff_OpenMem(six.data(), six.size(), 0), "memory"},
  };
  for (const Mode& m : modes) {
    ASSERT_NE(m.h, nullptr) << m.what;
    gAbortText.clear();
    EXPECT_EQ(Udff_ReadInt(m.h), 0x44332211) << m.what;
    EXPECT_EQ(Udff_ReadInt(m.h), 0x6655) << m.what;
    EXPECT_EQ(gAbortText, "") << m.what;
    uint8_t dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(Udff_Read(m.h, dst, 4), 0) << m.what;
    EXPECT_EQ(dst[0], 9) << m.what;
    EXPECT_NE(gAbortText.find("no data left"), std::string::npos) << m.what << ": " << gAbortText;
    EXPECT_NE(gAbortText.find(m.named), std::string::npos) << m.what << ": " << gAbortText;
    gAbortText.clear();
    EXPECT_EQ(Udff_ReadByte(m.h), 0u) << m.what;
    EXPECT_NE(gAbortText, "") << m.what;
    Udff_Close(m.h);
  }
  // A sized buffer ends at its size, not at the end of the block it is in.
  UdffHandle* h = Udff_OpenMem(blk, 3, 0);
  uint8_t dst[6] = {};
  EXPECT_EQ(Udff_Read(h, dst, 6), 3);
  EXPECT_EQ(dst[2], 0x33);
  EXPECT_EQ(dst[3], 0);
  Udff_Close(h);
  // Empty data: the first read is the end.
  const std::string empty = put("udff_empty.dat", {});
  for (UdffHandle* e : {Udff_Opena(empty.c_str(), nullptr, 0), Udff_OpenMem(six.data(), 0, 0)}) {
    ASSERT_NE(e, nullptr);
    gAbortText.clear();
    EXPECT_EQ(Udff_ReadInt(e), 0);
    EXPECT_NE(gAbortText, "");
    Udff_Close(e);
  }
  EXPECT_EQ(Udff_Read(nullptr, dst, 1), 0);
  freemem(blk);
}

// Without a hook to cancel the report, reading past the end of a file ends
// the program with the abort status, never with the status of a normal quit.
TEST_F(Udff, ReadPastTheEndEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = put("udff_end.dat", {1, 2});
  EXPECT_EXIT(
      {
        abortcancelhook = nullptr;
        UdffHandle* h = Udff_Opena(path.c_str(), nullptr, 1);
        Udff_ReadInt(h);
        Udff_ReadInt(h);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(kAbortExitCode), "no data left in .*udff_end\\.dat");
}

}  // namespace
