// Keys by USB HID usage -> PC set-1 scan codes and virtual keys, and the key
// messages a window makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace {

// Checks two stages of key handling: the lookup from USB usage to scan code and virtual key, and
// the messages a window yields once keys are synthesised. The table tests call key_from_usage
// directly and need no window. The message tests share one window: they queue key and text events,
// then call collect, which adds a sentinel key and pumps until that key's release comes back. Key
// and lock state and unread messages carry over from one test to the next, so tests that leave
// keys down release them and drain the queue before returning.
struct KeyCase {
  uint32_t usage;
  const char* name;
  // vknav is the virtual key a keypad key gives while Num Lock is off, and 0 for keys that have no
  // second meaning. Keypad 8 has vk 0x68 for the digit and vknav 0x26, the same virtual key as Up.
  uint8_t scan, extended, vk, vknav;
};

// Expected values from the PC set-1 make codes (E0-prefixed ones extended)
// and the system's virtual-key numbers.
const KeyCase kKeyCases[] = {
    {0x04, "A", 0x1E, 0, 0x41, 0},          {0x1D, "Z", 0x2C, 0, 0x5A, 0},
    {0x14, "Q", 0x10, 0, 0x51, 0},          {0x10, "M", 0x32, 0, 0x4D, 0},
    {0x1E, "1", 0x02, 0, 0x31, 0},          {0x27, "0", 0x0B, 0, 0x30, 0},
    {0x28, "Return", 0x1C, 0, 0x0D, 0},     {0x29, "Escape", 0x01, 0, 0x1B, 0},
    {0x2A, "Backspace", 0x0E, 0, 0x08, 0},  {0x2B, "Tab", 0x0F, 0, 0x09, 0},
    {0x2C, "Space", 0x39, 0, 0x20, 0},      {0x35, "Grave", 0x29, 0, 0xC0, 0},
    {0x31, "Backslash", 0x2B, 0, 0xDC, 0},  {0x64, "Non-US backslash", 0x56, 0, 0xE2, 0},
    {0x39, "Caps Lock", 0x3A, 0, 0x14, 0},  {0x3A, "F1", 0x3B, 0, 0x70, 0},
    {0x43, "F10", 0x44, 0, 0x79, 0},        {0x44, "F11", 0x57, 0, 0x7A, 0},
    {0x45, "F12", 0x58, 0, 0x7B, 0},        {0x46, "Print Screen", 0x37, 1, 0x2C, 0},
    {0x47, "Scroll Lock", 0x46, 0, 0x91, 0}, {0x48, "Pause", 0x45, 0, 0x13, 0},
    {0x53, "Num Lock", 0x45, 1, 0x90, 0},   {0x49, "Insert", 0x52, 1, 0x2D, 0},
    {0x4C, "Delete", 0x53, 1, 0x2E, 0},     {0x4A, "Home", 0x47, 1, 0x24, 0},
    {0x4D, "End", 0x4F, 1, 0x23, 0},        {0x4B, "Page Up", 0x49, 1, 0x21, 0},
    {0x4E, "Page Down", 0x51, 1, 0x22, 0},  {0x52, "Up", 0x48, 1, 0x26, 0},
    {0x51, "Down", 0x50, 1, 0x28, 0},       {0x50, "Left", 0x4B, 1, 0x25, 0},
    {0x4F, "Right", 0x4D, 1, 0x27, 0},      {0x54, "Keypad /", 0x35, 1, 0x6F, 0},
    {0x55, "Keypad *", 0x37, 0, 0x6A, 0},   {0x58, "Keypad Enter", 0x1C, 1, 0x0D, 0},
    {0x60, "Keypad 8", 0x48, 0, 0x68, 0x26}, {0x5D, "Keypad 5", 0x4C, 0, 0x65, 0x0C},
    {0x62, "Keypad 0", 0x52, 0, 0x60, 0x2D}, {0x63, "Keypad .", 0x53, 0, 0x6E, 0x2E},
    {0x59, "Keypad 1", 0x4F, 0, 0x61, 0x23}, {0xE0, "Left Control", 0x1D, 0, 0x11, 0},
    {0xE4, "Right Control", 0x1D, 1, 0x11, 0}, {0xE1, "Left Shift", 0x2A, 0, 0x10, 0},
    {0xE5, "Right Shift", 0x36, 0, 0x10, 0}, {0xE2, "Left Alt", 0x38, 0, 0x12, 0},
    {0xE6, "Right Alt", 0x38, 1, 0x12, 0},  {0xE3, "Left Windows", 0x5B, 1, 0x5B, 0},
    {0xE7, "Right Windows", 0x5C, 1, 0x5C, 0}, {0x65, "Menu", 0x5D, 1, 0x5D, 0},
};

