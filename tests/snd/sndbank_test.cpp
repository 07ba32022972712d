/*
 * Tests how a sound bank image, a byte buffer with a table of items, is registered in a slot,
 * looked up and released, with hooks recording what the bank code asks of the sound library.
 * Registering flags the items as relocated inside the caller's buffer and unregistering writes
 * there again, so a buffer has to outlive its slot. Items are "PATl" patches made of regions or
 * "PT" tag streams; tag values are big-endian, table entries and patch offsets little-endian.
 * Malformed, cut or already relocated input has to come back as an error code.
 */
#include "lib/snd/sndbank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/lib/soundbankwriter.h"

namespace {

bool gStarted = true;
std::vector<int32_t> gStopped;
int gCloseHooks = 0;

class Banks : public ::testing::Test {
 protected:
  void SetUp() override {
    gStarted = true;
    gStopped.clear();
    gCloseHooks = 0;
    SndBankHooks h;
    h.started = [] { return gStarted; };
    h.stopslotvoices = [](int32_t s) { gStopped.push_back(s); };
    h.installclosehook = [] { gCloseHooks++; };
    SNDsetbankhooks(&h);
    // Starts the test with empty slots. It has to follow the hook setup, since unregistering
    // returns SND_ENOTSTARTED unless the started hook says true, and it may call the stop hook, so
    // the record is cleared once more afterwards.
    SNDunregisterbank(-1);
    gStopped.clear();
  }
  void TearDown() override {
    // Runs after the test body's locals are gone, and unregistering writes into the image, so
    // tests that register a bank release it themselves while its vector still lives. gStarted has
    // to be true here for the call to work.
    SNDunregisterbank(-1);
    SNDsetbankhooks(nullptr);
  }
};

std::vector<uint8_t> samplebytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; i++) d[i] = static_cast<uint8_t>(seed + i * 7);
  return d;
}

SndPatchSpec onepatch(uint8_t seed = 1) {
  SndPatchSpec p;
  SndRegionSpec r;
  r.keylo = 10;
  r.keyhi = 20;
  r.envelope = {{5, 127}, {-1, 64}};
  r.volcurve.assign(128, 3);
  r.tmpl.count = 8;
  r.tmpl.data = samplebytes(16, seed);
  p.regions.push_back(r);
  // Copies the envelope, then trades the volume curve for a pan curve, so that each region has one
  // table that the other lacks.
  SndRegionSpec r2 = r;
  r2.keylo = 21;
  r2.volcurve.clear();
  r2.pancurve.assign(128, 9);
  r2.tmpl.data = samplebytes(16, static_cast<uint8_t>(seed + 100));
  p.regions.push_back(r2);
  return p;
}

SndPtItem onept(uint8_t seed = 2, bool withsize = false) {
  // The tag calls take number, value and byte count. Tag 3 comes after recordend() and so lies
  // outside the sample record, and withsize adds the size field that SNDitemsize depends on.
  SndTagWriter w(withsize);
  w.tag(0, 1, 1).tag(19, 33, 1).pointer(18, std::vector<uint8_t>(128, 5));
  w.samples().tag(0x81, 16, 1).tag(0x84, 11025, 2).sampledata(samplebytes(12, seed));
  w.recordend().tag(3, 40, 1).end();
  return w.finish();
}

// --- Tag streams.

std::vector<uint8_t> ptbytes(std::vector<uint8_t> tags) {
  tags.insert(tags.begin(), {'P', 'T', 0, 0});
  return tags;
}

