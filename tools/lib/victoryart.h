// The victory page's art of our own: one bank per car type that can win
// ("w" and the car's id in lower case, ".qfs"), each with the page "back"
// (a lit podium under a night sky in the car's colour), the car picture
// "car6" for the regular cars, the congratulation pictures "econ" ..
// "wcon" of the six languages and the glint "glnt".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace victoryart {

// The bank of a car type (0..14).
std::vector<uint8_t> bank(int32_t carType);
// The congratulation of a language, in the front end's code page.
std::string congratulation(int32_t language);
// Every bank into the art folder; false (the reason in *error) when a file
// cannot be written.
bool writeFiles(const std::string& artFolder, std::string* error);

}  // namespace victoryart
