// A recording stand-in for the race audio module (game/pc/audio), linked
// into the race tests in its place: the effects it is asked to play.
#pragma once

#include <cstdint>
#include <vector>

struct PlayedEffect {
  int32_t bank, sample, pan, volume, pitch;
  bool operator==(const PlayedEffect&) const = default;
};
extern std::vector<PlayedEffect> AudioDouble_gPlayed;
// Sfx_MuteSound and Sfx_ResumeSound calls, in order: +1 mute, -1 resume.
extern std::vector<int> AudioDouble_gMutes;
