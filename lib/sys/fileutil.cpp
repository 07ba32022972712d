/*
 * Loads, saves, searches and streams files on top of the handle layer and the platform calls.
 * Loaders first ask the memory manager for a block already held under the file's name, and only
 * then open, size, read and close the file. Packed files are read through a mapped view and
 * unpacked straight into their block. The directory search keeps a single shared state, so a new
 * search ends the one before it. Buffered streams bypass the handle layer and use stdio, with a
 * read buffer whose cursor, remaining count and position must change together.
 */
#include "lib/sys/fileutil.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lib/sys/crcf.h"
#include "lib/sys/packed.h"
#include "platform/files.h"

// Called with an estimated wait in milliseconds before a load touches the disk; null turns the
// notice off.
void (*diskbusywaithook)(int32_t ms) = nullptr;
// Nonzero makes openblockhandlea ask for a mirrored open when the path names a CD-ROM drive.
int32_t mirrorcdfiles = 0;

namespace {

constexpr FileMode kReadMode = FM_READ | FM_SHAREREAD | FM_EXACTBLOCK | FM_SEQUENTIAL;             // 0x0305
// Create together with truncate replaces an existing file, so its old content is lost as soon as
// the open succeeds. No share bits are given.
constexpr FileMode kWriteMode = FM_WRITE | FM_CREATE | FM_TRUNCATE | FM_EXACTBLOCK | FM_SEQUENTIAL;  // 0x0332
constexpr FileMode kMapMode = FM_READ | FM_SHAREREAD | FM_MAPPED;                                   // 0x0805
constexpr FileMode kBlockMode = FM_READ | FM_SHAREREAD | FM_SEQUENTIAL;                             // 0x0205
constexpr FileMode kMirrorMode = FM_READ | FM_SEQUENTIAL | FM_MIRRORED;                             // 0x1201

void diskbusy(int32_t ms) {
  if (diskbusywaithook) diskbusywaithook(ms);
}

// Runs before any check can fail, so a failed open leaves zeros. Loaders that ignore the open's
// result depend on this: they test only size and handle afterwards. The offset is never set to
// anything but 0.
void clearouts(FileHandle* handle, int32_t* offset, int32_t* size) {
  if (handle) *handle = 0;
  if (offset) *offset = 0;
  if (size) *size = 0;
}

// One directory search for the whole program.
struct DirState {
  // Non-null only while a search is open; nextdirfile uses it to tell whether there is anything to
  // continue.
  plat::DirSearch* search = nullptr;
  // Kept after the search starts because dirresult copies the directory part of every result from
  // it.
  char pattern[kFileMaxPath + 1] = {};
  size_t dirlen = 0;
  // Returned to callers directly, so each match overwrites the one before; a caller that needs a
  // name longer must copy it.
  char result[kFileMaxPath + 1] = {};
};
DirState gdir;

// The next match that is not a directory, as directory part + name.
const char* dirresult(bool found, const plat::DirEntry& first) {
  plat::DirEntry e = first;
  while (found) {
    // Entries whose attributes are zero are passed over as well as directories.
    if (e.attributes && !e.directory) {
      // Both lengths are capped so that n + m never exceeds kFileMaxPath, which leaves room for
      // the terminator. An overlong name is cut, not refused.
      size_t n = std::min(gdir.dirlen, static_cast<size_t>(kFileMaxPath));
      std::memcpy(gdir.result, gdir.pattern, n);
      size_t m = std::min(std::strlen(e.name), static_cast<size_t>(kFileMaxPath) - n);
      std::memcpy(gdir.result + n, e.name, m);
      gdir.result[n + m] = 0;
      return gdir.result;
    }
    found = plat::dir_next(gdir.search, &e);
  }
  // The search closes itself once matches run out, and the null keeps a later nextdirfile from
  // using a closed search.
  plat::dir_close(gdir.search);
  gdir.search = nullptr;
  return nullptr;
}

// Limits byte counts to what a 32-bit value holds: a count of 7 acts as 4, a negative one as 0.
int clampcount(int n) { return std::clamp(n, 0, 4); }

}  // namespace

// ---- Handles --------------------------------------------------------------

