// Sound output as the sound driver expects it: a device, a primary buffer
// that stands for the output's format, and a looping secondary ring with a
// play and a write cursor. The ring is played by SDL audio; the device
// callback only copies out of the ring, so all mixing stays on the caller's
// threads.
//
// A test device can be installed instead of SDL: it opens nothing, its
// cursors move only when a test moves them, and any call can be made to fail.
#pragma once

#include <cstdint>

namespace plat {

struct SoundDevice;
struct SoundBuffer;

// Results of sound_create.
enum SoundCreateResult {
  kSoundOk = 0,
  kSoundAllocated,  // the device belongs to another program
  kSoundNoDriver,   // no sound output at all
  kSoundFailed,
};

struct SoundFormat {  // PCM: 8-bit unsigned or 16-bit signed little-endian
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
};

int sound_create(SoundDevice** out);
// True when the device is a software emulation (large latency).
bool sound_device_caps(SoundDevice* d, bool* emulated);
// Exclusive use of the output; write_primary asks to write the primary
// buffer directly. The window is the owner and otherwise unused here.
bool sound_set_cooperative(SoundDevice* d, void* window, bool write_primary);
// Remaining references; 0 when the device and every buffer made on it are gone.
int sound_release(SoundDevice* d);

bool sound_create_primary(SoundDevice* d, SoundBuffer** out);
// Sets the output format on the primary buffer; false for a format the
// output cannot take.
bool sound_set_format(SoundBuffer* b, const SoundFormat& f);
// The buffer's size in bytes, and whether the hardware plays it directly
// (only such a primary buffer can be written).
bool sound_buffer_caps(SoundBuffer* b, uint32_t* bytes, bool* hardware);
// A looping ring of bytes bytes in format f.
bool sound_create_secondary(SoundDevice* d, const SoundFormat& f, uint32_t bytes,
                            SoundBuffer** out);
// Remaining references; 0 when the buffer is gone.
int sound_release_buffer(SoundBuffer* b);

// Write access to bytes [offset, offset + bytes) of the ring, which must lie
// inside it; what is written reaches the ring at unlock. One lock at a time.
bool sound_lock(SoundBuffer* b, uint32_t offset, uint32_t bytes, void** p);
bool sound_unlock(SoundBuffer* b);
// Plays looping from the play cursor; stop keeps the cursors.
bool sound_play(SoundBuffer* b);
bool sound_stop(SoundBuffer* b);
// Lost: the output went away (device removed); restore brings it back.
bool sound_status(SoundBuffer* b, bool* playing, bool* lost);
bool sound_restore(SoundBuffer* b);
// Byte offsets in the ring: the play cursor is what is heard, the write
// cursor the first byte that may still be written. Either may be null.
bool sound_position(SoundBuffer* b, uint32_t* play, uint32_t* write);

// ---- Test device ------------------------------------------------------------

enum SoundOp {
  kSoundOpCreate,
  kSoundOpDeviceCaps,
  kSoundOpCooperative,
  kSoundOpRelease,
  kSoundOpCreatePrimary,
  kSoundOpSetFormat,
  kSoundOpBufferCaps,
  kSoundOpCreateSecondary,
  kSoundOpReleaseBuffer,
  kSoundOpLock,
  kSoundOpUnlock,
  kSoundOpPlay,
  kSoundOpStop,
  kSoundOpStatus,
  kSoundOpRestore,
  kSoundOpPosition,
  kSoundOpCount
};

struct SoundTestDevice {
  // Set by the test.
  int create_error = kSoundOk;  // what sound_create gives (kSoundOk creates)
  bool emulated = false;
  bool primary_hardware = false;
  uint32_t primary_bytes = 0;
  uint32_t refused_rates[8] = {};  // rates set_format refuses, zero-ended
  // Bit n-1 fails the nth call of that operation (a release that fails
  // keeps the object).
  uint64_t fail[kSoundOpCount] = {};

  // Kept by the device.
  int calls[kSoundOpCount] = {};
  int live_devices = 0;
  int live_buffers = 0;
  bool write_primary = false;             // the last cooperative level asked
  SoundBuffer* primary = nullptr;         // the last made, null once released
  SoundBuffer* secondary = nullptr;
  SoundFormat secondary_format = {};
  uint32_t secondary_bytes = 0;

  int total_calls() const {
    int n = 0;
    for (int c : calls) n += c;
    return n;
  }
};

// Installs t in place of SDL for the devices created from now on; null
// goes back to SDL. The test keeps t alive while its devices live.
void sound_test_install(SoundTestDevice* t);
// Moves the write cursor of a test buffer, and its play cursor with it, to
// byte offset write (taken modulo the ring's size).
void sound_test_set_cursor(SoundBuffer* b, uint32_t write);
void sound_test_lose(SoundBuffer* b);
// The ring itself, for checking what reached it.
const uint8_t* sound_test_ring(SoundBuffer* b, uint32_t* bytes);
bool sound_test_playing(SoundBuffer* b);

}  // namespace plat
