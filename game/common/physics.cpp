// Dynamics task and road-edge walls.
#include "game/common/physics.h"

#include "game/common/aidrive.h"
#include "game/common/arcade.h"
#include "game/common/cars.h"
#include "game/common/carspecs.h"
#include "game/common/collide.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simmath.h"
#include "game/common/simmodel.h"
#include "game/common/tracker.h"
#include "frontend/pc/forcefb.h"

// Works as a hidden argument of Physics_ApplyWallImpulse, which merges it into contactKind: set it
// before that call.
int32_t Physics_gPendingKind = 0;
int32_t gWallLaunch = 0;

namespace {

using namespace simmath;

bool ishuman(const carObj* car) { return (car->flags & Cars_kHuman) != 0; }
bool isaidriven(const carObj* car) { return (car->flags & Cars_kAIDriven) != 0; }
bool issmackable(const carObj* car) { return (car->flags & Cars_kSmackable) != 0; }

// The body's current slice, in the table; -1 without a slice table.
int32_t currentslice(const RigidBody* body) {
  const int32_t n = gNumTrackSlices;
  if (n <= 0 || gTrackSlices == nullptr) return -1;
  // The remainder keeps the sign of the slice number: with 100 slices, -1 stays -1 and is then
  // lifted to 99.
  int32_t s = body->tracker.slice % n;
  return s < 0 ? s + n : s;
}

// The off-road mark of a slice: the slice itself, with slice 0 held as N
// (0 would read as "not off the road"; N wraps back to 0 where it is used).
int32_t offroadmark(int32_t slice) { return slice == 0 ? gNumTrackSlices : slice; }

}  // namespace

// ---- Dynamics task ------------------------------------------------------------------

void Physics_CarTaskFn(void* car) { Physics_CarTask(static_cast<carObj*>(car)); }

// Runs the horn push first, then picks one of two handling models by STYLE while the car is
// upright enough. 0x199A is about 0.1, so a car tipped further than that gets no driving forces
// from here and just loses engine speed and slide state.
void Physics_CarTask(carObj* car) {
  RigidBody& body = car->body;
  CarDynamics& dyn = car->dyn;
  if ((GameSetup_gData.SGGE & (1 << 11)) && dyn.horn) Physics_HornPush(car);
  if (body.upDotNormal >= 0x199A) {
    if (GameSetup_gData.STYLE != 0) {
      Physics_ArcadeModel(car);
    } else {
      Physics_SimModel(car);
    }
    return;
  }
  // On its side or roof.
  dyn.slipRatio = 0;
  dyn.frontSkid = 0;
  dyn.rearSkid = 0;
  dyn.slideState = 0;
  // 1200 falls to 700, 200 and then 0 on successive calls.
  dyn.rpm = dyn.rpm > 500 ? dyn.rpm - 500 : 0;
  // The damping applies below a clearance of 0.5; a car rolling higher in the air keeps its
  // velocity.
  if (body.clearance < 0x8000) Physics_Tumble(car);
}

void Physics_Tumble(carObj* car) {
  RigidBody& body = car->body;
  // 0xF0A3 is about 0.94, so some 6 percent of the velocity goes on each call. Below an up
  // component of about 0.2 the spin about y also shrinks, by about 2 percent.
  body.velocity = scale(body.velocity, 0xF0A3);
  if (body.upDotNormal <= 0x3332) body.angularVelocity.y = fixmul(body.angularVelocity.y, 0xFAE1);
}

// Finds the nearest active, grounded car in a cone ahead and kicks that one alone. The sounding
// car must be human, free of a hold and on the road, with the countdown over.
void Physics_HornPush(carObj* car) {
  const RigidBody& body = car->body;
  if (!ishuman(car) || car->dyn.holdTicks != 0 || car->status == 2 || body.offRoad != 0 || !Race_CountdownDone)
    return;
  const FixVec forward = row(body.orientation, 2);
  carObj* nearest = nullptr;
  // Starting at 40.0 instead of a huge value makes this the reach of the horn as well as the
  // running minimum.
  Fixed best = 40 * kFixOne;
  const int32_t count = gNumCarObjs < Cars_kMaxCars ? gNumCarObjs : Cars_kMaxCars;
  for (int32_t i = 0; i < count; ++i) {
    carObj* other = gCarObjs[i];
    if (other == nullptr || other == car || !other->body.active || other->body.airTicks != 0) continue;
    FixVec d = sub(other->body.position, body.position);
    Math_NormalizeLarge(d);
    // The dot product of two unit vectors is the cosine of the angle between them; about 0.8
    // admits cars within some 37 degrees either side of straight ahead.
    if (dot(forward, d) <= 0xCCCC) continue;
    const Fixed dist = Math_ApproxDist(body.position, other->body.position);
    if (dist > 0 && dist < best) {
      best = dist;
      nearest = other;
    }
  }
  if (nearest) Collide_CrashKick(&nearest->body);
}

