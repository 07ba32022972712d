#include "lib/sys/bigfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/sys/mem.h"
#include "tools/lib/bigwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

void ensuremem() {
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  ASSERT_NE(lowmemadr, nullptr);
}

// An image copied into a memory block, as the whole-file loader leaves it.
struct BlockImage {
  explicit BlockImage(const Bytes& b, const char* name = "test.viv") {
    ensuremem();
    p = static_cast<uint8_t*>(allocmem(name, static_cast<int32_t>(b.size()), 0));
    if (p) std::memcpy(p, b.data(), b.size());
  }
  ~BlockImage() { freemem(p); }
  uint8_t* p = nullptr;
};

Bytes build(BigForm form, const std::vector<BigEntry>& entries) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(buildbigfile(form, entries, &out, &error)) << error;
  return out;
}

// The two small images laid out by hand: one entry "a.b" with five bytes.
const Bytes kCompact = {0xC0, 0xFB, 0x00, 0x0C, 0x00, 0x01,              // header
                        0x00, 0x00, 0x10, 0x00, 0x00, 0x05, 'a', '.', 'b', 0,  // entry
                        1,    2,    3,    4,    5};
const Bytes kBigf = {'B', 'I', 'G', 'F', 0, 0, 0, 33, 0, 0, 0, 1, 0, 0, 0, 28,  // header
                     0,   0,   0,   28,  0, 0, 0, 5,  'a', '.', 'b', 0,          // entry
                     1,   2,   3,   4,   5};

