// Skid trails, their segments and records, the wheel effects' rate limits
// and the particle pool.
#include "game/braxel/skidmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/braxel/depthsort.h"
#include "game/braxel/particle.h"
#include "game/braxel/texture.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/viewlayout.h"
#include "game/common/cars.h"
#include "game/common/race.h"
#include "tests/game_braxel/carscene.h"
#include "lib/sys/mem.h"

namespace {

constexpr int32_t kOne = 65536;

FixVec at(double x, double z, double y = 0) {
  return {int32_t(std::lround(x * kOne)), int32_t(std::lround(y * kOne)), int32_t(std::lround(z * kOne))};
}

class Skids : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 16 << 20);
    Race_Tick = 1000;
    SkidMark_Init();
    WheelFx_Reset();
    Particle_Reset();
    car.carIndex = 3;
  }
  void TearDown() override {
    SkidMark_Free();
    Risk_Free();
    RenderList_UseArena(nullptr, 0);
  }
  // An arena, the depth buckets and a projection, for the tests that draw.
  void drawing() {
    arena.resize(1 << 16);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Risk_Alloc();
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
    // A camera at the origin looking along z.
    RaceView_gView.camera = Cam_FrameAt({0, 0, 0}, {{{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}});
  }
  std::vector<uint8_t> arena;
  // Segments stored in all records.
  int32_t segments() const {
    int32_t n = 0;
    for (int32_t r = 0; r < SkidMark_Count(); r++) n += SkidMark_Record(r)->segments;
    return n;
  }
  carObj car{};
};

TEST_F(Skids, TrailPointsMakeSegmentsOnlyFarEnoughApartAndOnceATick) {
  struct Step {
    double z;
    int32_t end, tick;
    int32_t segments;  // after the step
  } const steps[] = {
      {0.0, 0, 1, 0},   // the trail starts: no segment
      {0.4, 0, 2, 0},   // within 0.5: ignored
      {0.6, 0, 3, 1},   // a segment from 0 to 0.6
      {1.5, 0, 3, 1},   // a second point in the same tick: ignored
      {1.3, 0, 4, 2},
      {1.4, 1, 4, 2},   // an end within 0.2 of the last point: no end segment, the trail ends
      {2.0, 1, 5, 2},   // an end with no trail: nothing
      {3.0, 0, 6, 2},   // a new trail
      {3.3, 1, 6, 3},   // its end 0.3 away, in the same tick: an end segment
  };
  for (const Step& s : steps) {
    Race_Tick = 1000 + s.tick;
    WheelFx_AddSkidPoint(&car, 1, at(0, s.z), s.end);
    EXPECT_EQ(segments(), s.segments) << s.z;
  }
  const SkidRecord* r = SkidMark_Record(0);
  ASSERT_EQ(r->segments, 3);
  EXPECT_EQ(r->flags[0] & 2, 0);
  EXPECT_EQ(r->flags[2] & 2, 2);  // the end segment
  // A segment's corners lie 0.15 either side of its line, about the
  // record's origin (its first segment's far end, z 0.6), in 1/256 units.
  EXPECT_EQ(r->origin.z, at(0, 0.6).z);
  const int16_t(*c)[3] = r->corner[0];
  EXPECT_NEAR(std::fabs(c[0][0]), 38, 1);
  EXPECT_NEAR(c[0][0], -c[1][0], 1);
  EXPECT_NEAR(c[0][2], -154, 1);  // A at z 0, 0.6 behind the origin
  EXPECT_NEAR(c[2][2], 0, 1);
}

TEST_F(Skids, LongSegmentsAreHalvedAtMostThreeTimes) {
  struct Case {
    double length;
    int32_t pieces;
  } const cases[] = {{10, 1}, {14.5, 2}, {30, 4}, {120, 8}};
  for (const Case& c : cases) {
    SkidMark_Reset();
    SkidMark_AddSegment(&car, 0, at(0, 0), at(c.length, 0), SkidMark_kEnd);
    EXPECT_EQ(segments(), c.pieces) << c.length;
    // Only the last piece is the end.
    int32_t ends = 0, last = -1;
    for (int32_t r = 0; r < SkidMark_Count(); r++)
      for (int32_t s = 0; s < SkidMark_Record(r)->segments; s++)
        if (SkidMark_Record(r)->flags[s] & 2) ends++, last = r * 100 + s;
    EXPECT_EQ(ends, 1) << c.length;
    EXPECT_EQ(last, (SkidMark_Count() - 1) * 100 + SkidMark_Record(SkidMark_Count() - 1)->segments - 1);
  }
}

