// Rigid body, road frame, ground contact and the integrators.
#include "game/common/newton.h"

#include <cstring>

#include "game/common/cars.h"
#include "game/common/collide.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/physics.h"
#include "game/common/race.h"
#include "game/common/schedule.h"
#include "game/common/simmath.h"
#include "frontend/pc/forcefb.h"
#include "lib/sys/debug.h"

namespace {

using namespace simmath;

// Debug level of this module's trace lines (silent by default).
int32_t gNewtonDebugLevel = 0;

constexpr Fixed kAirborne = 0x9999;       // 0.6 above the road
constexpr Fixed kTouching = 0x51E;        // 0.02
// This lies above kTouching, so a body that Newton_GroundTask has just landed skips the final snap
// to the road and keeps the bounce speed the landing gave it.
constexpr Fixed kLandHeight = 0xF5C;      // 0.06
constexpr Fixed kStill = 0x3333;          // 0.2 turns per second
constexpr Fixed kFlat = 0xF70B;           // 0.965
constexpr Fixed kOnSide = 0x8F5;          // 0.035
constexpr Fixed kSpinClamp = 0x26666;     // 2.4 turns per second
constexpr Fixed kSettleClamp = 0x4CCC;    // 0.3 turns per second
constexpr Fixed kPinDistance = 0xF40000;  // 244.0 metres

// ---- Vector helpers (rounded products, wrapping sums) -------------------------------

Fixed clampfix(Fixed v, Fixed limit) { return v > limit ? limit : (v < -limit ? -limit : v); }
// 64-bit value held to the 32-bit range.
Fixed saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : Fixed(v));
}

// ---- The car behind a body ------------------------------------------------------------

bool ishuman(const RigidBody* b) { return (Newton_Car(b)->flags & Cars_kHuman) != 0; }
bool istraffic(const RigidBody* b) { return (Newton_Car(b)->flags & Cars_kTraffic) != 0; }
bool issmackable(const RigidBody* b) { return (Newton_Car(b)->flags & Cars_kSmackable) != 0; }

// The slice a body's tracker holds, brought into the table (a tracker
// that has never been placed may hold anything).
int32_t bodyslice(const RigidBody* b) {
  const int32_t n = gNumTrackSlices;
  if (n <= 0) return 0;
  // C++ remainders keep the sign of the dividend, so with 100 slices a stored -1 gives -1 here and
  // becomes 99 on the next line.
  int32_t s = b->tracker.slice % n;
  return s < 0 ? s + n : s;
}

const TrackSlice* slicerec(int32_t s) {
  const int32_t n = gNumTrackSlices;
  if (n <= 0 || gTrackSlices == nullptr) return nullptr;
  s %= n;
  if (s < 0) s += n;
  return &gTrackSlices[s];
}

FixVec slicepoint(int32_t s) {
  const TrackSlice* t = slicerec(s);
  return t ? FixVec{t->x, t->y, t->z} : FixVec{0, 0, 0};
}

// A direction byte counts in 1/128: 127 becomes 65024, about 0.992, so slice axes are not exactly
// unit length and Newton_PlaceOnSlice normalises them before using them as a frame.
FixVec bytevec(const int8_t b[3]) { return {int32_t(b[0]) * 512, int32_t(b[1]) * 512, int32_t(b[2]) * 512}; }

// Normal and forward of a road polygon's SurfaceFrame (int16, 32768 = 1.0).
void surfaceframe(const uint8_t* sf, FixVec& normal, FixVec& forward) {
  normal = {2 * Stm_I16(sf), 2 * Stm_I16(sf + 2), 2 * Stm_I16(sf + 4)};
  forward = {2 * Stm_I16(sf + 6), 2 * Stm_I16(sf + 8), 2 * Stm_I16(sf + 10)};
}

// (v >> 8) squared: the square of a Fixed as a Fixed, for lengths of a few
// hundred metres at most.
uint32_t square8(Fixed v) {
  // Dropping 8 of the 16 fraction bits first leaves the square with 16 again: 3.0 is 0x30000, then
  // 0x300, and squared 0x90000, which is 9.0. From 256.0 upward the square no longer fits in 32
  // bits and wraps.
  const int32_t s = sar(v, 8);
  return uint32_t(s) * uint32_t(s);
}

}  // namespace

// Without a slice table the three axis functions fall back to the world axes, so a road frame
// built from them is still a proper one.
FixVec Newton_SliceRight(int32_t slice) {
  const TrackSlice* t = slicerec(slice);
  return t ? bytevec(t->right) : FixVec{kFixOne, 0, 0};
}
FixVec Newton_SliceUp(int32_t slice) {
  const TrackSlice* t = slicerec(slice);
  return t ? bytevec(t->up) : FixVec{0, kFixOne, 0};
}
FixVec Newton_SliceForward(int32_t slice) {
  const TrackSlice* t = slicerec(slice);
  return t ? bytevec(t->forward) : FixVec{0, 0, kFixOne};
}

// ---- Body and road frame ---------------------------------------------------------------