TEST(TagStream, ValuesAndLengthsAsCoded) {
  const auto b = ptbytes({
      1,    1,    0xFF,                    // 1 byte 0xFF: -1
      2,    2,    0x80, 0x00,              // 2 bytes 0x8000: -32768
      3,    4,    0xFF, 0xFF, 0xFF, 0xFF,  // 4 bytes: -1
      4,    3,    0x80, 0x00, 0x01,        // 3 bytes: sign-extended
      5,    0,                             // no bytes: 0
      0xFC,                                // filler
      6,    0xFF, 0,    0,    0,    3,    0x00, 0x01, 0x02,  // long form, 3 bytes
      7,    5,    1,    2,    3,    4,    5,                 // 5 bytes: no value
      0x2A, 2,    0x7F, 0xFF,                                // 32767
      0xFD, 0xFE, 0xFF,
  });
  SndTagCursor c;
  ASSERT_EQ(SNDtagstream(b.data(), b.size(), &c), 0);
  struct Want {
    uint8_t number;
    bool hasvalue;
    int32_t value;
    uint32_t length;
  } want[] = {{1, true, -1, 1},      {2, true, -32768, 2}, {3, true, -1, 4},
              {4, true, -8388607, 3}, {5, true, 0, 0},      {6, true, 0x0102, 3},
              {7, false, 0, 5},       {0x2A, true, 32767, 2}, {0xFD, false, 0, 0},
              {0xFE, false, 0, 0},    {0xFF, false, 0, 0}};
  SndTag t;
  // Walks the stream in step with the table. The 0xFC filler has no row because it is skipped,
  // while 0xFD, 0xFE and 0xFF are returned as tags without a length. The 5-byte value is passed
  // over with its length reported, so the next tag is still found.
  for (const Want& w : want) {
    ASSERT_EQ(SNDnexttag(&c, &t), 1) << int(w.number);
    EXPECT_EQ(t.number, w.number);
    EXPECT_EQ(t.hasvalue, w.hasvalue) << int(w.number);
    if (w.hasvalue) {
      EXPECT_EQ(t.value, w.value) << int(w.number);
    }
    EXPECT_EQ(t.length, w.length) << int(w.number);
  }
  EXPECT_EQ(SNDnexttag(&c, &t), 0);
  // The long form's value starts 6 bytes after its tag number.
  c = SndTagCursor{};
  SNDtagstream(b.data(), b.size(), &c);
  // Six calls reach tag number 6, as the filler does not count. Its number, the 0xFF mark and four
  // length bytes precede the value, and valuepos counts from the item's first byte, header
  // included.
  for (int i = 0; i < 6; i++) SNDnexttag(&c, &t);
  EXPECT_EQ(b[t.valuepos - 6], 6);
}

TEST(TagStream, RunsPastTheEndAreRefused) {
  const std::vector<std::vector<uint8_t>> bad = {
      ptbytes({}),                            // no 0xFF
      ptbytes({1}),                           // tag without its length
      ptbytes({1, 3, 0, 0}),                  // value cut short
      ptbytes({1, 0xFF, 0, 0}),               // long length cut short
      ptbytes({1, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0}),  // huge length
      ptbytes({0xFC, 0xFC}),
  };
  for (size_t i = 0; i < bad.size(); i++) {
    SndTagCursor c;
    ASSERT_EQ(SNDtagstream(bad[i].data(), bad[i].size(), &c), 0);
    SndTag t;
    int32_t r;
    // Opening succeeded because the header is whole, so the error has to come from the walk. The
    // guard ends the loop if the cursor stops moving forward.
    int guard = 0;
    while ((r = SNDnexttag(&c, &t)) == 1 && guard++ < 100) {
    }
    EXPECT_EQ(r, SND_EFORMAT) << "case " << i;
  }
  // An item size beyond the bytes there is refused before any tag.
  std::vector<uint8_t> sized = {'P', 'T', 0, 2, 100, 0, 0, 0, 0xFF};
  SndTagCursor c;
  EXPECT_EQ(SNDtagstream(sized.data(), sized.size(), &c), SND_EFORMAT);
  // Flag value 2 announces a little-endian size that counts the whole item: 4 header bytes, 4 size
  // bytes and the closing 0xFF make 9, where 100 was refused.
  sized[4] = 9;
  EXPECT_EQ(SNDtagstream(sized.data(), sized.size(), &c), 0);
}

// --- Registration.

