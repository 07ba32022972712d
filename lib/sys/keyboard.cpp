/*
 * Turns window key messages into a queue of key codes that the program reads, waits on or routes
 * to hot-key functions. Key-down and key-up handlers keep a table of held keys; key-down and
 * character messages also fill a mutex-guarded ring. An entry carries either a finished code or
 * code 0 with a scan code, which is translated only when it is read, by the modifiers held at that
 * moment. The waiting calls poll an installed input hook rather than the ring itself. A separate
 * key filter can swallow system key combinations while the application is active.
 */
#include "lib/sys/keyboard.h"

#include <atomic>

#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"

// Indexed by the 7-bit scan code after remapping. Atomic because the window handlers write it
// while readers on other threads may test it.
std::atomic<uint8_t> keydowntable[128];
// Nonzero makes lib_keydown queue code 0, so the key's meaning is settled by translate at reading
// time instead of by the system's character messages.
int32_t rawkeys = 0;
// Flipped by translate whenever it meets the Caps Lock scan code; the system's own lock state is
// not consulted.
int32_t capsflag = 0;
int32_t userbreak = 1;
// Null means scan codes are used as they arrive. Otherwise it must have 128 entries, since the
// handlers index it with a 7-bit code.
const uint8_t* scanremap = nullptr;
HotKeyFn pauseprompthook = nullptr;
HotKeyFn exitprompthook = nullptr;

// The scan codes of a keyboard of the remap kind -> the scan codes used
// instead (0 = no key).
const uint8_t kScanRemapTable[128] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x00, 0x2B, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x29, 0x1A, 0x1C, 0x1E, 0x1F, 0x20,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x1B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,
    0x33, 0x34, 0x35, 0x00, 0x39, 0x00, 0x51, 0x49, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x47, 0x4F,
    0x4A, 0x46, 0x47, 0x48, 0x49, 0x37, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x00, 0x52, 0x00,
    0x53, 0x00, 0x57, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x00, 0x00, 0x00, 0x00,
    0x2A, 0x3A, 0x00, 0x38, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

