// The movie player on the real sound library (the capture driver keeps
// what it mixed) and a driver row of the test's own that keeps the tiles'
// texels and puts each shown frame together as the screen would show it.
#include "frontend/pc/movie.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/pc/dct.h"
#include "game/braxel/drivertable.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/debug.h"
#include "lib/sys/keyboard.h"
#include "tests/game_pc/soundcapture.h"
#include "tools/lib/chunkwriter.h"
#include "tools/lib/fileio.h"
#include "tools/lib/movieencoder.h"
#include "tools/lib/pngwriter.h"

namespace {

// ---- A driver row that composes the screen ---------------------------------------------------

struct Screen {
  std::map<BraxelTexture, std::vector<uint16_t>> texels;  // 64x64 5-6-5
  BraxelTexture current = 0;
  std::vector<uint32_t> back = std::vector<uint32_t>(640 * 480), shown = std::vector<uint32_t>(640 * 480);
  std::vector<std::array<float, 4>> quads;  // of the frame being drawn: x0, y0, x1, y1
  std::vector<std::array<float, 4>> lastQuads;
  int32_t flips = 0, next = 1;
};
Screen* gScreen = nullptr;

BraxelTexture talloc(int32_t w, int32_t h, int32_t, int32_t, int32_t) {
  const BraxelTexture t = BraxelTexture(intptr_t(gScreen->next++));
  gScreen->texels[t].assign(size_t(w) * size_t(h), 0);
  return t;
}
BraxelTexture tupdate(BraxelTexture t, const void* texels, const uint32_t*) {
  auto it = gScreen->texels.find(t);
  if (it != gScreen->texels.end() && it->second.size() == 64 * 64)
    std::memcpy(it->second.data(), texels, it->second.size() * 2);
  return t;
}
int32_t treset() { return 1; }
int32_t setstate(int32_t key, intptr_t value) {
  if (key == 1) gScreen->current = BraxelTexture(value);
  return 1;
}
int32_t clearwindow() {
  std::fill(gScreen->back.begin(), gScreen->back.end(), 0u);
  return 1;
}
int32_t nothing() { return 1; }
int32_t window(int32_t) { return 1; }
int32_t sync(int32_t) { return 1; }
// Axis-aligned textured quads, nearest texel.
int32_t quadmesh(int32_t count, const BraxelVertex* v, const void*) {
  for (int32_t q = 0; q < count; q++) {
    const BraxelVertex* a = v + 4 * q;
    const float x0 = a[0].x, y0 = a[0].y, x1 = a[2].x, y1 = a[2].y;
    gScreen->quads.push_back({x0, y0, x1, y1});
    auto it = gScreen->texels.find(gScreen->current);
    if (it == gScreen->texels.end() || it->second.size() != 64 * 64) continue;
    for (int32_t y = std::max(0, int32_t(y0)); y < std::min(480, int32_t(y1)); y++)
      for (int32_t x = std::max(0, int32_t(x0)); x < std::min(640, int32_t(x1)); x++) {
        const int32_t u = int32_t((x - x0) * 64 / (x1 - x0)), w = int32_t((y - y0) * 64 / (y1 - y0));
        const uint16_t p = it->second[size_t(std::min(w, 63)) * 64 + size_t(std::min(u, 63))];
        gScreen->back[size_t(y) * 640 + size_t(x)] =
            uint32_t((p >> 11) * 255 / 31) << 16 | uint32_t((p >> 5 & 63) * 255 / 63) << 8 | uint32_t((p & 31) * 255 / 31);
      }
  }
  return 1;
}
// The last flip that drew something is the movie's last frame (the player
// ends on a cleared screen).
int32_t pageflip() {
  if (!gScreen->quads.empty()) {
    gScreen->shown = gScreen->back;
    gScreen->lastQuads = gScreen->quads;
  }
  gScreen->quads.clear();
  gScreen->flips++;
  return 1;
}

template <typename F>
BraxelOp op(F f) {
  return reinterpret_cast<BraxelOp>(f);
}

void installScreen(Screen* s) {
  gScreen = s;
  BraxelOp* r = BraxelDriverTable[1];
  for (int32_t i = 0; i < BRAXEL_kSlots; i++) r[i] = nullptr;
  r[BRAXEL_kWindow] = op(window);
  r[BRAXEL_kClearWindow] = op(clearwindow);
  r[BRAXEL_kFlushWindow] = op(nothing);
  r[BRAXEL_kPageFlip] = op(pageflip);
  r[BRAXEL_kSync] = op(sync);
  r[BRAXEL_kSetState] = op(setstate);
  r[BRAXEL_kTalloc] = op(talloc);
  r[BRAXEL_kTupdate] = op(tupdate);
  r[BRAXEL_kTreset] = op(treset);
  r[BRAXEL_kDrawQuadMesh] = op(quadmesh);
  selectdriver(1);
}
void uninstallScreen() {
  for (BraxelOp& o : BraxelDriverTable[1]) o = nullptr;
  selectdriver(0);
  gScreen = nullptr;
}

// ---- Movies made for the tests ----------------------------------------------------------------

constexpr int32_t kW = 320, kH = 160;

// Frame n: a background whose colour steps with n, a white bar moving
// across and a dark band at the bottom.
std::vector<uint32_t> testFrame(int32_t n) {
  std::vector<uint32_t> px(size_t(kW) * kH);
  const uint32_t bg = uint32_t(60 + 3 * n % 150) << 16 | uint32_t(120) << 8 | uint32_t(200 - 2 * n % 150);
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) {
      uint32_t c = bg;
      if (x >= 8 * n % (kW - 32) && x < 8 * n % (kW - 32) + 32 && y >= 32 && y < 96) c = 0xF0F0F0;
      if (y >= 128) c = 0x202830;
      px[size_t(y) * kW + x] = c;
    }
  return px;
}

