/*
 * Runs a linked list of draw packets. Draw_RunPrimList looks up a handler by the packet's kind;
 * the handler casts the packet to its own layout, fills in vertices and passes them to the clipper
 * or straight to the driver. Draw_gExec carries what lasts between packets: the origin added to
 * screen coordinates, the winding, and the texture and palette last sent, so that repeats are
 * skipped. If the driver's texture or palette changes elsewhere, Draw_ForgetTexture must be called
 * before that record is relied on again.
 */
#include "game/braxel/primpacket.h"

#include <cmath>

#include "game/braxel/carpaint.h"
#include "game/braxel/clipper.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/trackrender.h"
#include "game/braxel/viewlayout.h"
#include "include/compat.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"

// Empty until Draw_InitPrimHandlers fills it; a null entry 0 means that has not happened yet.
PrimHandler PrimHandlerTable[Prim_kKinds] = {};
// The driver's texture is not known until the executor selects one.
constexpr BraxelTexture kUnknownTexture = ~BraxelTexture(0);
PrimExecState Draw_gExec = {kUnknownTexture, nullptr, 0, 0, 0, nullptr};

namespace {

// Texture coordinates of the four texture corners: top-left, top-right,
// bottom-right, bottom-left.
constexpr float kCornerUV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

// The 3D-card entries' blend factors and clamp modes.
void blendAdditive() {
  if (Glide_gExtensions.alphablendfunction) Glide_gExtensions.alphablendfunction(1, 4, 0, 0);
}
// Handlers that need additive blending call this when done, since the others draw with whatever
// blend is set.
void blendNormal() {
  if (Glide_gExtensions.alphablendfunction) Glide_gExtensions.alphablendfunction(1, 5, 0, 0);
}
void clampMode(int32_t mode) {
  if (Glide_gExtensions.texclampmode) Glide_gExtensions.texclampmode(0, mode, mode);
}

// A null record selects texture 0. The driver is told only on a change, and the unknown starting
// value makes the first selection go through.
void selectTexture(const tPixMap* texture) {
  const BraxelTexture t = texture ? texture->texture : 0;
  if (t == Draw_gExec.texture) return;
  Draw_gExec.texture = t;
  BRAXEL_setstate(BRAXEL_kStateTexture, intptr_t(t));
}
// Untextured draws call this first, or the last packet's texture would still be bound.
void dropTexture() {
  if (!Draw_gExec.texture) return;
  Draw_gExec.texture = 0;
  BRAXEL_setstate(BRAXEL_kStateTexture, 0);
}

// u, v of drawing corner k of a texture record.
void cornerUV(const tPixMap* texture, int32_t k, float* u, float* v) {
  // The record's corner table lets a texture be turned or mirrored without moving vertices; the
  // mask keeps the index inside kCornerUV.
  const int32_t c = texture ? (texture->corner[k] & 3) : k;
  *u = kCornerUV[c][0];
  *v = kCornerUV[c][1];
}

BraxelVertex flatVertex(float x, float y, uint32_t colour) {
  BraxelVertex v{};
  v.x = x;
  v.y = y;
  v.z = 0.0f;
  v.oow = 1.0f;
  v.colour = colour;
  return v;
}

// The 2D quad draw: through the compatibility module's scaled draw when it
// gives one, else the layout is drawn as it is.
void draw2DQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d) {
  if (Compat_gHooks.draw2dquad)
    Compat_gHooks.draw2dquad(a, b, c, d);
  else
    BRAXEL_drawquad(a, b, c, d);
}

// Each vertex has a 3-bit level, vertex 0 in bits 4-6 up to vertex 3 in bits 13-15. Levels 0 to 7
// give greys 50 to 218: shading 0x70 makes vertex 0 218 and the others 50.
uint32_t greyOf(uint32_t shading, int32_t vertex) {
  const uint32_t level = (shading >> (4 + 3 * vertex)) & 7;
  const uint32_t g = 50 + 24 * level;
  return 0xFF000000u | g << 16 | g << 8 | g;
}

// Maps w, the reciprocal of depth, to a depth value: w = 1 gives 0 and w = 1/500 gives 1. Zero or
// negative w gives 0 instead of a division by zero.
float screenZ(float w) {
  if (w <= 0.0f) return 0.0f;
  return (1.0f / w - 1.0f) / 499.0f;
}

// ---- Screen quads ----------------------------------------------------------

