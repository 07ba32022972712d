/*
 * Streams sound from a caller's fill function into a ring buffer on a DirectSound device. Start
 * chooses a format from flag bits and plays either the primary buffer itself or a secondary ring,
 * silent at first. Each serve then reads the play cursor and fills the ring up to a set distance
 * ahead of it, so serve has to be called often while sound plays. One global Driver holds the
 * state that all calls share. The caps probe also finds out whether the device is emulated, which
 * start relies on, so it belongs before start.
 */
#include "xunsnd/xunsnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dsound.h"
#include "platform/kernel.h"

namespace {

constexpr int32_t kStallLimit = 500;      // serves without cursor movement
constexpr int32_t kCalmServes = 3000;     // before the write-ahead may shrink
constexpr int32_t kTickRestart = 30000;   // keeps rate x ticks inside 32 bits
constexpr int32_t kEmulatedFrames = 40960;
// Once written passes kWrapAt, it and played both drop by kWrapBy. The gap between the constants
// leaves written above 0x01000000, so it stays positive.
constexpr int32_t kWrapAt = 0x11000000;
constexpr int32_t kWrapBy = 0x10000000;

// Rounds down to a multiple of 16 by clearing four bits: 882 gives 880, and -1 gives -16.
constexpr int32_t floor16(int32_t v) { return v & ~15; }

// The _made and _playing flags, not the pointers, decide what has to be released or stopped.
struct Driver {
  plat::SoundDevice* ds = nullptr;
  bool ds_made = false;
  plat::SoundBuffer* primary = nullptr;
  bool primary_made = false;
  plat::SoundBuffer* secondary = nullptr;
  bool secondary_made = false;
  bool primary_playing = false;  // direct primary writing
  bool secondary_playing = false;
  // Points at whichever of the two buffers is being filled; it owns nothing and is cleared when
  // that buffer goes.
  plat::SoundBuffer* play = nullptr;

  int32_t caps = -1;  // -1: not probed
  bool emulated = false;

  int32_t rate = 0, channels = 0, bits = 0;
  // The shift turns frames into bytes: 16-bit stereo has 4 bytes a frame, so a shift of 2.
  int32_t frame_bytes = 1, frame_shift = 0;

  // Ring, in frames.
  int32_t frames = 0;
  // The next frame to fill. Like the other ring positions it is a multiple of 16, which the
  // wrapping in serve counts on.
  int32_t write_pos = 0;
  int32_t last_pos = 0;
  // How far past the cursor serve tries to fill.
  int32_t ahead = 0;
  int32_t ahead_max = 0;
  int32_t stalls = 0;

  // Adaptive write-ahead.
  int32_t written = 0;
  int32_t played = 0;
  int32_t calm = 0;
  // The smallest lead of writing over playing since it was last reset.
  int32_t min_margin = 0;

  // Tick clock.
  int32_t ticks = 0;
  int32_t tick_frames = 0;  // frames covered by the ticks so far
  int32_t tick_left = 0;    // frames until the next tick

