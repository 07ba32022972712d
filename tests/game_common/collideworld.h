// Test world for the collision and smackable-object tests: the body world
// and a tick loop that runs the tasks of bodies without driving tasks in the
// race's order (road frame; object speeds, ground and 32 Hz rotation;
// collisions; object damping; then the 64 Hz move).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

#include "game/common/collide.h"
#include "game/common/smack.h"
#include "tests/game_common/bodyworld.h"

namespace collideworld {

using bodyworld::F;

class Sim {
 public:
  explicit Sim(const trackbuilder::TrackDesc& desc) : w(desc) {
    Collide_ResetFrame();
  }
  ~Sim() {
    Collide_ResetFrame();
  }

  // A body on slice at (right, up, forward) offset from its point.
  carObj* place(uint8_t flags, int32_t slice, Fixed lateral, Fixed along) {
    carObj* c = w.add(flags);
    c->carIndex = int32_t(w.cars.size()) - 1;
    Newton_PlaceOnSlice(&c->body, slice, {lateral, 0, along}, 0);
    return c;
  }

  void tick() {
    Race_Tick = w.now;
    Collide_ResetFrame();
    if (w.now % 2 == 0) {
      for (auto& c : w.cars) Newton_RoadFrameTask(&c->body);
      for (auto& c : w.cars) {
        if (c->flags & Cars_kSmackable) Smack_BodyTask(c.get());
        Newton_GroundTask(&c->body);
        Newton_RotateTask32(&c->body);
      }
      for (auto& c : w.cars) Collide_CarTask(c.get());
      for (auto& c : w.cars)
        if (c->flags & Cars_kSmackable) Smack_DampTask(c.get());
      if (afterPass) afterPass();
    }
    for (auto& c : w.cars) Newton_MoveBody(&c->body);
    w.now++;
  }
  void run(int32_t ticks) {
    for (int32_t i = 0; i < ticks; i++) tick();
  }

  bodyworld::World w;
  std::function<void()> afterPass;
};

inline double fx(Fixed v) { return v / 65536.0; }

// Kinetic energy of the bodies: translation, and rotation with the scalar
// inertia (angular velocity in turns per second). Vertical motion is left
// out when horizontalOnly is set (gravity feeds it between contacts).
inline double energy(const carObj* c, bool horizontalOnly = false) {
  const RigidBody& b = c->body;
  const double m = fx(b.mass), I = fx(b.inertia);
  const double vx = fx(b.velocity.x), vy = horizontalOnly ? 0 : fx(b.velocity.y), vz = fx(b.velocity.z);
  const double k = 2 * M_PI;
  const double wx = fx(b.angularVelocity.x) * k, wy = fx(b.angularVelocity.y) * k, wz = fx(b.angularVelocity.z) * k;
  return 0.5 * m * (vx * vx + vy * vy + vz * vz) + 0.5 * I * (wx * wx + wy * wy + wz * wz);
}

inline uint64_t hashBody(uint64_t h, const carObj* c) {
  auto mix = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= uint8_t(uint32_t(v) >> (8 * i));
      h *= 1099511628211ull;
    }
  };
  const RigidBody& b = c->body;
  for (const FixVec* v : {&b.position, &b.velocity, &b.angularVelocity}) {
    mix(v->x);
    mix(v->y);
    mix(v->z);
  }
  for (const auto& r : b.orientation.m)
    for (int32_t v : r) mix(v);
  mix(b.impact);
  mix(b.contactKind);
  mix(b.airTicks);
  mix(c->crashTimer);
  return h;
}

}  // namespace collideworld
