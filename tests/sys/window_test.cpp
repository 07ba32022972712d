// The main window, its thread and its handler table.
#include "lib/sys/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lib/sys/debug.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "tests/sys/fixtures.h"

namespace {

// One window serves the whole suite: it is opened before the first test and closed after the last.
// A handler or hook that a test leaves behind would therefore reach the next test, so each one
// sets them back to null. The fatal check in SetUp keeps a test body from running when the window
// failed to open.
class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { opentestwindow(); }
  static void TearDownTestSuite() { closemainwindow(); }
  void SetUp() override { ASSERT_NE(displayctx.window, nullptr); }
};

// ---- Handler table --------------------------------------------------------

std::atomic<uint32_t> lastmsg{0};
std::atomic<int> lastid{0};
// Each Id makes a function of its own, so a test can tell table entries apart by pointer, by
// lastid and by the result: lparam 100 through recorder<2> gives 102.
template <int Id>
int recorder(DisplayContext*, plat::Window*, uint32_t msg, intptr_t, intptr_t lparam, intptr_t* result) {
  lastmsg = msg;
  lastid = Id;
  *result = lparam + Id;
  // callwinhandler hands this 1 to its caller; a message without a handler gives 0.
  return 1;
}
const WinHandler kRecorders[] = {recorder<0>, recorder<1>, recorder<2>};

TEST(WinHandlerTable, SortedLookupReplaceRemoveAndCapacity) {
  // The table may already hold handlers, so the test fills only the room that is left and checks
  // at the end that the count is back at this value.
  const int32_t before = countwinhandlers();
  const int32_t room = kMaxWinHandlers - before;
  ASSERT_GT(room, 10);
  // Messages of a private range, inserted in a scrambled order.
  std::vector<uint32_t> msgs;
  // 37 is prime, so i * 37 modulo room takes every value once unless room is a multiple of 37.
  // With a room of 128, i = 1 gives 0x9000 + 37 * 3 = 0x906F and i = 4 wraps to 20, giving 0x903C.
  // The step of 3 leaves 0x9001 unused for the refusal below.
  for (int32_t i = 0; i < room; i++) msgs.push_back(0x9000u + static_cast<uint32_t>((i * 37) % room) * 3u);
  for (size_t i = 0; i < msgs.size(); i++) EXPECT_EQ(setwinhandler(msgs[i], kRecorders[msgs[i] % 3]), 1);
  EXPECT_EQ(countwinhandlers(), kMaxWinHandlers);

  EXPECT_EQ(setwinhandler(0x9001, kRecorders[0]), 0) << "a 129th message is refused";
  EXPECT_EQ(getwinhandler(0x9001), nullptr);
  EXPECT_EQ(callwinhandler(0x9001, 0, 0, nullptr), 0);

  for (uint32_t m : msgs) {
    ASSERT_EQ(getwinhandler(m), kRecorders[m % 3]) << m;
    intptr_t r = 0;
    ASSERT_EQ(callwinhandler(m, 0, 100, &r), 1);
    EXPECT_EQ(lastmsg, m);
    EXPECT_EQ(lastid, static_cast<int>(m % 3));
    EXPECT_EQ(r, 100 + static_cast<intptr_t>(m % 3));
  }

  // The last registration wins and the count stays; null removes.
  EXPECT_EQ(setwinhandler(msgs[5], kRecorders[(msgs[5] + 1) % 3]), 1);
  // The table was full before the replacement, so it can only have worked by reusing the entry the
  // message already had.
  EXPECT_EQ(countwinhandlers(), kMaxWinHandlers);
  EXPECT_EQ(getwinhandler(msgs[5]), kRecorders[(msgs[5] + 1) % 3]);
  EXPECT_EQ(setwinhandler(msgs[5], nullptr), 1);
  EXPECT_EQ(getwinhandler(msgs[5]), nullptr);
  EXPECT_EQ(callwinhandler(msgs[5], 0, 0, nullptr), 0);
  EXPECT_EQ(setwinhandler(msgs[5], nullptr), 0) << "nothing left to remove";
  EXPECT_EQ(setwinhandler(0x9001, kRecorders[0]), 1) << "a freed entry can be taken";

  // 0x9001 is not in msgs, so the loop below would not remove it. The loop meets msgs[5], which is
  // already gone, and ignores the 0 that returns.
  EXPECT_EQ(setwinhandler(0x9001, nullptr), 1);
  for (uint32_t m : msgs) setwinhandler(m, nullptr);
  EXPECT_EQ(countwinhandlers(), before);
}

