/*
 * Drives a tracker over tracks made by the track builder and holds its answers against the
 * builder's own geometry, then checks the slice queries used for music, tunnels, roadside cameras
 * and detail levels. A tracking test builds or fetches a track, loads it, places a tracker with
 * BW_InitTracker, moves it with BW_UpdateTracker and compares the slice, state and polygon it
 * reports. The loaded world, its chunk cache and the game set-up are global, so the order of
 * resets, loads and updates inside a test matters. The fixture puts most of that state back, and
 * tests that touch more restore it themselves.
 */
#include "game/common/tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "game/common/bworld.h"
#include "tests/game_common/trackfixture.h"

namespace {

using trackbuilder::BuiltTrack;

bool same(const FixVec& a, const FixVec& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The part of a tracker's result that must be the same whatever the cache holds. The slot is left
// out on purpose, since it tells only where a chunk happens to sit.
struct Sample {
  int32_t slice, rowIndex, state, chunk;
  FixVec corners[4];
  int32_t kind;
  bool operator==(const Sample& o) const {
    return slice == o.slice && rowIndex == o.rowIndex && state == o.state && chunk == o.chunk &&
           std::equal(corners, corners + 4, o.corners, same) && kind == o.kind;
  }
};

// Reads the surface kind through the tracker at once, because the next update would change the
// answer.
Sample sample(TrackTracker& t) {
  Sample s{t.slice, t.rowIndex, t.state, t.chunk, {}, BW_GetRoadAttr(&t, 0)};
  std::copy(t.corners, t.corners + 4, s.corners);
  return s;
}

// Planar distance squared in 1/256 units, straight from the builder's points.
int64_t planar(const FixVec& a, const FixVec& b) {
  // Widening before the subtraction keeps distant points from overflowing, and the shift by 8
  // takes 16.16 values to 1/256 units. One whole unit therefore counts as 256 here, and 125 units
  // squared is (125 * 256) squared.
  const int64_t dx = (int64_t(a.x) - b.x) >> 8, dz = (int64_t(a.z) - b.z) >> 8;
  return dx * dx + dz * dz;
}

// The remainder of a negative number is negative in C++, so n is added and the remainder taken
// again: wrapped(-4, 10) goes from -4 to 6.
int32_t wrapped(int32_t s, int32_t n) { return ((s % n) + n) % n; }

class TrackerTest : public TrackWorldTest {
 protected:
  // Moves a precise tracker through a point in every lane-row polygon of
  // every slice (two points a slice), forward or backward around the loop.
  // perSample runs before each update (a renderer's streaming step, say).
  std::vector<Sample> follow(const BuiltTrack& t, bool forward, void (*perSample)() = nullptr) {
    const int32_t n = t.sliceCount();
    TrackTracker tr;
    // The tracker starts on the end slice the walk begins with, so each later point is at most one
    // slice away from the last.
    BW_InitTracker(forward ? 0 : n - 1, &tr);
    std::vector<Sample> out;
    for (int32_t i = 0; i < n; i++) {
      const int32_t s = forward ? i : n - 1 - i;
      // The lane polygon changes with the slice number, so the walk crosses the road sideways as
      // well as moving along it.
      const int32_t p = s % t.rowPolygons;
      // The two points of a slice are taken in the direction of travel, a quarter and then three
      // quarters along, or the reverse. A fixed order would make the backward walk jump to and
      // fro.
      for (Fixed along : forward ? std::vector<Fixed>{kFixOne / 4, 3 * kFixOne / 4}
                                 : std::vector<Fixed>{3 * kFixOne / 4, kFixOne / 4}) {
        if (perSample) perSample();
        BW_UpdateTracker(t.rowPoint(s, p, along, kFixOne / 2), &tr, 1);
        out.push_back(sample(tr));
      }
    }
    return out;
  }

  // Expected samples of follow(): the row polygon each point was put in.
  std::vector<Sample> expected(const BuiltTrack& t, bool forward) {
    const int32_t n = t.sliceCount();
    std::vector<Sample> out;
    for (int32_t i = 0; i < n; i++) {
      const int32_t s = forward ? i : n - 1 - i;
      // The corners start empty and are filled in by rowCorners below; the other fields follow
      // from the slice number and the track description.
      Sample e{s, s % t.rowPolygons, BW_TRACKER_POLY, t.slices[size_t(s)].chunk, {}, t.desc.surfaceKind};
      t.rowCorners(s, e.rowIndex, e.corners);
      // Pushed twice because follow() samples two points in each slice, and both lie in the same
      // polygon.
      out.push_back(e);
      out.push_back(e);
    }
    return out;
  }
};

TEST_F(TrackerTest, FollowsAPointAroundTheWholeLoopBothWays) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t)) << AbortCatcher::all();
  BW_ResetWorld();

  // The loop holds what the walk must get through: chunk seams (every
  // fourth slice), a tunnel, a crest, a slope and the crossing.
  int32_t enclosed = 0;
  // The high four bits of sides hold the value compared here; the 40 slices it picks out match the
  // tunnel from 435 to 474.
  for (const auto& s : t.slices) enclosed += ((s.sides >> 4) == 2);
  EXPECT_EQ(enclosed, 40);
  // Other tests take crossings().at(0) as the one place where the two roads meet.
  ASSERT_EQ(t.crossings().size(), 1u);

  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const std::vector<Sample> got = follow(t, forward, BW_StreamStep);
    const std::vector<Sample> want = expected(t, forward);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      // Slice, state and row are compared first so that a failure names the field that went wrong;
      // the whole comparison then adds chunk, corners and surface kind.
      ASSERT_EQ(got[i].slice, want[i].slice) << "sample " << i;
      ASSERT_EQ(got[i].state, want[i].state) << "slice " << want[i].slice;
      ASSERT_EQ(got[i].rowIndex, want[i].rowIndex) << "slice " << want[i].slice;
      ASSERT_TRUE(got[i] == want[i]) << "slice " << want[i].slice;
    }
  }
}

