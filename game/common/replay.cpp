/*
 * Records the input frames of a race as packed blocks in one memory image, saves that image as the
 * replay file, and feeds it back as input when the replay plays. Replay_BeginRace picks the state,
 * Replay_Reset rewinds or clears the stream, Replay_CarTask then handles one frame per player, and
 * Replay_EndRace saves a recording. All players share one stream with no player number in it, so
 * playback must call the players in the order the recording did. The panel and an automatic camera
 * director choose speed and views during playback.
 */
#include "game/common/replay.h"

#include <cstring>

#include "frontend/pc/controls.h"
#include "game/braxel/raceview.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simqueue.h"
#include "lib/sys/fileutil.h"

const char* const Replay_kFileName = "replay.rpy";

int32_t Replay_State = Replay_kRecording;
std::atomic<int32_t> Replay_gUiPaused{0};
int32_t Replay_gEndTick = 0;
ReplayPanel Replay_gPanel = {0, Replay_kNormal, 0, 0, 0, 0, 0, 0};
// Camera mode for each panel choice, indexed by the panel's camera (0 to 7).
const uint8_t Replay_kPanelCameras[8] = {10, 4, 6, 5, 7, 2, 3, 1};
ReplayDirector Replay_gDirector[2] = {};
// Camera modes the director steps through. Both views share the table, and Replay_AutoCamera
// rewrites entries 1 and 4 while it runs.
uint8_t Replay_gSequence[6] = {4, 6, 7, 5, 6, 1};

namespace {

constexpr int32_t kEndTickOffset = Replay_kSetupSize;
constexpr int32_t kStreamOffset = Replay_kSetupSize + 4;
constexpr int32_t kModeOffset = 0x1C;
// The local display choices a loaded set-up leaves alone.
constexpr size_t kLocalFrom = GameSetup_kLocalBegin;
constexpr size_t kLocalSize = GameSetup_kLocalEnd - GameSetup_kLocalBegin;
static_assert(kLocalFrom == 0x03C && kLocalSize == 44);
constexpr int32_t kCountdownTicks = 512;
constexpr int32_t kTilt = 0x547A;

static_assert(sizeof(GameSetup) == Replay_kSetupSize);

// The image has the exact layout of the file, so saving and loading need no conversion of the
// stream. counter is a player's place in the current block (0 to 31); block holds that player's 32
// steer values, then 32 gas, 32 brake and 32 button values.
struct ReplayData {
  uint8_t image[Replay_kFileSize];  // set-up, end tick, stream
  int32_t readPos;
  int32_t writePos;
  int32_t counter[Replay_kPlayers];
  uint8_t block[Replay_kPlayers][Replay_kBlockBytes];
  uint32_t random;  // the director's own generator (never the simulation's)
};
ReplayData R = {{}, 0, 0, {}, {}, 1};

uint8_t* stream() { return R.image + kStreamOffset; }

bool validplayer(int32_t player) { return player >= 0 && player < Replay_kPlayers; }

// 0..32767, the shape of the classic library generator.
int32_t directorrandom() {
  R.random = R.random * 1103515245u + 12345u;
  return static_cast<int32_t>((R.random >> 16) & 0x7FFF);
}

// The wrong-way count of the car a view's camera follows (0 without one).
int32_t followedwrongway(int32_t view) {
  const carObj* car = Cam_GetFollowedCar(view);
  return car ? car->wrongWayCount : 0;
}

int32_t viewcount() { return GameSetup_gData.commMode == 1 ? 2 : 1; }

int8_t clampsteer(int32_t v) { return static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v); }
uint8_t clampbyte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Walks the stream's blocks up to the end marker: every channel must code
// exactly 32 values and the marker must lie inside the stream.
bool streamwellformed(const uint8_t* s) {
  uint8_t values[Replay_kChannelValues];
  int32_t pos = 0;
  // A zero can mark the end because a block starts with the length byte of its first channel, and
  // that is never below 2. The marker is looked for only between blocks, never between two
  // channels.
  while (pos < Replay_kStreamSize && s[pos] != 0) {
    for (int k = 0; k < 4; k++) {
      int32_t len = Replay_UnpackChannel(s + pos, Replay_kStreamSize - pos, values);
      if (len == 0) return false;
      pos += len;
    }
  }
  return pos < Replay_kStreamSize;
}