TEST_F(Banks, RegistersResolvesAndUnregisters) {
  SndBankSpec spec;
  spec.items = {onepatch(), SndBankItem{}, onept()};
  auto img = writesoundbank(spec);
  int32_t id = -1;
  // 8 is the result when items were registered; a table holding none gives 7.
  ASSERT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), 8);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(gCloseHooks, 1);
  EXPECT_EQ(SNDbankitemcount(id), 3);

  SndItemRef ref;
  ASSERT_TRUE(SNDbankitem(id, 0, &ref));
  EXPECT_EQ(std::memcmp(ref.item, "PATl", 4), 0);
  EXPECT_EQ(ref.item[5], 1);  // relocated
  EXPECT_FALSE(SNDbankitem(id, 1, &ref));
  EXPECT_FALSE(SNDbankitem(id, 3, &ref));

  // Patch tables resolve to what the writer put there.
  ASSERT_TRUE(SNDbankitem(id, 0, &ref));
  const uint8_t* r1 = SNDpatchregion(ref, 1);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(SNDpatchregion(ref, 2), nullptr);
  SndRegion reg;
  SNDreadregion(r1, &reg);
  EXPECT_EQ(reg.keylo, 21);
  EXPECT_EQ(reg.segments, 2);
  // The arguments after the region are the byte position of an offset field inside it and the
  // length wanted. A curve the region lacks gives nullptr, and so does a length that runs past the
  // image.
  EXPECT_EQ(SNDregiontable(ref, r1, 24, 128), nullptr);  // no volume curve
  const uint8_t* pan = SNDregiontable(ref, r1, 28, 128);
  ASSERT_NE(pan, nullptr);
  EXPECT_EQ(pan[127], 9);
  EXPECT_EQ(SNDregiontable(ref, r1, 28, 1u << 20), nullptr);  // asks past the image
  const uint8_t* env = SNDregiontable(ref, r1, 36, 16);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env[0], 5);
  EXPECT_EQ(static_cast<int8_t>(env[8]), -1);
  size_t avail = 0;
  const uint8_t* data = SNDtemplatedata(ref, r1, &avail);
  ASSERT_NE(data, nullptr);
  EXPECT_GE(avail, 16u);
  EXPECT_EQ(std::memcmp(data, samplebytes(16, 101).data(), 16), 0);

  // The header's 0x8A receives its data offset; the pointer tag resolves.
  ASSERT_TRUE(SNDbankitem(id, 2, &ref));
  EXPECT_EQ(ref.item[3] & 1, 1);
  SndTagCursor c;
  ASSERT_EQ(SNDtagstream(ref.item, ref.avail, &c), 0);
  SndTag t;
  // The two start values differ, so the comparison after the loop also fails when both tags are
  // missing. The relocated value is an offset from the start of the image.
  int32_t off88 = -1, val8a = -2;
  const uint8_t* curve = nullptr;
  while (SNDnexttag(&c, &t) == 1) {
    if (t.number == 0x88) off88 = t.value;
    if (t.number == 0x8A) val8a = t.value;
    if (t.number == 18) curve = SNDtagpointer(ref, t, 128);
  }
  EXPECT_EQ(off88, val8a);
  ASSERT_GT(off88, 0);
  EXPECT_EQ(std::memcmp(img.data() + off88, samplebytes(12, 2).data(), 12), 0);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve[0], 5);

  // Unregistering empties the table and clears the header's flag.
  gStopped.clear();
  EXPECT_EQ(SNDunregisterbank(id), 0);
  EXPECT_EQ(gStopped, std::vector<int32_t>{0});
  SndBankHeader h;
  ASSERT_EQ(SNDparsebankheader(img.data(), img.size(), &h), 0);
  for (uint32_t i = 0; i < h.count; i++) EXPECT_EQ(img[h.table + 4 * i] | img[h.table + 4 * i + 3], 0);
  EXPECT_EQ(SNDbankslot(id), nullptr);
  EXPECT_EQ(SNDunregisterbank(id), SND_EARG);
}

TEST_F(Banks, SameImageTwiceFailsOnItsFirstItem) {
  SndBankSpec spec;
  spec.items = {onept()};
  auto img = writesoundbank(spec);
  int32_t a = -1, b = -1;
  ASSERT_EQ(SNDregisterbankimage(&a, img.data(), img.size()), 8);
  // The flag set by the first registration is still in the item, and relocation refuses an item
  // that carries it.
  EXPECT_EQ(SNDregisterbankimage(&b, img.data(), img.size()), SND_EFAIL);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(SNDbankslot(1), nullptr);  // the slot it tried was freed again
  SNDunregisterbank(-1);  // before the image goes
}