std::vector<int16_t> sine(double freq, double seconds) {
  std::vector<int16_t> s(size_t(seconds * capture::kRate));
  for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(12000 * std::sin(2 * M_PI * freq * double(i) / capture::kRate));
  return s;
}

std::vector<uint8_t> testMovie(int32_t frames, bool withSound) {
  movie::MovieWriter m(kW, kH, 3);
  if (withSound) m.sound(sine(440, frames / 15.0), capture::kRate);
  for (int32_t i = 0; i < frames; i++) m.frame(testFrame(i));
  return m.bytes();
}

void savePng(const std::string& name, const std::vector<uint32_t>& rgb) {
  std::filesystem::create_directories(MOVIE_PICTURES);
  writefile((std::string(MOVIE_PICTURES) + "/" + name + ".png").c_str(), pngfromrgb(640, 480, rgb));
}

// Keys typed at times into the movie (milliseconds from its start).
struct TimedKey {
  int32_t ms;
  uint16_t code;
  uint8_t scan, extended;
};
std::vector<TimedKey> gKeys;
uint64_t gKeysFrom = 0;
// A stall of the main thread at a time, once.
int32_t gStallAt = -1, gStallMs = 0;
int keytask(int32_t, int32_t) {
  const int32_t ms = int32_t((plat::clock_ns() - gKeysFrom) / 1000000);
  while (!gKeys.empty() && gKeys.front().ms <= ms) {
    writekeyring(gKeys.front().code, gKeys.front().scan, gKeys.front().extended);
    gKeys.erase(gKeys.begin());
  }
  if (gStallAt >= 0 && ms >= gStallAt) {
    gStallAt = -1;
    plat::sleep_ms(uint32_t(gStallMs));
  }
  return 0;
}

class MoviePlayer : public capture::SoundSuite {
 protected:
  static void SetUpTestSuite() {
    setUpSuite(true);
    // The tiles' window takes its rows from the row table, which lives in
    // the suite's memory and goes with it.
    ownRows_ = rowtbl == nullptr && initrow();
  }
  static void TearDownTestSuite() {
    if (ownRows_) freerowtable();
    ownRows_ = false;
    SoundSuite::TearDownTestSuite();
  }
  void SetUp() override {
    SoundSuite::SetUp();
    ASSERT_NE(rowtbl, nullptr);
    installScreen(&screen);
    gKeys.clear();
    gStallAt = -1;
    addsystemtask(keytask, 1, 0);
  }
  void TearDown() override {
    removesystemtask(keytask);
    uninstallScreen();
    SoundSuite::TearDown();
  }
  void put(const char* name, const std::vector<uint8_t>& bytes) {
    std::string why;
    ASSERT_TRUE(writefilein(dir_->root() + "/FeData/pc/movies", name, bytes, &why)) << why;
  }
  // Plays the movie; the result, and the wall time it took in ms.
  int32_t play(const char* name, int32_t* ms) {
    gKeysFrom = plat::clock_ns();
    const int32_t r = Movie_Play(name);
    *ms = int32_t((plat::clock_ns() - gKeysFrom) / 1000000);
    return r;
  }
  Screen screen;
  static bool ownRows_;
};
bool MoviePlayer::ownRows_ = false;