int openhandlea(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int) {
  clearouts(handle, offset, size);
  if (!handle) return 0;
  FileHandle fh = 0;
  int32_t sz = 0;
  if (!openwinfile(name, kReadMode, 0, &fh)) return 0;
  // The size is fetched before any output is set; if that fails the handle is closed here, because
  // the caller will see only 0.
  if (!infowinfile(fh, nullptr, nullptr, &sz, nullptr)) {
    closewinfile(fh);
    return 0;
  }
  *handle = fh;
  if (size) *size = sz;
  return 1;
}
int openhandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size) {
  return openhandlea(name, handle, offset, size, 1);
}
int openhandle0(const char* name, FileHandle* handle, int32_t* offset, int32_t* size) {
  return openhandlea(name, handle, offset, size, 0);
}

// Works like openhandlea but replaces the named file. The reported size is that of the newly
// opened file, not of the one it replaced.
int openwritehandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size) {
  clearouts(handle, offset, size);
  if (!handle) return 0;
  FileHandle fh = 0;
  int32_t sz = 0;
  if (!openwinfile(name, kWriteMode, 0, &fh)) return 0;
  if (!infowinfile(fh, nullptr, nullptr, &sz, nullptr)) {
    closewinfile(fh);
    return 0;
  }
  *handle = fh;
  if (size) *size = sz;
  return 1;
}

// On success the caller gets both the view and an open handle, and must close the handle when done
// with the view.
void* openmaphandlea(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int) {
  clearouts(handle, offset, size);
  if (!handle) return nullptr;
  FileHandle fh = 0;
  int32_t sz = 0;
  if (!openwinfile(name, kMapMode, 0, &fh)) return nullptr;
  void* view = mapadrwinfile(fh);
  // No view (an empty file cannot be mapped): the handle is closed too, as
  // the caller only sees the null.
  if (!view || !infowinfile(fh, nullptr, nullptr, &sz, nullptr)) {
    closewinfile(fh);
    return nullptr;
  }
  *handle = fh;
  if (size) *size = sz;
  return view;
}
void* openmaphandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size) {
  return openmaphandlea(name, handle, offset, size, 1);
}
void* openmaphandle0(const char* name, FileHandle* handle, int32_t* offset, int32_t* size) {
  return openmaphandlea(name, handle, offset, size, 0);
}

int closefile(FileHandle handle) { return closewinfile(handle); }
int32_t readhandle(FileHandle handle, void* buffer, int32_t n) { return readwinfile(handle, buffer, n); }
int32_t writehandle(FileHandle handle, const void* buffer, int32_t n) { return writewinfile(handle, buffer, n); }
// Gives the position reached, so a successful seek to the start returns 0, the same value as a
// failure.
int32_t seekhandle(FileHandle handle, int32_t position) {
  if (!seekwinfile(handle, position)) return 0;
  return tellwinfile(handle);
}

// ---- Whole files ----------------------------------------------------------

MemBlock* loadfileblocka(const char* name, uint32_t memflags, int flag) {
  // A block reclaimed by name saves the disk access altogether. A null name skips both sources but
  // still reaches the hook below.
  MemBlock* b = name ? reclaimblock(name) : nullptr;
  if (!b && name) {
    diskbusy(200);
    FileHandle fh = 0;
    int32_t offset = 0, size = 0;
    // The result needs no test: a failed open leaves size and fh at 0, which skips both the read
    // and the close. An empty file also yields no block.
    openhandlea(name, &fh, &offset, &size, flag);
    if (size > 0) {
      b = allocblock(name, size, memflags);
      if (b) {
        // The estimate grows with the size: 45000 bytes give 45000 / 450 + 200 = 300.
        diskbusy(size / 450 + 200);
        if (readhandle(fh, getblockadr(b), size) != size) {  // never hand on part of a file
          freeblock(b);
          b = nullptr;
        }
      }
    }
    if (fh) closefile(fh);
  }
  // The hook runs for reclaimed, freshly read and failed loads alike, so it must accept a null
  // block; whatever it returns replaces the result.
  if (postloadhook) b = postloadhook(b, name, memflags, flag);
  return b;
}
MemBlock* loadfileblock(const char* name, uint32_t memflags) { return loadfileblocka(name, memflags, 1); }
MemBlock* loadfileblock0(const char* name, uint32_t memflags) { return loadfileblocka(name, memflags, 0); }

// Hands back only the block's address; null means the load, or the hook after it, gave no block.
void* loadfilea(const char* name, uint32_t memflags, int flag) {
  MemBlock* b = loadfileblocka(name, memflags, flag);
  return b ? getblockadr(b) : nullptr;
}
void* loadfile(const char* name, uint32_t memflags) { return loadfilea(name, memflags, 1); }
void* loadfile0(const char* name, uint32_t memflags) { return loadfilea(name, memflags, 0); }