void screenTexQuad(PrimPacket* packet) {
  auto* p = static_cast<PrimScreenQuad*>(packet);
  BraxelVertex v[4];
  for (int32_t k = 0; k < 4; k++) {
    v[k] = flatVertex(float(p->corner[2 * k] + Draw_gExec.originX), float(p->corner[2 * k + 1] + Draw_gExec.originY),
                      p->colour);
    v[k].oow = p->w;
    v[k].z = screenZ(p->w);
    cornerUV(p->texture, k, &v[k].u, &v[k].v);
    // The clip code is taken once position, w and z are final.
    Clip_SetCode(v[k], Clip_Outcode(v[k]));
  }
  selectTexture(p->texture);
  Clip_DrawTexQuad(&v[0], &v[1], &v[2], &v[3]);
}

void screenAddQuad(PrimPacket* packet) {
  blendAdditive();
  screenTexQuad(packet);
  blendNormal();
}

// Colour varies by corner, but the whole quad has one w.
void shadedQuadVertices(const PrimShadedQuad* p, BraxelVertex v[4]) {
  for (int32_t k = 0; k < 4; k++) {
    v[k] = flatVertex(float(p->corner[2 * k] + Draw_gExec.originX), float(p->corner[2 * k + 1] + Draw_gExec.originY),
                      p->colour[k]);
    v[k].oow = p->w;
  }
}

void screenShadedQuad(PrimPacket* packet) {
  auto* p = static_cast<PrimShadedQuad*>(packet);
  BraxelVertex v[4];
  shadedQuadVertices(p, v);
  for (BraxelVertex& x : v) {
    x.z = screenZ(p->w);
    Clip_SetCode(x, Clip_Outcode(x));
  }
  dropTexture();
  Clip_DrawColourQuad(&v[0], &v[1], &v[2], &v[3]);
}

// Unlike screenShadedQuad this sets no depth or clip codes: z stays 0 and the quad takes the 2D
// path.
void screenShadedQuadDirect(PrimPacket* packet) {
  auto* p = static_cast<PrimShadedQuad*>(packet);
  BraxelVertex v[4];
  shadedQuadVertices(p, v);
  dropTexture();
  draw2DQuad(&v[0], &v[1], &v[2], &v[3]);
}

// ---- 3D polygons -----------------------------------------------------------

void setPolyUV(PrimPoly* p, int32_t n) {
  // The coordinates go into the vertices the packet points at, overwriting what was there, so this
  // has to come just before the draw.
  for (int32_t k = 0; k < n; k++) cornerUV(p->texture, k, &p->vertex[k]->screen.u, &p->vertex[k]->screen.v);
}

void polyQuadShaded(PrimPacket* packet) {
  auto* p = static_cast<PrimPoly*>(packet);
  if (p->sidedness == Prim_kOneSided && Prim_QuadIsBack(p->vertex, Draw_gExec.winding)) return;
  setPolyUV(p, 4);
  for (int32_t k = 0; k < 4; k++) p->vertex[k]->screen.colour = greyOf(p->shading, k);
  selectTexture(p->texture);
  Clip_DrawPolyQuad(p->vertex);
}

void polyQuadTintedDraw(PrimPoly* p) {
  setPolyUV(p, 4);
  // Zero shading means the vertices keep the colours they already have.
  if (p->shading)
    for (int32_t k = 0; k < 4; k++) p->vertex[k]->screen.colour = p->shading;
  selectTexture(p->texture);
  Clip_DrawPolyQuad(p->vertex);
}

void polyQuadTinted(PrimPacket* packet) {
  auto* p = static_cast<PrimPoly*>(packet);
  if (p->sidedness == Prim_kOneSided && Prim_QuadIsBack(p->vertex, Draw_gExec.winding)) return;
  polyQuadTintedDraw(p);
}

// No facing test is made here, whatever the packet's sidedness, so additive polygons show from
// both sides.
void polyQuadAdditive(PrimPacket* packet) {
  blendAdditive();
  polyQuadTintedDraw(static_cast<PrimPoly*>(packet));
  blendNormal();
}

void polyTriShaded(PrimPacket* packet) {
  auto* p = static_cast<PrimPoly*>(packet);
  if (p->sidedness == Prim_kOneSided && Prim_TriIsBack(p->vertex, Draw_gExec.winding)) return;
  setPolyUV(p, 3);
  for (int32_t k = 0; k < 3; k++) p->vertex[k]->screen.colour = greyOf(p->shading, k);
  selectTexture(p->texture);
  Clip_DrawPolyTri(p->vertex);
}