TEST_F(Skids, RecordsFillUpToSixteenSegmentsWithin64AndGoRoundTheRing) {
  // Sixteen short segments fill one record; the seventeenth opens the next
  // with its origin at the segment's end.
  for (int32_t i = 0; i < 17; i++) SkidMark_AddSegment(&car, 0, at(0, i), at(0, i + 1), SkidMark_kNormal);
  EXPECT_EQ(SkidMark_Count(), 2);
  EXPECT_EQ(SkidMark_Record(0)->segments, 16);
  EXPECT_EQ(SkidMark_Record(1)->segments, 1);
  EXPECT_EQ(SkidMark_Record(1)->origin.z, at(0, 17).z);
  // An end 64 or more from the record's origin opens a record too.
  SkidMark_AddSegment(&car, 0, at(0, 80), at(0, 82), SkidMark_kNormal);
  EXPECT_EQ(SkidMark_Count(), 3);
  // Sixty-four records in use: the next overwrites the first.
  for (int32_t r = 3; r < 64; r++) SkidMark_AddSegment(&car, 0, at(r * 100, 0), at(r * 100, 1), SkidMark_kNormal);
  EXPECT_EQ(SkidMark_Count(), 64);
  EXPECT_EQ(SkidMark_Current(), 63);
  SkidMark_AddSegment(&car, 0, at(9000, 0), at(9000, 1), SkidMark_kNormal);
  EXPECT_EQ(SkidMark_Current(), 0);
  EXPECT_EQ(SkidMark_Record(0)->segments, 1);
  EXPECT_EQ(SkidMark_Record(0)->origin.x, at(9000, 0).x);
}

TEST_F(Skids, WheelEffectsTakeParticlesAndDustOnlyAtTheirRates) {
  struct Case {
    int32_t type;
    int32_t every;
  } const cases[] = {{1, 6}, {6, 6}, {7, 3}, {9, 3}};
  for (const Case& c : cases) {
    Particle_Reset();
    WheelFx_Reset();
    const int32_t start = Race_Tick;
    for (int32_t t = 1; t <= 12; t++) {
      Race_Tick = start + t;
      WheelFx_SpawnParticle(&car, 2, at(0, 0), c.type, nullptr);
      WheelFx_SpawnParticle(&car, 2, at(0, 0), c.type, nullptr);  // twice a tick: once
    }
    EXPECT_EQ(Particle_Count(), 12 / c.every) << c.type;
  }
  // Dust: once in five ticks, a grey puff always and a reddish one mostly.
  Particle_Reset();
  WheelFx_Reset();
  const int32_t start = Race_Tick;
  int32_t calls = 0;
  for (int32_t t = 1; t <= 40; t++) {
    Race_Tick = start + t;
    WheelFx_SpawnDust(at(1, 1));
    calls += t % 5 == 0;
  }
  int32_t grey = 0, red = 0;
  for (int32_t i = 0; i < Particle_Count(); i++) {
    grey += Particle_Pool()[i].type == Particle_kGreySmoke;
    red += Particle_Pool()[i].type == Particle_kHotSmoke;
    EXPECT_EQ(Particle_Pool()[i].position.y, 3932);  // raised by 0.06
  }
  EXPECT_EQ(grey, calls);
  EXPECT_LE(red, calls);
  EXPECT_GE(red, calls / 2);
  // Sparks with no flight of their own fly off with the car.
  Particle_Reset();
  car.body.velocity = at(0, 30);
  WheelFx_Reset();
  Race_Tick += 10;
  WheelFx_SpawnParticle(&car, 0, at(0, 0), Particle_kSpark, nullptr);
  ASSERT_EQ(Particle_Count(), 1);
  EXPECT_NEAR(Particle_Pool()[0].velocity.z, at(0, 30).z >> 5, 2 * kOne >> 5);
}

TEST_F(Skids, ParticlesLiveTheirTypesLivesInAPackedPoolOf120) {
  Particle_Reset();
  for (int32_t i = 0; i < Particle_kPool; i++) Particle_Spawn(at(i, 0), i == 7 ? Particle_kGrass : 1, nullptr);
  EXPECT_EQ(Particle_Count(), Particle_kPool);
  EXPECT_EQ(Particle_Pool()[7].life, 3);
  // The 121st takes the place of the one nearest its end.
  Particle* p = Particle_Spawn(at(500, 0), Particle_kSnow, nullptr);
  EXPECT_EQ(p, &Particle_Pool()[7]);
  EXPECT_EQ(p->life, 4);
  EXPECT_EQ(Particle_Count(), Particle_kPool);
  // A step only after more than three ticks; snow dies after four steps,
  // smoke after 32, and the pool stays packed.
  const int32_t start = Race_Tick;
  const FixVec before = Particle_Pool()[0].position;
  Race_Tick = start + 3;
  Particle_Update();
  EXPECT_EQ(Particle_Pool()[0].position.y, before.y);
  for (int32_t step = 1; step <= 4; step++) {
    Race_Tick = start + 4 * step;
    Particle_Update();
  }
  EXPECT_EQ(Particle_Count(), Particle_kPool - 1);
  for (int32_t i = 0; i < Particle_Count(); i++) EXPECT_EQ(Particle_Pool()[i].type, 1) << i;
  // Smoke rises 2047..3070 a step and turns less and less.
  EXPECT_GE(Particle_Pool()[0].position.y - before.y, 4 * 2047);
  EXPECT_LE(Particle_Pool()[0].position.y - before.y, 4 * 3070);
  // The spin loses one a step down to 3.
  Particle_Pool()[0].spin = 10;
  for (int32_t step = 5; step <= 32; step++) {
    Race_Tick = start + 4 * step;
    Particle_Update();
    if (step == 9) EXPECT_EQ(Particle_Pool()[0].spin, 5);
    if (step == 20) EXPECT_EQ(Particle_Pool()[0].spin, 3);
  }
  EXPECT_EQ(Particle_Count(), 0);
}