TEST_F(TrackerTest, ResultsDoNotDependOnWhatTheCacheHolds) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));

  BW_ResetWorld();
  const std::vector<Sample> streamed = follow(t, true, BW_StreamStep);

  // Without this reset the second walk would begin with the chunks the first one had streamed in,
  // and would not show what the tracker does by itself.
  BW_ResetWorld();
  const std::vector<Sample> unstreamed = follow(t, true);

  // A cache whose 100 slots all hold chunks that are wanted and current:
  // nothing can be evicted, so most chunks the tracker needs never come in.
  BW_ResetWorld();
  // The flags are set again after each load, before the next one asks for a slot. If that waited
  // until the loop ended, a later load could push out a chunk that was not yet marked.
  for (int32_t n = 0; n <= BW_LastChunk(); n++) {
    BW_LoadChunk(n);
    for (int32_t c = 0; c < kBW_Chunks; c++)
      if (gChunkList->chunkFlags[c] & BW_RESIDENT) gChunkList->chunkFlags[c] |= BW_CURRENT | BW_WANTED;
  }
  int32_t resident = 0;
  // Adds up the answers as ones, so the sum equals the slot count only when the cache is full.
  for (int32_t c = 0; c < kBW_Chunks; c++) resident += BW_ChunkResident(c);
  ASSERT_EQ(resident, kBW_Slots);
  TrackTracker probe;
  // At four slices a chunk, slice 600 lies in chunk 150, which is asked for long after the 100
  // slots have filled.
  BW_InitTracker(600, &probe);
  BW_UpdateTracker(t.rowPoint(600, 1, kFixOne / 2, kFixOne / 2), &probe, 1);
  EXPECT_EQ(probe.slot, -1);  // its chunk could not come in
  EXPECT_EQ(probe.state, BW_TRACKER_POLY);
  // There is no reset before this walk: it needs the full cache and the flags set above.
  const std::vector<Sample> starved = follow(t, true);

  // The first two lines show that the three walks agree with each other, and the last ties them to
  // the builder, so a mistake common to all three would still be noticed.
  EXPECT_TRUE(streamed == unstreamed);
  EXPECT_TRUE(streamed == starved);
  EXPECT_TRUE(streamed == expected(t, true));
}