int32_t Newton_InitBody(RigidBody* body, int32_t index, Fixed mass, Fixed inertia, Fixed halfWidth,
                        Fixed halfHeight, Fixed halfLength) {
  // Mass and inertia are read before the body is cleared, so both must hold defined values on
  // entry. A nonzero value already there wins over the argument; a caller who wants the argument
  // used must zero the field first.
  const Fixed keptMass = body->mass, keptInvMass = body->invMass;
  const Fixed keptInertia = body->inertia, keptInvInertia = body->invInertia;
  std::memset(static_cast<void*>(body), 0, sizeof(RigidBody));
  body->mass = keptMass;
  body->invMass = keptInvMass;
  body->inertia = keptInertia;
  body->invInertia = keptInvInertia;
  body->index = index;
  if (body->mass == 0) {
    body->mass = mass;
    body->invMass = fixdiv(kFixOne, mass);
  }
  if (body->inertia == 0) {
    body->inertia = inertia;
    body->invInertia = fixdiv(kFixOne, inertia);
  }
  body->upDotNormal = kFixOne;
  body->halfWidth = halfWidth;
  body->halfHeight = halfHeight;
  body->halfLength = halfLength;
  // The radius is the box's half diagonal, taken in two steps: halves of 3.0, 4.0 and 12.0 give
  // 5.0 across and then 13.0.
  const Fixed across = fixsqrt(square8(halfWidth) + square8(halfHeight));
  body->radius = fixsqrt(square8(across) + square8(halfLength));
  body->roadAttr = 1;
  body->surface = 1;
  body->gravityScale = kFixOne;
  // This is far above any spin Newton_ClampSpin lets through, so it marks a body that is not
  // spinning flat. Newton_GroundTask restores it on each tick it processes and writes a real rate
  // only in its flat-spin case.
  body->spinRate = 100 * kFixOne;
  body->active = 1;
  return 1;
}

// The offset is measured along the slice's own axes (x right, y up, z forward) from the slice
// point. The tracker then finds the road at that spot, the body takes the road's orientation, and
// only then is it lowered onto the surface.
int32_t Newton_PlaceOnSlice(RigidBody* body, int32_t slice, const FixVec& offset, int32_t backwards) {
  if (gNumTrackSlices > 0) {
    slice %= gNumTrackSlices;
    if (slice < 0) slice += gNumTrackSlices;
  } else {
    slice = 0;
  }
  BW_InitTracker(slice, &body->tracker);
  body->placeSlice = uint16_t(slice);
  FixVec right = Newton_SliceRight(slice), up = Newton_SliceUp(slice), forward = Newton_SliceForward(slice);
  Math_Normalize(right);
  Math_Normalize(up);
  Math_Normalize(forward);
  setrow(body->roadFrame, 0, right);
  setrow(body->roadFrame, 1, up);
  setrow(body->roadFrame, 2, forward);
  const FixVec origin = slicepoint(slice);
  body->position = add(add(add(origin, scale(right, offset.x)), scale(up, offset.y)), scale(forward, offset.z));
  Newton_RoadFrameTask(body);
  // Newton_RoadFrameTask refreshes the frame only when the tracker reports a change, so it is
  // refreshed here in any case before the two align calls copy it.
  Newton_UpdateRoadFrame(body);
  Newton_AlignToRoad(body, backwards);
  Newton_AlignContactFrame(body, backwards);
  // Newton_GroundTask derives the road's vertical speed from the change in this height, so it must
  // start near the real road; a leftover value would look like a sudden jump of the ground.
  body->prevRoadHeight = origin.y;
  // Newton_BoxClearance depends on the orientation, so this has to come after Newton_AlignToRoad.
  // Subtracting the gap brings the lowest part of the box down to the road, or lifts a box that
  // starts below it.
  body->position.y = wrapsub(body->position.y, Newton_BoxClearance(body, row(body->roadFrame, 1), body->roadPoint));
  body->clearance = 0;
  body->roadAttr = body->pinned ? 1 : BW_GetRoadAttr(&body->tracker, 1);
  // The low six bits of the attribute are the surface: 0x45 gives surface 5.
  body->surface = body->roadAttr & 0x3F;
  return body->surface;
}

void Newton_RoadFrameTask(RigidBody* body) {
  if (!body->active) return;
  // The detail step comes first because it decides whether the body is pinned, and both the
  // tracking and the road frame below depend on that.
  Newton_UpdateDetail(body);
  // An off-road body with no polygon under it is not tracked further and keeps its last road
  // frame. Newton_GroundTask lets such a body fall.
  if (!(body->offRoad != 0 && body->tracker.polygon == nullptr)) {
    Newton_TrackBody(body);
    // A precise update searches the polygon afresh every time, so the
    // frame follows the body across the polygons of one slice too.
    if (body->tracker.sliceChanged || body->tracker.moved) Newton_UpdateRoadFrame(body);
    if (!body->pinned) {
      body->roadAttr = BW_GetRoadAttr(&body->tracker, 1);
      body->surface = body->roadAttr & 0x3F;
    }
  }
  debugprintf(&gNewtonDebugLevel, 1, "NEWTON-URI X (%d) [%d %d %d]\n", body->index, body->roadPoint.x,
              body->roadPoint.y, body->roadPoint.z);
}

