/*
 * Plays the front end's spoken clips one at a time from an archive on disk, with all state in the
 * single record gSpeech. Opening a language loads the archive's directory; asking for a clip looks
 * it up there, starts an asynchronous read and lowers the music. Nothing sounds until the
 * per-frame service call sees the read finished, registers the buffer as a bank and plays it, with
 * a run's next clip being read meanwhile. Ending the speech lets go of both clips and brings the
 * music back up.
 */
#include "game/pc/feaudio.h"

#include <cstdio>
#include <cstring>

#include "game/pc/audio.h"
#include "game/pc/speechdir.h"
#include "include/compat.h"
#include "lib/snd/sndcore.h"
#include "lib/snd/sndstream.h"
#include "lib/sys/async.h"
#include "lib/sys/file.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

namespace {

constexpr int32_t kHeaderBytes = 16;
constexpr int32_t kDuckTicks = 10;
constexpr int32_t kRestoreTicks = 100;

struct Speech {
  uint8_t* directory = nullptr;  // "lumpyhead": the archive's header and directory
  int32_t directorySize = 0;
  char archive[kFileMaxPath + 1] = {};
  char clip[5] = {};  // the clip read last (up to four characters)
  char playingClip[5] = {};
  bool sequence = false;
  int32_t bank = -1;
  int32_t voice = -1;
  // Freed by releaseClip. The read buffer below is owned apart from it, so one clip can play while
  // the next is being read.
  void* playingData = nullptr;  // the playing clip's bank, or its kept header ("comHeader")
  void* next = nullptr;         // "streamBuffer": the clip being read or read
  int32_t read = 0;             // the pending read's id
  bool pending = false, ready = false, playing = false, stop = false, under = false;
  int32_t volume = 127;
};
Speech gSpeech;

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Waits for a polled read: 1 read, -1 failed.
int32_t waitRead(int32_t id) {
  // There is no time limit: the caller blocks until the read succeeds or fails, with the system
  // tasks run between polls.
  for (;;) {
    const int r = asyncstatus(id);
    if (r != 0) return r;
    runsystemtasks(0);
    sleepms(1);
  }
}

// Must not run while a read is pending, since that read still writes into the buffer; endSpeech
// therefore calls finishRead first.
void freeNext() {
  if (gSpeech.next) freemem(gSpeech.next);
  gSpeech.next = nullptr;
  gSpeech.ready = false;
}

// The directory entry of the current clip: its offset and size in the
// archive; false when there is none, or it is empty.
bool findClip(int32_t* offset, int32_t* size) {
  return Feaudio_FindEntry(gSpeech.directory, gSpeech.directorySize, gSpeech.clip, offset, size) == 1;
}

// Starts reading the current clip: false when it is missing.
bool readClip() {
  int32_t offset = 0, size = 0;
  if (!findClip(&offset, &size)) return false;
  freeNext();
  gSpeech.next = allocmem("streamBuffer", size, 0);
  if (!gSpeech.next) return false;
  asyncopenfile(gSpeech.archive);
  gSpeech.read = asyncreadchunk(offset, gSpeech.next, size);
  if (gSpeech.read == 0) {
    freeNext();
    return false;
  }
  gSpeech.pending = true;
  return true;
}

// Takes a finished read: the clip is ready, or (failed) gone.
void takeRead(int r) {
  gSpeech.pending = false;
  if (r > 0) gSpeech.ready = true;
  else freeNext();
}

void finishRead() {
  if (gSpeech.pending) takeRead(waitRead(gSpeech.read));
}

void releaseClip() {
  // The order matters: the voice is let go, then the bank unregistered, and the memory freed last,
  // because the bank lives in it.
  if (gSpeech.voice >= 0 && gSnd.started) SNDvoicefade(gSpeech.voice, 1, -1);
  gSpeech.voice = -1;
  if (gSpeech.bank >= 0 && gSnd.started) SNDunregisterbank(gSpeech.bank);
  gSpeech.bank = -1;
  if (gSpeech.playingData) freemem(gSpeech.playingData);
  gSpeech.playingData = nullptr;
  gSpeech.playing = false;
  gSpeech.playingClip[0] = 0;
}

void endSpeech() {
  // A pending read is waited for first, because it still writes into the buffer freed below.
  finishRead();
  releaseClip();
  if (gSpeech.under && gSnd.started) SNDstreamfade(kRestoreTicks, gMusicLevelFrontEnd);
  freeNext();
  gSpeech.clip[0] = 0;
  gSpeech.sequence = gSpeech.pending = gSpeech.ready = gSpeech.playing = gSpeech.stop = gSpeech.under = false;
}

void playReady() {
  // Ownership moves out of gSpeech.next here, so that readClip below can fill it again without
  // freeing the image now playing.
  void* image = gSpeech.next;
  gSpeech.next = nullptr;
  gSpeech.ready = false;
  int32_t id = -1;
  const int32_t r = gSnd.started ? SNDregisterbankimage(&id, static_cast<uint8_t*>(image),
                                                         static_cast<size_t>(getmemsize(image)))
                                 : SND_ENOTSTARTED;
  if (r < 0) {
    freemem(image);
    return;
  }
  gSpeech.bank = id;
  // With result 7 the image may be given up for a small header block; playingData holds whichever
  // block releaseClip has to free.
  gSpeech.playingData = r == 7 ? Audio_KeepBankHeader(id, image, "comHeader") : image;
  // Copied because clip moves on to the run's next name below.
  std::memcpy(gSpeech.playingClip, gSpeech.clip, sizeof gSpeech.clip);
  SndPlayRequest req;
  SNDinitrequest(&req);
  req.bankslot = static_cast<uint8_t>(id);
  req.sample = 0;
  req.volume = static_cast<int8_t>(gSpeech.volume);
  gSpeech.voice = SNDplaybank(&req);
  gSpeech.playing = gSpeech.voice >= 0;
  if (!gSpeech.playing) releaseClip();
  // A run reads its next clip while this one plays.
  if (gSpeech.sequence && gSpeech.clip[2] >= '0' && gSpeech.clip[2] < '9') {
    // The third character is the counter: x10 becomes x11 and so on up to x19, where the run ends.
    // It ends earlier at the first number without an entry.
    gSpeech.clip[2] = static_cast<char>(gSpeech.clip[2] + 1);
    readClip();
  }
}

}  // namespace