// ---- Messages on the window thread ----------------------------------------

std::atomic<uint32_t> handlerthread{0};
std::atomic<intptr_t> handlerlparam{-1};
std::atomic<int> sounddone{0};

int soundhandler(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t lparam, intptr_t* result) {
  handlerthread = plat::current_thread_id();
  handlerlparam = lparam;
  // Set last: once the test sees 1 here, the thread id and lparam stored above are there to read.
  sounddone = 1;  // the poster's shared word
  *result = 0;
  return 1;
}

TEST_F(MainWindow, PostedPrivateMessageRunsOnTheWindowThreadWhileThePosterWaits) {
  ASSERT_EQ(setwinhandler(kMsgSoundDriver, soundhandler), 1);
  // Cleared before the post, since a 1 left from earlier would end the wait before the handler
  // ran.
  sounddone = 0;
  ASSERT_EQ(sendwinmessage(kMsgSoundDriver, 1, 0, 0), 1);
  ASSERT_TRUE(waitfor([] { return sounddone.load() == 1; }));
  // The second argument of sendwinmessage arrives as the handler's lparam.
  EXPECT_EQ(handlerlparam, 1);
  EXPECT_NE(handlerthread, plat::current_thread_id());
  EXPECT_EQ(handlerthread, getwinthreadrec()->threadid);
  setwinhandler(kMsgSoundDriver, nullptr);
}

// A plain vector without a lock: the window thread appends to it, so the test clears it before the
// first post and reads it only after windowidle() has returned.
std::vector<intptr_t> order;
int orderhandler(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t lparam, intptr_t*) {
  order.push_back(lparam);
  return 1;
}

TEST_F(MainWindow, PostedMessagesAreHandledInOrder) {
  constexpr uint32_t kA = 0x7F10, kB = 0x7F11;
  setwinhandler(kA, orderhandler);
  setwinhandler(kB, orderhandler);
  order.clear();
  // Even numbers go out as kA and odd ones as kB, so the result shows the order across two
  // messages and not just within one.
  for (intptr_t i = 0; i < 20; i++) ASSERT_EQ(sendwinmessage(i % 2 ? kB : kA, i, 0, 0), 1);
  ASSERT_TRUE(windowidle());
  std::vector<intptr_t> want;
  for (intptr_t i = 0; i < 20; i++) want.push_back(i);
  EXPECT_EQ(order, want);
  setwinhandler(kA, nullptr);
  setwinhandler(kB, nullptr);
}

std::atomic<int> blockstarted{0}, blockrelease{0};
// Keeps the window thread busy until the test sets blockrelease. The limit of 10 seconds lets the
// thread go on even if the test stops before releasing it.
int blockinghandler(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t, intptr_t*) {
  blockstarted = 1;
  uint32_t start = plat::clock_ms();
  while (!blockrelease && plat::clock_ms() - start < 10000) sleepms(1);
  return 1;
}

// The window thread holds the handler lock for a whole dispatch: a
// registration from another thread waits until the handler is done.
TEST_F(MainWindow, RegistrationWaitsForTheHandlerInProgress) {
  constexpr uint32_t kBlock = 0x7F20, kOther = 0x7F21;
  setwinhandler(kBlock, blockinghandler);
  blockstarted = 0;
  blockrelease = 0;
  ASSERT_EQ(sendwinmessage(kBlock, 0, 0, 0), 1);
  // The handler must be running before the other thread starts, or the registration could get in
  // ahead of it and have nothing to wait for.
  ASSERT_TRUE(waitfor([] { return blockstarted.load() == 1; }));
  std::atomic<int> returned{0};
  std::thread t([&] {
    setwinhandler(kOther, recorder<0>);
    returned = 1;
  });
  sleepms(50);
  // Not a fatal check: leaving the test here would destroy a thread that is still joinable, which
  // ends the whole program.
  EXPECT_EQ(returned, 0) << "setwinhandler returned while a handler ran";
  // Must come before the join, because the thread being joined is itself waiting for the handler
  // to finish.
  blockrelease = 1;
  t.join();
  EXPECT_EQ(returned, 1);
  EXPECT_EQ(getwinhandler(kOther), recorder<0>);
  setwinhandler(kBlock, nullptr);
  setwinhandler(kOther, nullptr);
}