void Newton_TrackBody(RigidBody* body) {
  BW_UpdateTracker(body->position, &body->tracker, body->pinned ? 0 : 1);
}

void Newton_UpdateRoadFrame(RigidBody* body) {
  if (!body->active) return;
  const int32_t slice = bodyslice(body);
  if (body->pinned) {
    body->roadPoint = slicepoint(slice);
    setrow(body->roadFrame, 0, Newton_SliceRight(slice));
    setrow(body->roadFrame, 1, Newton_SliceUp(slice));
    setrow(body->roadFrame, 2, Newton_SliceForward(slice));
  } else {
    BW_TrackerSetChunk(&body->tracker, __FILE__, __LINE__);
    FixVec normal, forward;
    if (body->tracker.polygon != nullptr && body->tracker.surface != nullptr) {
      // Any point of the polygon's plane would do here, since the height and clearance functions
      // use roadPoint only as a point on that plane.
      body->roadPoint = body->tracker.corners[0];
      surfaceframe(body->tracker.surface, normal, forward);
    } else {
      body->roadPoint = slicepoint(slice);
      normal = Newton_SliceUp(slice);
      forward = Newton_SliceForward(slice);
    }
    setrow(body->roadFrame, 1, normal);
    setrow(body->roadFrame, 2, forward);
    // Rows are right, up, forward. The order of the cross product matters: up (0,1,0) and forward
    // (0,0,1) give right (1,0,0), while swapping them would mirror the frame.
    setrow(body->roadFrame, 0, cross(normal, forward));
  }
  body->roadHeading = Newton_SliceHeading(slice);
}

int32_t Newton_SliceHeading(int32_t slice) {
  const int32_t n = gNumTrackSlices;
  if (n <= 0) return 0;
  slice %= n;
  if (slice < 0) slice += n;
  // The last slice looks toward slice 0, as the track is a closed loop.
  const int32_t next = slice + 1 == n ? 0 : slice + 1;
  const FixVec a = slicepoint(slice), b = slicepoint(next);
  return fixatan2tab(wrapsub(b.x, a.x), wrapsub(b.z, a.z));
}

void Newton_UpdateDetail(RigidBody* body) {
  if (gNumHumanCars > 2 || gNumHumanCars <= 0) {
    // Every body runs at the full rate (with no human car there is no one
    // to be far from).
    body->pinned = 0;
    body->lodDistance = 0;
    return;
  }
  int32_t local = GameSetup_gData.LOCALCAR;
  if (local < 0 || local >= gNumHumanCars) local = 0;
  // Both minimums start at the largest value, which also serves as the mark that no human car was
  // found; the check after the loop then leaves the body at full rate.
  Fixed d = INT32_MAX;
  int32_t s = INT32_MAX;
  for (int32_t k = 0; k < gNumHumanCars; ++k) {
    // One human: the local car; two: both, so both machines agree.
    const carObj* human = gHumanCars[gNumHumanCars == 2 ? k : local];
    if (human == nullptr) continue;
    const RigidBody& h = human->body;
    const Fixed dx = absfix(wrapsub(h.position.x, body->position.x));
    const Fixed dz = absfix(wrapsub(h.position.z, body->position.z));
    // This estimates the length without a square root as the longer side plus a quarter of the
    // shorter: 40 and 30 give 47.5, where the exact length is 50.
    const Fixed approx = wrapadd(maxfix(dx, dz), sar(minfix(dx, dz), 2));
    const int32_t slices = Newton_SliceDistance(bodyslice(&h), bodyslice(body));
    d = minfix(d, approx);
    s = s < slices ? s : slices;
    if (gNumHumanCars == 1) break;
  }
  if (d == INT32_MAX) {
    body->pinned = 0;
    body->lodDistance = 0;
    return;
  }
  // A slice counts as 4.0 units (1 << 18), and the larger of the two distances wins, so a body
  // close by in a straight line but far along the track still counts as far. 61 slices give 244.0,
  // just not beyond kPinDistance; 62 give 248.0 and pin the body.
  body->lodDistance = maxfix(d, saturate(int64_t(s) << 18));
  if (body->lodDistance > kPinDistance) {
    if (!body->pinned) {
      body->roadAttr = 1;
      body->surface = 1;
    }
    body->angularVelocity.x = 0;
    body->angularVelocity.z = 0;
    body->pinned = 1;
    return;
  }
  if (body->pinned) {
    // The flag must be cleared before the two calls below: they read it, and would otherwise do
    // the coarse tracking and take the slice's frame instead of the polygon's.
    body->pinned = 0;
    Newton_TrackBody(body);
    Newton_UpdateRoadFrame(body);
    Newton_Resettle(body);
    FixVec normal;
    Fixed h = Newton_RoadHeight(body, &normal);
    // A wall-like road frame has no height to stand on: keep the road point's.
    if (h == Newton_kNoRoad) h = body->roadPoint.y;
    body->roadAttr = 1;
    body->roadVSpeed = 0;
    // The stored height may be stale from before the body was pinned. Without this, a difference
    // of 10.0 at a rate of 32 would read as a road rising at 320.0 per second.
    body->prevRoadHeight = h;
    body->surface = 1;
    body->position.y = wrapadd(h, body->halfHeight);
    body->impact = 0;
    body->contactOther = nullptr;
    // The line above assumes an upright body; this removes the gap or overlap that the actual
    // orientation leaves.
    body->position.y = wrapsub(body->position.y, Newton_BoxClearance(body, row(body->roadFrame, 1), body->roadPoint));
    body->clearance = 0;
    body->offRoad = 0;
    Newton_Car(body)->crashFlag = 0;
  }
  body->pinned = 0;
}

