/*
 * Reports fatal errors, prints levelled debug text, keeps a text console in memory and records
 * packets in a ring. Channel 3 of debugprintf and the echo of capturepacket both end in monowrite,
 * which draws into the shared console con. The ring takes entries only after initcapture, and
 * dumpcapture writes them out and ends the capture. With the echo on, the console lock is taken
 * while the ring lock is held, so console code must not call back into the ring. abortmessage
 * stands apart: it goes through its hooks to a message box and then ends the program.
 */
#include "lib/sys/debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "lib/sys/memcopy.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"

// ---- Fatal reports ----------------------------------------------------------

const char* abortfile = nullptr;
int32_t abortline = 0;
const char* abortfromfile = nullptr;
int32_t abortfromline = 0;
int32_t abortshowlocation = 1;
int32_t abortbreak = 0;
// Gets the text before the location lines are added; returning 0 cancels the report.
int (*abortcancelhook)(const char* text) = nullptr;
// Returns a mutex it has locked, or null; abortmessage unlocks it after the box closes.
Mutex (*abortdisplayhook)() = nullptr;
void (*aborttimerhook)() = nullptr;
void (*abortconfirmhook)(const char* text) = nullptr;
// Nonzero lets abortconfirmhook run when the box is closed with OK.
int32_t abortconfirmcount = 0;

namespace {

// 1 while a report is in progress; a second report (from a hook or another
// thread) is dropped and its caller goes on.
std::atomic<int32_t> g_abortactive{0};

constexpr size_t kReportText = 512;  // the caller's text: at most 511 characters
constexpr size_t kReportLine = 128;  // each location line

void append(char* dst, size_t cap, const char* src) {
  size_t n = std::strlen(dst);
  if (n + 1 >= cap) return;
  // strncat adds its terminator beyond the count given, hence the 1 taken off.
  std::strncat(dst, src, cap - 1 - n);
}

}  // namespace

int abortmessage(const char* format, ...) {
  // The exchange lets just one caller in. The flag is cleared only on a cancel, since the other
  // way out ends the program.
  if (g_abortactive.exchange(1)) return 0;

  // 768 bytes: at most 511 characters of text and two lines of 127 leave room for the terminator,
  // so a long message cannot push out the location.
  char text[kReportText + 2 * kReportLine];
  text[0] = 0;
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, kReportText, format, ap);
    va_end(ap);
  }

  if (abortcancelhook && abortcancelhook(text) == 0) {
    g_abortactive = 0;
    return 0;
  }

  if (abortshowlocation) {
    char line[kReportLine];
    if (abortfile) {
      std::snprintf(line, sizeof line, "FILE %s LINE %d\n", abortfile, static_cast<int>(abortline));
      append(text, sizeof text, line);
    }
    if (abortfromfile) {
      std::snprintf(line, sizeof line, "CALLED FROM FILE %s LINE %d\n", abortfromfile,
                    static_cast<int>(abortfromline));
      append(text, sizeof text, line);
    }
  }

  if (abortbreak) {
    plat::debug_output(text);
    plat::debug_break();
  }

  // Free the display (and stop the timer callbacks) so the box can be seen
  // and nothing runs behind it.
  Mutex held = abortdisplayhook ? abortdisplayhook() : nullptr;
  if (aborttimerhook) aborttimerhook();

  plat::cursor_show(true);
  int choice = plat::message_box(text, "Abort message:");
  if (choice == plat::kBoxOk && abortconfirmcount != 0 && abortconfirmhook) abortconfirmhook(text);

  // Released first, so the display lock is not still held while the exit handlers run.
  if (held) unlockmutex(held);

  if (isthread(nullptr)) plat::process_exit(kAbortExitCode);
  plat::process_terminate(kAbortExitCode);
}

// ---- Levelled debug print -----------------------------------------------------

int32_t debugchannel = 2;
int32_t winloglevel = 0;
int32_t fileloglevel = 0;

namespace {
void consoleput(const char* text);
}

void debugprintf(const int32_t* level, int32_t linelevel, const char* format, ...) {
  // A null level prints regardless; otherwise lines above the level are dropped, so a level of 0
  // drops a line of level 1.
  if (level && linelevel > *level) return;
  // Read once, so that the range test and the switch see the same channel.
  int32_t channel = debugchannel;
  if (!format || channel < 1 || channel > 3) return;
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  switch (channel) {
    case 1:
      plat::debug_output(line);
      break;
    case 2:
      std::fputs(line, stdout);
      std::fflush(stdout);
      break;
    case 3:
      consoleput(line);
      break;
  }
}