TEST_F(Banks, CodesBeforeAnySlotIsTaken) {
  SndBankSpec spec;
  spec.items = {onept()};
  // There are ten slots, so the eleventh image finds none free. Each registration needs an image
  // of its own because one that is already registered is refused.
  std::vector<std::vector<uint8_t>> imgs(11);
  int32_t id;
  for (int i = 0; i < 10; i++) {
    imgs[i] = writesoundbank(spec);
    ASSERT_EQ(SNDregisterbankimage(&id, imgs[i].data(), imgs[i].size()), 8);
    EXPECT_EQ(id, i);
  }
  imgs[10] = writesoundbank(spec);
  EXPECT_EQ(SNDregisterbankimage(&id, imgs[10].data(), imgs[10].size()), SND_EFULL);
  EXPECT_EQ(SNDunregisterbank(-1), 0);
  for (int i = 0; i < 10; i++) EXPECT_EQ(SNDbankslot(i), nullptr);

  auto bad = writesoundbank(spec);
  bad[3] = 'L';
  EXPECT_EQ(SNDregisterbankimage(&id, bad.data(), bad.size()), SND_EFORMAT);
  // imgs[0] has been unregistered, so the stopped library is what refuses it here. gStarted goes
  // back to true at the end because TearDown's unregistering needs it.
  gStarted = false;
  EXPECT_EQ(SNDregisterbankimage(&id, imgs[0].data(), imgs[0].size()), SND_ENOTSTARTED);
  EXPECT_EQ(SNDunregisterbank(-1), SND_ENOTSTARTED);
  EXPECT_EQ(SNDbankheadersize(0), SND_ENOTSTARTED);
  gStarted = true;
}

TEST_F(Banks, EmptyTableRegistersWithSeven) {
  SndBankSpec spec;
  spec.items = {SndBankItem{}, SndBankItem{}};
  auto img = writesoundbank(spec);
  int32_t id = -1;
  EXPECT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), 7);
  EXPECT_EQ(id, 0);
  EXPECT_NE(SNDbankslot(0), nullptr);
  SNDunregisterbank(-1);
}

TEST_F(Banks, VersionZeroHasAlways128Entries) {
  SndBankSpec spec;
  // In version 0 the table starts at byte 8, not at 12 as in the default images, and its length is
  // fixed. The smallest image is therefore 8 + 4 x 128 = 520 bytes; the cut below keeps 408.
  spec.version = 0;
  spec.countfield = 1;  // ignored
  spec.items = {onept()};
  auto img = writesoundbank(spec);
  ASSERT_EQ(img.size() >= 8 + 4 * 128, true);
  int32_t id;
  ASSERT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), 8);
  EXPECT_EQ(SNDbankitemcount(id), 128);
  EXPECT_EQ(SNDbankheadersize(id), SND_EVERSION);
  // Without room for the 128 entries the image is refused.
  std::vector<uint8_t> cut(img.begin(), img.begin() + 8 + 4 * 100);
  EXPECT_EQ(SNDregisterbankimage(&id, cut.data(), cut.size()), SND_EFORMAT);
  SNDunregisterbank(-1);
}

TEST_F(Banks, FailingItemUndoesTheItemsBeforeIt) {
  SndBankSpec spec;
  SndTagWriter nosamples;
  nosamples.tag(1, 5, 1).end();  // no 0xFD: relocation refuses it
  spec.items = {onept(), onepatch(), nosamples.finish(), onept(9)};
  auto img = writesoundbank(spec);
  SndBankHeader h;
  ASSERT_EQ(SNDparsebankheader(img.data(), img.size(), &h), 0);
  // Entries count from the table's start, and their low two bytes are enough for an image this
  // small. The position has to be worked out before registering, as the undo zeroes the entry.
  const int32_t e0 = static_cast<int32_t>(img[h.table] | img[h.table + 1] << 8);
  const size_t pt0 = h.table + e0;
  int32_t id = -1;
  EXPECT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), SND_EFAIL);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(gStopped, std::vector<int32_t>{0});
  EXPECT_EQ(img[pt0 + 3] & 1, 0);  // first item's flag cleared again
  // The undo covers the items relocated before the failure, 0 and 1, whose entries are zeroed as
  // in a normal unregistering. Item 2, which failed, and item 3 after it keep their offsets.
  for (int i = 0; i < 2; i++) EXPECT_EQ(img[h.table + 4 * i], 0) << i;
  for (int i = 2; i < 4; i++) EXPECT_NE(img[h.table + 4 * i], 0) << i;  // left as they are
  EXPECT_EQ(SNDbankslot(0), nullptr);
}

