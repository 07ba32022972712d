/*
 * Sorts packets by depth into buckets, each a linked list with a head and a tail, and joins them
 * into one drawing list. Risk_Alloc comes first; without its buffers pushes are dropped and
 * Risk_Link gives an empty list. Linking rewrites the tails' next pointers but leaves the heads,
 * so Risk_Clear must run before the next set of pushes.
 */
#include "game/braxel/depthsort.h"

#include "lib/sys/mem.h"

namespace {

struct Buckets {
  PrimPacket** head;
  PrimPacket** tail;
};
Buckets gRisk = {nullptr, nullptr};

// Ten units in 16.16, added so that depths down to -10 still find a bucket.
constexpr int64_t kTen = 10 * 65536;

int64_t averageDepth(ViewVertex* const v[4]) {
  return (Risk_Depth(*v[0]) + Risk_Depth(*v[1]) + Risk_Depth(*v[2]) + Risk_Depth(*v[3])) >> 2;
}

bool outsideWedge(ViewVertex* const v[4]) {
  for (int32_t i = 0; i < 4; i++) {
    // Widened before negating, since the lowest 32-bit value has no positive counterpart. A vertex
    // with |x| equal to z counts as inside.
    const int64_t x = v[i]->x < 0 ? -int64_t(v[i]->x) : int64_t(v[i]->x);
    if (x <= v[i]->z) return false;
  }
  return true;
}

}  // namespace

void Risk_Alloc() {
  if (gRisk.head) return;
  gRisk.head = static_cast<PrimPacket**>(allocmem("Head z sorting buffers", Risk_kBuckets * sizeof(PrimPacket*), 0));
  gRisk.tail = static_cast<PrimPacket**>(allocmem("Tail z sorting buffers", Risk_kBuckets * sizeof(PrimPacket*), 0));
  // Both buffers exist or neither does, which is why the other functions test only head.
  if (!gRisk.head || !gRisk.tail) {
    Risk_Free();
    return;
  }
  Risk_Clear();
}

void Risk_Free() {
  if (gRisk.head) freemem(gRisk.head);
  if (gRisk.tail) freemem(gRisk.tail);
  gRisk = {nullptr, nullptr};
}

int32_t Risk_Allocated() { return gRisk.head ? 1 : 0; }

void Risk_Clear() {
  if (!gRisk.head) return;
  for (int32_t i = 0; i < Risk_kBuckets; i++) gRisk.head[i] = nullptr;
}

void Risk_Link(RenderNodeList* out) {
  RenderNodeList list = {nullptr, nullptr};
  if (gRisk.head) {
    for (int32_t i = 0; i < Risk_kBuckets; i++) {
      PrimPacket* h = gRisk.head[i];
      if (!h) continue;
      // Walking from near to far and putting each bucket in front leaves the farthest first. With
      // buckets 2 and 7 filled, 7's tail is tied to 2's head, and 2's tail ends the list.
      gRisk.tail[i]->next = list.head;
      if (!list.head) list.tail = gRisk.tail[i];
      list.head = h;
    }
  }
  if (out) *out = list;
}

int32_t Risk_Index(int64_t depth, int32_t bias) {
  // Half units: depth 5.0 without bias gives (5 + 10) * 2 = 30. Biased depths from -10 up to just
  // under 610 fit.
  const int64_t i = (depth - bias + kTen) >> 15;
  return i < 0 || i >= Risk_kBuckets ? -1 : int32_t(i);
}

int32_t Risk_BucketOf(int32_t depth) { return int32_t((int64_t(depth) + kTen) >> 15); }

int64_t Risk_Depth(const ViewVertex& v) {
  const int32_t shift = v.depthShift < 0 ? 0 : (v.depthShift > 31 ? 31 : v.depthShift);
  // Multiplying instead of shifting keeps a negative z well defined.
  return int64_t(v.z) * (int64_t(1) << shift);
}

void Risk_PushIndex(int32_t index, PrimPacket* packet) {
  if (!gRisk.head || index < 0 || index >= Risk_kBuckets || !packet) return;
  if (!gRisk.head[index]) gRisk.tail[index] = packet;
  packet->next = gRisk.head[index];
  gRisk.head[index] = packet;
}

int32_t Risk_PushQuad(ViewVertex* const v[4], int32_t bias, PrimPacket* packet) {
  const int32_t i = Risk_Index(averageDepth(v), bias);
  if (i < 0 || !gRisk.head) return 0;
  Risk_PushIndex(i, packet);
  return 1;
}

int32_t Risk_PushChain(ViewVertex* const v[4], int32_t bias, PrimPacket* first, PrimPacket* last, int32_t test) {
  if (test && outsideWedge(v)) return 0;
  const int32_t i = Risk_Index(averageDepth(v), bias);
  if (i < 0 || !gRisk.head || !first || !last) return 0;
  if (!gRisk.head[i]) gRisk.tail[i] = last;
  // The chain must already be linked inside; only its last next pointer is rewritten.
  last->next = gRisk.head[i];
  gRisk.head[i] = first;
  return 1;
}

void Risk_PushList(RenderNodeList list, int32_t bias, int32_t test) {
  PrimPacket* p = list.head;
  while (p) {
    // Read before the push, which overwrites p->next. The walk stops at list.tail, whatever that
    // packet's next holds.
    PrimPacket* next = p == list.tail ? nullptr : p->next;
    // The cast is unchecked, so the list may hold polygon packets only.
    PrimPoly* poly = static_cast<PrimPoly*>(p);
    if (!(test && outsideWedge(poly->vertex))) Risk_PushQuad(poly->vertex, bias, p);
    p = next;
  }
}