  SndFillFn fill = nullptr;
  SndErrorFn error = nullptr;
  SndTickFn tick = nullptr;
};

// Set up at compile time and without a destructor to run, so it is still usable when
// process_detach reads it at exit.
constinit Driver g{};

const char kCaps[] = "iSNDdirectcaps";
const char kStart[] = "iSNDdirectstart";
const char kStop[] = "iSNDdirectstop";

void iSNDdirecterror(const char* op, const char* message) {
  char text[260];
  std::snprintf(text, sizeof text, "%s - %s", op, message);
  if (g.error)
    g.error(text);
  else
    plat::message_box(text, "ERROR");
}

// Each step stands alone; a step that fails keeps its flag. Only a failed
// release of the device makes the full release fail.
bool iSNDdirectrelease(const char* op, bool full) {
  if (g.secondary_playing) {
    if (plat::sound_stop(g.secondary))
      g.secondary_playing = false;
    else
      iSNDdirecterror(op, "COULDN'T STOP SECONDARY BUFFER.");
  }
  if (g.primary_playing) {
    if (plat::sound_stop(g.primary))
      g.primary_playing = false;
    else
      iSNDdirecterror(op, "COULDN'T STOP PRIMARY BUFFER.");
  }
  // A buffer that will not go keeps its flag, so the next release tries again.
  if (g.secondary_made) {
    if (plat::sound_release_buffer(g.secondary) == 0) {
      if (g.play == g.secondary) g.play = nullptr;
      g.secondary = nullptr;
      g.secondary_made = false;
    } else {
      iSNDdirecterror(op, "COULDN'T RELEASE SECONDARY BUFFER.");
    }
  }
  if (g.primary_made) {
    if (plat::sound_release_buffer(g.primary) == 0) {
      if (g.play == g.primary) g.play = nullptr;
      g.primary = nullptr;
      g.primary_made = false;
    } else {
      iSNDdirecterror(op, "COULDN'T RELEASE PRIMARY BUFFER.");
    }
  }
  if (!full || !g.ds_made) return true;
  if (plat::sound_release(g.ds) != 0) {
    iSNDdirecterror(op, "COULDN'T RELEASE DIRECTSOUND.");
    return false;
  }
  g.ds = nullptr;
  g.ds_made = false;
  // A buffer whose own release failed went with the device: forget it
  // rather than keep a pointer to nothing.
  g.primary = g.secondary = g.play = nullptr;
  g.primary_made = g.secondary_made = false;
  g.primary_playing = g.secondary_playing = false;
  return true;
}

int32_t create_device(const char* op) {
  if (g.ds_made) return 0;
  int r = plat::sound_create(&g.ds);
  if (r == plat::kSoundOk) {
    g.ds_made = true;
    return 0;
  }
  g.ds = nullptr;
  iSNDdirectrelease(op, true);
  if (r == plat::kSoundAllocated) return kSndErrAllocated;
  if (r == plat::kSoundNoDriver) return kSndErrNoDriver;
  return -1;
}

// Sets up the play buffer: the primary itself (direct) or a secondary ring.
int32_t iSNDdirectbuffers(const char* op, bool direct, void* window) {
  int32_t r = create_device(op);
  if (r != 0) return r;
  // Gives up the device as well, so a second try from start creates it anew.
  auto fail = [op](const char* message) -> int32_t {
    if (message) iSNDdirecterror(op, message);
    iSNDdirectrelease(op, true);
    return -1;
  };
  if (!plat::sound_set_cooperative(g.ds, window, direct))
    return fail("COULDN'T SET COOPERATION LEVEL.");
  if (!g.primary_made) {
    if (!plat::sound_create_primary(g.ds, &g.primary)) return fail("COULDN'T CREATE PRIMARY BUFFER.");
    g.primary_made = true;
  }
  const plat::SoundFormat f{static_cast<uint32_t>(g.rate), static_cast<uint16_t>(g.channels),
                            static_cast<uint16_t>(g.bits)};
  if (!plat::sound_set_format(g.primary, f)) return fail("COULDN'T SET PRIMARY BUFFER FORMAT.");
  uint32_t bytes = 0;
  bool hardware = false;
  if (!plat::sound_buffer_caps(g.primary, &bytes, &hardware))
    return fail("COULDN'T GET PRIMARY BUFFER CAPS.");

  if (direct) {
    // The primary serves only if it is in hardware and its size is a whole number of 16-frame
    // blocks, since positions are rounded to 16. The refusal carries no message because start goes
    // on to the secondary ring.
    uint32_t n = bytes >> g.frame_shift;
    if (!hardware || n == 0 || n % 16 != 0 || bytes % g.frame_bytes != 0 || n > (1u << 24))
      return fail(nullptr);
    g.frames = static_cast<int32_t>(n);
  } else {
    // 400 ms of sound: 44100 gives 17640, rounded down to 17632 frames.
    g.frames = g.emulated ? kEmulatedFrames : floor16(g.rate * 400 / 1000);
  }
  g.ahead_max = floor16(static_cast<int32_t>(int64_t{g.frames} * 4 / 5));
  g.min_margin = g.frames;
  g.write_pos = 0;
  g.ticks = 0;
  g.tick_frames = 0;
  // A new buffer's cursor starts afresh: the old position would count
  // frames as played that never were.
  g.last_pos = 0;
  g.stalls = 0;

  if (direct) {
    g.play = g.primary;
  } else {
    if (!plat::sound_create_secondary(g.ds, f, static_cast<uint32_t>(g.frames) << g.frame_shift,
                                      &g.secondary))
      return fail("COULDN'T CREATE SECONDARY BUFFER.");
    g.secondary_made = true;
    g.play = g.secondary;
  }

  const uint32_t total = static_cast<uint32_t>(g.frames) << g.frame_shift;
  void* p = nullptr;
  if (!plat::sound_lock(g.play, 0, total, &p)) return fail(nullptr);
  // Silence; 8-bit samples are unsigned.
  std::memset(p, g.bits == 8 ? 0x80 : 0, total);
  plat::sound_unlock(g.play);

  if (!plat::sound_play(g.play)) return fail("COULDN'T PLAY SECONDARY BUFFER.");
  (direct ? g.primary_playing : g.secondary_playing) = true;
  return 0;
}

// Fills frames frames at dest, calling the tick before each hundredth of a
// second of output.
void iSNDdirectfill(void* dest, int32_t frames) {
  auto* p = static_cast<uint8_t*>(dest);
  while (frames > 0) {
    if (g.tick_left == 0) {
      g.ticks++;
      if (g.tick) g.tick();
      // Taken from the running total, so rounding does not build up: at 22050 the first tick
      // covers 208 frames (220 rounded down) and the second 224 (441 - 208 = 233 rounded down).
      int32_t next = floor16(static_cast<int32_t>(int64_t{g.rate} * g.ticks / 100) - g.tick_frames);
      g.tick_frames += next;
      g.tick_left = next;
      if (g.ticks >= kTickRestart) {
        g.ticks = 0;
        g.tick_frames = 0;
      }
    }
    // A tick may span several serves, as tick_left carries over. Even at 11025 a tick has at least
    // 96 frames, so n is above 0 and the loop ends.
    int32_t n = std::min(frames, g.tick_left);
    if (g.fill) g.fill(p, n);
    p += n << g.frame_shift;
    frames -= n;
    g.tick_left -= n;
  }
}

void iSNDdirectadapt() {
  if (g.written > kWrapAt) {
    g.written -= kWrapBy;
    g.played -= kWrapBy;
  }
  // How many frames of earlier writing the cursor has yet to reach; negative once it has overtaken
  // them.
  int32_t margin = g.written - g.played;
  // The ring cannot hold a lead of a full lap, so one lap is taken off the count.
  if (margin >= g.frames) {
    margin -= g.frames;
    g.written -= g.frames;
  }
  if (margin < 0) {
    // Before the first fill written is 0 while played already has its head start, and that is no
    // shortfall. Later, an ahead of 880 with a margin of -32 grows to 912.
    if (g.written > 0) {
      // Grown by the shortfall, rounded up.
      g.ahead = std::min(floor16(g.ahead - margin + 15), g.ahead_max);
      g.calm = 0;
    }
    return;
  }
  g.calm++;
  g.min_margin = std::min(g.min_margin, margin);
  // After 3000 serves without a shortfall, every tenth may shrink ahead by one step, 880 to 864,
  // if the lead stayed above 16 since the last look.
  if (g.calm >= kCalmServes && g.calm % 10 == 0) {
    if (g.min_margin > 16) g.ahead = floor16(g.ahead - 1);
    g.min_margin = g.frames;
  }
}

void fill_piece(int32_t start, int32_t length) {
  if (length <= 0) return;
  // Counted even if the lock fails, because serve moves write_pos on regardless and the two have
  // to agree.
  g.written += length;
  void* p = nullptr;
  if (!plat::sound_lock(g.play, static_cast<uint32_t>(start) << g.frame_shift,
                        static_cast<uint32_t>(length) << g.frame_shift, &p))
    return;
  iSNDdirectfill(p, length);
  plat::sound_unlock(g.play);
}

// Unloading the module stops the output, but only when something is open:
// at process end the game has normally stopped it already.
__attribute__((destructor)) void process_detach() {
  if (g.ds_made) iSNDdirectstop_();
}

}  // namespace

