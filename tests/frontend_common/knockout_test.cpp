// The knockout's result pages: the speech for what the race did to the
// humans, the race link's step between machines, and the pages' keys run
// through their own frame loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "frontend/common/menu.h"
#include "frontend/common/postrace.h"
#include "frontend/common/results.h"
#include "frontend/common/screens.h"
#include "game/common/gamesetup.h"
#include "lib/comm/packet.h"
#include "lib/sys/timer.h"
#include "tests/frontend_common/fedata.h"

namespace {

using Packet = std::vector<uint8_t>;
std::vector<Packet> g_sent;
// What the other machine does when this one sends (may be null).
void (*g_answer)(const Packet&) = nullptr;

void recordsend(CommConn*, const void* data, int32_t length) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  g_sent.emplace_back(b, b + length);
  if (g_answer) g_answer(g_sent.back());
}
void nocheckpoint(int32_t, int32_t) {}

const Packet kReady = {3, 0, 2, 0}, kGo = {3, 0, 1, 0}, kQuit = {3, 0, 22, 0};

// A racer of a fixture: place (0 none) and finished or not; the first
// `players` racers are the humans.
struct Racer {
  int32_t position;
  bool finished;
};

class Knockout : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    ASSERT_EQ(Text_Load(0), 1);
    ASSERT_EQ(Font_LoadAll(), 5);
    config = dir.path("");
    PathTable[25] = config.c_str();  // the series' end saves the settings
    savedsetup = GameSetup_gData;
    g_sent.clear();
    g_answer = nullptr;
    PACKET_gLinkHooks = {recordsend, nocheckpoint};
    std::memset(cars, 0, sizeof cars);
    Front_gPassStats = cars;
    Front_gPassStatsRecordSize = int32_t(sizeof(carObj));
    Front_BeginKnockout();
  }
  void TearDown() override {
    Front_EndKnockout();
    Front_gPassStats = nullptr;
    Front_gPassStatsCount = 0;
    PACKET_gLinkHooks = {};
    PACKET_ResetLink(1);
    std::memset(gPlayerCheckpoint, 0, sizeof gPlayerCheckpoint);
    std::memset(gPlayerStatus, 0, sizeof gPlayerStatus);
    gHostCheckpoint = 0;
    GameSetup_gData = savedsetup;
    FrontEndLoop::TearDown();
  }
  // The race as the post-race copy holds it, and the knockout's slots.
  void race(int32_t comm, int32_t players, const std::vector<Racer>& racers, int32_t local = 0) {
    GameSetup& g = GameSetup_gData;
    g.mode = 0;
    g.commMode = comm;
    g.RACETYPE = 2;
    g.LOCALCAR = local;
    g.NUMPLAYERRACECARS = players;
    g.NUMOPPONENTRACECARS = int32_t(racers.size()) - players;
    g.NUMLAPS = 2;
    Front_gSettings.bytes[FeSettings_kCommMode] = uint8_t(comm);
    Front_gSettings.bytes[FeSettings_kRaceType] = 2;
    for (size_t i = 0; i < racers.size(); i++) {
      carObj& c = cars[i];
      c.flags = uint8_t(Cars_kRacer | (int32_t(i) < players ? Cars_kHuman : 0));
      c.position = racers[i].position;
      c.status = racers[i].finished ? 2 : 1;
      c.lapStartTick = 1000 + 100 * racers[i].position;
      g.cars[i].carType = 1;
    }
    Front_gPassStatsCount = int32_t(racers.size());
    Postrace_PrepareResults();
  }
  static void slots(const std::vector<int>& in) {
    for (int32_t s = 0; s < 9; s++) {
      Front_gKnockout[2 * s] = uint8_t(s < int32_t(in.size()) ? in[size_t(s)] : 1);
      Front_gKnockout[2 * s + 1] = 0;
    }
  }
  static bool in(int32_t slot) { return Front_gKnockout && Front_gKnockout[2 * slot]; }
  static void name(int32_t racer, const char* text) {
    std::memset(FeSettings_RacerName(Front_gSettings, racer), 0, FeSettings_kNameSize);
    std::memcpy(FeSettings_RacerName(Front_gSettings, racer), text, std::strlen(text));
  }
  static void playername(int32_t player, const char* text) {
    std::memset(FeSettings_PlayerName(Front_gSettings, player), 0, FeSettings_kNameSize);
    std::memcpy(FeSettings_PlayerName(Front_gSettings, player), text, std::strlen(text));
  }
  static std::string racername(int32_t racer) {
    return std::string(reinterpret_cast<const char*>(FeSettings_RacerName(Front_gSettings, racer)),
                       strnlen(reinterpret_cast<const char*>(FeSettings_RacerName(Front_gSettings, racer)),
                               FeSettings_kNameSize));
  }
  static std::string playernameof(int32_t player) {
    return std::string(FeSettings_PlayerName(Front_gSettings, player),
                       strnlen(FeSettings_PlayerName(Front_gSettings, player), FeSettings_kNameSize));
  }

  carObj cars[Postrace_kCars];
  GameSetup savedsetup;
  std::string config;
};