TEST_F(TrackerTest, TurnsOntoTheOtherRoadAtTheCrossingThroughItsLinks) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  // s is the crossing's slice on the first road and x its slice on the second. They lie far apart
  // in slice number although they meet on the ground.
  const auto [s, x] = t.crossings().at(0);
  const int32_t n = t.sliceCount();

  // The rows at the crossing link to the other road.
  const int32_t link = Stm_I16(BW_SliceRow(s) + 4);
  EXPECT_LE(std::abs(link - x), 4);

  TrackTracker tr;
  BW_InitTracker(s - 10, &tr);
  // Comes up to the crossing one slice at a time, and asserts at each step because the next update
  // starts from the slice found by this one.
  for (int32_t k = s - 10; k <= s; k++) {
    BW_UpdateTracker(t.rowPoint(k, 1, kFixOne / 2, kFixOne / 2), &tr, 1);
    ASSERT_EQ(tr.slice, k);
  }
  // Straight over the crossing on the first road...
  for (int32_t k = s; k <= s + 6; k++) {
    BW_UpdateTracker(t.rowPoint(k, 2, kFixOne / 4, kFixOne / 2), &tr, 1);
    ASSERT_EQ(tr.slice, k);
    ASSERT_EQ(tr.state, BW_TRACKER_POLY);
  }
  // ...then back to it and off along the second road, beyond the first
  // road's edge.
  BW_UpdateTracker(t.rowPoint(s, 1, kFixOne / 4, kFixOne / 2), &tr, 1);
  ASSERT_EQ(tr.slice, s);
  // Starting at 3 puts the first point clear of the crossing, so the tracker has to go from s to x
  // + 3 in one update. Stepping through the neighbours of s would stay on the first road.
  for (int32_t k = 3; k <= 12; k++) {
    const int32_t want = wrapped(x + k, n);
    BW_UpdateTracker(t.sidePoint(want, kFixOne / 4, 0), &tr, 1);
    ASSERT_EQ(tr.slice, want) << "step " << k;
    ASSERT_EQ(tr.state, BW_TRACKER_POLY);
  }
}

TEST_F(TrackerTest, LinkSlicesChooseTheNearerLinkAndRestoreWhenNeitherHolds) {
  trackbuilder::TrackDesc d = trackbuilder::figureEight(5);
  // With automatic links off, the rows hold just the links each case gives them. The base track is
  // built only to learn where the crossing is; it is not loaded.
  d.autoLinks = false;
  const BuiltTrack base = trackbuilder::build(d);
  const auto [s, x] = base.crossings().at(0);
  const int32_t n = base.sliceCount();
  // far1 and far2 are 30 slices either way along the first road, so they are valid slices that
  // lead away from the target.
  const int16_t X = int16_t(x), far1 = int16_t(wrapped(s + 30, n)), far2 = int16_t(wrapped(s - 30, n));
  struct Case {
    const char* name;
    int16_t a, b;
    bool found;
  } cases[] = {
      {"no links", -1, -1, false}, {"A only", X, -1, true},     {"B only", -1, X, true},
      {"B nearer", far1, X, true}, {"A nearer", X, far1, true}, {"both on the wrong road", far2, far1, false},
  };
  const int32_t target = wrapped(x + 6, n);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The description is shared by the cases, so the links of the one before must go first.
    d.links.clear();
    // Thirteen slices around the crossing carry the same pair of links, so it does not matter on
    // which of them the walk stops.
    for (int32_t k = s - 6; k <= s + 6; k++) d.links.push_back({wrapped(k, n), c.a, c.b});
    const BuiltTrack t = trackbuilder::build(d);
    ASSERT_TRUE(load(t));
    TrackTracker tr;
    // Starts two slices before the first linked row, so the tracker must first walk up to the
    // links before it can use one.
    BW_InitTracker(s - 8, &tr);
    BW_UpdateTracker(t.rowPoint(s - 8, 1, kFixOne / 2, kFixOne / 2), &tr, 1);
    const FixVec p = t.sidePoint(target, kFixOne / 4, 0);
    BW_UpdateTracker(p, &tr, 1);
    if (c.found) {
      EXPECT_EQ(tr.slice, target);
      EXPECT_EQ(tr.state, BW_TRACKER_POLY);
    } else {
      // When neither link helps, the tracker goes back to where the walk ended near the crossing.
      // It keeps a row there but no polygon, and the road attribute reads 1.
      EXPECT_LE(std::abs(tr.slice - s), 2);
      EXPECT_EQ(tr.state, BW_TRACKER_NOPOLY);
      EXPECT_EQ(tr.polygon, nullptr);
      EXPECT_EQ(tr.rowIndex, -1);
      EXPECT_NE(tr.row, nullptr);
      EXPECT_EQ(BW_GetRoadAttr(&tr, 1), 1);
      EXPECT_EQ(tr.precise, -1);
    }
    // The next case loads another track, and the fixture's TearDown frees only once, after the
    // last of them.
    BW_FreeTrack();
  }
}

