// The two play paths behind SNDplay: a "PATl" patch plays the first region
// that holds the request's key and velocity; a "PT" note header plays every
// note record that holds them, each in its own voice, bound into one group
// led by the last voice started.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/snd/sndcore.h"

// Results: a voice handle or a code (-8 bad request, -11 patch version, -1
// no region or a failed note start, -9 no matching note record).
int32_t SNDplaypatch(const SndItemRef& item, const SndPlayRequest* req);
int32_t SNDplaynotes(const SndItemRef& item, const SndPlayRequest* req);

// The tag values of one "PT" note record, with where each value lies (for
// the pointer tags), and the header-wide values.
struct SndNoteTags {
  static constexpr int kTags = 38;
  int32_t value[kTags];
  SndTag tag[kTags];  // as read; hasvalue false when the default stands
  int32_t sharedtune = 0;
  bool sharedgiven = false;
  size_t sampletags = 0;  // offset of the sample tags in use, 0 for none yet
};

// Starts the note of tags for req at key and velocity: a voice handle or a
// code. Under the sound lock.
int32_t SNDstartnote(const SndItemRef& item, const SndNoteTags& tags, const SndPlayRequest* req,
                     int32_t key, int32_t velocity);

// Makes SNDplay use these paths (SNDsetplayhooks).
void SNDinstallplay();
