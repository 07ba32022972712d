/*
 * Tests how replay input is coded, recorded, saved, loaded and played back, and how the replay
 * panel and camera director react to input. Recorded frames go through the simulation queue into
 * blocks of four 32-value channels, which the end of the race writes to replay.rpy; loading brings
 * back the set-up and the stream, and playback decodes it frame by frame. Nearly all state is
 * global, so the fixture resets it around each test. The order matters: Replay_BeginRace picks the
 * state from the set-up's mode, and Replay_Reset then acts according to that state.
 */
#include "game/common/replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/braxel/camera.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simqueue.h"
#include "lib/comm/packet.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/sys/scratchdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs one channel and returns just the bytes used. The values must number 32, because
// Replay_PackChannel is given no length.
Bytes pack(const Bytes& values) {
  uint8_t out[Replay_kMaxCodedChannel];
  int32_t n = Replay_PackChannel(values.data(), out);
  return Bytes(out, out + n);
}

Bytes repeat(int n, uint8_t v) { return Bytes(static_cast<size_t>(n), v); }
Bytes alternate(uint8_t a, uint8_t b) {
  Bytes v;
  for (int i = 0; i < 32; i++) v.push_back(i & 1 ? b : a);
  return v;
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The first coded byte is the channel's whole length, itself included. A run is 0xFF, count,
// value; other values stand as they are. So 5, 5, three 9s and 27 zeros become two literals and
// two runs of three bytes, 9 bytes with the length.
TEST(ReplayCoding, ChannelsCodeRunsOfThreeOrMoreAndEscape0xFF) {
  struct Case {
    const char* what;
    Bytes values;
    Bytes coded;
  };
  Bytes alt = alternate(1, 2);
  Bytes altcoded = cat({33}, alt);
  Bytes ffalt;  // 0xFF, 0, 0xFF, 0 ...: every 0xFF a run of one
  // Each of the 16 pairs takes three bytes for the escaped 0xFF and one for the 0, so 64 bytes,
  // and the length byte makes 65.
  ffalt.push_back(65);
  for (int i = 0; i < 16; i++) ffalt.insert(ffalt.end(), {0xFF, 1, 0xFF, 0});
  const Case cases[] = {
      {"32 equal values", repeat(32, 7), {4, 0xFF, 32, 7}},
      {"alternating", alt, altcoded},
      {"pairs stay literal", cat(cat({5, 5}, repeat(3, 9)), repeat(27, 0)), {9, 5, 5, 0xFF, 3, 9, 0xFF, 27, 0}},
      {"a lone 0xFF", cat({0xFF}, repeat(31, 1)), {7, 0xFF, 1, 0xFF, 0xFF, 31, 1}},
      {"two 0xFF", cat(repeat(2, 0xFF), repeat(30, 2)), {7, 0xFF, 2, 0xFF, 0xFF, 30, 2}},
      {"the longest channel", alternate(0xFF, 0), ffalt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.values.size(), 32u);
    EXPECT_EQ(pack(c.values), c.coded);
    uint8_t back[32];
    // The return value is the number of bytes consumed, which is how a reader steps from one
    // channel to the next.
    EXPECT_EQ(Replay_UnpackChannel(c.coded.data(), static_cast<int32_t>(c.coded.size()), back),
              static_cast<int32_t>(c.coded.size()));
    EXPECT_EQ(Bytes(back, back + 32), c.values);
  }
}

TEST(ReplayCoding, RandomChannelsRoundTrip) {
  // The seed is fixed, so a failing round fails again on the next run.
  uint32_t rng = 99;
  auto next = [&rng] {
    rng = rng * 1103515245u + 12345u;
    return rng >> 16;
  };
  const uint8_t alphabet[] = {0, 1, 0xFF, 0xFE, 64, 33, 95};
  for (int round = 0; round < 500; round++) {
    Bytes v;
    while (v.size() < 32) {
      const uint8_t x = alphabet[next() % sizeof alphabet];
      // A draw adds zero to four copies, around the threshold of three where runs start. The same
      // value drawn twice in a row gives longer runs, and the size check cuts the last draw at 32
      // values.
      for (uint32_t k = next() % 5; k-- > 0 && v.size() < 32;) v.push_back(x);
    }
    Bytes coded = pack(v);
    ASSERT_LE(coded.size(), static_cast<size_t>(Replay_kMaxCodedChannel));
    uint8_t back[32];
    ASSERT_EQ(Replay_UnpackChannel(coded.data(), static_cast<int32_t>(coded.size()), back),
              static_cast<int32_t>(coded.size()));
    ASSERT_EQ(Bytes(back, back + 32), v);
  }
}

TEST(ReplayCoding, DamagedChannelsAreRefusedWithinTheirBytes) {
  struct Case {
    const char* what;
    Bytes coded;
    int32_t avail;
  };
  // The length byte agrees with the data here (33 literals and itself), so the limit of 32 values
  // is the sole reason to refuse it.
  Bytes longliteral = cat({34}, repeat(33, 1));
  const Case cases[] = {
      {"length 0", {0, 1, 2}, 3},
      {"length 1, no values", {1}, 1},
      {"length beyond the bytes", {4, 0xFF, 32, 7}, 3},
      {"run past 32 values", {4, 0xFF, 33, 7}, 4},
      {"too few values", {4, 0xFF, 31, 7}, 4},
      {"run cut short", {3, 0xFF, 32}, 3},
      {"33 literals", longliteral, 34},
      {"a value after the 32nd", {5, 0xFF, 32, 7, 9}, 5},
      {"nothing at all", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Eight guard bytes follow the 32 values. A refused channel may leave anything in the first
    // 32, but must not write past them.
    uint8_t back[32 + 8];
    std::memset(back, 0xAA, sizeof back);
    EXPECT_EQ(Replay_UnpackChannel(c.coded.data(), c.avail, back), 0);
    for (size_t i = 32; i < sizeof back; i++) EXPECT_EQ(back[i], 0xAA);
  }
}

TEST(ReplaySpeed, SimulationTicksPerLoopTick) {
  struct Case {
    int32_t speed;
    int32_t ticks[8];
  };
  const Case cases[] = {
      {Replay_kQuarter, {1, 0, 0, 0, 1, 0, 0, 0}},
      {Replay_kHalf, {1, 0, 1, 0, 1, 0, 1, 0}},
      {Replay_kNormal, {1, 1, 1, 1, 1, 1, 1, 1}},
      {Replay_kDouble, {2, 2, 2, 2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    Replay_gPanel.speed = c.speed;
    // Tick 100 is a multiple of four, so the patterns start on a tick that runs: quarter speed
    // runs 100 and 104, half speed the even ticks.
    for (int32_t t = 0; t < 8; t++) EXPECT_EQ(Replay_SpeedTicks(100 + t), c.ticks[t]) << c.speed << " " << t;
  }
  // The panel is global, so the speed is put back for the tests that follow.
  Replay_gPanel.speed = Replay_kNormal;
}

// ---- Recording and playback -------------------------------------------------

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_TRUE(dir.ok());
    saved = std::filesystem::current_path();
    // The replay file is opened by a bare name, so the working directory decides where it lands.
    // The old one is saved first for TearDown.
    std::filesystem::current_path(dir.root());
    PACKET_ResetLink(1);
    setup();
    Race_Tick = 0;
    Race_CountdownDone = 0;
    Race_Sample = 0;
    gCamContexts[0] = gCamContexts[1] = CamContext{};
    // The state is set before the reset because Replay_Reset behaves differently by state: after
    // an ended playback, for example, it keeps the panel's camera and speed.
    Replay_State = Replay_kRecording;
    Replay_Reset();
  }
  void TearDown() override {
    // Files are closed and the working directory is left before the scratch directory member is
    // destroyed, which happens after TearDown.
    closewinfiles();
    std::filesystem::current_path(saved);
    GameSetup_gData = GameSetup{};
    Replay_State = Replay_kRecording;
    gCamContexts[0] = gCamContexts[1] = CamContext{};
    Replay_gPanel = ReplayPanel{0, Replay_kNormal, 0, 0, 0, 0, 0, 0};
    for (auto& m : Input_InterfaceRing) m = 0;
    Race_Tick = 0;
    Race_Sample = 0;
    SimQueue_Reset();
  }

  // A sound set-up of a race with `players` human players.
  void setup(int32_t comm = 0, int32_t players = 1) {
    GameSetup& g = GameSetup_gData;
    // Starting from an empty set-up also clears the mode and any field a loaded replay left
    // behind.
    g = GameSetup{};
    g.commMode = comm;
    g.NUMCARS = 4;
    g.NUMPLAYERRACECARS = players;
    g.NUMOPPONENTRACECARS = 4 - players;
    g.TRACK = 3;
    g.RANDOM = 1234;
    g.NUMLAPS = 2;
    g.LANGUAGE = 1;
    g.WINDOWSIZE = 2;
    for (int i = 0; i < 4; i++) {
      g.cars[i].carType = 5 + i;
      g.cars[i].carClass = i < players ? 1 : 2;
      g.LINEUP[i] = 3 - i;
    }
  }

  // Frame k of player p: every steering and pedal value, runs, and a
  // buttons byte of 0xFF that the latch leaves whole.
  static InputFrame liveframe(int32_t p, int32_t k) {
    // The unsigned factors make the products wrap instead of overflowing, so a given player and
    // frame give the same input each time.
    uint32_t h = static_cast<uint32_t>(k * 2654435761u + p * 40503u);
    h ^= h >> 13;
    InputFrame f;
    // The remainder lies in 0 to 254, so the steering covers -127 to 127 and -128 does not occur.
    f.steer = static_cast<int8_t>(static_cast<int32_t>(h % 255) - 127);
    // The gas is full for five frames out of fifteen and the brake is zero for seven out of
    // fourteen, which gives the coder long runs between the scattered values.
    f.gas = static_cast<uint8_t>((k / 5) % 3 == 0 ? 255 : h >> 8);
    f.brake = static_cast<uint8_t>((k / 7) % 2 == 0 ? 0 : h >> 16);
    f.buttons = static_cast<uint8_t>(k % 7 == 3 ? 0xFF : (h >> 20) & 0xBC);
    return f;
  }

  // Runs `frames` input frames of a live race the way the loop and the car
  // tasks do; returns what each player's car was given.
  std::vector<std::vector<InputFrame>> record(int32_t frames) {
    const int32_t players = GameSetup_gData.NUMPLAYERRACECARS;
    // Mode 0 makes Replay_BeginRace choose recording; a mode left from an earlier load would start
    // a playback instead.
    GameSetup_gData.mode = 0;
    Replay_BeginRace();
    Replay_Reset();
    SimQueue_Reset();
    Race_Tick = 0;
    std::vector<std::vector<InputFrame>> live(static_cast<size_t>(players));
    for (int32_t f = 0; f < frames; f++) {
      // The queue is read before this pass adds its input, so the cars get frames put in earlier
      // passes. That is why the function returns what Input_CurrentFrame held and not liveframe(p,
      // f).
      SimQueue_Take(f);
      for (int32_t p = 0; p < players; p++) {
        Replay_CarTask(p);
        // Input_CurrentFrame is shared by all players and must be copied before the next car task
        // overwrites it.
        live[p].push_back(Input_CurrentFrame);
      }
      for (int32_t p = 0; p < players; p++) EXPECT_EQ(SimQueue_PutLocal(p, liveframe(p, f)), 1);
      // One input frame spans two race ticks, so a recording of n frames ends at tick 2 * n.
      Race_Tick += 2;
    }
    return live;
  }

  // Plays at most the given number of frames and stops as soon as the state becomes ended. endedAt
  // receives the index of the frame that could not be played, or -1 if the stream outlasted the
  // request.
  std::vector<std::vector<InputFrame>> play(int32_t frames, int32_t* endedAt) {
    const int32_t players = GameSetup_gData.NUMPLAYERRACECARS;
    // As the race loop restarts a replay that reached its end.
    Replay_Reset();
    // The state changes after the reset, so that Replay_Reset still sees the ended state and
    // treats this as a restart.
    if (Replay_State == Replay_kEnded) Replay_State = Replay_kPlayback;
    Race_Tick = 0;
    *endedAt = -1;
    std::vector<std::vector<InputFrame>> out(static_cast<size_t>(players));
    for (int32_t f = 0; f < frames && *endedAt < 0; f++) {
      for (int32_t p = 0; p < players; p++) {
        Replay_CarTask(p);
        // The end is checked before the frame is kept, so an end found at frame 96 leaves exactly
        // frames 0 to 95 in the result.
        if (Replay_State == Replay_kEnded) {
          *endedAt = f;
          break;
        }
        out[p].push_back(Input_CurrentFrame);
      }
      Race_Tick += 2;
    }
    return out;
  }

  Bytes readfile() const { return dir.read("replay.rpy"); }
  void writefile(const Bytes& b) const { dir.write("replay.rpy", b); }

  // Plays back the file as it stands; true when it was taken.
  bool loads() {
    // Replay_BeginRace falls back to recording when it refuses the file, so the state afterwards
    // tells whether the file was taken.
    GameSetup_gData.mode = Replay_kPlayback;
    Replay_BeginRace();
    return Replay_State == Replay_kPlayback;
  }

  ScratchDir dir;
  std::filesystem::path saved;
};

// What a played-back frame is: the recorded channels scaled back.
InputFrame quantised(InputFrame f) {
  // Integer division cuts toward zero, so steering loses size on both sides: -127 becomes -124 and
  // -3 becomes 0. A gas of 255 becomes 248. The buttons are kept whole.
  return InputFrame{static_cast<int8_t>(f.steer / 4 * 4), static_cast<uint8_t>(f.gas / 8 * 8),
                    static_cast<uint8_t>(f.brake / 8 * 8), f.buttons};
}
bool same(InputFrame a, InputFrame b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ReplayTest, RecordSaveLoadAndPlayBackGiveTheSameInput) {
  for (int32_t comm : {0, 1}) {
    const int32_t players = comm == 1 ? 2 : 1;
    SCOPED_TRACE(players);
    setup(comm, players);
    const int32_t frames = 3 * 32 + 17;  // three whole blocks and a part
    auto live = record(frames);
    Replay_EndRace();

    const Bytes file = readfile();
    // The end tick sits at 1456 and the stream starts at 1460, which leaves 122880 bytes of
    // stream. The size is the same however much was recorded.
    ASSERT_EQ(file.size(), 124340u);
    auto le32 = [&file](size_t at) {
      // The top byte is widened to unsigned before the shift, since it reaches the sign bit.
      return static_cast<int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24);
    };
    EXPECT_EQ(le32(0x1C), 2);                // mode: playback
    // 113 frames give end tick 226, which counts the 17 frames whose block was never completed.
    EXPECT_EQ(le32(1456), 2 * frames);       // end tick
    EXPECT_EQ(le32(0x2C), 1234);             // RANDOM
    EXPECT_EQ(le32(0x6C), players);          // NUMPLAYERRACECARS

    // Another machine's set-up and display choices.
    GameSetup_gData.RANDOM = 77;
    GameSetup_gData.TRACK = 0;
    GameSetup_gData.LANGUAGE = 4;
    GameSetup_gData.WINDOWSIZE = 7;
    ASSERT_TRUE(loads());
    // The race set-up comes from the file, while the language and window size below stay as this
    // machine had them.
    EXPECT_EQ(GameSetup_gData.RANDOM, 1234);
    EXPECT_EQ(GameSetup_gData.TRACK, 3);
    EXPECT_EQ(GameSetup_gData.mode, 2);
    EXPECT_EQ(GameSetup_gData.LANGUAGE, 4);
    EXPECT_EQ(GameSetup_gData.WINDOWSIZE, 7);
    EXPECT_EQ(Replay_gEndTick, 2 * frames);

    int32_t endedAt;
    auto played = play(frames, &endedAt);
    // Only whole blocks are recorded: playback ends after the third.
    EXPECT_EQ(endedAt, 96);
    for (int32_t p = 0; p < players; p++) {
      ASSERT_EQ(played[p].size(), 96u);
      for (int32_t f = 0; f < 96; f++)
        ASSERT_TRUE(same(played[p][f], quantised(live[p][f]))) << "player " << p << " frame " << f;
    }
    // The end restarts playback from the beginning with the same frames.
    auto again = play(frames, &endedAt);
    EXPECT_EQ(endedAt, 96);
    for (int32_t p = 0; p < players; p++)
      for (int32_t f = 0; f < 96; f++) ASSERT_TRUE(same(again[p][f], played[p][f]));
    Replay_State = Replay_kRecording;
  }
}

TEST_F(ReplayTest, RecordedChannelsAreTheScaledValues) {
  struct Case {
    InputFrame live;
    uint8_t steer, gas, brake;
    InputFrame played;
  };
  // Steering is stored as steer / 4 + 64, so -127 gives 33, 127 gives 95 and -3 gives 64. The
  // pedals are stored as value / 8, so 255 gives 31 and 7 gives 0. Playback reverses the scaling,
  // not the rounding.
  const Case cases[] = {
      {{-127, 255, 0, 0}, 33, 31, 0, {-124, 248, 0, 0}},
      {{127, 7, 8, 0x80}, 95, 0, 1, {124, 0, 8, 0x80}},
      {{-3, 15, 250, 0xFF}, 64, 1, 31, {0, 8, 248, 0xFF}},
  };
  std::vector<InputFrame> frames;
  // Three cases of 11 copies make 33 frames, cut to 32 below. Frame f therefore belongs to case f
  // / 11, and the last case has ten frames.
  for (const Case& c : cases)
    for (int i = 0; i < 32 / 3 + 1; i++) frames.push_back(c.live);
  frames.resize(32);
  GameSetup_gData.mode = 0;
  Replay_BeginRace();
  Replay_Reset();
  SimQueue_Reset();
  // Four takes go ahead of the first put, so that the frame put in the loop is the one its own
  // take returns and the block starts with case 0.
  for (int32_t f = 0; f < 4; f++) SimQueue_Take(f);
  for (const InputFrame& f : frames) {
    ASSERT_EQ(SimQueue_PutLocal(0, f), 1);
    SimQueue_Take(SimQueue_FramesTaken());
    // Clearing the latch keeps button bits of earlier frames out of the one being recorded.
    Input_Latched[0] = 0;
    Replay_RecordFrame(0);
  }
  // One block: the four coded channels.
  uint8_t block[128];
  // A block holds steering, gas, brake and buttons in that order, with nothing between them; each
  // unpacked length leads to the next channel.
  const uint8_t* s = Replay_Stream();
  int32_t at = 0;
  for (int k = 0; k < 4; k++) {
    int32_t n = Replay_UnpackChannel(s + at, Replay_kStreamSize - at, block + 32 * k);
    ASSERT_GT(n, 0);
    at += n;
  }
  EXPECT_EQ(at, Replay_WritePosition());
  // A channel's length byte is never 0, so a zero where a block would start can mark the end.
  EXPECT_EQ(s[at], 0);
  for (int32_t f = 0; f < 32; f++) {
    const Case& c = cases[f / 11];
    EXPECT_EQ(block[f], c.steer);
    EXPECT_EQ(block[32 + f], c.gas);
    EXPECT_EQ(block[64 + f], c.brake);
    EXPECT_EQ(block[96 + f], c.live.buttons);
  }
  Replay_State = Replay_kPlayback;
  Replay_Reset();
  for (int32_t f = 0; f < 32; f++) {
    Replay_PlayFrame(0);
    EXPECT_TRUE(same(Input_CurrentFrame, cases[f / 11].played)) << f;
  }
  Replay_State = Replay_kRecording;
}

TEST_F(ReplayTest, AFullStreamStopsRecordingAndKeepsItsEndMarker) {
  // Three small blocks (16 bytes) and then the largest ones (164 bytes)
  // bring the write position to 122720, where a block passes the 128-byte
  // reserve but would not fit.
  uint8_t small[128], big[128];
  // Four channels of 32 equal values code to 4 bytes each, hence 16 bytes a block.
  std::memset(small, 9, sizeof small);
  // Steering, gas and brake alternate without runs, 33 bytes each; the buttons alternate with 0xFF
  // and take the full 65. Together that is 164.
  for (int i = 0; i < 32; i++) {
    big[i] = i & 1 ? 95 : 33;
    big[32 + i] = i & 1 ? 31 : 0;
    big[64 + i] = i & 1 ? 0 : 31;
    big[96 + i] = i & 1 ? 0 : 0xFF;
  }
  int32_t blocks = 0;
  for (int i = 0; i < 3; i++, blocks++) Replay_AppendBlock(small);
  EXPECT_EQ(Replay_WritePosition(), 48);
  // The bound on blocks ends the loop even if the stream never reports itself full.
  while (Replay_State == Replay_kRecording && blocks < 2000) {
    Race_Tick = 1000 + blocks;
    Replay_AppendBlock(big);
    blocks++;
  }
  EXPECT_EQ(Replay_State, Replay_kFull);
  EXPECT_EQ(Replay_WritePosition(), 48 + 748 * 164);
  // Blocks 3 to 750 were accepted, and the one refused came at tick 1000 + 751. The refused block
  // still moves the end tick.
  EXPECT_EQ(Replay_gEndTick, 1000 + 751);
  // Once full, even a block that would fit stays out, so no player's
  // blocks go missing in the middle; the end tick follows.
  Race_Tick = 5000;
  Replay_AppendBlock(small);
  EXPECT_EQ(Replay_WritePosition(), 48 + 748 * 164);
  EXPECT_EQ(Replay_gEndTick, 5000);

  // The stream walks block by block to its zero marker, inside the stream.
  const uint8_t* s = Replay_Stream();
  int32_t at = 0, walked = 0;
  uint8_t values[32];
  while (at < Replay_kStreamSize && s[at] != 0) {
    for (int k = 0; k < 4; k++) {
      int32_t n = Replay_UnpackChannel(s + at, Replay_kStreamSize - at, values);
      ASSERT_GT(n, 0);
      at += n;
    }
    walked++;
  }
  EXPECT_EQ(walked, 751);
  EXPECT_LT(at, Replay_kStreamSize);

  // Saved and loaded, the full stream plays back to its marker.
  ASSERT_EQ(Replay_Save(), 1);
  EXPECT_EQ(Replay_gEndTick, 5000);  // a full stream keeps the tick it stopped at
  ASSERT_TRUE(loads());
  int32_t endedAt;
  // The five extra frames give playback room to run into the marker, so endedAt is set.
  play(751 * 32 + 5, &endedAt);
  EXPECT_EQ(endedAt, 751 * 32);

  // A restart records afresh.
  Replay_State = Replay_kFull;
  Replay_Reset();
  EXPECT_EQ(Replay_State, Replay_kRecording);
  EXPECT_EQ(Replay_WritePosition(), 0);
  EXPECT_EQ(Replay_Stream()[0], 0);
}

TEST_F(ReplayTest, ACorruptOrShortReplayFileIsRefused) {
  // 70 frames hold two whole blocks, enough for a stream with both data and a marker.
  record(70);
  Replay_EndRace();
  const Bytes good = readfile();
  ASSERT_EQ(good.size(), 124340u);
  // The bytes are passed by value, so each call changes its own copy and leaves the good file as
  // it was.
  auto setfield = [](Bytes b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    return b;
  };
  Bytes nomarker = good;  // blocks of 16 bytes up to the very end
  // Every channel written here is valid by itself; the only thing wrong is that 122880 bytes hold
  // no zero marker.
  for (size_t at = 1460; at < nomarker.size(); at += 4) {
    const uint8_t ch[4] = {4, 0xFF, 32, 1};
    std::memcpy(&nomarker[at], ch, 4);
  }
  Bytes damaged = good;
  damaged[1460] = 200;
  Bytes badrun = good;
  // Byte 1460 is the channel's length, 1461 the 0xFF escape and 1462 the run's count, and 40 is
  // more than a channel's 32 values.
  badrun[1460 + 2] = 40;  // the first channel's run now codes too many values
  struct Case {
    const char* what;
    Bytes file;
    bool present;
  };
  const Case cases[] = {
      {"missing", {}, false},
      {"empty", {}, true},
      {"one byte short", Bytes(good.begin(), good.end() - 1), true},
      {"one byte long", cat(good, {0}), true},
      {"no end marker", nomarker, true},
      {"channel longer than its block", damaged, true},
      {"run past 32 values", badrun, true},
      {"link mode 7", setfield(good, 0x10, 7), true},
      {"nine players", setfield(good, 0x6C, 9), true},
      {"local car 8", setfield(good, 0x14, 8), true},
      {"track 99", setfield(good, 0x24, 99), true},
      {"car type out of the table", setfield(good, 0x78 + 64 * 2, 1000), true},
      {"twenty cars", setfield(good, 0x68, 20), true},
      {"negative end tick", setfield(good, 1456, -1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.path("replay.rpy"));
    if (c.present) writefile(c.file);
    // The previous case's load touched the mode, so each case starts from a fresh set-up.
    setup();
    GameSetup_gData.RANDOM = 55;
    const GameSetup before = GameSetup_gData;
    EXPECT_FALSE(loads());
    // The race runs live and records; the set-up is its own.
    EXPECT_EQ(Replay_State, Replay_kRecording);
    EXPECT_EQ(GameSetup_gData.mode, 0);
    // Comparing the whole structure shows that no field of a refused file, even one read before
    // the fault, stays in the set-up.
    GameSetup expect = before;
    expect.mode = 0;
    EXPECT_EQ(std::memcmp(&GameSetup_gData, &expect, sizeof expect), 0);
  }
  // The sound file is taken.
  writefile(good);
  // The same steps accept the undamaged file, so the refusals above come from the damage and not
  // from the way the test loads.
  EXPECT_TRUE(loads());
  EXPECT_EQ(GameSetup_gData.RANDOM, 1234);
  Replay_State = Replay_kRecording;
}

TEST_F(ReplayTest, ADemoGivesEmptyInputAndNeverEnds) {
  Replay_State = Replay_kRecording;
  Replay_Reset();  // an empty stream
  GameSetup_gData.mode = Replay_kDemo;
  Replay_BeginRace();
  EXPECT_EQ(Replay_State, Replay_kDemo);
  Replay_Reset();
  for (int f = 0; f < 70; f++) {
    // The frame is filled with fives first, so a task that left it untouched would fail the
    // comparison.
    Input_CurrentFrame = InputFrame{5, 5, 5, 5};
    Replay_CarTask(0);
    EXPECT_TRUE(same(Input_CurrentFrame, InputFrame{}));
  }
  EXPECT_EQ(Replay_State, Replay_kDemo);
  // A mode outside 0, 2 and 3 records.
  GameSetup_gData.mode = 7;
  Replay_BeginRace();
  EXPECT_EQ(Replay_State, Replay_kRecording);
}

TEST_F(ReplayTest, EndOfRaceSavesARecordingAndEndsALinkReplay) {
  record(40);
  Race_Tick = 999;
  Replay_EndRace();
  EXPECT_TRUE(dir.exists("replay.rpy"));
  // The saved file is removed so that the later check can tell whether ending a playback writes
  // one.
  std::filesystem::remove(dir.path("replay.rpy"));
  Replay_State = Replay_kPlayback;
  GameSetup_gData.commMode = 3;
  Replay_EndRace();
  EXPECT_EQ(GameSetup_gData.commMode, 0);
  EXPECT_FALSE(dir.exists("replay.rpy"));
  Replay_State = Replay_kRecording;
}

// ---- Panel ----------------------------------------------------------------

class ReplayPanelTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    // The reset has to follow the change of state, so that the panel starts as it does for a new
    // playback.
    Replay_State = Replay_kPlayback;
    Replay_Reset();
    sample = 10;
  }
  // One input sample with the given interface bits newly down.
  void press(uint32_t bits) {
    // Samples advance by two, so both ring slots since the last call are written. The cleared one
    // would otherwise hold bits from 32 samples earlier.
    sample += 2;
    Input_InterfaceRing[(sample - 1) & 31] = 0;
    Input_InterfaceRing[sample & 31] = bits;
    Race_Sample = sample;
    Replay_Controls();
  }
  // Feeds samples without keys until the countdown has run out, since keys are ignored until then.
  void idle() {
    while (Replay_gPanel.countdown > 0) press(0);
  }
  static constexpr uint32_t kLeft = 1u << 3, kRight = 1u << 4, kSelect = 1u << 5;
  int32_t sample = 0;
};

