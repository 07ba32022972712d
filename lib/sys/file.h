// The file layer: the only code that opens files. Small negative handles
// index a table of records that keep their own position and size; all i/o
// goes in chunks under one re-entrant lock per drive; a file can be a
// memory-mapped view, or (switched off in this system) a memory mirror
// filled by a background thread.
#pragma once

#include <cstdint>

// The complement of the table slot, so every valid handle is negative;
// 0 means no file.
using FileHandle = int32_t;

// Mode word of openwinfile.
using FileMode = uint32_t;
enum : FileMode {
  FM_READ = 0x0001,         // read access; the file must exist
  FM_WRITE = 0x0002,        // write access
  FM_SHAREREAD = 0x0004,    // others may read meanwhile
  FM_SHAREWRITE = 0x0008,   // others may write meanwhile
  FM_CREATE = 0x0010,       // new file; with FM_TRUNCATE replacing any old one
  FM_TRUNCATE = 0x0020,     // alone: an existing file, emptied
  FM_EXACTBLOCK = 0x0100,   // block size exactly as given
  FM_SEQUENTIAL = 0x0200,   // access is sequential
  FM_WRITETHROUGH = 0x0400, // write-through (write without read only)
  FM_MAPPED = 0x0800,       // mapped view of the whole file; implies read
  FM_MIRRORED = 0x1000,     // memory-mirrored, block-oriented, read only
};

struct FileRecord {
  int32_t oshandle;   // -1 free, 0 while being opened
  FileMode mode;      // mapped/mirrored bits cleared when not set up
  int32_t blocksize;
  int16_t drive;      // letter - 'A'; selects the drive lock
  int16_t moved;      // the OS pointer may differ from position
  int32_t mapping;    // kind of mapping, 0 when not mapped
  char* view;         // base of the mapped view, null when not mapped
  int32_t position;
  int32_t size;       // taken at open, raised by writes
};

constexpr int32_t kFileMaxPath = 260;

int initwinfiles(int32_t n);
int initfiles();
int closewinfiles();

int openwinfile(const char* path, FileMode mode, int32_t blocksize, FileHandle* out);
int32_t readwinfile(FileHandle h, void* buffer, int32_t n);
int32_t writewinfile(FileHandle h, const void* buffer, int32_t n);
int seekwinfile(FileHandle h, int32_t position);
int32_t tellwinfile(FileHandle h);
int truncwinfile(FileHandle h, int32_t length);
// Each output optional; freebytes is clamped to 0x7FFFFFFF.
int infowinfile(FileHandle h, FileMode* mode, int32_t* blocksize, int32_t* size, int32_t* freebytes);
int closewinfile(FileHandle h);
void* mapadrwinfile(FileHandle h);
int lockwinfile(FileHandle h);
int unlockwinfile(FileHandle h);
int setmirrorfill(FileHandle h, int allow);

// Paths. getdirectory's buffer holds 512 bytes; pathroot's out holds
// kFileMaxPath + 1; getdriveletter's root holds kFileMaxPath + 1.
int getdirectory(char* buffer);
int truepathname(const char* path, char* out, int32_t size);
void pathroot(const char* path, char* out);
int getdriveletter(const char* path, char* root);

// Failures of the host's calls are reported at level 1 of fileloglevel as
// "[FILE] ReadFile failed (%d)\n" and kin, and the operation gives 0.

// The mirror filler; started only by a mirrored open, which nothing in this
// system requests.
void mirrorthread();