void Newton_AlignToRoad(RigidBody* body, int32_t backwards) {
  body->orientation = body->roadFrame;
  // Negating right and forward together is a half turn about up. Negating just one of them would
  // turn the frame into a mirror image.
  if (backwards) {
    for (int k = 0; k < 3; ++k) {
      body->orientation.m[0][k] = wrapneg(body->orientation.m[0][k]);
      body->orientation.m[2][k] = wrapneg(body->orientation.m[2][k]);
    }
  }
}

void Newton_AlignContactFrame(RigidBody* body, int32_t backwards) {
  body->contactFrame = body->roadFrame;
  if (backwards) {
    for (int k = 0; k < 3; ++k) {
      body->contactFrame.m[0][k] = wrapneg(body->contactFrame.m[0][k]);
      body->contactFrame.m[2][k] = wrapneg(body->contactFrame.m[2][k]);
    }
  }
}

void Newton_BodyCorners(RigidBody* body) {
  FixVec m = body->position;
  // Up to a lean of about 0.8 against the normal, the centre is projected down the normal to the
  // road. Beyond that the half height no longer points at the ground, so the centre's x and z are
  // kept and the last road height is used.
  if (body->upDotNormal > 0xCCCC) {
    m = sub(m, scale(row(body->roadFrame, 1), wrapadd(body->halfHeight, body->clearance)));
  } else {
    m.y = body->prevRoadHeight;
  }
  const FixVec f = row(body->contactFrame, 2), r = row(body->contactFrame, 0);
  // Dropping 8 bits here and 8 after the product keeps it within 32 bits: 2.0 becomes 512, times
  // an axis of 1.0 is 0x2000000, and divided by 256 is 2.0 again. With a unit axis the half sizes
  // must stay below 128.0.
  const int32_t hl = body->halfLength / 256, hw = body->halfWidth / 256;
  const FixVec F = {wrapmul(hl, f.x) / 256, wrapmul(hl, f.y) / 256, wrapmul(hl, f.z) / 256};
  const FixVec S = {wrapmul(hw, r.x) / 256, wrapmul(hw, r.y) / 256, wrapmul(hw, r.z) / 256};
  // The order is front left, front right, rear left, rear right, as seen along the contact frame's
  // forward row.
  body->corners[0] = sub(add(m, F), S);
  body->corners[1] = add(add(m, F), S);
  body->corners[2] = sub(sub(m, F), S);
  body->corners[3] = add(sub(m, F), S);
}

// The result is signed: positive when the body lies to the right of the slice point, negative to
// the left.
Fixed Newton_RoadDistance(const RigidBody* body) {
  return dot(sub(body->position, slicepoint(bodyslice(body))), row(body->roadFrame, 0));
}

int32_t Newton_SliceDistance(int32_t a, int32_t b) {
  if (a > b) {
    const int32_t t = a;
    a = b;
    b = t;
  }
  // The track is a loop, so the shorter way round counts: with 100 slices, 5 and 95 are 90 apart
  // one way and 10 the other, giving 10. Both indices must already lie within the table.
  const int32_t forward = b - a, around = a + gNumTrackSlices - b;
  return forward < around ? forward : around;
}

Fixed Newton_PlaneHeight(const FixVec& point, const FixVec& normal, const FixVec& planePoint) {
  Fixed ny = normal.y;
  // The divisor is held away from zero for a nearly vertical plane; a small negative value also
  // becomes the small positive one.
  if (absfix(ny) < 10) ny = 10;
  const Fixed lean = wrapadd(fixmul(normal.x, wrapsub(point.x, planePoint.x)),
                             fixmul(normal.z, wrapsub(point.z, planePoint.z)));
  // This solves the plane equation for y. With a normal of (0.6, 0.8, 0) and a point 4.0 further
  // along x, the lean is 2.4 and the height is 2.4 / 0.8 = 3.0 below the plane point.
  return wrapsub(planePoint.y, fixdiv(lean, ny));
}

Fixed Newton_RoadHeight(const RigidBody* body, FixVec* normalOut) {
  const FixVec n = row(body->roadFrame, 1);
  // The normal is handed out even when no height can be given, so callers may use it after
  // Newton_kNoRoad.
  if (normalOut) *normalOut = n;
  if (n.y <= 0x1999) return Newton_kNoRoad;
  return Newton_PlaneHeight(body->position, n, body->roadPoint);
}

Fixed Newton_CarClearance(const RigidBody* body, const FixVec& normal, const FixVec& planePoint) {
  // Half the height is taken off along the normal however the body is turned. Newton_BoxClearance
  // is the one that accounts for orientation.
  return wrapsub(dot(sub(body->position, planePoint), normal), body->halfHeight);
}

