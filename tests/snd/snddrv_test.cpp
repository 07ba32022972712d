// The driver binding: the built module bound, started on the window thread
// and served by the timer until the mixer's fill runs; test modules of
// another version or without an export refused and unloaded.
#include "lib/snd/snddrv.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndmix.h"
#include "lib/snd/sndplay.h"
#include "tests/snd/sndfixture.h"
#include "tests/sys/fixtures.h"

extern "C" __attribute__((visibility("default"))) void fakeisnd_note(const char* entry, const char* value);

namespace {

// What the test drivers record, from whichever thread calls them.
std::mutex gRecordLock;
std::map<std::string, std::string> gRecord;

int count(const char* entry) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  auto it = gRecord.find(entry);
  return it == gRecord.end() ? 0 : std::atoi(it->second.c_str());
}

std::string value(const char* entry) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  auto it = gRecord.find(entry);
  return it == gRecord.end() ? "" : it->second;
}

void clearcounts() {
  std::lock_guard<std::mutex> hold(gRecordLock);
  gRecord.clear();
}

}  // namespace

void fakeisnd_note(const char* entry, const char* value) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  std::string& v = gRecord[entry];
  v = value ? value : std::to_string(std::atoi(v.c_str()) + 1);
}

namespace {

// The tick count, which the timer thread's serve moves under the lock.
int32_t tickcount() {
  SNDlock();
  const int32_t n = gSnd.tickcounter;
  SNDunlock();
  return n;
}

bool resident(const char* path) {
  void* m = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (m) dlclose(m);
  return m != nullptr;
}

class DriverBinding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    opentestwindow();
    inittimer(100);
  }
  static void TearDownTestSuite() {
    stoptimer();
    closemainwindow();
  }
  void SetUp() override {
    ASSERT_NE(displayctx.window, nullptr);
    clearcounts();
    SNDinstalldriver();
    SNDinstallplay();
    gSnd.effect = SndEffectUnit{};
  }
  void TearDown() override {
    if (gSnd.started) SNDshutdown();
    SNDfreedriver();
    SNDsetdriverpath(nullptr);
    SNDsetdriverhooks(nullptr);
    SNDsetplayhooks(nullptr);
  }
};

TEST_F(DriverBinding, BuiltModulePlaysAVoiceThroughItsFillCallback) {
  SNDsetdriverpath(XUNSND_SO);
  // SDL's output takes every sample format and rate; the game adds the
  // device bit.
  EXPECT_EQ(SNDgetcaps(), 0x13E0F);
  EXPECT_TRUE(SNDdriverloaded());
  ASSERT_EQ(SNDinit(-1, 0), 0);
  EXPECT_EQ(SNDcurrentformat(), 0x808u);
  EXPECT_EQ(SNDmixrate(), 22050);

  // A one-shot of a tenth of a second: only the mixer's fill, run by the
  // driver's serve on the timer-service thread, can bring it to its end.
  SndBankSpec spec;
  spec.items.push_back(sndtest::patch(sndtest::constregion(1000, 2205)));
  std::vector<uint8_t> image = writesoundbank(spec);
  int32_t slot = -1;
  ASSERT_GE(SNDregisterbankimage(&slot, image.data(), image.size()), 0);
  SndPlayRequest req;
  SNDinitrequest(&req);
  req.bankslot = static_cast<uint8_t>(slot);
  req.sample = 0;
  const int32_t ticks = tickcount();
  const int32_t h = SNDplaybank(&req);
  ASSERT_GE(h, 0);
  const int32_t ch = SNDvoiceindex(h);
  ASSERT_GE(ch, 0);
  EXPECT_TRUE(eventually([&] {
    SNDlock();
    const bool ended = SNDvoicedone(h) == 1 && !SNDmixchannel(ch)->active;
    SNDunlock();
    return ended;
  }));
  // The tick callback runs with it, one before each hundredth of a second of output (the
  // tenth may start inside one).
  EXPECT_GE(tickcount(), ticks + 9);

  ASSERT_EQ(SNDshutdown(), 0);
  EXPECT_FALSE(SNDdriverloaded());
  const int32_t after = tickcount();
  sleepms(100);
  EXPECT_EQ(tickcount(), after) << "no serve after the stop";
}

