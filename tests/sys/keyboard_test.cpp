// Keyboard input: the key ring, its translation, hot keys, the lock keys and
// the hook, fed by real key events through the main window.
#include "lib/sys/keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "tests/sys/fixtures.h"

namespace {

// Every key event synthesised before has been handled: F24 goes through
// the same event queue last.
constexpr uint32_t kSentinelUsage = 0x73;
constexpr uint8_t kSentinelScan = 0x76;
bool settle() {
  plat::synthesize_key(kSentinelUsage, true);
  if (!waitfor([] { return keydowntable[kSentinelScan] == 1; })) return false;
  plat::synthesize_key(kSentinelUsage, false);
  return waitfor([] { return keydowntable[kSentinelScan] == 0; });
}

void press(std::initializer_list<uint32_t> usages) {
  for (uint32_t u : usages) plat::synthesize_key(u, true);
}
void release(std::initializer_list<uint32_t> usages) {
  for (uint32_t u : usages) plat::synthesize_key(u, false);
}

std::vector<int32_t> drain() {
  std::vector<int32_t> keys;
  while (int32_t k = readkey()) keys.push_back(k);
  return keys;
}

class Keyboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { opentestwindow(); }
  static void TearDownTestSuite() {
    disablerawkeys();
    closemainwindow();
  }
  void SetUp() override {
    ASSERT_NE(displayctx.window, nullptr);
    ASSERT_TRUE(settle());
    flushkeys();
    clearkeydowntable();
    capsflag = 0;
    rawkeys = 0;
  }
};

// ---- Translation through the keyboard tables ------------------------------

enum Mod { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4, kCaps = 8 };

struct TranslateCase {
  uint8_t scan;
  int mods;
  uint16_t code;
};

// Expected codes: the stated ones for F11 and the Alt combinations, ASCII
// for characters, the extended code in the high byte for other keys.
const TranslateCase kTranslate[] = {
    {0x57, kNone, 0x8700}, {0x57, kShift, 0x8900}, {0x57, kCtrl, 0x8B00}, {0x57, kAlt, 0x8D00},
    {0x10, kAlt, 0x1000},  {0x43, kAlt, 0x8000},   {0x43, kNone, 0x4300}, {0x3B, kNone, 0x3B00},
    {0x3B, kShift, 0x5400}, {0x1E, kNone, 'a'},    {0x1E, kShift, 'A'},   {0x1E, kCaps, 'A'},
    {0x1E, kCaps | kShift, 'A'}, {0x1E, kCtrl, 0x01}, {0x1E, kAlt, 0x1E00}, {0x02, kShift, '!'},
    {0x02, kCaps, '1'},    {0x03, kCtrl, 0},        {0x48, kNone, 0x4800}, {0x37, kNone, '*'},
    {0x1C, kNone, 0x0D},   {0x01, kNone, 0x1B},     {0x5B, kNone, 0},      {0x7F, kNone, 0},
};

TEST_F(Keyboard, ScanCodesTranslateByTheModifiersHeldWhenRead) {
  rawkeys = 1;
  for (const TranslateCase& c : kTranslate) {
    keydowntable[0x2A] = (c.mods & kShift) ? 1 : 0;
    keydowntable[0x1D] = (c.mods & kCtrl) ? 1 : 0;
    keydowntable[0x38] = (c.mods & kAlt) ? 1 : 0;
    capsflag = (c.mods & kCaps) ? 1 : 0;
    writekeyring(0, c.scan, 0);
    int32_t k = readkeyring();
    EXPECT_EQ(k, c.code ? static_cast<int32_t>(c.code | c.scan << 16) : 0)
        << std::hex << "scan " << int(c.scan) << " mods " << c.mods;
    EXPECT_EQ(readkeyring(), 0);
  }
  clearkeydowntable();
  capsflag = 0;
}

TEST_F(Keyboard, CapsLockEntryTogglesTheCapsFlagAndYieldsNoKey) {
  writekeyring(0, 0x3A, 0);
  writekeyring(0, 0x1E, 0);
  writekeyring(0, 0x3A, 0);
  writekeyring(0, 0x1E, 0);
  EXPECT_EQ(drain(), (std::vector<int32_t>{'A', 'a'}));
  EXPECT_EQ(capsflag, 0);
  // A peek drops the Caps Lock entry it passes (the toggle stays) and leaves
  // the key it finds.
  writekeyring(0, 0x3A, 0);
  writekeyring(0, 0x1E, 0);
  EXPECT_EQ(peekkey(), 'A');
  EXPECT_EQ(peekkey(), 'A');
  EXPECT_EQ(readkey(), 'A');
  EXPECT_EQ(readkey(), 0);
  capsflag = 0;
}

