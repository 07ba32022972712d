/*
 * Plays a movie file of DCT-coded frames, doubled in size and drawn as textured tiles on a 640 by
 * 480 screen. Movie_Play opens a primary stream for the file with a secondary one for its sound,
 * waits for the first video chunk and lets Player size its buffers from it. Frames then follow the
 * sound's position, or the timer when there is no sound or it ends first. A chunk stays in held
 * from reading until release, and g_stats carries the frame count and the reasons for stopping.
 */
#include "frontend/pc/movie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/common/fe3d.h"
#include "frontend/pc/dct.h"
#include "frontend/pc/dcttables.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "include/compat.h"
#include "lib/gfx/imagewin.h"
#include "lib/snd/sndcore.h"
#include "lib/snd/sndstream.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/stream.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

namespace {

constexpr int32_t kPrimaryRing = 512 * 1024, kReadSize = 8192, kSoundRing = 256 * 1024;
constexpr uint32_t kSoundTag = 0x53430000, kSoundMask = 0xFFFF0000;  // ids "SC.."
constexpr int32_t kTile = 64, kMaxColumns = 10, kMaxRows = 8;
constexpr int32_t kFormat565 = BRAXEL_kFormat565;
// At one block a frame, 15 blocks are a second of sound; with fewer than 3 ready the movie plays
// silent.
constexpr int32_t kWantedBlocks = 15, kLeastBlocks = 3, kPrefillTicks = 200;
constexpr int32_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;
// An object rather than a literal because debugprintf is given its address.
const int32_t kAlways = 1;
namespace movie {
constexpr int32_t kBlockRate = 15;  // one sound block a frame
}

MovieStats g_stats;

// The 2D library's current window as it was before the movie, put back
// after it (the movie draws into a window of its own).
struct KeepWindow {
  alignas(16) unsigned char state[kWindowStateSize];
  KeepWindow() { savewindowstate(state); }
  ~KeepWindow() { restorewindowstate(state); }
};

int32_t ticks() { return readtickcount(); }
// Timer ticks in a number of seconds' fifteenths (at least one tick while
// the timer runs; 0 without one, so nothing waits).
int32_t ticksfor(int32_t fifteenths) {
  // 30 fifteenths are two seconds: 256 ticks at a rate of 128.
  const int32_t rate = tickspersecond.load();
  return rate > 0 ? std::max(1, rate * fifteenths / 15) : 0;
}

void fullname(const char* name, char* out, size_t size) {
  std::snprintf(out, size, "%s%s", PathTable[29] ? PathTable[29] : "", name ? name : "");
}

bool isvideo(const StreamChunk* c) { return std::memcmp(c->id, dct::kChunkId, 4) == 0; }

// Owns the streams, buffers and window of one movie; the destructor frees whatever was made, so
// Movie_Play can return at any point. The tiles are not freed here but go with Fe3d_ResetTextures.
struct Player {
  StreamRecord* primary = nullptr;
  StreamRecord* sound = nullptr;
  uint32_t* image = nullptr;
  uint16_t* tokens = nullptr;
  size_t capacity = 0;
  ImageWindow* window = nullptr;
  BraxelTexture tiles[kMaxColumns * kMaxRows] = {};
  int32_t width = 0, height = 0, columns = 0, rows = 0;
  StreamChunk* held = nullptr;
  bool ended = false;  // the primary has no more chunks
  bool stop = false;
  const char* name = "";

  ~Player() {
    // The chunk lies in the primary's ring, so it has to go back before the stream is deleted.
    if (held) releasestreamchunk(primary, held);
    if (image) freemem(image);
    if (tokens) freemem(tokens);
    if (window) removewindow(window);
    if (primary) delstream(primary);  // and its secondary
  }

  // The next chunk of the primary, or null; other chunks are let go.
  StreamChunk* nextvideo() {
    // Null has two meanings: nothing read yet, or the end of the file, which alone sets ended. A
    // chunk returned belongs to the caller until it is released.
    for (;;) {
      StreamChunk* c = getstreamchunk(primary);
      if (c == STREAM_END) {
        ended = true;
        return nullptr;
      }
      if (!c) return nullptr;
      if (isvideo(c)) return c;
      releasestreamchunk(primary, c);
    }
  }

  // Empties the sound stream while the movie runs by the timer, so unread blocks do not fill its
  // ring.
  void dropsound() {
    if (!sound) return;
    for (StreamChunk* c = getstreamchunk(sound); c && c != STREAM_END; c = getstreamchunk(sound))
      releasestreamchunk(sound, c);
  }

  void checkkeys() {
    const int32_t key = readkey();
    if (key == 0) return;
    // The character is in the low byte and the scan code in the seven bits from 8. An arrow
    // without a character is ignored; any other key ends the movie.
    const int32_t scan = key >> 8 & 0x7F;
    if ((key & 0xFF) == 0 && (scan == kScanUp || scan == kScanDown || scan == kScanLeft || scan == kScanRight)) return;
    stop = true;
    g_stats.keyStopped = 1;
  }