std::vector<int32_t> focuscalls;
void focushook(int32_t gained) { focuscalls.push_back(gained); }

TEST_F(MainWindow, FocusLossClearsTheKeyDownTableAndCallsTheFocusHook) {
  // Lets messages still queued from earlier be handled before the hook is set, so that focuscalls
  // holds just the two sent below.
  ASSERT_TRUE(windowidle());
  focuscalls.clear();
  setfocushook(focushook);
  keydowntable[0x1E] = 1;
  keydowntable[0x48] = 1;
  sendwinmessage(plat::kMsgKillFocus, 0, 0, 0);
  // The gain follows the loss so that the window is active again for later tests, as the last
  // check confirms.
  sendwinmessage(plat::kMsgSetFocus, 0, 0, 0);
  ASSERT_TRUE(windowidle());
  setfocushook(nullptr);
  EXPECT_EQ(focuscalls, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(keydowntable[0x1E], 0);
  EXPECT_EQ(keydowntable[0x48], 0);
  EXPECT_EQ(iswindowactive(), 1);
}

// A 0 means the message was not taken, the same answer as for a message with no handler. In a
// window the system commands and the non-client paint tried here give 0, while a paint is taken
// with result 1.
TEST_F(MainWindow, WindowedPolicyForSystemCommandsAndNonClientPaint) {
  EXPECT_EQ(callwinhandler(plat::kMsgSysCommand, plat::kCmdScreenSave, 0, nullptr), 0);
  EXPECT_EQ(callwinhandler(plat::kMsgSysCommand, plat::kCmdMinimize, 0, nullptr), 0);
  EXPECT_EQ(callwinhandler(plat::kMsgNcPaint, 0, 0, nullptr), 0);
  intptr_t r = 0;
  EXPECT_EQ(callwinhandler(plat::kMsgPaint, 0, 0, &r), 1);
  EXPECT_EQ(r, 1);
}

// ---- Opening and closing --------------------------------------------------

TEST(MainWindowLifecycle, OpenReopenAndCloseLeaveNoThreadBehind) {
  plat::window_set_gl_capable(false);
  // Needs a start without a window; googletest has run the tear-down of the suite before by now,
  // which closes the shared one.
  ASSERT_EQ(displayctx.window, nullptr);
  EXPECT_EQ(sendwinmessage(kMsgBarrier, 0, 0, 0), 0) << "no window: nothing is sent";
  // Counted before the first open, so that every later difference is the window's own thread.
  const int threads = plat::threads_running();

  plat::Window* first = openmainwindow(400, 300, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(displayctx.window, first);
  EXPECT_EQ(displayctx.width, 400);
  EXPECT_EQ(displayctx.height, 300);
  EXPECT_EQ(plat::threads_running(), threads + 1);
  const uint32_t firstthread = getwinthreadrec()->threadid;

  // Centred on the screen.
  int sw, sh;
  plat::screen_size(&sw, &sh);
  // On a screen 1024 wide and 768 high this would be (1024 - 400) / 2 = 312 and (768 - 300) / 2 =
  // 234.
  EXPECT_EQ(displayctx.clientx, (sw - 400) / 2);
  EXPECT_EQ(displayctx.clienty, (sh - 300) / 2);

  // The same mode again: a new window on a new thread; the old one is gone.
  plat::Window* second = openmainwindow(400, 300, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(displayctx.window, second);
  EXPECT_NE(getwinthreadrec()->threadid, firstthread);
  EXPECT_EQ(plat::threads_running(), threads + 1);
  ASSERT_TRUE(windowidle());

  // The other mode: only centred.
  EXPECT_EQ(openmainwindow(320, 200, 1), reinterpret_cast<plat::Window*>(uintptr_t{1}));
  // The pointer value 1 returned above is a marker and no window, so it must not be used as one.
  // The open window stays, still not full screen, and just its position is worked out anew for the
  // width of 320.
  EXPECT_EQ(displayctx.window, second);
  EXPECT_EQ(displayctx.fullscreen, 0);
  EXPECT_EQ(displayctx.clientx, (sw - 320) / 2);

  closemainwindow();
  EXPECT_EQ(displayctx.window, nullptr);
  EXPECT_EQ(iswindowactive(), 0);
  EXPECT_EQ(plat::threads_running(), threads);
  EXPECT_EQ(sendwinmessage(kMsgBarrier, 0, 0, 0), 0);
}

TEST(MainWindowLifecycle, FullScreenSwallowsSystemCommandsButMinimise) {
  plat::window_set_gl_capable(false);
  ASSERT_NE(openmainwindow(640, 480, 1), nullptr);
  EXPECT_EQ(displayctx.fullscreen, 1);
  EXPECT_EQ(displayctx.clientx, 0);
  // Starts at -1 so that the 0 checked below must have been written by the handler.
  intptr_t r = -1;
  EXPECT_EQ(callwinhandler(plat::kMsgSysCommand, plat::kCmdScreenSave, 0, &r), 1);
  EXPECT_EQ(r, 0);
  // All four of these commands are left untaken in full screen, not minimise alone. The extra bit
  // 2 shows that the low bits of the command do not change the answer.
  for (uint32_t cmd : {plat::kCmdMinimize, plat::kCmdMaximize, plat::kCmdClose, plat::kCmdRestore})
    EXPECT_EQ(callwinhandler(plat::kMsgSysCommand, cmd | 2, 0, nullptr), 0) << std::hex << cmd;
  EXPECT_EQ(callwinhandler(plat::kMsgNcPaint, 0, 0, nullptr), 1);
  // The screen saver is off while the full-screen window exists, also
  // across a re-opening in the same mode.
  EXPECT_FALSE(plat::screen_blanking_active());
  plat::Window* again = openmainwindow(640, 480, 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(displayctx.window, again);
  EXPECT_FALSE(plat::screen_blanking_active());
  closemainwindow();
  EXPECT_EQ(displayctx.window, nullptr);
}

TEST(MainWindowLifecycle, CloseMessageEndsTheProgramThroughASystemTask) {
  // The style is a global flag, so it is saved here and put back at the end for the tests that
  // follow.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child needs threads of its own
  // The wait in the child has a condition that never comes true; it just gives the close message
  // time to end the program with status 0. If that does not happen, the status 5 makes the test
  // fail.
  EXPECT_EXIT(
      {
        plat::window_set_gl_capable(false);
        debugchannel = 1;
        winloglevel = 1;
        inittimer(128);
        openmainwindow(320, 200, 0);
        sendwinmessage(plat::kMsgClose, 0, 0, 0);
        waitfor([] { return false; });
        plat::process_terminate(5);
      },
      ::testing::ExitedWithCode(0), "System task forcing exit");
  GTEST_FLAG_SET(death_test_style, style.c_str());
}

TEST(CheckInstance, ASecondInstanceSaysSoAndEndsWithItsCode) {
#if defined(__SANITIZE_THREAD__)
  // The children are forked from a threaded process, which the thread
  // checker reports on in the child; the program's own run is checked end
  // to end.
  GTEST_SKIP();
#endif
  char title[64], other[64];
  const auto stamp = static_cast<unsigned long long>(plat::clock_ns());
  std::snprintf(title, sizeof title, "window test %llu", stamp);
  // Begins with the whole of title, so the last check also shows that a title which merely starts
  // the same is not taken for the running instance.
  std::snprintf(other, sizeof other, "window test %llu, alone", stamp);
  // This process is the running instance on /data/one.
  ASSERT_TRUE(plat::instance_acquire((std::string(title) + "\n/data/one").c_str()));
  // checkinstance must not return in this child; if it did, the status would be 9.
  EXPECT_EXIT(
      {
        setinstancescope("/data/one");
        checkinstance(title);
        plat::process_terminate(9);
      },
      ::testing::ExitedWithCode(kInstanceRunningExit), "another instance is running on /data/one");
  // Another data tree, or another title: no instance runs, so it returns 0.
  for (const char* scope : {"/data/two", ""}) {
    // The status carries the return value out of the child: 7 for a 0, 8 for anything else.
    EXPECT_EXIT(
        {
          setinstancescope(scope);
          int r = checkinstance(title);
          plat::process_terminate(r == 0 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "")
        << scope;
  }
  // The scopes above were set in child processes, so this child starts with the scope the parent
  // has had all along.
  EXPECT_EXIT(
      {
        int r = checkinstance(other);
        plat::process_terminate(r == 0 ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
