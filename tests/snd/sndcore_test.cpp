#include "lib/snd/sndcore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/snd/sndfixture.h"

namespace {

using sndtest::gDrv;
using sndtest::SndLibTest;

TEST(SndFormat, DerivedFromCapsAndRequest) {
  struct Case {
    int32_t caps, format;
    uint32_t word;
  };
  const Case cases[] = {
      {0x10000 | 0x2808, -1, 0x808},     // 16-bit stereo at 22050 before 44100
      {0x1000F | 0x3E00, -1, 0x808},
      {0x10000 | 0x3F01, 0x801, 0x801},  // what was asked for, when offered
      {0x10000 | 0x3005, -1, 0x1004},    // 16-bit mono before 8-bit; 32000 before 16000
      {0x10000 | 0x2401, -1, 0x401},     // 16000 before 44100
      {0x10000 | 0x0F, -1, 0},           // no rate bit
      {0x10000 | 0x800, -1, 0},          // no sample-format bit
      {0x30000 | 0x808, 0x20808, 0x20808},  // the option bit when asked for
      {0x30000 | 0x808, -1, 0x808},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.caps << " " << c.format);
    EXPECT_EQ(SNDderiveformat(c.caps, c.format), c.word);
  }
}

TEST(SndStart, FailedDriverStartIsStoppedAndReturned) {
  gDrv = sndtest::FakeDriver{};
  gDrv.startresult = -16;
  static const SndDriverHooks dh{sndtest::fakecaps, sndtest::fakestart, sndtest::fakestop};
  SNDsetdriverhooks(&dh);
  EXPECT_EQ(SNDinit(-1, 0), -16);
  EXPECT_EQ(gDrv.stops, 1);
  EXPECT_FALSE(gSnd.started);
  EXPECT_EQ(SNDshutdown(), -10);
  // No driver at all: the missing-driver code.
  SNDsetdriverhooks(nullptr);
  EXPECT_EQ(SNDinit(-1, 0), -1);
  SndPlayRequest req;
  EXPECT_EQ(SNDinitrequest(&req), 0);
  EXPECT_EQ(SNDvoicestop(0), -10);
  EXPECT_EQ(SNDmastervolume(10), -10);
}

TEST(SndStart, TheLockHoldsWhileTheLibraryStartsAndStops) {
  // The driver's serve and focus changes take the sound lock on their own
  // threads whenever they come; starts and stops on the main thread must
  // never free or replace it under them (run under the thread checker).
  gDrv = sndtest::FakeDriver{};
  static const SndDriverHooks dh{sndtest::fakecaps, sndtest::fakestart, sndtest::fakestop};
  SNDsetdriverhooks(&dh);
  std::atomic<bool> done{false};
  std::atomic<int> held{0};
  std::thread server([&] {
    while (!done.load()) {
      SNDlock();
      if (gSnd.lockdepth != 1) held = -1000000;  // another thread inside
      held++;
      SNDunlock();
    }
  });
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(SNDinit(-1, 0), 0);
    ASSERT_EQ(SNDshutdown(), 0);
  }
  while (held.load() == 0) std::this_thread::yield();
  done = true;
  server.join();
  EXPECT_GT(held.load(), 0);
  SNDsetdriverhooks(nullptr);
}

TEST_F(SndLibTest, StartsOnTheDerivedFormat) {
  EXPECT_EQ(gDrv.started, 0x808u);
  EXPECT_EQ(SNDmixrate(), 22050);
  EXPECT_EQ(SNDinit(-1, 0), 0);  // already started: nothing again
  EXPECT_EQ(gDrv.starts, 1);
}