TEST_F(TrackerTest, APointJustOffTheRoadIsTakenAnEighthOfTheWayIn) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  const int32_t s = 240;  // on the first straight, away from the crossing
  const FixVec c = t.slices[s].point;
  // A point 9 units out moves in by an eighth to about 7.875 and lands on an edge polygon, number
  // 0 on the right and the last one on the left. From 30 units it only comes to about 26.25, still
  // off the road.
  struct Case {
    Fixed lateral;
    int32_t state, rowIndex;
  } cases[] = {
      {9 * kFixOne, BW_TRACKER_POLY, 0},
      {-9 * kFixOne, BW_TRACKER_POLY, t.rowPolygons - 1},
      {30 * kFixOne, BW_TRACKER_NOPOLY, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lateral >> 16);
    TrackTracker tr;
    BW_InitTracker(s, &tr);
    const FixVec p = t.sidePoint(s, kFixOne / 4, k.lateral);
    BW_UpdateTracker(p, &tr, 1);
    EXPECT_EQ(tr.slice, s);
    EXPECT_EQ(tr.state, k.state);
    EXPECT_EQ(tr.rowIndex, k.rowIndex);
    // The tracker keeps the moved point.
    const FixVec moved = {p.x + ((c.x - p.x) >> 3), p.y, p.z + ((c.z - p.z) >> 3)};
    EXPECT_TRUE(same(tr.point, moved));
  }
}

