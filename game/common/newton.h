// Rigid bodies against the road: the body record every car and smackable
// object starts with, its road frame (the road's axes and the point of the
// road under it), the level-of-detail pinning of far bodies, gravity,
// ground contact and landing, and the move and rotation integrators.
//
// Units: metres and metres per second as Fixed (16.16); angular velocity in
// full turns per second about the world axes; a left-handed world frame,
// x right, y up, z forward. Orientation rows are the body's right, up and
// forward axes in world coordinates; a vector turns from body to world as a
// row times the matrix.
//
// Every Newton_ function takes the body; a body is always the first member
// of its carObj, so the car is the same address (Newton_Car below).
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"
#include "game/common/tracker.h"

struct carObj;

struct RigidBody {
  int32_t index;         // the car's index
  uint16_t reserved;
  uint16_t placeSlice;   // slice of the last placement
  TrackTracker tracker;
  Fixed lodDistance;     // chooses the ground task's update rate
  uint8_t pinned;        // 1 while held on the road, too far to simulate
  uint8_t active;        // 0 switches every motion task off
  uint8_t leftGround;    // 1 for the ground update in which it took off
  uint8_t orthoCountdown;
  uint8_t landCount;     // 5 at a landing
  Fixed gravityScale;
  Fixed rotationSum;     // angle steps since the last re-orthonormalisation
  FixVec position;
  FixVec velocity;
  Fixed mass, invMass;
  Fixed groundSpeed;     // max(|vx|, |vz|) + min / 4
  Fixed sideOffset;      // next 32 Hz position across the slice
  FixMatrix orientation; // rows right, up, forward
  FixVec angularVelocity;
  Fixed inertia, invInertia;
  Fixed rightDotNormal;
  Fixed upDotNormal;     // the "upright" measure
  Fixed forwardDotNormal;
  Fixed halfWidth, halfHeight, halfLength;
  Fixed radius;
  FixMatrix roadFrame;   // rows right, normal, forward of the road
  FixVec roadPoint;
  int32_t roadHeading;   // 1024-unit circle
  uint16_t airTicks;     // 32 Hz ticks off the ground, 0 on it
  uint16_t aiHold;       // kept by the AI
  Fixed spinRate;
  Fixed prevRoadHeight;
  Fixed roadVSpeed;      // smoothed vertical speed of the road under it
  Fixed clearance;       // lowest point above the road plane
  Fixed impact;          // strength of the last landing or hard contact
  carObj* contactOther;
  int32_t contactKind;   // kind << 16 | detail
  int32_t collideHold;   // kept by the collision task
  FixVec contactPoint;
  int32_t offRoad;       // the slice where it went over the side, else 0
  int32_t roadAttr;      // BW_GetRoadAttr of the polygon under it
  int32_t surface;       // roadAttr & 0x3F
  FixMatrix contactFrame;  // rows right, contact normal, forward
  FixVec corners[4];     // footprint: front-left, front-right, rear-left, rear-right
  // The car module's lap bookkeeping, kept with the body.
  uint16_t prevSlice;
  uint16_t raceDistance;
};

// Contact kinds (high 16 bits of contactKind).
constexpr int32_t Newton_kContactLanding = 0x10000;
constexpr int32_t Newton_kContactHardGround = 0x20003;
constexpr int32_t Newton_kContactWall = 0x40000;

// Far below any road: what Newton_RoadHeight answers for a wall-like normal.
constexpr Fixed Newton_kNoRoad = Fixed(0x83000000u);

inline carObj* Newton_Car(RigidBody* body) { return reinterpret_cast<carObj*>(body); }
inline const carObj* Newton_Car(const RigidBody* body) { return reinterpret_cast<const carObj*>(body); }
inline RigidBody* Newton_Body(carObj* car) { return reinterpret_cast<RigidBody*>(car); }
inline const RigidBody* Newton_Body(const carObj* car) { return reinterpret_cast<const RigidBody*>(car); }

// ---- Body and road frame -----------------------------------------------------

// Clears the body, keeping a mass and inertia already set (the given ones
// are used when the kept mass or inertia is 0); returns 1.
int32_t Newton_InitBody(RigidBody* body, int32_t index, Fixed mass, Fixed inertia, Fixed halfWidth,
                        Fixed halfHeight, Fixed halfLength);
