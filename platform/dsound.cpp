/*
 * Plays looping sound buffers through SDL, or keeps them silent on an installed test device whose
 * cursor, losses and call failures a test controls. A device owns its buffers, and each secondary
 * buffer on SDL opens its own output, whose callback copies the ring out and advances the read
 * cursor. Callers fill the ring through a lock and unlock pair and poll the position to see where
 * the output is. The callback runs on SDL's audio thread, so the ring is written under SDL's
 * device lock and the cursor is atomic.
 */
#include "platform/dsound.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace plat {

struct SoundDevice {
  SoundTestDevice* test = nullptr;  // null: SDL
  bool sdl_audio = false;           // holds SDL's audio subsystem
  // Owned by the device: destroy takes a buffer out of this list, and releasing the device
  // destroys those still in it.
  std::vector<SoundBuffer*> buffers;
  int refs = 1;
};

struct SoundBuffer {
  SoundDevice* dev = nullptr;
  bool primary = false;
  SoundFormat format = {};
  std::vector<uint8_t> ring;
  // What a lock hands out; unlock copies it into the ring with the device
  // callback held off, so the ring is never written while it is read.
  std::vector<uint8_t> staging;
  bool locked = false;
  uint32_t lock_offset = 0, lock_bytes = 0;
  // The next byte the output takes: the write cursor.
  std::atomic<uint32_t> read{0};
  // Stays 0 on a primary or a test device, where no output is opened; the play and write positions
  // are then equal.
  uint32_t chunk_bytes = 0;  // bytes the output takes at a time
  SDL_AudioDeviceID sdl = 0;
  // What the caller last asked for, not whether sound is coming out: it survives a loss, so that
  // reopening the output resumes playing.
  bool playing = false;
  bool lost = false;  // test device only
  int refs = 1;
};

namespace {

SoundTestDevice* g_test = nullptr;

// Counts a call on a test device and tells whether it is made to fail.
bool fails(SoundDevice* d, SoundOp op) {
  if (!d || !d->test) return false;
  // Bit n-1 of the mask fails the nth call of that operation: a mask of 5 fails the first and
  // third. Calls past the 64th are not failed by the mask.
  int n = ++d->test->calls[op];
  return n <= 64 && ((d->test->fail[op] >> (n - 1)) & 1u) != 0;
}

uint32_t frame_bytes(const SoundFormat& f) { return f.channels * (f.bits / 8u); }

bool format_ok(const SoundFormat& f) {
  return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) &&
         f.rate >= 8000 && f.rate <= 48000;
}

// Runs on SDL's audio thread and must fill all of len, wrapping as often as needed: with a
// 1000-byte ring, the cursor at 900 and len 300, it copies 100 bytes, then 200 from the start, and
// leaves the cursor at 200. An empty ring would loop forever, so an output is opened only for
// secondary buffers, whose size is checked to be nonzero.
void copy_out(void* user, Uint8* out, int len) {
  auto* b = static_cast<SoundBuffer*>(user);
  const uint32_t size = static_cast<uint32_t>(b->ring.size());
  uint32_t r = b->read.load(std::memory_order_relaxed);
  while (len > 0) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(len), size - r);
    std::memcpy(out, b->ring.data() + r, n);
    out += n;
    len -= static_cast<int>(n);
    r += n;
    if (r >= size) r = 0;
  }
  b->read.store(r, std::memory_order_release);
}

// The output takes about a hundredth of a second per callback: well inside
// the driver's shortest write-ahead.
bool open_output(SoundBuffer* b) {
  // Doubles up to the largest power of two within a hundredth of a second: 22050 Hz allows 220
  // frames, so 128 are asked for; 8000 Hz allows 80 and stays at 64.
  uint16_t samples = 64;
  while (samples * 2u <= b->format.rate / 100u) samples = static_cast<uint16_t>(samples * 2u);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(b->format.rate);
  want.format = b->format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(b->format.channels);
  want.samples = samples;
  want.callback = copy_out;
  want.userdata = b;
  SDL_AudioSpec have{};
  // The final 0 allows no format changes, so SDL converts where the hardware differs and the
  // callback can copy ring bytes unaltered.
  b->sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (b->sdl == 0) return false;
  b->chunk_bytes = have.size ? have.size : samples * frame_bytes(b->format);
  // SDL opens a device paused, so a buffer that was playing before a restore has to be started
  // again here.
  if (b->playing) SDL_PauseAudioDevice(b->sdl, 0);
  return true;
}

void close_output(SoundBuffer* b) {
  if (b->sdl) SDL_CloseAudioDevice(b->sdl);
  b->sdl = 0;
}

