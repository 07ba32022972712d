// The track builder's own promises: the demonstration track has the
// features the track tests rely on, the side files hold what their readers
// expect, and a description that cannot be built is refused.
#include "tools/lib/trackbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lib/sys/udff.h"
#include "tests/game_common/trackfixture.h"

namespace {

using namespace trackbuilder;

TEST(TrackBuilder, TheDemonstrationTrackHasItsFeatures) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_GE(t.sliceCount(), 501);
  // The loop closes: the last slice is one slice length from the first.
  const FixVec a = t.slices.back().point, b = t.slices.front().point;
  const double gap = std::hypot(double(a.x - b.x), double(a.z - b.z)) / 65536;
  EXPECT_NEAR(gap, 4.0, 0.2);
  // A crest of 8.0 in the first loop, a slope up to 8.0 and down in the
  // second, level elsewhere.
  Fixed top = 0;
  int32_t topAt = 0;
  for (int32_t s = 0; s < 226; s++)
    if (t.slices[size_t(s)].point.y > top) top = t.slices[size_t(s)].point.y, topAt = s;
  EXPECT_EQ(top, 8 * kFixOne);
  EXPECT_EQ(topAt, 83 + 30);
  EXPECT_EQ(t.slices[435].point.y, 8 * kFixOne);
  for (int32_t s = 396; s < 435; s++) EXPECT_GT(t.slices[size_t(s)].point.y, t.slices[size_t(s - 1)].point.y);
  EXPECT_EQ(t.slices[300].point.y, 0);
  // The road's normal leans back on the slope (up has a forward part
  // against the climb).
  EXPECT_LT(
      int64_t(t.slices[410].up.x) * t.slices[410].forward.x + int64_t(t.slices[410].up.z) * t.slices[410].forward.z, 0);
  // One crossing, the two straights at right angles there.
  const auto x = t.crossings();
  ASSERT_EQ(x.size(), 1u);
  const auto& f1 = t.slices[size_t(x[0].first)].forward;
  const auto& f2 = t.slices[size_t(x[0].second)].forward;
  EXPECT_NEAR((double(f1.x) * f2.x + double(f1.z) * f2.z) / 65536.0 / 65536.0, 0.0, 0.02);
  EXPECT_NE(t.slices[size_t(x[0].first)].linkA, -1);
  EXPECT_EQ(t.slices[100].linkA, -1);
  // Every vertex is within a chunk's range, by construction of the stream:
  // the quantised road edges lie within 1/256 of the true ones.
  for (const BuiltSlice& s : t.slices) {
    const FixVec e = {s.point.x + fixmul(8 * kFixOne, s.right.x), s.point.y,
                      s.point.z + fixmul(8 * kFixOne, s.right.z)};
    ASSERT_LE(std::abs(e.x - s.boundary.front().x), 128);
    ASSERT_LE(std::abs(e.z - s.boundary.front().z), 128);
  }
}

TEST(TrackBuilder, TheRingIsShortAndItsLapsCount) {
  // Laps count only on more than 500 slices; the ring's slices are closer
  // together, for a lap of 350 m round one centre, level and walled.
  const BuiltTrack t = build(ring(0));
  ASSERT_GE(t.sliceCount(), 502);
  const double step = 5.0 / 8;
  const double radius = t.sliceCount() * step / (2 * 3.14159265358979);
  double cx = 0, cz = 0;
  for (const BuiltSlice& s : t.slices) cx += s.point.x / 65536.0, cz += s.point.z / 65536.0;
  cx /= t.sliceCount(), cz /= t.sliceCount();
  for (int32_t i = 0; i < t.sliceCount(); i++) {
    const BuiltSlice& s = t.slices[size_t(i)];
    const BuiltSlice& n = t.slices[size_t(t.next(i))];
    EXPECT_NEAR(std::hypot(s.point.x / 65536.0 - cx, s.point.z / 65536.0 - cz), radius, 0.1) << "slice " << i;
    EXPECT_NEAR(std::hypot(double(n.point.x - s.point.x), double(n.point.z - s.point.z)) / 65536, step, 0.02);
    // The centre lies to the right.
    const double toCentre = (cx - s.point.x / 65536.0) * s.right.x + (cz - s.point.z / 65536.0) * s.right.z;
    EXPECT_GT(toCentre, 0) << "slice " << i;
    EXPECT_EQ(s.point.y, 0);
    EXPECT_EQ(s.sides, 0x11);
  }
}