void* loadfileadra(const char* name, void* buffer, int32_t buffersize, int flag) {
  if (!name || !buffer || buffersize < 0) return nullptr;
  // A reclaimed block settles the call either way: if it is larger than the buffer the result is
  // null and the file is not tried.
  if (MemBlock* b = reclaimblock(name)) {
    int32_t n = getblocksize(b);
    void* result = nullptr;
    if (n <= buffersize) {
      std::memcpy(buffer, getblockadr(b), static_cast<size_t>(n));
      result = buffer;
    }
    // The block served only as a source for the copy, so the hold taken by reclaimblock is given
    // up here.
    freeblock(b);
    return result;
  }
  diskbusy(400);
  FileHandle fh = 0;
  int32_t offset = 0, size = 0;
  openhandlea(name, &fh, &offset, &size, flag);
  void* result = nullptr;
  // The whole file must fit before anything is read, so a file that is too large leaves the buffer
  // untouched. A short read returns null but may already have changed it.
  if (size > 0 && size <= buffersize) {
    diskbusy(size / 450 + 400);
    if (readhandle(fh, buffer, size) == size) result = buffer;
  }
  if (fh) closefile(fh);
  return result;
}
void* loadfileadr(const char* name, void* buffer, int32_t buffersize) {
  return loadfileadra(name, buffer, buffersize, 1);
}
void* loadfileadr0(const char* name, void* buffer, int32_t buffersize) {
  return loadfileadra(name, buffer, buffersize, 0);
}

// Same order as loadfileblocka, but the content comes from a mapped view, so no second buffer is
// needed for the packed bytes.
MemBlock* loadpackedblocka(const char* name, uint32_t memflags, int flag) {
  MemBlock* b = name ? reclaimblock(name) : nullptr;
  if (!b && name) {
    FileHandle fh = 0;
    int32_t offset = 0, size = 0;
    if (const void* view = openmaphandlea(name, &fh, &offset, &size, flag)) {
      size_t len = static_cast<size_t>(size);
      // A size of 0 means the data is not recognised as packed, and the branch below copies the
      // file as it stands.
      if (uint32_t unpacked = unpackedsize(view, len)) {
        b = allocblock(name, static_cast<int32_t>(unpacked), memflags);
        // Anything but the full announced length counts as failure, so a partly unpacked block is
        // never returned.
        if (b && unpacka(view, len, getblockadr(b), unpacked, flag) != unpacked) {
          freeblock(b);
          b = nullptr;
        }
      } else if (size > 0) {
        b = allocblock(name, size, memflags);
        if (b) std::memcpy(getblockadr(b), view, len);
      }
      // Closed only after unpacking or copying, since both read from the view that belongs to this
      // handle.
      closefile(fh);
    }
  }
  if (postloadhook) b = postloadhook(b, name, memflags, flag);
  return b;
}
MemBlock* loadpackedblock(const char* name, uint32_t memflags) { return loadpackedblocka(name, memflags, 1); }
MemBlock* loadpackedblock0(const char* name, uint32_t memflags) { return loadpackedblocka(name, memflags, 0); }

void* loadpackedfilea(const char* name, uint32_t memflags, int flag) {
  MemBlock* b = loadpackedblocka(name, memflags, flag);
  return b ? getblockadr(b) : nullptr;
}
void* loadpackedfile(const char* name, uint32_t memflags) { return loadpackedfilea(name, memflags, 1); }
void* loadpackedfile0(const char* name, uint32_t memflags) { return loadpackedfilea(name, memflags, 0); }

namespace {
// Writes directly over the named file and returns the number of bytes written; callers compare it
// with size to detect a short write.
int32_t savebytes(const char* name, const void* data, int32_t size) {
  FileHandle fh = 0;
  int32_t offset = 0, have = 0;
  if (!openwritehandle(name, &fh, &offset, &have)) return 0;
  int32_t n = writehandle(fh, data, size);
  closefile(fh);
  return n;
}
}  // namespace

// Writes to a neighbouring ".new" file and renames it only when complete, so a failed write leaves
// the existing file as it was.
int32_t savefilewhole(const char* name, const void* data, int32_t size) {
  if (!name || !data || size <= 0) return 0;
  char temp[kFileMaxPath + 8];
  // snprintf returns the length it needed, so a name that would be cut is refused. With 268 bytes,
  // names of up to 263 characters fit beside the suffix and terminator.
  if (std::snprintf(temp, sizeof temp, "%s.new", name) >= int(sizeof temp)) return 0;
  // savebytes has closed the file by the time the rename runs, and a short write skips the rename.
  if (savebytes(temp, data, size) == size && plat::file_rename(temp, name)) return size;
  plat::file_delete(temp);
  return 0;
}

