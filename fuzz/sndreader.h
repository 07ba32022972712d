// The sound library started just enough for the stream fuzz targets, with
// a stand-in streaming reader of the target's own chunks and seeks.
#pragma once

#include <cstdint>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndstream.h"

inline int fuzzreader_takename(StreamRecord*, const char*) { return 1; }
inline int32_t fuzzreader_notstalled(StreamRecord*) { return 0; }
inline int fuzzreader_freecmds(int32_t) { return 1; }

inline void installfuzzreader(StreamChunk* (*getchunk)(StreamRecord*), void (*release)(StreamRecord*, StreamChunk*),
                              int (*seek)(StreamRecord*, int32_t), int (*idle)()) {
  gSnd.started = true;
  SndStreamReaderOps o;
  o.getchunk = getchunk;
  o.release = release;
  o.queuefile = o.queueopen = o.resetfile = o.rewindfile = fuzzreader_takename;
  o.readfrom = o.seek = seek;
  o.stalled = fuzzreader_notstalled;
  o.idle = idle;
  o.blocksfree = fuzzreader_freecmds;
  SNDstreamsetreaderops(&o);
}
