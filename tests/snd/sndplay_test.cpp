// Patch and note-header play: which region or note records a key and
// velocity pick, the voice fields each path fills, and the all-or-nothing
// start of a note header's group.
#include "lib/snd/sndplay.h"

#include <gtest/gtest.h>

#include "tests/snd/sndfixture.h"

namespace {

using sndtest::constregion;

std::vector<uint8_t> le32s(std::initializer_list<int32_t> v) {
  std::vector<uint8_t> b;
  for (int32_t x : v)
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
  return b;
}

class SndPlayTest : public sndtest::SndLibTest {
 protected:
  void SetUp() override {
    SndLibTest::SetUp();
    SNDinstallplay();
  }

  int32_t playkey(int32_t slot, int32_t item, int8_t key, int8_t velocity, int8_t pan = 64,
                  int8_t volume = 127, int8_t bendctl = 64) {
    SndPlayRequest req;
    SNDinitrequest(&req);
    req.bankslot = static_cast<uint8_t>(slot);
    req.sample = item;
    req.key = key;
    req.velocity = velocity;
    req.pan = pan;
    req.volume = volume;
    req.bendctl = bendctl;
    return SNDplaybank(&req);
  }

  static int playing() {
    int n = 0;
    for (const auto& v : gSnd.voices) n += v.state != 0;
    return n;
  }

