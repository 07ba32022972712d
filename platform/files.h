// Files, mapped views, directory search and drive queries.
//
// Names arrive as the library writes them, Windows style. Every name goes
// through native_path first:
//  - '\' becomes '/';
//  - a drive prefix "X:" is dropped: "C:\data\a.dat" names "/data/a.dat"
//    from the root of the file system, "C:a.dat" names "a.dat" relative to
//    the current directory (all drive letters name the one host file system);
//  - each component is matched against the real directory without regard to
//    case (the data names mix case); an exact match wins, else the first of
//    the case-insensitive matches in byte order; a component that matches
//    nothing is kept as written, so a new file keeps the case it was given
//    and goes into the existing folders whatever case they were named in.
//
// The host presents one drive, C, whose root string is "/": every absolute
// host path lies on it. Errors are the host's error codes (last_error()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

constexpr int kMaxPathChars = 260;

// Host path for a library name; false for an empty or null name.
bool native_path(const char* name, std::string* out);
// Absolute host path with "." and ".." folded away and every existing
// component in its stored case; false when the name is empty or the current
// directory cannot be read.
bool full_path(const char* name, std::string* out);
// The current directory. Returns its length; when size is too small, the
// size needed (length plus the terminating zero) and nothing is stored;
// 0 on failure.
int32_t current_directory(char* buf, int32_t size);

// ---- Files ----------------------------------------------------------------

enum : uint32_t { kFileRead = 1, kFileWrite = 2 };
// Sharing is accepted and ignored: the host has no mandatory file locks.
enum : uint32_t { kShareRead = 1, kShareWrite = 2 };
enum class FileDisposition { open_existing, create_new, create_always, truncate_existing };
// Hints. No-buffering is ignored (the host's direct i/o wants aligned
// buffers, which the callers do not promise); write-through syncs data.
enum : uint32_t { kFileSequential = 1, kFileNoBuffering = 2, kFileWriteThrough = 4 };

// The error a read or write reports when it should simply be retried.
extern const int kErrIoPending;

// Opens or creates a regular file (a directory does not open). Returns a
// positive handle, or -1 with last_error() set.
int32_t file_open(const char* name, uint32_t access, uint32_t share, FileDisposition disposition,
                  uint32_t flags);
bool file_close(int32_t fh);
// Reads at the file pointer and advances it: the bytes read, fewer than n
// only at the end of the file; -1 on failure.
int32_t file_read(int32_t fh, void* buf, int32_t n);
// Writes at the file pointer: the bytes written, -1 on failure.
int32_t file_write(int32_t fh, const void* buf, int32_t n);
// Moves the file pointer to an absolute position; the new position, -1 on
// failure.
int64_t file_seek(int32_t fh, int64_t position);
int64_t file_tell(int32_t fh);
// Ends (or extends) the file at the file pointer.
bool file_set_end(int32_t fh);
int64_t file_size(int32_t fh);
// Removes a regular file; false when there is none or it cannot be removed.
bool file_delete(const char* name);
// Puts the file from in place of to, replacing a regular file there in one
// step; false when from is missing or the move cannot be made.
bool file_rename(const char* from, const char* to);

// ---- Mapped views ---------------------------------------------------------

enum class MapAccess { none, read_only, read_write, copy_on_write };
// A view of the first size bytes of the file: read-only, shared read-write,
// or private copy-on-write. Null on failure (an empty file cannot be mapped,
// nor can access none).
void* file_map(int32_t fh, size_t size, MapAccess access);
// Releases a view by its address; unknown addresses are ignored.
void file_unmap(void* view);

// ---- Directory search -----------------------------------------------------

struct DirEntry {
  char name[256];
  bool directory;
  bool attributes;  // false when the entry's attributes could not be read
};
struct DirSearch;
// Starts a search: the pattern's last component holds the wildcards ('*' any
// run, '?' any one character, letters without regard to case; a trailing
// ".*" also matches names without a dot). Matches come in a fixed order
// (case-folded byte order). Null when nothing matches.
DirSearch* dir_first(const char* pattern, DirEntry* out);
bool dir_next(DirSearch* s, DirEntry* out);
void dir_close(DirSearch* s);
bool wildcard_match(const char* pattern, const char* name);

// ---- Drives ---------------------------------------------------------------

// Bit n set when drive 'A' + n exists.
uint32_t logical_drives();
// The root strings of the drives in letter order, each with its zero byte,
// then one more zero byte. Returns the length of all that; when size is too
// small, nothing is stored.
int32_t logical_drive_strings(char* buf, int32_t size);
// Bytes per sector of the drive holding root; 0 when root does not exist.
// The host reports 2048, a CD sector, for every drive, so block-oriented
// readers move whole sectors of either kind of disk.
int32_t sector_size(const char* root);
bool disk_free(const char* root, uint64_t* bytes);
enum : uint32_t { kVolumeCasePreserved = 1, kVolumeUnicode = 2 };
bool volume_info(const char* root, uint32_t* flags);
bool drive_is_cdrom(const char* root);

}  // namespace plat
