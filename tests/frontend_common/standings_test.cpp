// The tournament standings' speech: the clip for each of the first three
// places, one player's and split screen's players' own, is in every
// language's speech archive (a clip missing there plays nothing).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/common/results.h"
#include "game/pc/speechdir.h"
#include "tools/lib/sounddata.h"

namespace {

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
