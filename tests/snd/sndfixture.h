// A started sound library on a fake driver, and a minimal patch play that
// fills a voice and starts its channel, so that tests drive the library,
// the tick and the mixer directly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndmix.h"
#include "lib/snd/voice.h"
#include "tools/lib/soundbankwriter.h"

namespace sndtest {

struct FakeDriver {
  int32_t caps = 0x10000 | 0xF | 0x3E00;
  int32_t startresult = 0;
  uint32_t started = 0;  // the format the last start got
  int starts = 0, stops = 0;
};
inline FakeDriver gDrv;

inline int32_t fakecaps() { return gDrv.caps; }
inline int32_t fakestart(uint32_t fmt) {
  gDrv.starts++;
  gDrv.started = fmt;
  if (gDrv.startresult < 0) return gDrv.startresult;
  // What the binding does at start: the mixer and the reverb for the format.
  if (SNDmixinit(fmt, SNDvoiceend) != 0) return -8;
  SNDreverbinit(SNDmixrate());
  return 0;
}
inline int32_t fakestop() {
  gDrv.stops++;
  return 0;
}

// The patch play of the tests: region 0, the request's volume and pan, the
// region's envelope, priority and voice count.
inline int32_t testpatchplay(const SndItemRef& item, const SndPlayRequest* req) {
  const uint8_t* region = SNDpatchregion(item, 0);
  if (!region) return -1;
  SndRegion rg;
  SNDreadregion(region, &rg);
  SndPatch pt;
  SNDreadpatch(item.item, &pt);
  int32_t h = -1;
  SNDlock();
  const int32_t idx = SNDvoicealloc(rg.voicemask, rg.voices, rg.priority, &h);
  if (idx < 0) {
    SNDunlock();
    return idx;
  }
  SndVoice& v = gSnd.voices[idx];
  v.bankslot = req->bankslot;
  v.mode = pt.mode;
  v.fadestep = 0;
  v.fadelevel = v.fadetarget = (req->volume < 0 ? 127 : req->volume) * 65536;
  v.velocity = 127;
  v.pan = static_cast<uint8_t>(req->pan < 0 ? 64 : req->pan);
  v.panoffset = 64;
  v.panscale = 1;
  v.basepitch = static_cast<int16_t>(pt.tune + rg.tune);
  v.bendrange = static_cast<int16_t>(rg.bendrange * 100);
  v.bendctl = 64;
  v.reverbsend = rg.reverb;
  v.reverbctl = 127;
  v.volcurve = v.pancurve = v.bendcurve = nullptr;
  v.volmod = v.pitchmod = nullptr;
  v.envelope = SNDregiontable(item, region, 36, 8u * rg.segments);
  v.envsegments = rg.segments;
  v.envindex = 0;
  v.envticks = v.envelope ? static_cast<int32_t>(v.envelope[0] | (v.envelope[1] << 8) |
                                                 (v.envelope[2] << 16) | (v.envelope[3] << 24))
                          : 0x7FFFFFFF;
  if (v.envticks < 0) v.envticks = 0x7FFFFFFF;
  v.envlevel = (v.envelope ? v.envelope[4] : 127) * 65536;
  v.envstep = 0;
  SNDvoicepitch(idx);
  const int32_t vol = SNDvoicegain(idx);
  const int32_t r = SNDstarttemplate(item, region, pt.mode, idx, v.pan, vol, v.pitch, 0);
  if (r < 0) {
    SNDvoiceend(idx);
    SNDunlock();
    return r;
  }
  SNDunlock();
  return h;
}

inline SndRegionSpec constregion(int16_t value, int32_t frames, int32_t loopend = 0) {
  SndRegionSpec r;
  r.bendrange = 0;
  r.tmpl.bits = 16;
  r.tmpl.channels = 1;
  r.tmpl.rate = 22050;
  r.tmpl.count = frames;
  r.tmpl.loopstart = loopend > 0 ? 0 : -1;
  r.tmpl.loopend = loopend;
  r.tmpl.data = pcm16bytes(std::vector<int16_t>(static_cast<size_t>(frames), value));
  return r;
}

inline SndPatchSpec patch(SndRegionSpec r, int16_t tune = 0) {
  SndPatchSpec p;
  p.tune = tune;
  p.regions.push_back(std::move(r));
  return p;
}

// Library started on the fake driver at 16-bit stereo, 22050 Hz.
class SndLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDrv = FakeDriver{};
    static const SndDriverHooks dh{fakecaps, fakestart, fakestop};
    SNDsetdriverhooks(&dh);
    static const SndPlayHooks ph{testpatchplay, nullptr};
    SNDsetplayhooks(&ph);
    gSnd.handlecounter = 0;
    gSnd.groupcounter = 0;
    gSnd.effect = SndEffectUnit{};
    ASSERT_EQ(SNDinit(-1, 0), 0);
  }
  void TearDown() override {
    SNDshutdown();
    SNDsetdriverhooks(nullptr);
    SNDsetplayhooks(nullptr);
  }

  // Registers a bank of the items and returns its slot.
  int32_t bank(std::vector<SndBankItem> items) {
    SndBankSpec spec;
    spec.items = std::move(items);
    images_.push_back(writesoundbank(spec));
    int32_t id = -1;
    EXPECT_GE(SNDregisterbankimage(&id, images_.back().data(), images_.back().size()), 0);
    return id;
  }

  int32_t play(int32_t slot, int32_t item, int8_t volume = 127, int8_t pan = 64) {
    SndPlayRequest req;
    SNDinitrequest(&req);
    req.bankslot = static_cast<uint8_t>(slot);
    req.sample = item;
    req.volume = volume;
    req.pan = pan;
    return SNDplaybank(&req);
  }

  // Mixes frames of 16-bit stereo output.
  static std::vector<int16_t> mix(int32_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2 + 512, 0x1234);
    SNDmixfill(out.data(), frames);
    out.resize(static_cast<size_t>(frames) * 2);
    return out;
  }

  std::vector<std::vector<uint8_t>> images_;
};

}  // namespace sndtest
