// Transform nodes and the geometry back end of articulated models (cars and
// other objects): hierarchies of nodes, each with a local orientation and
// position under its parent, holding either child nodes or geometry parts.
//
// Drawing a hierarchy composes the transforms and hands each visible part to
// the back end, which projects its vertices into the arena, lights them and
// emits one polygon packet per polygon into one of 32 layered lists; the
// layers are joined in order afterwards.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "game/braxel/renderlist.h"
#include "lib/sys/fixmath.h"

struct tPixMap;

// A polygon of a part as the model file holds it (12 bytes): flags (bit 0
// triangle, bit 2 reversed winding, bit 4 two-sided), the texture frame,
// the texture number, four vertex indices, and four bytes of name.
struct GeomPolygon {
  uint8_t flags;
  uint8_t frame;
  uint16_t texture;
  uint8_t index[4];
  uint8_t name[4];
};
static_assert(sizeof(GeomPolygon) == 12);
enum { Geom_kTriangle = 1, Geom_kReversed = 4, Geom_kTwoSided = 16 };

// The geometry of one part of a model.
struct GeomPart {
  int32_t vertexCount;
  int32_t polygonCount;
  FixVec origin;            // the part's place in its node
  const int16_t* vertices;  // vertexCount triples x, y, z (model units; << 8 gives 16.16)
  const GeomPolygon* polygons;
  const FixVec* normals;  // one a vertex, or null
  uint8_t shineMode;      // 0 none; 1, 2 the shine pass (2: v from the first positive normal y)
  uint16_t layer;         // 0..31
  int32_t hide[4];        // low x, high x, low y, high y; a low x of 2.0 never hides
};

enum { Trnf_kChildren = 5, Trnf_kParts = 11, Trnf_kLayers = 32, Trnf_kBlockNodes = 10 };

struct TrnfNode;
typedef void (*TrnfUpdate)(TrnfNode* self, intptr_t argument);

struct TrnfNode {
  int32_t kind;  // 1 a group whose children are drawn, else a leaf whose parts are
  TrnfNode* parent;
  int32_t childCount;
  TrnfNode* children[Trnf_kChildren];
  FixMatrix localOrientation;
  FixVec localPosition;
  FixMatrix worldOrientation;
  FixVec worldPosition;
  FixVec offset;  // added to the local position
  int32_t partCount;
  GeomPart* parts[Trnf_kParts];
  TrnfUpdate update;  // called before the node is drawn, may be null
  TrnfNode* self;
  intptr_t argument;
};

// The camera of a view as the back end uses it: its position and the
// world-to-view rotation.
struct GeomCamera {
  FixVec position;
  FixMatrix matrix;
};

// The car renderer's switches for the back end.
struct GeomSwitches {
  int32_t lowDetail;  // only parts with a shine mode are drawn
  int32_t shine;      // the shine pass is used at all
  int32_t remap;      // layers below 5 go through remapTable
  uint8_t remapTable[5];
  int32_t hidePoint[2];  // x, y against the parts' hide boxes
  uint32_t shineColour;  // ARGB; its alpha is the shine's strength
  uint32_t shade;        // the current shading word (Geom_SetShade)
  int32_t grey;          // the current grey level
};
extern GeomSwitches Geom_gSwitches;

// The texture table polygons' texture numbers index (base + number + frame),
// with its size; an entry without a shape, or none at all, uses the shadow
// texture.
void Geom_SetTextureTable(const tPixMap* table, int32_t count);

TrnfNode* Trnf_NewNode(int32_t kind);
TrnfNode* Trnf_AddChild(TrnfNode* parent, TrnfUpdate update, intptr_t argument);
TrnfNode* Trnf_AddGroup(TrnfNode* parent, TrnfUpdate update, intptr_t argument);
// Appends the part; the node's local position becomes the part's origin and
// the part's shine mode the first byte of info. 0 when the node is full.
int32_t Trnf_AttachPart(TrnfNode* node, GeomPart* part, const uint8_t* info);
void Trnf_FreeAll();
void Trnf_RenderNode(TrnfNode* node, const GeomCamera& camera, int32_t base);

void Trnf_ClearLayers();
// Appends the 32 layered lists in layer order to list.
void Trnf_CollectLayers(RenderNodeList* list);
RenderNodeList Trnf_Layer(int32_t layer);
// The shadow under four world points, or null when the arena is full.
PrimPacket* Trnf_ShadowQuad(const FixVec points[4], const GeomCamera& camera);
PrimPacket* Trnf_PalettePacket(int32_t n);

// The shade of a shading word: the average of its four 3-bit levels in
// all four fields, and the grey level 24 L + 50.
void Geom_SetShade(uint32_t word);
// Projects and emits one part into its layer (replacing what the layer
// held). orientation and position are the part's in the world.
void Geom_EmitPart(const GeomPart& part, const FixMatrix& view, const FixMatrix& orientation, const FixVec& position,
                   const FixVec& camera, int32_t layer, int32_t base);