TEST_F(ReplayPanelTest, SpeedCyclesFourWaysOrThreeInSplitScreen) {
  for (int32_t comm : {0, 1}) {
    GameSetup_gData.commMode = comm;
    Replay_State = Replay_kPlayback;
    Replay_Reset();
    EXPECT_EQ(Replay_gPanel.speed, Replay_kNormal);
    press(kRight);
    EXPECT_EQ(Replay_gPanel.item, Replay_kItemSpeed);
    // Normal speed is 2. A single view steps through 3 and wraps to 0, while split screen skips 3
    // and wraps straight from 2 to 0.
    std::vector<int32_t> speeds;
    for (int i = 0; i < 4; i++) {
      press(kSelect);
      EXPECT_EQ(Replay_gPanel.countdown, 8);
      speeds.push_back(Replay_gPanel.speed);
      // No key is read while the countdown runs.
      press(kSelect);
      EXPECT_EQ(Replay_gPanel.speed, speeds.back());
      idle();
    }
    if (comm == 0)
      EXPECT_EQ(speeds, (std::vector<int32_t>{3, 0, 1, 2}));
    else
      EXPECT_EQ(speeds, (std::vector<int32_t>{0, 1, 2, 0}));
  }
}

TEST_F(ReplayPanelTest, ItemsPauseAndQuit) {
  press(kLeft);
  EXPECT_EQ(Replay_gPanel.item, Replay_kItemPause);
  press(kSelect);
  EXPECT_EQ(Replay_gPanel.pause, 1);
  idle();
  // The panel opened one item to the right of pause, so four steps from pause pass that item,
  // speed and quit and land on camera.
  press(kRight);
  press(kRight);
  press(kRight);
  press(kRight);
  EXPECT_EQ(Replay_gPanel.item, Replay_kItemCamera);
  press(kLeft);
  EXPECT_EQ(Replay_gPanel.item, Replay_kItemQuit);
  press(kSelect);
  EXPECT_EQ(Replay_gPanel.quit, 1);
  // Quitting starts a longer countdown than the 8 samples a speed change uses.
  EXPECT_EQ(Replay_gPanel.countdown, 24);
}