// ---- Debug text console ---------------------------------------------------------

int32_t monolevel = 2;

namespace {

constexpr int32_t kColumns = 80;
constexpr int32_t kRows = 25;
constexpr int32_t kRowBytes = kColumns * 2;
constexpr int32_t kPageBytes = kRows * kRowBytes;  // 4000
constexpr int32_t kPages = 4;

// A cell is two bytes, character then attribute. The cursor is a byte offset into the page, from 0
// to 4000; 4000 means that the last cell is filled and the next character must scroll first. It
// starts at row 12, offset 1920.
struct Console {
  uint8_t cells[kPages][kPageBytes];
  int32_t page = 0;
  int32_t cursor = 12 * kRowBytes;
  uint8_t top = 0;
  uint8_t attr = 7;
  uint8_t tab = 8;
};
Console con;

Mutex consolelock() {
  static Mutex m = allocmutex();
  return m;
}

uint8_t* page() { return con.cells[con.page]; }

// Moves the rows below top up by one and leaves the rows above top alone; with top 2, 22 rows or
// 3520 bytes move. Source and target overlap, so the copy must allow for that.
void scroll() {
  uint8_t* c = page();
  int32_t top = con.top;
  movemem(c + (top + 1) * kRowBytes, c + top * kRowBytes, (kRows - 1 - top) * kRowBytes);
  clearmem(c + (kRows - 1) * kRowBytes, kRowBytes);
  con.cursor = (kRows - 1) * kRowBytes;
}

void consoleput(const char* text) {
  if (monolevel < 2) return;
  Mutex m = consolelock();
  lockmutex(m);
  monowrite(text);
  unlockmutex(m);
}

}  // namespace

// Draws text and obeys its control bytes. It takes no lock itself: consoleput, monoprintf and
// monoprintfat hold the console lock around it.
void monowrite(const char* text) {
  if (!text) return;
  bool attrnext = false;  // the byte before was 14 (within this text only)
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    uint8_t b = *p;
    // The byte after a 14 is an attribute whatever its value, so a 10 there sets the colour and
    // starts no new line.
    if (attrnext) {
      con.attr = b;
      attrnext = false;
      continue;
    }
    switch (b) {
      case 8:
        // Steps back one cell without erasing it; from column 0 it lands on the last cell of the
        // row above.
        if (con.cursor > 0) con.cursor -= 2;
        break;
      case 9:
        if (con.tab >= 2) {
          int32_t rowstart = con.cursor / kRowBytes * kRowBytes;
          int32_t k = (con.cursor - rowstart) / 2;
          // With tabs of 8, column 10 goes to 8 * (1 + 1) = 16. Column 75 goes to 80, which is the
          // same offset as the start of the next row.
          int32_t next = con.tab * (k / con.tab + 1);
          if (next > kColumns) next = kColumns;  // the end of the row, no further
          con.cursor = rowstart + 2 * next;
        }
        break;
      case 10:
        con.cursor = (con.cursor / kRowBytes + 1) * kRowBytes;
        if (con.cursor >= kPageBytes) scroll();
        break;
      case 11:
        con.cursor = con.top * kRowBytes;
        break;
      case 12:
        clearmem(page(), kPageBytes);
        con.cursor = con.top * kRowBytes;
        break;
      case 14:
        attrnext = true;
        break;
      default:
        if (b < 32) break;
        // Scrolling waits until a character needs the room, so text that exactly fills the last
        // row does not scroll by itself.
        if (con.cursor >= kPageBytes) scroll();
        page()[con.cursor] = b;
        page()[con.cursor + 1] = con.attr;
        con.cursor += 2;
        break;
    }
  }
}

void monoprintf(const char* format, ...) {
  if (monolevel < 2 || !format) return;
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  Mutex m = consolelock();
  lockmutex(m);
  monowrite(text);
  unlockmutex(m);
}

void monoprintfat(int32_t column, int32_t row, const char* format, ...) {
  if (monolevel < 2) return;
  char text[256];
  // A null format leaves the text empty, and the call then only moves the cursor.
  text[0] = 0;
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
  }
  Mutex m = consolelock();
  lockmutex(m);
  // A position off the page is ignored, and the text goes on from the present cursor.
  if (column >= 0 && column < kColumns && row >= 0 && row < kRows)
    con.cursor = (row * kColumns + column) * 2;
  monowrite(text);
  unlockmutex(m);
}

