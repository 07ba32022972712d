// The victory page: after a race of more than one racer won by a human
// (placed first and finished; on one machine either player, in a networked
// race the local one), the winner's car on its page with the language's
// congratulation and a glint running along the car. It ends on a key or
// after Victory_kTicks.
#pragma once

#include <cstdint>

struct carObj;

constexpr int32_t Victory_kTicks = 1280;
// Car types with a bank: the twelve regular cars and the three bonus cars.
constexpr int32_t Victory_kCarTypes = 15, Victory_kRegularCars = 12;

// The racer index whose win the page shows, -1 when none is due. local:
// the machine's own car in a networked race, -1 on one machine.
int32_t Victory_Winner(const carObj* cars, int32_t racers, int32_t local);
// The page's art bank of a car type: "w" and the car's id in lower case
// ("" for no such car). out holds 8 bytes.
void Victory_BankName(int32_t carType, char* out);
// The same from the car's id.
inline void Victory_BankNameOf(const char* id, char* out) {
  int32_t k = 0;
  out[k++] = 'w';
  for (int32_t i = 0; id && id[i] && k < 7; i++) out[k++] = id[i] >= 'A' && id[i] <= 'Z' ? char(id[i] - 'A' + 'a') : id[i];
  out[k] = 0;
}
// The congratulation picture of a language 0..5 ("econ" .. "wcon"; the
// first for any other).
inline const char* Victory_TitleName(int32_t language) {
  constexpr const char* kTitles[6] = {"econ", "gcon", "fcon", "scon", "icon", "wcon"};
  return kTitles[language >= 0 && language < 6 ? language : 0];
}
// The car picture is shown for a regular car and for a bonus car once
// unlocked (bonus: the bonus cars unlocked).
bool Victory_ShowsCar(int32_t carType, int32_t bonus);
// Where the glint is at a tick of the page: it runs along the car, from a
// start to an end by car type, once every Victory_kSweepTicks.
constexpr int32_t Victory_kSweepTicks = 256, Victory_kGlintY = 8;
int32_t Victory_GlintX(int32_t carType, int32_t tick);
// Where the car picture goes on the page (its top-left corner).
void Victory_CarPlace(int32_t carType, int32_t* x, int32_t* y);

// Shows the page for racer index winner of the results table; 1 when it
// was shown (its bank found), 0 otherwise.
int32_t Victory_Show(int32_t winner);
