/*
 * Reads bytes and integers in sequence from either a file or memory through one kind of handle.
 * Both open functions take a zeroed handle from newhandle, set its mode and store a source name
 * for messages; Udff_Read then picks its path by that mode, and the byte and integer readers go
 * through it. In memory mode the bytes are not copied, so the buffer must outlive the handle.
 */
#include "lib/sys/udff.h"

#include <cstring>

#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

namespace {

const char kModule[] = "game\\common\\udff";

void setsource(UdffHandle* h, const char* text, size_t len) {
  // A long path keeps its tail: the file part names it best.
  const size_t room = sizeof h->source - 1;
  if (len > room) {
    text += len - room;
    len = room;
  }
  std::memcpy(h->source, text, len);
  h->source[len] = 0;
}

UdffHandle* newhandle(int flag) {
  auto* h = static_cast<UdffHandle*>(allocmem("udffhandle", sizeof(UdffHandle), MB_HIGH));
  if (!h) {
    if (flag) {
      abortfile = kModule;
      abortline = 16;
      abortmessage("Udff_Opena - not enough memory");
    }
    return nullptr;
  }
  std::memset(h, 0, sizeof *h);
  return h;
}

UdffHandle* badusage(UdffHandle* h, int flag) {
  freemem(h);
  if (flag) {
    abortfile = kModule;
    abortline = 24;
    abortmessage("Udff_Opena - bad usage");
  }
  return nullptr;
}

// Nothing more to read: a truncated file must not pass for a normal end.
int32_t nodata(const UdffHandle* h) {
  abortfile = kModule;
  abortline = __LINE__;
  abortmessage("Udff_Read - no data left in %s", h->source);
  return 0;
}

}  // namespace

UdffHandle* Udff_Opena(const char* name, const void* buffer, int flag) {
  UdffHandle* h = newhandle(flag);
  if (!h) return nullptr;
  // True when both or neither are given; exactly one source is required.
  if (!name == !buffer) return badusage(h, flag);
  if (buffer) {
    MemBlock* blk = findblockcontaining(const_cast<void*>(buffer));
    const auto* base = blk ? static_cast<const uint8_t*>(getblockadr(blk)) : nullptr;
    const int32_t len = blk ? getblocksize(blk) : 0;
    const auto* at = static_cast<const uint8_t*>(buffer);
    if (!base || len <= 0 || at < base || at >= base + len) return badusage(h, flag);
    h->mode = UDFF_MEMORY;
    h->cursor = at;
    // No size is passed in, so reading runs to the end of the enclosing block: a pointer 40 bytes
    // into a 100-byte block leaves 60 readable.
    h->end = base + len;
    const char* bn = getblockname(blk);
    setsource(h, bn, strnlen(bn, 12));
    return h;
  }
  FileHandle fh = 0;
  int32_t offset = 0, size = 0;
  if (!openhandlea(name, &fh, &offset, &size, flag)) {
    freemem(h);
    return nullptr;
  }
  h->mode = UDFF_FILE;
  h->file = fh;
  setsource(h, name, std::strlen(name));
  return h;
}

UdffHandle* Udff_OpenMem(const void* buffer, size_t size, int flag) {
  UdffHandle* h = newhandle(flag);
  if (!h) return nullptr;
  if (!buffer) return badusage(h, flag);
  h->mode = UDFF_MEMORY;
  h->cursor = static_cast<const uint8_t*>(buffer);
  h->end = h->cursor + size;
  setsource(h, "memory buffer", 13);
  return h;
}

int32_t Udff_Read(UdffHandle* h, void* destination, int32_t n) {
  if (!h || n <= 0) return 0;
  if (h->mode == UDFF_MEMORY) {
    const size_t avail = static_cast<size_t>(h->end - h->cursor);
    // A read can come up short: asked for 4 with 3 left, it returns 3, and only the next call
    // finds nothing and reports it.
    const size_t k = static_cast<size_t>(n) < avail ? static_cast<size_t>(n) : avail;
    if (k == 0) return nodata(h);
    std::memcpy(destination, h->cursor, k);
    h->cursor += k;
    return static_cast<int32_t>(k);
  }
  const int32_t got = readhandle(h->file, destination, n);
  if (got <= 0) return nodata(h);
  return got;
}

uint32_t Udff_ReadByte(UdffHandle* h) {
  uint8_t b = 0;
  Udff_Read(h, &b, 1);
  return b;
}

int32_t Udff_ReadInt(UdffHandle* h) {
  uint8_t b[4] = {0, 0, 0, 0};
  // Bytes that a short read leaves out stay 0. The first byte is the lowest, so 1, 2, 0, 0 gives
  // 513 on any host.
  Udff_Read(h, b, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                              uint32_t(b[3]) << 24);
}

void Udff_Close(UdffHandle* h) {
  if (!h) return;
  // In memory mode the buffer stays with the caller and only the handle is freed.
  if (h->mode == UDFF_FILE && h->file) closefile(h->file);
  freemem(h);
}