// Puts the body on a slice at an offset in road coordinates (x right, y up,
// z forward), facing against the road when backwards is nonzero, its lowest
// corner on the road. Returns the surface id.
int32_t Newton_PlaceOnSlice(RigidBody* body, int32_t slice, const FixVec& offset, int32_t backwards);
// Car task, 32 Hz, priority 6.
void Newton_RoadFrameTask(RigidBody* body);
void Newton_TrackBody(RigidBody* body);
void Newton_UpdateRoadFrame(RigidBody* body);
int32_t Newton_SliceHeading(int32_t slice);
void Newton_UpdateDetail(RigidBody* body);
void Newton_AlignToRoad(RigidBody* body, int32_t backwards);
void Newton_AlignContactFrame(RigidBody* body, int32_t backwards);
void Newton_BodyCorners(RigidBody* body);
Fixed Newton_RoadDistance(const RigidBody* body);
int32_t Newton_SliceDistance(int32_t a, int32_t b);
Fixed Newton_PlaneHeight(const FixVec& point, const FixVec& normal, const FixVec& planePoint);
Fixed Newton_RoadHeight(const RigidBody* body, FixVec* normalOut);
Fixed Newton_CarClearance(const RigidBody* body, const FixVec& normal, const FixVec& planePoint);
Fixed Newton_BoxClearance(const RigidBody* body, const FixVec& normal, const FixVec& planePoint);

// The slice's byte vectors as Fixed (a byte b gives b << 9).
FixVec Newton_SliceRight(int32_t slice);
FixVec Newton_SliceUp(int32_t slice);
FixVec Newton_SliceForward(int32_t slice);

// ---- Ground contact ------------------------------------------------------------

// Car task, 32 Hz, priority 30 (after the dynamics).
void Newton_GroundTask(RigidBody* body);
Fixed Newton_GravityBoost(int32_t slice);
// The gravity factor of one 32 Hz tick for this body.
Fixed Newton_GravityFactor(const RigidBody* body);
void Newton_CeilingCheck(RigidBody* body, Fixed roadHeight);
void Newton_ClampSpin(RigidBody* body);
void Newton_SettleCar(RigidBody* body, const FixVec& normal);
void Newton_SettleObject(RigidBody* body, const FixVec& normal);
void Newton_ContactFrame(RigidBody* body, const FixVec& normal, Fixed upDotNormal);

// One 32 Hz tick of gravity (14.70 m/s^2).
constexpr Fixed Newton_kGravityTick = 30105;

// ---- Integrators ---------------------------------------------------------------

// 64 Hz, priority 30: position += velocity / 64.
void Newton_MoveBody(RigidBody* body);
// The catch-up forms for human cars; they run whether or not the body is
// active.
void Newton_CatchUpMove(RigidBody* body);
void Newton_CatchUpRotate(RigidBody* body);
// 32 Hz for AI-driven cars, traffic and objects; 64 Hz for human cars.
void Newton_RotateTask32(RigidBody* body);
void Newton_RotateTask64(RigidBody* body);
// The rotation of one step (angle steps in Angle16 units); returns 1 when
// anything turned. sum gathers the step sizes; reorthOut is 1 once it
// passes limit.
int32_t Newton_StepRotation(FixMatrix& out, Angle16 ax, Angle16 ay, Angle16 az, int32_t& reorthOut,
                            int32_t limit, Fixed& sum);

// ---- Road-edge walls (the Newton_ side; the rest is in physics.h) ----------------

void Newton_CornerWallCheck(RigidBody* body);
void Newton_WallPush(RigidBody* body, const FixVec& normal);
int32_t Newton_Resettle(RigidBody* body);

// The schedule forms of the body tasks: the argument is the car, whose
// first member is its rigid body.
void Newton_RoadFrameTaskFn(void* body);
void Newton_GroundTaskFn(void* body);
void Newton_MoveBodyFn(void* body);
void Newton_CatchUpMoveFn(void* body);
void Newton_CatchUpRotateFn(void* body);
void Newton_RotateTask32Fn(void* body);
void Newton_RotateTask64Fn(void* body);
