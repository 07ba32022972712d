/*
 * Checks directory look-ups, attachment chains, row sizes, file names and loaders for shape files,
 * mostly against one small bank built in memory. Builders at the top describe the shapes and
 * serialize them to bytes; each test puts those bytes into a memory block, because the look-ups
 * take their bounds from the block's size. The damage tests patch a fresh copy of the good bytes
 * for each case and expect null or zero results. The last test writes the same bank to disk, plain
 * and packed, and expects the loaders to return identical bytes.
 */
#include "lib/gfx/shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/sys/fileutil.h"
#include "lib/sys/packed.h"
#include "tests/gfx/gfxfixture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/packer.h"
#include "tools/lib/shapewriter.h"

namespace {

using Shapes = GfxTest;

// Writes the low byte first whatever the host's byte order. There is no bounds check, so at + 4
// must not exceed the vector's size.
void putle32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}
uint32_t getle32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
// Copies the four name bytes unchanged, so the result compares equal to a name read from the
// directory on a host of either byte order. The string needs at least four characters; its
// terminator is not copied.
uint32_t word(const char* name) {
  uint32_t w;
  std::memcpy(&w, name, 4);
  return w;
}

// Each pixel holds its own index, so a wrong header size or row stride shows up as a wrong value.
// The position fields mix flag bits and both extremes of a signed 12-bit number.
ShapeDesc sample8() {
  ShapeDesc s{{'a', 'b', 'c', 'd'}, 0x7B, 4, 2};
  s.hotx = -3;
  s.hoty = 7;
  s.xpos = 0x7FF | 0x5000;  // 2047 with flag bits
  s.ypos = 0x800;           // -2048
  s.pixels = {0, 1, 2, 3, 4, 5, 6, 7};
  ShapeAttachmentDesc hot = hotspotbody({10, -20, 30, 40});
  hot.before = true;  // reached by a negative offset
  s.attachments.push_back(hot);
  s.attachments.push_back(palettebody(0x24, 2, {1, 2, 3, 4, 5, 6}));
  s.attachments.push_back(commentbody("hello"));
  return s;
}

// Directory order matters to the tests: index 0 is the first "abcd", 1 is "ABCD", 2 is the
// duplicate "abcd" and 3 is "!pal". The duplicate has another type, so a look-up that returned it
// would be noticed. The raw palette declares 4 entries of 3 bytes, which fills its 12 bytes after
// the header.
std::vector<uint8_t> samplefile() {
  ShapeDesc upper{{'A', 'B', 'C', 'D'}, 0x78, 2, 2};
  upper.pixels = std::vector<uint8_t>(8, 0x11);
  ShapeDesc dup{{'a', 'b', 'c', 'd'}, 0x7D, 1, 1};
  dup.pixels = {9, 9, 9, 9};
  std::vector<uint8_t> pal(16 + 3 * 4, 0);
  pal[0] = 0x24;
  pal[4] = 4;
  return ShapeFileWriter().add(sample8()).add(upper).add(dup).addraw("!pal", pal).build();
}

TEST_F(Shapes, DirectoryLookUps) {
  uint8_t* file = inblock(samplefile());
  auto* f = reinterpret_cast<ShapeFile*>(file);
  EXPECT_EQ(shapecount(f), 4);
  ShapeHeader* a = findshape(f, "abcd");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(shapetype(a), 0x7B) << "the first of two equal names wins";
  EXPECT_EQ(shapewidth(a), 4);
  EXPECT_EQ(shapeheight(a), 2);
  EXPECT_EQ(shapehotx(a), -3);
  EXPECT_EQ(shapehoty(a), 7);
  // Only the low 12 bits count, taken as signed: 0x57FF gives 0x7FF = 2047, and 0x800 in the y
  // field gives -2048.
  EXPECT_EQ(shapexpos(a), 2047);
  EXPECT_EQ(shapeypos(a), -2048);
  EXPECT_EQ(shapexposfield(a), 0x57FF) << "flag bits carried";
  // Pixels start after the 16-byte header; with rows of 4 bytes, offset 5 is the second pixel of
  // the second row.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(a)[16 + 5], 5);
  ShapeHeader* upper = requireshape(f, "ABCD");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(shapetype(upper), 0x78) << "case matters";
  EXPECT_EQ(findshape(f, "abcD"), nullptr);
  EXPECT_EQ(requireshape(f, "none"), nullptr);
  EXPECT_EQ(shapetype(findshape(f, "!pal")), 0x24) << "a palette entry of its own";

  EXPECT_EQ(shapebyindex(f, 0), a);
  EXPECT_EQ(shapebyindex(f, 1), upper);
  EXPECT_EQ(shapebyindex(f, -1), nullptr);
  // Four entries make 3 the last valid index, so the count itself is already out of range.
  EXPECT_EQ(shapebyindex(f, 4), nullptr);
  uint32_t name = 1;
  EXPECT_EQ(getshapename(f, 1, &name), 1);
  EXPECT_EQ(name, word("ABCD"));
  // A failed call also clears the output, which still held "ABCD" from the call before.
  EXPECT_EQ(getshapename(f, 4, &name), 0);
  EXPECT_EQ(name, 0u);
  freemem(file);
}