TEST(KeyTable, UsagesGiveSetOneScanCodesAndVirtualKeys) {
  for (const KeyCase& c : kKeyCases) {
    plat::KeyInfo k{};
    // A failed lookup ends the test here, so the comparisons below never run on the zeroed
    // KeyInfo.
    ASSERT_TRUE(plat::key_from_usage(c.usage, &k)) << c.name;
    EXPECT_EQ(k.scan, c.scan) << c.name;
    EXPECT_EQ(k.extended, c.extended) << c.name;
    EXPECT_EQ(k.vk, c.vk) << c.name;
    EXPECT_EQ(k.vknav, c.vknav) << c.name;
  }
  // Usages without a key must be refused, both inside the byte range (0xFF) and beyond it
  // (0x1000). The null output pointer is passed only with usages that are expected to fail.
  for (uint32_t usage : {0x00u, 0x01u, 0x03u, 0xFFu, 0x1000u}) EXPECT_FALSE(plat::key_from_usage(usage, nullptr));
}

// Every scan code fits the 128-entry key-down table, and no two keys share a
// scan code and extended flag except the two names of the key beside Return.
TEST(KeyTable, ScanCodesAreDistinctAndInRange) {
  std::vector<std::pair<uint32_t, plat::KeyInfo>> all;
  for (uint32_t u = 0; u < 256; u++) {
    plat::KeyInfo k;
    if (plat::key_from_usage(u, &k)) all.push_back({u, k});
  }
  // Guards against a nearly empty table, for which the loops below would pass without checking
  // much.
  ASSERT_GT(all.size(), 100u);
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_LT(all[i].second.scan, 0x80) << "usage " << all[i].first;
    EXPECT_NE(all[i].second.vk, 0) << "usage " << all[i].first;
    // Starting at i + 1 visits each pair once. Usages were gathered in ascending order, so the
    // permitted pair can only appear as 0x31 then 0x32.
    for (size_t j = i + 1; j < all.size(); j++) {
      // Scan code and extended flag together identify a key: Pause and Num Lock both have scan
      // 0x45 and differ only in the flag.
      if (all[i].second.scan != all[j].second.scan || all[i].second.extended != all[j].second.extended) continue;
      EXPECT_TRUE(all[i].first == 0x31 && all[j].first == 0x32)
          << "usages " << all[i].first << " and " << all[j].first << " share scan " << int(all[i].second.scan);
    }
  }
}

// ---- Messages of a window on this thread ----------------------------------

intptr_t testproc(plat::Window*, uint32_t, intptr_t, intptr_t) { return 0; }

// This is the usage; collect recognises the same key by its virtual key, 0x87, so the two values
// must change together. Tests cannot use this key for their own input.
constexpr uint32_t kSentinel = 0x73;  // F24: ends each batch

class KeyMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plat::window_set_gl_capable(false);
    plat::WindowDesc d{};
    d.title = "scancode test";
    d.width = 320;
    d.height = 200;
    win = plat::window_create(d, testproc);
  }
  static void TearDownTestSuite() {
    // This also runs when window_create failed, hence the null test.
    if (win) plat::window_destroy(win);
    win = nullptr;
  }
  // A fatal failure in SetUp makes the framework skip the test body, so no test pumps messages
  // without a window.
  void SetUp() override { ASSERT_NE(win, nullptr); }

  // Pumps until the sentinel's key-down; returns the key and character
  // messages before it, translating key-downs when asked.
  static std::vector<plat::WinMsg> collect(bool translate) {
    // Queued behind whatever the test has synthesised, so everything before it is read first. Alt
    // must be up by now: with Alt alone held, the sentinel's press would come as a system key, end
    // the loop early and leave its release for the next reader.
    plat::synthesize_key(kSentinel, true);
    plat::synthesize_key(kSentinel, false);
    std::vector<plat::WinMsg> out;
    plat::WinMsg m;
    while (plat::window_get_message(&m)) {
      // The range also takes in kMsgChar, which is how characters reach the result. Messages
      // outside it are read and dropped.
      bool key = m.message >= plat::kMsgKeyDown && m.message <= plat::kMsgSysKeyUp;
      if (key && m.wparam == 0x87) {
        if (m.message == plat::kMsgKeyDown) continue;
        break;  // the sentinel's key-up
      }
      // A character made here is not added directly; it comes back from a later window_get_message
      // and must arrive before the sentinel's release to be collected.
      if (translate) plat::window_translate(m);
      if (key) out.push_back(m);
    }
    return out;
  }

  static plat::Window* win;
};
plat::Window* KeyMessages::win = nullptr;

