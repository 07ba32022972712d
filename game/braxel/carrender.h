// Car models drawn: each car's model of its type (carmodel.h) arranged into
// transform nodes at three levels of detail, with its moving parts (body
// pitch and roll, steered and bouncing wheels whose treads spin, brake
// lights, spoilers and other parts of some types), its paint and liveries
// (carpaint.h), and the cars of a view culled, given a level of detail
// under a polygon budget and put into the depth buckets with their shadows.
//
// Drawing reads the cars and never writes them: the moving parts keep
// their own state here, and the model's size and mass are the renderer's
// (the simulation keeps the extents and mass its bodies were made with).
#pragma once

#include <cstdint>

#include "game/braxel/carmodel.h"
#include "game/braxel/trnf.h"
#include "lib/sys/fixmath.h"

struct carObj;
struct RenderView;

enum { R3DCar_kDetailed = 0, R3DCar_kMiddle = 1, R3DCar_kLow = 2 };

// Builds the car's render model at creation; frees its nodes at deletion
// (the last car's take the node blocks and the race's models with them).
void R3DCar_BuildCarModel(carObj* car);
void R3DCar_FreeCarNodes(carObj* car);
// The next of the car's three liveries (a parked traffic car coming back);
// none while bit 12 of the set-up's SGGE word is set.
void R3DCar_NextLivery(carObj* car);
// The cars of a view into the depth buckets.
void R3DCar_RenderCars(const RenderView& view);

// What the renderer keeps of a car (tests and pictures read it).
struct R3DCarState {
  const carObj* car;  // null until built
  CarModel* model;
  TrnfNode* sets[3];  // detailed, middle, low
  int32_t paint;
  int32_t page, pages;
  int32_t base[3];  // texture base of each page
  int32_t copyOf;   // the car whose model and paint it took, -1 its own
  FixVec low, high;  // the model's box (16.16)
  FixVec halfExtents;
  Fixed radius;
  // The moving parts.
  int32_t stopMask;
  int32_t animTick;
  Angle16 animAngle;
  int32_t bounceTick[4];
  Fixed bounce[4];
};
const R3DCarState* R3DCar_State(int32_t carIndex);

// The level of detail each car of a view is given by the view's limits,
// the budget's steps taken; -1 for a car culled. out has gNumCarObjs
// entries (by table position); near[i] set for cars so close the frustum
// test is skipped. Returns the pass that met the budget (0 the first).
int32_t R3DCar_ChooseDetail(const RenderView& view, int32_t* out, int32_t* near, int32_t* shine);
// The front and rear spin frames for a speed (16.16, any sign) at a race tick.
int32_t R3DCar_SpinFrame(Fixed speed, int32_t tick);
