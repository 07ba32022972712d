// Replays: every live race records the human players' input frames into a
// run-length coded stream, saved with the race's set-up as "replay.rpy";
// playing the frames back into the same set-up reproduces the race. Also
// the playback control panel (pause, speed, quit, camera) and the
// automatic camera director.
#pragma once

#include <atomic>
#include <cstdint>

enum : int32_t {
  Replay_kRecording = 0,
  Replay_kFull = 1,      // recording stopped: the stream is full
  Replay_kPlayback = 2,
  Replay_kDemo = 3,      // the stream paces nothing; the cars get empty input
  Replay_kEnded = 4,     // end of stream reached during playback
};

constexpr int32_t Replay_kPlayers = 8;
constexpr int32_t Replay_kChannelValues = 32;
constexpr int32_t Replay_kBlockBytes = 4 * Replay_kChannelValues;
// A coded channel: its length byte, then at most 32 literals, or up to 16
// runs of one escaped 0xFF between 16 literals.
constexpr int32_t Replay_kMaxCodedChannel = 65;
constexpr int32_t Replay_kStreamSize = 122880;
constexpr int32_t Replay_kSetupSize = 1456;
constexpr int32_t Replay_kFileSize = Replay_kSetupSize + 4 + Replay_kStreamSize;  // 124340
static_assert(Replay_kFileSize == 124340);

extern const char* const Replay_kFileName;  // "replay.rpy", in the current folder

extern int32_t Replay_State;
// 1 while playback is paused from the panel; the input thread reads it.
extern std::atomic<int32_t> Replay_gUiPaused;
// Race_Tick when the recording ended (the file's end tick).
extern int32_t Replay_gEndTick;

// Playback speeds.
enum : int32_t { Replay_kQuarter, Replay_kHalf, Replay_kNormal, Replay_kDouble };

// Panel items.
enum : int32_t { Replay_kItemPause, Replay_kItemSpeed, Replay_kItemQuit, Replay_kItemCamera };

struct ReplayPanel {
  int32_t pause;          // pause choice 0/1
  int32_t speed;          // Replay_kQuarter .. Replay_kDouble
  int32_t quit;
  int32_t camera;         // index into Replay_kPanelCameras
  int32_t pendingCamera;
  int32_t changed;
  int32_t item;           // selected item
  int32_t countdown;      // input samples before the next key is read
};
extern ReplayPanel Replay_gPanel;

// Panel camera index -> camera mode (10: the automatic director).
extern const uint8_t Replay_kPanelCameras[8];
constexpr uint8_t Replay_kDirectorMode = 10;

struct ReplayDirector {
  int32_t automatic;
  int32_t cutStart;  // Race_Tick - 512 at the last cut
  int32_t position;  // into Replay_gSequence
  int32_t hold;
};
extern ReplayDirector Replay_gDirector[2];
// Director sequence (position -> camera mode); entries 1 and 4 are
// rewritten to 2 or 6 by the director.
extern uint8_t Replay_gSequence[6];


// Race load, after the set-up is applied: the state from the set-up's mode;
// a playback loads the file and takes its set-up (keeping the local display
// choices). A missing or refused file makes the race a live one that
// records (state 0, set-up mode 0).
void Replay_BeginRace();
// Before every run of the race.
void Replay_Reset();
// Per human player (the car's human player number, 0..7) and 32 Hz frame,
// from the car control task: records in states 0 and 1, else plays back.
void Replay_CarTask(int32_t player);
void Replay_RecordFrame(int32_t player);
void Replay_PlayFrame(int32_t player);

// Codes 32 values into out (at least Replay_kMaxCodedChannel bytes); returns
// the coded length L (out[0] = L). A value 0xFF is always coded as a run, so
// no literal is ever mistaken for a run.
int32_t Replay_PackChannel(const uint8_t* values, uint8_t* out);
// Decodes one coded channel from the avail bytes at src into 32 values;
// returns its length L, or 0 when the channel is damaged (does not code
// exactly 32 values within L, or L does not fit in avail).
int32_t Replay_UnpackChannel(const uint8_t* src, int32_t avail, uint8_t* values);
// Appends one player's 128-byte block, coded. A block that does not fit,
// leaving the stream's zero end marker in place, is not written: recording
// stops (state 1) and the end tick is taken.
void Replay_AppendBlock(const uint8_t* block);
// Decodes the block at the read position into destination (128 bytes);
// 1 on success, 0 at a damaged block (nothing past the stream is read).
int Replay_DecodeBlock(uint8_t* destination);

// From the race's end: a recording is saved; after playing a link race's
// replay the link mode goes back to 0.
void Replay_EndRace();
// 1 when the whole file was written.
int Replay_Save();
// 1 when a well-formed file was read; otherwise 0 and Replay_State = 0.
int Replay_Load();
// 1 when the bytes are a usable replay file: the exact size, an end tick of
// 0 or more, a set-up whose every table index is in range, and a stream of
// whole blocks ended by its zero marker inside the stream.
int Replay_CheckFile(const uint8_t* bytes, int32_t size);

// Once per input sample during playback.
void Replay_Controls();
void Replay_AutoCamera(int32_t view);
void Replay_SetViewCamera(int32_t view);

// Simulation ticks the race loop runs on this loop tick at the panel's
// playback speed: 1 on every fourth (quarter), 1 on even ticks (half),
// 1 (normal), 2 (double).
int32_t Replay_SpeedTicks(int32_t loopTick);

// The stream (the file image's), its read and write positions.
const uint8_t* Replay_Stream();
int32_t Replay_ReadPosition();
int32_t Replay_WritePosition();