// A voice played from a registered bank reaches the output block.
TEST_F(SndLibTest, BankVoicePlaysThroughTheMixer) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 64, 63)),
                             sndtest::patch(sndtest::constregion(1000, 64, 63), 1200)});
  ASSERT_GE(slot, 0);
  struct Case {
    const char* name;
    int32_t item;
    int8_t volume, pan;
    int16_t left, right;
  };
  const Case cases[] = {
      // Volume 127 x 127 x 127 x 127 / 2048383 = 127: 1000 x 32512 >> 16 = 496, doubled.
      {"full", 0, 127, 64, 992, 992},
      // Volume 100 at pan 0: gains (100, 0); 1000 x 25600 >> 16 = 390.
      {"left", 0, 100, 0, 780, 0},
      // Pan 32: right = 32 x 100 >> 6 = 50; 1000 x 12800 >> 16 = 195.
      {"pan32", 0, 100, 32, 780, 390},
      // An octave up steps two frames a frame; a constant stays constant.
      {"octave", 1, 127, 127, 0, 992},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t h = play(slot, c.item, c.volume, c.pan);
    ASSERT_GE(h, 0);
    const auto out = mix(256);
    for (int32_t k = 0; k < 256; k++) {
      ASSERT_EQ(out[2 * k], c.left) << k;
      ASSERT_EQ(out[2 * k + 1], c.right) << k;
    }
    EXPECT_EQ(SNDvoicestop(h), 0);
    EXPECT_EQ(SNDvoicedone(h), 1);
    mix(256);  // the stop's ramp down
  }
  const auto out = mix(256);
  for (int16_t v : out) ASSERT_EQ(v, 0);
}

TEST_F(SndLibTest, PlayBankChecksItsArguments) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 8)), std::monostate{}});
  EXPECT_EQ(play(slot, 2), -8);  // the item count
  EXPECT_EQ(play(slot, -1), -8);
  EXPECT_EQ(play(slot, 1), -8);  // empty entry
  uint8_t other[8] = {'X', 'Y', 'Z', 'W'};
  SndItemRef ref;
  ref.item = other;
  ref.avail = sizeof other;
  SndPlayRequest req;
  SNDinitrequest(&req);
  EXPECT_EQ(SNDplay(&ref, &req), -7);  // neither kind
  EXPECT_EQ(SNDplay(nullptr, &req), -8);
  EXPECT_EQ(play(slot + 1, 0), -8);
  EXPECT_EQ(SNDplaybank(nullptr), -8);
  EXPECT_GE(play(slot, 0), 0);
}

TEST_F(SndLibTest, OneShotVoiceEndsAfterItsSample) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 100))});
  const int32_t h = play(slot, 0);
  ASSERT_GE(h, 0);
  mix(256);
  EXPECT_EQ(SNDvoicedone(h), 0);
  mix(256);
  EXPECT_EQ(SNDvoicedone(h), 1);
  EXPECT_EQ(SNDvoicestop(h), -8);
}

TEST_F(SndLibTest, SeventeenthSoundStealsTheOldestVoice) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 16, 15))});
  std::vector<int32_t> hs;
  for (int i = 0; i < 16; i++) {
    hs.push_back(play(slot, 0));
    ASSERT_GE(hs.back(), 0);
    SNDtick();  // later plays are younger
  }
  // Voice 0 holds the oldest sound.
  const int32_t h17 = play(slot, 0);
  ASSERT_GE(h17, 0);
  EXPECT_EQ(h17 & 31, hs[0] & 31);
  EXPECT_NE(h17, hs[0]);  // advanced by 32: the old handle is stale
  EXPECT_EQ((h17 & ~31) - (hs[15] & ~31), 32);
  EXPECT_EQ(SNDvoicedone(hs[0]), 1);
  EXPECT_EQ(SNDvoicedone(hs[1]), 0);
  EXPECT_EQ(SNDvoicelevel(hs[0]), -8);
  EXPECT_EQ(SNDvoicefade(hs[0], 10, 0), -8);
  EXPECT_EQ(SNDvoiceindex(h17), h17 & 31);
}