// Two passes: the polygon's own texture opaque, then the shine texture
// added with the vertices' own u, v and alpha.
void polyShine(PrimPoly* p, int32_t n) {
  float u[4], v[4];
  uint32_t colour[4];
  for (int32_t k = 0; k < n; k++) {
    BraxelVertex& s = p->vertex[k]->screen;
    u[k] = s.u, v[k] = s.v, colour[k] = s.colour;
    // Alpha is forced full for the base pass, since the vertex alpha is the strength of the shine.
    s.colour |= 0xFF000000u;
  }
  setPolyUV(p, n);
  selectTexture(p->texture);
  if (n == 4)
    Clip_DrawPolyQuad(p->vertex);
  else
    Clip_DrawPolyTri(p->vertex);
  // The saved values go back before the second pass, which also leaves the vertices as they came.
  for (int32_t k = 0; k < n; k++) {
    BraxelVertex& s = p->vertex[k]->screen;
    s.u = u[k], s.v = v[k], s.colour = colour[k];
  }
  selectTexture(Draw_gExec.shine);
  blendAdditive();
  clampMode(0);
  if (n == 4)
    Clip_DrawPolyQuad(p->vertex);
  else
    Clip_DrawPolyTri(p->vertex);
  // Clamp mode and blend are put back for the packets that follow.
  clampMode(1);
  blendNormal();
}

void polyTriShine(PrimPacket* packet) {
  auto* p = static_cast<PrimPoly*>(packet);
  if (p->sidedness == Prim_kOneSided && Prim_TriIsBack(p->vertex, Draw_gExec.winding)) return;
  polyShine(p, 3);
}

void polyQuadShine(PrimPacket* packet) {
  auto* p = static_cast<PrimPoly*>(packet);
  if (p->sidedness == Prim_kOneSided && Prim_QuadIsBack(p->vertex, Draw_gExec.winding)) return;
  polyShine(p, 4);
}

// ---- 2D kinds --------------------------------------------------------------

void drawLine(const PrimLine* p, uint32_t colour) {
  const BraxelVertex a = flatVertex(float(p->x0 + Draw_gExec.originX), float(p->y0 + Draw_gExec.originY), colour);
  const BraxelVertex b = flatVertex(float(p->x1 + Draw_gExec.originX), float(p->y1 + Draw_gExec.originY), colour);
  dropTexture();
  BRAXEL_drawline(&a, &b);
}

uint32_t opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFF); }

void linePixel(PrimPacket* packet) {
  auto* p = static_cast<PrimLine*>(packet);
  drawLine(p, opaque(pixeltorgb(p->colour)));
}

void lineARGB(PrimPacket* packet) {
  auto* p = static_cast<PrimLine*>(packet);
  drawLine(p, p->colour);
}

void flatQuad(const PrimFlatQuad* p, uint32_t colour) {
  BraxelVertex v[4];
  for (int32_t k = 0; k < 4; k++)
    v[k] = flatVertex(float(p->corner[2 * k] + Draw_gExec.originX), float(p->corner[2 * k + 1] + Draw_gExec.originY),
                      colour);
  dropTexture();
  draw2DQuad(&v[0], &v[1], &v[2], &v[3]);
}

void flatQuadPixel(PrimPacket* packet) {
  auto* p = static_cast<PrimFlatQuad*>(packet);
  flatQuad(p, opaque(pixeltorgb(p->colour & 0xFF)));
}

// Texture pixels are divided by the shape's size. The left and top edges start half a pixel in,
// while the right and bottom end exactly on the edge: u = 0 and width 64 on a 64-wide shape run
// from 0.0078 to 1. With no texture the coordinates are 0.
void shapeRect(const PrimShapeRect* p, uint32_t colour) {
  const float x0 = float(p->x + Draw_gExec.originX), y0 = float(p->y + Draw_gExec.originY);
  const float x1 = x0 + float(p->width), y1 = y0 + float(p->height);
  const float W = p->texture ? float(shapewidth(p->texture->shape)) : 0.0f;
  const float H = p->texture ? float(shapeheight(p->texture->shape)) : 0.0f;
  const float ul = W > 0 ? (float(p->u) + 0.5f) / W : 0.0f, ur = W > 0 ? float(p->u + p->width) / W : 0.0f;
  const float vt = H > 0 ? (float(p->v) + 0.5f) / H : 0.0f, vb = H > 0 ? float(p->v + p->height) / H : 0.0f;
  BraxelVertex v[4] = {flatVertex(x0, y0, colour), flatVertex(x1, y0, colour), flatVertex(x1, y1, colour),
                       flatVertex(x0, y1, colour)};
  v[0].u = ul, v[0].v = vt;
  v[1].u = ur, v[1].v = vt;
  v[2].u = ur, v[2].v = vb;
  v[3].u = ul, v[3].v = vb;
  selectTexture(p->texture);
  draw2DQuad(&v[0], &v[1], &v[2], &v[3]);
}

