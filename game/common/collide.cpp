// Collisions with trackside objects, planes and other cars.
#include "game/common/collide.h"

#include "frontend/pc/forcefb.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/physics.h"
#include "game/common/race.h"
#include "game/common/simmath.h"
#include "game/common/tracker.h"
#include "game/braxel/anim.h"

// Cars that have been through carpass since the last Collide_ResetFrame. Each new car is tested
// against the earlier entries, so a pair meets once per frame. Without the reset the list stays
// full and car contacts stop.
carObj* Collide_gHandled[Collide_kMaxHandled];
int32_t Collide_gNumHandled = 0;

namespace {

using namespace simmath;

Fixed maxabs(const FixVec& v) {
  const Fixed x = absfix(v.x), y = absfix(v.y), z = absfix(v.z);
  return x > y ? (x > z ? x : z) : (y > z ? y : z);
}
bool iszero(const FixVec& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
Fixed lengthsq(const FixVec& v) {
  // The square comes back unsigned; held at INT32_MAX, a large one cannot turn negative and upset
  // the impulse divisors.
  const uint32_t s = Math_LengthSquared(v);
  return s > 0x7FFFFFFFu ? INT32_MAX : Fixed(s);
}
// Serves both for changing the unit of spin and, in Collide_CrashKick, for damping it.
void spin(RigidBody* b, Fixed k) { b->angularVelocity = scale(b->angularVelocity, k); }

// An oriented box: centre, axes (the orientation rows) and half extents.
struct Box {
  FixVec pos;
  FixVec axis[3];
  Fixed half[3];
};

// A copy of the pose at this moment; it has to be built again once the body moves.
Box boxof(const carObj* c) {
  const RigidBody& b = c->body;
  return {b.position,
          {row(b.orientation, 0), row(b.orientation, 1), row(b.orientation, 2)},
          {b.halfWidth, b.halfHeight, b.halfLength}};
}

// Coordinates of p in the box's axes; true when within the half extents
// (bounds included).
bool inside(const Box& box, const FixVec& p, Fixed local[3]) {
  const FixVec d = sub(p, box.pos);
  bool in = true;
  for (int k = 0; k < 3; ++k) {
    local[k] = dot(d, box.axis[k]);
    if (absfix(local[k]) > box.half[k]) in = false;
  }
  return in;
}

// Normal at a corner that lies inside box c (cIsA: c is a's box): the axis
// of c most aligned with a fast relative velocity, else the axis through
// whose face the corner is nearest to leaving; signed from b towards a.
FixVec cornernormal(const carObj* a, const carObj* b, const Box& c, bool cIsA, const Fixed local[3]) {
  const FixVec vrel = sub(a->body.velocity, b->body.velocity);
  if (maxabs(vrel) > 15 * kFixOne) {
    int best = 0;
    // Starts below any absolute value, so the first axis is taken even when its share is 0.
    Fixed bestv = -1;
    for (int k = 0; k < 3; ++k) {
      const Fixed v = absfix(dot(vrel, c.axis[k]));
      if (v > bestv) {
        bestv = v;
        best = k;
      }
    }
    const FixVec ab = sub(a->body.position, b->body.position);
    return dot(ab, c.axis[best]) >= 0 ? c.axis[best] : neg(c.axis[best]);
  }
  int best = 0;
  Fixed depth = INT32_MAX;
  for (int k = 0; k < 3; ++k) {
    // Distance left to the nearer face on this axis. With half extents 1.0, 0.7, 2.2 and a corner
    // at 0.8, 0.1, 1.0, the distances are 0.2, 0.6 and 1.2, so the first axis wins. A tie keeps
    // the earlier axis.
    const Fixed d = wrapsub(c.half[k], absfix(local[k]));
    if (d < depth) {
      depth = d;
      best = k;
    }
  }
  const bool positive = local[best] >= 0;
  // A corner of b near a's +face: b lies beyond that face, so b to a runs
  // along -axis; a corner of a near b's +face: a lies there, +axis.
  const bool plus = cIsA ? !positive : positive;
  return plus ? c.axis[best] : neg(c.axis[best]);
}

// Collide_ContactPoint takes the first corner found inside, so this order decides which one is
// reported when several are.
constexpr int kCornerSigns[8][3] = {{1, 1, 1},   {1, 1, -1},  {1, -1, 1},  {1, -1, -1},
                                    {-1, 1, 1},  {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}};

FixVec corner(const Box& box, const int s[3]) {
  FixVec p = box.pos;
  for (int k = 0; k < 3; ++k) {
    const FixVec e = scale(box.axis[k], box.half[k]);
    p = s[k] > 0 ? add(p, e) : sub(p, e);
  }
  return p;
}

// The plane contact; returns 1 when the plane impulse ran (and so recorded
// an impact).
int32_t planecontact(RigidBody* body, const FixVec& normal, const FixVec& point) {
  // A zero normal is taken as level ground, facing straight up.
  const FixVec n = iszero(normal) ? FixVec{0, kFixOne, 0} : normal;
  // The cross products below need spin in radians. The matching spin call near the end restores
  // the stored unit, so no return may be put in between.
  spin(body, Collide_kTwoPi);
  FixVec deepest = body->position;
  Fixed extent = 0;
  const Fixed half[3] = {body->halfWidth, body->halfHeight, body->halfLength};
  for (int k = 0; k < 3; ++k) {
    const FixVec axis = row(body->orientation, k);
    const Fixed t = dot(axis, n);
    // Adds up how far the box reaches towards the plane. A box flat on level ground gets just its
    // half height, since the other two axes add 0.
    extent = wrapadd(extent, absfix(fixmul(half[k], t)));
    // An axis along the plane leaves the point in the middle of that edge
    // or face: a box flat on the plane meets it at its face centre.
    const FixVec e = scale(axis, half[k]);
    if (t > 0) deepest = sub(deepest, e);
    if (t < 0) deepest = add(deepest, e);
  }
  // Gap between the box's nearest point and the plane, negative when it has sunk in: a centre 0.5
  // above the plane with an extent of 0.7 gives -0.2.
  const Fixed depth = wrapsub(dot(sub(body->position, point), n), extent);
  int32_t ran = 0;
  if (depth < 0) {
    // Takes out half the overlap, so -0.2 moves the body by 0.1 and the rest remains after this
    // call.
    const FixVec move = scale(n, wrapneg(depth) / 2);
    body->position = add(body->position, move);
    // Moves with the body, so the lever arm from the centre stays the same.
    deepest = add(deepest, move);
    const FixVec cv = add(body->velocity, cross(body->angularVelocity, sub(deepest, body->position)));
    // The impulse acts at the deepest corner: that is where the box meets
    // the plane, whatever point the caller named on it.
    if (dot(cv, n) < 0) {
      Collide_PlaneImpulse(body, deepest, cv, n);
      ran = 1;
    }
    if (move.y > 0) {
      // Lifted out of the plane: give back the height as lost speed.
      const int64_t vy = body->velocity.y;
      int64_t v2 = (vy * vy) >> 16;
      v2 -= (int64_t(0x139999) * move.y) >> 16;  // 2 x 9.8 x lift
      if (v2 < 0) v2 = 0;
      if (v2 > 0xFFFFFFFFll) v2 = 0xFFFFFFFFll;
      const Fixed s = fixsqrt(uint32_t(v2));
      body->velocity.y = vy < 0 ? wrapneg(s) : s;
    }
  }
  spin(body, Collide_kInvTwoPi);
  // Follows the change back, so the limit applies in the stored unit.
  Collide_ClampSpin(body);
  return ran;
}

bool ishuman(const carObj* c) { return (c->flags & Cars_kHuman) != 0; }
bool issmackable(const carObj* c) { return (c->flags & Cars_kSmackable) != 0; }

void objecthits(carObj* car) {
  RigidBody* b = &car->body;
  const int32_t count = BW_CountTracksideObjects(&b->tracker);
  for (int32_t i = 0; i < count; ++i) {
    FixVec op;
    Fixed R = 0;
    if (BW_GetTracksideObject(&b->tracker, i, &op, &R) != 0) continue;
    // The tests run from cheap to exact: circles first, then height, then the car's turned
    // outline.
    if (Math_ApproxDistXZ(b->position, op) >= wrapadd(b->radius, R)) continue;
    // A car whose clearance is at least twice R passes over: with R at 0.5, a clearance of 1.0 is
    // enough.
    if (b->clearance >= wrapmul(R, 2)) continue;
    FixVec d;
    if (!Collide_ObjectFootprint(car, op, R, &d)) continue;
    // This may change the object's state, so it is called once per object and only after the
    // outline test has passed.
    const int32_t hit = BW_HitTracksideObject(car, i);
    ForceFb_ObjectHit(car, hit, d.x, d.z);
    if (hit == 1) {
      // A standing object acts as an upright post: the normal is level, from the object to the
      // car, and the contact plane touches the rim at distance R.
      FixVec n = {wrapsub(b->position.x, op.x), 0, wrapsub(b->position.z, op.z)};
      Math_NormalizeLarge(n);
      const FixVec point = {wrapadd(op.x, fixmul(n.x, R)), op.y, wrapadd(op.z, fixmul(n.z, R))};
      if (planecontact(b, n, point) && b->impact != 0) {
        // The impulse has just filled in a plane contact; these lines turn it into an object
        // contact at half the impact, so they must come after it.
        b->contactKind = Collide_kContactObject;
        b->impact /= 2;
        b->contactPoint = b->position;
      }
    } else if (hit == -1) {
      // A knocked-over object does not slow the car. It just leaves a fixed impact of 15 on
      // record.
      b->contactKind = Collide_kContactObject;
      b->contactOther = nullptr;
      b->impact = 15 * kFixOne;
      b->contactPoint = b->position;
    }
  }
}

void recordhit(carObj* self, carObj* other, Fixed closing, Fixed total) {
  RigidBody& b = self->body;
  // The lighter car records the harder hit. With invMass as one over mass, masses of 1 and 2
  // closing at 10 record 30 and 15.
  b.impact = fixmul(fixmul(closing, total), b.invMass);
  b.contactKind = Collide_kContactCar;
  b.contactOther = other;
  if (b.airTicks < 0xFFFF) ++b.airTicks;
  const FixVec& p = self->body.position;
  const FixVec& q = other->body.position;
  // Summed in 64 bits, since two 16.16 coordinates of 20000 add up to more than 32 bits hold.
  b.contactPoint = {Fixed((int64_t(p.x) + q.x) / 2), Fixed((int64_t(p.y) + q.y) / 2),
                    Fixed((int64_t(p.z) + q.z) / 2)};
}

void carpass(carObj* car) {
  // With the list full, the car neither tests others nor is listed for them to test.
  if (Collide_gNumHandled >= Collide_kMaxHandled) return;
  // Taken before the car is added, so the loop covers just the earlier cars.
  const int32_t before = Collide_gNumHandled;
  Collide_gHandled[Collide_gNumHandled++] = car;
  RigidBody* a = &car->body;
  for (int32_t i = 0; i < before; ++i) {
    carObj* q = Collide_gHandled[i];
    if (q == nullptr || q == car) continue;
    RigidBody* b = &q->body;
    // A rough test axis by axis, with no products that could overflow. The exact box test runs in
    // Collide_CarPair.
    const uint32_t reach = magnitude(wrapadd(a->radius, b->radius));
    if (magnitude(wrapsub(a->position.z, b->position.z)) >= reach ||
        magnitude(wrapsub(a->position.x, b->position.x)) >= reach ||
        magnitude(wrapsub(a->position.y, b->position.y)) >= reach)
      continue;
    spin(a, Collide_kTwoPi);
    spin(b, Collide_kTwoPi);
    Collide_CarPair(car, q);
    spin(a, Collide_kInvTwoPi);
    spin(b, Collide_kInvTwoPi);
    Collide_ClampSpin(a);
    Collide_ClampSpin(b);
  }
}

}  // namespace

// ---- The collision task ---------------------------------------------------------------

void Collide_ResetFrame() { Collide_gNumHandled = 0; }

void Collide_CarTaskFn(void* car) { Collide_CarTask(static_cast<carObj*>(car)); }

void Collide_CarTask(carObj* car) {
  RigidBody* b = &car->body;
  // Counts down even for a pinned or inactive body. A hold of 1 drops to 0 here, so contacts
  // resume in this same call.
  if (b->collideHold > 0) --b->collideHold;
  if (b->pinned || !b->active) return;
  const bool on = b->collideHold <= 0 && b->lodDistance <= Collide_kNearDetail;
  if (on && (b->roadAttr & 0x40)) objecthits(car);
  if (b->roadAttr & 0x80) {
    // The corners are worked out after objecthits, which may have moved the body.
    Newton_BodyCorners(b);
    Newton_CornerWallCheck(b);
  }
  // A held or distant car is not listed either, so cars that come later in the frame pass through
  // it too. The wall check above does not depend on this.
  if (on) carpass(car);
  Physics_AfterWallHit(b);
}

// Measures the level offset along the car's own right and forward axes. With R at 0.5 and a half
// width of 0.9, an object 1.3 to the side is within reach and one at 1.5 is not. The offset is
// stored in d even on a miss.
int32_t Collide_ObjectFootprint(const carObj* car, const FixVec& position, Fixed R, FixVec* d) {
  const RigidBody& b = car->body;
  const FixVec off = {wrapsub(position.x, b.position.x), 0, wrapsub(position.z, b.position.z)};
  if (d) *d = off;
  const bool across = absfix(dot(off, row(b.orientation, 0))) <= wrapadd(R, b.halfWidth);
  const bool along = absfix(dot(off, row(b.orientation, 2))) <= wrapadd(R, b.halfLength);
  return across && along ? 1 : 0;
}

// Returns 1 for an object that stands and blocks, -1 when this call knocks it over, and 0 when it
// is already down. State 255 means standing.
int32_t BW_HitTracksideObject(carObj* car, int32_t i) {
  const RigidBody& b = car->body;
  const int32_t kind = BW_TracksideObjectKind(&b.tracker, i);
  const int32_t index = BW_TracksideObjectState(&b.tracker, i);
  // The state entry comes from the track file: one outside the table names
  // no state, and such an object simply stands.
  if (index < 0 || index > 255) return 1;
  BW_ObjectState& st = gObjectStates[index];
  if (kind == 2 && st.state == 255) {
    // The sum of both level speeds, not the length: 8 and 8 count as 16. An AI car needs no
    // minimum speed.
    const int64_t speed = (int64_t(magnitude(b.velocity.x)) + magnitude(b.velocity.z)) >> 16;
    if (speed >= 11 || (car->flags & Cars_kAIDriven)) {
      const int32_t script = speed >= 25 ? 3 : 2;
      // Without the track's scripts no slot is given: the object is knocked
      // over all the same (254), which the simulation treats as animated.
      const int32_t slot = Anim_StartScript(script);
      // 254 and 255 have meanings of their own in the state byte, so a slot must stay below them.
      if (slot < 0 || slot > 253) {
        st.state = 254;
        return -1;
      }
      st.state = uint8_t(slot);
      // Keeps the upper byte of a 16-bit angle: 0x4000 becomes 0x40.
      st.heading = uint8_t((uint32_t(fixatan2(b.velocity.x / 256, b.velocity.z / 256)) >> 8) & 0xFF);
      Anim_SetObjectState(slot, 2, 0, st.heading);
      st.spare = 0;
      return -1;
    }
  }
  return st.state == 255 ? 1 : 0;
}

// ---- Planes ------------------------------------------------------------------------------

void Collide_BodyPlaneContact(RigidBody* body, const FixVec& n, const FixVec& point) { planecontact(body, n, point); }

// Expects spin in radians, as planecontact leaves it. The contact is recorded before the early
// returns, so a result of 0 still leaves the impact set.
int32_t Collide_PlaneImpulse(RigidBody* body, const FixVec& point, const FixVec& cornerVelocity, const FixVec& n) {
  const Fixed s = dot(body->velocity, n);
  // Uses the speed of the centre, not of the corner. A normal with y above 0.7 counts as ground
  // and weighs 4, anything steeper 6: a speed of 10 records 40 or 60.
  body->impact = wrapmul(n.y > 0xB333 ? 4 : 6, absfix(s));
  body->contactOther = nullptr;
  body->contactKind = Collide_kContactPlane | (body->surface & 0xFFFF);
  body->contactPoint = point;

  const FixVec r = sub(point, body->position);
  const Fixed den = wrapadd(body->invMass / 4, fixmul(body->invInertia, lengthsq(cross(r, n))));
  if (den <= 0) return 0;
  const Fixed vn = dot(cornerVelocity, n);
  // With no lever arm this takes off 0.8 of the closing speed. At 10 with an invMass of 1, den is
  // 0.25, J is 0.4 x 40 = 16, and half of that, 8, reaches the velocity.
  const Fixed J = fixmul(0x6666, fixdiv(wrapneg(vn), den));  // 0.4
  if (J <= 0) return 0;

  FixVec P = scale(n, J);
  const FixVec t = sub(cornerVelocity, scale(n, vn));
  // Without sliding there is no direction to normalize and no friction to add.
  if (!iszero(t)) {
    FixVec dir = neg(t);
    Math_NormalizeLarge(dir);
    const Fixed tspeed = Math_Length(t);
    Fixed F = fixmul(0xCCCC, J);  // 0.8
    // What that impulse would take off the tangential speed; no more than
    // the speed there is.
    const Fixed removes = fixmul(F, body->invMass) / 2;
    // Keeps friction from reversing the slide. With F at 12.8 and invMass 1 it would remove 6.4;
    // against a slide of 3.2, F is cut to 6.4, which removes just 3.2. The product needs 64 bits.
    if (removes > 0 && tspeed < removes) F = Fixed(int64_t(F) * tspeed / removes);
    P = add(P, scale(dir, F));
  }
  body->velocity.x = wrapadd(body->velocity.x, fixmul(P.x, body->invMass) / 2);
  body->velocity.y = wrapadd(body->velocity.y, fixmul(P.y, body->invMass) / 2);
  body->velocity.z = wrapadd(body->velocity.z, fixmul(P.z, body->invMass) / 2);
  body->angularVelocity = add(body->angularVelocity, scale(cross(r, P), wrapmul(body->invInertia, 2)));
  return 1;
}

// ---- Car against car -------------------------------------------------------------------

int32_t Collide_ContactPoint(const carObj* a, const carObj* b, FixVec* point, FixVec* normal) {
  // Face centres are tried before corners, because a face gives its normal directly while a corner
  // needs cornernormal to choose one. The first hit ends the search; with no hit, point and normal
  // are not written.
  const Box A = boxof(a), B = boxof(b);
  Fixed local[3];
  // Face centres of b in a, then of a in b.
  for (int pass = 0; pass < 2; ++pass) {
    const Box& from = pass == 0 ? B : A;
    const Box& into = pass == 0 ? A : B;
    for (int f = 0; f < 6; ++f) {
      const int k = f % 3;
      const FixVec e = scale(from.axis[k], from.half[k]);
      const FixVec p = f < 3 ? add(from.pos, e) : sub(from.pos, e);
      if (!inside(into, p, local)) continue;
      // Outward from the face's own box. The second pass flips it, so the normal runs from b to a
      // in both.
      const FixVec faceAxis = f < 3 ? from.axis[k] : neg(from.axis[k]);
      *point = p;
      *normal = pass == 0 ? faceAxis : neg(faceAxis);
      return 1;
    }
  }
  // Corners of b in a, then of a in b.
  for (int pass = 0; pass < 2; ++pass) {
    const Box& from = pass == 0 ? B : A;
    const Box& into = pass == 0 ? A : B;
    for (const auto& s : kCornerSigns) {
      const FixVec p = corner(from, s);
      if (!inside(into, p, local)) continue;
      *point = p;
      *normal = cornernormal(a, b, into, pass == 0, local);
      return 1;
    }
  }
  return 0;
}

// Moves the two bodies apart in up to 32 small steps and reports the last overlapping contact, not
// the first. The step is chosen once, at the first overlap. A result of 1 means they did overlap;
// they may still do so after the last step. On 0, point and normal are unset.
int32_t Collide_BoxContact(carObj* a, carObj* b, FixVec* point, FixVec* normal) {
  RigidBody& A = a->body;
  RigidBody& B = b->body;
  int32_t overlapped = 0;
  FixVec stepA = {0, 0, 0}, stepB = {0, 0, 0};
  for (int it = 0; it < 32; ++it) {
    FixVec p, n;
    if (!Collide_ContactPoint(a, b, &p, &n)) break;
    *point = p;
    *normal = n;
    if (!overlapped) {
      overlapped = 1;
      const FixVec vrel = sub(A.velocity, B.velocity);
      const FixVec rel = sub(B.position, A.position);
      FixVec uv = vrel, ur = rel;
      Math_NormalizeLarge(uv);
      Math_NormalizeLarge(ur);
      const Fixed len = Math_Length(vrel);
      // A relative speed above 20 on some world axis, with the centres either within 0.2 on every
      // axis or lying along the direction of travel (cosine above 0.85).
      if (maxabs(vrel) > 20 * kFixOne && len > 0 && (maxabs(rel) < 0x3333 || dot(uv, ur) > 0xD99A)) {
        // Fast and head-on (or on top of each other): back out the way each came.
        auto back = [len](const FixVec& v) {
          // Divided by the relative speed, so together they part by 1/32 per step. At 30 against
          // -10, len is 40: one backs off 0.75/32, the other 0.25/32.
          return FixVec{wrapneg(fixdiv(v.x, len) / 32), wrapneg(fixdiv(v.y, len) / 32), wrapneg(fixdiv(v.z, len) / 32)};
        };
        stepA = back(A.velocity);
        stepB = back(B.velocity);
      } else {
        // Apart along the centre line, the lighter body moving the more.
        const int64_t total = int64_t(A.mass) + B.mass;
        // Each share comes from the other body's mass: with masses 1 and 3, the first moves
        // 0.75/32 per step and the second 0.25/32.
        const Fixed shareA = total > 0 ? Fixed((int64_t(B.mass) << 16) / total) : 0x8000;
        const Fixed shareB = total > 0 ? Fixed((int64_t(A.mass) << 16) / total) : 0x8000;
        auto part = [&ur](Fixed share) {
          return FixVec{fixmul(ur.x, share) / 32, fixmul(ur.y, share) / 32, fixmul(ur.z, share) / 32};
        };
        stepA = neg(part(shareA));
        stepB = part(shareB);
      }
    }
    A.position = add(A.position, stepA);
    B.position = add(B.position, stepB);
  }
  return overlapped;
}

// Gives both cars equal and opposite impulses at the contact. Spin has to be in radians, as
// carpass sets it up. On 0 neither car has been changed.
int32_t Collide_PairImpulse(carObj* a, carObj* b, const FixVec& point, const FixVec& n) {
  RigidBody& A = a->body;
  RigidBody& B = b->body;
  const FixVec ra = sub(point, A.position), rb = sub(point, B.position);
  const FixVec va = add(A.velocity, cross(A.angularVelocity, ra));
  const FixVec vb = add(B.velocity, cross(B.angularVelocity, rb));
  // n runs from b to a: a closing pair has a's point moving against n
  // relative to b's.
  const Fixed Q = wrapsub(dot(n, vb), dot(n, va));
  const Fixed U = wrapadd(wrapadd(A.invMass, B.invMass) / 2,
                          wrapadd(fixmul(lengthsq(cross(ra, n)), A.invInertia),
                                  fixmul(lengthsq(cross(rb, n)), B.invInertia)) /
                              2);
  if (U <= 0) return 0;
  const Fixed j = fixdiv(Q, U);
  // Negative means that the contact points are already parting.
  if (j < 0) return 0;
  // With no lever arms the relative speed changes by 1.1 times Q: two cars with invMass 1 closing
  // at 10 get 5.5 each and part at 1.
  const Fixed J = fixmul(0x8CCD, j);  // 0.55
  // Has to be read before the velocities change below.
  const Fixed closing = absfix(dot(n, sub(A.velocity, B.velocity)));
  const FixVec Jn = scale(n, J);
  A.velocity = add(A.velocity, scale(Jn, A.invMass));
  B.velocity = sub(B.velocity, scale(Jn, B.invMass));
  A.angularVelocity = add(A.angularVelocity, scale(cross(ra, Jn), A.invInertia));
  B.angularVelocity = sub(B.angularVelocity, scale(cross(rb, Jn), B.invInertia));
  const Fixed total = wrapadd(A.mass, B.mass);
  recordhit(a, b, closing, total);
  recordhit(b, a, closing, total);
  ForceFb_CarHit(a, b, J);
  return 1;
}

void Collide_CarPair(carObj* a, carObj* b) {
  a->body.impact = 0;
  // Cleared on both, so an impact left by an earlier contact is not taken for this pair's.
  b->body.impact = 0;
  FixVec p, n;
  if (!Collide_BoxContact(a, b, &p, &n) || !Collide_PairImpulse(a, b, p, n)) return;
  Physics_AfterWallHit(&a->body);
  Physics_AfterWallHit(&b->body);
  // Each round separates the boxes and applies another impulse, as one push may not clear them. A
  // pair still in contact on the eighth repeat gets the crash kick.
  for (int rep = 1; rep <= 8; ++rep) {
    if (!Collide_BoxContact(a, b, &p, &n)) break;
    // Cars already parting leave here and so skip the launch check below; a pair that no longer
    // overlaps goes on to it.
    if (!Collide_PairImpulse(a, b, p, n)) return;
    Physics_AfterWallHit(&a->body);
    Physics_AfterWallHit(&b->body);
    if (rep == 8) {
      Collide_CrashKick(&a->body);
      Collide_CrashKick(&b->body);
    }
  }
  const GameSetup& g = GameSetup_gData;
  if ((a->dyn.horn || b->dyn.horn) && (g.TRACK == 6 || g.TRACK == 7)) {
    const bool ab = ishuman(a) && issmackable(b) && a->dyn.speed < -10 * kFixOne;
    const bool ba = ishuman(b) && issmackable(a) && b->dyn.speed < -10 * kFixOne;
    if (ab || ba) gWallLaunch = 1;
  }
}

// Throws a body up and tumbles it, with a stronger kick when STYLE is not 0 and the car is not
// smackable.
void Collide_CrashKick(RigidBody* body) {
  carObj* car = Newton_Car(body);
  const bool e = GameSetup_gData.STYLE != 0 && !issmackable(car);
  // The signs come from the tick count, not from chance, so the same tick gives the same kick. The
  // first flips every 4 ticks, the second every 8.
  const Fixed s1 = (Race_Tick & 4) ? -kFixOne : kFixOne;
  const Fixed s2 = (Race_Tick & 8) ? -kFixOne : kFixOne;
  // Old spin is damped first; done later, it would shrink the kick as well.
  spin(body, e ? 0x5999 : 0x3333);  // 0.35 or 0.2
  const FixVec right = row(body->contactFrame, 0), up = row(body->contactFrame, 1), fwd = row(body->contactFrame, 2);
  body->angularVelocity = add(body->angularVelocity, scale(right, fixmul(s1, e ? 0x3D999 : kFixOne)));
  body->angularVelocity = add(body->angularVelocity, scale(fwd, fixmul(s2, e ? 0x1D999 : kFixOne)));
  // Smallest at a ground speed of 44 and growing away from it: 12 gives 32/64 = 0.5, for an upward
  // kick of 1.5 or 4.2.
  Fixed extra = absfix(wrapsub(body->groundSpeed, 44 * kFixOne)) / 64;
  if (extra > 0xE666) extra = 0xE666;  // 0.9
  body->velocity = add(body->velocity, scale(up, wrapadd(e ? 0x3B333 : kFixOne, extra)));
  if (body->airTicks < 0xFFFF) ++body->airTicks;
  if (ForceFb_Active(car)) ForceFb_Event(1);
  Newton_ClampSpin(body);
}

void Collide_CrashKickCar(carObj* car) { Collide_CrashKick(&car->body); }

// Limits each component by itself, so the spin axis can tilt: at twice the limit on x and the
// limit on y, both end up equal.
void Collide_ClampSpin(RigidBody* body) {
  FixVec& w = body->angularVelocity;
  for (Fixed* c : {&w.x, &w.y, &w.z}) {
    if (*c > Collide_kSpinLimit) *c = Collide_kSpinLimit;
    if (*c < -Collide_kSpinLimit) *c = -Collide_kSpinLimit;
  }
}