// Clears forces, speeds, spin and slide state, and sets gear and gearRequest alike so that they
// agree. Pedals, steering and rpm are left as they are.
void Physics_ResetDynamics(carObj* car) {
  CarDynamics& dyn = car->dyn;
  dyn.gear = 2;
  dyn.gearRequest = 2;
  dyn.worldForce = {0, 0, 0};
  dyn.worldTorque = {0, 0, 0};
  dyn.sideSpeed = 0;
  dyn.normalSpeed = 0;
  dyn.speed = 0;
  dyn.localSpin = {0, 0, 0};
  dyn.slideState = 0;
  dyn.slipRatio = 0;
  dyn.frontSkid = 0;
  dyn.rearSkid = 0;
  dyn.wallSide = 0;
}

// ---- Road-edge walls --------------------------------------------------------------------

void Physics_SetContactKind(int32_t kind) { Physics_gPendingKind = kind; }

// Projects the body's position one 32nd of a second ahead onto the slice's right vector and
// compares it with the road's extents, less the room the body takes up. The outcome is no hit, a
// car sent over the edge, a plain push along the road, or a full plane contact. sideOffset is
// refreshed whenever there is a slice, hit or not.
int32_t Physics_RoadEdgeWalls(RigidBody* body) {
  carObj* car = Newton_Car(body);
  const int32_t slice = currentslice(body);
  if (slice < 0) return 0;
  const TrackSlice& s = gTrackSlices[slice];
  const FixVec origin = {s.x, s.y, s.z};
  const FixVec right = Newton_SliceRight(slice);
  const FixVec next = {wrapadd(body->position.x, body->velocity.x / 32), wrapadd(body->position.y, body->velocity.y / 32),
                       wrapadd(body->position.z, body->velocity.z / 32)};
  const Fixed g = dot(sub(next, origin), right);
  body->sideOffset = g;
  // Half the body's width as seen across the road: with half length 2.0 and half width 1.0 it is
  // 1.0 for a car along the road and 2.0 for one standing crosswise.
  const Fixed e = wrapadd(absfix(fixmul(body->halfLength, dot(right, row(body->orientation, 2)))),
                          absfix(fixmul(body->halfWidth, dot(right, row(body->orientation, 0)))));
  // One byte holds both wall kinds: 0x46 means kind 4 on the left and 6 on the right. Kind 0 is an
  // open side that cannot be hit.
  const int32_t leftKind = s.sides >> 4, rightKind = s.sides & 0x0F;
  // Extents are in 1/256 units, so times 256 makes them 16.16, and 0x4000 is a margin of 0.25.
  // With both extents 2560 (10.0) and e = 1.0, the limits are -8.75 and 8.75.
  const Fixed leftLimit = wrapadd(wrapsub(e, int32_t(s.leftExtent) * 256), 0x4000);
  const Fixed rightLimit = wrapsub(wrapsub(int32_t(s.rightExtent) * 256, e), 0x4000);
  int32_t hit = 0;
  Fixed depth = 0;
  if (g < leftLimit && leftKind != 0) {
    hit = -1;
    Physics_gPendingKind = leftKind;
    depth = wrapsub(leftLimit, g);
  }
  // Where the road is too narrow for the body both tests can pass; the right side then replaces
  // the left one's hit, kind and depth.
  if (rightLimit < g && rightKind != 0) {
    hit = 1;
    Physics_gPendingKind = rightKind;
    depth = wrapsub(g, rightLimit);
  }
  if (hit == 0) return 0;
  ForceFb_KerbSide(car, hit);
  if (body->offRoad != 0) return 0;

  // Shifting by 8 before and after the multiplication gives a 16.16 product without overflowing 32
  // bits, at the cost of the low bits.
  const int32_t hw8 = sar(body->halfWidth, 8);
  const FixVec across = {sar(wrapmul(right.x, hw8), 8), sar(wrapmul(right.y, hw8), 8), sar(wrapmul(right.z, hw8), 8)};
  body->contactPoint = hit > 0 ? add(body->position, across) : sub(body->position, across);

  if (ishuman(car) || car->aiHornTimer > 0) {
    const int32_t track = GameSetup_gData.TRACK;
    // On these stretches a fast car, above about 44.6, has the wall's own kind replaced by 7,
    // which the test further down turns into a throw.
    if (gWallLaunch && body->groundSpeed > 0x2CA3D7 &&
        ((track == 6 && ((slice >= 361 && slice <= 1061) || (slice >= 1161 && slice <= 1608))) ||
         (track == 7 && slice >= 1201 && slice <= 1720)))
      Physics_gPendingKind = 7;
    if (Physics_gPendingKind == 6 && body->clearance > 3 * kFixOne) {
      // Over the edge.
      car->crashTimer = 96;
      car->crashFlag = 1;
      // Once offRoad is set, later calls return before the push, so the walls do not drag the
      // falling car back. Returning 0 here also keeps callers from treating this as a wall hit.
      body->offRoad = offroadmark(slice);
      body->angularVelocity.x = wrapadd(body->angularVelocity.x, 0x8000);
      body->angularVelocity.z = wrapadd(body->angularVelocity.z, 0x3333);
      return 0;
    }
    if (Physics_gPendingKind == 7 && absfix(dot(body->velocity, right)) > 10 * kFixOne) {
      // Thrown over the wall.
      body->contactKind = Newton_kContactWall | 4;
      body->contactOther = nullptr;
      car->crashTimer = 128;
      car->crashFlag = 1;
      body->impact = 30 * kFixOne;
      body->offRoad = offroadmark(slice);
      body->angularVelocity.x = wrapadd(body->angularVelocity.x, 0x18000);
      body->angularVelocity.z = wrapadd(body->angularVelocity.z, kFixOne);
      if (car->dyn.gas > 200) Collide_CrashKick(body);
      return 0;
    }
  }

  // Near the ground, within about 0.6, and nearly upright, the cheaper road-aligned push will do.
  // A left hit 0.25 deep passes -0.5, which Physics_WallImpulse turns into a move of 0.5 along row
  // 0 of the frame.
  if (body->clearance <= 0x9999 && body->upDotNormal >= 0xE666 && body->airTicks == 0) {
    const Fixed impulse = Physics_WallImpulse(body, wrapmul(hit, wrapmul(depth, 2)), body->roadFrame);
    Physics_ApplyWallImpulse(body, impulse, Newton_SliceUp(slice));
    return hit;
  }
  // The plane's normal points back to the road: the right vector for the left wall, its opposite
  // for the right wall.
  Collide_BodyPlaneContact(body, hit < 0 ? right : neg(right), body->position);
  if (body->impact != 0) {
    body->contactOther = nullptr;
    body->contactKind = Physics_gPendingKind | Newton_kContactWall;
  }
  return hit;
}

