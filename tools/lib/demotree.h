// The demonstration data tree: everything the game needs to race, built
// from code under one data root (the folder KORVAL_DATA names): the test
// track and a short ring, each with its draw counts, object placement, AI
// speed files, textures, horizon and animation scripts; the sky and the
// line textures of the race's effects, the car archive, the personality
// file and a text setup that starts a race on the test track. The same root gives the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>

namespace demotree {

// The race the setup describes.
constexpr int32_t kTrack = 3;
constexpr int32_t kLaps = 1;
constexpr int32_t kCars = 6;        // one human, three computer drivers, two traffic cars
constexpr int32_t kOpponents = 3;
constexpr int32_t kTrafficType = 20;
constexpr int32_t kTimeTicks = 64 * 120;  // two minutes at 64 ticks a second

// The short track beside it, a ring raced in a few seconds a lap: the
// front end's first track, for races run to their finish.
constexpr int32_t kShortTrack = 0;

// Folders under the root, '/' separated, as the game's folder table forms
// them (a loader puts a slot's folder in front of a file name).
inline constexpr const char* kPersonalFolder = "GameData/Sim/AI";      // prsonal.dat
inline constexpr const char* kCarFolder = "GameData/Sim/CarData";      // cardata.viv
inline constexpr const char* kCarModelFolder = "GameData/CarModel/pc";  // the car art, IDa.qfs / ID.qfs
inline constexpr const char* kTrackFolder = "GameData/Tracks/se";      // TrNN.trk, .col, .dis
inline constexpr const char* kTempTrackFolder = "GameData/TmpTrk";     // the stream's working copy
inline constexpr const char* kTrackDataFolder = "GameData/Tracks/Data/pc";  // SmNN.dat
inline constexpr const char* kSpeedFolder = "GameData/Tracks/Speeds";  // TrNN[b].spd/.spa/.lin/.lna
inline constexpr const char* kPrefsFolder = "GameData/Prefs/pc";       // default.txt
inline constexpr const char* kRenderFolder = "GameData/Render/pc";     // huddata.viv, fxtext.fsh, sky.fsh, slides
inline constexpr const char* kDashHudFolder = "GameData/DashHud/pc";   // textsim.<language>
inline constexpr const char* kConfigFolder = "FeData/pc/config";       // hudcon.dat
inline constexpr const char* kSlidesFolder = "FeData/pc/Art/Slides";   // the car slides

// The HUD and loading art: the HUD archive, the in-race texts, the HUD
// choices file, the car and track slides and the loading background.
bool writeRaceArt(const std::string& root, std::string* error = nullptr);
inline constexpr const char* kFeTextFolder = "FeData/pc/text";         // text tables and fonts
inline constexpr const char* kFeArtFolder = "FeData/pc/art";           // screens, title, pointer, menu art

// The text of default.txt.
std::string defaultSetup();

// Writes the tree under root (folders created as needed, files replaced).
// False when something cannot be built or written; *error (may be null)
// then says what.
bool build(const std::string& root, std::string* error = nullptr);

// The front end's data under root: the screen file, the text table of
// every language, the fonts, the title art with its subtitles, the pointer
// and dialog shapes, the main menu's art, and the folders it writes. A tree
// with them starts on the title and the menus; one without races its text
// setup.
bool buildFrontEnd(const std::string& root, std::string* error = nullptr);

// The movies folder: the intro the front end opens with and the main
// menu's attract movies (buildFrontEnd writes them too).
inline constexpr const char* kMoviesFolder = "FeData/pc/movies";
bool buildMovies(const std::string& root, std::string* error = nullptr);

// The car screens' art under root: every regular car's showcase bank and
// the history banks in the front end's art folder, and each car's
// turntable movie in the movies folder.
bool writeShowcase(const std::string& root, std::string* error = nullptr);

}  // namespace demotree