void shapeRectWhite(PrimPacket* packet) { shapeRect(static_cast<PrimShapeRect*>(packet), 0xFFFFFFFFu); }

void viewportPacket(PrimPacket* packet) {
  auto* p = static_cast<PrimViewport*>(packet);
  // Three cases: clear set to 1 clips to the rear panel and clears it, a negative x0 asks for the
  // current view's scissor, and otherwise the packet's own rectangle is used. The scissor is read
  // when the packet runs, not when it was queued.
  if (p->clear == 1) {
    // The rear panel is the compatibility module's (it grows with the
    // display); without the module it is the layout's.
    if (Compat_gHooks.cliprearpanel) {
      Compat_gHooks.cliprearpanel(p->x0, p->y0, p->x1, p->y1);
    } else {
      const DisplayScale d = Draw_Display();
      BRAXEL_clip(d.panel[0], d.panel[1], d.panel[0] + d.panel[2], d.panel[1] + d.panel[3]);
    }
    BRAXEL_clearwindow();
  } else if (p->x0 < 0) {
    const ViewScissor& s = Draw_gScissor;
    BRAXEL_clip(s.left + Draw_gExec.originX, s.top + Draw_gExec.originY, s.right + Draw_gExec.originX,
                s.bottom + Draw_gExec.originY);
  } else {
    BRAXEL_clip(p->x0 + Draw_gExec.originX, p->y0 + Draw_gExec.originY, p->x1 + Draw_gExec.originX,
                p->y1 + Draw_gExec.originY);
  }
}

void selectPalette(PrimPacket* packet) {
  auto* p = static_cast<PrimByte*>(packet);
  // The remainder keeps the index inside the palette table. Palettes are compared by address, so
  // editing one in place does not cause a new upload.
  const uint32_t* palette = Colour_gCarPalettes[p->value % Colour_kCarPalettes];
  if (palette == Draw_gExec.palette) return;
  Draw_gExec.palette = palette;
  BRAXEL_tupdate(0, nullptr, palette);
}

void statePacket(PrimPacket* packet) {
  auto* p = static_cast<PrimState*>(packet);
  // For the values 8 and 11, second picks the chroma-key call and first is its argument. Otherwise
  // first is the driver state and second its new value.
  if (p->second == 8) {
    if (Glide_gExtensions.chromakeymode) Glide_gExtensions.chromakeymode(p->first == 1 ? 1 : 0);
  } else if (p->second == 11) {
    if (Glide_gExtensions.chromakeyvalue) Glide_gExtensions.chromakeyvalue(uint32_t(p->first));
  } else {
    BRAXEL_setstate(p->first, p->second);
  }
}

// Fills the kinds that have no handler, so such packets are passed over.
void nothing(PrimPacket*) {}

// ---- Back faces ------------------------------------------------------------

// The view-space triple product that gives a polygon's facing whatever side
// of the camera its vertices are on, signed as the screen test is.
double det3(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c) {
  // Doubles are used because a product of three 32-bit fixed-point values can exceed 64 bits.
  const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
  return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}
// A projection that mirrors one axis reverses the screen winding; this sign makes the view-space
// test agree with it.
double screenSign() { return double(Draw_gProjection.scaleX) * double(Draw_gProjection.scaleY) < 0 ? -1.0 : 1.0; }
// A vertex behind the eye or past the near plane has no usable screen position, so one such vertex
// sends the whole polygon to the view-space test.
bool anyBehind(ViewVertex* const v[], int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (v[i]->behind || (Clip_Code(v[i]->screen) & Prim_kOutNear)) return true;
  return false;
}

}  // namespace