// Offsets and counts that point outside the image: refused, never followed.
TEST_F(Banks, MalformedItemsAreRefused) {
  // Each spoil function edits fixed positions: table entry 0 at byte 12 of the image, and in the
  // patch the region count at 7, the region array offset at 12, then 68-byte regions from 16 on.
  // Inside a region the segment count is at 10, the volume curve at 24, the envelope at 36 and the
  // data offset at 64. In these little-endian fields 0x10 in the third byte adds 0x100000, and an
  // entry of 0xFFFFFF80 is -128, which counted from 12 lands before the image.
  struct Case {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& img, size_t item);
  } cases[] = {
      {"item offset past the end", [](std::vector<uint8_t>& b, size_t) { b[12] = 0xF0; b[13] = 0xFF; b[14] = 0; }},
      {"item offset before the start", [](std::vector<uint8_t>& b, size_t) { b[12] = 0x80; b[13] = 0xFF; b[14] = 0xFF; b[15] = 0xFF; }},
      {"region count too big", [](std::vector<uint8_t>& b, size_t it) { b[it + 7] = 200; }},
      {"region array offset", [](std::vector<uint8_t>& b, size_t it) { b[it + 14] = 0x10; }},
      {"volume curve offset", [](std::vector<uint8_t>& b, size_t it) { b[it + 16 + 24 + 2] = 0x10; }},
      {"envelope offset", [](std::vector<uint8_t>& b, size_t it) { b[it + 16 + 36 + 3] = 0x80; }},
      {"segment count", [](std::vector<uint8_t>& b, size_t it) { b[it + 16 + 10] = 255; b[it + 16 + 36] = 0; b[it + 16 + 36 + 1] = 0; }},
      {"template data offset", [](std::vector<uint8_t>& b, size_t it) { b[it + 16 + 64 + 2] = 0x10; }},
      {"negative data offset", [](std::vector<uint8_t>& b, size_t it) { b[it + 16 + 64 + 3] = 0x80; }},
  };
  for (const Case& c : cases) {
    SndBankSpec spec;
    spec.items = {onepatch()};
    auto img = writesoundbank(spec);
    const size_t item = 12 + (img[12] | img[13] << 8);
    c.spoil(img, item);
    int32_t id;
    EXPECT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), SND_EFORMAT) << c.name;
    EXPECT_EQ(SNDbankslot(0), nullptr) << c.name;
  }
  // A "PT" data offset past the data base, and a tag stream cut short.
  SndBankSpec spec;
  spec.items = {onept()};
  auto img = writesoundbank(spec);
  auto pt = img;
  const size_t item = 12 + (pt[12] | pt[13] << 8);
  SndTagCursor cur;
  ASSERT_EQ(SNDtagstream(pt.data() + item, pt.size() - item, &cur), 0);
  SndTag t;
  // The edit sets the top byte of the big-endian value, making the offset at least 0x40000000.
  // Number and length stay as they were, so the walk over the same bytes goes on undisturbed.
  while (SNDnexttag(&cur, &t) == 1)
    if (t.number == 0x88) pt[item + t.valuepos] = 0x40;
  int32_t id;
  EXPECT_EQ(SNDregisterbankimage(&id, pt.data(), pt.size()), SND_EFORMAT);
  std::vector<uint8_t> cut(img.begin(), img.begin() + item + 10);
  EXPECT_EQ(SNDregisterbankimage(&id, cut.data(), cut.size()), SND_EFORMAT);
}

TEST_F(Banks, EveryTruncationIsSafe) {
  SndBankSpec spec;
  spec.items = {onepatch(), onept(3, true)};
  const auto img = writesoundbank(spec);
  // The result code is not checked: what counts is that no cut leads to a read past its end. Each
  // cut is a vector of exactly n bytes, empty for n = 0, so such a read would leave the buffer,
  // where a memory checker can notice it.
  for (size_t n = 0; n < img.size(); n++) {
    std::vector<uint8_t> cut(img.begin(), img.begin() + n);
    int32_t id = -1;
    const int32_t r = SNDregisterbankimage(&id, cut.data(), cut.size());
    if (r >= 0) {
      SndItemRef ref;
      for (int32_t i = 0; i < SNDbankitemcount(id); i++)
        if (SNDbankitem(id, i, &ref)) {
          size_t avail;
          const uint8_t* reg = SNDpatchregion(ref, 0);
          if (reg) SNDtemplatedata(ref, reg, &avail);
        }
      SNDunregisterbank(id);
    }
  }
  SUCCEED();
}