Fixed Newton_BoxClearance(const RigidBody* body, const FixVec& normal, const FixVec& planePoint) {
  Fixed d = dot(sub(body->position, planePoint), normal);
  // Each half size counts by how far its axis points along the normal. A box lying on its side,
  // right axis along the normal, reaches down by its full half width and by nothing from the other
  // two.
  d = wrapsub(d, absfix(fixmul(body->halfWidth, dot(row(body->orientation, 0), normal))));
  d = wrapsub(d, absfix(fixmul(body->halfHeight, dot(row(body->orientation, 1), normal))));
  d = wrapsub(d, absfix(fixmul(body->halfLength, dot(row(body->orientation, 2), normal))));
  return d;
}

// ---- Ground contact -----------------------------------------------------------------------

Fixed Newton_GravityBoost(int32_t slice) {
  return GameSetup_gData.TRACK == 7 && slice > 324 && slice < 560 ? 0x30000 : 0x10000;
}

Fixed Newton_GravityFactor(const RigidBody* body) {
  if (ishuman(body)) return fixmul(body->gravityScale, Newton_GravityBoost(bodyslice(body)));
  return body->gravityScale;
}

void Newton_CeilingCheck(RigidBody* body, Fixed roadHeight) {
  const int32_t slice = bodyslice(body);
  const TrackSlice* t = slicerec(slice);
  // A roof exists only where one of the two halves of sides is 2.
  if (t == nullptr || ((t->sides >> 4) != 2 && (t->sides & 0x0F) != 2)) return;
  Fixed roof = 0xA0000;
  if (GameSetup_gData.TRACK == 4 && slice >= 1395 && slice <= 1439) roof = 0x180000;
  else if (GameSetup_gData.TRACK == 4 && slice >= 1005 && slice <= 1065) roof = 0xE0000;
  else if (GameSetup_gData.TRACK == 8) roof = 0x140000;
  if (wrapadd(roadHeight, roof) < body->position.y) {
    // The roof is the road plane lifted by the roof height, facing down.
    FixVec n;
    Newton_RoadHeight(body, &n);
    const FixVec roofPoint = add(body->roadPoint, scale(n, roof));
    Collide_BodyPlaneContact(body, neg(n), roofPoint);
    Newton_ClampSpin(body);
  }
}

void Newton_ClampSpin(RigidBody* body) {
  body->angularVelocity.x = clampfix(body->angularVelocity.x, kSpinClamp);
  body->angularVelocity.y = clampfix(body->angularVelocity.y, kSpinClamp);
  body->angularVelocity.z = clampfix(body->angularVelocity.z, kSpinClamp);
}

namespace {

// The common end of both settles: tip the chosen axis v (with its dot
// product k against the normal) toward the normal.
void settle(RigidBody* body, const FixVec& v, Fixed k, const FixVec& n, Fixed tolerance, Fixed scrub,
            bool hardContact) {
  // An axis pointing away from the normal is treated as its opposite, so an upside-down body
  // settles onto the face it is already on instead of being turned over.
  const Fixed s = k > 0 ? kFixOne : -kFixOne;
  const Fixed a = wrapsub(fixmul(s, v.x), n.x);
  const Fixed b = wrapsub(n.z, fixmul(s, v.z));
  if (absfix(k) > 0xE666 && absfix(a) <= tolerance && absfix(b) <= tolerance) {
    body->angularVelocity.x = 0;
    body->angularVelocity.z = 0;
    return;
  }
  if (absfix(a) > 0x1999 || absfix(b) > 0x1999) {
    // The speed is scaled down on every processed tick while the tilt exceeds 0.1, so a body that
    // stays tilted keeps losing speed. The impact below is taken from the speed after this loss.
    body->velocity = scale(body->velocity, scrub);
    if (hardContact && (absfix(a) > 0x3333 || absfix(b) > 0x3333)) {
      body->impact = minfix(wrapadd(absfix(body->velocity.x), absfix(body->velocity.z)), 40 * kFixOne);
      body->contactKind = Newton_kContactHardGround;
      ForceFb_Bump(Newton_Car(body));
    }
  }
  // The spin is set, not added to: it is proportional to the remaining tilt, so it fades as the
  // body levels out. A tilt of 0.1 gives 0.1 turns per second; anything above 0.3 gives 0.3.
  body->angularVelocity.z = clampfix(a, kSettleClamp);
  body->angularVelocity.x = clampfix(b, kSettleClamp);
}

}  // namespace

void Newton_SettleCar(RigidBody* body, const FixVec& normal) {
  const Fixed tolerance = ishuman(body) ? 0x7AE : 0xA3D;
  settle(body, row(body->orientation, 1), body->upDotNormal, normal, tolerance, 0xFC28, true);
}

void Newton_SettleObject(RigidBody* body, const FixVec& normal) {
  const Fixed r0 = dot(row(body->orientation, 0), normal);
  const Fixed u = body->upDotNormal;
  const Fixed r2 = dot(row(body->orientation, 2), normal);
  // The axis most nearly parallel to the normal is chosen, so the object settles onto its nearest
  // face. Forward is the default and is also used when the largest values tie.
  int axis = 2;
  Fixed k = r2;
  if (absfix(u) > absfix(r0) && absfix(u) > absfix(r2)) {
    axis = 1;
    k = u;
  } else if (absfix(r0) > absfix(u) && absfix(r0) > absfix(r2)) {
    axis = 0;
    k = r0;
  }
  settle(body, row(body->orientation, axis), k, normal, 0xA3D, 0xF333, false);
}

