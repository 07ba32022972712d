#include "game/pc/racesound.h"

// No view tracks a car's sound yet, so no request is remembered.
void Sfx_RequestHorn(carObj*, int32_t, int32_t, int32_t) {}

// No sound bank is loaded yet (effects are off): nothing to play.
void Sfx_ContactSound(int32_t, int32_t, int32_t, int32_t, int32_t, const Fixed*) {}