namespace {

// Keyboard tables by scan code 0x00..0x5A. A byte b: 0 no key; below 0x80
// the character b; 0x80..0x8F b x 256; from 0x90 (b - 0x80) x 256.
constexpr int kTableSize = 0x5B;

// Scan 0x1E gives 0x61, the character a; scan 0x3B holds 0xBB, which becomes the extended code
// 0x3B00.
const uint8_t kPlain[kTableSize] = {
    0x00, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x3D, 0x08, 0x09,
    0x71, 0x77, 0x65, 0x72, 0x74, 0x79, 0x75, 0x69, 0x6F, 0x70, 0x5B, 0x5D, 0x0D, 0x00, 0x61, 0x73,
    0x64, 0x66, 0x67, 0x68, 0x6A, 0x6B, 0x6C, 0x3B, 0x27, 0x60, 0x00, 0x5C, 0x7A, 0x78, 0x63, 0x76,
    0x62, 0x6E, 0x6D, 0x2C, 0x2E, 0x2F, 0x00, 0x2A, 0x00, 0x20, 0x00, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0x00, 0x00, 0xC7, 0xC8, 0xC9, 0x2D, 0xCB, 0xCC, 0xCD, 0x2B, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0x00, 0x00, 0x00, 0x87, 0x88, 0x00, 0x00,
};
const uint8_t kShift[kTableSize] = {
    0x00, 0x1B, 0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x28, 0x29, 0x5F, 0x2B, 0x08, 0x8F,
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0x7B, 0x7D, 0x0D, 0x00, 0x41, 0x53,
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x3A, 0x22, 0x7E, 0x00, 0x7C, 0x5A, 0x58, 0x43, 0x56,
    0x42, 0x4E, 0x4D, 0x3C, 0x3E, 0x3F, 0x00, 0x00, 0x00, 0x20, 0x00, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8,
    0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0x00, 0x00, 0xC7, 0xC8, 0xC9, 0x2D, 0xCB, 0xCC, 0xCD, 0x2B, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0x00, 0x00, 0x00, 0x89, 0x8A, 0x00, 0x00,
};
// Letters are as with Shift, but digits and punctuation stay unshifted: scan 0x1E gives A, scan
// 0x02 still gives 1.
const uint8_t kCaps[kTableSize] = {
    0x00, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x3D, 0x08, 0x8F,
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0x5B, 0x5D, 0x0D, 0x00, 0x41, 0x53,
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x3B, 0x27, 0x60, 0x00, 0x5C, 0x5A, 0x58, 0x43, 0x56,
    0x42, 0x4E, 0x4D, 0x2C, 0x2E, 0x2F, 0x00, 0x00, 0x00, 0x20, 0x00, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8,
    0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0x00, 0x00, 0xC7, 0xC8, 0xC9, 0x2D, 0xCB, 0xCC, 0xCD, 0x2B, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0x00, 0x00, 0x00, 0x89, 0x8A, 0x00, 0x00,
};
// Letters give control characters 1 to 26, with one exception: scan 0x32 (M) gives 0x3200, so it
// can't be confused with the 0x0D of Enter.
const uint8_t kControl[kTableSize] = {
    0x00, 0x1B, 0x21, 0x00, 0x23, 0x24, 0x25, 0x1E, 0x26, 0x2A, 0x28, 0x29, 0x1F, 0xB3, 0x7F, 0x09,
    0x11, 0x17, 0x05, 0x12, 0x14, 0x19, 0x15, 0x09, 0x0F, 0x10, 0x1B, 0x1D, 0x0D, 0x00, 0x01, 0x13,
    0x04, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C, 0x3B, 0x2C, 0x60, 0x00, 0x1C, 0x1A, 0x18, 0x03, 0x16,
    0x02, 0x0E, 0xB2, 0x3C, 0x3E, 0x3F, 0x00, 0x00, 0x00, 0x20, 0x00, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0x00, 0x00, 0xC7, 0xC8, 0xC9, 0x2D, 0xCB, 0xCC, 0xCD, 0x2B, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0x00, 0x00, 0x00, 0x8B, 0x8C, 0x00, 0x00,
};
// Letter keys have no character here and give their scan code times 256, so scan 0x10 (0x90 in the
// table) reads as 0x1000.
const uint8_t kAlt[kTableSize] = {
    0x00, 0x1B, 0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x28, 0x29, 0x5F, 0x2B, 0x08, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x7B, 0x7D, 0x0D, 0x00, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x3A, 0x22, 0x7E, 0x00, 0x7C, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0x3C, 0x3E, 0x3F, 0x00, 0x00, 0x00, 0x20, 0x00, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC,
    0xFD, 0xFE, 0xFF, 0x80, 0x81, 0x00, 0x00, 0xC7, 0xC8, 0xC9, 0x2D, 0xCB, 0xCC, 0xCD, 0x2B, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0x00, 0x00, 0x00, 0x8D, 0x8E, 0x00, 0x00,
};

constexpr uint8_t kScanCapsLock = 0x3A;
constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kScanControl = 0x1D;
constexpr uint8_t kScanLShift = 0x2A;
constexpr uint8_t kScanRShift = 0x36;
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kBreakScan = 0x45;
constexpr int kMaxRepeat = 32;

constexpr int kHotKeySlots = 64;
constexpr uint32_t kLastExtended = 0x84;

// read == write means empty, so one slot stays unused and the ring holds at most kKeyRingSlots - 1
// entries.
struct KeyRing {
  Mutex lock;
  KeyRingEntry slots[kKeyRingSlots];
  int32_t read, write;
};
KeyRing ring;

// The two maps hold a slot number plus one, 0 meaning no hot key, so several keys can share one
// function slot. depth is 1 when idle and 0 while a hot-key function runs.
struct HotKeys {
  HotKeyFn fns[kHotKeySlots];
  uint8_t charmap[128];
  uint8_t extmap[kLastExtended + 1];
  int32_t depth = 1;
};
HotKeys hot;

InputHook inputhook = nullptr;

// installed and enabled are separate because the filter can stay in place while switched off;
// hookproc then lets every key through.
struct KeyHook {
  std::atomic<int32_t> installed;
  std::atomic<int32_t> enabled;
  std::atomic<int32_t> altkeys;
  std::atomic<KeyHookFn> fn;
};
KeyHook hook;

// Two ranges are needed because 0xBB - 0x80 reaches 0x3B00 and 0xFF only 0x7F00; the bytes 0x80 to
// 0x8F supply 0x8000 to 0x8F00, as 0x87 does for 0x8700.
uint16_t codefrombyte(uint8_t b) {
  if (b < 0x80) return b;
  if (b < 0x90) return static_cast<uint16_t>(b << 8);
  return static_cast<uint16_t>((b - 0x80) << 8);
}

bool held(uint8_t scan) { return keydowntable[scan].load(std::memory_order_relaxed) != 0; }

// The key code of a scan code by the modifiers held now; *exitreq when the
// user-break Control+Esc asks for the end of the program.
uint16_t translate(uint8_t scan, bool* exitreq) {
  // Yielding 0 makes takekey drop the entry even when peeking, so one queued press can't flip the
  // flag twice.
  if (scan == kScanCapsLock) {
    capsflag ^= 1;
    return 0;
  }
  // Scan codes 0x5B to 0x7F are valid in the key-down table but lie past the end of the
  // translation tables.
  if (scan >= kTableSize) return 0;
  const uint8_t* table;
  // The first match wins: Alt, Control, Shift, then Caps Lock. Shift with Caps Lock on therefore
  // still gives capitals, and Alt+Control+Esc does not ask for the exit.
  if (held(kScanAlt)) {
    table = kAlt;
  } else if (held(kScanControl)) {
    if (userbreak && scan == kScanEsc) *exitreq = true;
    table = kControl;
  } else if (held(kScanLShift) || held(kScanRShift)) {
    table = kShift;
  } else if (capsflag) {
    table = kCaps;
  } else {
    table = kPlain;
  }
  return codefrombyte(table[scan]);
}

// Takes entries until one yields a key (consumed unless peeking); entries
// that yield nothing are dropped. Returns code | scan << 16, or 0.
int32_t takekey(bool peek) {
  bool exitreq = false;
  int32_t result = 0;
  lockmutex(ring.lock);
  while (ring.read != ring.write) {
    KeyRingEntry e = ring.slots[ring.read];
    // A nonzero code was settled when it was queued; code 0 marks a raw entry that still needs
    // translating.
    uint16_t code = e.code ? e.code : translate(e.scan, &exitreq);
    if (exitreq) break;
    if (code) {
      if (!peek) ring.read = (ring.read + 1) % kKeyRingSlots;
      // A raw F1 returns 0x3B3B00: scan 0x3B above code 0x3B00. Since the code part is nonzero
      // here, a result of 0 means that no key was found.
      result = static_cast<int32_t>(code | static_cast<uint32_t>(e.scan) << 16);
      break;
    }
    ring.read = (ring.read + 1) % kKeyRingSlots;
  }
  unlockmutex(ring.lock);
  // The exit waits until the ring's mutex has been released.
  if (exitreq) plat::process_exit(0);
  return result;
}

// A nonzero low byte makes the key a character and the high byte is ignored; otherwise the high
// byte selects the entry. 0x10 maps to charmap[0x10], 0x3B00 to extmap[0x3B]. Null means the key
// can't carry a hot key.
uint8_t* hotkeymapentry(int32_t key) {
  uint32_t k = static_cast<uint32_t>(key) & 0xFFFFu;
  uint32_t low = k & 0xFF;
  if (low) return low < 0x80 ? &hot.charmap[low] : nullptr;
  uint32_t ext = k >> 8;
  return ext <= kLastExtended ? &hot.extmap[ext] : nullptr;
}

// Returns 0 when a hot-key function took the key, otherwise the key itself for the caller to
// handle.
int32_t dispatchhotkey(int32_t key) {
  if (key == 0) return 0;
  // The outermost call brings depth from 1 to 0 and goes on; a nested call reaches -1, restores it
  // and hands the key back. Each return path must add the one back, or hot keys stop working for
  // good.
  if (--hot.depth != 0) {  // a hot-key function is running: it reads plain keys
    hot.depth++;
    return key;
  }
  uint32_t k = static_cast<uint32_t>(key) & 0xFFFFu;
  uint32_t low = k & 0xFF;
  uint8_t slot;
  if (low)
    slot = low < 0x80 ? hot.charmap[low] : 0;  // characters above 0x7F have no hot keys
  else
    slot = hot.extmap[(k >> 8) < kLastExtended ? (k >> 8) : kLastExtended];
  HotKeyFn fn = slot ? hot.fns[slot - 1] : nullptr;
  if (!fn) {
    hot.depth++;
    return key;
  }
  fn(key);
  hot.depth++;
  return 0;
}

// The prompt hook is looked up at each press, so it may be set after the hot key has been
// registered.
void systempausekey(int32_t key) {
  if (pauseprompthook) pauseprompthook(key);
}
void systemexitkey(int32_t key) {
  if (exitprompthook) exitprompthook(key);
}

// Returns 1 to swallow the key, 0 to let it pass. A trapped key is swallowed when no callback is
// set or when the callback returns nonzero.
int hookproc(int code, uint32_t vk, intptr_t keydata) {
  if (code != 0 || !hook.enabled.load() || !displayctx.appactive) return 0;
  int32_t mod, key;
  // Bit 29 of a key message's data is set while Alt is held.
  int32_t alt = (keydata >> 29) & 1;
  if (!keyhooktrap(hook.altkeys.load(), alt, plat::key_held(0x11) ? 1 : 0, vk, &mod, &key)) return 0;
  KeyHookFn fn = hook.fn.load();
  return !fn || fn(mod, key, 1) ? 1 : 0;
}

bool keyfilter(uint32_t vk, intptr_t keydata) { return hookproc(0, vk, keydata) != 0; }

}  // namespace

