// Data-file trailer: a file may end in 12 bytes "CRCF", 4 unread bytes and
// a little-endian 32-bit CRC-16 of everything before them. The whole-file
// loaders hand each loaded block to the post-load hook; the trailer check
// installed there cuts a good trailer off and refuses a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/sys/mem.h"

// The trailer as it lies at the end of the file.
struct CrcfTrailer {
  char tag[4];         // "CRCF"
  uint8_t unused[4];   // not read
  uint8_t crc[4];      // little-endian; the CRC-16 in the low half, upper half 0
};
static_assert(sizeof(CrcfTrailer) == 12);

constexpr int32_t CRCF_TRAILERSIZE = 12;
constexpr uint16_t CRC16_INIT = 0xFBEA;

// Called by the whole-file loaders with each loaded (or resident) block, also
// with null; the result is what the loader returns.
using PostLoadHook = MemBlock* (*)(MemBlock* block, const char* name, uint32_t memflags, int flag);

// The one hook slot; empty until initcrcfcheck.
extern PostLoadHook postloadhook;
// When set, a file without a trailer is refused too. Nothing sets it.
extern int32_t crcrequired;

// CRC-16, reflected polynomial 0xA001, initial value 0xFBEA, no final xor.
uint16_t crc16(const void* data, size_t length);

// On bytes: 1 when the last 12 of size bytes are a trailer.
int hascrcf(const void* data, size_t size);
// On bytes: 1 when there is no trailer or its stored value equals the CRC of
// the bytes before it; else 0.
int checkcrcf(const void* data, size_t size);

// On a block, over its requested size.
int hascrcf(MemBlock* block);
int checkcrcf(MemBlock* block);

// The hook: a good trailer is cut off (the block shrinks by 12) and the block
// returned; a bad one (or, with crcrequired, a missing one) frees the block
// and gives null; a block without a trailer passes unchanged.
MemBlock* crcfloadhook(MemBlock* block, const char* name, uint32_t memflags, int flag);

// Installs crcfloadhook as the post-load hook.
void initcrcfcheck();