int32_t savefileblocka(const char* name, MemBlock* block, int) {
  if (!block) return 0;
  return savebytes(name, getblockadr(block), getblocksize(block));
}
int32_t savefileblock(const char* name, MemBlock* block) { return savefileblocka(name, block, 1); }
int32_t savefileblock0(const char* name, MemBlock* block) { return savefileblocka(name, block, 0); }

// Straight to the writer: a stand-in block header round the bytes would not
// pass the memory manager's accessors.
int32_t savefilea(const char* name, const void* data, int32_t size, int) { return savebytes(name, data, size); }
int32_t savefile(const char* name, const void* data, int32_t size) { return savefilea(name, data, size, 1); }
int32_t savefile0(const char* name, const void* data, int32_t size) { return savefilea(name, data, size, 0); }

// Returns 0 for an empty file as well as for one that cannot be opened; fileexists tells the two
// apart.
int32_t filesizea(const char* name, int flag) {
  FileHandle fh = 0;
  int32_t offset = 0, size = 0;
  if (!openhandlea(name, &fh, &offset, &size, flag)) return 0;
  closefile(fh);
  return size;
}
int32_t filesize(const char* name) { return filesizea(name, 1); }
int32_t filesize0(const char* name) { return filesizea(name, 0); }

int fileexists(const char* name) {
  FileHandle fh = 0;
  int32_t offset = 0, size = 0;
  if (!openhandle0(name, &fh, &offset, &size)) return 0;
  closefile(fh);
  return 1;
}

int32_t unpackedsizeofhandle(FileHandle handle, int32_t offset, int32_t length, int) {
  uint8_t head[256];
  // Keeps n between 8 and 256 so it fits head: a length of 100 reads 92 bytes, 10 reads 8, and 264
  // or more reads 256.
  int32_t n = length < 264 ? std::max(length - 8, 8) : 256;
  seekhandle(handle, offset);
  int32_t got = readhandle(handle, head, n);
  // Returns to the start of the data, so the caller can read it from there after this peek.
  seekhandle(handle, offset);
  if (got <= 0) return 0;
  uint32_t unpacked = unpackedsize(head, static_cast<size_t>(got));
  // Data not recognised as packed takes up its stored length, so that is the answer; 0 is left for
  // a failed read.
  return unpacked ? static_cast<int32_t>(unpacked) : length;
}

// ---- Directory search -----------------------------------------------------

const char* firstdirfile(const char* pattern) {
  // An earlier search that was not run to its end is still open and must be closed before its
  // pointer is replaced. A null pattern therefore just ends the search.
  if (gdir.search) {
    plat::dir_close(gdir.search);
    gdir.search = nullptr;
  }
  if (!pattern) return nullptr;
  size_t n = std::min(std::strlen(pattern), static_cast<size_t>(kFileMaxPath));
  std::memcpy(gdir.pattern, pattern, n);
  gdir.pattern[n] = 0;
  // The directory part ends at the last separator or colon; one in the first
  // place alone does not make one.
  gdir.dirlen = 0;
  // The test before the decrement stops at index 1, and an empty pattern never enters the loop.
  // "C:\DATA\*.DAT" gives a length of 8, and "C:*.DAT" gives 2.
  for (size_t i = n; i-- > 1;) {
    char c = gdir.pattern[i];
    if (c == '\\' || c == '/' || c == ':') {
      gdir.dirlen = i + 1;
      break;
    }
  }
  plat::DirEntry e{};
  gdir.search = plat::dir_first(gdir.pattern, &e);
  if (!gdir.search) return nullptr;
  // The first match goes through the same filter as later ones, so a leading directory entry is
  // skipped here too.
  return dirresult(true, e);
}

const char* nextdirfile() {
  if (!gdir.search) return nullptr;
  plat::DirEntry e{};
  bool found = plat::dir_next(gdir.search, &e);
  return dirresult(found, e);
}

// ---- Block-oriented handles -----------------------------------------------