// ---- Window-thread handlers -----------------------------------------------

int lib_keydown(DisplayContext*, plat::Window*, uint32_t, intptr_t wparam, intptr_t lparam, intptr_t* result) {
  uint8_t scan = static_cast<uint8_t>((lparam >> 16) & 0x7F);
  // Remapping comes before the table is touched, and lib_keyup does the same; otherwise a release
  // would clear a different entry and the key would seem held.
  if (scanremap) scan = scanremap[scan];
  keydowntable[scan] = 1;
  // The low 16 bits count the auto-repeats merged into this message. The cap keeps one message
  // from queuing more than 32 entries.
  int repeat = static_cast<int>(lparam & 0xFFFF);
  if (repeat > kMaxRepeat) repeat = kMaxRepeat;
  uint8_t ext = static_cast<uint8_t>((lparam >> 24) & 1);
  if (userbreak && ((lparam >> 29) & 1) && scan == kBreakScan) {
    plat::debug_output("User break key\n");
    plat::debug_break();
  }
  uint16_t code = 0;
  if (!rawkeys) {
    code = keysubstitution(static_cast<uint32_t>(wparam));
    // Not queued here, because lib_char queues the resulting character; doing both would deliver
    // the key twice.
    if (!code) return 0;  // the system turns it into characters
  }
  for (int i = 0; i < repeat; i++) writekeyring(code, scan, ext);
  *result = 0;
  return 1;
}