// ---- The ring -------------------------------------------------------------

TEST_F(Keyboard, FullRingKeepsTheNewest31) {
  for (int i = 1; i <= 32; i++) writekeyring(static_cast<uint16_t>(0x100 * i), static_cast<uint8_t>(i), 0);
  for (int i = 2; i <= 32; i++) ASSERT_EQ(readkeyring(), 0x100 * i | i << 16) << i;
  EXPECT_EQ(readkeyring(), 0);
}

TEST_F(Keyboard, RepeatCountOf40WritesThirtyTwoEntries) {
  rawkeys = 1;
  sendwinmessage(plat::kMsgKeyDown, plat::key_lparam(40, 0x1E, false, false, false, false), 'A', 0);
  ASSERT_TRUE(windowidle());
  EXPECT_EQ(keydowntable[0x1E], 1);
  EXPECT_EQ(drain(), std::vector<int32_t>(31, 'a'));
  sendwinmessage(plat::kMsgKeyUp, plat::key_lparam(1, 0x1E, false, false, true, true), 'A', 0);
  ASSERT_TRUE(windowidle());
  EXPECT_EQ(keydowntable[0x1E], 0);
}

// ---- Key events from the window -------------------------------------------

TEST_F(Keyboard, RawKeyEventsReachTheTableAndTheRingAsScanCodes) {
  enablerawkeys();
  press({0x04});  // A
  ASSERT_TRUE(settle());
  EXPECT_EQ(keydowntable[0x1E], 1);
  EXPECT_EQ(readkeyring(), 'a' | 0x1E << 16);
  EXPECT_EQ(readkeyring(), 0);

  // Extended keys: right Control, keypad Enter, right Alt, cursor up.
  press({0xE4, 0x58, 0xE6, 0x52});
  ASSERT_TRUE(settle());
  for (uint8_t scan : {0x1D, 0x1C, 0x38, 0x48}) EXPECT_EQ(keydowntable[scan], 1) << int(scan);
  release({0xE4, 0x58, 0xE6, 0x04});
  ASSERT_TRUE(settle());
  for (uint8_t scan : {0x1D, 0x1C, 0x38, 0x1E}) EXPECT_EQ(keydowntable[scan], 0) << int(scan);
  EXPECT_EQ(keydowntable[0x48], 1);
  flushkeys();
  release({0x52});
  ASSERT_TRUE(settle());
  EXPECT_EQ(iskeydown(0x48), 0);
  EXPECT_EQ(iskeydown(-1), 0);
  EXPECT_EQ(iskeydown(128), 0);
}

TEST_F(Keyboard, ModifiersCountWhenTheKeyIsRead) {
  enablerawkeys();
  press({0xE1, 0x04});  // Shift, A
  release({0x04});
  ASSERT_TRUE(settle());
  EXPECT_EQ(readkey(), 'A');
  press({0x04});
  release({0x04, 0xE1});
  ASSERT_TRUE(settle());
  EXPECT_EQ(drain(), (std::vector<int32_t>{'a'}));
}

TEST_F(Keyboard, WithoutRawKeysSubstitutedKeysAndCharactersReachTheRing) {
  ASSERT_EQ(plat::lock_key_state(plat::kNumLock), false) << "the main window switches Num Lock off";
  press({0x52});              // Up
  press({0x60});              // keypad 8, a cursor key while Num Lock is off
  press({0x3A, 0x44});        // F1, F11
  press({0x04});              // A, typed as "a"
  plat::synthesize_text("a");
  press({0x28, 0x29});        // Return, Escape
  ASSERT_TRUE(settle());
  EXPECT_EQ(peekkey(), 0x4800);
  EXPECT_EQ(drain(), (std::vector<int32_t>{0x4800, 0x4800, 0x3B00, 0x8700, 'a', 0x0D, 0x1B}));
  release({0x52, 0x60, 0x3A, 0x44, 0x04, 0x28, 0x29});
  ASSERT_TRUE(settle());

  // The character entry keeps the key's scan code.
  press({0x04});
  plat::synthesize_text("a");
  ASSERT_TRUE(settle());
  EXPECT_EQ(readkeyring(), 'a' | 0x1E << 16);
  release({0x04});
}

