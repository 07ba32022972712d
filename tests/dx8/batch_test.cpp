// Batching: consecutive list primitives of one kind and state go to the
// device as one draw call; a state change, a strip or an overflow of the
// list or the vertex buffer ends a batch. Counted at the 3D core.
#include <functional>
#include <vector>

#include "tests/dx8/host.h"

using namespace dx8test;

namespace {

const Api& A() { return host().api; }

struct Dx8Batch : ::testing::Test {
  BraxelVertex t[3] = {V(10, 10, 0xFFFF0000), V(20, 10, 0xFFFF0000), V(10, 20, 0xFFFF0000)};
  BraxelVertex l[2] = {V(10, 30, 0xFF00FF00), V(40, 30, 0xFF00FF00)};
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    A().window(2);
    A().setstate(BRAXEL_CULL, 0);
    A().flushwindow();
  }
  // Draw calls the block makes, the closing flush included.
  template <typename F>
  uint64_t calls(F&& f) {
    uint64_t before = DrawCalls();
    f();
    A().flushwindow();
    return DrawCalls() - before;
  }
};

}  // namespace

TEST_F(Dx8Batch, SameStateConsecutivePrimitivesMakeOneDrawCall) {
  BraxelVertex q[4] = {V(0, 0, ~0u), V(8, 0, ~0u), V(8, 8, ~0u), V(0, 8, ~0u)};
  struct Case {
    const char* what;
    std::function<void()> draws;
    uint64_t expect;
  };
  Case cases[] = {
      {"100 triangles", [&] { for (int i = 0; i < 100; i++) A().drawtri(&t[0], &t[1], &t[2]); }, 1},
      {"triangles, quads and meshes merge",
       [&] {
         A().drawtri(&t[0], &t[1], &t[2]);
         A().drawquad(&q[0], &q[1], &q[2], &q[3]);
         A().drawquadmesh(1, q, nullptr);
         A().drawtrimesh(1, t, nullptr);
       },
       1},
      {"100 lines", [&] { for (int i = 0; i < 100; i++) A().drawline(&l[0], &l[1]); }, 1},
      {"100 points", [&] { for (int i = 0; i < 100; i++) A().drawpoint(&l[0]); }, 1},
      {"alternating kinds", [&] { for (int i = 0; i < 5; i++) A().drawtri(&t[0], &t[1], &t[2]), A().drawline(&l[0], &l[1]); }, 10},
      {"a state change between", [&] {
         A().drawtri(&t[0], &t[1], &t[2]);
         A().setstate(BRAXEL_ALPHA, 1);
         A().drawtri(&t[0], &t[1], &t[2]);
         A().setstate(BRAXEL_ALPHA, 0);
       }, 2},
      {"strips never merge", [&] { for (int i = 0; i < 3; i++) A().drawtristrip(1, t, nullptr); }, 3},
      {"culled triangles add nothing", [&] {
         A().setstate(BRAXEL_CULL, 2);
         A().drawtri(&t[0], &t[1], &t[2]);
         A().setstate(BRAXEL_CULL, 0);
       }, 0},
  };
  for (Case& c : cases) EXPECT_EQ(calls(c.draws), c.expect) << c.what;
}

TEST_F(Dx8Batch, AFullListOrBufferIsSubmittedBeforeTheNextPrimitive) {
  // 65535 vertices fill the buffer: 21845 triangles, then one more.
  // The buffer starts empty after a mode switch; submitted vertices stay
  // in it until it overflows.
  uint64_t before = DrawCalls();
  for (int i = 0; i < 21845; i++) A().drawtri(&t[0], &t[1], &t[2]);
  EXPECT_EQ(DrawCalls(), before);
  A().drawtri(&t[0], &t[1], &t[2]);
  EXPECT_EQ(DrawCalls(), before + 1);
  A().flushwindow();
  EXPECT_EQ(DrawCalls(), before + 2);
  // 10000 entries of alternating triangles and lines fill the list; the
  // next primitive submits them first.
  before = DrawCalls();
  for (int i = 0; i < 5000; i++) A().drawtri(&t[0], &t[1], &t[2]), A().drawline(&l[0], &l[1]);
  EXPECT_EQ(DrawCalls(), before);
  A().drawtri(&t[0], &t[1], &t[2]);
  EXPECT_EQ(DrawCalls(), before + 10000);
  A().flushwindow();
  EXPECT_EQ(DrawCalls(), before + 10001);
  // What was drawn after the restart is right.
  A().clearwindow();
  A().drawtri(&t[0], &t[1], &t[2]);
  A().flushwindow();
  EXPECT_EQ(Read().rgb(12, 12), 0xFF0000u);
}