void destroy(SoundBuffer* b) {
  // Closing comes first because the callback reads the ring and the cursor, which must outlive it.
  close_output(b);
  if (b->dev->test) {
    b->dev->test->live_buffers--;
    if (b->dev->test->primary == b) b->dev->test->primary = nullptr;
    if (b->dev->test->secondary == b) b->dev->test->secondary = nullptr;
  }
  auto& v = b->dev->buffers;
  v.erase(std::remove(v.begin(), v.end(), b), v.end());
  delete b;
}

SoundBuffer* make_buffer(SoundDevice* d, bool primary, const SoundFormat& f, uint32_t bytes) {
  auto* b = new SoundBuffer;
  b->dev = d;
  b->primary = primary;
  b->format = f;
  b->ring.assign(bytes, 0);
  b->staging.assign(bytes, 0);
  d->buffers.push_back(b);
  if (d->test) d->test->live_buffers++;
  return b;
}

}  // namespace

int sound_create(SoundDevice** out) {
  *out = nullptr;
  auto* d = new SoundDevice;
  // The test device is picked up once, at creation: installing another later affects only devices
  // made after that. The pointer is borrowed, so it must outlive this device.
  d->test = g_test;
  if (d->test) {
    int e = fails(d, kSoundOpCreate) ? kSoundFailed : d->test->create_error;
    if (e != kSoundOk) {
      delete d;
      return e;
    }
    d->test->live_devices++;
  } else {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      delete d;
      return kSoundNoDriver;
    }
    d->sdl_audio = true;
  }
  *out = d;
  return kSoundOk;
}

bool sound_device_caps(SoundDevice* d, bool* emulated) {
  if (!d || fails(d, kSoundOpDeviceCaps)) return false;
  *emulated = d->test ? d->test->emulated : false;
  return true;
}

bool sound_set_cooperative(SoundDevice* d, void*, bool write_primary) {
  if (!d || fails(d, kSoundOpCooperative)) return false;
  if (d->test) d->test->write_primary = write_primary;
  return true;
}