TEST_F(Keyboard, RawKeysMakeNoCharacterEntries) {
  enablerawkeys();
  press({0x04});
  plat::synthesize_text("a");
  release({0x04});
  ASSERT_TRUE(settle());
  EXPECT_EQ(drain(), (std::vector<int32_t>{'a'}));
}

TEST_F(Keyboard, SetLockKeySynthesisesOnlyAChange) {
  enablerawkeys();
  ASSERT_FALSE(plat::lock_key_state(plat::kCapsLock));
  setlockkey(0, 0);  // already off
  ASSERT_TRUE(settle());
  flushkeys();
  EXPECT_EQ(capsflag, 0) << "a Caps Lock press reached the ring";

  setlockkey(0, 1);
  setlockkey(0, 1);
  EXPECT_TRUE(plat::lock_key_state(plat::kCapsLock));
  ASSERT_TRUE(settle());
  flushkeys();
  EXPECT_EQ(capsflag, 1) << "exactly one press";
  EXPECT_EQ(keydowntable[0x3A], 0) << "pressed and released";
  setlockkey(0, 0);
  ASSERT_TRUE(settle());
  flushkeys();
  EXPECT_FALSE(plat::lock_key_state(plat::kCapsLock));
  capsflag = 0;
  for (int32_t bad : {-1, 3}) setlockkey(bad, 1);
  EXPECT_FALSE(plat::lock_key_state(plat::kCapsLock));
}

// ---- The keyboard hook ----------------------------------------------------

struct TrapCase {
  int32_t altkeys, alt, ctrl;
  uint32_t vk;
  int trapped;
  int32_t mod, key;
};

const TrapCase kTraps[] = {
    {1, 1, 0, 0x09, 1, 0x38, 15},  // Alt+Tab
    {1, 1, 0, 0x1B, 1, 0x38, 1},   // Alt+Esc
    {1, 1, 0, 0x5B, 0, 0, 0},      // with Alt held other keys pass
    {0, 1, 0, 0x09, 0, 0, 0},      // Alt+Tab without the Alt option
    {0, 1, 0, 0x5B, 1, 0, 0x5B},   // Windows keys, menu key, PrintScreen
    {0, 0, 0, 0x5C, 1, 0, 0x5C},
    {0, 0, 0, 0x5D, 1, 0, 0x5D},
    {0, 0, 0, 0x2C, 1, 0, 0x2C},
    {0, 0, 1, 0x1B, 1, 0x1D, 1},   // Control+Esc
    {1, 0, 1, 0x1B, 1, 0x1D, 1},
    {0, 0, 0, 0x1B, 0, 0, 0},
    {0, 0, 1, 0x41, 0, 0, 0},
};

TEST(KeyHook, TrapDecisions) {
  for (const TrapCase& c : kTraps) {
    int32_t mod = -1, key = -1;
    int t = keyhooktrap(c.altkeys, c.alt, c.ctrl, c.vk, &mod, &key);
    EXPECT_EQ(t, c.trapped) << std::hex << c.vk << " alt " << c.alt << " ctrl " << c.ctrl;
    if (t && c.trapped) {
      EXPECT_EQ(mod, c.mod) << std::hex << c.vk;
      EXPECT_EQ(key, c.key) << std::hex << c.vk;
    }
  }
}

std::vector<std::pair<int32_t, int32_t>> hooked;
int hookanswer = 1;
int hookcallback(int32_t mod, int32_t key, int32_t pressed) {
  if (pressed == 1) hooked.push_back({mod, key});
  return hookanswer;
}