TEST_F(ReplayPanelTest, ACameraChoiceIsAppliedAndSurvivesTheRestartAtTheEnd) {
  GameSetup_gData.commMode = 1;  // both views
  press(kRight);
  press(kRight);
  press(kRight);
  for (int i = 0; i < 3; i++) {
    press(kSelect);
    idle();
  }
  EXPECT_EQ(Replay_gPanel.camera, 3);
  EXPECT_EQ(Replay_gPanel.changed, 0);  // applied on the sample after the choice
  EXPECT_EQ(Replay_gDirector[0].automatic, 0);
  EXPECT_EQ(Replay_gDirector[1].automatic, 0);
  Replay_gPanel.speed = Replay_kHalf;

  Replay_State = Replay_kEnded;
  // A restart from the ended state keeps the camera and speed but gives the views back to the
  // director. The changed flag makes the next sample apply the choice again.
  Replay_Reset();
  EXPECT_EQ(Replay_gPanel.camera, 3);
  EXPECT_EQ(Replay_gPanel.changed, 1);
  EXPECT_EQ(Replay_gPanel.speed, Replay_kHalf);
  EXPECT_EQ(Replay_gDirector[0].automatic, 1);
  Replay_State = Replay_kPlayback;
  press(0);
  EXPECT_EQ(Replay_gPanel.changed, 0);
  EXPECT_EQ(Replay_gDirector[0].automatic, 0);
  EXPECT_EQ(Replay_gDirector[1].automatic, 0);

  // A new playback starts on the director at normal speed.
  Replay_Reset();
  EXPECT_EQ(Replay_gPanel.camera, 0);
  EXPECT_EQ(Replay_gPanel.pendingCamera, 0);
  EXPECT_EQ(Replay_gPanel.speed, Replay_kNormal);

  // Stepping round to index 0 hands both views back to the director.
  Replay_gPanel.camera = 7;
  Replay_gPanel.item = Replay_kItemCamera;
  Race_Tick = 2000;
  press(kSelect);
  EXPECT_EQ(Replay_gPanel.camera, 0);
  for (const ReplayDirector& d : Replay_gDirector) {
    EXPECT_EQ(d.automatic, 1);
    // The director counts from tick 512, so tick 2000 is stored as 1488.
    EXPECT_EQ(d.cutStart, 2000 - 512);
    EXPECT_EQ(d.position, 0);
  }
}