TEST_F(Shapes, AttachmentChainForwardAndBackward) {
  uint8_t* file = inblock(samplefile());
  auto* f = reinterpret_cast<ShapeFile*>(file);
  ShapeHeader* a = findshape(f, "abcd");
  ASSERT_NE(a, nullptr);
  EXPECT_LT(shapenext(a), 0) << "first attachment stored before the shape";
  // The palette is the second attachment, so the walk has to go back to the hot spots first and
  // then forward from there.
  uint8_t* pal = getshapeclut(a);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(pal[0], 0x24);
  EXPECT_EQ(pal[4], 2);
  EXPECT_EQ(pal[16], 1);
  uint8_t* hot = getshapehotspots(a);
  ASSERT_NE(hot, nullptr);
  int32_t xy[4];
  // Copying the bytes avoids assuming that the attachment is aligned for int32_t.
  std::memcpy(xy, hot, sizeof xy);
  EXPECT_EQ(xy[0], 10);
  EXPECT_EQ(xy[1], -20);
  EXPECT_EQ(xy[3], 40);
  const char* comment = getshapecomment(a);
  ASSERT_NE(comment, nullptr);
  EXPECT_STREQ(comment, "hello");
  ShapeHeader* upper = findshape(f, "ABCD");
  EXPECT_EQ(getshapeclut(upper), nullptr) << "no attachments";
  EXPECT_EQ(getshapehotspots(upper), nullptr);
  EXPECT_EQ(getshapeclut(nullptr), nullptr);
  freemem(file);
}

TEST_F(Shapes, RowBytes) {
  struct Case {
    uint8_t type;
    int32_t width, bytes;
  } cases[] = {
      {0x7B, 5, 5},  {0x7A, 5, 3},  {0x7A, 4, 2},  {0x79, 9, 2},  {0x78, 3, 6},  {0x7E, 3, 6},
      {0x7D, 3, 12}, {0x7F, 3, 9},  {0x6D, 3, 6},  {0x40, 5, 4},  {0x40, 4, 2},  {0x41, 5, 6},
      {0x41, 4, 4},  {0x42, 3, 6},  {0x43, 3, 10}, {0x43, 2, 6},  {0x44, 9, 2},  {0x44, 17, 4},
      {0x00, 9, 0},  {0x22, 9, 0},
  };
  // Partial bytes round up: type 0x7A at width 5 needs 2.5 bytes and gives 3. Types 0x40 to 0x44
  // also round up to an even count: 0x40 at width 5 goes from 3 to 4, and 0x43 at width 3 from 9
  // to 10. The last two types give no row bytes at all.
  for (const auto& c : cases) EXPECT_EQ(shaperowbytesof(c.type, c.width), c.bytes) << std::hex << int(c.type) << " w " << std::dec << c.width;
}