TEST_F(SndLibTest, PriorityDecidesStealing) {
  struct Case {
    uint8_t held, asked;
    bool steals;
  };
  // Equal or higher steals; lower does not; above 102 is never stolen.
  const Case cases[] = {{6, 5, false}, {6, 6, true}, {6, 7, true}, {103, 127, false}, {102, 127, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.held) << " " << int(c.asked));
    auto r1 = sndtest::constregion(1000, 16, 15);
    r1.priority = c.held;
    auto r2 = r1;
    r2.priority = c.asked;
    const int32_t slot = bank({sndtest::patch(r1), sndtest::patch(r2)});
    for (int i = 0; i < 16; i++) ASSERT_GE(play(slot, 0), 0);
    const int32_t h = play(slot, 1);
    if (c.steals)
      EXPECT_GE(h, 0);
    else
      EXPECT_EQ(h, -9);
    SNDstopall();
    mix(256);
    SNDunregisterbank(slot);
  }
}

TEST_F(SndLibTest, AllocationRespectsTheMaskAndReservesExtras) {
  SNDlock();
  int32_t h = -1;
  // Voices 2 and 5 only.
  const int32_t p = SNDvoicealloc(0x24, 2, 10, &h);
  EXPECT_EQ(p, 2);
  EXPECT_EQ(h & 31, 2);
  EXPECT_EQ(gSnd.voices[5].handle, -1);
  EXPECT_EQ(gSnd.voices[5].owner, 2);
  EXPECT_EQ(gSnd.voices[2].extra[0], 5);
  EXPECT_EQ(SNDvoicealloc(0x24, 1, 9, &h), -9);
  // The primary's end frees the slots it reserved.
  SNDvoiceend(2);
  EXPECT_EQ(gSnd.voices[2].state, 0);
  EXPECT_EQ(gSnd.voices[5].state, 0);
  SNDunlock();
}

TEST_F(SndLibTest, FadeOutStopsBelowZeroAndShortFadesTakeOneTick) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 16, 15))});
  const int32_t h = play(slot, 0);
  ASSERT_EQ(SNDvoicelevel(h), 127);
  ASSERT_EQ(SNDvoicefade(h, 50, -1), 0);
  EXPECT_EQ(SNDvoicefade(h, 50, 128), -8);
  // Step (-65536 - 127 x 65536) / 50 = -167772 a tick.
  SNDtick();
  EXPECT_EQ(SNDvoicelevel(h), (127 * 65536 - 167772) / 65536);
  for (int i = 1; i < 49; i++) SNDtick();
  EXPECT_EQ(SNDvoicedone(h), 0);  // 127 x 65536 - 49 x 167772 is still positive
  SNDtick();
  EXPECT_EQ(SNDvoicedone(h), 1);

  const int32_t h2 = play(slot, 0);
  ASSERT_EQ(SNDvoicefade(h2, 0, 0), 0);
  SNDtick();
  EXPECT_EQ(SNDvoicelevel(h2), 0);
  EXPECT_EQ(SNDvoicedone(h2), 0);  // level 0 is silent, not ended
  ASSERT_EQ(SNDvoicefade(h2, 4, 100), 0);
  for (int i = 0; i < 4; i++) SNDtick();
  EXPECT_EQ(SNDvoicelevel(h2), 100);
  ASSERT_EQ(SNDvoicevolume(h2, 64), 0);
  EXPECT_EQ(SNDvoicelevel(h2), 64);
  EXPECT_EQ(SNDvoicevolume(h2, 128), -8);
  // The master volume re-applies: 64 x 127 x 127 x 90 / 2048383 = 45.
  ASSERT_EQ(SNDmastervolume(90), 0);
  EXPECT_EQ(SNDvoicelevel(h2), 45);
  // The channel follows the level: 1000 at gain 45 after the ramp.
  mix(256);
  const auto out = mix(16);
  EXPECT_EQ(out[0], 2 * ((1000 * 45 * 256) >> 16));
  SNDmastervolume(127);
}

TEST_F(SndLibTest, EnvelopeStopsAfterItsLastSegment) {
  auto r = sndtest::constregion(1000, 16, 15);
  r.envelope = {{3, 127}, {4, 63}};  // hold 3 ticks, then down to 63 over 4
  const int32_t slot = bank({sndtest::patch(r)});
  const int32_t h = play(slot, 0);
  ASSERT_GE(h, 0);
  std::vector<int32_t> levels;
  for (int i = 0; i < 8; i++) {
    SNDtick();
    levels.push_back(SNDvoicelevel(h));
  }
  // Step (63 - 127) x 65536 / 4 = -16 x 65536 a tick, from the fourth tick.
  EXPECT_EQ(levels, (std::vector<int32_t>{127, 127, 127, 127, 111, 95, 79, -8}));
  EXPECT_EQ(SNDvoicedone(h), 1);
}