TEST_F(Knockout, TheSpeechFollowsWhoWonWhoStayedAndWhoWentOut) {
  struct Case {
    const char* what;
    int32_t comm, players, local;
    std::vector<Racer> racers;
    std::vector<int> slots;  // after the race's elimination
    bool playerTwoAlone;
    const char* clip;
  } const cases[] = {
      {"one player wins", 0, 1, 0, {{1, true}, {2, true}, {3, true}}, {1, 1, 0}, false, "c24"},
      {"one player stays in", 0, 1, 0, {{2, true}, {1, true}, {3, true}}, {1, 1, 0}, false, "c27"},
      {"one player out", 0, 1, 0, {{3, true}, {1, true}, {2, true}}, {0, 1, 1}, false, "c30"},
      {"one player quit", 0, 1, 0, {{0, false}, {1, true}, {2, true}}, {0, 0, 0}, false, "c30"},
      {"split: player one wins", 1, 2, 0, {{1, true}, {2, true}, {3, true}}, {1, 1, 0}, false, "c25"},
      {"split: player two wins", 1, 2, 0, {{3, true}, {1, true}, {2, true}}, {1, 1, 0}, false, "c26"},
      {"split: player one out", 1, 2, 0, {{3, true}, {2, true}, {1, true}}, {0, 1, 1}, false, "c31"},
      {"split: player two out", 1, 2, 0, {{2, true}, {3, true}, {1, true}}, {1, 0, 1}, false, "c32"},
      {"split: both stay in", 1, 2, 0, {{2, true}, {3, true}, {1, true}, {4, true}}, {1, 1, 1, 0}, false, "c33"},
      {"split, player one alone in", 1, 1, 0, {{2, true}, {1, true}, {3, true}}, {1, 0, 1, 0}, false, "c28"},
      {"split, player two alone in", 1, 1, 0, {{2, true}, {1, true}, {3, true}}, {0, 1, 1, 0}, true, "c29"},
      {"split, player two alone out", 1, 1, 0, {{3, true}, {1, true}, {2, true}}, {0, 0, 1, 1}, true, "c30"},
      {"split, player two alone wins", 1, 1, 0, {{1, true}, {2, true}, {3, true}}, {0, 1, 1, 0}, true, "c24"},
      {"network: this machine wins", 4, 3, 2, {{2, true}, {3, true}, {1, true}}, {1, 0, 1}, false, "c24"},
      {"network: another human wins", 4, 3, 2, {{1, true}, {3, true}, {2, true}}, {1, 0, 1}, false, "c27"},
      {"network: this machine out", 4, 3, 2, {{1, true}, {2, true}, {3, true}}, {1, 1, 0}, false, "c30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    race(c.comm, c.players, c.racers, c.local);
    slots(c.slots);
    const char* clip = Results_KnockoutClip(Postrace_gResults, Postrace_Racers(), c.playerTwoAlone);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, c.clip);
  }
}

// The system task standing in for the link's receiving side: the host's
// client says it is ready after a few passes.
int g_passes = 0;
int clientready(int32_t, int32_t) {
  if (++g_passes == 3) {
    PACKET_LockLink();
    gPlayerCheckpoint[1] = 2;
    PACKET_UnlockLink();
  }
  return 0;
}