TEST(BigFile, HandLaidImagesInBothForms) {
  struct Case {
    const Bytes* bytes;
    int kind;
    uint32_t dirend;
    int32_t offset;
  } cases[] = {{&kCompact, BIG_COMPACT, 16, 16}, {&kBigf, BIG_BIGF, 28, 28}};
  for (const Case& c : cases) {
    BlockImage img(*c.bytes);
    ASSERT_NE(img.p, nullptr);
    EXPECT_EQ(typeofbigfile(img.p), c.kind);
    EXPECT_EQ(bigdirectoryend(img.p), c.dirend);
    EXPECT_EQ(countbigentries(img.p), 1);
    EXPECT_EQ(locatebigdata(img.p, "A.B"), img.p + c.offset);
    EXPECT_EQ(locatebigdata0(img.p, "a.b"), img.p + c.offset);
    EXPECT_EQ(locatebigoffset(img.p, "A.B"), c.offset);
    int32_t off = -1, size = -1;
    char* name = locatebigentrya(img.p, "A.B", 0, &off, &size, 0);
    EXPECT_EQ(name, reinterpret_cast<char*>(img.p) + (c.kind == BIG_COMPACT ? 12 : 24));
    EXPECT_EQ(off, c.offset);
    EXPECT_EQ(size, 5);
    // By number; the name is ignored only when absent.
    EXPECT_EQ(locatebigentrya(img.p, nullptr, 0, &off, &size, 1), name);
    EXPECT_EQ(locatebigindex(img.p, 0), img.p + c.offset);
    EXPECT_EQ(locatebigindex(img.p, 1), nullptr);
    EXPECT_EQ(locatebigindex(img.p, -1), nullptr);
    char buf[16] = "junk";
    EXPECT_EQ(bigentryname(img.p, 0, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "a.b");
    EXPECT_EQ(bigentryname(img.p, 1, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
  }
}

TEST(BigFile, NotAnArchiveFindsNothingAndZeroesOutputs) {
  Bytes bigg = kBigf;
  bigg[3] = 'G';
  Bytes shortcompact(kCompact.begin(), kCompact.begin() + 5);  // no room for the count
  for (const Bytes* b : {&bigg, &shortcompact}) {
    BlockImage img(*b);
    EXPECT_EQ(typeofbigfile(img.p), BIG_NONE);
    EXPECT_EQ(bigdirectoryend(img.p), 0u);
    EXPECT_EQ(countbigentries(img.p), 0);
    int32_t off = 77, size = 77;
    EXPECT_EQ(locatebigentrya(img.p, "a.b", 0, &off, &size, 1), nullptr);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(locatebigdata(img.p, "a.b"), nullptr);
    EXPECT_EQ(locatebigoffset(img.p, "a.b"), 0);
    EXPECT_EQ(locatebigindex(img.p, 0), nullptr);
  }
  EXPECT_EQ(typeofbigfile(static_cast<const void*>(nullptr)), BIG_NONE);
  EXPECT_EQ(locatebigdata(nullptr, "a.b"), nullptr);
}

TEST(BigFile, NamesFoldLetterCaseOnly) {
  struct Case {
    const char* entry;
    const char* query;
    bool found;
  } cases[] = {
      {"a.b", "A.B", true},
      {"CARDATA.DAT", "cardata.dat", true},  // four or more characters
      {"MiXeD_NaMe", "mIxEd_nAmE", true},
      {"car_01", "car-01", false},  // not letters: no folding
      {"@abc", "`abc", false},      // differ only in the 0x20 bit
      {"[x]", "{x}", false},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"", "", true},
  };
  for (BigForm form : {BigForm::compact, BigForm::bigf}) {
    for (const Case& c : cases) {
      Bytes image = build(form, {{"first", {9}}, {c.entry, {1, 2, 3}}});
      const BigFile big = bigfileview(image.data(), image.size());
      int32_t off = -1, size = -1;
      char* name = locatebigentrya(big, c.query, 0, &off, &size, 0);
      EXPECT_EQ(name != nullptr, c.found) << c.entry << " / " << c.query;
      if (name) {
        EXPECT_STREQ(name, c.entry);
        EXPECT_EQ(size, 3);
        EXPECT_EQ(image[off + 2], 3);
      } else {
        EXPECT_EQ(off, 0);
        EXPECT_EQ(size, 0);
      }
    }
  }
}

TEST(BigFile, FirstOfEqualNamesWins) {
  Bytes image = build(BigForm::bigf, {{"Dup", {1}}, {"dup", {2}}});
  auto* d = static_cast<uint8_t*>(locatebigdataa(bigfileview(image.data(), image.size()), "DUP", 0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*d, 1);
}

// Writer to reader in both forms, with an empty archive, empty entries and
// every offset checked against the layout: directory first, then the data
// back to back in entry order.
TEST(BigFile, WriterRoundTrip) {
  const std::vector<std::vector<BigEntry>> sets = {
      {},
      {{"empty", {}}},
      {{"one.dat", {0x55}}, {"Two.BIN", {1, 2, 3, 4, 5, 6, 7}}, {"", {}}, {"three", Bytes(300, 0xAB)}},
  };
  for (BigForm form : {BigForm::compact, BigForm::bigf}) {
    const size_t header = form == BigForm::compact ? 6 : 16;
    const size_t fixed = form == BigForm::compact ? 6 : 8;
    for (const auto& entries : sets) {
      const Bytes image = build(form, entries);
      BlockImage img(image);
      ASSERT_NE(img.p, nullptr);
      size_t dirend = header;
      for (const auto& e : entries) dirend += fixed + e.name.size() + 1;
      EXPECT_EQ(typeofbigfile(img.p), form == BigForm::compact ? BIG_COMPACT : BIG_BIGF);
      EXPECT_EQ(bigdirectoryend(img.p), dirend);
      EXPECT_EQ(countbigentries(img.p), static_cast<int32_t>(entries.size()));
      size_t at = dirend;
      for (size_t i = 0; i < entries.size(); i++) {
        const auto& e = entries[i];
        const auto n = static_cast<int32_t>(i);
        EXPECT_EQ(locatebigindex(img.p, n), img.p + at);
        int32_t off = 0, size = -1;
        ASSERT_NE(locatebigentrya(img.p, e.name.c_str(), 0, &off, &size, 1), nullptr);
        EXPECT_EQ(off, static_cast<int32_t>(at));
        EXPECT_EQ(size, static_cast<int32_t>(e.data.size()));
        EXPECT_EQ(Bytes(img.p + off, img.p + off + size), e.data);
        char buf[32];
        ASSERT_EQ(bigentryname(img.p, n, buf, sizeof buf), buf);
        EXPECT_EQ(std::string(buf), e.name);
        at += e.data.size();
      }
      EXPECT_EQ(at, image.size());
      EXPECT_EQ(locatebigindex(img.p, static_cast<int32_t>(entries.size())), nullptr);
      EXPECT_EQ(locatebigdata(img.p, "absent"), nullptr);
    }
  }
}

TEST(BigFile, ListLookupStoresEachAddress) {
  BlockImage img(build(BigForm::compact, {{"a.b", {1}}, {"c", {2, 3}}}));
  void* out[3] = {&out, &out, &out};
  const char list[] = "A.B,missing,C";
  void* last = locatebigs(img.p, list, out);
  EXPECT_EQ(out[0], locatebigdata(img.p, "a.b"));
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(out[2], locatebigdata(img.p, "c"));
  EXPECT_NE(out[2], nullptr);
  EXPECT_EQ(last, out[2]);
  EXPECT_STREQ(list, "A.B,missing,C");
  EXPECT_EQ(locatebigs0(img.p, "c,nothere", out), nullptr);
}

TEST(BigFile, EntryNameIsCutToTheBuffer) {
  BlockImage img(build(BigForm::bigf, {{"abcdefgh", {1}}}));
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(bigentryname(img.p, 0, buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "abc");
}

// Compact fields at their limits: a 24-bit offset and size of 0xFFFFFF and a
// 16-bit directory length of 0xFFFF; one past each is refused by the writer.
TEST(BigFile, CompactLimits) {
  // Data: the first entry fills up to offset 0xFFFFFF, where the second
  // entry of the largest size starts.
  const size_t dirend = 6 + (6 + 2) + (6 + 2);
  std::vector<BigEntry> entries = {{"a", Bytes(0xFFFFFF - dirend, 1)}, {"b", Bytes(0xFFFFFF, 2)}};
  entries[1].data.back() = 7;
  Bytes image = build(BigForm::compact, entries);
  {
    const BigFile big = bigfileview(image.data(), image.size());
    int32_t off = 0, size = 0;
    ASSERT_NE(locatebigentrya(big, "B", 0, &off, &size, 0), nullptr);
    EXPECT_EQ(off, 0xFFFFFF);
    EXPECT_EQ(size, 0xFFFFFF);
    EXPECT_EQ(image[off + size - 1], 7);
  }
  std::string error;
  Bytes out;
  entries[0].data.push_back(1);  // pushes b's offset to 0x1000000
  EXPECT_FALSE(buildbigfile(BigForm::compact, entries, &out, &error));
  entries[0].data.clear();
  entries[1].data.push_back(0);  // size 0x1000000
  EXPECT_FALSE(buildbigfile(BigForm::compact, entries, &out, &error));
  EXPECT_TRUE(buildbigfile(BigForm::bigf, entries, &out, &error)) << error;

  // Directory length exactly 0xFFFF: 6 + 8191 entries of 7 + 1 + ... bytes.
  std::vector<BigEntry> many;
  size_t len = 2;  // the length field counts from offset 4: header adds 2
  for (int i = 0; len < 0xFFFF; i++) {
    std::string name = std::to_string(i);
    const size_t room = 0xFFFF - len;
    if (room < 7 + name.size() + 7) name = std::string(room - 7, 'z');  // last one fills exactly
    len += 6 + name.size() + 1;
    many.push_back({name, {static_cast<uint8_t>(i)}});
  }
  ASSERT_EQ(len, 0xFFFFu);
  image = build(BigForm::compact, many);
  const BigFile big = bigfileview(image.data(), image.size());
  EXPECT_EQ(bigdirectoryend(big), 0xFFFFu + 4);
  EXPECT_EQ(countbigentries(big), static_cast<int32_t>(many.size()));
  const int32_t last = static_cast<int32_t>(many.size()) - 1;
  auto* d = static_cast<uint8_t*>(locatebigdataa(big, many.back().name.c_str(), 0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, locatebigindex(big, last));
  EXPECT_EQ(*d, static_cast<uint8_t>(last));
  many.back().name += "z";
  EXPECT_FALSE(buildbigfile(BigForm::compact, many, &out, &error));
}

// "BIGF" counts and offsets past 16 bits.
TEST(BigFile, BigfBeyondSixteenBits) {
  std::vector<BigEntry> entries;
  for (int i = 0; i < 70000; i++) entries.push_back({"e" + std::to_string(i), {uint8_t(i), uint8_t(i >> 8)}});
  const Bytes image = build(BigForm::bigf, entries);
  const BigFile big = bigfileview(image.data(), image.size());
  EXPECT_EQ(countbigentries(big), 70000);
  for (int i : {0, 65535, 65536, 69999}) {
    auto* d = static_cast<uint8_t*>(locatebigindex(big, i));
    ASSERT_NE(d, nullptr) << i;
    EXPECT_EQ(d[0], uint8_t(i));
    EXPECT_EQ(d[1], uint8_t(i >> 8));
    char buf[16];
    ASSERT_NE(bigentryname(big, i, buf, sizeof buf), nullptr);
    EXPECT_EQ(std::string(buf), "e" + std::to_string(i));
  }
  EXPECT_EQ(locatebigindex(big, 70000), nullptr);
  EXPECT_EQ(locatebigdataa(big, "E69999", 1), locatebigindex(big, 69999));
}

void setbe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Damaged directories. Each image is an exact-size heap copy, so a read
// past it shows under the address sanitizer.
TEST(BigFile, DamagedDirectoriesStayInsideTheImage) {
  const Bytes good = build(BigForm::bigf, {{"a", {1, 2}}, {"bb", {3, 4, 5}}});
  // good: header 16, entries at 16 ("a", 10 bytes) and 26 ("bb", 11 bytes), data at 37.
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* lookup;
    bool found;
    int32_t count;
  } cases[] = {
      {"offset past the image", [](Bytes& b) { setbe32(b, 26, 1000); }, "bb", false, 2},
      {"size past the image", [](Bytes& b) { setbe32(b, 30, 4); }, "bb", false, 2},
      {"offset + size wraps", [](Bytes& b) { setbe32(b, 26, 0xFFFFFFF0), setbe32(b, 30, 0x20); }, "bb",
       false, 2},
      // Past the last entry the bytes hold no zero to end a name.
      {"directory end past the image",
       [](Bytes& b) {
         setbe32(b, 12, 0xFFFFFFFF);
         for (size_t i = 37; i < b.size(); i++) b[i] = 'x';
         b.insert(b.end(), 20, 'x');
       },
       "none", false, 2},
      {"directory end before entry 1", [](Bytes& b) { setbe32(b, 12, 26); }, "bb", false, 1},
      {"count larger than the entries", [](Bytes& b) { setbe32(b, 8, 0xFFFFFFFF); }, "bb", true, 2},
      {"count smaller than the entries", [](Bytes& b) { setbe32(b, 8, 1); }, "bb", true, 1},
      {"name without its zero", [](Bytes& b) { b.resize(36); }, "bb", false, 1},
      {"entry cut in its fields", [](Bytes& b) { b.resize(30); }, "bb", false, 1},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    c.damage(image);
    const BigFile big = bigfileview(image.data(), image.size());
    int32_t off = 77, size = 77;
    char* name = locatebigentrya(big, c.lookup, 0, &off, &size, 0);
    EXPECT_EQ(name != nullptr, c.found) << c.what;
    if (!name) {
      EXPECT_EQ(off, 0) << c.what;
      EXPECT_EQ(size, 0) << c.what;
    }
    EXPECT_EQ(countbigentries(big), c.count) << c.what;
    for (int32_t i = 0; i < 3; i++) {
      char buf[8];
      bigentryname(big, i, buf, sizeof buf);
      int32_t o = 0, n = 0;
      if (locatebigentrya(big, nullptr, i, &o, &n, 0)) {
        EXPECT_LE(static_cast<size_t>(o) + n, image.size()) << c.what;
      }
    }
  }
}

// Every prefix of a valid archive in both forms: lookups either find an
// entry whose data lies wholly in the prefix or find nothing.
TEST(BigFile, TruncatedImages) {
  for (BigForm form : {BigForm::compact, BigForm::bigf}) {
    const Bytes whole = build(form, {{"first", {1, 2, 3}}, {"second.dat", Bytes(20, 9)}, {"x", {}}});
    for (size_t n = 0; n <= whole.size(); n++) {
      const Bytes image(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
      const BigFile big = bigfileview(image.data(), n);
      const int32_t count = countbigentries(big);
      EXPECT_LE(count, 3);
      for (const char* name : {"first", "second.dat", "x", "missing"}) {
        int32_t off = 0, size = 0;
        if (locatebigentrya(big, name, 0, &off, &size, 0)) {
          EXPECT_LE(static_cast<size_t>(off) + size, n) << n << " " << name;
        }
      }
      if (n == whole.size()) {
        EXPECT_EQ(count, 3);
      }
    }
  }
}

// The image-address entries bound the walk by the memory block holding the
// image; an image in no block cannot be bounded and is no archive.
TEST(BigFile, ImageBoundByItsBlock) {
  ensuremem();
  const Bytes image = build(BigForm::compact, {{"a", {1, 2}}, {"b", {3}}});
  // An archive at an offset inside its block reads the same.
  auto* blk = static_cast<uint8_t*>(allocmem("inner.viv", static_cast<int32_t>(image.size() + 8), 0));
  ASSERT_NE(blk, nullptr);
  std::memcpy(blk + 8, image.data(), image.size());
  auto* b = static_cast<uint8_t*>(locatebigdata(blk + 8, "B"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(*b, 3);
  freemem(blk);

  // Block cut short of entry b's data: a is found, b is not.
  const int32_t cut = static_cast<int32_t>(image.size()) - 1;
  auto* shortblk = static_cast<uint8_t*>(allocmem("short.viv", cut, 0));
  ASSERT_NE(shortblk, nullptr);
  std::memcpy(shortblk, image.data(), static_cast<size_t>(cut));
  EXPECT_NE(locatebigdata(shortblk, "a"), nullptr);
  EXPECT_EQ(locatebigdata(shortblk, "b"), nullptr);
  freemem(shortblk);

  Bytes outside = image;  // vector storage is no memory-manager block
  EXPECT_EQ(typeofbigfile(outside.data()), BIG_NONE);
  EXPECT_EQ(locatebigdata(outside.data(), "a"), nullptr);
  // The view form reads it.
  EXPECT_NE(locatebigdataa(bigfileview(outside.data(), outside.size()), "a", 1), nullptr);
}

}  // namespace