TEST_F(TrackerTest, PointsOnCornersAndEdgesCountAsOnThePolygon) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  // Slices 236 and 239 are the first and last of chunk 59 (4 * 59 = 236), so corners at both ends
  // of a chunk are tried.
  for (int32_t s : {236, 239, 243}) {  // 239: its far corners are the next chunk's seam
    for (int32_t p = 0; p < t.rowPolygons; p++) {
      FixVec c[4];
      t.rowCorners(s, p, c);
      for (int32_t k = 0; k < 4; k++) {
        TrackTracker tr;
        BW_InitTracker(s, &tr);
        BW_UpdateTracker(c[k], &tr, 1);
        SCOPED_TRACE(testing::Message() << "slice " << s << " polygon " << p << " corner " << k);
        EXPECT_EQ(tr.state, BW_TRACKER_POLY);
        EXPECT_TRUE(same(tr.point, c[k]));  // found as given, not moved
        // Neighbouring polygons share corners, and the test does not fix which of them wins; the
        // polygon found must only have this point among its four corners.
        EXPECT_TRUE(std::any_of(tr.corners, tr.corners + 4, [&](const FixVec& v) { return same(v, c[k]); }));
      }
    }
  }

  // On the right road edge between corners 1 and 2 of polygon 0: a point of
  // the 1/1024 grid the edge test works on, exactly on the edge.
  int32_t tested = 0;
  for (int32_t s = 230; s < 260 && tested < 3; s++) {
    FixVec c[4];
    t.rowCorners(s, 0, c);
    const FixVec c0 = t.chunks[size_t(t.slices[size_t(s)].chunk)].centre;
    // The two shifts drop ten bits, so one grid step is 1024 raw units, counted from the chunk's
    // centre. Multiplying by 1024 below turns a grid point back into a world point without loss.
    auto grid = [&](Fixed v, Fixed o) { return ((int64_t(v) - o) >> 8) >> 2; };
    const int64_t ax = grid(c[1].x, c0.x), az = grid(c[1].z, c0.z);
    const int64_t bx = grid(c[2].x, c0.x), bz = grid(c[2].z, c0.z);
    // The greatest common divisor tells how many equal whole-number steps fit along the edge. For
    // a difference of (6, 4) it is 2, and one step of (3, 2) lands exactly on the line between the
    // ends. With 1 there is no grid point between them, so the slice is skipped.
    const int64_t g = std::gcd(std::abs(bx - ax), std::abs(bz - az));
    if (g < 2) continue;
    const int64_t lx = ax + (bx - ax) / g, lz = az + (bz - az) / g;
    const FixVec p = {Fixed(c0.x + lx * 1024), c[1].y, Fixed(c0.z + lz * 1024)};
    TrackTracker tr;
    BW_InitTracker(s, &tr);
    BW_UpdateTracker(p, &tr, 1);
    EXPECT_EQ(tr.state, BW_TRACKER_POLY) << "slice " << s;
    EXPECT_TRUE(same(tr.point, p)) << "slice " << s;
    EXPECT_EQ(tr.rowIndex, 0);
    // A sixteenth of a unit further out is off the road: only the moved
    // point finds it.
    const FixVec r = t.slices[size_t(s)].right;
    // 4096 raw units are a sixteenth of 65536. The sign of the right vector's x decides which way
    // is outward.
    const FixVec out = {p.x + (r.x > 0 ? 4096 : -4096), p.y, p.z};
    BW_InitTracker(s, &tr);
    BW_UpdateTracker(out, &tr, 1);
    EXPECT_FALSE(same(tr.point, out)) << "slice " << s;
    tested++;
  }
  // Makes sure the search found three usable edges, since a loop that skipped every slice would
  // otherwise pass without testing anything.
  EXPECT_EQ(tested, 3);
}

TEST_F(TrackerTest, APolygonOfKind14IsNeverTheRoad) {
  trackbuilder::TrackDesc d = trackbuilder::figureEight(5);
  // Marks polygon 1 of slice 240 alone. The checks below then show that its neighbour in the row
  // and the same lane one slice on still count as road, and that the same tracker recovers.
  d.surfaceMarks.push_back({240, 1, 14});
  const BuiltTrack t = trackbuilder::build(d);
  ASSERT_TRUE(load(t));
  TrackTracker tr;
  BW_InitTracker(240, &tr);
  BW_UpdateTracker(t.rowPoint(240, 1, kFixOne / 2, kFixOne / 2), &tr, 1);
  EXPECT_EQ(tr.state, BW_TRACKER_NOPOLY);
  EXPECT_EQ(BW_GetRoadAttr(&tr, 0), 1);
  BW_UpdateTracker(t.rowPoint(240, 0, kFixOne / 2, kFixOne / 2), &tr, 1);
  EXPECT_EQ(tr.state, BW_TRACKER_POLY);
  EXPECT_EQ(tr.rowIndex, 0);
  BW_UpdateTracker(t.rowPoint(241, 1, kFixOne / 2, kFixOne / 2), &tr, 1);
  EXPECT_EQ(tr.rowIndex, 1);
  EXPECT_EQ(BW_GetRoadAttr(&tr, 0), d.surfaceKind);
}

