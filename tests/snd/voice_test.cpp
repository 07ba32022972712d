#include "lib/snd/voice.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/snd/sndfixture.h"

namespace {

using sndtest::SndLibTest;

TEST(VoiceLaws, PanLaw) {
  struct Case {
    int32_t pan, volume, left, right;
  };
  const Case cases[] = {{0, 100, 100, 0},  {127, 100, 0, 100}, {32, 100, 100, 50},
                        {64, 100, 100, 100}, {96, 127, 61, 127}, {63, 127, 127, 125}};
  for (const Case& c : cases) {
    int32_t l, r;
    SNDpanlaw(c.pan, c.volume, &l, &r);
    EXPECT_EQ(l, c.left) << c.pan;
    EXPECT_EQ(r, c.right) << c.pan;
  }
}

TEST(VoiceLaws, AngleLaw) {
  struct Case {
    uint32_t angle;
    int32_t volume, left, right;
  };
  // s = 46340 at 8192: (65536 - 46340) x 100 >> 16 = 29, (65536 + 46340) x 100 >> 16 = 170 -> 127.
  const Case cases[] = {{0, 100, 100, 100},    {32768, 100, 100, 100}, {16384, 100, 0, 127},
                        {49152, 100, 127, 0},  {8192, 100, 29, 127},   {57344, 100, 127, 29},
                        {24576, 100, 29, 127}, {16384, 50, 0, 100}};
  for (const Case& c : cases) {
    int32_t l, r;
    SNDanglelaw(c.angle, c.volume, &l, &r);
    EXPECT_EQ(l, c.left) << c.angle;
    EXPECT_EQ(r, c.right) << c.angle;
  }
}

TEST(VoiceLaws, SignedPlacementFlipsOneSideBehind) {
  struct Case {
    uint32_t angle;
    int32_t pl, pr, left, right;
  };
  const Case cases[] = {
      {0, 0, 0, 100, 100},          // ahead: in phase
      {32768, 0, 0, 100, -100},     // behind: the right side inverted
      {32768, 100, -100, 100, -100},  // and it stays so while behind
      {0, 100, -100, 100, 100},     // back in front: in phase again
      {24576, 0, 0, 29, -127},      // class 1 behind: right inverted
      {24576, 0, 10, -29, 127},     // class 2 with left < right: left inverted
      {0, -10, -20, -100, -100},    // both previous negative: both stay negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " " << c.pl << "," << c.pr);
    int32_t l, r;
    SNDsignedplacement(c.angle, 100, c.pl, c.pr, &l, &r);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
  }
}

TEST(VoiceLaws, PitchStep) {
  EXPECT_EQ(SNDpitchstep(22050, 22050, 0), 65536);
  EXPECT_EQ(SNDpitchstep(22050, 22050, 1200), 131072);
  EXPECT_EQ(SNDpitchstep(11025, 22050, 0), 32768);
  EXPECT_EQ(SNDpitchstep(44100, 22050, 0), 131072);
  EXPECT_NEAR(SNDpitchstep(22050, 22050, 2400), 262144, 1);
  // Single precision, truncated: an octave down lands on 0.5 within one unit.
  EXPECT_NEAR(SNDpitchstep(22050, 22050, -1200), 32768, 1);
  // A semitone: 2^(1/12) x 65536 = 69432.97.
  EXPECT_NEAR(SNDpitchstep(22050, 22050, 100), 69432, 1);
  EXPECT_EQ(SNDpitchstep(22050, 0, 0), 0);
}

TEST(VoiceReverb, ImpulseThroughTheFourStages) {
  EXPECT_EQ(SNDreverbinit(44100), -1);
  EXPECT_FALSE(SNDreverbready());
  // The low-pass memories survive an init: let them die away first.
  ASSERT_EQ(SNDreverbinit(22050), 0);
  std::vector<float> quiet(1000, 0.0f);
  SNDreverbprocess(1000, quiet.data());
  ASSERT_EQ(SNDreverbinit(22050), 0);
  std::vector<float> s(8, 0.0f);
  s[0] = 1.0f;
  SNDreverbprocess(8, s.data());
  // Sample 0: -0.5, then 0.25 (low-pass to 0.0625), -0.0375, 0.0225 (low-pass
  // to 0.005625). Sample 1: only the low-pass memories: a = 0.046875 gives
  // -0.028125 and 0.016875, b = 0.0084375.
  EXPECT_FLOAT_EQ(s[0], 0.005625f);
  EXPECT_FLOAT_EQ(s[1], 0.0084375f);
  SNDreverbinit(44100);
}

TEST_F(SndLibTest, PanAngleAndBendReachTheChannel) {
  auto r = sndtest::constregion(1000, 16, 15);
  r.bendrange = 2;
  const int32_t slot = bank({sndtest::patch(r)});
  const int32_t h = play(slot, 0);
  const int32_t i = h & 31;
  ASSERT_GE(h, 0);
  ASSERT_EQ(SNDvoicepan(h, 0), 0);
  EXPECT_EQ(SNDmixchannel(i)->tleft, 127);
  EXPECT_EQ(SNDmixchannel(i)->tright, 0);
  gSnd.voices[i].panscale = 2;
  ASSERT_EQ(SNDvoicepan(h, 100), 0);  // 2 x (100 - 64) + 64, limited
  EXPECT_EQ(gSnd.voices[i].pan, 127);
  EXPECT_EQ(SNDvoicepan(h, 128), -8);
  ASSERT_EQ(SNDvoiceangle(h, 16384, 0), 0);
  mix(256);
  auto out = mix(4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 992);

  // Bend: (127 - 64) x 200 >> 6 = 196 cents; (0 - 64) x 200 >> 6 = -200.
  ASSERT_EQ(SNDvoicepitchbend(h, 127), 0);
  EXPECT_EQ(gSnd.voices[i].pitch, 196);
  EXPECT_EQ(SNDmixchannel(i)->resampler.step, SNDpitchstep(22050, 22050, 196));
  ASSERT_EQ(SNDvoicepitchbend(h, 0), 0);
  EXPECT_EQ(gSnd.voices[i].pitch, -200);
  // The same controller again hands nothing on.
  SNDmixstep(i, 0x10000);
  ASSERT_EQ(SNDvoicepitchbend(h, 0), 0);
  EXPECT_EQ(SNDmixchannel(i)->resampler.step, 0x10000);
  EXPECT_EQ(SNDvoicepitchbend(h, 200), -8);
}

TEST_F(SndLibTest, ReverbLevelSetsEachVoiceSend) {
  auto r = sndtest::constregion(1000, 16, 15);
  r.reverb = 127;
  const int32_t slot = bank({sndtest::patch(r)});
  const int32_t h = play(slot, 0);
  ASSERT_EQ(SNDsetreverb(0, 127, 10, 0, 0), 0);
  EXPECT_TRUE(SNDreverbready());
  // Send 127 x 127 x 127 / 16129 = 127; gain 127 x 254 / 256 = 126.
  EXPECT_EQ(SNDmixchannel(h & 31)->reverbsend, 127);
  EXPECT_EQ(SNDmixchannel(h & 31)->reverbgain, 126);
  ASSERT_EQ(SNDvoicereverb(h, 0, 64), 0);
  EXPECT_EQ(SNDmixchannel(h & 31)->reverbsend, 64);
  ASSERT_EQ(SNDsetreverb(0, 127, 0, 0, 0), 0);  // no preset: level 0
  EXPECT_EQ(SNDmixchannel(h & 31)->reverbsend, 0);
  EXPECT_EQ(SNDsetreverb(1, 127, 10, 0, 0), -8);
  EXPECT_EQ(SNDreverblevel(0, 128), -8);
}

// A "PT" item's sample tags start a channel; the data comes from the bank.
TEST_F(SndLibTest, SampleTagsStartAChannel) {
  std::vector<int16_t> ramp(40);
  for (int k = 0; k < 40; k++) ramp[k] = static_cast<int16_t>(100 * k);
  SndTagWriter w;
  w.tag(6, 0, 1).samples().tag(0x81, 16, 1).tag(0x82, 1, 1).tag(0x84, 11025, 2).tag(0x85, 40, 1);
  w.sampledata(pcm16bytes(ramp)).end();
  SndTagWriter stereo;
  stereo.samples().tag(0x82, 2, 1).tag(0x92, 1, 1).tag(0x85, 4, 1).sampledata(pcm16bytes({1, 2, 3, 4})).end();
  const int32_t slot = bank({w.finish(), stereo.finish()});
  ASSERT_GE(slot, 0);
  auto tagpos = [](const SndItemRef& ref) {
    SndTagCursor c;
    SndTag t;
    EXPECT_EQ(SNDtagstream(ref.item, ref.avail, &c), 0);
    while (SNDnexttag(&c, &t) == 1 && t.number != SND_TAG_SAMPLES) {
    }
    return c.pos;
  };
  SndItemRef ref;
  ASSERT_TRUE(SNDbankitem(slot, 0, &ref));
  SNDlock();
  int32_t h = -1;
  const int32_t i = SNDvoicealloc(0xFFFF, 1, 0, &h);
  ASSERT_GE(i, 0);
  EXPECT_EQ(SNDstartsample(ref, 1, tagpos(ref), 1, i, 64, 127, 0, 0, 0, 0, 1), -7);
  ASSERT_EQ(SNDstartsample(ref, ref.item[2], tagpos(ref), 1, i, 64, 127, 0, 0, 0, 0, 1), 0);
  SNDunlock();
  // 11025 Hz at 22050: step 0.5, so frame k sounds ramp(k / 2).
  const auto out = mix(8);
  for (int k = 0; k < 8; k++) EXPECT_EQ(out[2 * k], 2 * ((50 * k * 32512) >> 16)) << k;
  SndItemRef ref2;
  ASSERT_TRUE(SNDbankitem(slot, 1, &ref2));
  SNDlock();
  // Signed placement needs a mono sample.
  EXPECT_EQ(SNDstartsample(ref2, 0, tagpos(ref2), 1, i, 64, 127, 0, 0, 0, 0, 1), -7);
  SNDunlock();
  EXPECT_EQ(SNDvoicestop(h), 0);
}

}  // namespace
