#include "tools/lib/demotree.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/lib/aiwriter.h"
#include "tools/lib/carart.h"
#include "tools/lib/cardata.h"
#include "tools/lib/demomovies.h"
#include "tools/lib/feart.h"
#include "tools/lib/menuart.h"
#include "tools/lib/resultsart.h"
#include "tools/lib/fescreens.h"
#include "tools/lib/fetexts.h"
#include "tools/lib/recordsart.h"
#include "tools/lib/fileio.h"
#include "tools/lib/fxart.h"
#include "tools/lib/optionsart.h"
#include "tools/lib/hudart.h"
#include "tools/lib/shapewriter.h"
#include "tools/lib/showcaseart.h"
#include "tools/lib/victoryart.h"
#include "tools/lib/slides.h"
#include "tools/lib/sounddata.h"
#include "tools/lib/trackbuilder.h"
#include "tools/lib/worldart.h"

namespace demotree {

namespace {

std::string under(const std::string& root, const char* folder) {
  return (std::filesystem::path(root) / folder).string();
}

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// Creates folder/name with bytes, the folder first when missing.
bool save(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes, std::string* error) {
  return writefilein(folder, name, bytes, error);
}

// What the race renderer reads of the track and the race besides the
// track files: the horizon, the scripts, the sky and the line textures.
bool worldFiles(const std::string& root, const trackbuilder::BuiltTrack& track, std::string* error) {
  const int32_t number = track.desc.number;
  const std::string text = worldart::horizonText();
  if (!save(under(root, kTrackFolder), worldart::horizonFileName(number).c_str(),
            std::vector<uint8_t>(text.begin(), text.end()), error))
    return false;
  const std::vector<trackbuilder::KeyedAnimation> scripts = worldart::trackScripts(track);
  for (size_t i = 0; i < scripts.size(); i++)
    if (!save(under(root, kTrackDataFolder), worldart::scriptFileName(number, int32_t(i)).c_str(),
              worldart::scriptFile(scripts[i]), error))
      return false;
  return true;
}

// A dressed track's files: stream, collection, textures and draw counts;
// object placement; the AI speed files under both handling styles'
// extensions; the horizon and the animation scripts.
bool trackFiles(const std::string& root, const trackbuilder::TrackDesc& desc, std::string* error) {
  try {
    const trackbuilder::BuiltTrack track = trackbuilder::build(desc);
    trackbuilder::OutputFolders out;
    out.track = under(root, kTrackFolder);
    out.data = under(root, kTrackDataFolder);
    out.speeds = under(root, kSpeedFolder);
    aiwriter::useGameExtensions(&out);
    std::string why;
    if (!trackbuilder::writeFiles(track, out, &why)) return fail(error, why);
    return worldFiles(root, track, error);
  } catch (const trackbuilder::BuildError& e) {
    return fail(error, "track " + std::to_string(desc.number) + ": " + e.what());
  }
}

}  // namespace

bool writeRaceArt(const std::string& root, std::string* error) {
  const std::string render = under(root, kRenderFolder);
  if (!hudart::writeFiles(render, under(root, kDashHudFolder), error)) return false;
  if (!save(under(root, kConfigFolder), "hudcon.dat", hudart::hudcon({}), error)) return false;
  for (int32_t type = 0; type < 15; type++) {
    // The loading screen picks 1..8 (1..7 for types 3 and 5; the bonus
    // cars 12..14 take the first).
    const int32_t slides = type >= 12 ? 1 : type == 3 || type == 5 ? 7 : 8;
    for (int32_t n = 1; n <= slides; n++)
      if (!save(under(root, kSlidesFolder), slides::carSlideName(type, n).c_str(), slides::carSlide(type, n), error))
        return false;
  }
  for (int32_t track : {kTrack, kShortTrack})
    if (!save(render, slides::trackSlideName(track).c_str(), slides::trackSlide(track), error)) return false;
  return save(render, "Load.qfs", slides::loadingBackground(), error);
}

std::string defaultSetup() {
  // Symbols where the set-up knows one, so the file reads as a setting.
  std::string s;
  s += "# Demonstration race on the test track: one driver at the keyboard,\n";
  s += "# three computer drivers, two traffic cars and the track's objects.\n";
  s += "RACETYPE=GameSetup_kSingleRace\n";
  s += "TRACK=" + std::to_string(kTrack) + "\n";
  s += "NUMLAPS=" + std::to_string(kLaps) + "\n";
  s += "SKILL=GameSetup_kBeginner\n";
  s += "STYLE=GameSetup_kSimStyle\n";
  s += "COMMMODE=GameSetup_kNoComm\n";
  s += "# The race's time in ticks (64 a second), kept in the set-up.\n";
  s += "TIME=" + std::to_string(kTimeTicks) + "\n";
  s += "NUMCARS=" + std::to_string(kCars) + "\n";
  s += "NUMPLAYERRACECARS=1\n";
  s += "NUMOPPONENTRACECARS=" + std::to_string(kOpponents) + "\n";
  s += "LOCALCAR=0\n";
  s += "# Grid slots by car: the player starts behind the three opponents.\n";
  s += "LINEUP=3,0,1,2,4,5\n";
  s += "NUMSMACKABLES=3\n";
  s += "\n# The player's keys, as the settings' defaults bind them: the arrows\n";
  s += "# steer, accelerate and brake (75 and 77 are the left and right arrows).\n";
  s += "C1_LEFT=Key,75\n";
  s += "C1_RIGHT=Key,77\n";
  s += "C1_GAS=Key,SC_UP\n";
  s += "C1_BRAKE=Key,SC_DOWN\n";
  s += "C1_LOOKBEHIND=Key,SC_B\n";
  s += "C1_CYCLECAMERA=Key,SC_C\n";
  s += "C1_HANDBRAKE=Key,SC_SPACE\n";
  s += "C1_HORN=Key,SC_H\n";
  s += "C1_SHIFTUP=Key,SC_A\n";
  s += "C1_SHIFTDOWN=Key,SC_Z\n";
  s += "\n# The cars: slot 0 the player, then the opponents, then traffic.\n";
  s += "CAR[0].carType=GameSetup_kCar00\n";
  s += "CAR[0].carClass=GameSetup_kHuman\n";
  s += "CAR[0].Transmission=GameSetup_kAutoTrans\n";
  s += "CAR[0].Colour=GameSetup_kRed\n";
  s += "CAR[1].carType=GameSetup_kCar03\n";
  s += "CAR[2].carType=GameSetup_kCar06\n";
  s += "CAR[3].carType=GameSetup_kCar09\n";
  s += "CAR[1 to 3].carClass=GameSetup_kAI\n";
  s += "CAR[1 to 3].Transmission=GameSetup_kAutoTrans\n";
  s += "CAR[4 to 5].carType=" + std::to_string(kTrafficType) + "\n";
  s += "CAR[4 to 5].carClass=GameSetup_kTraffic\n";
  s += "# Paints (rows of the paint table): the opponents blue, yellow and\n";
  s += "# green, the traffic orange.\n";
  s += "CAR[1].Colour=9\nCAR[2].Colour=19\nCAR[3].Colour=16\nCAR[4 to 5].Colour=5\n";
  return s;
}

bool build(const std::string& root, std::string* error) {
  if (root.empty()) return fail(error, "no data root given");
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec || !std::filesystem::is_directory(root, ec)) return fail(error, "cannot create the folder " + root);

