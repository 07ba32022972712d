/*
 * Picks and queues the sections of one music stream while it plays. SNDpathinit checks the map,
 * and SNDpathstartstream queues the first section and hooks SNDpathservice into the tick. The
 * service calls SNDpathnext when the stream runs low, which follows a queued event or else the
 * level. The state is in gSndMusic under the sound lock, which has to allow nesting, because the
 * service holds it while SNDpathnext takes it again.
 */
#include "lib/snd/sndmusic.h"

#include <cstring>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndstream.h"

SndMusicPath gSndMusic;

namespace {

using Locked = SndLocked;

const uint8_t* section(int32_t i) {
  return gSndMusic.sectiontable + static_cast<size_t>(i) * SND_MUSICSECTIONBYTES;
}

// The cap keeps the branches inside the 28-byte section: 4 + 8 * 3 = 28.
int32_t branchcount(int32_t i) {
  const int32_t n = section(i)[1];
  return n > SND_MUSICBRANCHES ? SND_MUSICBRANCHES : n;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void closemusic(int32_t) { SNDpathstop(); }

void stopservice() {
  if (gSnd.thirdtickhook == SNDpathservice) gSnd.thirdtickhook = nullptr;
  gSndMusic.running = false;
}

}  // namespace

int32_t SNDpathinit(const uint8_t* map, size_t size) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  SndMusicPath& m = gSndMusic;
  if (m.map) return SND_EFAIL;
  if (!map) return SND_EFORMAT;
  // Recorded before the checks, so after a refusal SNDpathstop is needed before the next attempt.
  m.map = map;
  m.mapsize = size;
  m.accepted = false;
  if (size < 12 || std::memcmp(map, "PFDx", 4) != 0) return SND_EFORMAT;
  if (map[4] != 0) return SND_EVERSION;
  // One byte each, so the size below cannot overflow. With 3 sections, 2 events and 4 rows the map
  // needs 12 + 84 + 8 + 12 = 116 bytes.
  const int32_t s = map[6], e = map[7], r = map[11];
  // Every table inside the map, and a start section that exists.
  const size_t need = 12 + size_t(SND_MUSICSECTIONBYTES) * s + size_t(r) * e + 4 * size_t(s);
  if (s == 0 || map[5] >= s || need > size) return SND_EFORMAT;
  m.sections = s;
  m.events = e;
  m.rows = r;
  m.start = map[5];
  m.sectiontable = map + 12;
  m.eventtable = m.sectiontable + size_t(SND_MUSICSECTIONBYTES) * s;
  m.offsettable = m.eventtable + size_t(r) * e;
  m.accepted = true;
  gSnd.closehooks[4] = closemusic;
  return 0;
}

int32_t SNDpathstartstream(StreamRecord* reader, const char* name, int32_t leadms) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (!name) return SND_EARG;
  Locked lock;
  SndMusicPath& m = gSndMusic;
  // Without an accepted map the music stays silent.
  if (!m.accepted) return SND_EFORMAT;
  m.pendingevent = m.waitingevent = -1;
  m.pendingmode = m.waitingmode = 0;
  m.level = 0;
  m.current = static_cast<int16_t>(m.start);
  // The end count that shows the first section as read: at a count of 5 now, the service waits for
  // 6.
  m.queued = SNDstreamendcount() + 1;
  std::strncpy(m.name, name, sizeof m.name - 1);
  m.name[sizeof m.name - 1] = 0;
  SndPlayRequest req;
  SNDinitrequest(&req);
  int32_t r = SNDstreamsetup(reader, &req);
  if (r < 0) return r;
  r = SNDstreamqueue(m.name, 0);
  if (r < 0) {
    SNDstreamstop();
    return r;
  }
  m.lead = m.leaddefault = static_cast<int16_t>(leadms);
  // Hooked up after the queue has accepted the first section, so a failed start installs no
  // service.
  SNDstreamsetcallback(SNDpathleadtime);
  gSnd.thirdtickhook = SNDpathservice;
  m.running = true;
  return 0;
}