// Blanks the whole page but leaves the cursor where it is, unlike byte 12 in monowrite, which also
// sends it to the top row.
void monoclear() {
  if (monolevel < 2) return;
  Mutex m = consolelock();
  lockmutex(m);
  clearmem(page(), kPageBytes);
  unlockmutex(m);
}

void monosettop(int32_t row) {
  Mutex m = consolelock();
  lockmutex(m);
  if (row >= 0 && row < kRows) con.top = static_cast<uint8_t>(row);
  unlockmutex(m);
}

void monosetattr(int32_t a) { con.attr = static_cast<uint8_t>(a); }

void monosettab(int32_t n) {
  if (n > 0 && n <= 255) con.tab = static_cast<uint8_t>(n);
}

// Cursor, top row, attribute and tab width are shared by the pages, so writing goes on at the same
// offset of the new page.
void monosetpage(int32_t n) {
  if (n >= 0 && n < kPages) con.page = n;
}

void monoclearbuffers(char* a, char* b) {
  if (a) a[0] = 0;
  if (b) b[0] = 0;
}

const uint8_t* monocells() { return page(); }
int32_t monocursor() { return con.cursor; }

// ---- Capture ring ---------------------------------------------------------------

int32_t captureecho = 0;
char captureseparator = ':';

namespace {

// Data and text share this room: 64 bytes less two 32-bit fields and three single bytes.
constexpr int32_t kBody = 53;
constexpr int32_t kEntryBytes = static_cast<int32_t>(sizeof(CaptureEntry));

enum : uint8_t { kHasText = 1, kHasCode = 2, kHasData = 4, kAttention = 8 };

// Entries run from oldest for inuse places, wrapping at n. The lock guards the other fields; it is
// created by the first initcapture, and while it is null nothing can be captured.
struct Ring {
  unsigned char* entries = nullptr;  // the "capturebuf" block; entries copied in and out
  int32_t n = 0;
  int32_t oldest = 0;
  int32_t inuse = 0;
  std::atomic<Mutex> lock{nullptr};
};
Ring ring;

int32_t textlength(const char* text, int32_t max) {
  int32_t n = 0;
  if (text)
    while (n < max && text[n]) n++;
  return n;
}

// The dump's file, through the file helpers' buffered stream.
struct DumpFile {
  BufferedFile* f = nullptr;
  bool open(const char* name) {
    f = bfopenwrite(name);
    return f != nullptr;
  }
  void write(const char* s) { bfwrite(f, s, static_cast<int32_t>(std::strlen(s))); }
  void close() {
    if (f) bfclose(f);
    f = nullptr;
  }
};

char printable(uint32_t b) { return b < 32 || b > 127 ? '_' : static_cast<char>(b); }

// One dump line for an entry, newline included.
void formatentry(const CaptureEntry& e, char* out, size_t cap) {
  const char* mark = e.flags & kAttention ? "ATTN" : "    ";
  int32_t datalen = e.datalen <= kBody ? e.datalen : kBody;
  size_t n = 0;
  // snprintf returns the length it wanted, not what it wrote; the clamp keeps n inside the buffer
  // after a cut.
  auto put = [&](int w) {
    if (w > 0) n += static_cast<size_t>(w);
    if (n >= cap) n = cap - 1;
  };
  if (e.channel)
    put(std::snprintf(out + n, cap - n, "%08x %4s %02x:", e.tick, mark, e.channel));
  else
    put(std::snprintf(out + n, cap - n, "%08x %4s   :", e.tick, mark));
  // The code column is 15 characters wide (1 + 8 + 1 + 4 + 1), and so is the blank that stands in
  // for it, which keeps the later columns aligned.
  if (e.flags & kHasCode)
    put(std::snprintf(out + n, cap - n, " %08x %c%c%c%c ", e.code, printable(e.code >> 24),
                      printable((e.code >> 16) & 0xFF), printable((e.code >> 8) & 0xFF),
                      printable(e.code & 0xFF)));
  else
    put(std::snprintf(out + n, cap - n, "%15s", ""));
  if (e.flags & kHasText) {
    // The text lies behind the data in the body and has no terminator when the two fill it, hence
    // the bound.
    for (int32_t i = datalen; i < kBody && e.body[i] && n + 1 < cap; i++)
      out[n++] = static_cast<char>(e.body[i]);
    out[n] = 0;
  }
  put(std::snprintf(out + n, cap - n, " "));
  if (e.flags & kHasData)
    for (int32_t i = 0; i < datalen; i++) put(std::snprintf(out + n, cap - n, " %02x", e.body[i]));
  put(std::snprintf(out + n, cap - n, "\n"));
}

}  // namespace

