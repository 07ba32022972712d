// The car screens reached from a player's car page: the showcase (the car
// in its showroom with three pages of specifications, its spoken
// introduction and its turntable movie), the car pictures (eight slides of
// each car, seven of cars 3 and 5) and the car's history page (its story
// word-wrapped, read aloud). All three step through the twelve regular cars
// and leave the car shown as the player's car: player two's when the main
// menu's current item is player two's car, else player one's.
#pragma once

#include <cstdint>

struct MenuScreen;

intptr_t Carsel_Showcase(MenuScreen* screen);
intptr_t Carsel_CarSelect(MenuScreen* screen);
intptr_t Carsel_CarHistory(MenuScreen* screen);

constexpr int32_t Carsel_kCars = 12;

struct CarselCar {
  const char* bank;     // the showcase's art bank
  const char* movie;    // the turntable movie (".dct" added)
  const char* history;  // the history page's art bank
  const char* picture;  // the picture banks' stem
  int16_t pictureX;     // the car picture's x in the 256x256 overlay
};
inline constexpr CarselCar Carsel_kCarTable[Carsel_kCars] = {
    {"mac", "mclarav", "hismac", "sldmac", 13},     {"ferr", "f50av", "hisfer", "sldfer", 76},
    {"f355", "f355av", "hisfer", "sld355f", 76},    {"gt90", "gt90av", "hisfrd", "sldfrd", 12},
    {"indigo", "indigav", "hisfrd", "sldInd", 12},  {"mus", "mustav", "hisfrd", "sldmus", 12},
    {"jag", "jagav", "hisjag", "sldjag", 11},       {"gt1", "gt1av", "hisltus", "sldgt1", 54},
    {"lotus", "espritav", "hisltus", "sldv8", 54},  {"nazca", "nazcaav", "hisita", "sldnaz", 14},
    {"ital", "calaav", "hisita", "sldita", 14},     {"isdera", "isderav", "hisisd", "sldisd", 71},
};

// The showcase's pages: the label texts (the first the page's heading, 346
// the empty text) and each car's first value text; the values follow on.
inline constexpr int16_t Carsel_kLabels[3][8] = {
    {385, 386, 387, 388, 389, 390, 391, 392},
    {569, 570, 571, 572, 573, 574, 575, 346},
    {477, 478, 479, 480, 481, 482, 483, 484},
};
inline constexpr int16_t Carsel_kFirstValue[3][Carsel_kCars] = {
    {393, 400, 463, 407, 449, 456, 414, 421, 428, 470, 435, 442},
    {576, 581, 626, 586, 616, 621, 591, 596, 601, 631, 606, 611},
    {485, 492, 555, 499, 541, 548, 506, 513, 520, 562, 527, 534},
};
inline constexpr int32_t Carsel_kValues[3] = {7, 5, 7};
constexpr int16_t Carsel_kEmptyText = 346;
// The showcase's items: car, page, history, pictures, movie, back; then
// eight labels and seven values.
constexpr int32_t Carsel_kFirstLabelItem = 6, Carsel_kFirstValueItem = 14;
// The history texts (one per car) and the history page's three lines, in
// the free ids below the credits (which run from 862 to the end).
constexpr int16_t Carsel_kHistoryText = 800, Carsel_kHistoryLines = 812;
// Where the car picture goes: the overlay's corner (the picture at the
// car's picture x in it).
constexpr int32_t Carsel_kOverlayX = 352, Carsel_kOverlayY = 64, Carsel_kOverlaySize = 256;
// The history page's text box.
constexpr int32_t Carsel_kHistoryWidth = 520, Carsel_kHistoryLineStep = 22;

// The player (0 or 1) whose car the screens edit.
int32_t Carsel_Player();
// The showcase's label and value items given their texts for a car and a
// page (0..2); 0 when the screen has too few items.
int32_t Carsel_SetPageTexts(MenuScreen* screen, int32_t car, int32_t page);
// The picture count of a car (7 for cars 3 and 5, else 8) and a picture
// stepped by a direction, wrapping.
int32_t Carsel_Pictures(int32_t car);
int32_t Carsel_StepPicture(int32_t car, int32_t picture, int32_t direction);
// The art bank of a car's picture: the stem, with picture + 1 after it for
// pictures 1 and up.
void Carsel_PictureBank(int32_t car, int32_t picture, char* out, int32_t size);
// The spoken clip of the showcase for a car ("%02d0"; car 7 in English
// with metric units has clip 12's).
void Carsel_ShowcaseClip(int32_t car, int32_t language, int32_t units, char out[5]);

// Word wrap: text cut into at most maxLines lines no wider than width by
// measure (a line that does not fit gives its last word to the next line;
// a single word wider than the width stands alone). Returns the lines
// made.
constexpr int32_t Carsel_kLineChars = 160;
using CarselMeasure = int32_t (*)(const char* text, int32_t font);
int32_t Carsel_WrapText(const char* text, int32_t width, CarselMeasure measure, int32_t font,
                        char (*lines)[Carsel_kLineChars], int32_t maxLines);