// Returns the references left; a failure set by the test leaves the count as it was. The last
// release destroys the remaining buffers whatever their own counts, so pointers to them dangle
// afterwards. They go before the audio subsystem is shut down, since their outputs depend on it.
int sound_release(SoundDevice* d) {
  if (!d) return 0;
  if (fails(d, kSoundOpRelease)) return d->refs;
  if (--d->refs > 0) return d->refs;
  // Buffers go with their device.
  while (!d->buffers.empty()) destroy(d->buffers.back());
  if (d->test) d->test->live_devices--;
  if (d->sdl_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete d;
  return 0;
}

bool sound_create_primary(SoundDevice* d, SoundBuffer** out) {
  *out = nullptr;
  if (!d || fails(d, kSoundOpCreatePrimary)) return false;
  // The SDL output is never written directly: its primary holds no ring.
  uint32_t bytes = d->test && d->test->primary_hardware ? d->test->primary_bytes : 0;
  SoundFormat f{22050, 2, 16};
  *out = make_buffer(d, true, f, bytes);
  if (d->test) d->test->primary = *out;
  return true;
}

// Only a primary takes a new format, and it is merely recorded: secondary outputs open with their
// own format. The test's list of refused rates ends at the first 0.
bool sound_set_format(SoundBuffer* b, const SoundFormat& f) {
  if (!b || fails(b->dev, kSoundOpSetFormat)) return false;
  if (!b->primary || !format_ok(f)) return false;
  if (b->dev->test)
    for (uint32_t r : b->dev->test->refused_rates) {
      if (r == 0) break;
      if (r == f.rate) return false;
    }
  b->format = f;
  return true;
}

bool sound_buffer_caps(SoundBuffer* b, uint32_t* bytes, bool* hardware) {
  if (!b || fails(b->dev, kSoundOpBufferCaps)) return false;
  *bytes = static_cast<uint32_t>(b->ring.size());
  *hardware = b->primary && b->dev->test && b->dev->test->primary_hardware;
  return true;
}

bool sound_create_secondary(SoundDevice* d, const SoundFormat& f, uint32_t bytes,
                            SoundBuffer** out) {
  *out = nullptr;
  if (!d || fails(d, kSoundOpCreateSecondary)) return false;
  // The format is checked first, so the frame size is nonzero when it divides. Whole frames keep
  // the wrap from splitting a sample: 16-bit stereo has 4-byte frames, so 4096 bytes pass and 4098
  // do not.
  if (!format_ok(f) || bytes == 0 || bytes % frame_bytes(f) != 0) return false;
  SoundBuffer* b = make_buffer(d, false, f, bytes);
  // Silence until written: 8-bit samples are unsigned.
  if (f.bits == 8) std::fill(b->ring.begin(), b->ring.end(), uint8_t{0x80});
  if (d->test) {
    d->test->secondary = b;
    d->test->secondary_format = f;
    d->test->secondary_bytes = bytes;
  } else if (!open_output(b)) {
    // The buffer is already in the device's list, so it has to leave through destroy rather than a
    // plain delete.
    destroy(b);
    return false;
  }
  *out = b;
  return true;
}

int sound_release_buffer(SoundBuffer* b) {
  if (!b) return 0;
  if (fails(b->dev, kSoundOpReleaseBuffer)) return b->refs;
  if (--b->refs > 0) return b->refs;
  destroy(b);
  return 0;
}

bool sound_lock(SoundBuffer* b, uint32_t offset, uint32_t bytes, void** p) {
  *p = nullptr;
  if (!b || fails(b->dev, kSoundOpLock)) return false;
  // One lock at a time, and the range may not run past the end: a write that wraps needs two lock
  // and unlock pairs. The sum is taken in 64 bits so that a huge offset cannot wrap round and
  // pass.
  if (b->locked || bytes == 0 || uint64_t{offset} + bytes > b->ring.size()) return false;
  // Starts from what the ring holds, so bytes left unwritten stay as they were.
  std::memcpy(b->staging.data(), b->ring.data() + offset, bytes);
  b->locked = true;
  b->lock_offset = offset;
  b->lock_bytes = bytes;
  *p = b->staging.data();
  return true;
}

bool sound_unlock(SoundBuffer* b) {
  if (!b || fails(b->dev, kSoundOpUnlock)) return false;
  if (!b->locked) return false;
  if (b->sdl) SDL_LockAudioDevice(b->sdl);
  // The staging copy starts at its own first byte, whatever the offset in the ring.
  std::memcpy(b->ring.data() + b->lock_offset, b->staging.data(), b->lock_bytes);
  if (b->sdl) SDL_UnlockAudioDevice(b->sdl);
  b->locked = false;
  return true;
}

bool sound_play(SoundBuffer* b) {
  if (!b || fails(b->dev, kSoundOpPlay)) return false;
  b->playing = true;
  if (b->sdl) SDL_PauseAudioDevice(b->sdl, 0);
  return true;
}

bool sound_stop(SoundBuffer* b) {
  if (!b || fails(b->dev, kSoundOpStop)) return false;
  b->playing = false;
  if (b->sdl) SDL_PauseAudioDevice(b->sdl, 1);
  return true;
}

bool sound_status(SoundBuffer* b, bool* playing, bool* lost) {
  if (!b || fails(b->dev, kSoundOpStatus)) return false;
  // SDL reports an opened device as stopped when it has gone away, for instance unplugged; a
  // paused one has a different status and is not lost.
  bool gone = b->dev->test ? b->lost : (b->sdl && SDL_GetAudioDeviceStatus(b->sdl) == SDL_AUDIO_STOPPED);
  *lost = gone;
  *playing = b->playing && !gone;
  return true;
}

bool sound_restore(SoundBuffer* b) {
  if (!b || fails(b->dev, kSoundOpRestore)) return false;
  if (b->dev->test) {
    b->lost = false;
    return true;
  }
  if (b->primary) return true;
  // Only the output is replaced: the ring and the read cursor stay, so playback carries on from
  // where it was.
  close_output(b);
  return open_output(b);
}

// Either output pointer may be null. With a 4096-byte ring and 512-byte chunks, a write cursor of
// 1000 gives a play position of 488, and one of 100 wraps back to 3684.
bool sound_position(SoundBuffer* b, uint32_t* play, uint32_t* write) {
  if (!b || fails(b->dev, kSoundOpPosition)) return false;
  const uint32_t size = static_cast<uint32_t>(b->ring.size());
  uint32_t w = b->read.load(std::memory_order_acquire);
  if (write) *write = w;
  if (play) {
    // What is heard trails what the output has taken by one callback.
    uint32_t lag = size ? b->chunk_bytes % size : 0;
    *play = w >= lag ? w - lag : w + size - lag;
  }
  return true;
}

void sound_test_install(SoundTestDevice* t) { g_test = t; }

// Stands in for the callback, which a test device lacks; the remainder keeps the cursor inside the
// ring.
void sound_test_set_cursor(SoundBuffer* b, uint32_t write) {
  if (!b || !b->dev->test || b->ring.empty()) return;
  b->read.store(write % static_cast<uint32_t>(b->ring.size()));
}

// The loss lasts until sound_restore clears it; meanwhile sound_status reports the buffer as not
// playing, though the playing flag is kept.
void sound_test_lose(SoundBuffer* b) {
  if (b && b->dev->test) b->lost = true;
}

// The pointer stays good until the buffer is destroyed, as the ring is never resized after
// creation.
const uint8_t* sound_test_ring(SoundBuffer* b, uint32_t* bytes) {
  if (!b) return nullptr;
  if (bytes) *bytes = static_cast<uint32_t>(b->ring.size());
  return b->ring.data();
}

bool sound_test_playing(SoundBuffer* b) { return b && b->playing; }

}  // namespace plat