TEST_F(SndLibTest, GroupLeaderOutlivesItsMembers) {
  SNDlock();
  int32_t ha = -1, hb = -1;
  const int32_t a = SNDvoicealloc(0xFFFF, 1, 0, &ha);
  const int32_t b = SNDvoicealloc(0xFFFF, 1, 0, &hb);
  const uint8_t g = SNDnewgroup();
  gSnd.voices[a].group = gSnd.voices[b].group = g;
  gSnd.voices[b].leader = 1;
  // The leader ending first waits for the rest in state 2, its handle valid.
  SNDvoiceend(b);
  EXPECT_EQ(gSnd.voices[b].state, 2);
  EXPECT_EQ(SNDvoiceindex(hb), b);
  SNDvoiceend(a);
  EXPECT_EQ(gSnd.voices[a].state, 0);
  EXPECT_EQ(gSnd.voices[b].state, 0);
  // A new group id skips ids in use.
  const int32_t c = SNDvoicealloc(0xFFFF, 1, 0, &ha);
  const uint8_t g2 = SNDnewgroup();
  gSnd.voices[c].group = static_cast<uint8_t>(g2 + 1);
  EXPECT_EQ(SNDnewgroup(), g2 + 2);
  SNDvoiceend(c);
  SNDunlock();
}

TEST_F(SndLibTest, TakingAWaitingLeaderReleasesItsExtras) {
  SNDlock();
  int32_t ha = -1, hb = -1, hn = -1, hx = -1;
  ASSERT_EQ(SNDvoicealloc(0xFFFF, 2, 0, &ha), 0);  // voice 1 reserved as its extra
  ASSERT_EQ(SNDvoicealloc(0xFFFF, 1, 0, &hb), 2);
  const uint8_t g = SNDnewgroup();
  gSnd.voices[0].group = gSnd.voices[2].group = g;
  gSnd.voices[0].leader = 1;
  SNDvoiceend(0);
  ASSERT_EQ(gSnd.voices[0].state, 2);
  // A new sound takes the waiting leader's voice...
  ASSERT_EQ(SNDvoicealloc(0x1, 1, 50, &hn), 0);
  EXPECT_EQ(gSnd.voices[1].state, 0);
  // ...so a later sound on the old extra leaves it playing.
  ASSERT_EQ(SNDvoicealloc(0x2, 1, 50, &hx), 1);
  SNDunlock();
  EXPECT_EQ(SNDvoicedone(hn), 0);
  EXPECT_EQ(SNDvoicedone(hx), 0);
  SNDlock();
  SNDvoiceend(0);
  SNDvoiceend(1);
  SNDvoiceend(2);
  SNDunlock();
}

TEST_F(SndLibTest, LongFadesRunTheirWholeLength) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 16, 15))});
  // Longer than a 16-bit tick count: nine tenths of the way it still sounds.
  int32_t h = play(slot, 0);
  ASSERT_EQ(SNDvoicefade(h, 40000, 0), 0);
  for (int32_t i = 0; i < 36000; i++) SNDtick();
  EXPECT_EQ(SNDvoicelevel(h), 12);
  for (int32_t i = 36000; i < 40000; i++) SNDtick();
  EXPECT_EQ(SNDvoicelevel(h), 0);
  SNDvoicestop(h);
  // Longer than the span in 1/65536 steps: it still moves, one step a tick.
  h = play(slot, 0);
  ASSERT_EQ(SNDvoicefade(h, 20000000, 126), 0);
  for (int32_t i = 0; i < 1000; i++) SNDtick();
  EXPECT_EQ(gSnd.voices[SNDvoiceindex(h)].fadelevel, 127 * 65536 - 1000);
  SNDvoicestop(h);
}