// Each case damages a good file; the look-ups must refuse it without
// reading outside the block (the sanitizer build checks that).
TEST_F(Shapes, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = samplefile();
  const uint32_t first = getle32(good, 16 + 4);    // offset of "abcd"
  // Directory entries are 8 bytes, name then offset, and start at byte 16, so the second entry's
  // offset field is at 16 + 12.
  const uint32_t second = getle32(good, 16 + 12);  // offset of "ABCD"
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
    bool truncate;
  } damages[] = {
      {"count beyond the file", 8, 0x10000000, false},
      {"count one too many for the file", 8, uint32_t((good.size() - 16) / 8 + 1), false},
      {"offset past the end", 16 + 12, uint32_t(good.size()), false},
      {"offset leaving no room for a header", 16 + 12, uint32_t(good.size() - 8), false},
      {"huge offset", 16 + 12, 0xFFFFFFF0u, false},
      {"pixels leave the file", second + 6, 0x7FFF, false},
  };
  // Two values also probe 32-bit arithmetic: 0x10000000 entries of 8 bytes make 0x80000000,
  // negative as a signed number, and 0xFFFFFFF0 plus a 16-byte header wraps to 0.
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bad = good;
    putle32(bad, d.at, d.value);
    // putle32 wrote four bytes, but the height has only two; the next two belong to another header
    // field and must keep their good values, or the case would test more than one fault.
    if (d.at == second + 6) {  // only the 16-bit height
      bad[d.at + 2] = good[d.at + 2];
      bad[d.at + 3] = good[d.at + 3];
    }
    Fenced file(bad);
    auto* f = reinterpret_cast<ShapeFile*>(file.data());
    EXPECT_EQ(findshape(f, "ABCD"), nullptr);
    EXPECT_EQ(shapebyindex(f, 1), nullptr);
    // A bad count makes the whole directory unusable, while a bad offset or height in the second
    // entry must cost only that shape.
    if (d.at == 8) {
      EXPECT_EQ(shapecount(f), 0);
      EXPECT_EQ(findshape(f, "abcd"), nullptr);
    } else {
      EXPECT_NE(findshape(f, "abcd"), nullptr) << "other shapes stay usable";
    }
  }
  // A file cut short inside the directory.
  {
    // 30 bytes hold the 16-byte header and less than two entries, though the count still says 4,
    // which needs 16 + 4 x 8 = 48.
    Fenced cut(std::vector<uint8_t>(good.begin(), good.begin() + 30));
    EXPECT_EQ(shapecount(reinterpret_cast<ShapeFile*>(cut.data())), 0);
  }
  // Data in no block: nothing is known of its size.
  std::vector<uint8_t> loose = good;
  EXPECT_EQ(shapecount(reinterpret_cast<ShapeFile*>(loose.data())), 0);
  EXPECT_EQ(findshape(reinterpret_cast<ShapeFile*>(loose.data()), "abcd"), nullptr);
  (void)first;
}

TEST_F(Shapes, DamagedChainsAreRefused) {
  // A standalone 8-bit 1x1 shape followed by one palette attachment at 17.
  ShapeDesc s{{'x', 'x', 'x', 'x'}, 0x7B, 1, 1};
  s.pixels = {0};
  s.attachments.push_back(palettebody(0x22, 1, {1, 2, 3}));
  int32_t header = -1;
  const std::vector<uint8_t> good = shapeelement(s, &header);
  // The patches below write the shape's link at byte 0, which is right only if no attachment was
  // placed before the header.
  ASSERT_EQ(header, 0);
  const size_t att = 17;
  ASSERT_EQ(good[att], 0x22);
  const int32_t size = int32_t(good.size());
  // Packs the type into the low byte and a signed 24-bit offset above it, relative to the element
  // that holds it. Type 0x6F with -17 gives 0xFFFFEF6F, which leads from byte 17 back to byte 0.
  auto chain = [](uint8_t type, int32_t next) { return uint32_t(type) | uint32_t(next) << 8; };
  struct Damage {
    const char* what;
    void (*patch)(std::vector<uint8_t>&, int32_t size, uint32_t (*chain)(uint8_t, int32_t));
  } damages[] = {
      {"offset past the block", [](auto& v, int32_t, auto c) { putle32(v, 0, c(0x7B, 1000)); }},
      {"offset before the block", [](auto& v, int32_t, auto c) { putle32(v, 0, c(0x7B, -1000)); }},
      {"offset to the last 3 bytes", [](auto& v, int32_t n, auto c) { putle32(v, 0, c(0x7B, n - 3)); }},
      {"palette entries beyond the block", [](auto& v, int32_t, auto) { v[17 + 4] = 200; }},
      {"palette header cut by the block end",
       [](auto& v, int32_t n, auto c) {
         // Only 6 bytes remain from here, fewer than a 16-byte header, so the type byte matches a
         // palette but its entry count must not be trusted.
         v[n - 6] = 0x22;
         putle32(v, 0, c(0x7B, n - 6));
       }},
      {"loop between two elements",
       [](auto& v, int32_t, auto c) {
         putle32(v, 17, c(0x6F, -17));  // not a palette: the walk goes back
       }},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bad = good;
    // The unary plus turns the lambda into the plain function pointer that patch takes; this works
    // only while the lambda captures nothing.
    d.patch(bad, size, +chain);
    Fenced shape(bad);
    EXPECT_EQ(getshapeclut(shape.data()), nullptr);
    // No case has hot spots, so null alone proves little here; the point is that this walk also
    // ends, even in the loop, and stays inside the block.
    EXPECT_EQ(getshapehotspots(shape.data()), nullptr);
  }
  // The control case: without it, a look-up that always returned null would pass every case above.
  Fenced shape(good);
  uint8_t* pal = getshapeclut(shape.data());
  ASSERT_NE(pal, nullptr) << "the undamaged element is found";
  EXPECT_EQ(pal[16], 1);
}