TEST_F(Knockout, GoingOnOverTheLinkWaitsForTheOthersAndAnyQuitEndsTheSeries) {
  // Without a link there is nobody to wait for.
  race(1, 2, {{1, true}, {2, true}, {3, true}});
  EXPECT_EQ(Results_KnockoutLinkStep(0), Results_kLinkStay);
  EXPECT_EQ(Results_KnockoutLinkStep(1), Results_kLinkGoOn);
  EXPECT_TRUE(g_sent.empty());

  // A client says it is ready and goes on at the host's word.
  race(3, 2, {{1, true}, {2, true}, {3, true}}, 1);
  IsHost = 0;
  g_answer = [](const Packet& p) {
    if (p == kReady) gHostCheckpoint = 1;
  };
  EXPECT_EQ(Results_KnockoutLinkStep(0), Results_kLinkStay);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(Results_KnockoutLinkStep(1), Results_kLinkGoOn);
  EXPECT_EQ(g_sent, std::vector<Packet>{kReady});
  EXPECT_EQ(gHostCheckpoint, 0);  // taken

  // The host waits for every active client (a dropped one is not waited
  // for), then gives the word to all.
  g_sent.clear();
  g_answer = nullptr;
  race(4, 3, {{1, true}, {2, true}, {3, true}}, 0);
  IsHost = 1;
  gPlayers.count = 3;
  gPlayerStatus[2] = 2;
  g_passes = 0;
  addsystemtask(clientready, 1, 0);
  EXPECT_EQ(Results_KnockoutLinkStep(1), Results_kLinkGoOn);
  removesystemtask(clientready);
  EXPECT_GE(g_passes, 3);
  EXPECT_EQ(g_sent, std::vector<Packet>{kGo});
  EXPECT_EQ(gPlayerCheckpoint[1], 0);

  // A quit from another machine ends the series at the next frame.
  g_sent.clear();
  gPlayerCheckpoint[1] = 22;
  EXPECT_EQ(Results_KnockoutLinkStep(0), Results_kLinkOver);
  EXPECT_EQ(gPlayerCheckpoint[1], 0);
  IsHost = 0;
  gHostCheckpoint = 22;
  EXPECT_EQ(Results_KnockoutLinkStep(0), Results_kLinkOver);

  // A machine whose human is out cannot go on, and tells nobody it is ready.
  race(3, 2, {{2, true}, {3, true}, {1, true}}, 1);
  slots({1, 0, 1});
  EXPECT_EQ(Results_KnockoutLinkStep(1), Results_kLinkOver);
  EXPECT_TRUE(g_sent.empty());

  // Esc while waiting gives up waiting; the page stays.
  slots({1, 1, 1});
  g_sent.clear();
  g_answer = [](const Packet&) { writekeyring(Menu_kKeyEsc, 0, 0); };
  EXPECT_EQ(Results_KnockoutLinkStep(1), Results_kLinkStay);
  EXPECT_EQ(g_sent, std::vector<Packet>{kReady});

  // The link lost while waiting ends it too.
  g_sent.clear();
  g_answer = [](const Packet&) { gLinkLost = 1; };
  EXPECT_EQ(Results_KnockoutLinkStep(1), Results_kLinkOver);
  EXPECT_EQ(g_sent, std::vector<Packet>{kReady});
}

