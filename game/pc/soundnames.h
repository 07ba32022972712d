// The names the game's sound files go by: the car banks of every set, the
// music pieces, and the languages' letters and folders. The audio module
// asks for them and the sound data writer makes them, from this one table.
#pragma once

#include <cstdint>

// Car ids 0 to 14: the player's set, the other car's ('o'), the split-
// screen players' ('s') and the car voices ('w', with a language letter).
inline constexpr const char* Audio_kCarBanks[15][4] = {
    {"MacF1", "oMacF1", "sMacF1", "wMacF1"},     {"ferf50", "oferf50", "sferf50", "wferf50"},
    {"tr355", "otr355", "str355", "wtr355"},     {"Fgt90", "oFgt90", "sFgt90", "wFgt90"},
    {"Findi", "oFindi", "sFindi", "wFindi"},     {"must", "omust", "smust", "wmust"},
    {"jxj220", "ojxj220", "sjxj220", "wjxj220"}, {"logt1", "ologt1", "slogt1", "wlogt1"},
    {"lesv8", "olesv8", "slesv8", "wlesv8"},     {"nazca", "onazca", "snazca", "wnazca"},
    {"idcala", "oidcala", "sidcala", "widcala"}, {"isd112i", "oisd112", "sisd112", "wisd112"},
    {"muscl", "omuscl", "smuscl", "wbonus"},     {"stock", "ostock", "sstock", "wbonus"},
    {"futur", "ofutur", "sfutur", "wbonus"}};

// The vehicle bank of a traffic or special vehicle (car ids 16 and up).
inline constexpr const char* Audio_VehicleBank(int32_t id) {
  if (id == 43) return "trex";
  if (id >= 40) return "crate";
  if (id == 18 || id == 29 || id == 36) return "putt";
  if (id == 20 || id == 21 || id == 31 || id == 33 || id == 37) return "truck";
  return "limo";
}

// Languages 0 to 5 (English, German, French, Spanish, Italian, Swedish;
// Swedish speaks English): the stems of the spoken banks, the car voices'
// letters and the speech folders' names.
inline constexpr const char* Audio_kLanguageStems[6] = {"eng", "ger", "frn", "spn", "itl", "eng"};
inline constexpr const char* Audio_kLanguageLetters[6] = {"", "g", "f", "s", "i", ""};
inline constexpr const char* Audio_kLanguageNames[6] = {"English", "German", "French", "Spanish", "Italian", "English"};

// Music pieces by index: 0 to 8 the tracks' rock pieces, 9 to 17 their
// tech pieces, 18 the front end's ("show" and "show2"), 19 the credits.
constexpr int32_t Audio_kMusicPieces = 20;
inline constexpr const char* Audio_kMusicNames[Audio_kMusicPieces] = {
    "pionrock", "ncntrock", "obakrock", "pacrock", "lastrock", "ncntrock", "medrock",
    "himrock",  "hollyrok", "piontech", "ncnttech", "obaktech", "pactech", "lasttech",
    "ncnttech", "medtech",  "himtech",  "hollytec", "show",     "credits"};