int32_t Physics_AfterWallHit(RigidBody* body) {
  carObj* car = Newton_Car(body);
  const int32_t hit = Physics_RoadEdgeWalls(body);
  if (hit != 0 && ishuman(car)) {
    if (GameSetup_gData.STYLE != 0) Physics_ArcadeWallHit(car);
    else Physics_ResetSlide(car);
  }
  // Written on every call, so a tick without a hit clears the side left by an earlier one.
  car->dyn.wallSide = hit;
  return hit;
}

Fixed Physics_WallImpulse(RigidBody* body, Fixed depth, const FixMatrix& frame) {
  carObj* car = Newton_Car(body);
  const FixVec w0 = row(frame, 0), w2 = row(frame, 2);
  body->position.x = wrapadd(body->position.x, fixmul(wrapneg(depth), frame.m[0][0]));
  body->position.y = wrapadd(body->position.y, fixmul(depth, frame.m[1][0]));
  body->position.z = wrapadd(body->position.z, fixmul(depth, frame.m[2][0]));
  const Fixed approach = absfix(dot(body->velocity, w0));
  const Fixed half = approach / 2;
  Fixed t = dot(body->velocity, w2);
  // The scrape along the wall costs speed in proportion to the approach. With a tuning value of
  // 1.0 and an approach of 8.0, half is 4.0 and the loss 1.0, so 20.0 along the wall becomes 19.0.
  // The limit at 0 stops a large loss from reversing the car.
  const Fixed loss = fixmul(half, Cars_SimTune(19) / 4);
  if (t > 5 * kFixOne) t = maxfix(wrapsub(t, loss), 0);
  else if (t < -5 * kFixOne) t = minfix(wrapadd(t, loss), 0);
  // Velocity is rebuilt from the part along the wall alone, which drops the part across it; upward
  // motion is cut too, so the car cannot climb the wall.
  body->velocity.x = fixmul(t, w2.x);
  body->velocity.z = fixmul(t, w2.z);
  body->velocity.y = minfix(body->velocity.y, 0);
  // The car's own speeds must follow the new velocity, because Physics_ApplyWallImpulse tests
  // dyn.speed next.
  car->dyn.sideSpeed = dot(body->velocity, row(body->orientation, 0));
  car->dyn.normalSpeed = dot(body->velocity, row(body->orientation, 1));
  car->dyn.speed = dot(body->velocity, row(body->orientation, 2));
  body->groundSpeed = groundspeed(body->velocity);
  return half;
}

