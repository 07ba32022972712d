// The game's sound data, made by us: the sound banks of the front end and
// of a race (engines of every car class, road, traffic, horns, crashes,
// scrapes, rain, track ambience, count-down beeps, spoken cues and car
// voices), the music pieces (interactive sections with their map, and the
// plain streams), and the front end's spoken clips in one archive per
// language. Built with the bank, stream, map and archive writers; the same
// bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/soundsynth.h"

namespace sounddata {

// Folders under the data root, as the game's folder table names them.
inline constexpr const char* kMusicFolder = "GameData/Audio/pc";
inline constexpr const char* kEffectsFolder = "GameData/Audio/SFX/pc";
inline constexpr const char* kSpeechFolder = "FeData/pc/audio";

// Every bank bends its pitch over this many semitones either way; the
// engines are made at their firing frequency for a bend of 64.
constexpr int32_t kBendSemitones = 12;

// The engine of a car id (0..14 the race cars, 16 and up the vehicles).
synth::EngineVoice engineVoice(int32_t carId);
// The traffic engine all traffic cars share (the general bank's sample 1).
synth::EngineVoice trafficVoice();
// The count-down beeps' pitches: the three counts and the start.
constexpr double kCountHz = 880;
constexpr double kStartHz = 1760;

// Banks. An engine bank of the player's set (0) or the split-screen set
// ('s'): 0 engine under load, 1 coasting, 2 gear change, 3 horn; of the
// other car's set ('o'): 0 engine, 1 horn.
std::vector<uint8_t> engineBank(int32_t carId, char set);
// 0 road, 1 traffic engine, 5 wrong-way beeps, 10 and 11 traffic horns,
// 29 to 44 knocks, crashes, debris, scrapes and squeals.
std::vector<uint8_t> generalBank();
std::vector<uint8_t> countdownBank(int32_t language);
// 0 last lap, 1 own best lap, 2 fastest lap.
std::vector<uint8_t> speechBank(int32_t language);
// 0 and 1: the car's cheer when it leads into the last lap.
std::vector<uint8_t> voiceBank(int32_t carId, int32_t language);
// 0..6 the track's sounds; 4 a loop.
std::vector<uint8_t> ambienceBank(int32_t track);
// 0..3 drops, 4 the rain's loop.
std::vector<uint8_t> rainBank();
// The front end's effects: 0 move, 1 select, 2 back, 3 refused, 4 start,
// 5 key, 6 slide, 7 chime.
std::vector<uint8_t> frontEndBank();

// The front end's spoken clips: names beginning with "c" stand alone; the
// others come in numbered runs (s10, s11, s12).
std::vector<std::string> speechClipNames();
std::vector<uint8_t> speechArchive(int32_t language);

// A music piece: its interactive sections (".mus") and their map, and the
// plain stream (".asf"). Sections: 0 intro, 1 ending, then calm, driving
// and full sections in two variants (2..7); events 0 the intro, 1 the
// ending, and 2 to 7 the track's music sections.
struct MusicFiles {
  std::vector<uint8_t> mus, map, asf;
};
MusicFiles musicPiece(const std::string& name);
// Frames per stream block.
constexpr int32_t kStreamBlockFrames = 1484;

// Writes every file under root (the folders made as needed). The track
// ambience and the race's music pieces are those of track (rock and tech),
// with the front end's "show" pair; false with *error set when a file
// cannot be written.
bool writeTree(const std::string& root, int32_t track, std::string* error);
// Another track's ambience and race pieces beside a tree's.
bool writeTrackFiles(const std::string& root, int32_t track, std::string* error);

}  // namespace sounddata
