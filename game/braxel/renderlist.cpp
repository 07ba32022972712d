/*
 * Hands out a frame's packets from one memory block by advancing a cursor, and chains them into
 * lists by relinking their next fields, without copying. Nothing is freed singly: a rewind reuses
 * the whole block, so each list built before it, the scratch list included, must be dropped then.
 * Camera frame helpers sit alongside.
 */
#include "game/braxel/renderlist.h"

#include "game/braxel/platform.h"

RenderView RaceView_gView = {};
RenderNodeList gViewList = {nullptr, nullptr};

namespace {

// Offsets rather than pointers: a failed reservation may move the cursor
// past the block's end.
struct Arena {
  uint8_t* begin;
  int64_t cursor;
  int64_t limit;
};
Arena gArena = {nullptr, 0, -1};
RenderNodeList gScratch = {nullptr, nullptr};

constexpr int64_t kAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;

}  // namespace

CameraFrame Cam_FrameAt(const FixVec& position, const FixMatrix& orientation) {
  CameraFrame f;
  f.position = position;
  f.orientation = orientation;
  // The transpose of a rotation is its inverse, so this turns world directions into view space.
  fixmattranspose(orientation, f.viewMatrix);
  const FixVec back = {wrapneg(position.x), wrapneg(position.y), wrapneg(position.z)};
  fixvecmat(back, f.viewMatrix, f.viewPosition);
  return f;
}

// A rotation is never all zeros, so a zeroed orientation marks a view that no camera has set.
int32_t Cam_FramePlaced(const CameraFrame& frame) {
  for (const auto& row : frame.orientation.m)
    for (Fixed v : row)
      if (v) return 1;
  return 0;
}

void RenderList_UseArena(void* block, int32_t size) {
  gArena.begin = static_cast<uint8_t*>(block);
  gArena.cursor = 0;
  // With no block the limit of -1 lies below even a rewound cursor, so every request fails.
  gArena.limit = block ? int64_t(size) - RenderList_kReserve : -1;
  gScratch = {nullptr, nullptr};
}

void RenderList_InitArena() {
  int32_t size = 0;
  void* block = Platform_AllocRenderBuffer(&size);
  RenderList_UseArena(block, size);
}

void* RenderList_ArenaBlock() { return gArena.begin; }
void RenderList_Rewind() { gArena.cursor = 0; }
int32_t RenderList_Used() { return int32_t(gArena.cursor); }

int32_t RenderList_HasRoom(void** out) {
  const bool room = gArena.begin && gArena.cursor <= gArena.limit;
  if (out) *out = room ? gArena.begin + gArena.cursor : nullptr;
  return room ? 1 : 0;
}

int32_t RenderList_Reserve(void** out, int32_t bytes) {
  const int64_t at = gArena.cursor;
  // Rounds up to the alignment: with 8, a request of 13 bytes takes 16.
  const int64_t n = (int64_t(bytes < 0 ? 0 : bytes) + kAlign - 1) / kAlign * kAlign;
  // The cursor moves even on failure, so later, smaller requests fail too until a rewind.
  gArena.cursor = at + n;
  const bool ok = gArena.begin && gArena.cursor <= gArena.limit;
  if (out) *out = ok ? gArena.begin + at : nullptr;
  return ok ? 1 : 0;
}

int32_t RenderList_AllocNode(PrimPacket** out, int32_t bytes) {
  void* p = nullptr;
  if (!RenderList_Reserve(&p, bytes)) {
    if (out) *out = nullptr;
    return 0;
  }
  PrimPacket* node = static_cast<PrimPacket*>(p);
  node->next = nullptr;
  if (gScratch.tail)
    gScratch.tail->next = node;
  else
    gScratch.head = node;
  gScratch.tail = node;
  if (out) *out = node;
  return 1;
}

// The list is not emptied: a later node is still linked after its tail, overwriting any link made
// there.
RenderNodeList RenderList_GetScratch() {
  if (gScratch.tail) gScratch.tail->next = nullptr;
  return gScratch;
}

void RenderList_ResetScratch() { gScratch = {nullptr, nullptr}; }

RenderNodeList RenderList_Single(PrimPacket* node) {
  if (!node) return {nullptr, nullptr};
  node->next = nullptr;
  return {node, node};
}

void RenderList_Clear(RenderNodeList* list) {
  if (list) *list = {nullptr, nullptr};
}

RenderNodeList RenderList_Concat(RenderNodeList a, RenderNodeList b) {
  if (!a.head) return b;
  if (!b.head) return a;
  a.tail->next = b.head;
  return {a.head, b.tail};
}