TEST_F(TrackerTest, TheEveryEighthSliceSearchRunsOnlyBeyond128Units) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  const auto [s, x] = t.crossings().at(0);
  const int32_t n = t.sliceCount();
  // Points along the second road, straight out from the first road's
  // crossing slice: the walk from there goes nowhere, however near the
  // second road is.
  for (int32_t k : {30, 33}) {
    const int32_t near = wrapped(x + k, n);
    const FixVec p = t.slices[size_t(near)].point;
    const int64_t d = planar(p, t.slices[size_t(s)].point);
    // Slice s must be nearer to the point than both of its neighbours, otherwise the walk along
    // the first road would leave s and the test would prove nothing about the search.
    ASSERT_LT(planar(p, t.slices[size_t(s)].point), planar(p, t.slices[size_t(s + 1)].point));
    ASSERT_LT(planar(p, t.slices[size_t(s)].point), planar(p, t.slices[size_t(s - 1)].point));
    TrackTracker tr;
    BW_InitTracker(s, &tr);
    const int32_t changed = BW_UpdateTracker(p, &tr, 0);
    // The points are meant to lie clearly on one side of the limit: below 125 units the walk's
    // answer must stand, and the other branch insists on more than 129. Rounding near 128
    // therefore cannot decide the outcome.
    if (d < int64_t(125 * 256) * (125 * 256)) {
      EXPECT_EQ(tr.slice, s) << "at 120 units the walk result stands";
      EXPECT_EQ(changed, 0);
    } else {
      ASSERT_GT(d, int64_t(129 * 256) * (129 * 256));
      EXPECT_EQ(tr.slice, near) << "beyond 128 units the search finds the second road";
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(tr.moved, 1);
    }
    EXPECT_EQ(tr.state, BW_TRACKER_NOPOLY);
    EXPECT_EQ(tr.chunk, t.slices[size_t(tr.slice)].chunk);
  }
  // A tracker that was never placed finds its slice too.
  TrackTracker tr;
  // Slice -1 stands for no place at all, so there is no slice to walk from.
  BW_InitTracker(-1, &tr);
  BW_UpdateTracker(t.rowPoint(100, 1, kFixOne / 2, kFixOne / 2), &tr, 1);
  EXPECT_EQ(tr.slice, 100);
}

TEST_F(TrackerTest, TracksideObjectsOfTheTrackersChunk) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  TrackTracker tr;
  BW_InitTracker(250, &tr);
  BW_UpdateTracker(t.rowPoint(250, 0, kFixOne / 2, kFixOne / 2), &tr, 1);
  // Slice 250 divided by four slices a chunk gives chunk 62, one of the chunks that carry objects.
  ASSERT_EQ(tr.chunk, 62);
  ASSERT_EQ(BW_CountTracksideObjects(&tr), 2);
  FixVec pos;
  Fixed radius;
  ASSERT_EQ(BW_GetTracksideObject(&tr, 0, &pos, &radius), 0);
  const auto& s = t.slices[250];
  EXPECT_EQ(pos.x, s.point.x + fixmul(10 * kFixOne, s.right.x));
  EXPECT_EQ(pos.z, s.point.z + fixmul(10 * kFixOne, s.right.z));
  EXPECT_EQ(radius, kFixOne / 2);
  EXPECT_EQ(BW_TracksideObjectKind(&tr, 0), 2);
  EXPECT_EQ(BW_TracksideObjectKind(&tr, 1), 1);
  EXPECT_EQ(BW_TracksideObjectState(&tr, 1), 1);
  // With two objects the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(BW_GetTracksideObject(&tr, 2, &pos, &radius), -1);
  EXPECT_EQ(BW_GetTracksideObject(&tr, -1, &pos, &radius), -1);
  // A chunk without objects has none to give (and says so).
  BW_UpdateTracker(t.rowPoint(10, 0, kFixOne / 2, kFixOne / 2), &tr, 1);
  EXPECT_EQ(BW_CountTracksideObjects(&tr), 0);
  EXPECT_EQ(BW_GetTracksideObject(&tr, 0, &pos, &radius), -1);
}

