// Memory copy and fill used by every module: blits, buffer moves and
// allocation moves. Counts of 0 or below do nothing.
#pragma once

#include <cstdint>

// Copies count bytes from source to destination (source first), correct for
// overlapping ranges. The forward copy is chosen by the processor switches
// (cpu.h); until detectcpu has run it is the plain one.
void movemem(const void* source, void* destination, int32_t count);

// Forward copies (destination first); not for a destination inside the
// source range.
void copymem(void* destination, const void* source, int32_t count);
void copymemfpu(void* destination, const void* source, int32_t count);
void copymemmmx(void* destination, const void* source, int32_t count);
// The same with the source first, as the blitters' row-copier table holds them.
void copymemswap(const void* source, void* destination, int32_t count);
void copymemfpuswap(const void* source, void* destination, int32_t count);
void copymemmmxswap(const void* source, void* destination, int32_t count);

// Fills count bytes with the 32-bit pattern value: byte i of the range gets
// byte i mod 4 of the pattern as it lies in memory (lowest first here).
void fillmem32(void* destination, int32_t count, uint32_t value);
void fillmem(void* destination, int32_t count, uint8_t value);
void clearmem(void* destination, int32_t count);
