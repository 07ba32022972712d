// The sound output stand-in: ring bounds and locks on the test device, and
// the SDL output taking bytes from the ring.
#include "platform/dsound.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel.h"

namespace {

TEST(Dsound, LocksStayInsideTheRingAndReachItAtUnlock) {
  plat::SoundTestDevice t;
  plat::sound_test_install(&t);
  plat::SoundDevice* d = nullptr;
  ASSERT_EQ(plat::sound_create(&d), plat::kSoundOk);
  plat::SoundBuffer* b = nullptr;
  ASSERT_TRUE(plat::sound_create_secondary(d, {22050, 2, 16}, 1024, &b));
  void* p = nullptr;
  EXPECT_FALSE(plat::sound_lock(b, 1000, 32, &p));  // past the end
  EXPECT_FALSE(plat::sound_lock(b, 0xFFFFFFF0u, 32, &p));
  EXPECT_FALSE(plat::sound_lock(b, 0, 0, &p));
  ASSERT_TRUE(plat::sound_lock(b, 992, 32, &p));
  void* q = nullptr;
  EXPECT_FALSE(plat::sound_lock(b, 0, 16, &q));  // one lock at a time
  std::memset(p, 0x5A, 16);                      // half written
  uint32_t bytes = 0;
  const uint8_t* ring = plat::sound_test_ring(b, &bytes);
  EXPECT_EQ(ring[992], 0);  // not before unlock
  ASSERT_TRUE(plat::sound_unlock(b));
  for (uint32_t i = 0; i < bytes; i++) ASSERT_EQ(ring[i], i >= 992 && i < 1008 ? 0x5A : 0) << i;
  EXPECT_FALSE(plat::sound_create_secondary(d, {22050, 2, 16}, 1022, &b));  // not whole frames
  EXPECT_EQ(plat::sound_release(d), 0);  // the buffer goes with it
  EXPECT_EQ(t.live_buffers, 0);
  plat::sound_test_install(nullptr);
}

TEST(Dsound, SdlOutputTakesFromTheRingWhilePlaying) {
  plat::SoundDevice* d = nullptr;
  ASSERT_EQ(plat::sound_create(&d), plat::kSoundOk);
  bool emulated = true;
  ASSERT_TRUE(plat::sound_device_caps(d, &emulated));
  EXPECT_FALSE(emulated);
  plat::SoundBuffer* primary = nullptr;
  ASSERT_TRUE(plat::sound_create_primary(d, &primary));
  uint32_t bytes = 1;
  bool hardware = true;
  ASSERT_TRUE(plat::sound_buffer_caps(primary, &bytes, &hardware));
  EXPECT_FALSE(hardware);  // never written directly
  plat::SoundBuffer* b = nullptr;
  ASSERT_TRUE(plat::sound_create_secondary(d, {22050, 2, 16}, 8816 * 4, &b));
  uint32_t play = 1, write = 1;
  ASSERT_TRUE(plat::sound_position(b, nullptr, &write));
  EXPECT_EQ(write, 0u);
  ASSERT_TRUE(plat::sound_play(b));
  // Waits for the output to take something, for as long as a loaded
  // machine may need.
  for (int i = 0; i < 1000 && write == 0; i++) {
    plat::sleep_ms(10);
    ASSERT_TRUE(plat::sound_position(b, &play, &write));
  }
  EXPECT_GT(write, 0u);
  EXPECT_EQ(write % 4, 0u);
  EXPECT_NE(play, write);  // what is heard trails what was taken
  bool playing = false, lost = true;
  ASSERT_TRUE(plat::sound_status(b, &playing, &lost));
  EXPECT_TRUE(playing);
  EXPECT_FALSE(lost);
  ASSERT_TRUE(plat::sound_stop(b));
  EXPECT_EQ(plat::sound_release_buffer(b), 0);
  EXPECT_EQ(plat::sound_release(d), 0);
}

}  // namespace