TEST_F(TrackerTest, MusicSectionAheadByVelocityAndDirection) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  // Finds the segment holding a slice by adding up segment lengths, as a check that does not use
  // the loaded track.
  auto musicOf = [&](int32_t s) {
    int32_t first = 0;
    for (const auto& seg : t.desc.segments) {
      if (s < first + seg.slices) return int32_t(seg.music);
      first += seg.slices;
    }
    return -1;
  };
  const int32_t n = t.sliceCount();
  struct Case {
    int32_t slice;
    FixVec v;
    int32_t wrongWay, backward, ahead;
  } cases[] = {
      {0, {150 * kFixOne, 0, 0}, 0, 0, 100},  // at most 100 slices
      {0, {-90 * kFixOne, 0, 60 * kFixOne}, 0, 0, 100},
      {200, {3 * kFixOne, 0, -4 * kFixOne - 1}, 0, 0, 7},  // whole units only
      {200, {40 * kFixOne, 5 * kFixOne, 0}, 0, 0, 40},     // height does not count
      {50, {80 * kFixOne, 0, 0}, 1, 0, -80},
      {50, {80 * kFixOne, 0, 0}, 0, 1, -80},
      {600, {90 * kFixOne, 0, 0}, 0, 0, 90},  // wraps
  };
  for (const Case& c : cases) {
    GameSetup_gData.BACKWARD = c.backward;
    EXPECT_EQ(BW_GetMusicSectionAhead(c.slice, c.v, c.wrongWay), musicOf(wrapped(c.slice + c.ahead, n)))
        << "slice " << c.slice << " ahead " << c.ahead;
  }
}

TEST_F(TrackerTest, TunnelAndEnclosedSliceQueries) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  // The tunnel is slices 435..474.
  struct Case {
    int32_t slice, wrongWay, inTunnel, enclosed;
  } cases[] = {
      {443, 0, 1, 1}, {442, 0, 0, 1}, {434, 0, 0, 0}, {482, 0, 1, 0},
      {483, 0, 0, 0}, {427, 1, 1, 0}, {426, 1, 0, 0}, {474, 1, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BW_CarInTunnel(c.slice, c.wrongWay), c.inTunnel) << c.slice;
    EXPECT_EQ(BW_IsCarSliceEnclosed(c.slice), c.enclosed) << c.slice;
  }
  // The camera: two slices ahead of the view slice, or behind when it looks
  // back.
  BW_View view{BW_VIEW_MAIN, t.slices[432].point, t.slices[432].forward};
  // Looking along the slices, 432 + 2 = 434 is still outside and 433 + 2 = 435 is the first tunnel
  // slice.
  BW_gViewSlice = 432;
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 0);
  BW_gViewSlice = 433;
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 1);
  view.direction = {-view.direction.x, -view.direction.y, -view.direction.z};
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 0);
  // On a backward track "against" means along the slices.
  GameSetup_gData.BACKWARD = 1;
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 1);
  BW_gViewSlice = 477;
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 0);
  view.direction = t.slices[477].forward;
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 0);
  // Here the view looks forward on a backward track, so the slice tested lies behind: 476 - 2 =
  // 474 is the last one in the tunnel, while 477 - 2 = 475 was past it.
  BW_gViewSlice = 476;
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 1);
}

TEST(TrackerSlices, CameraTunnelTestOnTrackZeroDependsOnTheSideOfTheRoad) {
  MemScope mem;
  trackbuilder::TrackDesc d;
  d.number = 0;
  d.slicesPerChunk = 5;
  d.autoLinks = false;
  // Four segments of 325 slices make 1300, enough to reach the slices near 1270 that are asked
  // about below.
  for (int i = 0; i < 4; i++) d.segments.push_back({325, 0x4000, trackbuilder::Profile::flat, 0, 1, 1, 0, 50});
  const BuiltTrack t = trackbuilder::build(d);
  ASSERT_EQ(BW_LoadCollectionsMemory(t.collection.data(), int32_t(t.collection.size()), "Tr00.col"), 1);
  const int32_t savedTrack = gWorldTrackType;
  gWorldTrackType = 0;
  struct Case {
    int32_t slice, left, right;
  } cases[] = {{1232, 0, 0}, {1233, 1, 0}, {1250, 1, 0}, {1269, 1, 0}, {1270, 0, 0}};
  for (const Case& c : cases) {
    const auto& s = t.slices[size_t(c.slice)];
    for (int side : {-1, 1}) {
      const FixVec pos = {s.point.x + side * fixmul(3 * kFixOne, s.right.x), s.point.y,
                          s.point.z + side * fixmul(3 * kFixOne, s.right.z)};
      BW_View view{BW_VIEW_MAIN, pos, s.forward};
      // The function looks two slices ahead, so the view is set two back and the case names the
      // slice that is really tested.
      BW_gViewSlice = c.slice - 2;
      EXPECT_EQ(BW_TunnelAheadOfCamera(&view), side < 0 ? c.left : c.right) << c.slice << " side " << side;
    }
  }
  gWorldTrackType = 1;  // other tracks: no side test
  BW_View view{BW_VIEW_MAIN, t.slices[1250].point, t.slices[1250].forward};
  view.position.x -= 3 * kFixOne;
  BW_gViewSlice = 1248;
  EXPECT_EQ(BW_TunnelAheadOfCamera(&view), 0);
  // This test has no fixture to put globals back, so it does so itself, and frees the collections
  // before mem ends the memory manager.
  gWorldTrackType = savedTrack;
  BW_gViewSlice = 0;
  BW_FreeCollections();
}

