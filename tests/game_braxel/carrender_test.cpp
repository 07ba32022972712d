// The car renderer: the node sets each type's model is arranged in, paint
// and liveries, the level of detail of the cars of a view, the moving
// parts, and the packets a car puts into the depth buckets.
#include "game/braxel/carrender.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/braxel/geometry.h"
#include "game/braxel/viewlayout.h"
#include "tests/game_braxel/carscene.h"

namespace {

using carscene::at;
using carscene::fx;

constexpr int32_t kOne = 65536;

TEST(CarRender, EachTypeIsArrangedInItsNodeSets) {
  carscene::Scene scene;
  carObj* racer = scene.add(0, 0, 10);
  carObj* bus = scene.add(20, 5, 10);
  carObj* log = scene.add(48, -5, 10, 0, 0, true);
  const R3DCarState* r = R3DCar_State(racer->carIndex);
  ASSERT_EQ(r->car, racer);
  const CarModel* m = r->model;
  // The racer: a root holding the body's motion (the animated part and the
  // body) and its four wheels, each wheel a disc and a tread.
  const TrnfNode* root = r->sets[R3DCar_kDetailed];
  ASSERT_EQ(root->kind, 1);
  ASSERT_EQ(root->childCount, 5);
  const TrnfNode* motion = root->children[0];
  EXPECT_EQ(motion->kind, 1);
  ASSERT_EQ(motion->childCount, 2);
  ASSERT_EQ(motion->children[0]->partCount, 1);
  EXPECT_EQ(motion->children[0]->parts[0], &m->parts[9]);
  const TrnfNode* body = motion->children[1];
  ASSERT_EQ(body->partCount, 11);
  EXPECT_EQ(body->parts[8], &m->parts[8]);
  EXPECT_EQ(body->parts[9], &m->parts[10]);
  EXPECT_EQ(body->parts[10], &m->parts[11]);
  EXPECT_EQ(body->localPosition.y, 0);
  for (int32_t w = 0; w < 4; w++) {
    const TrnfNode* wheel = root->children[1 + w];
    ASSERT_EQ(wheel->partCount, 2) << w;
    EXPECT_EQ(wheel->parts[0], &m->parts[12 + 2 * w]);
    // At its tread's origin less part 1's height.
    EXPECT_EQ(wheel->localPosition.x, m->parts[13 + 2 * w].origin.x) << w;
    EXPECT_EQ(wheel->localPosition.y, m->parts[13 + 2 * w].origin.y - m->parts[1].origin.y) << w;
  }
  // The racer's wheels sit right front, left front, right rear, left rear.
  EXPECT_GT(root->children[1]->localPosition.x, 0);
  EXPECT_LT(root->children[2]->localPosition.x, 0);
  EXPECT_GT(root->children[1]->localPosition.z, root->children[3]->localPosition.z);
  const TrnfNode* middle = r->sets[R3DCar_kMiddle];
  ASSERT_EQ(middle->partCount, 4);
  EXPECT_EQ(middle->parts[0], &m->parts[20]);
  ASSERT_EQ(r->sets[R3DCar_kLow]->partCount, 2);
  EXPECT_EQ(r->sets[R3DCar_kLow]->parts[1], &m->parts[25]);
  // Set 0's parts: their painter's layers, shine and the hide boxes.
  EXPECT_EQ(m->parts[0].layer, 9);
  EXPECT_EQ(m->parts[13].layer, 1);
  EXPECT_EQ(m->parts[2].shineMode, 0);
  EXPECT_EQ(m->parts[1].shineMode, 1);
  EXPECT_EQ(m->parts[3].hide[0], -13824);
  EXPECT_EQ(m->parts[9].hide[0], 2 * kOne);
  // A bus is drawn from its middle detail up close too; a log from it at
  // every distance.
  const R3DCarState* b = R3DCar_State(bus->carIndex);
  EXPECT_EQ(b->sets[R3DCar_kDetailed], b->sets[R3DCar_kMiddle]);
  EXPECT_NE(b->sets[R3DCar_kLow], b->sets[R3DCar_kMiddle]);
  const R3DCarState* l = R3DCar_State(log->carIndex);
  EXPECT_EQ(l->sets[R3DCar_kLow], l->sets[R3DCar_kMiddle]);
  // The model's box: the racer is about 4.56 long and 1.84 wide.
  EXPECT_NEAR(r->halfExtents.z, fx(2.28), fx(0.02));  // with its bumpers
  EXPECT_NEAR(r->halfExtents.x, fx(0.92), fx(0.02));
}

TEST(CarRender, OtherSetsGiveOtherLayersAndNoHiding) {
  carscene::Scene scene;
  const R3DCarState* four = R3DCar_State(scene.add(4, 0, 10)->carIndex);
  const R3DCarState* one = R3DCar_State(scene.add(1, 0, 20)->carIndex);
  EXPECT_EQ(four->model->parts[0].layer, 5);  // set 1
  EXPECT_EQ(four->model->parts[0].shineMode, 0);
  EXPECT_EQ(one->model->parts[0].layer, 9);  // set 4
  EXPECT_EQ(one->model->parts[0].shineMode, 2);
  EXPECT_EQ(one->model->parts[3].hide[0], 2 * kOne);
}

TEST(CarRender, PaintComesFromTheSetupAndTrafficHasThreeLiveries) {
  carscene::Scene scene;
  carObj* racer = scene.add(3, 0, 10, 0, 12);
  carObj* bus = scene.add(20, 0, 20, 0, 5);
  // An object shaped like a car takes the paint and model of car 2N-1-i.
  carObj* object = scene.add(3, 0, 30, 0, 0, true);
  const R3DCarState* r = R3DCar_State(racer->carIndex);
  EXPECT_EQ(r->paint, 12);
  EXPECT_EQ(r->pages, 1);
  const uint32_t paint = Colour_gCarPalettes[CarIO_Livery(racer->carIndex, 0)][carart::paintLevel(100)];
  EXPECT_EQ(paint, 0xFF136462u);  // row 12's colour
  const R3DCarState* b = R3DCar_State(bus->carIndex);
  ASSERT_EQ(b->pages, 3);
  EXPECT_NE(CarIO_Livery(bus->carIndex, 1), CarIO_Livery(bus->carIndex, 0));
  // Liveries in the paints (20 + 5) x 2 mod 73 + 15 and (10 + 2) x 2 + 1 + 15.
  int32_t h, s, v, pivot, t[3];
  Colour_GetPaintRow(65, &h, &s, &v, &pivot);
  Colour_HsvToRgb(h, s, v, &t[0], &t[1], &t[2]);
  const uint32_t want = 0xFF000000u | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | uint32_t(t[2]);
  const int32_t level = pivot < 127 ? pivot : 127;
  if (level >= 16) EXPECT_EQ(Colour_gCarPalettes[CarIO_Livery(bus->carIndex, 1)][carart::paintLevel(level)], want);
  EXPECT_EQ(b->page, 0);
  R3DCar_NextLivery(bus);
  EXPECT_EQ(R3DCar_State(bus->carIndex)->page, 1);
  GameSetup_gData.SGGE = 0x1000;
  R3DCar_NextLivery(bus);
  EXPECT_EQ(R3DCar_State(bus->carIndex)->page, 1);
  GameSetup_gData.SGGE = 0;
  R3DCar_NextLivery(bus);
  R3DCar_NextLivery(bus);
  EXPECT_EQ(R3DCar_State(bus->carIndex)->page, 0);
  R3DCar_NextLivery(racer);  // one page: stays
  EXPECT_EQ(R3DCar_State(racer->carIndex)->page, 0);
  const R3DCarState* o = R3DCar_State(object->carIndex);
  EXPECT_EQ(o->copyOf, 1);  // N = 2: car 2 x 2 - 1 - 2
  EXPECT_EQ(o->sets[0], b->sets[0]);
  EXPECT_EQ(o->paint, 5);
}

TEST(CarRender, DetailFollowsTheViewDepthAndTheViewsLimits) {
  carscene::Scene scene;
  struct Spot {
    double x, z;
    int32_t single, mirror;  // detail in the main view and the mirror, -1 culled
  } const spots[] = {
      {0, 0, 0, 0},     // car 0 is the view's row: always detailed (in the mirror too)
      {0, 5, 0, 1},     // nearer than 25 (the mirror's a is 0)
      {2, 30, 1, 2},    // nearer than 40, beyond the mirror's 26.67
      {0, 100, 2, 2},
      {0, -5, -1, -1},  // behind the camera
      {0, 180, 2, -1},  // beyond the mirror's 150
      {0, 210, -1, -1},
      {100, 20, -1, -1},  // far outside the frustum
      {25, 8, 0, 1},      // outside it but near: kept
  };
  for (const Spot& s : spots) scene.add(12, s.x, s.z);
  const CameraFrame camera = carscene::lookAt(0, 0.6, -0.01, 0, 0.6, 10);
  int32_t detail[Cars_kMaxCars], near[Cars_kMaxCars], shine[Cars_kMaxCars];
  EXPECT_EQ(R3DCar_ChooseDetail(carscene::Scene::view(camera, 0), detail, near, shine), 0);
  for (int32_t i = 1; i < gNumCarObjs; i++) EXPECT_EQ(detail[i], spots[i].single) << i;
  EXPECT_EQ(detail[0], 0);
  EXPECT_EQ(near[8], 1);
  EXPECT_EQ(near[3], 0);
  EXPECT_EQ(shine[2], 1);  // type 12 within 40
  EXPECT_EQ(shine[3], 0);
  R3DCar_ChooseDetail(carscene::Scene::view(camera, 1), detail, near, shine);
  for (int32_t i = 0; i < gNumCarObjs; i++) EXPECT_EQ(detail[i], spots[i].mirror) << i;
  // A crashing car, or one not upright, is drawn in the middle detail at
  // most; the set-up's car-detail switch takes the shine away.
  gCarObjs[3]->crashTimer = 20;
  gCarObjs[5]->body.upDotNormal = fx(0.5);
  GameSetup_gData.FEI_CARDETAIL = 1;
  R3DCar_ChooseDetail(carscene::Scene::view(camera, 0), detail, near, shine);
  EXPECT_EQ(detail[3], 1);
  EXPECT_EQ(detail[5], 1);
  EXPECT_EQ(shine[1], 0);
  // Sixteen cars close by are within the budget of the first pass.
  scene.clear();
  for (int32_t i = 0; i < Cars_kMaxCars; i++) scene.add(12, (i % 4) * 3.0 - 4.5, 6 + i / 4);
  EXPECT_EQ(R3DCar_ChooseDetail(carscene::Scene::view(camera, 0), detail, near, shine), 0);
  for (int32_t i = 0; i < gNumCarObjs; i++) EXPECT_EQ(detail[i], 0) << i;
}

TEST(CarRender, SpinFramesFollowTheSpeed) {
  struct Case {
    double speed;
    int32_t tick, frame;
  } const cases[] = {
      {0.1, 0, 0}, {0.2, 0, 1}, {0.2, 3, 1}, {0.2, 4, 2}, {-2.6, 0, 1}, {2.6, 2, 2}, {2.6, 3, 2},
      {7.1, 0, 1}, {7.1, 1, 2}, {-20.1, 5, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(R3DCar_SpinFrame(fx(c.speed), c.tick), c.frame) << c.speed << " " << c.tick;
}

TEST(CarRender, ACarIsItsShadowItsChromaKeyAndPaletteAndItsPolygons) {
  carscene::Scene scene;
  scene.add(12, 0, 400);  // far away: culled
  carObj* car = scene.add(12, 0, 8, 30, 12);
  Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
  Risk_Clear();
  R3DCar_RenderCars(carscene::Scene::view(carscene::lookAt(0, 2, 0, 0, 0.6, 8)));
  const std::vector<PrimPacket*> p = carscene::bucketed();
  ASSERT_GT(p.size(), 8u);
  EXPECT_EQ(p[0]->kind, Prim_kPolyQuadTinted);  // the shadow
  EXPECT_EQ(static_cast<PrimPoly*>(p[0])->shading, 0x8FFFFFFFu);
  EXPECT_EQ(p[1]->kind, Prim_kState);
  EXPECT_EQ(static_cast<PrimState*>(p[1])->first, 1);
  EXPECT_EQ(static_cast<PrimState*>(p[1])->second, 8);
  EXPECT_EQ(static_cast<PrimState*>(p[2])->second, 11);
  EXPECT_EQ(p[3]->kind, Prim_kPalette);
  EXPECT_EQ(static_cast<PrimByte*>(p[3])->value, CarIO_Livery(car->carIndex, 0));
  int32_t shine = 0;
  for (size_t i = 4; i + 2 < p.size(); i++) {
    const int32_t k = p[i]->kind;
    EXPECT_TRUE(k == Prim_kPolyQuadShine || k == Prim_kPolyTriShine || k == Prim_kPolyQuadShaded ||
                k == Prim_kPolyTriShaded)
        << i << " " << k;
    shine += k == Prim_kPolyQuadShine;
  }
  EXPECT_GT(shine, 0);  // near enough for the shine pass
  EXPECT_EQ(static_cast<PrimState*>(p[p.size() - 2])->first, 0xFF00);
  EXPECT_EQ(static_cast<PrimState*>(p.back())->first, 0);
  EXPECT_EQ(static_cast<PrimState*>(p.back())->second, 8);
  // Airborne in a crash: no shadow.
  car->crashTimer = 10;
  car->body.airTicks = 3;
  R3DCar_RenderCars(carscene::Scene::view(carscene::lookAt(0, 2, 0, 0, 0.6, 8)));
  EXPECT_EQ(carscene::bucketed()[0]->kind, Prim_kState);
}

TEST(CarRender, ACarJustPutBackBlinksUnlessTheGameIsPaused) {
  carscene::Scene scene;
  carObj* car = scene.add(12, 0, 8);
  car->dyn.holdTicks = 40;
  Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
  const RenderView view = carscene::Scene::view(carscene::lookAt(0, 2, 0, 0, 0.6, 8));
  struct Case {
    int32_t tick, paused;
    bool drawn;
  } const cases[] = {{100, 0, true}, {101, 0, false}, {102, 0, true}, {101, 1, true}};
  for (const Case& c : cases) {
    Race_Tick = c.tick;
    Race_PausedFlag = c.paused;
    RenderList_Rewind();
    R3DCar_RenderCars(view);
    EXPECT_EQ(!carscene::bucketed().empty(), c.drawn) << c.tick << " " << c.paused;
  }
  Race_PausedFlag = 0;
}

TEST(CarRender, MovingPartsFollowTheCarWhenItIsDrawn) {
  carscene::Scene scene;
  carObj* car = scene.add(0, 0, 8, 0, 2);
  const R3DCarState* r = R3DCar_State(car->carIndex);
  CarModel* m = r->model;
  const RenderView view = carscene::Scene::view(carscene::lookAt(-4, 2, 2, 0, 0.6, 8));
  Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
  auto draw = [&](int32_t ticks) {
    for (int32_t t = 0; t < ticks; t++) {
      Race_Tick++;
      RenderList_Rewind();
      Risk_Clear();
      R3DCar_RenderCars(view);
    }
  };
  // Braking lights the lamps; the rear wheels locked under the handbrake
  // show their blur while the front ones turn.
  car->dyn.brakeInput = 200;
  car->dyn.wheelLock = 1;
  car->dyn.speed = fx(5);
  draw(1);
  EXPECT_EQ(m->brake[0]->frame, 1);
  EXPECT_EQ(m->tread[2]->frame, 3);
  EXPECT_EQ(m->tread[3]->frame, 3);
  EXPECT_EQ(m->tread[0]->frame, R3DCar_SpinFrame(fx(5), Race_Tick));
  car->dyn.brakeInput = 0;
  car->dyn.wheelLock = 0;
  // Pitch is held to a quarter turn.
  car->bodyPitch = 0x6000;
  draw(1);
  FixMatrix limit;
  fixmatrotx(limit, 0x4000);
  const TrnfNode* motion = r->sets[0]->children[0];
  EXPECT_EQ(std::memcmp(&motion->localOrientation, &limit, sizeof limit), 0);
  car->bodyPitch = 0;
  // The spoiler rises to 0.04 of a turn above 67.0, to 0.08 braking hard.
  car->dyn.speed = fx(80);
  draw(20);
  EXPECT_NEAR(r->animAngle, 2621, 328);
  car->dyn.brakeInput = 150;
  draw(20);
  EXPECT_NEAR(r->animAngle, 5243, 328);
  car->dyn.brakeInput = 0;
  car->dyn.speed = fx(5);
  draw(60);
  EXPECT_NEAR(r->animAngle, 0, 328);
  // Steering turns the front wheels; seen from behind and to the side.
  car->dyn.steerInput = 100;
  draw(1);
  const TrnfNode* front = r->sets[0]->children[1];
  EXPECT_NE(front->localOrientation.m[0][2], 0);
  EXPECT_EQ(r->sets[0]->children[3]->localOrientation.m[0][2], 0);
  // A finished car at rest keeps its wheels still.
  car->status = 2;
  car->dyn.speed = fx(1);
  draw(1);
  EXPECT_EQ(m->tread[0]->frame, 0);
  EXPECT_EQ(R3DCar_State(car->carIndex)->stopMask, 3);
}

}  // namespace
