// The depth-sort buckets: the race draws its polygons far to near (a
// painter's algorithm) instead of relying on the driver's depth buffer.
//
// 1240 buckets of half a view unit each; a packet goes into the bucket of
// the average depth of its four vertices less a bias that a producer chooses
// for a class of polygons. Within a bucket the packet pushed last is drawn
// first.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"

enum { Risk_kBuckets = 1240 };

void Risk_Alloc();
void Risk_Free();
int32_t Risk_Allocated();
// All buckets empty (tails are left: a tail counts only under a head).
void Risk_Clear();
// The non-empty buckets linked far (1239) to near (0); the buckets stay.
void Risk_Link(RenderNodeList* out);
// The bucket of a 16.16 depth with bias b, or -1 outside 0..1239.
int32_t Risk_Index(int64_t depth, int32_t bias);
int32_t Risk_BucketOf(int32_t depth);
// The depth of a view vertex: its z shifted left by its depth shift.
int64_t Risk_Depth(const ViewVertex& v);
void Risk_PushIndex(int32_t index, PrimPacket* packet);
// 1 when pushed, 0 when dropped (outside the buckets).
int32_t Risk_PushQuad(ViewVertex* const v[4], int32_t bias, PrimPacket* packet);
// The chain first..last as one unit; with test set it is dropped when every
// vertex lies outside the 90-degree wedge (|x| > z).
int32_t Risk_PushChain(ViewVertex* const v[4], int32_t bias, PrimPacket* first, PrimPacket* last, int32_t test);
// Each polygon packet of the list by itself, as Risk_PushQuad (with the
// wedge test when test is set).
void Risk_PushList(RenderNodeList list, int32_t bias, int32_t test);