TEST_F(TrackerTest, TrackCameraSpotsSitOnMultiplesOfTheSpacing) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  BW_SetTrackCameraSpacing(3 * kFixOne, 30);
  struct Case {
    int32_t slice, spot;
  } cases[] = {{0, 0}, {14, 0}, {15, 30}, {44, 30}, {45, 60}, {628, 630}, {629, 0}, {643, 0}};
  for (const Case& c : cases) {
    for (int32_t right : {0, 1}) {
      TrackTracker tr;
      BW_InitTracker(c.slice, &tr);
      FixVec out;
      ASSERT_EQ(BW_GetTrackCameraSpot(&tr, &out, right), c.spot) << c.slice;
      // Half the lanes' width out to the side, 3.0 up, from the bytes of
      // the slice record.
      const auto& s = t.slices[size_t(c.spot)];
      // This comes to 262144, or 4.0 units either way. The vectors are stored as signed bytes, and
      // times 512 they become fixed point: 127 gives 65024, just under 1.0, so the full-precision
      // vectors would not match exactly.
      const Fixed across = (right ? 1 : -1) * 2 * 8 * 32768 / 2;
      const FixVec want = {s.point.x + fixmul(across, s.rightb[0] * 512) + fixmul(3 * kFixOne, s.upb[0] * 512),
                           s.point.y + fixmul(across, s.rightb[1] * 512) + fixmul(3 * kFixOne, s.upb[1] * 512),
                           s.point.z + fixmul(across, s.rightb[2] * 512) + fixmul(3 * kFixOne, s.upb[2] * 512)};
      EXPECT_TRUE(same(out, want)) << c.slice << " right " << right;
    }
  }
  // The fixture's TearDown does not touch the spacing, so it is set back here for the tests that
  // follow.
  BW_SetTrackCameraSpacing(0, 1);
}

TEST_F(TrackerTest, LevelOfDetailBandsFromThePresetRadii) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  BW_SelectDetailLevel(0);  // near 110, far 150
  const FixVec o = {0, 0, 0};
  BW_View main{BW_VIEW_MAIN, o, {0, 0, kFixOne}};
  BW_View mirror{BW_VIEW_MIRROR, o, {0, 0, kFixOne}};
  struct Case {
    Fixed dz;
    int32_t band;
  } cases[] = {{100 * kFixOne, 2}, {110 * kFixOne, 2}, {111 * kFixOne, 1}, {150 * kFixOne, 1}, {151 * kFixOne, 0}};
  for (const Case& c : cases) {
    const int64_t d = BW_DistanceSq(o, {0, 0, c.dz});
    EXPECT_EQ(BW_LodBand(&main, d), c.band) << (c.dz >> 16);
    EXPECT_EQ(BW_LodBand(&mirror, d), 0);
  }
  // 4 (dx^2 + dz^2) in whole units squared.
  EXPECT_EQ(BW_DistanceSq(o, {30 * kFixOne, 5 * kFixOne, 40 * kFixOne}), 4 * (30 * 30 + 40 * 40));
  // Points far apart do not wrap.
  const int64_t q = (int64_t(INT32_MIN) - INT32_MAX) >> 12;
  EXPECT_EQ(BW_DistanceSq({INT32_MIN, 0, INT32_MIN}, {INT32_MAX, 0, INT32_MAX}), 2 * ((q * q) >> 6));
}

}  // namespace