int initcapture(int32_t n, uint32_t memflags) {
  Mutex m = ring.lock.load(std::memory_order_acquire);
  if (!m) {
    Mutex fresh = allocmutex();
    // Of several threads arriving together one installs its mutex; the others free theirs and find
    // the winner's in m.
    if (ring.lock.compare_exchange_strong(m, fresh))
      m = fresh;
    else
      freemutex(fresh);
  }
  if (!m) return 0;
  lockmutex(m);
  // The limit keeps n * 64 + 4 within 32 bits. When a ring exists, it is kept at its old size and
  // the call still succeeds.
  if (!ring.entries && n > 0 && n <= (INT32_MAX - 4) / kEntryBytes) {
    void* p = allocmem("capturebuf", n * kEntryBytes + 4, memflags);
    if (p) {
      ring.entries = static_cast<unsigned char*>(p);
      ring.n = n;
      ring.oldest = 0;
      ring.inuse = 0;
    }
  }
  int ok = ring.entries != nullptr;
  unlockmutex(m);
  return ok;
}

int capturepacket(const char* text, const uint32_t* code, const void* data, int32_t datasize,
                  int32_t attention, int32_t channel) {
  Mutex m = ring.lock.load(std::memory_order_acquire);
  if (!m) return 0;
  lockmutex(m);
  if (!ring.entries) {
    unlockmutex(m);
    return 0;
  }
  int32_t slot;
  // A full ring gives up its oldest entry: with n 4 and oldest 1, slot 1 is reused and oldest
  // becomes 2.
  if (ring.inuse >= ring.n) {
    slot = ring.oldest;
    ring.oldest = (ring.oldest + 1) % ring.n;
  } else {
    slot = (ring.oldest + ring.inuse) % ring.n;
    ring.inuse++;
  }

  CaptureEntry e{};
  int32_t textlen = textlength(text, kBody);
  int32_t datalen = 0;
  // The text has first claim on the room although the data is stored first: 20 characters of text
  // leave 33 bytes for data.
  if (data && datasize > 0) datalen = datasize < kBody - textlen ? datasize : kBody - textlen;
  e.flags = attention ? kAttention : 0;
  e.tick = static_cast<uint32_t>(tickcount.load());
  e.channel = static_cast<uint8_t>(channel);
  if (datalen > 0) {
    std::memcpy(e.body, data, static_cast<size_t>(datalen));
    e.flags |= kHasData;
  }
  if (textlen > 0) {
    std::memcpy(e.body + datalen, text, static_cast<size_t>(textlen));
    e.flags |= kHasText;
  }
  if (datalen + textlen < kBody) e.body[datalen + textlen] = 0;
  e.datalen = static_cast<uint8_t>(datalen);
  if (code) {
    e.code = *code;
    e.flags |= kHasCode;
  }
  std::memcpy(ring.entries + static_cast<size_t>(slot) * kEntryBytes, &e, sizeof e);

  // Shows the size the caller gave, even when the entry holds fewer bytes.
  if (captureecho)
    monoprintf("%08x%c[%02x] %4.4s %08x %20s %4d bytes\n", e.tick, captureseparator, e.channel,
               attention ? "ATTN" : "    ", e.code, text ? text : "", static_cast<int>(datasize));
  unlockmutex(m);
  return 1;
}

int dumpcapture(const char* filename) {
  Mutex m = ring.lock.load(std::memory_order_acquire);
  if (!m || !filename) return 0;
  lockmutex(m);
  unsigned char* entries = ring.entries;
  int32_t n = ring.n, oldest = ring.oldest, inuse = ring.inuse;
  // Once the ring is detached under the lock, the slow file work can go on without holding up
  // capturepacket, which then returns 0.
  ring.entries = nullptr;  // capturing ends now, whether or not the file opens
  ring.n = ring.oldest = ring.inuse = 0;
  unlockmutex(m);
  if (!entries) return 0;

  DumpFile file;
  bool opened = file.open(filename);
  if (opened) {
    int32_t count = inuse < n ? inuse : n;
    char line[512];
    for (int32_t i = 0; i < count; i++) {
      CaptureEntry e;
      // Goes from oldest to newest: with n 4 and oldest 3 the order is 3, 0, 1, 2.
      std::memcpy(&e, entries + static_cast<size_t>((oldest + i) % n) * kEntryBytes, sizeof e);
      formatentry(e, line, sizeof line);
      file.write(line);
    }
    file.close();
  }
  // Freed even when the file did not open, so a failed dump loses the entries.
  freemem(entries);
  return opened ? 1 : 0;
}