int lib_keyup(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t lparam, intptr_t*) {
  uint8_t scan = static_cast<uint8_t>((lparam >> 16) & 0x7F);
  if (scanremap) scan = scanremap[scan];
  keydowntable[scan] = 0;
  return 0;
}

int lib_char(DisplayContext*, plat::Window*, uint32_t, intptr_t wparam, intptr_t lparam, intptr_t* result) {
  uint8_t scan = static_cast<uint8_t>((lparam >> 16) & 0x7F);
  uint8_t ext = static_cast<uint8_t>((lparam >> 24) & 1);
  int repeat = static_cast<int>(lparam & 0xFFFF);
  if (repeat > kMaxRepeat) repeat = kMaxRepeat;
  for (int i = 0; i < repeat; i++) writekeyring(static_cast<uint16_t>(wparam & 0xFFFF), scan, ext);
  *result = 0;
  return 1;
}

// Codes for keys that produce no character, plus fixed ones for the numeric pad. 0 leaves the key
// to the character message.
uint16_t keysubstitution(uint32_t vk) {
  switch (vk) {
    case 0x21: return 0x4900;  // Page Up
    case 0x22: return 0x5100;  // Page Down
    case 0x23: return 0x4F00;  // End
    case 0x24: return 0x4700;  // Home
    case 0x25: return 0x4B00;  // Left
    case 0x26: return 0x4800;  // Up
    case 0x27: return 0x4D00;  // Right
    case 0x28: return 0x5000;  // Down
    case 0x2D:                 // Insert
    case 0x60: return 0x5200;  // numeric pad 0
    case 0x2E: return 0x5300;  // Delete
    // Apart from 5, the pad digits 1 to 9 become capital letters, such as 0x57 (W) for 8, whatever
    // Shift or Caps Lock say.
    case 0x61: return 0x005A;
    case 0x62: return 0x0058;
    case 0x63: return 0x0047;
    case 0x64: return 0x0041;
    case 0x65: return 0x4C00;
    case 0x66: return 0x0044;
    case 0x67: return 0x0051;
    case 0x68: return 0x0057;
    case 0x69: return 0x0045;
    case 0x7A: return 0x8700;  // F11
    case 0x7B: return 0x8800;  // F12
    default:
      // F1 (0x70) gives 0x3B00 and F10 (0x79) gives 0x4400, the same codes kPlain yields for raw
      // entries.
      if (vk >= 0x70 && vk <= 0x79) return static_cast<uint16_t>((0x3B + (vk - 0x70)) << 8);  // F1..F10
      return 0;
  }
}