// Bits 16 to 23 of lparam hold the scan code, bit 24 the extended flag and bit 29 the Alt state;
// the low 16 bits are the repeat count. Up pressed once is 0x01480001, giving scan 0x48 with the
// extended flag set.
uint32_t scanof(const plat::WinMsg& m) { return (static_cast<uint32_t>(m.lparam) >> 16) & 0xFF; }
bool extof(const plat::WinMsg& m) { return (m.lparam >> 24) & 1; }
bool altof(const plat::WinMsg& m) { return (m.lparam >> 29) & 1; }

TEST_F(KeyMessages, KeyDownAndUpCarryScanCodeExtendedFlagAndVirtualKey) {
  plat::synthesize_key(0x52, true);   // Up
  plat::synthesize_key(0x52, false);
  plat::synthesize_key(0x04, true);   // A
  auto m = collect(false);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].message, plat::kMsgKeyDown);
  EXPECT_EQ(m[0].wparam, 0x26);
  EXPECT_EQ(scanof(m[0]), 0x48u);
  EXPECT_TRUE(extof(m[0]));
  EXPECT_EQ(m[0].lparam & 0xFFFF, 1);
  EXPECT_EQ(m[1].message, plat::kMsgKeyUp);
  EXPECT_EQ(static_cast<uint32_t>(m[1].lparam) >> 30, 3u);  // was down, going up
  EXPECT_EQ(m[2].wparam, 'A');
  EXPECT_EQ(scanof(m[2]), 0x1Eu);
  EXPECT_FALSE(extof(m[2]));
  // A was still down when the batch was read; its release is drained here so that it does not turn
  // up in the next test's messages.
  plat::synthesize_key(0x04, false);
  collect(false);
}

TEST_F(KeyMessages, AltMakesSystemKeysAndControlAltDoesNot) {
  plat::synthesize_key(0xE2, true);  // Left Alt
  plat::synthesize_key(0x14, true);  // Q
  plat::synthesize_key(0x14, false);
  plat::synthesize_key(0xE0, true);  // + Left Control
  plat::synthesize_key(0x14, true);
  plat::synthesize_key(0x14, false);
  plat::synthesize_key(0xE0, false);
  plat::synthesize_key(0xE2, false);
  auto m = collect(false);
  // In order: Alt down, Q down, Q up, Control down, Q down, Q up, Control up, Alt up. The indices
  // below rely on this.
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0].message, plat::kMsgSysKeyDown);
  EXPECT_EQ(m[1].message, plat::kMsgSysKeyDown);
  EXPECT_EQ(m[1].wparam, 'Q');
  EXPECT_TRUE(altof(m[1]));
  EXPECT_EQ(m[2].message, plat::kMsgSysKeyUp);
  EXPECT_EQ(m[4].message, plat::kMsgKeyDown);  // Control+Alt+Q
  // Control changes the message kind but not the Alt bit, which still reports Alt as held.
  EXPECT_TRUE(altof(m[4]));
  // key_held takes a virtual key, here 0x12 for Alt, not a usage.
  EXPECT_FALSE(plat::key_held(0x12));
}