void Newton_ContactFrame(RigidBody* body, const FixVec& normal, Fixed upDotNormal) {
  setrow(body->contactFrame, 1, normal);
  if (ishuman(body) || upDotNormal <= 0xE666) {
    FixVec r0, r2;
    // When the body leans far over, its right axis may run along the normal and their cross
    // product would vanish, leaving nothing to normalise. The frame is then built from the forward
    // axis instead.
    if (upDotNormal < 0x8000 && dot(normal, row(body->orientation, 0)) != 0) {
      r0 = cross(normal, row(body->orientation, 2));
      Math_Normalize(r0);
      r2 = cross(r0, normal);
      Math_Normalize(r2);
    } else {
      r2 = cross(row(body->orientation, 0), normal);
      Math_Normalize(r2);
      r0 = cross(normal, r2);
      Math_Normalize(r0);
    }
    setrow(body->contactFrame, 0, r0);
    setrow(body->contactFrame, 2, r2);
  } else {
    // Nearly flat bodies without a human driver take their own axes unprojected, which saves the
    // cross products and square roots; the rows may then be slightly off square to the normal.
    setrow(body->contactFrame, 0, row(body->orientation, 0));
    setrow(body->contactFrame, 2, row(body->orientation, 2));
  }
}

void Newton_GroundTask(RigidBody* body) {
  if (!body->active) return;
  carObj* car = Newton_Car(body);
  debugprintf(&gNewtonDebugLevel, 1, "NEWTON-ATLOG 1 (%d) [%d %d] [%d %d %d] [%d %d %d] [%d %d %d]\n", body->index,
              body->airTicks, body->clearance, body->position.x, body->position.y, body->position.z,
              body->velocity.x, body->velocity.y, body->velocity.z, body->angularVelocity.x,
              body->angularVelocity.y, body->angularVelocity.z);
  if (body->pinned) {
    if (issmackable(body)) {
      body->position.y = body->roadPoint.y;
    } else {
      const Fixed h = Newton_RoadHeight(body, nullptr);
      body->position.y = wrapadd(h == Newton_kNoRoad ? body->roadPoint.y : h, body->halfHeight);
    }
    body->airTicks = 0;
    body->leftGround = 0;
    body->velocity.y = 0;
    return;
  }
  int32_t rate = 32, ticks = 1, period = 0;
  // When this returns false the body is left alone for this tick. Otherwise ticks scales gravity
  // and rate turns a height change into a speed: a rise of 0.5 at rate 32 is 16.0 per second.
  if (!Schedule_UpdateRate(1, 3, body->lodDistance, body->index, &rate, &ticks, &period)) return;

  const Fixed g = Newton_GravityFactor(body);
  body->spinRate = 100 * kFixOne;
  const Fixed tickGravity = wrapmul(ticks, Newton_kGravityTick);
  body->velocity.y = wrapsub(body->velocity.y, fixmul(tickGravity, g));

  FixVec n;
  const Fixed h = Newton_RoadHeight(body, &n);
  Newton_CeilingCheck(body, h);

  Fixed d = issmackable(body) ? Newton_BoxClearance(body, n, body->roadPoint)
                              : Newton_CarClearance(body, n, body->roadPoint);
  body->clearance = d;
  // Only the local distance changes here. At 100.0 it exceeds kAirborne, so the body takes the
  // airborne path whatever the old road plane says.
  if (body->offRoad != 0 && body->tracker.polygon == nullptr) d = 100 * kFixOne;

  // The road's vertical speed; held in range, since the no-road height is
  // far below everything.
  Fixed A = saturate(int64_t(rate) * (int64_t(h) - int64_t(body->prevRoadHeight)));
  // Newton_CatchUpMove moves the body catchUp times its velocity and stores the same factor in
  // gravityScale, which g includes. Dividing by g brings the road's climb back to the terms of the
  // unscaled velocity. The threshold is 1.03.
  if (car->catchUp > 0x107AE) A = fixdiv(A, g);
  body->prevRoadHeight = h;

  FixVec n2 = n;
  // Cars_WallAhead may replace n2. The replaced normal steers the orientation and the contact
  // frame, while n stays the road's own normal for clearance, contact and the final snap.
  if (ishuman(body) && body->airTicks == 0) Cars_WallAhead(car, &n2);

  body->upDotNormal = dot(row(body->orientation, 1), n2);
  Newton_ContactFrame(body, n2, body->upDotNormal);
  body->groundSpeed = groundspeed(body->velocity);

  const Fixed rise = wrapsub(A, body->roadVSpeed);
  if (rise < -50 * kFixOne || A < -120 * kFixOne) {
    // The road falls away under the body.
    body->angularVelocity.x = 0;
    body->angularVelocity.z = 0;
    // Adding 4.8 pushes a body that was on or near the road past kAirborne, so it flies off the
    // edge instead of being pulled down with the road.
    d = wrapadd(d, 0x4CCC8);
    body->clearance = d;
  }
  // A road speed that jumps up by more than half the ground speed, or by 16.0 for slow bodies, is
  // discarded so the body is not flung upward. At a ground speed of 40.0 the limit is 20.0.
  const Fixed lim = maxfix(body->groundSpeed / 2, 16 * kFixOne);
  if (rise > lim) {
    body->roadVSpeed = 0;
    A = 0;
  }
  // The road speed follows the measured one by a tuned fraction per update, with separate
  // fractions for climbing and for falling or level road, which smooths the steps between
  // polygons.
  body->roadVSpeed = wrapadd(body->roadVSpeed,
                             fixmul(wrapsub(A, body->roadVSpeed), Cars_SimTune(A > 0 ? 17 : 18)));
  body->leftGround = 0;

  if (d >= kAirborne) {
    if (body->airTicks == 0) body->leftGround = 1;
    const int32_t air = int32_t(body->airTicks) + ticks;
    // The count is held at its maximum because wrapping to 0 would mean that the body stands on
    // the ground.
    body->airTicks = uint16_t(air > 0xFFFF ? 0xFFFF : air);
    body->velocity.y = wrapsub(body->velocity.y, fixmul(fixmul(tickGravity, Cars_SimTune(5)), g));
    return;
  }

  if (body->airTicks != 0) {
    if (ishuman(body)) Physics_ResetSlide(car);
    // The closing speed: a road at rest and a body falling at 8.0 give 8.0.
    const Fixed w = wrapsub(body->roadVSpeed, body->velocity.y);
    // A landing at a bad angle or after fewer than 10 ticks in the air goes through the general
    // plane collision; only a level landing after a longer flight gets the simple bounce below.
    if (body->upDotNormal < Cars_SimTune(13) || body->airTicks < 10) {
      Collide_BodyPlaneContact(body, n, body->roadPoint);
      Newton_ClampSpin(body);
      if (body->impact > 5 * kFixOne) body->impact = maxfix(body->impact, 20 * kFixOne);
    } else {
      const Fixed e = maxfix(0, wrapsub(w, Cars_SimTune(15)));
      const Fixed b = fixmul(e, Cars_SimTune(14));
      body->velocity.y = body->roadVSpeed >= 0 ? b : wrapadd(body->roadVSpeed, b);
      body->landCount = 5;
      // Not 0, so the body still counts as landing: the next contacts go through the plane
      // collision, and settling begins only once the stillness tests below clear the count.
      body->airTicks = 1;
      const Fixed w2 = wrapmul(w, 2);
      body->impact = w2 < 10 * kFixOne ? 20 * kFixOne : w2;
      body->position.y = wrapadd(wrapsub(body->position.y, d), kLandHeight);
      body->clearance = kLandHeight;
      d = kLandHeight;
      body->contactOther = nullptr;
      body->contactKind = Newton_kContactLanding;
      body->contactPoint = body->position;
    }
    const FixVec& w3 = body->angularVelocity;
    // The count returns to 0 only when the body hardly spins and rests flat: on its wheels or
    // roof, on a side, or, for smackable objects, on an end.
    if (absfix(w3.x) < kStill && absfix(w3.z) < kStill) {
      if (absfix(w3.y) < kStill) {
        if (absfix(body->upDotNormal) > kFlat) body->airTicks = 0;
        if (absfix(body->upDotNormal) <= kOnSide) {
          body->rightDotNormal = dot(row(body->orientation, 0), n2);
          if (absfix(body->rightDotNormal) > kFlat) body->airTicks = 0;
        } else if (issmackable(body)) {
          body->forwardDotNormal = dot(row(body->orientation, 2), n2);
          if (absfix(body->forwardDotNormal) > kFlat) body->airTicks = 0;
        }
      } else if (body->upDotNormal > 0xE666) {
        // Spinning flat on the ground.
        body->spinRate = w3.y;
        car->dyn.frontSkid = 20 * kFixOne;
        car->dyn.rearSkid = 20 * kFixOne;
        // The spin loses 1/32 per processed tick: 1.6 turns per second becomes 1.55.
        body->angularVelocity.y = wrapsub(w3.y, w3.y / 32);
      }
    }
  } else if (issmackable(body)) {
    Newton_SettleObject(body, n2);
  } else {
    Newton_SettleCar(body, n2);
  }

  if (d <= kTouching) {
    body->clearance = 0;
    // Traffic is corrected straight up or down and keeps its x and z. Other bodies move along the
    // normal, so a slope shifts them sideways too: d of -0.5 on a normal of (0.6, 0.8, 0) moves
    // them by 0.3 in x and 0.4 in y.
    if (istraffic(body)) body->position.y = wrapsub(body->position.y, d);
    else body->position = sub(body->position, scale(n, d));
    // This also cancels the gravity added at the top of the tick, so a resting body gathers no
    // falling speed.
    body->velocity.y = body->roadVSpeed;
  }
  debugprintf(&gNewtonDebugLevel, 1, "NEWTON-ATLOG X (%d ) [%d %d %d] [%d %d %d] [%d %d %d]\n", body->index,
              body->position.x, body->position.y, body->position.z, body->velocity.x, body->velocity.y,
              body->velocity.z, body->angularVelocity.x, body->angularVelocity.y, body->angularVelocity.z);
}