  // The tracks and the sky over them.
  if (!trackFiles(root, worldart::demoTrack(kTrack), error)) return false;
  if (!trackFiles(root, worldart::ringTrack(kShortTrack), error)) return false;
  if (!save(under(root, kRenderFolder), "sky.fsh", worldart::skyFile(), error)) return false;
  // The race load copies the stream here before mapping it.
  std::filesystem::create_directories(under(root, kTempTrackFolder), ec);
  if (ec) return fail(error, "cannot create the folder " + under(root, kTempTrackFolder));

  // The car archive (tuning, specs, AI data, trafcfg.dat).
  std::vector<uint8_t> archive;
  std::string why;
  if (!cardata::buildDemoArchive(&archive, &why)) return fail(error, "car archive: " + why);
  if (!save(under(root, kCarFolder), "cardata.viv", archive, error)) return false;
  // The car art of every type that has some (the race loads the art of the
  // types its cars and objects use).
  for (int32_t type = 0; type < cardata::kArtTypes; ++type)
    if (!save(under(root, kCarModelFolder), carart::fileName(type).c_str(), carart::file(type), error))
      return false;
  // The effects art: the cars' shadow, skid marks, shine and particles, and
  // the road strips' line textures, and the pause menu's art in each
  // language.
  ShapeFileWriter effects;
  for (const ShapeDesc& d : fxart::shapes()) effects.add(d);
  for (const ShapeDesc& d : worldart::lineTextures()) effects.add(d);
  for (int32_t l = 0; l < 6; l++) effects.add(hudart::pauseArtShape(l));
  if (!save(under(root, kRenderFolder), fxart::kFileName, effects.build(), error)) return false;

