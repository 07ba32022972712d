// The demonstration tree's movies, drawn frame by frame in code and coded
// with the movie encoder: the intro (a road at dusk, the title card rising
// over it) and the main menu's attract movies (cars' lights on the dusk
// road, street lamps passing at night, the title over a setting sun), each
// with a sound track made by the synthesiser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demomovies {

constexpr int32_t kWidth = 320, kHeight = 240;
constexpr int32_t kAttractMovies = 3;

// The scenes: 0 the intro, 1..3 the attract movies. A frame of a scene
// (0x00RRGGBB, kWidth x kHeight), and its length in frames.
int32_t sceneFrames(int32_t scene);
std::vector<uint32_t> sceneFrame(int32_t scene, int32_t frame);
// The scene's sound track, mono at the synthesiser's rate.
std::vector<int16_t> sceneSound(int32_t scene);

// The file names: "titleav.dct", "demoav0.dct" ...
std::string fileName(int32_t scene);
// A scene as a movie file.
std::vector<uint8_t> movieFile(int32_t scene);

}  // namespace demomovies