// Shares translate's side effects: the Caps Lock scan code flips capsflag, and Control+Esc with
// userbreak set ends the program.
uint16_t translatescan(uint8_t scan) {
  bool exitreq = false;
  uint16_t code = translate(scan, &exitreq);
  if (exitreq) plat::process_exit(0);
  return code;
}

// ---- The ring -------------------------------------------------------------

void initkeyring() {
  // The mutex is created once; later calls only empty the ring.
  if (!ring.lock) ring.lock = allocmutex();
  lockmutex(ring.lock);
  ring.read = ring.write = 0;
  unlockmutex(ring.lock);
}

// Never waits for room. A full ring gives up its oldest entry, so the newest keys survive when
// nobody reads.
void writekeyring(uint16_t code, uint8_t scan, uint8_t extended) {
  lockmutex(ring.lock);
  ring.slots[ring.write] = {extended, scan, code};
  ring.write = (ring.write + 1) % kKeyRingSlots;
  if (ring.write == ring.read) ring.read = (ring.read + 1) % kKeyRingSlots;  // the oldest goes
  unlockmutex(ring.lock);
}

int32_t readkeyring() { return takekey(false); }

void clearkeydowntable() {
  for (auto& k : keydowntable) k.store(0, std::memory_order_relaxed);
}

// ---- Reading --------------------------------------------------------------

void setinputhook(InputHook fn) { inputhook = fn; }

// Without a hook this gives 0, so waitkey then never returns and waitkeyticks runs to its limit.
int32_t getkey() { return inputhook ? inputhook() : 0; }

int32_t readhotkey() { return dispatchhotkey(readkeyring() & 0xFFFF); }

int32_t readkey() { return readkeyring() & 0xFFFF; }

// The key stays queued, but entries in front of it that yield nothing are removed. Hot keys are
// not dispatched.
int32_t peekkey() { return takekey(true) & 0xFFFF; }

// Raw entries are still translated on the way out, so a queued Caps Lock flips capsflag here too.
void flushkeys() {
  while (readkeyring()) {
  }
}

int32_t waitkey() {
  for (;;) {
    runsystemtasks(0);
    if (int32_t k = getkey()) return k;
    sleepms(1);
  }
}

int32_t waitkeyticks(int32_t ticks) {
  // Without a running timer the ticks are counted at 100 a second.
  bool timer = tickspersecond.load() > 0;
  int32_t start = tickcount.load();
  uint32_t startms = plat::clock_ms();
  for (;;) {
    runsystemtasks(0);
    if (int32_t k = getkey()) return k;
    // Ten milliseconds make one tick in the fallback: 250 ms count as 25.
    int32_t gone = timer ? tickcount.load() - start : static_cast<int32_t>((plat::clock_ms() - startms) / 10);
    // Tested after getkey, so even a limit of 0 polls for a key once.
    if (gone >= ticks) return 0;
    sleepms(1);
  }
}