  if (!aiwriter::writePersonalities(under(root, kPersonalFolder), aiwriter::demoPersonalities(), &why))
    return fail(error, why);

  if (!writeRaceArt(root, error)) return false;
  // The sound: banks, music and the spoken clips.
  if (!sounddata::writeTree(root, kTrack, &why) || !sounddata::writeTrackFiles(root, kShortTrack, &why))
    return fail(error, "sound: " + why);

  const std::string text = defaultSetup();
  if (!save(under(root, kPrefsFolder), "default.txt", std::vector<uint8_t>(text.begin(), text.end()), error))
    return false;
  return true;
}

bool buildFrontEnd(const std::string& root, std::string* error) {
  if (root.empty()) return fail(error, "no data root given");
  const std::string text = under(root, kFeTextFolder), art = under(root, kFeArtFolder);
  for (int32_t lang = 0; lang < fetexts::kLanguages; lang++)
    if (!save(text, fetexts::kFileNames[lang], fetexts::build(fetexts::table(lang)), error)) return false;
  for (const feart::File& f : feart::fonts())
    if (!save(text, f.name.c_str(), f.bytes, error)) return false;
  if (!save(art, "screens.dat", fescreens::build(fescreens::screens()), error)) return false;
  for (const feart::File& f :
       {feart::title(), feart::mouse(), feart::mainbank(menuart::panelart()), optionsart::creditsBank(), resultsart::postbank()})
    if (!save(art, f.name.c_str(), f.bytes, error)) return false;
  if (!recordsart::writeFiles(root, error)) return false;
  if (!writeShowcase(root, error)) return false;
  if (!victoryart::writeFiles(art, error)) return false;
  // The folders the front end writes: settings, saves and statistics.
  for (const char* folder : {"FeData/pc/config", "FeData/pc/save", "FeData/pc/stats", "FeData/pc/stats/prh"}) {
    std::error_code ec;
    std::filesystem::create_directories(under(root, folder), ec);
    if (ec) return fail(error, "cannot create the folder " + under(root, folder));
  }
  // The front end opens with its intro, which it cannot do without.
  return buildMovies(root, error);
}

bool buildMovies(const std::string& root, std::string* error) {
  if (root.empty()) return fail(error, "no data root given");
  for (int32_t scene = 0; scene <= demomovies::kAttractMovies; scene++)
    if (!save(under(root, kMoviesFolder), demomovies::fileName(scene).c_str(), demomovies::movieFile(scene), error))
      return false;
  return true;
}

bool writeShowcase(const std::string& root, std::string* error) {
  return showcaseart::writeFiles(under(root, kFeArtFolder), error) &&
         showcaseart::writeMovies(under(root, kMoviesFolder), error);
}

}  // namespace demotree
