/*
 * Answers as a track with no scripts loaded: starting gives -1, every slot reads as free and no
 * last key exists, so callers need fallbacks.
 */
#include "game/braxel/anim.h"

int32_t Anim_LoadTrackScripts(const char*) { return 0; }
void Anim_FreeTrackScripts() {}
void Anim_ResetPlayback() {}
int32_t Anim_StartScript(int32_t) { return -1; }
void Anim_SetObjectState(int32_t, int32_t, int32_t, int32_t) {}
// With no scripts loaded every slot is free.
int32_t Anim_StopSlot(int32_t) { return -1; }
int32_t Anim_GetSlotKey(int32_t, FixVec*, FixMatrix*) { return -1; }
int32_t Anim_GetLastKey(int32_t, int32_t, int32_t, FixVec*, FixMatrix*) { return 0; }
