// Tournaments as the menus and the flow use them: the state is made when a
// tournament race is chosen, counts its races and ends after the seventh.
// The tournament files and standings come with their own screens; until
// then no state is made, and a tournament is raced race by race.
#pragma once

#include <cstdint>

// Creates the state and sets up its first race.
void Tournament_Begin();
// Frees the state.
void Tournament_End();
// Races of the tournament run, 0 without a state.
int32_t Tournament_RacesDone();