TEST_F(SndLibTest, OperationsOnAGroupReachEveryMember) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 16, 15))});
  const int32_t h1 = play(slot, 0), h2 = play(slot, 0), h3 = play(slot, 0);
  const uint8_t g = SNDnewgroup();
  for (int32_t h : {h1, h2, h3}) gSnd.voices[h & 31].group = g;
  gSnd.voices[h3 & 31].leader = 1;
  ASSERT_EQ(SNDvoicevolume(h3, 50), 0);
  for (int32_t h : {h1, h2, h3}) EXPECT_EQ(gSnd.voices[h & 31].volume, 50);
  ASSERT_EQ(SNDvoicereverb(h3, 0, 77), 0);
  for (int32_t h : {h1, h2, h3}) EXPECT_EQ(gSnd.voices[h & 31].reverbctl, 77);
  EXPECT_EQ(SNDvoicereverb(h3, 1, 77), -8);
  ASSERT_EQ(SNDvoicestop(h3), 0);
  for (int32_t h : {h1, h2, h3}) EXPECT_EQ(SNDvoicedone(h), 1);
}

TEST_F(SndLibTest, UnregisteringABankStopsItsVoices) {
  const int32_t s1 = bank({sndtest::patch(sndtest::constregion(1000, 16, 15))});
  const int32_t s2 = bank({sndtest::patch(sndtest::constregion(1000, 16, 15))});
  const int32_t h1 = play(s1, 0), h2 = play(s2, 0);
  ASSERT_EQ(SNDunregisterbank(s1), 0);
  EXPECT_EQ(SNDvoicedone(h1), 1);
  EXPECT_EQ(SNDvoicedone(h2), 0);
}

int gThird = 0;
void third() { gThird++; }

TEST_F(SndLibTest, TickCountsAndCallsTheThirdTickHook) {
  gSnd.thirdtickhook = third;
  gThird = 0;
  const int32_t t0 = gSnd.tickcounter;
  for (int i = 0; i < 9; i++) SNDtick();
  EXPECT_EQ(gSnd.tickcounter - t0, 9);
  EXPECT_EQ(gThird, 3);
  EXPECT_EQ(gSnd.ticknesting, 0);
  gSnd.thirdtickhook = nullptr;
}

TEST_F(SndLibTest, HandleCounterWrapsToZero) {
  gSnd.handlecounter = 0x7FFFFFE0;
  int32_t h = -1;
  SNDlock();
  const int32_t p = SNDvoicealloc(0xFFFF, 1, 0, &h);
  SNDunlock();
  EXPECT_EQ(h, p);  // counter 0 OR index
  SNDlock();
  SNDvoiceend(p);
  SNDunlock();
}

TEST(SndSpread, StaysWithinAmount) {
  for (int i = 0; i < 200; i++) {
    const int32_t s = SNDspread(1000);
    EXPECT_GE(s, -1000);
    EXPECT_LT(s, 1000);
  }
  EXPECT_EQ(SNDspread(0), 0);
  EXPECT_EQ(SNDspread(-5), 0);
}

TEST(SndConfig, SeventhByteIsChecked) {
  uint8_t rec[16] = {1, 2, 3, 4, 5, 6, 16, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(SNDsetconfig(rec), 0);
  uint8_t back[16] = {};
  EXPECT_EQ(SNDgetconfig(back), 0);
  EXPECT_EQ(std::memcmp(rec, back, 16), 0);
  rec[6] = 17;
  EXPECT_EQ(SNDsetconfig(rec), -8);
}

int32_t gHookMs = 0;
void diskhook(int32_t ms) { gHookMs = ms; }

TEST(SndDisk, WaitersReturnWhenTheStreamReportsReady) {
  SNDsetdiskhook(nullptr);
  SNDdiskbusy(300);
  EXPECT_EQ(SNDdiskisready(), 1);
  SNDdiskwait();  // ready: returns at once

  SNDsetdiskhook(diskhook);
  SNDdiskbusy(650);
  EXPECT_EQ(gHookMs, 650);
  EXPECT_EQ(SNDdiskisready(), 0);
  std::thread reader([] { SNDdiskwait(); });
  SNDdiskready(0);
  reader.join();
  EXPECT_EQ(SNDdiskisready(), 1);

  // Removing the hook releases a waiter that nobody else would wake.
  SNDdiskbusy(100);
  std::thread reader2([] { SNDdiskwait(); });
  SNDsetdiskhook(nullptr);
  reader2.join();
  EXPECT_EQ(SNDdiskisready(), 1);
}

}  // namespace