int openblockhandlea(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int32_t* blocksize,
                     int) {
  clearouts(handle, offset, size);
  if (blocksize) *blocksize = 0;
  if (!handle) return 0;
  // A path without a drive letter gives -1, which iscdromdrive answers with 0, so it gets the
  // ordinary mode. Neither mode asks for an exact block size; the size in use is read back below.
  FileMode mode = (mirrorcdfiles && iscdromdrive(drivenumber(name))) ? kMirrorMode : kBlockMode;
  FileHandle fh = 0;
  int32_t sz = 0, bs = 0;
  if (!openwinfile(name, mode, 0, &fh)) return 0;
  if (!infowinfile(fh, nullptr, &bs, &sz, nullptr)) {
    closewinfile(fh);
    return 0;
  }
  *handle = fh;
  if (size) *size = sz;
  if (blocksize) *blocksize = bs;
  return 1;
}
int openblockhandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int32_t* blocksize) {
  return openblockhandlea(name, handle, offset, size, blocksize, 1);
}
int openblockhandle0(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int32_t* blocksize) {
  return openblockhandlea(name, handle, offset, size, blocksize, 0);
}

int closeblockhandle(FileHandle handle) { return closewinfile(handle); }

// The count is in blocks but the result is in bytes, as readwinfile returns it.
int32_t readblockhandlea(FileHandle handle, void* buffer, int32_t count, int) {
  int32_t bs = 0;
  if (!infowinfile(handle, nullptr, &bs, nullptr, nullptr) || count <= 0 || bs <= 0) return 0;
  // Multiplied in 64 bits because the product can pass the 32-bit range: 70000 blocks of 32768
  // bytes make 2293760000, which is cut to INT32_MAX.
  int64_t n = std::min<int64_t>(static_cast<int64_t>(count) * bs, INT32_MAX);
  return readwinfile(handle, buffer, static_cast<int32_t>(n));
}
int32_t readblockhandle(FileHandle handle, void* buffer, int32_t count) {
  return readblockhandlea(handle, buffer, count, 1);
}
int32_t readblockhandle0(FileHandle handle, void* buffer, int32_t count) {
  return readblockhandlea(handle, buffer, count, 0);
}

// Takes the position in the same unit as seekhandle; it is not multiplied by the block size.
int32_t seekblockhandlea(FileHandle handle, int32_t position) {
  if (!seekwinfile(handle, position)) return 0;
  return tellwinfile(handle);
}
int32_t seekblockhandle(FileHandle handle, int32_t position) { return seekblockhandlea(handle, position); }
int32_t seekblockhandle0(FileHandle handle, int32_t position) { return seekblockhandlea(handle, position); }

int blockhandlefile(FileHandle) { return 0; }

// ---- Drives ---------------------------------------------------------------