TEST_F(DriverBinding, StartChecksRateTimerAndCaps) {
  SNDsetdriverpath(FAKEISND_FULL);
  // 8000 Hz is not offered.
  EXPECT_EQ(SNDstartdriver(0x101), -8);
  EXPECT_EQ(count("start"), 0);
  stoptimer();
  EXPECT_EQ(SNDstartdriver(0x801), -16);
  inittimer(100);
  EXPECT_EQ(count("start"), 0);
  ASSERT_EQ(SNDstartdriver(0x801), 0);
  EXPECT_EQ(count("start"), 1);
  EXPECT_EQ(value("format"), "0x801");
  EXPECT_EQ(SNDmixrate(), 22050);
  EXPECT_TRUE(eventually([] { return count("serve") > 0; }));
  // No error reporter: the driver shows its own.
  EXPECT_EQ(count("setfunctions"), 1);
  EXPECT_EQ(count("errorgiven"), 0);

  // Focus loss stops the output and regaining it restarts it as it was.
  sendwinmessage(plat::kMsgKillFocus, 0, 0, 0);
  sendwinmessage(plat::kMsgSetFocus, 0, 0, 0);
  EXPECT_TRUE(eventually([] { return count("start") == 2; }));
  EXPECT_EQ(count("stop"), 1);
  EXPECT_EQ(value("format"), "0x801");

  EXPECT_EQ(SNDstopdriver(), 0);
  EXPECT_EQ(count("stop"), 2);
  EXPECT_EQ(count("unload"), 1);
  const int serves = count("serve");
  sleepms(100);
  EXPECT_EQ(count("serve"), serves);
}

TEST_F(DriverBinding, RefusedModulesAreUnloadedAndNeverCalled) {
  const struct {
    const char* path;
    int32_t code;
    int versioncalls;
    int unloads;
  } kCases[] = {
      {FAKEISND_BADVERSION, -11, 1, 1},
      {FAKEISND_NOSERVE, -1, 1, 1},
      {"/nonexistent/xunsnd.so", -1, 0, 0},
  };
  // As in a fresh program, where no start has registered the window
  // handler yet: the stop that follows a failed start must not wait for it.
  setwinhandler(kMsgSoundDriver, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    clearcounts();
    SNDsetdriverpath(c.path);
    EXPECT_EQ(SNDgetcaps(), c.code);
    EXPECT_FALSE(SNDdriverloaded());
    EXPECT_FALSE(resident(c.path));
    // The library start fails the same way and comes back.
    EXPECT_EQ(SNDinit(-1, 0), c.code);
    EXPECT_FALSE(gSnd.started);
    EXPECT_EQ(count("version"), 3 * c.versioncalls);  // the caps here, then caps and start
    EXPECT_EQ(count("unload"), 3 * c.unloads);
    for (const char* e : {"setfunctions", "caps", "start", "stop", "serve"}) EXPECT_EQ(count(e), 0) << e;
  }
}

TEST_F(DriverBinding, StopWithoutAWindowUnloadsWithoutCallingStop) {
  SNDsetdriverpath(FAKEISND_FULL);
  ASSERT_EQ(SNDloaddriver(), 0);
  EXPECT_EQ(SNDloaddriver(), 0);
  EXPECT_EQ(count("version"), 1);
  closemainwindow();
  EXPECT_EQ(SNDstopdriver(), 0);
  EXPECT_EQ(count("stop"), 0);
  EXPECT_EQ(count("unload"), 1);
  EXPECT_FALSE(SNDdriverloaded());
  // Nor can it start without one.
  EXPECT_EQ(SNDstartdriver(0x808), -16);
  EXPECT_EQ(count("start"), 0);
  opentestwindow();
}

TEST_F(DriverBinding, SetFormatRestartsTheOutputAtTheNewRate) {
  SNDsetdriverpath(FAKEISND_FULL);
  EXPECT_EQ(SNDsetformat(0x2004), -10);  // not started
  ASSERT_EQ(SNDinit(-1, 0), 0);
  EXPECT_EQ(value("format"), "0x808");
  ASSERT_EQ(SNDsetformat(0x2004), 0);
  EXPECT_EQ(count("stop"), 1);
  EXPECT_EQ(count("start"), 2);
  EXPECT_EQ(value("format"), "0x2004");
  EXPECT_EQ(SNDmixrate(), 44100);
  // Two rate bits: the mixer and the driver get the same one.
  ASSERT_EQ(SNDsetformat(0x2804), 0);
  EXPECT_EQ(value("format"), "0x804");
  EXPECT_EQ(SNDmixrate(), 22050);
  // No rate: the output stays stopped.
  EXPECT_EQ(SNDsetformat(0x104), -8);
  EXPECT_EQ(count("stop"), 3);
  EXPECT_EQ(count("start"), 3);
}

TEST(DriverFormat, OutputRateFromTheFormatWord) {
  const struct {
    uint32_t format;
    int32_t rate;
  } kCases[] = {
      {0x808, 22050}, {0x408, 16000}, {0x1008, 32000}, {0x2008, 44100}, {0x208, 11025},
      {0x108, -8},    {0x8, -8},      {0x2C08, 22050}, {0x3608, 16000},
  };
  for (const auto& c : kCases) EXPECT_EQ(SNDformatrate(c.format), c.rate) << std::hex << c.format;
}

}  // namespace