TEST_F(Skids, ParticleSizesAndColoursFollowTheirLives) {
  Particle_Reset();
  Particle* a = Particle_Spawn(at(0, 0), Particle_kSmoke, nullptr);  // slot 0: the small kind
  Particle* b = Particle_Spawn(at(0, 0), Particle_kSmoke, nullptr);  // slot 1
  ASSERT_EQ(a->slot, 0);
  ASSERT_EQ(b->slot, 1);
  struct Case {
    int32_t type, slot, life, size;
    uint32_t colour;
  } const cases[] = {
      {1, 1, 32, 8, 0x80FFFFFFu},  {1, 1, 1, 132, 0x42FFFFFFu}, {1, 0, 32, 16, 0x80FFFFFFu},
      {2, 1, 20, 40, 0x80EBAFAFu}, {3, 1, 10, 60, 0x58525252u}, {6, 1, 16, 32, 0x90FFFFFFu},
      {7, 1, 3, 16, 0xFFFFFFFFu},  {8, 1, 2, 18, 0xFFEFFFEFu},  {9, 1, 4, 16, 0x80808080u},
      {4, 1, 8, 0, 0xE2FFFFFFu},
  };
  for (const Case& c : cases) {
    Particle p{};
    p.type = uint8_t(c.type), p.slot = uint8_t(c.slot), p.life = c.life;
    EXPECT_EQ(Particle_Size(p), c.size) << c.type << " " << c.life;
    EXPECT_EQ(Particle_Colour(p), c.colour) << c.type << " " << c.life;
  }
}

TEST_F(Skids, FarParticlesAreNotDrawnButStillAge) {
  drawing();
  Particle_Reset();
  Particle* nearOne = Particle_Spawn(at(0, 10), Particle_kGrass, nullptr);
  Particle* farOne = Particle_Spawn(at(0, 60), Particle_kGrass, nullptr);
  farOne->projected.z = 12345;
  RenderView view = RaceView_gView;
  view.kind = 0;
  const int32_t used = RenderList_Used();
  Particle_Render(view);
  EXPECT_GT(RenderList_Used(), used);
  EXPECT_NEAR(nearOne->projected.z, 10 * kOne, kOne / 100);
  EXPECT_EQ(farOne->projected.z, 12345);
  Race_Tick += 4;
  Particle_Update();
  EXPECT_EQ(Particle_Pool()[1].life, 2);
}

TEST_F(Skids, NearRecordsBecomeTintedQuadsOfTheirTextureAndFarOnesNothing) {
  drawing();
  SkidMark_AddSegment(&car, 0, at(0, 10), at(0, 12), SkidMark_kNormal);
  SkidMark_AddSegment(&car, 0, at(0, 80), at(0, 82), SkidMark_kEnd);  // a record of its own, past 50
  ASSERT_EQ(SkidMark_Count(), 2);
  RenderView view = RaceView_gView;
  view.kind = 0;
  view.camera.position = at(0, 2, 1);
  SkidMark_BuildList(view);
  const std::vector<PrimPacket*> p = carscene::bucketed();
  ASSERT_EQ(p.size(), 1u);
  const PrimPoly* q = static_cast<const PrimPoly*>(p[0]);
  EXPECT_EQ(q->kind, Prim_kPolyQuadTinted);
  EXPECT_EQ(q->shading, 0x8FFFFFFFu);
  EXPECT_NE(q->sidedness, Prim_kOneSided);
  EXPECT_EQ(q->texture, &Texture_gSkid[SkidMark_Record(0)->flags[0] & 3]);
  // Corners 1, 0, 3, 2: from the start's right edge across and along, just
  // above the road.
  EXPECT_GT(q->vertex[0]->x, 0);
  EXPECT_LT(q->vertex[1]->x, 0);
  EXPECT_LT(q->vertex[1]->z, q->vertex[2]->z);
  EXPECT_NEAR(q->vertex[0]->y, -kOne + 6144, 2);
}

TEST_F(Skids, ParticlesOfOneBucketDrawFarthestFirst) {
  drawing();
  Particle_Reset();
  Particle_Spawn(at(0, 10.1), Particle_kSnow, nullptr);
  Particle_Spawn(at(0, 10.3), Particle_kSnow, nullptr);
  RenderView view = RaceView_gView;
  view.kind = 0;
  Particle_Render(view);
  const std::vector<PrimPacket*> p = carscene::bucketed();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_LT(static_cast<PrimScreenQuad*>(p[0])->w, static_cast<PrimScreenQuad*>(p[1])->w);
}

}  // namespace