TEST_F(KeyMessages, KeypadGivesNavigationKeysWhileNumLockIsOff) {
  // Num Lock may be on at the start, so it is switched off first and the messages of that press
  // are drained, leaving only the keypad key to count.
  if (plat::lock_key_state(plat::kNumLock)) {
    plat::lock_key_press(plat::kNumLock);
    collect(false);
  }
  plat::synthesize_key(0x60, true);  // Keypad 8
  auto m = collect(false);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].wparam, 0x26);
  EXPECT_EQ(scanof(m[0]), 0x48u);
  // Up gives the same virtual key and scan code; only the clear extended flag tells keypad 8 from
  // it.
  EXPECT_FALSE(extof(m[0]));

  plat::lock_key_press(plat::kNumLock);
  EXPECT_TRUE(plat::lock_key_state(plat::kNumLock));
  plat::synthesize_key(0x60, true);
  m = collect(false);
  // The synthesised Num Lock press and release, then keypad 8 as a digit.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].wparam, 0x90);
  EXPECT_TRUE(extof(m[0]));
  EXPECT_EQ(m[1].message, plat::kMsgKeyUp);
  EXPECT_EQ(m[2].wparam, 0x68);
  EXPECT_TRUE(plat::lock_key_state(plat::kNumLock));  // its own messages did not flip it back
  // Leaves Num Lock off again, then releases keypad 8, which has been down since its first press.
  plat::lock_key_press(plat::kNumLock);
  plat::synthesize_key(0x60, false);
  collect(false);
}

// Characters come only from translated key-downs: control characters made
// here, printable ones from the key's text.
TEST_F(KeyMessages, TranslationMakesCharactersOnlyForTranslatedKeys) {
  plat::synthesize_key(0x28, true);  // Return
  plat::synthesize_key(0x04, true);  // A, typed as "a"
  // Text belongs to the key-down synthesised just before it, so the order of these calls matters.
  // Return and Control+C get no text, and their characters come from translation.
  plat::synthesize_text("a");
  plat::synthesize_key(0xE0, true);  // Control+C
  plat::synthesize_key(0x06, true);
  plat::synthesize_key(0xE0, false);
  plat::synthesize_key(0x08, true);  // E, typed as a non-ASCII letter
  // Two UTF-8 bytes for one character: the low bits 0x03 and 0x29 combine to 0xE9, the single
  // value expected below.
  plat::synthesize_text("\xC3\xA9");
  auto m = collect(true);
  std::vector<intptr_t> chars;
  for (auto& x : m)
    if (x.message == plat::kMsgChar) chars.push_back(x.wparam);
  EXPECT_EQ(chars, (std::vector<intptr_t>{0x0D, 'a', 0x03, 0xE9}));

  // The same key and text as before, but read without translation, so no character may appear.
  plat::synthesize_key(0x04, true);
  plat::synthesize_text("a");
  m = collect(false);
  for (auto& x : m) EXPECT_NE(x.message, plat::kMsgChar);
  for (uint32_t u : {0x28u, 0x04u, 0x06u, 0x08u}) plat::synthesize_key(u, false);
  collect(false);
}

TEST_F(KeyMessages, FilterSwallowsKeys) {
  // Static so that the lambda can write to it without a capture; it is cleared on entry because it
  // outlives a run.
  static uint32_t seen;
  seen = 0;
  plat::set_key_filter([](uint32_t vk, intptr_t) {
    seen = vk;
    // True swallows the key. The sentinel has to get false, since collect would otherwise never
    // see its release.
    return vk == 0x2C;
  });
  plat::synthesize_key(0x46, true);  // Print Screen: swallowed
  plat::synthesize_key(0x05, true);  // B: passes
  auto m = collect(false);
  // Removed before the assertions, so that a failing one cannot leave the filter in place for
  // later tests.
  plat::set_key_filter(nullptr);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].wparam, 'B');
  EXPECT_EQ(seen, 0x87u);  // the sentinel went through the filter last
  plat::synthesize_key(0x05, false);
  collect(false);
}

TEST_F(KeyMessages, PostedMessagesAndQuitArriveInOrder) {
  // Read directly instead of through collect, which keeps only key and character messages.
  EXPECT_TRUE(plat::window_post(win, plat::kMsgPrivate + 1, 10, 20));
  plat::window_post_quit(3);
  plat::WinMsg m;
  ASSERT_TRUE(plat::window_get_message(&m));
  EXPECT_EQ(m.message, plat::kMsgPrivate + 1);
  EXPECT_EQ(m.wparam, 10);
  EXPECT_EQ(m.lparam, 20);
  // The quit message is delivered with a true result and its exit code in wparam, unlike Win32's
  // GetMessage, which returns zero for it.
  ASSERT_TRUE(plat::window_get_message(&m));
  EXPECT_EQ(m.message, plat::kMsgQuit);
  EXPECT_EQ(m.wparam, 3);
}

}  // namespace