// An extension is added only if the part after the last separator has no dot, so the dot in
// "dir.x" does not count, while the leading dot of ".rc" does.
TEST_F(Shapes, FileNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"art\\title", "art\\title.fsh"},
      {"title.qfs", "title.qfs"},
      {"dir.x\\name", "dir.x\\name.fsh"},
      {"dir.x/name", "dir.x/name.fsh"},
      {"C:name", "C:name.fsh"},
      {".rc", ".rc"},
      {"plain", "plain.fsh"},
  };
  char out[128];
  for (const auto& c : cases) {
    ASSERT_EQ(shapefilename(c.in, out), 1) << c.in;
    EXPECT_STREQ(out, c.out);
  }
  // 123 characters, 4 for ".fsh" and the terminator fill the 128-byte buffer exactly; one more
  // character must be refused, not cut short.
  const std::string longest(123, 'n');
  ASSERT_EQ(shapefilename(longest.c_str(), out), 1);
  EXPECT_EQ(std::strlen(out), 127u);
  const std::string toolong(124, 'n');
  EXPECT_EQ(shapefilename(toolong.c_str(), out), 0);
  EXPECT_EQ(loadshapefile(toolong.c_str(), 0), nullptr);
}

TEST_F(Shapes, LoadersReadPlainAndPackedFiles) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<uint8_t> bytes = samplefile();
  dir.write("bank.fsh", bytes);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(packimage(bytes, packed, PACK_LZ));
  dir.write("packed.qfs", packed);

  // The name is given without its extension, so this also covers the added ".fsh".
  MemBlock* a = loadshapeblock(dir.winpath("bank").c_str(), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(getblockname(a), "bank.fsh");
  ASSERT_EQ(getblocksize(a), int32_t(bytes.size()));
  EXPECT_EQ(std::memcmp(a->data, bytes.data(), bytes.size()), 0);
  MemBlock* b = loadshapeblockalt(dir.winpath("bank").c_str(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b) << "nothing is purgeable: every load reads the file";

  ShapeFile* p = loadshapefile(dir.winpath("packed.qfs").c_str(), 0);
  ASSERT_NE(p, nullptr);
  // The size is asserted first, since the comparison below reads that many bytes from the block.
  ASSERT_EQ(getmemsize(p), int32_t(bytes.size()));
  EXPECT_EQ(std::memcmp(p, bytes.data(), bytes.size()), 0);
  EXPECT_NE(findshape(p, "ABCD"), nullptr);

  EXPECT_EQ(loadshapefilealt(dir.winpath("missing").c_str(), 0), nullptr);
  // The block loaders return a MemBlock, released with freeblock; the file loaders return the data
  // pointer, released with freemem.
  freeblock(a);
  freeblock(b);
  freemem(p);
}

}  // namespace
