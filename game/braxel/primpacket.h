// The race's primitive packets and the executor that turns a list of them
// into driver calls.
//
// Every picture of a race frame reaches the driver as a linked list of
// packets carved out of the frame's render-list arena (renderlist.h). The
// executor walks a list once and runs, for each packet, the handler that its
// kind selects. Packets are plain records of this program: sizes come from
// sizeof, never from a file layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/braxel.h"

struct tPixMap;  // a texture record (trackrender.h)

// The header every packet starts with.
struct PrimPacket {
  PrimPacket* next;
  int32_t kind;  // 0..33
};

// A list of packets {head, tail}, passed and returned by value; empty when
// head is null.
struct RenderNodeList {
  PrimPacket* head;
  PrimPacket* tail;
};

// The vertex record 3D polygon packets point to: view-space position
// (16.16), the depth shift of the depth buckets, the behind flag (the
// outcode's near bit kept apart) and the projected screen vertex, whose
// specular low byte holds the outcode.
struct ViewVertex {
  int32_t x, y, z;
  int16_t depthShift;
  int16_t behind;
  BraxelVertex screen;
};
static_assert(sizeof(ViewVertex) == 48);

// Outcode bits of a screen vertex.
enum {
  Prim_kOutLeft = 1,
  Prim_kOutRight = 2,
  Prim_kOutBottom = 4,
  Prim_kOutTop = 8,
  Prim_kOutNear = 16,  // w negative or at least the near limit; no other bit then
  Prim_kOutFar = 32,
};

enum {
  Prim_kKinds = 34,
  Prim_kScreenTexQuad = 3,  // 3, 4, 5, 22
  Prim_kScreenAddQuad = 6,
  Prim_kScreenShadedQuad = 7,
  Prim_kPolyQuadShaded = 8,  // 8, 9
  Prim_kPolyQuadTinted = 10,
  Prim_kPolyQuadAdditive = 11,
  Prim_kPolyTriShaded = 12,  // 12 to 15
  Prim_kLinePixel = 17,
  Prim_kLineARGB = 18,
  Prim_kFlatQuadPixel = 19,
  Prim_kShapeRectWhite = 20,  // 20, 21
  Prim_kScreenTexQuad22 = 22,
  Prim_kMarker = 23,
  Prim_kViewport = 24,
  Prim_kResetHandlers = 25,
  Prim_kPalette = 26,
  Prim_kState = 27,
  Prim_kFlatQuad = 29,
  Prim_kShapeRect = 30,
  Prim_kPolyTriShine = 31,
  Prim_kPolyQuadShine = 32,
  Prim_kScreenShadedQuadDirect = 33,
};

// Sidedness of a 3D polygon: 3 is one-sided (back-face tested); anything
// else is drawn from both sides.
enum { Prim_kOneSided = 3 };

// Kinds 3-6 and 22: a textured screen quad, corners in display pixels
// (x0, y0, ... x3, y3 in drawing order), one colour and one w.
struct PrimScreenQuad : PrimPacket {
  int32_t corner[8];
  const tPixMap* texture;
  uint32_t colour;  // 0xAARRGGBB
  float w;
};
// Kinds 7 and 33: an untextured screen quad with a colour per corner.
struct PrimShadedQuad : PrimPacket {
  int32_t corner[8];
  uint32_t colour[4];
  float w;
};
// Kinds 8-15, 31 and 32: a 3D polygon over view vertices (triangles use
// three). shading is the grey-level word (8, 9, 12-15) or an ARGB colour
// (10, 11).
struct PrimPoly : PrimPacket {
  int16_t sidedness;
  ViewVertex* vertex[4];
  const tPixMap* texture;
  uint32_t shading;
};
// Kind 17: a line in the screen's pixel value; kind 18: an ARGB line. 640x480 layout.
struct PrimLine : PrimPacket {
  uint32_t colour;  // kind 17: the pixel value; kind 18: 0xAARRGGBB
  int16_t x0, y0, x1, y1;
};
// Kinds 19 and 29: a flat quad, 640x480 layout; kind 19 gives a pixel value.
struct PrimFlatQuad : PrimPacket {
  int32_t corner[8];
  uint32_t colour;
};
// Kinds 20, 21 and 30: a textured rectangle from texel (u, v) of the
// texture, 640x480 layout.
struct PrimShapeRect : PrimPacket {
  int32_t x, y, width, height;
  int32_t u, v;
  const tPixMap* texture;
  uint32_t colour;  // 0xAARRGGBB; kinds 20 and 21 draw white
};
// Kinds 23, 25 and 26: one byte (26: the car palette number).
struct PrimByte : PrimPacket {
  uint8_t value;
};
// Kind 24: clear flag 1 clips to the rear panel and clears it; else x0 < 0
// restores the view's scissor; else a clip rectangle (640x480 layout).
struct PrimViewport : PrimPacket {
  uint16_t clear;
  int16_t x0, y0, x1, y1;
};
// Kind 27: a render state (second word 8 and 11: the chroma key's mode and
// value).
struct PrimState : PrimPacket {
  int32_t first;
  int32_t second;
};

// Bytes of the largest packet: the room a producer that tested for room
// may use without a second test.
union PrimAnyPacket {
  PrimScreenQuad screenQuad;
  PrimShadedQuad shadedQuad;
  PrimPoly poly;
  PrimLine line;
  PrimFlatQuad flatQuad;
  PrimShapeRect shapeRect;
  PrimByte byte;
  PrimViewport viewport;
  PrimState state;
};
constexpr int32_t Prim_kLargestPacket = int32_t(sizeof(PrimAnyPacket));

typedef void (*PrimHandler)(PrimPacket* packet);
extern PrimHandler PrimHandlerTable[Prim_kKinds];

// What the executor keeps between packets, lists and frames.
struct PrimExecState {
  BraxelTexture texture;     // current texture, 0 none, all ones not known
  const uint32_t* palette;   // current car palette, null none
  int32_t winding;           // 1: back faces are the other way round (mirror XOR mirrored track)
  int32_t originX, originY;  // view origin of the 2D kinds
  const tPixMap* shine;      // the shine texture of kinds 31 and 32
};
extern PrimExecState Draw_gExec;

// Fills the handler table (program start).
void Draw_InitPrimHandlers();
// Runs a list: culling off, then each packet's handler from head along next.
void Draw_RunPrimList(PrimPacket* head);
// The driver's current texture is no longer known (an upload or a texture
// reset changed it): the next textured draw selects its texture again.
void Draw_ForgetTexture();

// Handlers the pause menu and the HUD text call with packets of their own.
void Draw_FlatQuadPacket(PrimPacket* packet);
void Draw_ShapeRectPacket(PrimPacket* packet);

// Back-face tests (1: skip the polygon), with the winding sense. Screen
// positions unless a vertex is behind the camera: its projection is then
// mirrored, so the test is made on the view-space positions instead.
int32_t Prim_QuadIsBack(ViewVertex* const v[4], int32_t winding);
int32_t Prim_TriIsBack(ViewVertex* const v[3], int32_t winding);