TEST(ItemInfo, HeaderTagsUpToTheFirstRecordEnd) {
  SndTagWriter w;
  // Tags 19 and 0x84 appear twice, and the ones inside the sample record decide: 99 and 44100, not
  // 10 and 8000. The 16 for 0x81 comes after recordend() and leaves bits at 8.
  w.tag(0x84, 8000, 2).tag(19, 10, 1).samples().tag(0x81, 8, 1).tag(0x82, 2, 1).tag(0x83, 7, 1);
  w.tag(0x84, 44100, 4).tag(19, 99, 1).recordend().tag(0x81, 16, 1).end();
  const auto it = w.finish();
  SndItemInfo info;
  ASSERT_EQ(SNDiteminfo(it.bytes.data(), it.bytes.size(), &info), 0);
  EXPECT_EQ(info.reverb, 99);
  EXPECT_EQ(info.bits, 8);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.codec, 7);
  EXPECT_EQ(info.rate, 44100);
}

TEST(ItemInfo, PatchFromItsFirstTemplate) {
  SndBankSpec spec;
  SndPatchSpec p = onepatch();
  p.regions[0].tmpl.bits = 8;
  p.regions[0].tmpl.channels = 2;
  p.regions[0].tmpl.codec = 0;
  p.regions[0].tmpl.rate = 16000;
  spec.items = {p};
  const auto img = writesoundbank(spec);
  const size_t item = 12 + (img[12] | img[13] << 8);
  SndItemInfo info;
  ASSERT_EQ(SNDiteminfo(img.data() + item, img.size() - item, &info), 0);
  EXPECT_EQ(info.reverb, 0);
  EXPECT_EQ(info.bits, 8);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.rate, 16000);
  // A region offset outside the item: refused and zeroed.
  std::vector<uint8_t> cut(img.begin() + item, img.begin() + item + 20);
  // The 20 bytes hold the 16-byte patch header and 4 bytes of a 68-byte region. info still had
  // 16000 from the call above, so the 0 shows that a failure clears it.
  EXPECT_EQ(SNDiteminfo(cut.data(), cut.size(), &info), SND_EFORMAT);
  EXPECT_EQ(info.rate, 0);
}

TEST(RelocateItem, PatchDataFromItsFieldWithoutDataBase) {
  // A stand-alone patch whose template data offset counts from its field.
  SndBankSpec spec;
  spec.items = {onepatch()};
  auto img = writesoundbank(spec);
  const size_t item = 12 + (img[12] | img[13] << 8);
  // Rewrite region 0's data offset relative to its own field.
  const size_t field = item + 16 + 64;
  const int32_t abs = static_cast<int32_t>(img[field] | img[field + 1] << 8 | img[field + 2] << 16);
  // A distance from the field survives cutting off the bytes before the item. With the field at
  // 100 and the data at 400, rel is 300; after removing 20 leading bytes they lie at 80 and 380,
  // still 300 apart.
  const int32_t rel = abs - static_cast<int32_t>(field);
  for (int i = 0; i < 4; i++) img[field + i] = static_cast<uint8_t>(static_cast<uint32_t>(rel) >> (8 * i));
  std::vector<uint8_t> alone(img.begin() + item, img.end());
  // Region 1 still counts from the bank start: give it a small offset too.
  const size_t f1 = 16 + 68 + 64;
  for (int i = 0; i < 4; i++) alone[f1 + i] = 0;
  EXPECT_EQ(SNDrelocateitem(alone.data(), alone.size(), nullptr, 0), 8);
  EXPECT_EQ(SNDrelocateitem(alone.data(), alone.size(), nullptr, 0), SND_EFAIL);
  SndItemRef ref;
  ref.item = alone.data();
  ref.avail = alone.size();
  ref.image = alone.data();
  ref.imagesize = alone.size();
  size_t avail;
  const uint8_t* data = SNDtemplatedata(ref, SNDpatchregion(ref, 0), &avail);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, samplebytes(16, 1).data(), 16), 0);
  std::vector<uint8_t> junk = {'X', 'Y', 'Z', 'W'};
  EXPECT_EQ(SNDrelocateitem(junk.data(), junk.size(), nullptr, 0), SND_EFAIL);
}