TEST_F(Dx8Batch, CountsAndIndicesOutsideWhatCanBeDrawnAreRefused) {
  std::vector<BraxelVertex> many(8, t[0]);
  const int8_t negative[3] = {0, 1, static_cast<int8_t>(200)};  // 200 reads as -56
  struct Case {
    const char* what;
    std::function<void()> draws;
  };
  Case cases[] = {
      {"mesh count 0", [&] { A().drawtrimesh(0, t, nullptr); }},
      {"negative mesh count", [&] { A().drawquadmesh(-5, t, nullptr); }},
      {"strip count 0", [&] { A().drawtristrip(0, t, nullptr); }},
      {"fan count -1", [&] { A().drawtrifan(-1, t, nullptr); }},
      {"strip beyond the buffer", [&] { A().drawtristrip(70000, many.data(), nullptr); }},
      {"odd line strip", [&] { A().drawlinestrip(3, t, nullptr); }},
      {"line strip of 1", [&] { A().drawlinestrip(1, t, nullptr); }},
      {"null vertices", [&] { A().drawtrimesh(4, nullptr, nullptr); }},
      {"null pointers", [&] { A().drawtri(nullptr, &t[1], &t[2]); A().drawsprite(&t[0], nullptr); }},
      {"negative index",
       [&] {
         A().setstate(BRAXEL_INDEXSIZE, 1);
         A().drawtrimesh(1, t, negative);
         A().setstate(BRAXEL_INDEXSIZE, 4);
       }},
      {"sprite mesh without a list", [&] { A().drawspritemesh(2, t, nullptr); }},
  };
  for (Case& c : cases) EXPECT_EQ(calls(c.draws), 0u) << c.what;
  // An even line strip of 4 is 4 lines over 5 vertices.
  BraxelVertex s[5] = {V(0, 100.5f, ~0u), V(10, 100.5f, ~0u), V(20, 100.5f, ~0u), V(30, 100.5f, ~0u),
                       V(40, 100.5f, ~0u)};
  A().clearwindow();
  EXPECT_EQ(calls([&] { A().drawlinestrip(4, s, nullptr); }), 1u);
  Picture p = Read();
  EXPECT_EQ(p.rgb(35, 100), 0xFFFFFFu);
  EXPECT_EQ(p.rgb(45, 100), 0u);
}

TEST_F(Dx8Batch, TheDrawPrimitiveRecordDrawsAtOnce) {
  BraxelVertex v[4] = {V(0, 0, 0xFF0000FF), V(16, 0, 0xFF0000FF), V(0, 16, 0xFF0000FF), V(16, 16, 0xFF0000FF)};
  uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
  BraxelPrimitive strip{5, 0x1C4, v, 4, nullptr, 0};
  BraxelPrimitive indexed{4, 0x1C4, v, 4, idx, 3};
  EXPECT_EQ(A().setstate(BRAXEL_DRAWPRIMITIVE, reinterpret_cast<intptr_t>(&strip)), 0);  // no stride yet
  ASSERT_EQ(A().setstate(BRAXEL_PRIMITIVESTRIDE, 32), 1);
  A().clearwindow();
  uint64_t before = DrawCalls();
  EXPECT_EQ(A().setstate(BRAXEL_DRAWPRIMITIVE, reinterpret_cast<intptr_t>(&strip)), 1);
  EXPECT_EQ(DrawCalls(), before + 1);  // not batched
  EXPECT_EQ(A().setstate(BRAXEL_DRAWPRIMITIVE, reinterpret_cast<intptr_t>(&indexed)), 1);
  A().flushwindow();
  EXPECT_EQ(Read().rgb(8, 8), 0x0000FFu);
  // Refused records.
  uint16_t far[3] = {0, 1, 9};
  BraxelPrimitive bad[] = {{0, 0x1C4, v, 4, nullptr, 0}, {7, 0x1C4, v, 4, nullptr, 0}, {4, 0, v, 3, nullptr, 0},
                           {4, 0x1C4, nullptr, 3, nullptr, 0}, {4, 0x1C4, v, 0, nullptr, 0},
                           {4, 0x1C4, v, 3, far, 3},  // an index past the highest
                           {4, 0x123, v, 3, nullptr, 0}};
  for (BraxelPrimitive& b : bad) EXPECT_EQ(A().setstate(BRAXEL_DRAWPRIMITIVE, reinterpret_cast<intptr_t>(&b)), 0);
  EXPECT_EQ(A().setstate(BRAXEL_DRAWPRIMITIVE, 0), 0);
}
