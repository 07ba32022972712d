// Udff reader: a cursor over the game's binary data files, reading bytes,
// little-endian 32-bit integers and blocks from a file or from memory (as a
// rule an archive entry). The files carry no header of the reader's own;
// each caller knows the fields it reads.
//
// Every read is bounded. A memory cursor knows where its bytes end: the
// length given to Udff_OpenMem, or for Udff_Opena the end of the memory
// block holding the buffer. A read that gets no bytes at all (a truncated
// or short file, a cursor at its end) ends the program with a report naming
// the file or block; a read that gets some bytes returns the short count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/sys/file.h"

constexpr uint8_t UDFF_FILE = 0;
constexpr uint8_t UDFF_MEMORY = 1;

// A named block "udffhandle", placed from the top of the main arena.
struct UdffHandle {
  uint8_t mode;            // UDFF_MEMORY or UDFF_FILE
  FileHandle file;         // the open file in file mode, 0 in memory mode
  const uint8_t* cursor;   // next byte in memory mode, null in file mode
  const uint8_t* end;      // memory mode: one past the last readable byte
  char source[64];         // file name or block name, for the report
};

// Exactly one of name and buffer: a file opened with openhandlea (flag
// passed on), or memory from buffer to the end of the memory block holding
// it. Returns the handle or null. With the flag set, a failed allocation
// and bad usage (both or neither given, a buffer in no memory block) end the
// program with a report; a file that cannot be opened gives null.
UdffHandle* Udff_Opena(const char* name, const void* buffer, int flag);
// Memory mode over size bytes at buffer (a null buffer is bad usage).
UdffHandle* Udff_OpenMem(const void* buffer, size_t size, int flag);

// Copies up to n bytes; returns the count read.
int32_t Udff_Read(UdffHandle* handle, void* destination, int32_t n);
// The next byte, 0 to 255.
uint32_t Udff_ReadByte(UdffHandle* handle);
// The next four bytes as a little-endian signed integer; bytes a short read
// did not deliver count as 0.
int32_t Udff_ReadInt(UdffHandle* handle);
// Closes the file (file mode) and frees the handle; null is accepted.
void Udff_Close(UdffHandle* handle);
