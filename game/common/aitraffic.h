// AI traffic: traffic cars and cops are few and the track is long, so each
// one follows a human car (its leader) and is moved whenever it falls too
// far from every human: taken off the road ("parked", high above slice 5)
// or placed again 50 to 60 slices ahead of or behind a human, in a random
// lane on its side of the road, with a fresh speed. Parked cars come back
// as the race progresses and there is room. Opponents are never moved here.
//
// Every random choice is one step of the AI generator, in the order below.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Ground distances (max(|dx|, |dz|) + min / 4).
constexpr Fixed AI_kLeaderRange = 244 * kFixOne;
constexpr Fixed AI_kNearHuman = 200 * kFixOne;
constexpr int32_t AI_kParkSlice = 5;
constexpr int32_t AI_kReentryDistance = 700;  // slices
constexpr int32_t AI_kReentryTick = 1472;

Fixed AI_GroundDistance(const FixVec& a, const FixVec& b);
// 1 when the car is within 200.0 of some human car.
int32_t AI_NearAnyHuman(const carObj* car);

void AI_FollowLeader(carObj* car);
void AI_Park(carObj* car);
void AI_ParkedStep(carObj* car);
void AI_Unpark(carObj* car);
// Picks the leader and the slice of a relocation; returns the slice.
int32_t AI_PickRelocationSlice(carObj* car);
void AI_Relocate(carObj* car);
void AI_PickSpeedScale(carObj* car);
void AI_InitRelocatedSpeed(carObj* car);
// 1 when the car keeps the right half of the road (lanes 7 and up).
int32_t AI_KeepsRight(const carObj* car);