  // Sizes everything from the first chunk's header. A bad header or size goes through fail, a lack
  // of memory just returns false; either way Movie_Play shows nothing and returns 0.
  bool setup(const StreamChunk* first) {
    DctChunkHeader h;
    const int32_t r = Dct_ReadHeader(reinterpret_cast<const uint8_t*>(first), streamchunksize(first), &h);
    if (r != Dct_kOk || h.width > kMaxColumns * kTile || h.height > kMaxRows * kTile) {
      fail(r != Dct_kOk ? r : Dct_kBadSize, 0);
      return false;
    }
    width = h.width;
    height = h.height;
    // Rounded up to whole tiles: 320 by 240 takes 5 columns and 4 rows, the last row partly empty.
    columns = (width + kTile - 1) / kTile;
    rows = (height + kTile - 1) / kTile;
    g_stats.width = width;
    g_stats.height = height;
    g_stats.columns = columns;
    g_stats.rows = rows;
    const int32_t bytes = width * height * 2;
    image = static_cast<uint32_t*>(allocmem("SHOWDCT", bytes, 0));
    tokens = static_cast<uint16_t*>(allocmem("SHOWDCT", bytes, 0));
    window = makewindow(kTile, kTile, 16, 0);
    if (!image || !tokens || !window) {
      debugprintf(&kAlways, 1, "movie %s: no memory for %dx%d frames\n", name, int(width), int(height));
      return false;
    }
    // Counted in 16-bit tokens, one for each pixel, which is what bytes provides.
    capacity = size_t(width) * height;
    std::memset(image, 0, size_t(bytes));
    setwindow(window);
    fillclip(0);
    for (int32_t i = 0; i < columns * rows; i++) tiles[i] = BRAXEL_talloc(kTile, kTile, kFormat565, 0, 0);
    return true;
  }

  void fail(int32_t result, int32_t frame) {
    g_stats.error = result;
    char line[160];
    std::snprintf(line, sizeof line, "Movie %s stopped at frame %d: %s", name, int(frame), Dct_ResultText(result));
    debugprintf(&kAlways, 1, "%s\n", line);
    Platform_Trace(line);
    stop = true;
  }

  // Decodes the held chunk and shows it; a bad chunk stops the movie.
  void show() {
    const int32_t r = Dct_DecodeFrame(reinterpret_cast<const uint8_t*>(held), streamchunksize(held), image, width,
                                      height, tokens, capacity);
    if (r != Dct_kOk) {
      fail(r, g_stats.shown);
      return;
    }
    g_stats.decoded++;
    present();
  }

  void present() {
    Fe3d_ClearFrame();
    setwindow(window);
    static uint16_t texels[kTile * kTile];
    // Centres the doubled picture; 320 by 240 fills the screen from 0, 0.
    const int32_t left = (640 - 2 * width) / 2, top = (480 - 2 * height) / 2;
    for (int32_t row = 0; row < rows; row++)
      for (int32_t col = 0; col < columns; col++) {
        // An edge tile's part outside the frame shows black, not the
        // tile converted before it.
        if (kTile * (col + 1) > width || kTile * (row + 1) > height) fillclip(0);
        // Negative offsets slide the picture so that this tile's part lands in the 64 by 64
        // window.
        Dct_ConvertRows(image, -kTile * col, -kTile * row, width, height, 0);
        for (int32_t j = 0; j < kTile; j++)
          std::memcpy(texels + j * kTile, window->base + window->rowrun[j], 2 * kTile);
        const BraxelTexture t = tiles[row * columns + col];
        BRAXEL_tupdate(t, texels, nullptr);
        const float x = float(left + 2 * kTile * col), y = float(top + 2 * kTile * row);
        Fe3d_DrawTextureQuad(t, x, y, x + 2 * kTile, y + 2 * kTile);
      }
    BRAXEL_flushwindow();
    BRAXEL_pageflip();
  }

  // Counts dropped frames as well, so shown is the number of the next frame and can be compared
  // with the sound's position.
  void release() {
    releasestreamchunk(primary, held);
    held = nullptr;
    g_stats.shown++;
  }

  // In step with the sound: a frame is due once the sound has reached it,
  // and dropped when the sound is more than a block past it.
  void withsound(int32_t voice) {
    int32_t highest = 0, since = ticks();
    const int32_t stall = ticksfor(30);
    while (!stop && SNDvoicedone(voice) == 0) {
      runsystemtasks(0);
      const int32_t pos = SNDstreamposition();
      if (pos > highest) {
        highest = pos;
        since = ticks();
      }
      if (!held && !ended) held = nextvideo();
      bool idle = true;
      if (held && g_stats.shown <= pos) {
        idle = false;
        // At position 10, frame 8 is dropped undecoded and frame 9 is still shown.
        if (pos > g_stats.shown + 1)
          g_stats.dropped++;
        else
          show();
        if (held) release();
      }
      checkkeys();
      if (stall > 0 && ticks() - since > stall) {
        stop = true;
        g_stats.stalled = 1;
      }
      // Sleeps only when no frame was due, so a late movie catches up without pauses.
      if (idle) sleepms(1);
    }
    SNDstreamstop();
  }

