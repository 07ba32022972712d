// The asynchronous reader: whole-file loads and chunk reads of one open file
// served one at a time, in the order queued, by a worker thread. A finished
// request is reported through its completion callback, run on the main
// thread by a system task every 4 ticks, or waits to be polled by its id.
#pragma once

#include <cstdint>

#include "lib/sys/file.h"
#include "lib/sys/mem.h"

struct AsyncRequest;

// Called on the main thread with the request's id and record; the record's
// kind is 0 when the request failed. The record is recycled after the call.
using AsyncCallback = void (*)(int32_t id, AsyncRequest* request);

enum : int32_t {
  ASYNC_FAILED = 0,
  ASYNC_LOADFILE = 1,
  ASYNC_OPENFILE = 2,
  ASYNC_READCHUNK = 3,
  ASYNC_CLOSEFILE = 4,
};

struct AsyncRequest {
  void* link;          // queue node
  int32_t id;
  char* data;          // destination; null when nothing was loaded
  int32_t offset;      // absolute file position of a chunk read
  int32_t size;        // bytes to read; a load's file size once served
  uint32_t memflags;   // flags of a load's new block
  MemBlock* block;     // the loaded block, the own-buffer marker, or null
  char* name;          // "asyncfile" block until the worker has used it
  int32_t kind;        // ASYNC_*; ASYNC_FAILED once failed
  AsyncCallback callback;
  int32_t capacity;    // size of the caller's buffer of a load into it
};

// The sound library's disk announcement and its wait for the go-ahead,
// called on the worker before each open for chunk reads (400 ms) and each
// read (bytes / 450 + 400 ms). Empty, the worker goes ahead at once.
extern void (*asyncdiskbusyhook)(int32_t ms);
extern void (*asyncdiskwaithook)();

// 2n request records; size is not used. 1 once the worker runs.
int initasync(int32_t n, int32_t size, uint32_t memflags);
void restoreasync();

// Request entries: the id, 0 when no record is free (or the arguments are
// unusable).
int32_t asyncloadfile(const char* name, uint32_t memflags, AsyncCallback callback);
int32_t asyncloadfilepolled(const char* name, uint32_t memflags);
// Into the caller's buffer of buffersize bytes; a larger file fails the
// request and leaves the buffer untouched.
int32_t asyncloadfileadr(const char* name, void* buffer, int32_t buffersize, AsyncCallback callback);
int32_t asyncloadfileadrpolled(const char* name, void* buffer, int32_t buffersize);
// Closes the chunk file and, with a name, opens that file for chunk reads.
// Never reported.
int32_t asyncopenfile(const char* name);
// size bytes at offset (from the chunk file's data start) into buffer; a
// read that gives fewer bytes fails.
int32_t asyncreadchunka(int32_t offset, void* buffer, int32_t size, AsyncCallback callback);
int32_t asyncreadchunk(int32_t offset, void* buffer, int32_t size);
int32_t asyncreadfirst(void* buffer, int32_t size, AsyncCallback callback);
int32_t asyncreadfirstpolled(void* buffer, int32_t size);
// Not supported: 0.
int32_t asyncloadchunk();

// Drops a request: a pending one at once; the one in service is aborted and
// waited for; a finished one is recycled with the block loaded for it.
// Other requests are never touched.
void asynccancel(int32_t id);
// A finished polled request: 1 succeeded, -1 failed, 0 none with that id.
// The record is recycled, except that a load still holding its new block
// stays (reporting 1) until asyncresult or asynccancel takes it.
int asyncstatus(int32_t id);
// Takes a finished polled request: its new block, null when it failed, for
// chunk reads and for loads into the caller's buffer.
MemBlock* asyncresult(int32_t id);
// Fails the request in service and waits until the worker has left it.
void asyncabort();

// The system task that reports finished callback requests.
int asynctask(int32_t arg, int32_t late);
// The worker.
void asyncthreadfunc();