TEST(TrackBuilder, SideFilesHoldWhatTheirReadersExpect) {
  MemScope mem;
  const BuiltTrack& t = figureEightTrack();
  const int32_t n = t.sliceCount();
  ASSERT_EQ(t.distances.size(), 2 * size_t(n));
  EXPECT_EQ(t.distances[0], t.chunks[0].visible.size());
  EXPECT_EQ(t.racerSpeeds.size(), size_t(n));
  EXPECT_EQ(t.racerSpeeds[0], 40);
  EXPECT_EQ(t.racerSpeeds[300], 60);
  EXPECT_EQ(t.speedLine, std::vector<uint8_t>(size_t(n), 0));
  // The placement file: a count, then type, slice, x, y, z, yaw each.
  UdffHandle* h = Udff_OpenMem(t.placement.data(), t.placement.size(), 1);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Udff_ReadInt(h), 3);
  const int32_t types[3] = {48, 49, 50}, slices[3] = {620, 624, 628}, yaws[3] = {0, 0x4000, 0x8000};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Udff_ReadInt(h), types[i]);
    EXPECT_EQ(Udff_ReadInt(h), slices[i]);
    const BuiltSlice& s = t.slices[size_t(slices[i])];
    const Fixed lateral = (i == 0 ? 0 : i == 1 ? 3 : -3) * kFixOne;
    EXPECT_EQ(Udff_ReadInt(h), s.point.x + fixmul(lateral, s.right.x));
    EXPECT_EQ(Udff_ReadInt(h), s.point.y);
    EXPECT_EQ(Udff_ReadInt(h), s.point.z + fixmul(lateral, s.right.z));
    EXPECT_EQ(Udff_ReadInt(h), yaws[i]);
  }
  Udff_Close(h);
  EXPECT_EQ(t.placement.size(), 4u + 3 * 24);
  EXPECT_EQ(trackFileName(3, "0m.qfs"), "Tr030m.qfs");
  EXPECT_EQ(placementFileName(7), "Sm07.dat");
  EXPECT_EQ(speedFileName(4, true, "spd"), "Tr04b.spd");
}

TEST(TrackBuilder, RefusesWhatItCannotBuild) {
  auto loop = [](int32_t slices, Angle16 turn) {
    TrackDesc d;
    for (int i = 0; i < 4; i++) d.segments.push_back({slices, turn, Profile::flat, 0, 1, 1, 0, 50});
    d.autoLinks = false;
    return d;
  };
  struct Case {
    const char* name;
    TrackDesc desc;
  } cases[] = {
      {"no slices", TrackDesc{}},
      {"open loop", loop(20, 0x3000)},
      {"heights do not close",
       [&] {
         auto d = loop(20, 0x4000);
         d.segments[0].profile = Profile::slope;
         d.segments[0].rise = kFixOne;
         return d;
       }()},
      {"too many chunks",
       [&] {
         auto d = loop(80, 0x4000);
         d.slicesPerChunk = 1;
         return d;
       }()},
      {"too many vertices",
       [&] {
         auto d = loop(80, 0x4000);
         d.slicesPerChunk = 40;
         return d;
       }()},
      {"geometry out of range",
       [&] {
         auto d = loop(20, 0x4000);
         d.tunnelHeight = 200 * kFixOne;
         d.segments[1].leftSide = 2;
         return d;
       }()},
      {"lanes",
       [&] {
         auto d = loop(20, 0x4000);
         d.lanesLeft = 8;
         return d;
       }()},
      {"link",
       [&] {
         auto d = loop(20, 0x4000);
         d.links.push_back({0, 80, -1});
         return d;
       }()},
  };
  for (const Case& c : cases) EXPECT_THROW(build(c.desc), BuildError) << c.name;
  EXPECT_NO_THROW(build(loop(20, 0x4000)));
}

}  // namespace