  const SndVoice& voice(int32_t h) { return gSnd.voices[SNDvoiceindex(h)]; }
};

// Regions told apart by their tune (root key 60, so key 60 plays at it).
SndRegionSpec keyed(uint8_t vlo, uint8_t vhi, uint8_t klo, uint8_t khi, int16_t tune) {
  SndRegionSpec r = constregion(100, 4000);
  r.vello = vlo;
  r.velhi = vhi;
  r.keylo = klo;
  r.keyhi = khi;
  r.tune = tune;
  r.bendrange = 0;
  return r;
}

TEST_F(SndPlayTest, PatchPlaysTheFirstRegionHoldingKeyAndVelocity) {
  SndPatchSpec p;
  p.regions = {keyed(0, 127, 0, 40, 1), keyed(0, 63, 41, 127, 2), keyed(64, 127, 50, 127, 3),
               keyed(0, 127, 0, 127, 4)};
  SndPatchSpec gap;  // nothing for high velocities on low keys
  gap.regions = {keyed(0, 63, 0, 127, 5), keyed(64, 127, 64, 127, 6)};
  SndPatchSpec v2 = p;
  v2.version = 2;
  const int32_t slot = bank({p, gap, v2});
  const struct {
    int32_t item;
    int8_t key, velocity;
    int32_t result;  // 0: plays, with basepitch
    int32_t basepitch;
  } kCases[] = {
      {0, 30, 100, 0, 1 - 3000},
      {0, 60, 40, 0, 2},
      {0, 60, 100, 0, 3},  // the third, though the fourth holds it too
      {0, 45, 100, 0, 4 - 1500},
      {0, -1, -1, 0, 3},  // key 60, velocity 127
      {1, 60, 100, -1, 0},
      {1, 64, 127, 0, 6 + 400},
      {0, static_cast<int8_t>(200), 100, -8, 0},
      {0, 60, static_cast<int8_t>(128), -8, 0},
      {2, 60, 100, -11, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.item << " key " << int(c.key) << " vel " << int(c.velocity));
    const int32_t h = playkey(slot, c.item, c.key, c.velocity);
    if (c.result < 0) {
      EXPECT_EQ(h, c.result);
      continue;
    }
    ASSERT_GE(h, 0);
    EXPECT_EQ(voice(h).basepitch, c.basepitch);
    SNDvoicestop(h);
    mix(512);
  }
  EXPECT_EQ(playing(), 0);
}

TEST_F(SndPlayTest, PatchVoiceFieldsFromPatchRegionAndRequest) {
  SndRegionSpec r = constregion(100, 4000);
  r.rootkey = 64;
  r.tune = -20;
  r.pan = 60;
  r.level = 127;
  r.priority = 7;
  r.bendctl = 80;
  r.bendrange = 3;
  r.reverb = 40;
  r.envelope = {{50, 90}, {20, 0}};
  SndPatchSpec p;
  p.tune = 50;
  p.pan = 70;
  p.level = 100;
  p.regions = {r};
  SndRegionSpec curved = r;
  curved.pancurve.resize(128);
  for (int i = 0; i < 128; i++) curved.pancurve[i] = static_cast<uint8_t>(127 - i);
  SndPatchSpec pc = p;
  pc.regions = {curved};
  const int32_t slot = bank({p, pc});

  const int32_t h = playkey(slot, 0, 70, 127, 30, 100, -1);
  ASSERT_GE(h, 0);
  const SndVoice& v = voice(h);
  EXPECT_EQ(v.basepitch, 50 - 20 + 600);
  EXPECT_EQ(v.bendctl, 80);           // the region's default bend
  EXPECT_EQ(v.bendrange, 300);
  EXPECT_EQ(v.pitch, 630 + 75);       // (80 - 64) x 300 / 64
  EXPECT_EQ(v.panoffset, 66);         // 70 + 60 - 64
  EXPECT_EQ(v.pan, 32);               // 30 + 66 - 64
  EXPECT_EQ(v.velocity, 100);         // 127 x (100 x 127 / 127) / 127
  EXPECT_EQ(v.fadelevel, 100 * 65536);
  EXPECT_EQ(v.envticks, 50);
  EXPECT_EQ(v.envlevel, 90 * 65536);
  EXPECT_EQ(v.envsegments, 2);
  EXPECT_EQ(v.envstep, 0);
  EXPECT_EQ(v.volume, 55);            // 100 x 100 x 90 x 127 / 2048383
  EXPECT_EQ(v.reverbsend, 40);
  EXPECT_EQ(v.reverbctl, 127);
  EXPECT_EQ(v.priority, 7);
  EXPECT_EQ(v.blockrate, 15);
  EXPECT_EQ(v.group, 0);
  EXPECT_EQ(v.bankslot, slot);
  EXPECT_EQ(v.item, 0);
  EXPECT_TRUE(SNDmixchannel(SNDvoiceindex(h))->active);

  // Velocity 64 scales the level to 50; the pan curve maps 32 to 95.
  const int32_t h2 = playkey(slot, 1, 70, 64, 30, 100);
  ASSERT_GE(h2, 0);
  EXPECT_EQ(voice(h2).velocity, 50);
  EXPECT_EQ(voice(h2).pan, 95);
}

TEST_F(SndPlayTest, PatchWhoseChannelCannotStartFreesItsVoice) {
  SndRegionSpec bad = constregion(100, 400);
  bad.tmpl.version = 1;
  SndRegionSpec nomask = constregion(100, 400);
  nomask.voicemask = 0;
  const int32_t slot = bank({sndtest::patch(bad), sndtest::patch(nomask)});
  EXPECT_EQ(playkey(slot, 0, 60, 127), -11);
  EXPECT_EQ(playkey(slot, 1, 60, 127), -9);
  EXPECT_EQ(playing(), 0);
}

// --- Note headers -----------------------------------------------------------

// Sample tags of a 16-bit mono one-shot of frames frames.
SndTagWriter& sample(SndTagWriter& w, int32_t frames) {
  return w.samples().tag(0x81, 16, 1).tag(0x85, frames).sampledata(pcm16bytes(std::vector<int16_t>(frames, 500)));
}

TEST_F(SndPlayTest, NoteHeaderFieldsFromTagsAndRequest) {
  SndTagWriter w;
  w.tag(27, 20, 1)
      .tag(12, 40, 1)
      .tag(37, 2, 1)
      .tag(16, 25, 2)
      .tag(7, 48, 1)
      .tag(14, 64, 1)
      .tag(10, 2, 1)
      .tag(28, 20, 1)
      .tag(19, 50, 1)
      .tag(11, 2, 1)
      .tag(6, 9, 1)
      .pointer(25, le32s({10, 120}));
  sample(w, 4000).end();
  // A negative level and an envelope whose first segment has no ticks.
  SndTagWriter q;
  q.tag(14, -50, 1).tag(9, 2, 1).pointer(25, le32s({0, 100, -1, 100}));
  sample(q, 4000).end();
  const int32_t slot = bank({w.finish(), q.finish()});

  const int32_t h = playkey(slot, 0, 60, 100, 70);
  ASSERT_GE(h, 0);
  const SndVoice& v = voice(h);
  EXPECT_EQ(v.panoffset, 40);
  EXPECT_EQ(v.pan, 52);                // 40 + 2 x (70 - 64)
  EXPECT_EQ(v.panscale, 2);
  EXPECT_EQ(v.basepitch, 25 + 1200);   // 25 - (48 - 60) x 100
  EXPECT_EQ(v.velocity, 50);           // 100 x 64 / 127
  EXPECT_EQ(v.bendrange, 200);
  EXPECT_EQ(v.pitch, 1225);            // bend controller 64: no bend
  EXPECT_EQ(v.envlevel, 20 * 65536);
  EXPECT_EQ(v.envticks, 10);
  EXPECT_EQ(v.envstep, (120 - 20) * 65536 / 10);
  EXPECT_EQ(v.envsegments, 1);
  EXPECT_EQ(v.reverbsend, 50);
  EXPECT_EQ(v.reverbctl, 127);
  EXPECT_EQ(v.blockrate, 20);
  EXPECT_EQ(v.priority, 9);
  EXPECT_EQ(v.nextra, 1);              // two voices asked for
  EXPECT_EQ(v.group, 0);               // a single note forms no group
  EXPECT_EQ(v.mode, 1);
  EXPECT_TRUE(SNDmixchannel(SNDvoiceindex(h))->active);

  const int32_t h2 = playkey(slot, 1, 60, 127);
  ASSERT_GE(h2, 0);
  EXPECT_EQ(voice(h2).velocity, 0);
  EXPECT_EQ(voice(h2).volume, 0);
  EXPECT_EQ(voice(h2).envstep, (100 - 127) * 65536);
  EXPECT_EQ(voice(h2).envsegments, 2);
}

TEST_F(SndPlayTest, NoteRecordsMatchingTheRequestPlayAsOneGroup) {
  // Three records: low keys, every key, high velocities only.
  SndTagWriter w;
  w.tag(3, 0, 1).tag(4, 59, 1).tag(16, 100, 2);
  sample(w, 4000).recordend();
  w.tag(16, 200, 2).recordend();  // shares the sample of the first
  w.tag(1, 100, 1).tag(16, 300, 2);
  sample(w, 300).end();
  const int32_t slot = bank({w.finish()});

  EXPECT_EQ(playkey(slot, 0, 60, 127, static_cast<int8_t>(200)), -8);
  EXPECT_EQ(playkey(slot, 0, static_cast<int8_t>(200), 127), -8);
  EXPECT_EQ(playing(), 0);

  const int32_t h = playkey(slot, 0, 60, 127);
  ASSERT_GE(h, 0);
  EXPECT_EQ(playing(), 2);
  EXPECT_EQ(voice(h).basepitch, 300);  // the last record leads
  EXPECT_EQ(voice(h).leader, 1);
  int32_t member = -1;
  for (int32_t i = 0; i < SND_VOICES; i++)
    if (gSnd.voices[i].state != 0 && i != SNDvoiceindex(h)) member = i;
  ASSERT_GE(member, 0);
  EXPECT_EQ(gSnd.voices[member].basepitch, 200);
  EXPECT_EQ(gSnd.voices[member].leader, 0);
  EXPECT_NE(voice(h).group, 0);
  EXPECT_EQ(gSnd.voices[member].group, voice(h).group);

  // The leader's short sample ends first: its handle stays valid while the
  // member plays, and stopping it stops the member.
  mix(512);
  EXPECT_FALSE(SNDmixchannel(SNDvoiceindex(h))->active);
  EXPECT_EQ(SNDvoicedone(h), 0);
  EXPECT_EQ(voice(h).state, 2);
  EXPECT_EQ(SNDvoicestop(h), 0);
  EXPECT_EQ(SNDvoicedone(h), 1);
  EXPECT_EQ(playing(), 0);

  // Key 40, velocity 50 holds only the first two; key 60, velocity 50 only
  // the second, which then forms no group.
  const int32_t h2 = playkey(slot, 0, 40, 50);
  ASSERT_GE(h2, 0);
  EXPECT_EQ(voice(h2).basepitch, 200 - 2000);
  EXPECT_EQ(playing(), 2);
  SNDvoicestop(h2);
  mix(1024);
  const int32_t h3 = playkey(slot, 0, 60, 50);
  ASSERT_GE(h3, 0);
  EXPECT_EQ(playing(), 1);
  EXPECT_EQ(voice(h3).group, 0);
}

TEST_F(SndPlayTest, NoteHeaderStartsAllItsNotesOrNone) {
  SndTagWriter miss;
  miss.tag(3, 70, 1);
  sample(miss, 4000).recordend();
  miss.tag(1, 0, 1).tag(2, 10, 1).end();
  // The second record's sample has 12-bit samples: its start fails.
  SndTagWriter bad;
  sample(bad, 4000).recordend();
  bad.samples().tag(0x81, 12, 1).tag(0x85, 4000).sampledata(pcm16bytes(std::vector<int16_t>(4000, 1))).end();
  // A record before any sample tags has nothing to play.
  SndTagWriter early;
  early.recordend();
  sample(early, 4000).end();
  const int32_t slot = bank({miss.finish(), bad.finish(), early.finish()});
  EXPECT_EQ(playkey(slot, 0, 60, 127), -9);
  EXPECT_EQ(playing(), 0);
  EXPECT_EQ(playkey(slot, 1, 60, 127), -1);
  mix(1024);
  EXPECT_EQ(playing(), 0);
  EXPECT_EQ(playkey(slot, 2, 60, 127), -1);
  EXPECT_EQ(playing(), 0);
}

TEST_F(SndPlayTest, SharedTuneSpreadDetunesEveryNoteAlike) {
  auto header = [](uint8_t spreadtag) {
    SndTagWriter w;
    w.tag(spreadtag, 1000, 2);
    sample(w, 4000).recordend();
    w.end();
    return w.finish();
  };
  const int32_t slot = bank({header(36), header(17)});
  auto pitches = [&](int32_t item) {
    const int32_t h = playkey(slot, item, 60, 127);
    EXPECT_GE(h, 0);
    std::vector<int32_t> p;
    for (const auto& v : gSnd.voices)
      if (v.state != 0) p.push_back(v.basepitch);
    SNDvoicestop(h);
    mix(1024);
    return p;
  };
  bool differed = false, shared = false;
  for (int round = 0; round < 4; round++) {
    const std::vector<int32_t> a = pitches(0), b = pitches(1);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(a[0], a[1]);
    for (int32_t x : a) EXPECT_LE(std::abs(x), 1000);
    for (int32_t x : b) EXPECT_LE(std::abs(x), 1000);
    shared |= a[0] != 0;
    differed |= b[0] != b[1];
  }
  EXPECT_TRUE(shared);
  EXPECT_TRUE(differed);
}

}  // namespace