// A stored set-up is used only when every value that indexes a table or an
// array elsewhere is in range: a record the validation would change is
// refused, not repaired.
bool setupusable(const uint8_t* bytes) {
  GameSetup s;
  std::memcpy(&s, bytes, sizeof s);
  if (s.commMode < 0 || s.commMode > 4) return false;
  if (s.NUMPLAYERRACECARS < 0 || s.NUMPLAYERRACECARS > Replay_kPlayers) return false;
  if (s.LOCALCAR < 0 || s.LOCALCAR >= Replay_kPlayers) return false;
  return GameSetup_Validate(&s) == 0;
}

void putle32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t getle32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

const uint8_t* Replay_Stream() { return stream(); }
int32_t Replay_ReadPosition() { return R.readPos; }
int32_t Replay_WritePosition() { return R.writePos; }

// ---- Coding ----------------------------------------------------------------

int32_t Replay_PackChannel(const uint8_t* values, uint8_t* out) {
  // Byte 0 is kept free for the coded length, which counts itself.
  int32_t n = 1;
  int32_t i = 0;
  while (i < Replay_kChannelValues) {
    const uint8_t v = values[i];
    int32_t run = 1;
    while (i + run < Replay_kChannelValues && values[i + run] == v) run++;
    // A run is coded as 0xFF, count, value. The value 0xFF takes this form even when it stands
    // alone, since the decoder reads a plain 0xFF as the start of a run. 32 zeros become 4, 0xFF,
    // 32, 0. The worst case, 0xFF at every second place, takes 1 + 16 * 3 + 16 = 65 bytes, so the
    // length fits its byte.
    if (run >= 3 || v == 0xFF) {
      out[n++] = 0xFF;
      out[n++] = static_cast<uint8_t>(run);
      out[n++] = v;
    } else {
      for (int32_t k = 0; k < run; k++) out[n++] = v;
    }
    i += run;
  }
  out[0] = static_cast<uint8_t>(n);
  return n;
}

// Returns the coded length, so the caller can step to the next channel, or 0 when the data is
// malformed. values may be partly written by then.
int32_t Replay_UnpackChannel(const uint8_t* src, int32_t avail, uint8_t* values) {
  if (avail < 1) return 0;
  const int32_t len = src[0];
  if (len < 2 || len > avail) return 0;
  int32_t n = 0;
  int32_t i = 1;
  while (i < len) {
    if (src[i] == 0xFF) {
      // Count and value must both lie inside this channel, not in the bytes of the next one.
      if (i + 2 >= len) return 0;
      const int32_t count = src[i + 1];
      if (count > Replay_kChannelValues - n) return 0;
      std::memset(values + n, src[i + 2], static_cast<size_t>(count));
      n += count;
      i += 3;
    } else {
      if (n >= Replay_kChannelValues) return 0;
      values[n++] = src[i++];
    }
  }
  return n == Replay_kChannelValues ? len : 0;
}

// Packs the block into a local buffer first, so its real size is known before the stream is
// touched and a block goes in whole or not at all.
void Replay_AppendBlock(const uint8_t* block) {
  uint8_t coded[4 * Replay_kMaxCodedChannel];
  int32_t total = 0;
  for (int k = 0; k < 4; k++) total += Replay_PackChannel(block + Replay_kChannelValues * k, coded + total);
  // The 128 bytes the format reserves per block, and the block's real size
  // with the zero end marker behind it; once full, nothing more goes in, so
  // no player's blocks are skipped in the middle.
  if (Replay_State == Replay_kFull || R.writePos + Replay_kBlockBytes >= Replay_kStreamSize ||
      R.writePos + total >= Replay_kStreamSize) {
    Replay_gEndTick = Race_Tick;
    Replay_State = Replay_kFull;
    return;
  }
  // The byte behind the block is still zero from Replay_Reset and serves as the end marker until
  // the next block overwrites it.
  std::memcpy(stream() + R.writePos, coded, static_cast<size_t>(total));
  R.writePos += total;
}

int Replay_DecodeBlock(uint8_t* destination) {
  int32_t pos = R.readPos;
  for (int k = 0; k < 4; k++) {
    int32_t len = Replay_UnpackChannel(stream() + pos, Replay_kStreamSize - pos,
                                       destination + Replay_kChannelValues * k);
    if (len == 0) return 0;
    pos += len;
  }
  // The read position moves only after all four channels have decoded; a bad block leaves it where
  // it was.
  R.readPos = pos;
  return 1;
}