void Physics_ApplyWallImpulse(RigidBody* body, Fixed impulse, const FixVec& axis) {
  carObj* car = Newton_Car(body);
  if (!ishuman(car)) {
    AI_WallImpulse(car, impulse, axis, Physics_gPendingKind);
    return;
  }
  body->impact = wrapmul(impulse, 6);
  body->contactOther = nullptr;
  body->contactKind = Physics_gPendingKind | Newton_kContactWall;
  // A hard hit, impulse 15.0 or more, at a forward speed above 20.0 gets no added turn.
  if (impulse >= 0xF0000 && car->dyn.speed > 20 * kFixOne) return;
  const FixVec forward = row(body->contactFrame, 2);
  FixVec k = cross(axis, forward);
  if (dot(axis, forward) > 0) k = neg(k);
  body->angularVelocity = add(body->angularVelocity, k);
}

void Physics_ArcadeWallHit(carObj* car) {
  CarDynamics& dyn = car->dyn;
  dyn.speed = dot(car->body.velocity, row(car->body.contactFrame, 2));
  // Engine speed is worked out again from the speed left after the wall: half the gear's range at
  // a redline of 6000 gives 3000. Gear 1, or a gear outside the table, keeps the old rpm.
  if (dyn.gear != 1 && dyn.specs != nullptr && dyn.gear < CarSpecs_kMaxGears) {
    const Fixed perRpm = fixmul(dyn.speed, dyn.specs->gearRpmFactor[dyn.gear]);
    dyn.rpm = sar(wrapmul(dyn.specs->redline, perRpm), 16);
  }
  dyn.slipRatio = 0;
  dyn.frontSkid = 0;
  dyn.rearSkid = 0;
  dyn.slideState = 0;
}

void Physics_ResetSlide(carObj* car) {
  CarDynamics& dyn = car->dyn;
  dyn.sideSpeed = dot(car->body.velocity, row(car->body.contactFrame, 0));
  dyn.speed = dot(car->body.velocity, row(car->body.contactFrame, 2));
  dyn.slipRatio = 0;
  dyn.frontSkid = 0;
  dyn.rearSkid = 0;
  dyn.slideState = 0;
  // Testing the speed first keeps the division away from zero and from reversing cars; a sideways
  // share above about 0.1 then starts a slide again.
  if (GameSetup_gData.STYLE != 0 && dyn.speed > 0x1999 && absfix(fixdiv(dyn.sideSpeed, dyn.speed)) > 0x1999) {
    dyn.slideState = dyn.sideSpeed >= 0 ? -3 : 3;
    dyn.slipRatio = dyn.sideSpeed / 4;
    if (dyn.frontSkid < 20 * kFixOne) dyn.frontSkid = minfix(wrapadd(dyn.frontSkid, 2 * kFixOne), 40 * kFixOne);
    if (dyn.rearSkid < 20 * kFixOne) dyn.rearSkid = minfix(wrapadd(dyn.rearSkid, 2 * kFixOne), 40 * kFixOne);
  }
}