// A movie with sound: every frame counted through in step with the sound,
// the tiles of a 320x160 frame in a 5 x 3 grid at twice their size from
// (0, 80), and the movie's tone in what the mixer played.
TEST_F(MoviePlayer, PlaysInStepWithItsSound) {
  ASSERT_TRUE(capture::startSound(true));
  put("tone.dct", testMovie(45, true));
  const int64_t before = capture::frames();
  int32_t ms = 0;
  EXPECT_EQ(play("tone.dct", &ms), 0);
  const MovieStats& st = Movie_LastStats();
  EXPECT_EQ(st.withSound, 1);
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(st.shown, 45);
  EXPECT_EQ(st.decoded + st.dropped, 45);
  EXPECT_LE(st.dropped, 3);
  EXPECT_GE(screen.flips, st.decoded);
  EXPECT_EQ(st.columns, 5);
  EXPECT_EQ(st.rows, 3);
  // Three seconds of sound, give or take the prefill and the end.
  EXPECT_GE(ms, 2700);
  EXPECT_LE(ms, 5000);
  ASSERT_EQ(screen.lastQuads.size(), 15u);
  for (int32_t i = 0; i < 15; i++) {
    const auto& q = screen.lastQuads[size_t(i)];
    EXPECT_EQ(q[0], float(128 * (i % 5)));
    EXPECT_EQ(q[1], float(80 + 128 * (i / 5)));
    EXPECT_EQ(q[2] - q[0], 128.0f);
  }
  savePng("player_last_frame", screen.shown);
  // The screen shows the last frame at twice its size: the band at the
  // bottom, the background and the bar where they are in the source.
  const std::vector<uint32_t> src = testFrame(44);
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{20, 10}, {300, 140}, {8 * 44 % 288 + 16, 60}}) {
    const uint32_t a = src[size_t(y) * kW + size_t(x)], b = screen.shown[size_t(80 + 2 * y) * 640 + size_t(2 * x)];
    for (int32_t k = 0; k < 3; k++)
      EXPECT_NEAR(int32_t(a >> (8 * k) & 0xFF), int32_t(b >> (8 * k) & 0xFF), 24) << x << "," << y;
  }
  // Below the frame, inside its last row of tiles, the screen stays black.
  EXPECT_EQ(screen.shown[440 * 640 + 320], 0u);
  // The tone (444 Hz: the blocks keep pace with the frames) in the middle
  // of the movie's sound.
  const std::vector<double> out = capture::mono(capture::stereo(before));
  ASSERT_GT(out.size(), size_t(capture::kRate * 2));
  const size_t mid = size_t(capture::kRate) / 2 + size_t(capture::kRate);
  EXPECT_NEAR(capture::peakFrequency(out, mid, 8192, 380, 520), 440.0 * 1484 * 15 / capture::kRate, 5.0);
  EXPECT_GT(capture::tone(out, mid, 8192, 444.0), 0.05);
  capture::save(capture::stereo(before), "movie_tone.wav");
}

// Without sound the frames come 15 a second.
TEST_F(MoviePlayer, SilentMovieShowsFifteenFramesASecond) {
  put("silent.dct", testMovie(30, false));
  int32_t ms = 0;
  EXPECT_EQ(play("silent.dct", &ms), 0);
  const MovieStats& st = Movie_LastStats();
  EXPECT_EQ(st.withSound, 0);
  EXPECT_EQ(st.decoded, 30);
  EXPECT_EQ(st.dropped, 0);
  EXPECT_GE(ms, 1850);
  EXPECT_LE(ms, 3500);
}