// ---- Race hooks ------------------------------------------------------------

void Replay_BeginRace() {
  const int32_t mode = GameSetup_gData.mode;
  // Any mode other than playback or demo records. Only playback goes on to load the file.
  Replay_State = mode == Replay_kPlayback || mode == Replay_kDemo ? mode : Replay_kRecording;
  if (Replay_State != Replay_kPlayback) return;
  if (!Replay_Load()) {
    // Nothing to play: the race runs live and records.
    GameSetup_gData.mode = 0;
    return;
  }
  auto* setup = reinterpret_cast<uint8_t*>(&GameSetup_gData);
  uint8_t local[kLocalSize];
  // The stored set-up replaces the whole live one, so the local display choices are kept aside and
  // put back after the copy.
  std::memcpy(local, setup + kLocalFrom, sizeof local);
  std::memcpy(setup, R.image, Replay_kSetupSize);
  std::memcpy(setup + kLocalFrom, local, sizeof local);
  GameSetup_gData.mode = Replay_kPlayback;
  Replay_gEndTick = getle32(R.image + kEndTickOffset);
  R.readPos = 0;
}

void Replay_Reset() {
  if (Replay_State == Replay_kRecording || Replay_State == Replay_kFull) {
    // A restart records afresh, so a stream that was full takes blocks again.
    std::memset(stream(), 0, Replay_kStreamSize);
    R.readPos = 0;
    R.writePos = 0;
    Replay_State = Replay_kRecording;
  } else {
    // A replay that has ended keeps its camera and speed, and changed lets Replay_Controls apply
    // the pending camera again. In playback or a demo both go back to their defaults.
    ReplayPanel& p = Replay_gPanel;
    p.pause = 0;
    p.quit = 0;
    p.item = 0;
    p.countdown = 0;
    p.changed = 0;
    R.readPos = 0;
    if (Replay_State == Replay_kEnded) {
      p.changed = p.camera != 0 ? 1 : 0;
    } else {
      p.pendingCamera = 0;
      p.camera = 0;
      p.speed = Replay_kNormal;
    }
  }
  for (ReplayDirector& d : Replay_gDirector) d = ReplayDirector{1, 0, 0, 0};
  // Every player starts at a block boundary again; for playback this makes the next frame decode a
  // fresh block.
  for (int32_t& c : R.counter) c = 0;
}

void Replay_CarTask(int32_t player) {
  if (!validplayer(player)) return;
  // A full recording still goes through Replay_RecordFrame, because that is where the player's
  // live input is latched.
  if (Replay_State == Replay_kRecording || Replay_State == Replay_kFull)
    Replay_RecordFrame(player);
  else
    Replay_PlayFrame(player);
}

void Replay_RecordFrame(int32_t player) {
  if (!validplayer(player)) return;
  Input_LatchFrame(player);
  const InputFrame f = Input_CurrentFrame;
  int32_t& c = R.counter[player];
  uint8_t* b = R.block[player];
  // Steering loses its two low bits and is shifted to be positive: 127 is stored as 95 and plays
  // back as 124, -128 is stored as 32 and comes back exactly. Gas and brake lose three bits, so
  // 255 is stored as 31 and plays back as 248.
  b[c] = static_cast<uint8_t>(f.steer / 4 + 64);
  b[Replay_kChannelValues + c] = static_cast<uint8_t>(f.gas / 8);
  b[2 * Replay_kChannelValues + c] = static_cast<uint8_t>(f.brake / 8);
  b[3 * Replay_kChannelValues + c] = f.buttons;
  // Only whole blocks of 32 frames reach the stream; a block still being filled stays in R.block.
  if (++c >= Replay_kChannelValues) {
    c = 0;
    Replay_AppendBlock(b);
  }
}

