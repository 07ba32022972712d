// The frame's render-list arena and the node lists built in it, and the
// record of the view being drawn.
//
// One block per race; every view starts again at its beginning, so packets
// are never freed one by one. The limit leaves a reserve of the largest
// packet's size: a producer that tested for room may write one packet
// without a second test. A full arena drops packets: reservations fail and
// nothing is written past the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "game/braxel/primpacket.h"
#include "lib/sys/fixmath.h"

// The camera of a drawn view: its world position and orientation (rows
// right, up, forward), the view-space position (the negated position
// turned by the view matrix) and the view matrix (the orientation's
// transpose: a world vector times it is the vector in view space).
struct CameraFrame {
  FixVec position;
  FixMatrix orientation;
  FixVec viewPosition;
  FixMatrix viewMatrix;
};
// The frame of a camera at position with the orientation, derived fields
// filled.
CameraFrame Cam_FrameAt(const FixVec& position, const FixMatrix& orientation);
// 0 for a frame no camera has placed (its orientation all zero).
int32_t Cam_FramePlaced(const CameraFrame& frame);

// The view being drawn: kind 0 main 3D view, 1 rear-view mirror, 2 HUD,
// 3 track map; the player row 0 or 1; the camera frame the cameras fill at
// the view's first step (all zero until a camera places it); offsets added
// to the view rectangle by the scissor and a third parameter (all zero
// here).
struct RenderView {
  int32_t kind;
  int32_t row;
  CameraFrame camera;
  int32_t offsetX, offsetY;
  int32_t third;
};
extern RenderView RaceView_gView;
// The packets of the view being built.
extern RenderNodeList gViewList;

// The arena's size: the scene a frame was sized for (36-byte polygon
// packets over 48-byte vertices), in this program's packet sizes.
constexpr int32_t RenderList_kArenaBytes = int32_t(716800 / 36 * sizeof(PrimPoly));
constexpr int32_t RenderList_kReserve = Prim_kLargestPacket;

// Takes the block from the platform layer (race begin); the block is the
// platform's to free.
void RenderList_InitArena();
// Uses block as the arena (size bytes), null none.
void RenderList_UseArena(void* block, int32_t size);
void* RenderList_ArenaBlock();
// The cursor goes back to the beginning (every view).
void RenderList_Rewind();
// Bytes in use.
int32_t RenderList_Used();

// The cursor through out; 1 while there is room for one packet.
int32_t RenderList_HasRoom(void** out);
// The cursor through out, then advances it by bytes (rounded up to keep
// packets aligned); 1 while the bytes lie within the limit. The cursor
// advances also when 0 is returned: the caller must not write then.
int32_t RenderList_Reserve(void** out, int32_t bytes);
// As RenderList_Reserve; on success the node is linked at the end of the
// scratch list.
int32_t RenderList_AllocNode(PrimPacket** out, int32_t bytes);
// The scratch list, its tail's next cleared.
RenderNodeList RenderList_GetScratch();
void RenderList_ResetScratch();

RenderNodeList RenderList_Single(PrimPacket* node);
void RenderList_Clear(RenderNodeList* list);
RenderNodeList RenderList_Concat(RenderNodeList a, RenderNodeList b);

// A packet of type T and kind reserved from the arena, its next cleared;
// null when the arena is full.
template <typename T>
T* RenderList_NewPacket(int32_t kind) {
  void* p = nullptr;
  if (!RenderList_Reserve(&p, int32_t(sizeof(T)))) return nullptr;
  T* packet = new (p) T{};
  packet->next = nullptr;
  packet->kind = kind;
  return packet;
}