void* Feaudio_OpenSpeech(int32_t language) {
  Feaudio_CloseSpeech();
  std::snprintf(gSpeech.clip, sizeof gSpeech.clip, "000");
  const char* name = Audio_kLanguageNames[language >= 0 && language < 6 ? language : 0];
  std::snprintf(gSpeech.archive, sizeof gSpeech.archive, "%s%s\\%s.viv", PathTable[26] ? PathTable[26] : "", name,
                name);
  uint8_t header[kHeaderBytes];
  asyncopenfile(gSpeech.archive);
  const int32_t id = asyncreadchunk(0, header, kHeaderBytes);
  if (id == 0 || waitRead(id) < 0) return nullptr;
  const uint32_t size = be32(header + 12);
  // The size counts the header too, so it cannot be below 16; the upper bound of 1 MiB limits what
  // gets allocated.
  if (size < kHeaderBytes || size > 0x100000) return nullptr;
  auto* dir = static_cast<uint8_t*>(allocmem("lumpyhead", static_cast<int32_t>(size) + 32, 0));
  if (!dir) return nullptr;
  const int32_t rd = asyncreadchunk(0, dir, static_cast<int32_t>(size));
  if (rd == 0 || waitRead(rd) < 0) {
    freemem(dir);
    return nullptr;
  }
  gSpeech.directory = dir;
  gSpeech.directorySize = static_cast<int32_t>(size);
  return dir;
}

void Feaudio_CloseSpeech() {
  endSpeech();
  if (gSpeech.directory) freemem(gSpeech.directory);
  gSpeech.directory = nullptr;
  gSpeech.directorySize = 0;
}

namespace {
char gAsked[5] = {};
}

const char* Feaudio_LastAsked() { return gAsked; }

int32_t Feaudio_PlayClip(const char* name) {
  if (!name) return 1;
  std::snprintf(gAsked, sizeof gAsked, "%.4s", name);
  endSpeech();
  // Held to 0..127, so the cast to int8_t in playReady keeps the value.
  gSpeech.volume = gSfxLevel < 127 ? (gSfxLevel > 0 ? gSfxLevel : 0) : 127;
  std::snprintf(gSpeech.clip, sizeof gSpeech.clip, "%.4s", name);
  gSpeech.sequence = gSpeech.clip[0] != 'c';
  // At effects level 0 the clip is still read and played at volume 0, but the music is left alone.
  // Otherwise the music drops to a quarter of its level: 127 becomes 31.
  if (readClip() && gSfxLevel != 0 && gSnd.started) {
    SNDstreamfade(kDuckTicks, gMusicLevelFrontEnd / 4);
    gSpeech.under = true;
  }
  return 1;
}

void Feaudio_StopSpeech() {
  if (gSpeech.pending || gSpeech.ready || gSpeech.playing) gSpeech.stop = true;
}

const char* Feaudio_CurrentClip() { return gSpeech.playing ? gSpeech.playingClip : ""; }

int32_t Feaudio_Service() {
  runsystemtasks(0);
  if (gSpeech.pending) {
    const int r = asyncstatus(gSpeech.read);
    if (r != 0) takeRead(r);
  }
  bool ended = gSpeech.stop;
  if (gSpeech.playing && SNDvoicedone(gSpeech.voice) != 0) {
    releaseClip();
    // Between two clips of a run the next read is waited for, holding up this frame if need be. If
    // no clip comes out ready, the speech is over.
    finishRead();
    if (!gSpeech.ready) ended = true;
  }
  if (ended) {
    endSpeech();
    return 0;
  }
  if (gSpeech.ready && !gSpeech.playing && !gSpeech.pending) playReady();
  if (!gSpeech.pending && !gSpeech.ready && !gSpeech.playing) {
    // Reached when a clip could not be read, registered or played: the lowered music still has to
    // come back.
    if (gSpeech.under) endSpeech();
    return 0;
  }
  return 1;
}
