/*
 * Holds the mode set's shared results and puts all three back to the values they have at program
 * start.
 */
#include "compat/display.h"

CompatDisplay Compat_gDisplay = {640, 480, 1.0f, 1.0f, 16, 1, {486, 40, 150, 70, 0, 0}};
CompatDriverAbilities Compat_gAbilities = {};
void* Compat_gWindow = nullptr;

void Compat_ResetDisplay() {
  Compat_gDisplay = CompatDisplay{640, 480, 1.0f, 1.0f, 16, 1, {486, 40, 150, 70, 0, 0}};
  Compat_gAbilities = CompatDriverAbilities{};
  Compat_gWindow = nullptr;
}