extern "C" {

int32_t iSNDdllversion_(void) {
  // Makes the next caps call probe the device again.
  g.caps = -1;
  return kSndInterfaceVersion;
}

// Null is allowed for each: without an error function messages go to a message box, and a missing
// tick or fill is skipped.
void iSNDdirectsetfunctions_(SndFillFn fill, SndErrorFn error, SndTickFn tick, SndPrintFn) {
  g.fill = fill;
  g.error = error;
  g.tick = tick;
}

int32_t iSNDdirectcaps_(void* window) {
  if (g.caps >= 0) return g.caps;
  int32_t r = create_device(kCaps);
  if (r != 0) return r;
  bool emulated = false;
  if (!plat::sound_device_caps(g.ds, &emulated)) {
    iSNDdirectrelease(kCaps, true);
    return -1;
  }
  g.emulated = emulated;
  // The four sample formats are reported untested; only the rates are tried, in 16-bit stereo.
  int32_t word = kSndFmtMono8 | kSndFmtStereo8 | kSndFmtMono16 | kSndFmtStereo16;
  if (!plat::sound_set_cooperative(g.ds, window, false)) {
    iSNDdirectrelease(kCaps, true);
    return -1;
  }
  if (!g.primary_made) {
    if (!plat::sound_create_primary(g.ds, &g.primary)) {
      iSNDdirectrelease(kCaps, true);
      return -1;
    }
    g.primary_made = true;
  }
  static const struct {
    uint32_t rate;
    uint32_t bit;
  } kRates[] = {{11025, kSndFmt11025}, {16000, kSndFmt16000}, {22050, kSndFmt22050},
                {32000, kSndFmt32000}, {44100, kSndFmt44100}};
  for (const auto& r : kRates)
    if (plat::sound_set_format(g.primary, plat::SoundFormat{r.rate, 2, 16})) word |= r.bit;
  // Stored only on success, so a failed probe is repeated at the next call.
  g.caps = word;
  iSNDdirectrelease(kCaps, true);  // the probe leaves no device open
  return word;
}

int32_t iSNDdirectstart_(SndFormatFlags flags, void* window) {
  // Drops the old buffers but keeps an open device for reuse.
  iSNDdirectrelease(kStart, false);

  // The first match wins, so table order is the priority: with both the 16000 and 22050 bits set,
  // 16000 is taken.
  static const struct {
    uint32_t bit;
    int32_t rate;
  } kRates[] = {{kSndFmt44100, 44100}, {kSndFmt32000, 32000}, {kSndFmt16000, 16000},
                {kSndFmt22050, 22050}, {kSndFmt11025, 11025}};
  int32_t rate = 0;
  for (const auto& r : kRates)
    if (flags & r.bit) {
      rate = r.rate;
      break;
    }
  if (rate == 0) {
    iSNDdirecterror(kStart, "NO VALID RATE SPECIFIED.");
    return -1;
  }
  static const struct {
    uint32_t bit;
    int32_t channels, bits;
  } kFormats[] = {{kSndFmtStereo16, 2, 16}, {kSndFmtStereo8, 2, 8}, {kSndFmtMono16, 1, 16},
                  {kSndFmtMono8, 1, 8}};
  int32_t channels = 0, bits = 0;
  for (const auto& f : kFormats)
    if (flags & f.bit) {
      channels = f.channels;
      bits = f.bits;
      break;
    }
  if (channels == 0) {
    iSNDdirecterror(kStart, "NO VALID FORMAT SPECIFIED.");
    return -1;
  }

  g.rate = rate;
  g.channels = channels;
  g.bits = bits;
  g.frame_bytes = channels * bits / 8;
  g.frame_shift = g.frame_bytes == 4 ? 2 : g.frame_bytes == 2 ? 1 : 0;
  // Every emulated format gets 32768 bytes of lead, such as 0x2000 frames of 4 bytes; otherwise it
  // is 20 ms, at 44100 882 rounded to 880.
  if (g.emulated)
    g.ahead = (bits == 16 ? 0x2000 : 0x4000) * (channels == 1 ? 2 : 1);
  else
    g.ahead = floor16(rate * 20 / 1000);
  g.played = floor16(rate / 50);
  g.written = 0;
  g.write_pos = 0;
  g.ticks = 0;
  g.tick_frames = 0;
  // Zero makes the first fill call the tick at once.
  g.tick_left = 0;
  g.calm = 0;

  // A failed direct try may already have reported an error even though the secondary ring then
  // works.
  if (!g.emulated && iSNDdirectbuffers(kStart, true, window) == 0) return 0;
  return iSNDdirectbuffers(kStart, false, window);
}

int32_t iSNDdirectstop_(void) { return iSNDdirectrelease(kStop, true) ? 0 : -1; }

void iSNDdirectserve_(void) {
  if ((!g.primary_playing && !g.secondary_playing) || !g.play) return;
  bool playing = false, lost = false;
  // A lost buffer is only restored here; filling resumes with a later serve.
  if (plat::sound_status(g.play, &playing, &lost) && lost) {
    plat::sound_restore(g.play);
    return;
  }
  uint32_t cursor = 0;
  if (!plat::sound_position(g.play, nullptr, &cursor)) return;
  const int32_t n = g.frames;
  const int32_t pos = floor16(static_cast<int32_t>((cursor >> g.frame_shift) % static_cast<uint32_t>(n)));

  // Adding n handles the wrap: in a ring of 17632, going from 17600 to 48 counts 80 frames. A full
  // lap between two serves would go unseen.
  g.played += (pos - g.last_pos + n) % n;
  if (pos == g.last_pos) {
    if (++g.stalls > kStallLimit) {
      g.stalls = 0;
      plat::sound_play(g.play);
      return;
    }
  } else {
    g.stalls = 0;
  }

  int32_t target = floor16(pos + g.ahead) % n;
  int32_t span = (target - g.write_pos + n) % n;
  // A target just behind the write position means the write-ahead fell
  // short of what is already written: grow it rather than refill the ring.
  while (span > 0 && span >= n - 16) {
    // With n 17632, write_pos 1600 and target 1584, span is 17616, nearly a whole ring; one step
    // brings target to 1600 and span to 0.
    g.ahead += 16;
    target = (target + 16) % n;
    span = (target - g.write_pos + n) % n;
  }

  // Runs before the fill, so it sees what was left of earlier writing; a changed ahead takes
  // effect at the next serve.
  if (!g.emulated) iSNDdirectadapt();
  g.last_pos = pos;

  // A target past the ring's end takes two pieces: from 17600 to 48 in a ring of 17632, that is 32
  // frames and then 48.
  if (target >= g.write_pos) {
    fill_piece(g.write_pos, target - g.write_pos);
  } else {
    fill_piece(g.write_pos, n - g.write_pos);
    fill_piece(0, target);
  }
  g.write_pos = target;
}

}  // extern "C"