void Replay_PlayFrame(int32_t player) {
  if (!validplayer(player)) return;
  if (Replay_State == Replay_kEnded) {
    Input_CurrentFrame = InputFrame{};
    return;
  }
  int32_t& c = R.counter[player];
  uint8_t* b = R.block[player];
  if (c == 0) {
    // A demo only paces the cars: its end marker changes nothing.
    bool end = R.readPos >= Replay_kStreamSize || stream()[R.readPos] == 0 || !Replay_DecodeBlock(b);
    if (end && Replay_State == Replay_kPlayback) Replay_State = Replay_kEnded;
  }
  // Tested again because the decoding above may just have ended the replay; that frame then gets
  // empty input, as every demo frame does.
  if (Replay_State == Replay_kPlayback) {
    // Undoes the scaling of Replay_RecordFrame. The clamps matter for stored bytes that recording
    // would not produce: 255 would give a steer of 764.
    Input_CurrentFrame.steer = clampsteer((b[c] - 64) * 4);
    Input_CurrentFrame.gas = clampbyte(b[Replay_kChannelValues + c] * 8);
    Input_CurrentFrame.brake = clampbyte(b[2 * Replay_kChannelValues + c] * 8);
    Input_CurrentFrame.buttons = b[3 * Replay_kChannelValues + c];
  } else {
    Input_CurrentFrame = InputFrame{};
  }
  c += 1;
  // Picks the view this player's frame drives: in split screen players 0 and 1 have their own,
  // with commMode 0 every player drives view 0, and otherwise only the local car does.
  int32_t view = -1;
  if (GameSetup_gData.commMode == 1)
    view = player < 2 ? player : -1;
  else if (GameSetup_gData.commMode == 0 || player == GameSetup_gData.LOCALCAR)
    view = 0;
  if (view >= 0 && Replay_gDirector[view].automatic && Race_CountdownDone) Replay_AutoCamera(view);
  if (c >= Replay_kChannelValues) c = 0;
}

void Replay_EndRace() {
  if (Replay_State == Replay_kRecording || Replay_State == Replay_kFull)
    Replay_Save();
  else if (GameSetup_gData.commMode >= 2)
    GameSetup_gData.commMode = 0;
}

int Replay_Save() {
  // A full recording already has its end tick from Replay_AppendBlock.
  if (Replay_State == Replay_kRecording) Replay_gEndTick = Race_Tick;
  std::memcpy(R.image, &GameSetup_gData, Replay_kSetupSize);
  // Only the image is marked as a playback; the live set-up keeps its mode.
  putle32(R.image + kModeOffset, Replay_kPlayback);
  putle32(R.image + kEndTickOffset, Replay_gEndTick);
  return savefile(Replay_kFileName, R.image, Replay_kFileSize) == Replay_kFileSize ? 1 : 0;
}

int Replay_CheckFile(const uint8_t* bytes, int32_t size) {
  // The size comes first, since the checks after it read at fixed offsets.
  if (!bytes || size != Replay_kFileSize) return 0;
  return getle32(bytes + kEndTickOffset) >= 0 && setupusable(bytes) && streamwellformed(bytes + kStreamOffset) ? 1
                                                                                                                  : 0;
}

int Replay_Load() {
  // Read into the image only when the size is right (a larger file would
  // not fit, a shorter one would leave stale bytes), then check it whole.
  bool ok = filesize(Replay_kFileName) == Replay_kFileSize &&
            loadfileadr(Replay_kFileName, R.image, Replay_kFileSize) != nullptr;
  ok = ok && Replay_CheckFile(R.image, Replay_kFileSize);
  if (!ok) {
    std::memset(R.image, 0, sizeof R.image);
    Replay_State = Replay_kRecording;
    return 0;
  }
  return 1;
}

// ---- Panel and director ----------------------------------------------------