TEST_F(Banks, HeaderSizeItemSizeAndMovingTheHeader) {
  SndBankSpec spec;
  spec.items = {onept(4, true), onept(5, false)};
  auto img = writesoundbank(spec);
  // Header size: up to the end of the first item, which stays in the copy.
  const size_t item0 = 12 + (img[12] | img[13] << 8);
  const auto pt0 = onept(4, true);
  // This size ends right after item 0, so a copy of that many bytes holds the header, the table
  // and the first item, but not item 1. The field is at byte 8, little-endian.
  const uint32_t hs = static_cast<uint32_t>(item0 + pt0.bytes.size());
  for (int i = 0; i < 4; i++) img[8 + i] = static_cast<uint8_t>(hs >> (8 * i));
  int32_t id;
  ASSERT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), 8);
  EXPECT_EQ(SNDbankheadersize(id), static_cast<int32_t>(hs));
  EXPECT_EQ(SNDitemsize(id, 0), static_cast<int32_t>(pt0.bytes.size()));
  EXPECT_EQ(SNDitemsize(id, 1), SND_EUNKNOWN);  // no size field
  EXPECT_EQ(SNDitemsize(id, 2), SND_EARG);
  EXPECT_EQ(SNDitemsize(5, 0), SND_EARG);

  std::vector<uint8_t> small(hs - 1);
  EXPECT_EQ(SNDmovebankheader(small.data(), small.size(), id), SND_EARG);
  std::vector<uint8_t> dest(hs);
  ASSERT_EQ(SNDmovebankheader(dest.data(), dest.size(), id), 0);
  ASSERT_NE(SNDbankslot(id), nullptr);
  EXPECT_EQ(SNDbankslot(id)->image, dest.data());
  SndItemRef ref;
  ASSERT_TRUE(SNDbankitem(id, 0, &ref));
  EXPECT_EQ(ref.item, dest.data() + item0);
  EXPECT_FALSE(SNDbankitem(id, 1, &ref));  // lay outside the copy: dropped
  std::fill(img.begin(), img.end(), 0xEE);  // the old image no longer matters
  EXPECT_EQ(SNDunregisterbank(id), 0);
  EXPECT_EQ(dest[item0 + 3] & 1, 0);
}

// An item that stands alone, its sample data after it and its data offsets
// counting from its own start.
std::vector<uint8_t> standalone(const SndPtItem& pt) {
  std::vector<uint8_t> b = pt.bytes;
  // Each pair holds the position of a four-byte offset value and the data it should lead to. at is
  // taken before the insert, so it is the data's distance from the item's start. Tag values are
  // big-endian: 0x120 is written as 00 00 01 20.
  for (const auto& [vp, data] : pt.data) {
    const uint32_t at = static_cast<uint32_t>(b.size());
    b.insert(b.end(), data.begin(), data.end());
    for (int i = 0; i < 4; i++) b[vp + i] = static_cast<uint8_t>(at >> (24 - 8 * i));
  }
  return b;
}

TEST_F(Banks, AddedItemsFillEmptyEntriesAndLeaveWithTheSlot) {
  SndBankSpec spec;
  spec.items = {onept(1), std::monostate{}, std::monostate{}};
  auto img = writesoundbank(spec);
  // Kept from before registration, because registering flags the item in img and unregistering
  // empties its table.
  auto again = img;
  int32_t id;
  ASSERT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), 8);
  std::vector<uint8_t> a = standalone(onept(7, true));
  std::vector<uint8_t> b = standalone(onept(8, true));
  int32_t index = 99;
  EXPECT_EQ(SNDaddbankitem(id, &index, a.data(), a.size()), 8);
  EXPECT_EQ(index, 1);
  SndItemRef ref;
  ASSERT_TRUE(SNDbankitem(id, 1, &ref));
  EXPECT_EQ(ref.item, a.data());
  EXPECT_EQ(ref.database, a.data());  // its data counts from itself
  EXPECT_EQ(a[3] & 1, 1);
  EXPECT_EQ(SNDitemsize(id, 1), static_cast<int32_t>(onept(7, true).bytes.size()));
  // Relocated already: refused, and the entry stays empty.
  EXPECT_EQ(SNDaddbankitem(id, &index, a.data(), a.size()), SND_EFAIL);
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(SNDbankitem(id, 2, &ref));
  // Data that lies outside the item is refused.
  std::vector<uint8_t> bad = b;
  // Edits a copy, so b stays unrelocated for the next call. This byte has weight 256 in the
  // big-endian offset, so 0x7F here means at least 32512 bytes, far past the item.
  bad[onept(8, true).data[0].first + 2] = 0x7F;
  EXPECT_EQ(SNDaddbankitem(id, &index, bad.data(), bad.size()), SND_EFORMAT);
  EXPECT_EQ(SNDaddbankitem(id, &index, b.data(), b.size()), 8);
  EXPECT_EQ(index, 2);
  std::vector<uint8_t> c = standalone(onept(9, true));
  EXPECT_EQ(SNDaddbankitem(id, &index, c.data(), c.size()), SND_EFULL);
  EXPECT_EQ(SNDaddbankitem(id, &index, nullptr, 0), SND_EARG);
  EXPECT_EQ(SNDaddbankitem(7, &index, c.data(), c.size()), SND_EARG);
  // a and b are not part of the image, yet the slot refers to them: they have to live until this
  // call, which clears their flags too.
  EXPECT_EQ(SNDunregisterbank(id), 0);
  EXPECT_EQ(a[3] & 1, 0);
  EXPECT_EQ(b[3] & 1, 0);
  // A new registration of the slot starts without them.
  ASSERT_EQ(SNDregisterbankimage(&id, again.data(), again.size()), 8);
  EXPECT_FALSE(SNDbankitem(id, 1, &ref));
  gStarted = false;
  EXPECT_EQ(SNDaddbankitem(id, &index, c.data(), c.size()), SND_ENOTSTARTED);
  gStarted = true;
  EXPECT_EQ(SNDunregisterbank(id), 0);  // before the image goes
}