// ---- Integrators --------------------------------------------------------------------------

void Newton_MoveBody(RigidBody* body) {
  if (!body->active) return;
  // One call moves the body by 1/64 second of its velocity. The division drops the remainder
  // toward zero, so speeds below 64 raw units do not move it.
  body->position.x = wrapadd(body->position.x, body->velocity.x / 64);
  body->position.y = wrapadd(body->position.y, body->velocity.y / 64);
  body->position.z = wrapadd(body->position.z, body->velocity.z / 64);
}

void Newton_CatchUpMove(RigidBody* body) {
  const Fixed c = Newton_Car(body)->catchUp;
  body->position.x = wrapadd(body->position.x, fixmul(body->velocity.x, c) / 64);
  body->position.y = wrapadd(body->position.y, fixmul(body->velocity.y, c) / 64);
  body->position.z = wrapadd(body->position.z, fixmul(body->velocity.z, c) / 64);
  // Newton_GravityFactor passes this on to the next ground step, so gravity keeps pace with the
  // scaled movement.
  body->gravityScale = c;
}

int32_t Newton_StepRotation(FixMatrix& out, Angle16 ax, Angle16 ay, Angle16 az, int32_t& reorthOut,
                            int32_t limit, Fixed& sum) {
  reorthOut = 0;
  // The caller's sum grows even when the step turns out too small to apply. Steps of 1024 reach
  // 4096 after four calls, and the fifth, at 5120, asks for the matrix to be squared up.
  sum = wrapadd(sum, wrapadd(wrapadd(absfix(ax), absfix(ay)), absfix(az)));
  if (sum > limit) reorthOut = 1;
  FixMatrix ry;
  fixmatroty(ry, ay);
  int32_t turned;
  // A tiny x or z turn is left out to save a matrix product. The y turn is part of out regardless,
  // but on its own it must reach 20 before the step counts as a turn.
  if (absfix(ax) < 14) {
    out = ry;
    turned = absfix(ay) >= 20 ? 1 : 0;
  } else {
    FixMatrix rx;
    fixmatrotx(rx, ax);
    fixmatmul(rx, ry, out);
    turned = 1;
  }
  if (absfix(az) >= 14) {
    FixMatrix rz;
    fixmatrotz(rz, az);
    // The order is x, then y, then z. out is both input and result here, so fixmatmul must allow
    // that, as rotate also requires.
    fixmatmul(out, rz, out);
    turned = 1;
  }
  return turned;
}