namespace {

using sndtest::SndLibTest;

TEST_F(SndLibTest, TickStepsModulationTables) {
  const int32_t slot = bank({sndtest::patch(sndtest::constregion(1000, 16, 15))});
  const int32_t h = play(slot, 0);
  SndVoice& v = gSnd.voices[h & 31];
  static const int8_t volmod[2] = {127, 64};
  static const int8_t pitchmod[3] = {64, 127, 0};
  v.volmod = volmod;
  v.volmodlen = 2;
  v.pitchmod = pitchmod;
  v.pitchmodlen = 3;
  v.pitchmoddepth = 100;
  std::vector<int32_t> levels, pitches;
  for (int i = 0; i < 4; i++) {
    SNDtick();
    levels.push_back(SNDvoicelevel(h));
    pitches.push_back(v.pitch);
  }
  // Phases 1, 0, 1, 0: 64 x 127 / 127 = 64. Pitch phases 1, 2, 0, 1:
  // (127 - 64) x 100 >> 6 = 98, (0 - 64) x 100 >> 6 = -100.
  EXPECT_EQ(levels, (std::vector<int32_t>{64, 127, 64, 127}));
  EXPECT_EQ(pitches, (std::vector<int32_t>{98, -100, 0, 98}));
  EXPECT_EQ(SNDmixchannel(h & 31)->resampler.step, SNDpitchstep(22050, 22050, 98));
}

TEST_F(SndLibTest, StoppingAVoiceWithoutAChannelFreesIt) {
  int32_t h = -1;
  SNDlock();
  SNDvoicealloc(0xFFFF, 1, 0, &h);
  SNDunlock();
  EXPECT_EQ(SNDvoicedone(h), 0);
  EXPECT_EQ(SNDvoicestop(h), 0);
  EXPECT_EQ(SNDvoicedone(h), 1);
}

}  // namespace

namespace {

using sndtest::SndLibTest;

TEST_F(SndLibTest, StealingAnExtraVoiceStopsItsOwnersSound) {
  int32_t hp = -1, h = -1;
  SNDlock();
  ASSERT_EQ(SNDvoicealloc(0x3, 2, 0, &hp), 0);  // voice 1 reserved as an extra of 0
  EXPECT_EQ(SNDvoicealloc(0x2, 1, 0, &h), 1);
  SNDunlock();
  EXPECT_EQ(SNDvoicedone(hp), 1);
  EXPECT_EQ(SNDvoiceindex(h), 1);
  EXPECT_EQ(gSnd.voices[1].handle, h);
}

TEST_F(SndLibTest, TimeLeftFollowsThePositionAndPitch) {
  auto r = sndtest::constregion(10, 22050);
  const int32_t slot = bank({sndtest::patch(r), sndtest::patch(r, 1200)});
  const int32_t h = play(slot, 0);
  mix(256);
  EXPECT_EQ(SNDvoiceposition(h & 31), 256);
  // (22050 - 256) x 100 / 22050 = 98 hundredths.
  EXPECT_EQ(SNDvoicetimeleft(h & 31), 98);
  SNDvoicestop(h);
  const int32_t h2 = play(slot, 1);
  mix(256);
  // Twice the speed: the last output at frame 510 interpolates to 511, so
  // 512 frames are read; half the time left.
  EXPECT_EQ(SNDvoiceposition(h2 & 31), 512);
  EXPECT_EQ(SNDvoicetimeleft(h2 & 31), (22050 - 512) * 100 / 22050 * 1200 / 2400);
}

}  // namespace
