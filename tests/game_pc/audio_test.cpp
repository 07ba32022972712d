// The audio module: bank names, the output format the options ask for,
// the race's banks loaded from the demo tree, the music choice and files,
// the music cache; sound started on the capture driver.
#include "game/pc/audio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "frontend/common/fesettings.h"
#include "game/common/gamesetup.h"
#include "game/pc/racesfx.h"
#include "lib/snd/sndmusic.h"
#include "lib/snd/sndstream.h"
#include "tests/game_pc/soundcapture.h"
#include "tools/lib/fileio.h"
#include "tools/lib/sounddata.h"

namespace {

TEST(AudioNames, CarBanksBySetAndLanguage) {
  // A nonzero set becomes the first letter of the name, and with 'w' a language letter may follow:
  // id 3, set 'w', language 2 gives "wFgt90f", while language 5 adds nothing to "wmust".
  struct Case {
    int32_t id;
    char set;
    int32_t language;
    const char* name;  // null: no bank
  } cases[] = {
      {0, 0, 0, "MacF1"},     {11, 0, 0, "isd112i"},  {11, 'o', 0, "oisd112"}, {11, 's', 0, "sisd112"},
      {3, 'w', 2, "wFgt90f"}, {5, 'w', 5, "wmust"},   {12, 'w', 1, "wbonusg"}, {14, 'w', 4, "wbonusi"},
      {43, 0, 0, "trex"},     {43, 's', 0, "strex"},  {41, 0, 0, "crate"},     {18, 0, 0, "putt"},
      {29, 's', 0, "sputt"},  {37, 0, 0, "truck"},    {16, 0, 0, "limo"},      {17, 's', 0, "slimo"},
      {20, 'o', 0, "oMacF1"}, {15, 0, 0, nullptr},    {20, 'w', 0, nullptr},   {-1, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The buffer starts out non-empty; for a case without a bank just the return value is checked,
    // not what is left in it.
    char out[32] = "x";
    EXPECT_EQ(Audio_CarBankName(c.id, c.set, c.language, out, sizeof out), c.name != nullptr) << c.id << c.set;
    if (c.name) {
      EXPECT_STREQ(out, c.name) << c.id << c.set;
    }
  }
  char out[32];
  // Here the language adds three letters, not the single one of the car banks, and language 5 gets
  // "eng".
  Audio_LanguageBankName("cnt", 1, out, sizeof out);
  EXPECT_STREQ(out, "cntger");
  Audio_LanguageBankName("spch", 5, out, sizeof out);
  EXPECT_STREQ(out, "spcheng");
}

TEST(AudioNames, MusicChoiceAndTheRandomTable) {
  // This test has no fixture to restore the settings, so it keeps a copy and puts it back at the
  // end.
  const FeSettings saved = Front_gSettings;
  // Indexed by the option minus one, so option 1 gives piece 9 and option 16 gives piece 8. Pieces
  // 1 and 10 are not in the table.
  static const int32_t kChoices[16] = {9, 0, 11, 2, 13, 4, 14, 5, 12, 3, 15, 6, 16, 7, 17, 8};
  // Option 0 keeps the piece the caller passes in.
  FeSettings_SetByte(Front_gSettings, FeSettings_kMusicChoice, 0);
  EXPECT_EQ(Audio_ChooseMusic(6), 6);
  for (int32_t c = 1; c <= 16; ++c) {
    FeSettings_SetByte(Front_gSettings, FeSettings_kMusicChoice, uint8_t(c));
    EXPECT_EQ(Audio_ChooseMusic(6), kChoices[c - 1]) << c;
  }
  // A new piece at every start: the table's next byte each time.
  FeSettings_SetByte(Front_gSettings, FeSettings_kMusicChoice, 17);
  // Starting at 250 makes ten steps cross the end of the byte: the sixth wraps from 255 to 0 and
  // the last leaves the position at 4.
  Sfx_gRandomPos = 250;
  for (int32_t i = 1; i <= 10; ++i) {
    // The position moves on before the read, so the first byte used is at 251, not 250. The byte
    // modulo 16 then picks from the same table as the fixed options.
    EXPECT_EQ(Audio_ChooseMusic(6), kChoices[Sfx_gRandomTable[uint8_t(250 + i)] % 16]);
    EXPECT_EQ(Sfx_gRandomPos, uint8_t(250 + i));
  }
  Front_gSettings = saved;
}

class AudioModule : public capture::SoundSuite {
 protected:
  static void SetUpTestSuite() { setUpSuite(false); }
  void SetUp() override {
    SoundSuite::SetUp();
    setup_ = GameSetup_gData;
  }
  // The stream and the banks are released before the base class tears down. The style is reset
  // because the cache test sets it to 1, which would change the piece chosen in later tests.
  void TearDown() override {
    Audio_FreeMusicStream();
    Audio_FreeBanks();
    GameSetup_gData = setup_;
    gMusicStyle = 0;
    SoundSuite::TearDown();
  }
  static std::string audioPath(const char* name) { return dir_->path(std::string(sounddata::kMusicFolder) + "/" + name); }
  GameSetup setup_{};
};

TEST_F(AudioModule, OutputFormatFromTheOptionsAndTheDevice) {
  struct Case {
    uint8_t eightBit, mono;
    int32_t caps;
    // The low bits give sample size and channels, the high ones the rate. Clearing 0x4 from the
    // caps removes 16-bit mono, so that request becomes 0x808; clearing 0x800 moves the last case
    // to another rate, and its 8-bit mono request is dropped as well.
    uint32_t started;
  } cases[] = {
      {0, 0, 0x3E0F, 0x808}, {0, 1, 0x3E0F, 0x804}, {1, 0, 0x3E0F, 0x802}, {1, 1, 0x3E0F, 0x801},
      // Without mono 16-bit output, or without 22050 Hz, the library chooses.
      {0, 1, 0x3E0B, 0x808}, {1, 1, 0x360F, 0x1008},
  };
  for (const Case& c : cases) {
    set(FeSettings_kEightBitSound, c.eightBit);
    set(FeSettings_kMonoSound, c.mono);
    // The second argument is what the driver's start returns; 0 lets it succeed.
    capture::entries().setcaps(c.caps, 0);
    ASSERT_TRUE(capture::startSound(false));
    EXPECT_EQ(capture::entries().format(), c.started) << std::hex << c.caps;
    // The format is settled at start, so sound has to stop before the next case can get its own.
    capture::stopSound();
  }
}

TEST_F(AudioModule, TheAudioOptionsRestartSoundInTheirFormat) {
  ASSERT_TRUE(capture::startSound(false));
  // The driver counts its starts, so a higher count proves the device was really restarted and not
  // just left running.
  const int32_t starts = capture::entries().starts();
  EXPECT_EQ(Audio_ReinitSound(1, 1, 0x13E0F, 0), 0);
  EXPECT_TRUE(gSnd.started);
  EXPECT_GT(capture::entries().starts(), starts);
  EXPECT_EQ(capture::entries().format(), 0x801u);
  // A restart that fails turns sound off.
  capture::entries().setcaps(0x3E0F, -1);
  // The caps are still complete here; the failure comes from the driver's start returning -1.
  EXPECT_LT(Audio_ReinitSound(0, 0, 0x13E0F, 0), 0);
  // The flags are added up, so a single one left at 1 fails the check.
  EXPECT_EQ(Audio_gSfxOn + Audio_gMusicOn + Audio_gSpeechOn, 0);
}

TEST_F(AudioModule, AFailedStartLeavesSoundOffForTheSession) {
  // The driver will offer its formats as usual but return -18 from the start.
  capture::entries().setcaps(0x3E0F, -18);
  EXPECT_FALSE(capture::startSound(false));
  EXPECT_EQ(Audio_gSfxOn, 0);
  EXPECT_EQ(Audio_gMusicOn, 0);
  EXPECT_EQ(Audio_gSpeechOn, 0);
  // From here on, the calls run with sound off: no bank may get an id, an effect must return a
  // negative value, and the calls without a check simply have to return.
  Sfx_LoadRaceBanks();
  for (int32_t slot = 0; slot < Audio_kBankSlots; ++slot) EXPECT_EQ(Audio_BankId(slot), -1);
  Audio_CreateMusicStream(100);
  Audio_StartRaceMusic(3, 100);
  Audio_FadeOutMusic();
  EXPECT_LT(Sfx_PlayEffect(0, 0, 64, 127, 64), 0);
  Sfx_UpdateRaceSound();
  Sfx_ShutdownRaceSound();
}

TEST_F(AudioModule, EveryRaceBankTheGameAsksForIsInTheDemoTree) {
  ASSERT_TRUE(capture::startSound(false));
  GameSetup& g = GameSetup_gData;
  g.TRACK = demotree::kTrack;
  g.NUMCARS = 2;
  g.LOCALCAR = 0;
  const int32_t ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 40, 43};
  for (int32_t split = 0; split <= 1; ++split)
    for (int32_t language = 0; language < 6; ++language)
      for (int32_t id : ids) {
        g.commMode = split ? GameSetup_kSplitScreen : GameSetup_kNoComm;
        g.LANGUAGE = language;
        g.cars[0].carType = id;
        // The remainder keeps the second car within 0 to 14, ids that have a voice bank: id 16
        // gives 8 and id 43 gives 5. Slot Voice2 is therefore wanted in every split screen round.
        g.cars[1].carType = (id + 7) % 15;
        // Nothing is freed between rounds, so a load must also empty slots the new setup doesn't
        // use. Going from id 14 to 16, the voice slot has to return to -1.
        Sfx_LoadRaceBanks();
        for (int32_t slot = 0; slot < Audio_kBankSlots; ++slot) {
          // Two slots may be empty: the first voice for ids from 15 up, and the second voice
          // without split screen.
          const bool wanted = !(slot == Audio_kSlotVoice && id >= 15) && !(slot == Audio_kSlotVoice2 && !split);
          EXPECT_EQ(Audio_BankId(slot) >= 0, wanted) << "slot " << slot << " car " << id << " language " << language
                                                      << " split " << split;
        }
        EXPECT_EQ(Sfx_gCountdownBank, Audio_BankId(Audio_kSlotCountdown));
      }
  // A bank whose file is missing leaves its slot empty; playing from it
  // fails quietly.
  g.commMode = GameSetup_kNoComm;
  g.TRACK = 5;
  Sfx_LoadRaceBanks();
  EXPECT_EQ(Audio_BankId(Audio_kSlotAmbience), -1);
  // One missing file must not stop the other banks from loading.
  EXPECT_GE(Audio_BankId(Audio_kSlotGeneral), 0);
  EXPECT_LT(Sfx_PlayEffect(Sfx_Bank(Audio_kSlotAmbience), 0, 64, 127, 64), 0);
  Sfx_PlaySlot(Sfx_kRowAmbience, 4, 64, 127, 64);
  // A voice of -1 means the row has nothing playing.
  EXPECT_EQ(Sfx_gState.rows[Sfx_kRowAmbience].voice, -1);
  EXPECT_GE(Sfx_PlayEffect(Sfx_Bank(Audio_kSlotGeneral), 5, 64, 127, 64), 0);
}

TEST_F(AudioModule, ShowAlternatesItsTwoFilesAndNinetyNineIsPieceZero) {
  ASSERT_TRUE(capture::startSound(false));
  Audio_CreateMusicStream(100);
  // The names hold a path, so just the tail is compared. The length check keeps the pointer from
  // going before the start of a shorter string.
  auto endsWith = [](const char* s, const char* tail) {
    const size_t a = std::strlen(s), b = std::strlen(tail);
    return a >= b && std::strcmp(s + a - b, tail) == 0;
  };
  // Plain music: "show", then "show2".
  set(FeSettings_kInteractiveMusic, 0);
  Audio_PlayAsfMusic(18, 100);
  EXPECT_TRUE(endsWith(gSndStream.lastname, "show.asf")) << gSndStream.lastname;
  EXPECT_EQ(Audio_gPlainMusic, 1);
  Audio_PlayAsfMusic(18, 100);
  EXPECT_TRUE(endsWith(gSndStream.lastname, "show2.asf")) << gSndStream.lastname;
  // The front end's interactive music starts with the second.
  set(FeSettings_kInteractiveMusic, 1);
  // The last plain play was already show2, so this start is not simply the next turn of the plain
  // order.
  Audio_StartFrontEndMusic(18, 100);
  EXPECT_TRUE(endsWith(gSndMusic.name, "show2.mus")) << gSndMusic.name;
  EXPECT_EQ(Audio_gPlainMusic, 0);
  EXPECT_TRUE(gSndMusic.accepted);
  Audio_StartFrontEndMusic(18, 100);
  EXPECT_TRUE(endsWith(gSndMusic.name, "show.mus")) << gSndMusic.name;
  Audio_StopMusic();
  EXPECT_FALSE(gSndMusic.accepted);
  EXPECT_EQ(gSndStream.reader, nullptr);
  // Index 99 plays piece 0 and marks no piece playing.
  std::vector<uint8_t> asf;
  ASSERT_TRUE(readfile(audioPath("pacrock.asf").c_str(), &asf));
  // Piece 0's file is made from another piece's bytes, as only the name opened matters. It is
  // removed at the end because the suite's tests share the folder.
  ASSERT_TRUE(writefile(audioPath("pionrock.asf").c_str(), asf));
  set(FeSettings_kInteractiveMusic, 0);
  Audio_PlayAsfMusic(99, 100);
  EXPECT_TRUE(endsWith(gSndStream.lastname, "pionrock.asf")) << gSndStream.lastname;
  EXPECT_EQ(Audio_gMusicPlaying, 0);
  Audio_PlayAsfMusic(3, 100);
  // An ordinary piece sets the mark again, so the 0 above came from index 99.
  EXPECT_EQ(Audio_gMusicPlaying, 1);
  std::filesystem::remove(audioPath("pionrock.asf"));
}

TEST_F(AudioModule, MusicCacheIsReservedFilledAndDeleted) {
  set(FeSettings_kInteractiveMusic, 1);
  const std::string cache = dir_->path("GameData/TmpTrk/temp.mus");
  // An old read-only copy goes.
  ASSERT_TRUE(writefile(cache.c_str(), {1, 2, 3}));
  chmod(cache.c_str(), 0444);
  Audio_ReserveMusicCache();
  // The reserved size is 15 MiB, far from the three bytes written above, so the old file was
  // really replaced.
  EXPECT_EQ(std::filesystem::file_size(cache), 0xF00000u);
  // The tech piece with the tech style.
  gMusicStyle = 1;
  Audio_CacheMusic(3);
  std::vector<uint8_t> copy, source;
  ASSERT_TRUE(readfile(cache.c_str(), &copy));
  ASSERT_TRUE(readfile(audioPath("pactech.mus").c_str(), &source));
  // Comparing the vectors compares their lengths too, so nothing of the reserved space may remain
  // after the copy.
  EXPECT_EQ(copy, source);
  Audio_DeleteMusicCache();
  EXPECT_FALSE(std::filesystem::exists(cache));
  // Nothing without interactive music, or in remote mode.
  set(FeSettings_kInteractiveMusic, 0);
  Audio_ReserveMusicCache();
  Audio_CacheMusic(3);
  EXPECT_FALSE(std::filesystem::exists(cache));
  set(FeSettings_kInteractiveMusic, 1);
  set(FeSettings_kRemote, 1);
  // Interactive music is on again here, so the remote setting alone must prevent the copy.
  Audio_CacheMusic(3);
  EXPECT_FALSE(std::filesystem::exists(cache));
}

}  // namespace