  // At 15 frames a second; a reader that gives nothing for two seconds
  // ends the movie.
  void timed() {
    int32_t deadline = ticks(), waited = ticks(), carry = 0;
    const int32_t rate = tickspersecond.load(), give = ticksfor(30);
    while (!stop) {
      dropsound();
      if (!held) held = nextvideo();
      if (!held) {
        if (ended || (give > 0 && ticks() - waited > give)) break;
        runsystemtasks(0);
        sleepms(1);
        checkkeys();
        continue;
      }
      // The difference is tested, not the two counts, so the wait survives a wrap of the tick
      // count.
      while (!stop && ticks() - deadline < 0) {
        runsystemtasks(0);
        dropsound();
        checkkeys();
        sleepms(1);
      }
      if (stop) break;
      // A fifteenth of a second on, the ticks' fractions carried.
      carry += std::max(rate, 0);
      // At 128 ticks a second the steps are 8 and then 9, averaging 8.53. Counting starts from the
      // present tick, so a late frame delays the rest instead of making them hurry.
      deadline = ticks() + carry / 15;
      carry %= 15;
      show();
      if (held) release();
      waited = ticks();
      checkkeys();
    }
  }
};

}  // namespace

const MovieStats& Movie_LastStats() { return g_stats; }

int32_t Movie_Exists(const char* name) {
  char full[256];
  fullname(name, full, sizeof full);
  return fileexists(full) ? 1 : 0;
}

// Returns 1 when a key or a stalled sound ended the movie, and 0 when it ran to its end, failed or
// could not start.
int32_t Movie_Play(const char* name) {
  g_stats = MovieStats{};
  char full[256];
  fullname(name, full, sizeof full);
  if (!fileexists(full)) {
    ABORTMSG("MOVIE FILE NOT FOUND");
    return 0;
  }
  {
    char line[200];
    std::snprintf(line, sizeof line, "Movie %s", name);
    Platform_Trace(line);
  }
  // A key pressed before the movie would otherwise stop it at once.
  flushkeys();
  // Declared before the player, so it is destroyed after it: the movie's window is removed first
  // and the old window state put back last.
  KeepWindow keep;
  Fe3d_MovieBegin();
  Player p;
  p.name = name;
  p.primary = initcdstream0(kPrimaryRing, kReadSize, 0);
  // The sound stream is attached before the file starts, so that the first sound chunks already
  // have somewhere to go.
  if (p.primary) p.sound = initseccdstream(kSoundTag, kSoundMask, kSoundRing, 0);
  if (!p.primary || !p.sound || !playstreamfile(p.primary, full)) {
    debugprintf(&kAlways, 1, "movie %s: the streams cannot be made (another stream open?)\n", name);
    Fe3d_MovieEnd();
    return 0;
  }
  // The first video chunk within two seconds.
  const int32_t start = ticks(), limit = ticksfor(30);
  while (!(p.held = p.nextvideo()) && !p.ended) {
    if (limit > 0 && ticks() - start > limit) break;
    runsystemtasks(0);
    sleepms(1);
  }
  if (!p.held) {
    Fe3d_MovieEnd();
    ABORTMSG("SHOWDCT: No DCT chunks found!\n");
    return 0;
  }
  if (p.setup(p.held)) {
    // With sound not started, -1 skips both the playing and the stop below, and the movie goes
    // straight to the timer.
    const int32_t blocks = gSnd.started ? SNDstreamprefill(p.sound, kWantedBlocks, kPrefillTicks, kSoundRing, 0) : -1;
    if (blocks >= kLeastBlocks) {
      const int32_t voice = SNDstreamplay(movie::kBlockRate, 255);
      if (voice >= 0) {
        g_stats.withSound = 1;
        p.withsound(voice);
      } else {
        SNDstreamstop();
      }
    } else if (blocks >= 0) {
      SNDstreamstop();
    }
    if (!p.stop) p.timed();
  }
  // The tiles go with the movie's textures; the front end makes its own again.
  Fe3d_ResetTextures();
  const int32_t result = p.stop && (g_stats.keyStopped || g_stats.stalled) ? 1 : 0;
  {
    char line[200];
    std::snprintf(line, sizeof line, "Movie %s: %d frames, %d dropped, %s, result %d", name, int(g_stats.decoded),
                  int(g_stats.dropped), g_stats.withSound ? "with sound" : "silent", int(result));
    Platform_Trace(line);
  }
  Fe3d_MovieEnd();
  // Keeps the key that stopped the movie from reaching the screen that follows.
  flushkeys();
  return result;
}