// Arrow keys leave a movie playing; any other key stops it with result 1.
TEST_F(MoviePlayer, KeysOtherThanArrowsSkipTheMovie) {
  ASSERT_TRUE(capture::startSound(true));
  put("skip.dct", testMovie(60, true));
  const std::vector<TimedKey> arrows = {{300, 0x4800, 0x48, 1}, {400, 0x5000, 0x50, 1}, {500, 0x4B00, 0x4B, 1},
                                        {600, 0x4D00, 0x4D, 1}};
  struct Case {
    const char* name;
    std::vector<TimedKey> keys;
    int32_t result;
    int32_t maxMs;
  };
  std::vector<Case> cases = {{"arrows", arrows, 0, 6500}};
  for (const TimedKey& k : std::initializer_list<TimedKey>{{1200, 0x1B, 0x01, 0}, {1200, 0x0D, 0x1C, 0}, {1200, 'a', 0x1E, 0}}) {
    Case c{"another key", arrows, 1, 2400};
    c.keys.push_back(k);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::to_string(c.keys.back().code));
    gKeys = c.keys;
    int32_t ms = 0;
    EXPECT_EQ(play("skip.dct", &ms), c.result);
    const MovieStats& st = Movie_LastStats();
    EXPECT_LE(ms, c.maxMs);
    if (c.result) {
      EXPECT_EQ(st.keyStopped, 1);
      EXPECT_GE(st.shown, 12);  // the arrows did not stop it
      EXPECT_LT(st.shown, 40);
    } else {
      EXPECT_EQ(st.shown, 60);
    }
    EXPECT_EQ(readkey(), 0);  // the ring is left empty
  }
}

// A main thread held up while the sound plays on: the frames behind it are
// dropped, not decoded, and the rest keep pace.
TEST_F(MoviePlayer, FramesBehindTheSoundAreDropped) {
  ASSERT_TRUE(capture::startSound(true));
  put("late.dct", testMovie(45, true));
  gStallAt = 1000;
  gStallMs = 600;
  int32_t ms = 0;
  EXPECT_EQ(play("late.dct", &ms), 0);
  const MovieStats& st = Movie_LastStats();
  EXPECT_EQ(st.shown, 45);
  EXPECT_GE(st.dropped, 4);
  EXPECT_EQ(st.decoded + st.dropped, 45);
  EXPECT_LE(ms, 5000);
}

// A damaged frame stops the movie with a message after the good ones; a
// missing movie and a movie without video end the program.
TEST_F(MoviePlayer, BadStreamsStopTheMovie) {
  std::vector<uint8_t> bad = testMovie(12, false);
  // The eighth video chunk's frame size no longer matches the movie's.
  size_t at = 0;
  for (int32_t video = 0; at + 8 <= bad.size();) {
    const uint32_t size = uint32_t(bad[at + 4] | bad[at + 5] << 8 | bad[at + 6] << 16 | bad[at + 7] << 24);
    if (std::memcmp(&bad[at], "mTCD", 4) == 0 && video++ == 7) {
      bad[at + 12] = 0x50;  // 336 wide
      break;
    }
    at += size;
  }
  put("bad.dct", bad);
  int32_t ms = 0;
  EXPECT_EQ(play("bad.dct", &ms), 0);
  EXPECT_EQ(Movie_LastStats().decoded, 7);
  EXPECT_EQ(Movie_LastStats().error, Dct_kBadSize);

  std::vector<uint8_t> soundOnly;
  appendstreamchunk(&soundOnly, "SCCl", {1, 0, 0, 0});
  appendstreamend(&soundOnly);
  put("novideo.dct", soundOnly);
  struct Case {
    const char* file;
    const char* text;
  };
  for (const Case& c : {Case{"absent.dct", "MOVIE FILE NOT FOUND"}, Case{"novideo.dct", "SHOWDCT: No DCT chunks found!"}}) {
    std::vector<std::string> texts;
    static std::vector<std::string>* sink;
    sink = &texts;
    auto* saved = abortcancelhook;
    abortcancelhook = [](const char* t) {
      sink->push_back(t ? t : "");
      return 0;
    };
    EXPECT_EQ(play(c.file, &ms), 0);
    abortcancelhook = saved;
    ASSERT_EQ(texts.size(), 1u) << c.file;
    EXPECT_NE(texts[0].find(c.text), std::string::npos) << texts[0];
  }
  EXPECT_EQ(Movie_Exists("bad.dct"), 1);
  EXPECT_EQ(Movie_Exists("absent.dct"), 0);
}

}  // namespace