TEST_F(Banks, MovedItemIsPlayedFromItsCopy) {
  SndBankSpec spec;
  spec.items = {onept(4, true), onept(5, false)};
  auto img = writesoundbank(spec);
  int32_t id;
  ASSERT_EQ(SNDregisterbankimage(&id, img.data(), img.size()), 8);
  const int32_t n = SNDitemsize(id, 0);
  ASSERT_GT(n, 0);
  std::vector<uint8_t> small(static_cast<size_t>(n) - 1), dest(static_cast<size_t>(n));
  EXPECT_EQ(SNDmoveitem(small.data(), small.size(), id, 0), SND_EARG);
  EXPECT_EQ(SNDmoveitem(nullptr, 0, id, 0), SND_EARG);
  EXPECT_EQ(SNDmoveitem(dest.data(), dest.size(), id, 1), SND_EUNKNOWN);  // no size field
  EXPECT_EQ(SNDmoveitem(dest.data(), dest.size(), id, 2), SND_EARG);
  SndItemRef before;
  ASSERT_TRUE(SNDbankitem(id, 0, &before));
  const std::vector<uint8_t> bytes(before.item, before.item + n);
  ASSERT_EQ(SNDmoveitem(dest.data(), dest.size(), id, 0), 0);
  EXPECT_EQ(dest, bytes);
  SndItemRef ref;
  ASSERT_TRUE(SNDbankitem(id, 0, &ref));
  EXPECT_EQ(ref.item, dest.data());
  EXPECT_EQ(ref.avail, static_cast<size_t>(n));
  EXPECT_EQ(ref.database, img.data());  // its sample data stays in the image
  // Its table resolves inside the copy, whatever the image's copy becomes.
  std::fill(before.item, before.item + n, 0xEE);
  SndTagCursor c;
  ASSERT_EQ(SNDtagstream(ref.item, ref.avail, &c), 0);
  SndTag t;
  // The loop also ends on an error, so the count guards against a walk that stops at once without
  // meeting tag 18.
  int32_t tags = 0;
  while (SNDnexttag(&c, &t) == 1) {
    if (t.number == 18) {
      EXPECT_NE(SNDtagpointer(ref, t, 128), nullptr);
    }
    tags++;
  }
  EXPECT_GT(tags, 3);
  // The slot now refers to dest for this item, and the flag is cleared there, so dest has to stay
  // valid until this call.
  EXPECT_EQ(SNDunregisterbank(id), 0);
  EXPECT_EQ(dest[3] & 1, 0);

  // Version 1 banks have no item sizes.
  spec.version = 1;
  auto v1 = writesoundbank(spec);
  ASSERT_EQ(SNDregisterbankimage(&id, v1.data(), v1.size()), 8);
  EXPECT_EQ(SNDmoveitem(dest.data(), dest.size(), id, 0), SND_EVERSION);
  EXPECT_EQ(SNDunregisterbank(id), 0);  // before the image goes
}

}  // namespace
