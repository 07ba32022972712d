// Particles: the tyre smoke, dust, sparks, grass, gravel and snow the cars
// throw up. A pool of 120 short-lived points that drift, wobble and spin,
// moved a step every four race ticks and drawn near the camera as sprites
// facing it (sparks as streaks) into the depth buckets.
//
// Particles are only seen: the effects ask for them, nothing reads them
// back, and their randomness is their own generator's.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "lib/sys/fixmath.h"

struct RenderView;

enum {
  Particle_kPool = 120,
  Particle_kSmoke = 1,     // white tyre smoke
  Particle_kHotSmoke = 2,  // reddish dust
  Particle_kGreySmoke = 3,
  Particle_kSpark = 4,
  Particle_kSpark2 = 5,
  Particle_kDirt = 6,
  Particle_kGrass = 7,
  Particle_kGravel = 8,
  Particle_kSnow = 9,
};

struct Particle {
  uint8_t type;  // 0 dead
  uint8_t slot;  // the pool index at spawn (varies the size of smoke)
  int32_t life;  // updates left
  int32_t angle;  // 1024 a turn
  int32_t spin;
  FixVec position;
  FixVec velocity;  // added each update
  ViewVertex projected;
  int32_t wobble;
};

void Particle_Reset();
// A particle of the type at the position: smoke and dirt rise and wobble at
// random; the others fly with the velocity given (1/32 of it an update),
// none standing still. When the pool is full the one nearest its end goes.
Particle* Particle_Spawn(const FixVec& position, int32_t type, const FixVec* velocity);
void Particle_SetLife(Particle* particle);
// Once a frame: a step when more than 3 race ticks have passed.
void Particle_Update();
// Those within 50.0 of the view's camera into the depth buckets.
void Particle_Render(const RenderView& view);

int32_t Particle_Count();
Particle* Particle_Pool();
// The size (before the distance scale) and the colour of a live particle.
int32_t Particle_Size(const Particle& particle);
uint32_t Particle_Colour(const Particle& particle);

// The car effects' own random numbers (0..0x7FFF), apart from the
// simulation's and the platform's generators.
int32_t Particle_Random();