int drivenumber(const char* path) {
  // The checks run left to right, so an empty path is never read past its terminator. "c:\x" and
  // "C:\x" both give 2.
  if (!path || !path[0] || path[1] != ':') return -1;
  char c = path[0];
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// Accepts the -1 of drivenumber and answers 0 for it. Drive 3 is asked about as "D:\".
int iscdromdrive(int drive) {
  if (drive < 0 || drive >= 26) return 0;
  char root[4] = {static_cast<char>('A' + drive), ':', '\\', 0};
  return plat::drive_is_cdrom(root) ? 1 : 0;
}

// ---- Byte order -----------------------------------------------------------

uint32_t getbigendian(const void* p, int n) {
  const auto* b = static_cast<const uint8_t*>(p);
  uint32_t v = 0;
  // The first byte ends up highest: 12 34 (hex) with n = 2 gives 0x1234. A count of 0 gives 0.
  for (int i = 0; i < clampcount(n); i++) v = v << 8 | b[i];
  return v;
}

uint32_t getlittleendian(const void* p, int n) {
  const auto* b = static_cast<const uint8_t*>(p);
  uint32_t v = 0;
  // Walks from the last byte down so the first ends up lowest: 12 34 (hex) with n = 2 gives
  // 0x3412.
  for (int i = clampcount(n); i-- > 0;) v = v << 8 | b[i];
  return v;
}

void putbigendian(void* dst, uint32_t value, int n) {
  auto* b = static_cast<uint8_t*>(dst);
  // Fills from the last byte backwards, taking the low byte each time. With n = 2, 0x123456 is
  // stored as 34 56 (hex); the higher bits are dropped.
  for (int i = clampcount(n); i-- > 0;) {
    b[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint8_t* putlittleendian(void* dst, uint32_t value, int n) {
  auto* b = static_cast<uint8_t*>(dst);
  int k = clampcount(n);
  for (int i = 0; i < k; i++) {
    b[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  // Points just past the bytes written, so successive fields can be stored by chaining calls.
  return b + k;
}

// ---- Buffered stream ------------------------------------------------------

namespace {

// Takes ownership of f: it is closed here if no memory is available, and by bfclose otherwise.
BufferedFile* newstream(std::FILE* f, int32_t size, int32_t writing) {
  auto* s = static_cast<BufferedFile*>(galloc(static_cast<int32_t>(sizeof(BufferedFile))));
  if (!s) {
    std::fclose(f);
    return nullptr;
  }
  s->file = f;
  s->base = 0;
  s->position = 0;
  s->size = size;
  // An empty buffer, which makes the first bfread fill it.
  s->cursor = 0;
  s->left = 0;
  s->writing = writing;
  return s;
}

std::FILE* openstdio(const char* name, const char* mode) {
  std::string p;
  if (!plat::native_path(name, &p)) return nullptr;
  return std::fopen(p.c_str(), mode);
}

}  // namespace

BufferedFile* bfopenwrite(const char* name) {
  std::FILE* f = openstdio(name, "wb");
  return f ? newstream(f, 0, 1) : nullptr;
}

BufferedFile* bfopenread(const char* name) {
  std::FILE* f = openstdio(name, "rb");
  if (!f) return nullptr;
  // The size is found by seeking to the end, then the file is rewound. Empty files and those
  // beyond the 32-bit range are refused, since positions are held in int32_t.
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  if (size <= 0 || size > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return newstream(f, static_cast<int32_t>(size), 0);
}

int bfwrite(BufferedFile* s, const void* data, int32_t n) {
  if (!s || n < 0 || (n > 0 && !data)) return 0;
  // Output goes directly to stdio and leaves the stream's own buffer unused. Writing 0 bytes
  // succeeds, even with null data.
  size_t put = n ? std::fwrite(data, 1, static_cast<size_t>(n), s->file) : 0;
  s->position += static_cast<int32_t>(put);
  // Size is the furthest point written, so overwriting earlier data after a seek back does not
  // shrink it.
  if (s->position > s->size) s->size = s->position;
  return put == static_cast<size_t>(n) ? 1 : 0;
}

int32_t bfread(BufferedFile* s, void* buffer, int32_t n) {
  if (!s || !buffer || n <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < n) {
    if (s->left == 0) {
      if (s->position >= s->size) break;
      // Never asks for more than remains of the size measured at open, so data appended later is
      // not read.
      int32_t want = std::min<int32_t>(static_cast<int32_t>(sizeof s->buffer), s->size - s->position);
      size_t got = std::fread(s->buffer, 1, static_cast<size_t>(want), s->file);
      s->cursor = 0;
      s->left = static_cast<int32_t>(got);
      if (got == 0) break;
    }
    int32_t c = std::min(n - done, s->left);
    std::memcpy(out + done, s->buffer + s->cursor, static_cast<size_t>(c));
    s->cursor += c;
    s->left -= c;
    // Position counts bytes handed to the caller; while reading, the stdio pointer is ahead of it
    // by left.
    s->position += c;
    done += c;
  }
  return done;
}

int bfseek(BufferedFile* s, int32_t position) {
  if (!s) return 0;
  int ok = 1;
  // A target outside the file is moved to the nearer end and the seek still takes place, but the
  // result is 0.
  if (position < 0) {
    position = 0;
    ok = 0;
  } else if (position > s->size) {
    position = s->size;
    ok = 0;
  }
  int32_t start = s->position - s->cursor;  // file position of the buffer's first byte
  // A target inside the buffered bytes needs no disk access. With position and cursor at 300 and
  // left at 212, seeking to 100 sets cursor 100, left 412 and position 100.
  if (!s->writing && s->cursor + s->left > 0 && position >= start && position <= s->position + s->left) {
    s->cursor = position - start;
    // Computed from the old position, so position must be assigned after it.
    s->left = s->position + s->left - position;
    s->position = position;
    return ok;
  }
  // The buffered bytes no longer match the new place, so they are dropped to force a refill on the
  // next read.
  s->cursor = 0;
  s->left = 0;
  if (std::fseek(s->file, static_cast<long>(s->base) + position, SEEK_SET) != 0) return 0;
  s->position = position;
  return ok;
}

int bfclose(BufferedFile* s) {
  if (!s) return 0;
  // Must come before gfree, as the FILE pointer is stored in the block being released.
  std::fclose(s->file);
  gfree(s);
  return 1;
}

int32_t bfsize(BufferedFile* s) { return s ? s->size : 0; }
int32_t bftell(BufferedFile* s) { return s ? s->position : 0; }
