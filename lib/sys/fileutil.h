// Everyday file operations over the file layer: handles with the file size
// at hand, whole files loaded into named blocks (with the resident-copy
// check, the music streamer's disk-busy wait and the post-load hook), files
// saved in one call, the directory search, block-oriented handles for the
// stream reader, drive tests, byte-order helpers and a small buffered
// stream.
//
// Families come as a core ending in `a` with a trailing flag and two entries
// passing 1 (plain name) and 0 (name ending in 0). The flag changes nothing
// here; the loaders pass it on to the post-load hook.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lib/sys/file.h"
#include "lib/sys/mem.h"

// The sound library's disk-busy wait (estimated milliseconds of disk
// access), installed by the sound library; empty, loads go ahead at once.
extern void (*diskbusywaithook)(int32_t ms);

// Opens the CD-ROM files of the block-oriented handles memory-mirrored.
// Nothing sets it.
extern int32_t mirrorcdfiles;

// ---- Handles --------------------------------------------------------------

int openhandlea(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int flag);
int openhandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size);
int openhandle0(const char* name, FileHandle* handle, int32_t* offset, int32_t* size);
int openwritehandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size);
void* openmaphandlea(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int flag);
void* openmaphandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size);
void* openmaphandle0(const char* name, FileHandle* handle, int32_t* offset, int32_t* size);
int closefile(FileHandle handle);
int32_t readhandle(FileHandle handle, void* buffer, int32_t n);
int32_t writehandle(FileHandle handle, const void* buffer, int32_t n);
// The new position; 0 when the seek fails.
int32_t seekhandle(FileHandle handle, int32_t position);

// ---- Whole files ----------------------------------------------------------

// A short read fails the load (the block is freed): a block is only ever
// handed on whole.
MemBlock* loadfileblocka(const char* name, uint32_t memflags, int flag);
MemBlock* loadfileblock(const char* name, uint32_t memflags);
MemBlock* loadfileblock0(const char* name, uint32_t memflags);
void* loadfilea(const char* name, uint32_t memflags, int flag);
void* loadfile(const char* name, uint32_t memflags);
void* loadfile0(const char* name, uint32_t memflags);
// Into the caller's buffer of buffersize bytes: the buffer when the whole
// file was loaded, null otherwise (also when the file is larger than the
// buffer, which is then left untouched). No post-load hook runs.
void* loadfileadra(const char* name, void* buffer, int32_t buffersize, int flag);
void* loadfileadr(const char* name, void* buffer, int32_t buffersize);
void* loadfileadr0(const char* name, void* buffer, int32_t buffersize);
// Packed files are unpacked into a block of the unpacked size; other files
// are copied. A packed file that does not unpack whole fails the load.
MemBlock* loadpackedblocka(const char* name, uint32_t memflags, int flag);
MemBlock* loadpackedblock(const char* name, uint32_t memflags);
MemBlock* loadpackedblock0(const char* name, uint32_t memflags);
void* loadpackedfilea(const char* name, uint32_t memflags, int flag);
void* loadpackedfile(const char* name, uint32_t memflags);
void* loadpackedfile0(const char* name, uint32_t memflags);
// Bytes written; 0 when the file cannot be created (and for 0 bytes).
int32_t savefilea(const char* name, const void* data, int32_t size, int flag);
int32_t savefile(const char* name, const void* data, int32_t size);
int32_t savefile0(const char* name, const void* data, int32_t size);
// Whole or not at all: the bytes go to a temporary file beside the name
// ("name.new"), which then takes the name's place in one step. size when
// the file now holds the bytes; 0 when it could not be written (the old
// file, if any, is left as it was, and the temporary file is removed).
int32_t savefilewhole(const char* name, const void* data, int32_t size);
int32_t savefileblocka(const char* name, MemBlock* block, int flag);
int32_t savefileblock(const char* name, MemBlock* block);
int32_t savefileblock0(const char* name, MemBlock* block);
int32_t filesizea(const char* name, int flag);
int32_t filesize(const char* name);
int32_t filesize0(const char* name);
int fileexists(const char* name);
int32_t unpackedsizeofhandle(FileHandle handle, int32_t offset, int32_t length, int flag);

// ---- Directory search (one at a time) -------------------------------------

// The directory part of the pattern plus the found name, for each match
// that is not a directory; null at the end. The result is overwritten by
// the next call.
const char* firstdirfile(const char* pattern);
const char* nextdirfile();

// ---- Block-oriented handles -----------------------------------------------

int openblockhandlea(const char* name, FileHandle* handle, int32_t* offset, int32_t* size,
                     int32_t* blocksize, int flag);
int openblockhandle(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int32_t* blocksize);
int openblockhandle0(const char* name, FileHandle* handle, int32_t* offset, int32_t* size, int32_t* blocksize);
int closeblockhandle(FileHandle handle);
// Reads count blocks.
int32_t readblockhandlea(FileHandle handle, void* buffer, int32_t count, int flag);
int32_t readblockhandle(FileHandle handle, void* buffer, int32_t count);
int32_t readblockhandle0(FileHandle handle, void* buffer, int32_t count);
int32_t seekblockhandlea(FileHandle handle, int32_t position);
int32_t seekblockhandle(FileHandle handle, int32_t position);
int32_t seekblockhandle0(FileHandle handle, int32_t position);
// Not supported: always 0.
int blockhandlefile(FileHandle handle);

// ---- Drives ---------------------------------------------------------------

// 'A' = 0 for a path whose second character is ':', else -1.
int drivenumber(const char* path);
int iscdromdrive(int drive);

// ---- Byte order (n from 1 to 4) -------------------------------------------

uint32_t getbigendian(const void* p, int n);
uint32_t getlittleendian(const void* p, int n);
void putbigendian(void* dst, uint32_t value, int n);
// Returns the address after the stored bytes.
uint8_t* putlittleendian(void* dst, uint32_t value, int n);

// ---- Buffered stream ------------------------------------------------------

struct BufferedFile {
  std::FILE* file;
  int32_t base;      // offset of the stream's data in the file
  int32_t position;
  int32_t size;
  uint8_t buffer[4096];
  int32_t cursor;    // next byte in buffer
  int32_t left;      // bytes in buffer from cursor on
  int32_t writing;
};

BufferedFile* bfopenwrite(const char* name);
BufferedFile* bfopenread(const char* name);
// 1 when all n bytes were written, else 0.
int bfwrite(BufferedFile* stream, const void* data, int32_t n);
int32_t bfread(BufferedFile* stream, void* buffer, int32_t n);
// Clamps to 0..size; a clamped position is reported as 0.
int bfseek(BufferedFile* stream, int32_t position);
int bfclose(BufferedFile* stream);
int32_t bfsize(BufferedFile* stream);
int32_t bftell(BufferedFile* stream);
