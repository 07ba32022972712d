// The test driver's record of one call, as the test reads it back: the
// operation, its integer arguments and the vertices it was given.
#pragma once

#include <cstdint>

#include "include/braxel.h"

struct FakeCall {
  char op[16];
  intptr_t arg[5];
  int32_t vertices;
  BraxelVertex v[4];
};

enum { FakeDriver_kCalls = 4096 };
// The first texture talloc gives after a clear; each later one is
// FakeDriver_kTextureStep further on.
enum { FakeDriver_kFirstTexture = 0x7A110C, FakeDriver_kTextureStep = 0x100 };