TEST_F(Keyboard, HookSwallowsTrappedKeysTheCallbackAccepts) {
  hooked.clear();
  hookanswer = 1;
  initkeyhook(1, hookcallback);
  press({0x46});  // PrintScreen: swallowed
  ASSERT_TRUE(settle());
  EXPECT_EQ(keydowntable[0x37], 0);
  press({0xE2, 0x2B});  // Alt+Tab: swallowed, Alt itself passes
  release({0x2B, 0xE2});
  ASSERT_TRUE(settle());
  EXPECT_EQ(keydowntable[0x0F], 0);
  hookanswer = 0;
  press({0xE3});  // left Windows key, passed on by the callback
  ASSERT_TRUE(settle());
  EXPECT_EQ(keydowntable[0x5B], 1);
  ASSERT_GE(hooked.size(), 4u);
  EXPECT_EQ(hooked[0], std::make_pair(0, 0x2C));  // its key-down
  EXPECT_EQ(hooked[1], std::make_pair(0x38, 15));
  EXPECT_EQ(hooked.back(), std::make_pair(0, 0x5B));

  hookanswer = 1;
  removekeyhook();
  release({0x46, 0xE3});
  press({0x46});
  ASSERT_TRUE(settle());
  EXPECT_EQ(keydowntable[0x37], 1) << "the hook is off";
  release({0x46});
  ASSERT_TRUE(settle());
}

// ---- Hot keys -------------------------------------------------------------

std::vector<int32_t> hotcalls;
std::vector<int32_t> nestedreads;
void hotkeyfn(int32_t key) { hotcalls.push_back(key); }
void nestedhotkey(int32_t key) {
  hotcalls.push_back(key);
  nestedreads.push_back(getkey());  // keys read here are not dispatched
}

TEST_F(Keyboard, HotKeysRunThroughGetkeyButNotReadkey) {
  setinputhook(readhotkey);
  hotcalls.clear();
  addhotkey(0x10, hotkeyfn);  // Ctrl+P
  writekeyring(0x10, 0x19, 0);
  EXPECT_EQ(getkey(), 0);
  EXPECT_EQ(hotcalls, (std::vector<int32_t>{0x10}));
  writekeyring(0x10, 0x19, 0);
  EXPECT_EQ(readkey(), 0x10);
  EXPECT_EQ(hotcalls.size(), 1u);

  // Extended keys by their code; codes above the map's end share its last
  // entry.
  addhotkey(0x3B00, hotkeyfn);  // F1
  writekeyring(0x3B00, 0x3B, 0);
  EXPECT_EQ(getkey(), 0);
  removehotkey(0x3B00);
  writekeyring(0x3B00, 0x3B, 0);
  EXPECT_EQ(getkey(), 0x3B00);
  addhotkey(0x8400, hotkeyfn);
  writekeyring(0x8700, 0x57, 0);
  EXPECT_EQ(getkey(), 0);
  removehotkey(0x8400);

  // Characters above 0x7F are not their 7-bit namesakes.
  writekeyring(0x90, 0x12, 0);
  EXPECT_EQ(getkey(), 0x90);
  EXPECT_EQ(hotcalls, (std::vector<int32_t>{0x10, 0x3B00, 0x8700}));

  // A hot-key function reads plain keys.
  hotcalls.clear();
  nestedreads.clear();
  addhotkey(0x18, nestedhotkey);  // Ctrl+X
  writekeyring(0x18, 0x2D, 0);
  writekeyring(0x18, 0x2D, 0);
  EXPECT_EQ(getkey(), 0);
  EXPECT_EQ(hotcalls, (std::vector<int32_t>{0x18}));
  EXPECT_EQ(nestedreads, (std::vector<int32_t>{0x18}));
  EXPECT_EQ(getkey(), 0);  // empty
  removehotkey(0x18);
  removehotkey(0x10);
}

template <int N>
void slotfn(int32_t) {}
template <int... N>
void addslots(std::integer_sequence<int, N...>) {
  (addhotkey(0x4100, slotfn<N>), ...);
}

// Leaves the 64 function slots full: keep it the last hot-key test.
TEST_F(Keyboard, FullHotKeyTableTakesNoNewFunction) {
  setinputhook(readhotkey);
  addhotkey(0x11, hotkeyfn);
  addslots(std::make_integer_sequence<int, 64>{});
  hotcalls.clear();
  addhotkey(0x11, hotkeyfn);  // a function with a slot still fits
  writekeyring(0x11, 0x10, 0);
  EXPECT_EQ(getkey(), 0);
  addhotkey(0x12, [](int32_t) { hotcalls.push_back(-1); });
  writekeyring(0x12, 0x12, 0);
  EXPECT_EQ(getkey(), 0x12) << "all 64 slots hold other functions";
  EXPECT_EQ(hotcalls, (std::vector<int32_t>{0x11}));
  removehotkey(0x11);
  removehotkey(0x4100);
}

}  // namespace