int32_t SNDpathsetlevel(int32_t level) {
  if (level < 0 || level > 127) return SND_EARG;
  Locked lock;
  gSndMusic.level = level;
  return 0;
}

int32_t SNDpathqueueevent(int32_t event, int32_t mode) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  SndMusicPath& m = gSndMusic;
  if (!m.accepted) return SND_EFORMAT;
  if (event < 0 || event >= m.events) return SND_EARG;
  // Mode 1 takes the pending place and drops what waited. Other events queue behind a mode 1
  // event, where the newest replaces the one before: 3 in mode 1, then 5 and 6 in mode 0, leave 3
  // pending and 6 waiting.
  if (mode == 1) {
    m.pendingevent = static_cast<int16_t>(event);
    m.pendingmode = 1;
    m.waitingevent = -1;
    m.waitingmode = 0;
  } else if (m.pendingmode == 1) {
    m.waitingevent = static_cast<int16_t>(event);
    m.waitingmode = static_cast<int16_t>(mode);
  } else {
    m.pendingevent = static_cast<int16_t>(event);
    m.pendingmode = static_cast<int16_t>(mode);
  }
  return 0;
}

int32_t SNDpathstop() {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  SndMusicPath& m = gSndMusic;
  SNDstreamstop();
  stopservice();
  m.map = nullptr;
  m.accepted = false;
  SNDstreamsetcallback(nullptr);
  if (gSnd.closehooks[4] == closemusic) gSnd.closehooks[4] = nullptr;
  return 0;
}

void SNDpathleadtime(int32_t ms) {
  SndMusicPath& m = gSndMusic;
  m.lead = ms == 0 ? m.leaddefault : static_cast<int16_t>(ms & 0xFFFF);
}

void SNDpathservice() {
  Locked lock;
  if (!gSndMusic.running || !gSndMusic.accepted) return;
  if (SNDstreamendcount() < gSndMusic.queued) return;
  if (SNDstreamtimeahead() >= gSndMusic.lead) return;
  SNDpathnext();
}

int32_t SNDpathnext() {
  Locked lock;
  SndMusicPath& m = gSndMusic;
  if (!m.accepted) return SND_EFORMAT;
  const int32_t cur = m.current >= 0 && m.current < m.sections ? m.current : m.start;
  const uint8_t* sec = section(cur);
  int32_t next = cur;
  if (m.pendingevent >= 0) {
    const int32_t row = sec[0];
    // An entry outside the map keeps the current section.
    if (row < m.rows && m.pendingevent < m.events) {
      // One run of m.events bytes per row: row 2 and event 3 of 5 read byte 13.
      const int32_t to = m.eventtable[static_cast<size_t>(row) * m.events + m.pendingevent];
      if (to < m.sections) next = to;
    }
    // The event is used up even when its entry was refused, and a waiting one moves up.
    m.pendingevent = m.waitingevent;
    m.pendingmode = m.waitingmode;
    m.waitingevent = -1;
    m.waitingmode = 0;
  } else {
    for (int32_t i = 0; i < branchcount(cur); i++) {
      const int8_t lo = static_cast<int8_t>(sec[4 + 3 * i]);
      const int8_t hi = static_cast<int8_t>(sec[5 + 3 * i]);
      // The first range holding the level decides, both ends included; if its target does not
      // exist, the current section repeats.
      if (lo <= m.level && m.level <= hi) {
        if (sec[6 + 3 * i] < m.sections) next = sec[6 + 3 * i];
        break;
      }
    }
  }
  // The count moves on before the queue: a refused section leaves the
  // service waiting for an end chunk that never comes, so the music ends
  // after the section playing now.
  m.queued++;
  const uint32_t off = be32(m.offsettable + 4 * static_cast<size_t>(next));
  const int32_t r = off > 0x7FFFFFFFu ? SND_EARG : SNDstreamqueue(m.name, static_cast<int32_t>(off));
  if (r < 0) return r;
  m.current = static_cast<int16_t>(next);
  // Without branches or a pending event there is no section to choose, so the service ends and the
  // stream plays out.
  if (branchcount(next) == 0 && m.pendingevent < 0) stopservice();
  return 0;
}
