// Between a tournament's races: the track just raced is the one the main
// menu then steps over; the final page ends the tournament, its third item
// watching the replay; and the standings' speech (the clip for each of
// the first three places, one player's and split screen's players' own) is
// in every language's speech archive (a clip missing there plays nothing).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/handoff.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/results.h"
#include "frontend/common/stattool.h"
#include "frontend/common/tournament.h"
#include "game/common/gamesetup.h"
#include "game/common/replay.h"
#include "tests/frontend_common/fedata.h"
#include "lib/sys/mem.h"
#include "game/pc/speechdir.h"
#include "tools/lib/sounddata.h"

namespace {

TEST(TournamentTracks, TheTrackARaceMarkedIsSteppedOverOnTheMainMenu) {
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  const FeSettings saved = Front_gSettings;
  const int32_t track = GameSetup_gData.TRACK;
  // Each of the seven tracks raced after the one before it was chosen:
  // the race's track marked as the post-race checks mark it; then a step
  // right from the track before lands beyond the raced one.
  for (int32_t t = 1; t < 6; t++) {
    SCOPED_TRACE(t);
    Front_gSettings = FeSettings{};
    Front_gSettings.bytes[FeSettings_kRaceType] = 1;
    Tournament_Create();
    ASSERT_NE(Front_gTournament, nullptr);
    GameSetup_gData.TRACK = Front_TrackId(t);
    Tournament_MarkTrack(Stattool_StatIndexOfTrack(GameSetup_gData.TRACK));
    EXPECT_EQ(Tournament_RacesDone(), 1);
    Front_gSettings.bytes[FeSettings_kTrackIndex] = uint8_t(t - 1);
    MainMenu_QuickChange(1, 1);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kTrackIndex], t + 1);
    Tournament_End();
  }
  Front_gSettings = saved;
  GameSetup_gData.TRACK = track;
}

class TournamentFinal : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    ASSERT_EQ(Text_Load(0), 1);
    ASSERT_EQ(Font_LoadAll(), 5);
  }
};

TEST_F(TournamentFinal, LeavingEndsTheTournamentAndOnlyTheReplayItemWatchesTheReplay) {
  struct Case {
    int16_t item;
    intptr_t result;
    bool replay;
  } const cases[] = {{1, Menu_kBack, false}, {2, Menu_kGoRace, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Front_gSettings.bytes[FeSettings_kRaceType] = 1;
    Front_gSettings.bytes[FeSettings_kBonusCars] = 0;
    GameSetup_gData.commMode = 0;
    GameSetup_gData.mode = 0;
    Tournament_Create();
    MenuScreen* s = Menu_Screen(Menu_kTournamentFinal);
    s->current = c.item;
    type({{300, uint16_t(Menu_kKeyEnter)}}, true);
    EXPECT_EQ(Results_TournamentFinal(s), c.result);
    feeder.join();
    EXPECT_EQ(GameSetup_gData.mode == Replay_kPlayback, c.replay);
    EXPECT_EQ(Front_gTournament, nullptr);
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kRaceType], 0);
  }
  GameSetup_gData.mode = 0;
}

TEST(StandingsSpeech, EveryPlacesClipIsInEveryArchiveAndEachPlayerHasItsOwn) {
  std::set<std::string> distinct;
  for (int32_t standing = 0; standing < 3; standing++)
    for (int32_t player = -1; player <= 1; player++) {
      const char* clip = Results_StandingsClip(standing, player);
      ASSERT_NE(clip, nullptr) << standing << " " << player;
      EXPECT_EQ(clip[0], 'c') << clip;  // a clip of its own, not a numbered run
      distinct.insert(clip);
    }
  EXPECT_EQ(distinct.size(), 9u);
  EXPECT_EQ(Results_StandingsClip(3, -1), nullptr);
  EXPECT_EQ(Results_StandingsClip(-1, 0), nullptr);
  for (int32_t lang = 0; lang < 5; lang++) {
    SCOPED_TRACE(lang);
    const std::vector<uint8_t> archive = sounddata::speechArchive(lang);
    for (const std::string& clip : distinct) {
      int32_t offset = 0, size = 0;
      EXPECT_EQ(Feaudio_FindEntry(archive.data(), int32_t(archive.size()), clip.c_str(), &offset, &size), 1) << clip;
      EXPECT_GT(size, 0) << clip;
    }
  }
}

}  // namespace