// Checks on which side of the diagonal from corner 2 to corner 0 the corners 1 and 3 lie. The quad
// is back-facing only if they are on opposite sides in the reversed order, so a folded quad with
// both strictly on one side is still drawn. Corners (0,0), (10,0), (10,10), (0,10) give s1 = -100
// and s3 = 100: front at winding 0, back otherwise.
int32_t Prim_QuadIsBack(ViewVertex* const v[4], int32_t winding) {
  double s1, s3;
  if (anyBehind(v, 4)) {
    const double k = screenSign();
    s1 = k * det3(*v[2], *v[1], *v[0]);
    s3 = k * det3(*v[2], *v[3], *v[0]);
  } else {
    const BraxelVertex &p0 = v[0]->screen, &p1 = v[1]->screen, &p2 = v[2]->screen, &p3 = v[3]->screen;
    // A diagonal shorter than a pixel in both directions truncates to zero; both products are then
    // 0 and the quad counts as front.
    const double ex = std::trunc(double(p0.x) - double(p2.x)), ey = std::trunc(double(p0.y) - double(p2.y));
    s1 = (double(p1.x) - p2.x) * ey - (double(p1.y) - p2.y) * ex;
    s3 = (double(p3.x) - p2.x) * ey - (double(p3.y) - p2.y) * ex;
  }
  if (winding == 0) return s1 > 0 && s3 <= 0 ? 1 : 0;
  return s1 <= 0 && s3 > 0 ? 1 : 0;
}

// The sign of the cross product at corner 1 decides. (0,0), (10,0), (10,10) gives -100: front at
// winding 0, back otherwise. A triangle of no area counts as front either way.
int32_t Prim_TriIsBack(ViewVertex* const v[3], int32_t winding) {
  double x;
  if (anyBehind(v, 3)) {
    x = -screenSign() * det3(*v[0], *v[1], *v[2]);
  } else {
    const BraxelVertex &p0 = v[0]->screen, &p1 = v[1]->screen, &p2 = v[2]->screen;
    x = (double(p2.y) - p1.y) * (double(p0.x) - p1.x) - (double(p0.y) - p1.y) * (double(p2.x) - p1.x);
  }
  return winding == 0 ? (x > 0 ? 1 : 0) : (x < 0 ? 1 : 0);
}

// Takes the packet's colour with its alpha, where flatQuadPixel converts a pixel value and forces
// it opaque.
void Draw_FlatQuadPacket(PrimPacket* packet) {
  auto* p = static_cast<PrimFlatQuad*>(packet);
  flatQuad(p, p->colour);
}

void Draw_ShapeRectPacket(PrimPacket* packet) {
  auto* p = static_cast<PrimShapeRect*>(packet);
  shapeRect(p, p->colour);
}

void Draw_InitPrimHandlers() {
  // Every entry is set first, so no kind is left null and entry 0 marks the table as filled. The
  // table must be long enough for kind 33.
  for (PrimHandler& h : PrimHandlerTable) h = nothing;
  PrimHandlerTable[3] = PrimHandlerTable[4] = PrimHandlerTable[5] = PrimHandlerTable[22] = screenTexQuad;
  PrimHandlerTable[6] = screenAddQuad;
  PrimHandlerTable[7] = screenShadedQuad;
  PrimHandlerTable[8] = PrimHandlerTable[9] = polyQuadShaded;
  PrimHandlerTable[10] = polyQuadTinted;
  PrimHandlerTable[11] = polyQuadAdditive;
  for (int32_t k = 12; k <= 15; k++) PrimHandlerTable[k] = polyTriShaded;
  PrimHandlerTable[17] = linePixel;
  PrimHandlerTable[18] = lineARGB;
  PrimHandlerTable[19] = flatQuadPixel;
  PrimHandlerTable[20] = PrimHandlerTable[21] = shapeRectWhite;
  PrimHandlerTable[24] = viewportPacket;
  PrimHandlerTable[26] = selectPalette;
  PrimHandlerTable[27] = statePacket;
  PrimHandlerTable[29] = Draw_FlatQuadPacket;
  PrimHandlerTable[30] = Draw_ShapeRectPacket;
  PrimHandlerTable[31] = polyTriShine;
  PrimHandlerTable[32] = polyQuadShine;
  PrimHandlerTable[33] = screenShadedQuadDirect;
}

void Draw_RunPrimList(PrimPacket* head) {
  // The first run fills the whole table, so a handler installed earlier while entry 0 is still
  // null would be overwritten.
  if (!PrimHandlerTable[0]) Draw_InitPrimHandlers();
  BRAXEL_setstate(BRAXEL_kStateCulling, 0);  // the back-face tests are the handlers'
  // The link is read after the handler returns, so a handler must leave its packet's next intact.
  // Kinds outside the table are skipped.
  for (PrimPacket* p = head; p; p = p->next) {
    const int32_t kind = p->kind;
    if (kind >= 0 && kind < Prim_kKinds) PrimHandlerTable[kind](p);
  }
}

// The next texture or palette packet then reaches the driver even if it names the one used last.
// Origin, winding and shine are kept.
void Draw_ForgetTexture() {
  Draw_gExec.texture = kUnknownTexture;
  Draw_gExec.palette = nullptr;
}