// ---- The Newton_ side of the walls ----------------------------------------------------------

void Newton_CornerWallCheck(RigidBody* body) {
  carObj* car = Newton_Car(body);
  int32_t first = 0, last = 1;  // the front corners
  // In the air, or for smackable cars on track 0, all four corners are tried; in reverse only the
  // rear pair.
  if (body->airTicks != 0 || (GameSetup_gData.TRACK == 0 && issmackable(car))) {
    last = 3;
  } else if (car->dyn.speed < 0) {
    first = 2;
    last = 3;
  }
  FixVec ahead = {0, 0, 0};
  if (body->groundSpeed > 40 * kFixOne) {
    // Looks 5/256 of a second ahead, 1.0 at a speed of 51.2, so a fast car meets the wall before
    // its corner is through it.
    ahead = {wrapmul(body->velocity.x, 5) / 256, wrapmul(body->velocity.y, 5) / 256, wrapmul(body->velocity.z, 5) / 256};
  }
  for (int32_t c = first; c <= last; ++c) {
    // A copy, so that probing a corner does not move the body's own tracker.
    TrackTracker probe = body->tracker;
    BW_UpdateTracker(add(body->corners[c], ahead), &probe, 1);
    if ((BW_GetRoadAttr(&probe, 0) & 0x3F) != 0) continue;
    FixVec q;
    if (probe.polygon != nullptr) {
      BW_TrackerSetChunk(&probe, __FILE__, __LINE__);
      q = probe.corners[0];
    } else {
      const int32_t n = gNumTrackSlices;
      int32_t s = n > 0 ? probe.slice % n : 0;
      if (s < 0) s += n;
      q = n > 0 && gTrackSlices ? FixVec{gTrackSlices[s].x, gTrackSlices[s].y, gTrackSlices[s].z} : body->roadPoint;
    }
    FixVec normal = {wrapsub(body->roadPoint.x, q.x), 0, wrapsub(body->roadPoint.z, q.z)};
    // Both points the same (the body's own polygon is the bare one): push
    // from the corner back toward the body's centre instead of along no
    // direction at all, which would stop the body dead.
    if (normal.x == 0 && normal.z == 0)
      normal = {wrapsub(body->position.x, body->corners[c].x), 0, wrapsub(body->position.z, body->corners[c].z)};
    Math_NormalizeLarge(normal);
    ForceFb_KerbSide(car, 0);
    Newton_WallPush(body, normal);
    body->contactPoint = body->corners[c];
    if (isaidriven(car)) AI_CollisionReverse(car);
    // The first corner found off the road ends the check, which limits a call to one push.
    return;
  }
}

void Newton_WallPush(RigidBody* body, const FixVec& normal) {
  const int32_t slice = currentslice(body);
  const FixVec right = slice >= 0 ? Newton_SliceRight(slice) : FixVec{kFixOne, 0, 0};
  FixVec d = normal;
  const Fixed k = dot(d, right);
  // Within 60 degrees of the road's right vector the direction snaps to it, so an uneven polygon
  // edge still pushes squarely across the road.
  if (absfix(k) > 0x8000) d = k > 0 ? right : neg(right);
  FixMatrix frame = {{{d.x, d.y, d.z}, {0, kFixOne, 0}, {wrapneg(d.z), 0, d.x}}};
  const Fixed u = wrapneg(dot(d, body->velocity));
  // Capped at about -0.03, and a negative depth moves the body along d, so there is an outward
  // step even when the body is at rest.
  const Fixed j = minfix(u / 16, -0x7AE);
  const Fixed impulse = Physics_WallImpulse(body, j, frame);
  Physics_gPendingKind = 4;
  Physics_ApplyWallImpulse(body, impulse, row(frame, 2));
}

int32_t Newton_Resettle(RigidBody* body) {
  const int32_t hit = Physics_RoadEdgeWalls(body);
  if (hit == 0) return 0;
  // The move is a correction, not a crash, so its impact is wiped; position has changed, so
  // tracker and road frame are brought up to date.
  body->impact = 0;
  body->contactOther = nullptr;
  Newton_TrackBody(body);
  Newton_UpdateRoadFrame(body);
  return hit;
}