int iskeydown(int32_t scan) { return scan >= 0 && scan < 128 && keydowntable[scan].load() ? 1 : 0; }

void enablerawkeys() {
  winhandlerlock();
  rawkeys = 1;
  // Keys already held count as up until their next key-down message.
  clearkeydowntable();
}

// Raw entries still in the ring are translated as usual when they are read.
void disablerawkeys() { rawkeys = 0; }

// ---- Hot keys -------------------------------------------------------------

void addhotkey(int32_t key, HotKeyFn fn) {
  uint8_t* entry = hotkeymapentry(key);
  if (!fn || !entry) return;
  int slot = -1;
  // A function already registered keeps its slot, so the 64 slots limit distinct functions, not
  // keys. When none is free the request is dropped silently.
  for (int i = 0; i < kHotKeySlots && slot < 0; i++)
    if (hot.fns[i] == fn) slot = i;
  for (int i = 0; i < kHotKeySlots && slot < 0; i++)
    if (!hot.fns[i]) slot = i;
  if (slot < 0) return;
  hot.fns[slot] = fn;
  *entry = static_cast<uint8_t>(slot + 1);
}

void removehotkey(int32_t key) {
  // Only the key's map entry is cleared. The function keeps its slot, since other keys may still
  // point to it.
  if (uint8_t* entry = hotkeymapentry(key)) *entry = 0;
}

void addsystemhotkeys() {
  addhotkey(0x10, systempausekey);  // Ctrl+P
  addhotkey(0x18, systemexitkey);   // Ctrl+X
}

// ---- Lock keys and keyboard kind ------------------------------------------

void setlockkey(int32_t key, int32_t on) {
  if (key < 0 || key > 2) return;
  // A press toggles the lock, so it is sent only when the current state differs from the wanted
  // one.
  if (plat::lock_key_state(key) != (on != 0)) plat::lock_key_press(key);
}

void numlockon() { setlockkey(1, 1); }
void numlockoff() { setlockkey(1, 0); }

int checkjapankeyboard() {
  int type = 0, subtype = 0;
  plat::keyboard_type(&type, &subtype);
  if (type != 7 || subtype < 0x0D01 || subtype > 0x0D04) return 0;
  // From here on both key handlers remap their scan codes; on other keyboards scanremap is left as
  // it was.
  scanremap = kScanRemapTable;
  return 1;
}

// ---- Keyboard hook --------------------------------------------------------

int keyhooktrap(int32_t altkeys, int32_t altheld, int32_t ctrlheld, uint32_t vk, int32_t* modscan, int32_t* key) {
  // -1 stands for no trap, because 0 is a valid result meaning no modifier.
  int32_t m = -1, k = 0;
  if (altkeys && altheld) {
    if (vk == 0x09) {
      m = kScanAlt;
      k = 0x0F;
    } else if (vk == 0x1B) {
      m = kScanAlt;
      k = kScanEsc;
    }
  } else if (vk == 0x5B || vk == 0x5C || vk == 0x5D || vk == 0x2C) {
    // With modifier 0 the key is reported as a virtual-key code; the Alt and Control cases report
    // scan codes instead.
    m = 0;
    k = static_cast<int32_t>(vk);
  } else if (vk == 0x1B && ctrlheld) {
    m = kScanControl;
    k = kScanEsc;
  }
  if (m < 0) return 0;
  if (modscan) *modscan = m;
  if (key) *key = k;
  return 1;
}

void initkeyhook(int32_t altkeys, KeyHookFn fn) {
  hook.altkeys = altkeys;
  hook.fn = fn;
  // Enabled last, so a filter that is already installed sees the new settings once it starts
  // trapping.
  hook.enabled = 1;
  if (!hook.installed.exchange(1)) plat::set_key_filter(keyfilter);
}

void removekeyhook() {
  hook.enabled = 0;
  // Outside full screen the filter stays installed but idle, and installed stays 1, so a later
  // initkeyhook only has to enable it again.
  if (displayctx.fullscreen && hook.installed.exchange(0)) plat::set_key_filter(nullptr);
}