TEST_F(ReplayPanelTest, TheTrackSideSpotCameraGivesWayToTheTrackSideOne) {
  // The panel reads view 0's camera mode.
  uint8_t& mode = gCamContexts[0].mode;
  Replay_gPanel.camera = 3;  // mode 5
  mode = 6;
  // No key is down in these samples, so a new camera index can only come from the view's mode.
  press(0);
  EXPECT_EQ(Replay_gPanel.camera, 3);
  mode = 7;
  press(0);
  EXPECT_EQ(Replay_gPanel.camera, 4);
}

TEST_F(ReplayPanelTest, TheDirectorCutsByShotLengthAndHoldsAfterALongShot) {
  // The director reads the wrong-way count of the car view 0 follows.
  carObj followed{};
  int32_t& wrongway = followed.wrongWayCount;
  // The contexts point at a local object, and TearDown clears them so that no later test follows a
  // car that is gone.
  gCamContexts[0].followed = gCamContexts[0].shown = &followed;
  const ReplayDirector& d = Replay_gDirector[0];
  auto at = [](int32_t t) {
    Race_Tick = 512 + t;
    Replay_AutoCamera(0);
  };
  // Shot 0 is mode 4: 320 ticks.
  at(320);
  // A shot must run longer than its length to end: at exactly 320 ticks it still holds.
  EXPECT_EQ(d.position, 0);
  at(321);
  EXPECT_EQ(d.position, 1);
  EXPECT_EQ(d.cutStart, 321);
  EXPECT_EQ(Replay_gSequence[1], 6);
  // Shot 1 is mode 6: 640 ticks, then the director holds.
  at(321 + 640);
  EXPECT_EQ(d.position, 1);
  at(321 + 641);
  EXPECT_EQ(d.position, 2);
  EXPECT_EQ(d.hold, 1);
  // The position has moved on but the cut start has not, and the hold flag stops further cuts even
  // at tick 5000.
  EXPECT_EQ(d.cutStart, 321);
  at(5000);
  EXPECT_EQ(d.position, 2);

  // With the followed car going the wrong way, a long shot ends in a cut.
  Replay_State = Replay_kPlayback;
  Replay_Reset();
  wrongway = 1;
  at(321);  // mode 4 -> position 1, whose mode becomes 2
  // While the car goes the wrong way, entries 1 and 4 of the sequence hold mode 2 in place of mode
  // 6.
  EXPECT_EQ(Replay_gSequence[1], 2);
  EXPECT_EQ(Replay_gSequence[4], 2);
  // The director is placed on a long shot by hand, started at 0, so tick 641 is the first one past
  // its 640.
  Replay_gDirector[0].position = 3;  // mode 5, long
  Replay_gDirector[0].cutStart = 0;
  at(641);
  EXPECT_EQ(d.hold, 0);
  EXPECT_EQ(d.position, 4);
  EXPECT_EQ(d.cutStart, 641);
  wrongway = 0;
  at(641 + 321);
  EXPECT_EQ(Replay_gSequence[4], 6);
  // The sequence is global and the director rewrites it, so both entries are put back for other
  // tests.
  Replay_gSequence[1] = Replay_gSequence[4] = 6;
}

}  // namespace