TEST_F(Knockout, LeavingTheKnockoutIsAskedAndTellsTheLink) {
  MenuScreen* page = Menu_Screen(Menu_kKnockoutResults);
  // No: the page stays, and Esc then goes on to the next race with the
  // series kept.
  race(0, 1, {{2, true}, {1, true}, {3, true}});
  Postrace_ArmChecks();
  type({{50, Menu_kKeyDown}, {50, Menu_kKeyDown}, {50, Menu_kKeyDown}, {50, Menu_kKeyEnter}, {100, 'n'},
        {100, Menu_kKeyEsc}},
       true);
  EXPECT_EQ(Results_KnockoutResults(page), Menu_ScreenResult(Menu_Screen(Menu_kKnockoutFinal)));
  feeder.join();
  ASSERT_NE(Front_gKnockout, nullptr);
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kRaceType], 2);
  EXPECT_EQ(Postrace_gPending.knockout, 1);  // armed again for the next race
  EXPECT_TRUE(g_sent.empty());

  // Yes, in a linked knockout: the others are told and the series ends.
  race(3, 2, {{2, true}, {1, true}, {3, true}}, 1);
  Postrace_ArmChecks();
  IsHost = 0;
  type({{50, Menu_kKeyDown}, {50, Menu_kKeyDown}, {50, Menu_kKeyDown}, {50, Menu_kKeyEnter}, {100, 'y'}}, true);
  EXPECT_EQ(Results_KnockoutResults(page), Menu_kEndKnockout);
  feeder.join();
  EXPECT_EQ(g_sent, std::vector<Packet>{kQuit});
  EXPECT_EQ(Front_gKnockout, nullptr);
  EXPECT_EQ(Front_gSettings.bytes[FeSettings_kRaceType], 0);
  EXPECT_EQ(GameSetup_gData.RACETYPE, 0);
}

TEST_F(Knockout, InSplitScreenPlayerTwoTakesPlayerOnesPlaceOncePerSeries) {
  MenuScreen* page = Menu_Screen(Menu_kKnockoutResults);
  name(0, "Ann");
  name(1, "Bob");
  playername(0, "Ann");
  playername(1, "Bob");
  // Player one last of four: out; player two in.
  race(1, 2, {{4, true}, {1, true}, {2, true}, {3, true}});
  slots({1, 1, 1, 1, 0, 0, 0, 0, 0});
  Postrace_ArmChecks();
  type({{50, Menu_kKeyEsc}}, true);
  EXPECT_NE(Results_KnockoutResults(page), 0);
  feeder.join();
  EXPECT_FALSE(in(0));
  EXPECT_TRUE(in(1));
  EXPECT_EQ(racername(0), "Bob");
  EXPECT_EQ(playernameof(0), "Bob");

  // The next race runs with player two alone as car 0; a name given meanwhile
  // to racer two is not carried over again.
  name(1, "Cy");
  race(1, 1, {{2, true}, {1, true}, {3, true}});
  Postrace_ArmChecks();
  type({{50, Menu_kKeyEsc}}, true);
  EXPECT_NE(Results_KnockoutResults(page), 0);
  feeder.join();
  EXPECT_TRUE(in(1));
  EXPECT_EQ(racername(0), "Bob");
  EXPECT_EQ(playernameof(0), "Bob");
}

TEST_F(Knockout, LeavingTheFinalOpensTheEighthTrackOnlyForTheWinner) {
  MenuScreen* page = Menu_Screen(Menu_kKnockoutFinal);
  struct Case {
    const char* what;
    int32_t comm, local, place;
    int16_t label;
    bool extra;
  } const cases[] = {
      {"won on one machine", 0, 0, 1, 733, true},
      {"second on one machine", 0, 0, 2, 733, false},
      {"won over the network", 4, 1, 1, 734, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!Front_gKnockout) Front_BeginKnockout();
    std::vector<Racer> racers = {{3, true}, {3, true}};
    racers[size_t(c.local)] = {c.place, true};
    racers[size_t(1 - c.local)] = {c.place == 1 ? 2 : 1, true};
    race(c.comm, c.comm ? 2 : 1, racers, c.local);
    GameSetup_gData.TRACK = 8;  // the series' last track
    Front_gSettings.bytes[FeSettings_kExtraTrack] = 0;
    Front_gSettings.bytes[FeSettings_kTrackIndex] = 7;
    Postrace_ArmChecks();
    type({{50, Menu_kKeyEnter}}, true);
    EXPECT_NE(Results_KnockoutFinal(page), 0);
    feeder.join();
    EXPECT_EQ(page->items[0]->text, c.label);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kExtraTrack] & 1, c.extra ? 1 : 0);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kTrackIndex], c.extra ? 7 : 0);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kRaceType], 0);
    EXPECT_EQ(GameSetup_gData.RACETYPE, 0);
    EXPECT_EQ(Front_gKnockout, nullptr);  // the series is over
    EXPECT_EQ(Postrace_gPending.knockout, 1);
  }
}

}  // namespace