void Replay_Controls() {
  ReplayPanel& p = Replay_gPanel;
  if (p.camera < 0 || p.camera > 7) p.camera = 0;
  // Choice 3 stands for mode 5. When view 0 is in mode 7 instead, the panel moves to choice 4,
  // which stands for 7, so the next press goes on to choice 5.
  if (Replay_kPanelCameras[p.camera] == 5 && Cam_GetMode(0) == 7) p.camera = 4;
  const int32_t views = viewcount();
  // Applies the choice made by an earlier press. Choosing a fixed camera takes the views away from
  // the director.
  if (p.pendingCamera > 0 && p.changed) {
    p.camera = p.pendingCamera & 7;
    for (int32_t v = 0; v < views; v++) {
      Replay_gDirector[v].automatic = 0;
      Cam_SetTilt(v, 0);
      Cam_SetMode(v, Replay_kPanelCameras[p.camera]);
      if (Replay_kPanelCameras[p.camera] == 6) Cam_PlaceTrackSideCamera(v);
    }
    p.changed = 0;
  }
  // After a select no keys are read for 8 calls, or 24 after quit.
  if (p.countdown > 0) {
    p.countdown -= 1;
  } else {
    constexpr int32_t kLeft = Controls_kILeft - Controls_kInterfaceBase;
    constexpr int32_t kRight = Controls_kIRight - Controls_kInterfaceBase;
    constexpr int32_t kSelect = Controls_kISelect - Controls_kInterfaceBase;
    if (Input_InterfaceKey(kLeft, 1) && p.item > Replay_kItemPause) p.item -= 1;
    if (Input_InterfaceKey(kRight, 1) && p.item < Replay_kItemCamera) p.item += 1;
    if (Input_InterfaceKey(kSelect, 1)) {
      p.countdown = 8;
      switch (p.item) {
        case Replay_kItemPause:
          p.pause ^= 1;
          break;
        case Replay_kItemSpeed:
          // No double speed in split screen.
          p.speed = (p.speed + 1) % (views == 2 ? 3 : 4);
          break;
        case Replay_kItemQuit:
          p.quit = 1;
          p.countdown = 24;
          break;
        default:
          p.camera = (p.camera + 1) & 7;
          p.pendingCamera = p.camera;
          p.changed = 1;
          if (Replay_kPanelCameras[p.camera] == Replay_kDirectorMode) {
            for (int32_t v = 0; v < views; v++) {
              // The cut starts at the present tick, so the first shot gets its full length.
              Replay_gDirector[v] = ReplayDirector{1, Race_Tick - kCountdownTicks, 0, 0};
              Cam_SetMode(v, Replay_gSequence[0]);
            }
          }
          break;
      }
    }
  }
  if (Replay_gUiPaused.load()) Cam_UpdateCameras();
}

void Replay_AutoCamera(int32_t view) {
  if (view < 0 || view > 1) return;
  ReplayDirector& d = Replay_gDirector[view];
  const int32_t t = Race_Tick - kCountdownTicks;
  if (d.hold) return;
  if (d.position < 0 || d.position > 5) d.position = 0;
  const uint8_t mode = Replay_gSequence[d.position];
  const bool longshot = mode == 5 || mode == 6;
  // Shots in modes 5 and 6 last 640 ticks (10 s at 64 Hz), the others 320 (5 s).
  if (t - d.cutStart <= (longshot ? 640 : 320)) return;
  // A long shot that has run out does not cut here: the position moves on, but the view waits
  // until Replay_SetViewCamera is called and clears hold. A followed car going the wrong way lifts
  // the hold, so the cut comes at once, and mode 2 takes the place of the track-side mode 6.
  if (longshot) d.hold = 1;
  if (followedwrongway(view) != 0) {
    Replay_gSequence[1] = Replay_gSequence[4] = 2;
    d.hold = 0;
  } else {
    Replay_gSequence[1] = Replay_gSequence[4] = 6;
  }
  d.position = (d.position + 1) % 6;
  if (!d.hold) Replay_SetViewCamera(view);
}

void Replay_SetViewCamera(int32_t view) {
  if (view < 0 || view > 1) return;
  ReplayDirector& d = Replay_gDirector[view];
  if (Replay_State == Replay_kPlayback) {
    // r runs from 0 to 15: 4 and up keeps the camera level (three in four), 2 and 3 tilt it one
    // way, 0 and 1 the other.
    const int32_t r = directorrandom() / 2048;
    Cam_SetTilt(view, r >= 4 ? 0 : r >= 2 ? -kTilt : kTilt);
  }
  if (d.position < 0 || d.position > 5) d.position = 0;
  const uint8_t mode = Replay_gSequence[d.position];
  Cam_SetMode(view, mode);
  if (mode == 6) Cam_PlaceTrackSideCamera(view);
  d.hold = 0;
  d.cutStart = Race_Tick - kCountdownTicks;
}

// Simulation ticks to run for one loop tick. Over loop ticks 8 to 11, quarter speed runs one tick
// (at 8), half speed two (at 8 and 10), normal four and double eight.
int32_t Replay_SpeedTicks(int32_t loopTick) {
  switch (Replay_gPanel.speed) {
    case Replay_kQuarter:
      return (loopTick & 3) == 0 ? 1 : 0;
    case Replay_kHalf:
      return (loopTick & 1) == 0 ? 1 : 0;
    case Replay_kDouble:
      return 2;
    default:
      return 1;
  }
}