namespace {

// One rotation step of steps per second; fast is the 64 Hz countdown rule.
void rotate(RigidBody* body, int32_t steps, bool fast) {
  FixMatrix m;
  int32_t reorth = 0;
  const FixVec& w = body->angularVelocity;
  if (!Newton_StepRotation(m, w.x / steps, w.y / steps, w.z / steps, reorth, 4096, body->rotationSum)) return;
  fixmatmul(body->orientation, m, body->orientation);
  // Repeated products slowly pull the axes out of square, so they are rebuilt when the countdown
  // runs out or when enough angle has built up, whichever comes first. A countdown of 0, as
  // Newton_InitBody leaves it, wraps to 255 and counts on from there.
  const uint8_t before = body->orthoCountdown;
  if (fast) {
    body->orthoCountdown = uint8_t(before - 1);
    if (before != 1 && !reorth) return;
  } else if (!reorth) {
    body->orthoCountdown = uint8_t(before - 1);
    if (before != 1) return;
  }
  fixmatorthonormal(body->orientation);
  body->orthoCountdown = uint8_t(fast ? 16 : 32);
  body->rotationSum = 0;
}

}  // namespace

void Newton_RotateTask32(RigidBody* body) {
  if (!body->active) return;
  rotate(body, 32, false);
}

void Newton_RotateTask64(RigidBody* body) {
  if (!body->active) return;
  rotate(body, 64, true);
}

// Unlike the two tasks above, this does not test active, and neither does Newton_CatchUpMove, so
// the caller decides which bodies to pass.
void Newton_CatchUpRotate(RigidBody* body) { rotate(body, 64, true); }

// These wrappers give the steps a common void* signature. The cast is unchecked, so the pointer
// must really be a RigidBody.
void Newton_RoadFrameTaskFn(void* body) { Newton_RoadFrameTask(static_cast<RigidBody*>(body)); }
void Newton_GroundTaskFn(void* body) { Newton_GroundTask(static_cast<RigidBody*>(body)); }
void Newton_MoveBodyFn(void* body) { Newton_MoveBody(static_cast<RigidBody*>(body)); }
void Newton_CatchUpMoveFn(void* body) { Newton_CatchUpMove(static_cast<RigidBody*>(body)); }
void Newton_CatchUpRotateFn(void* body) { Newton_CatchUpRotate(static_cast<RigidBody*>(body)); }
void Newton_RotateTask32Fn(void* body) { Newton_RotateTask32(static_cast<RigidBody*>(body)); }
void Newton_RotateTask64Fn(void* body) { Newton_RotateTask64(static_cast<RigidBody*>(body)); }
