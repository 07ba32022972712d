// Road markings: thin textured strips over the road surface of the nearest
// chunks. The world pass turns each strip segment of a chunk into a record
// with four projected corners; far segments become one quad with a plain
// line texture, near ones are cut into bands at 5/16 and 11/16 of their
// width by one of five marking patterns. The quads of one call form a list;
// the lists of a view go into the depth buckets 4 units in front of their
// depth, so they stay over the road polygons they lie on.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "lib/sys/fixmath.h"

// One strip segment: kind 0..9 (pattern kind, or kind - 5 with the back
// flag), the shading word (corners 0 and 1 one level, corners 2 and 3
// another), the style (bits 1 and 2 choose the line textures), and the
// corners: 0 and 1 span the width at the start (0 left, 1 right), 2 and 3
// at the end.
struct StripRecord {
  int32_t kind;
  uint32_t shading;
  int32_t style;
  ViewVertex* corner1;
  ViewVertex* corner0;
  ViewVertex* corner2;
  ViewVertex* corner3;
};

constexpr int32_t Strip_kMaxLists = 10;
// A segment whose corner 0 lies deeper than this is drawn whole.
constexpr Fixed Strip_kFarDepth = 110 * kFixOne;
constexpr Fixed Strip_kBias = 4 * kFixOne;
// The arena room a call needs before it emits anything: the scene's strip
// reserve in this program's packet sizes.
constexpr int32_t Strip_kRoom = int32_t(91200 / 36 * sizeof(PrimPoly));
// The line-texture table.
extern const int32_t Strip_kLineTable[10];

void Strip_ResetLists();
// The records, last to first, into one list of marking quads, kept as the
// view's next strip list while fewer than 10 are kept. Nothing without
// Strip_kRoom bytes of arena left. The last pattern's packet count.
int32_t Strip_Emit(int32_t count, const StripRecord* records);
// The kept lists, last to first, into the depth buckets; none kept after.
void Strip_Flush();
int32_t Strip_ListCount();
// The first and second line textures (indexes of Texture_gLines) of a
// record's style and back flag.
void Strip_LineTextures(int32_t style, int32_t back, int32_t* first, int32_t* second);

// The five patterns over the corners' view positions (c1 = c0 + w, c3 =
// c2 + w), their packets appended to out; the packet count (0 when the
// arena is full).
//  0: the middle band along the whole segment;
//  1: the middle band along its second half;
//  2: the right and the left band along the whole segment;
//  3: the right band whole, the left band along the second half;
//  4: the right band along the second half, the left band whole.
int32_t Strip_Gen(int32_t pattern, const StripRecord& r, int32_t back, RenderNodeList* out);
