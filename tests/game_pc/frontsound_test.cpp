// The front end's sound played in time on the capture driver: music
// streams, interactive and plain, started and stopped on cue and steered
// by the intensity; the spoken clips, alone and in runs, with the music
// lowered under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "game/pc/speechdir.h"
#include "lib/snd/sndmusic.h"
#include "lib/snd/sndstream.h"
#include "tests/game_pc/soundcapture.h"
#include "tools/lib/bigwriter.h"

namespace {

TEST(SpeechDirectory, EntriesAreFoundInsideTheDirectoryOnly) {
  std::vector<uint8_t> big;
  std::string why;
  ASSERT_TRUE(buildbigfile(BigForm::bigf, {{"c01", {1, 2, 3}}, {"s10", {4, 5}}, {"nil", {}}}, &big, &why)) << why;
  const int32_t dir = int32_t(bigdirectorysize(BigForm::bigf, {{"c01", {}}, {"s10", {}}, {"nil", {}}}));
  int32_t offset = -1, size = -1;
  ASSERT_EQ(Feaudio_FindEntry(big.data(), dir, "s10", &offset, &size), 1);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(big[size_t(offset)], 4);
  EXPECT_EQ(Feaudio_FindEntry(big.data(), dir, "c01", &offset, &size), 1);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(Feaudio_FindEntry(big.data(), dir, "nil", &offset, &size), 0);  // empty
  EXPECT_EQ(Feaudio_FindEntry(big.data(), dir, "s11", &offset, &size), 0);  // missing
  // Cut anywhere, the directory ends the search before its bytes do.
  for (int32_t cut = 0; cut < dir; ++cut) {
    std::vector<uint8_t> part(big.begin(), big.begin() + cut);
    Feaudio_FindEntry(part.data(), cut, "s10", &offset, &size);
  }
  EXPECT_EQ(Feaudio_FindEntry(nullptr, dir, "s10", &offset, &size), 0);
}

class FrontSound : public capture::SoundSuite {
 protected:
  static void SetUpTestSuite() { setUpSuite(true); }
  void SetUp() override {
    SoundSuite::SetUp();
    ASSERT_TRUE(capture::startSound(true));
    Audio_CreateFrontEndMusicStream();
  }
  void TearDown() override {
    Feaudio_CloseSpeech();
    Audio_FreeMusicStream();
    SoundSuite::TearDown();
  }
};

TEST_F(FrontSound, InteractiveMusicPlaysFollowsTheIntensityAndStops) {
  set(FeSettings_kInteractiveMusic, 1);
  Audio_StartFrontEndMusic(18, 110);
  ASSERT_TRUE(gSndMusic.accepted);
  EXPECT_TRUE(until([] { return recentLevel(250) > 0.02; }, 4000)) << "no music";
  // Full intensity: after the intro the map's full section plays.
  SNDpathsetlevel(100);
  EXPECT_TRUE(until([] { return gSndMusic.current == 4 || gSndMusic.current == 7; }, 8000)) << gSndMusic.current;
  Audio_StopMusic();
  run(300);
  EXPECT_LT(recentLevel(200), 0.001);
  EXPECT_EQ(gSndStream.reader, nullptr);
}

TEST_F(FrontSound, PlainMusicPlaysAndFadesOut) {
  set(FeSettings_kInteractiveMusic, 0);
  Audio_StartFrontEndMusic(3, 110);
  EXPECT_EQ(Audio_gPlainMusic, 1);
  EXPECT_TRUE(until([] { return recentLevel(250) > 0.02; }, 4000)) << "no music";
  Audio_FadeOutMusic();
  EXPECT_EQ(SNDstreamlevel(), 0);
  run(200);
  EXPECT_LT(recentLevel(150), 0.001);
}

TEST_F(FrontSound, ClipsPlayAloneOrInRunsWithTheMusicLowered) {
  gMusicLevelFrontEnd = 100;
  gSfxLevel = 127;
  set(FeSettings_kInteractiveMusic, 0);
  Audio_StartFrontEndMusic(3, gMusicLevelFrontEnd);
  ASSERT_TRUE(until([] { return SNDstreamlevel() >= 99; }, 4000));
  ASSERT_NE(Feaudio_OpenSpeech(0), nullptr);
  // A run: s10, s11, s12 one after another, then the end (there is no s13).
  Feaudio_PlayClip("s10");
  std::vector<std::string> heard;
  int32_t lowest = 127;
  double loudest = 0;
  ASSERT_TRUE(until(
      [&] {
        const int32_t busy = Feaudio_Service();
        const std::string clip = Feaudio_CurrentClip();
        if (!clip.empty() && (heard.empty() || heard.back() != clip)) heard.push_back(clip);
        lowest = std::min(lowest, SNDstreamlevel());
        if (!clip.empty()) loudest = std::max(loudest, recentLevel(40));
        return !busy;
      },
      8000));
  EXPECT_EQ(heard, (std::vector<std::string>{"s10", "s11", "s12"}));
  EXPECT_LE(lowest, gMusicLevelFrontEnd / 4 + 1);
  EXPECT_GT(loudest, 0.03);
  // The music comes back up after the speech.
  EXPECT_TRUE(until([] { return SNDstreamlevel() >= 99; }, 3000)) << SNDstreamlevel();

  // A clip beginning with "c" plays alone; a missing one plays nothing.
  heard.clear();
  Feaudio_PlayClip("c01");
  ASSERT_TRUE(until(
      [&] {
        const int32_t busy = Feaudio_Service();
        const std::string clip = Feaudio_CurrentClip();
        if (!clip.empty() && (heard.empty() || heard.back() != clip)) heard.push_back(clip);
        return !busy;
      },
      5000));
  EXPECT_EQ(heard, (std::vector<std::string>{"c01"}));
  Feaudio_PlayClip("zz9");
  EXPECT_EQ(Feaudio_Service(), 0);
  EXPECT_STREQ(Feaudio_CurrentClip(), "");
}

TEST_F(FrontSound, SpeechCanBeStoppedAndSpeaksWithoutEffectsSilently) {
  ASSERT_NE(Feaudio_OpenSpeech(0), nullptr);
  Feaudio_PlayClip("s10");
  ASSERT_TRUE(until([] { return Feaudio_Service() && Feaudio_CurrentClip()[0]; }, 3000));
  Feaudio_StopSpeech();
  EXPECT_EQ(Feaudio_Service(), 0);
  EXPECT_STREQ(Feaudio_CurrentClip(), "");
  run(200);
  EXPECT_LT(recentLevel(100), 0.001);
  // With the effects level at 0 the clip plays, at volume 0, and the music
  // keeps its level.
  gSfxLevel = 0;
  gMusicLevelFrontEnd = 100;
  set(FeSettings_kInteractiveMusic, 0);
  Audio_StartFrontEndMusic(3, 100);
  ASSERT_TRUE(until([] { return SNDstreamlevel() >= 99; }, 4000));
  Feaudio_PlayClip("c02");
  bool played = false;
  ASSERT_TRUE(until(
      [&] {
        const int32_t busy = Feaudio_Service();
        played = played || Feaudio_CurrentClip()[0];
        EXPECT_GE(SNDstreamlevel(), 99);
        return !busy;
      },
      5000));
  EXPECT_TRUE(played);
}

TEST_F(FrontSound, SwedishSpeaksEnglishAndAMissingArchiveNothing) {
  EXPECT_NE(Feaudio_OpenSpeech(5), nullptr);
  Feaudio_CloseSpeech();
  const char* saved = PathTable[26];
  PathTable[26] = "/nonexistent/";
  EXPECT_EQ(Feaudio_OpenSpeech(0), nullptr);
  Feaudio_PlayClip("c01");
  EXPECT_EQ(Feaudio_Service(), 0);
  PathTable[26] = saved;
}

}  // namespace
