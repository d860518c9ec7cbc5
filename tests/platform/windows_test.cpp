// Windows, the thread's message queue, timers and cross-thread sends, on both systems: the
// message windows the driver uses exist without a display on either. Windows with a parent and
// the foreground are POSIX-only here: on Windows they need a desktop the test cannot count on.
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

// Exercises the window and message-queue layer through windows whose procedure records what
// reaches it. A posted message waits in the queue of the window's thread until it is taken and
// dispatched, and only then shows up in a test's vector of records; a sent message runs the
// procedure directly and brings back its answer. The tests therefore compare two views, the
// messages taken from the queue and the calls recorded. Most of them start from an emptied queue
// and an emptied record, so that exact counts can be checked.
struct Received {
  platform::WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Drains whatever is queued now, dispatching window messages.
std::vector<platform::Message> drain() {
  std::vector<platform::Message> taken;
  platform::Message message;
  // Passing true removes each message as it is read. The loop stops only at an empty queue, so a
  // timer that falls due again during the drain is taken as well.
  while (platform::peekMessage(message, true)) {
    taken.push_back(message);
    platform::translateMessage(message);
    platform::dispatchMessage(message);
  }
  return taken;
}

// The procedure holds a reference to the vector, so the vector must outlive the window. It answers
// 7 to kMsgUser and 0 to the rest, which lets a sender tell the procedure's own answer from a
// default of 0.
platform::WindowHandle recordingWindow(const char* className, std::vector<Received>& received) {
  return platform::createMessageWindow(
      className, [&received](platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
        received.push_back({w, m, wp, lp});
        return intptr_t{m == platform::kMsgUser ? 7 : 0};
      });
}

// A recording window with nothing queued or recorded yet: creating a window may queue
// messages of the system's own.
platform::WindowHandle quietRecordingWindow(const char* className,
                                            std::vector<Received>& received) {
  // The drain has to come before the clear: dispatching a leftover message can record it, and
  // clearing first would leave that record in place.
  platform::WindowHandle window = recordingWindow(className, received);
  drain();
  received.clear();
  return window;
}

TEST(WindowsTest, PostedMessagesReachTheProcedureInOrder) {
  std::vector<Received> received;
  platform::WindowHandle window = quietRecordingWindow("TwainHostClass", received);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(platform::isWindow(window));
  EXPECT_EQ(platform::windowClassName(window), "TwainHostClass");

  // The two parameters carry opposite signs, 1 with -1 up to 3 with -3, so swapped parameters or a
  // lost sign would be noticed.
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(
        platform::postMessage(window, platform::kMsgUser + i, i, -static_cast<intptr_t>(i)));
  }
  EXPECT_TRUE(platform::postMessage(nullptr, platform::kMsgUser + 9, 3, 4));  // thread message
  platform::Message peeked;
  ASSERT_TRUE(platform::peekMessage(peeked, false));
  EXPECT_EQ(peeked.message, platform::kMsgUser + 1) << "peeking leaves the message queued";
  const auto taken = drain();
  // Three posts to the window and one to the thread make four taken messages, of which three are
  // recorded. The exact size also guards the indexing below.
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[3].window, nullptr);
  EXPECT_EQ(taken[3].message, platform::kMsgUser + 9);
  EXPECT_EQ(taken[3].wParam, 3u);
  ASSERT_EQ(received.size(), 3u) << "a thread message reaches no window";
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(received[i - 1].window, window);
    EXPECT_EQ(received[i - 1].message, platform::kMsgUser + i);
    EXPECT_EQ(received[i - 1].wParam, i);
    EXPECT_EQ(received[i - 1].lParam, -static_cast<intptr_t>(i));
  }

  // Sending within the owner's thread needs no drain: the procedure's 7 comes straight back.
  EXPECT_EQ(platform::sendMessage(window, platform::kMsgUser, 0, 0), 7);
  // From here on the handle is stale: posting is refused, the class name is empty, and a send to a
  // null window gives 0, not the procedure's 7.
  platform::destroyWindow(window);
  EXPECT_FALSE(platform::isWindow(window));
  EXPECT_FALSE(platform::postMessage(window, platform::kMsgUser, 0, 0));
  EXPECT_EQ(platform::windowClassName(window), "");
  EXPECT_EQ(platform::sendMessage(nullptr, platform::kMsgUser, 0, 0), 0);
}

TEST(WindowsTest, ProcedureSeesTheDriversMessagesOnly) {
  std::vector<Received> received;
  platform::WindowHandle window = quietRecordingWindow("Dialog", received);
  ASSERT_NE(window, nullptr);
  // kMsgClose is among these, which gives the later check that the window still exists its
  // meaning.
  const uint32_t ours[] = {
      platform::kMsgClose,     platform::kMsgKeyDown,   platform::kMsgChar,
      platform::kMsgCommand,   platform::kMsgMouseMove, platform::kMsgLButtonDown,
      platform::kMsgLButtonUp, platform::kMsgUser,      platform::kMsgUser + 0x100};
  for (uint32_t message : ours) {
    received.clear();
    platform::sendMessage(window, message, 1, 2);
    // Each message is sent alone after a clear, so one record means it was neither dropped nor
    // delivered twice; the assertion also protects the access to the first record.
    ASSERT_EQ(received.size(), 1u) << std::hex << message;
    EXPECT_EQ(received[0].message, message);
  }
#if defined(_WIN32)
  // A message the system handles (here: setting the window text) never reaches the procedure;
  // the POSIX backend has no messages of its own.
  received.clear();
  constexpr uint32_t kSetText = 0x000C;
  platform::sendMessage(window, kSetText, 0, reinterpret_cast<intptr_t>(L"title"));
  EXPECT_TRUE(received.empty());
#endif
  // Closing is left to the procedure: the window stays until it is destroyed.
  EXPECT_TRUE(platform::isWindow(window));
  platform::destroyWindow(window);
}

TEST(WindowsTest, TimersArriveAsTimerMessagesUntilKilled) {
  std::vector<Received> received;
  platform::WindowHandle window = quietRecordingWindow("Progress", received);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(platform::setTimer(window, 5, 10), 5u);
  // The same id names the same timer, so the second call replaces the first and the single kill
  // further down is enough to stop it.
  EXPECT_EQ(platform::setTimer(window, 5, 10), 5u) << "setting it again restarts it";
  platform::Message message;
  for (int i = 0; i < 3; ++i) {
    // The 5000 ms are only an upper limit for a slow machine; the wait ends when the 10 ms timer
    // fires.
    ASSERT_TRUE(platform::waitMessage(message, 5000));
    EXPECT_EQ(message.message, platform::kMsgTimer);
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.wParam, 5u);
    // Waiting only hands the message out. Without this dispatch the procedure would never run and
    // the count of three records below would fail.
    platform::dispatchMessage(message);
  }
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].message, platform::kMsgTimer);
  EXPECT_EQ(received[2].wParam, 5u);
  EXPECT_TRUE(platform::killTimer(window, 5));
  // The first kill removed the timer, so the second finds none and reports false.
  EXPECT_FALSE(platform::killTimer(window, 5));
  // Five periods of 10 ms fit into this wait, enough for a timer that was still running to show
  // itself.
  EXPECT_FALSE(platform::waitMessage(message, 50));

  // A thread timer chooses its own id.
  const uint32_t id = platform::setTimer(nullptr, 0, 1);
  // Zero stands for failure, so the chosen id must differ from it; the same id then returns in
  // wParam and serves to kill the timer.
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(platform::waitMessage(message, 5000));
  EXPECT_EQ(message.message, platform::kMsgTimer);
  EXPECT_EQ(message.window, nullptr);
  EXPECT_EQ(message.wParam, id);
  EXPECT_TRUE(platform::killTimer(nullptr, id));
  platform::destroyWindow(window);
  EXPECT_FALSE(platform::killTimer(window, 5));
}

TEST(WindowsTest, DueTimerComesAfterPostedMessages) {
  std::vector<Received> received;
  platform::WindowHandle window = quietRecordingWindow("Progress", received);
  ASSERT_NE(window, nullptr);
  // Three periods pass before the queue is read. The period is long enough that draining the
  // queue never lets the timer fall due again, even on a loaded machine.
  constexpr uint32_t kPeriodMs = 200;
  ASSERT_EQ(platform::setTimer(window, 1, kPeriodMs), 1u);
  // With a period of 200 ms this sleeps 700 ms: the timer falls due at 200, 400 and 600, and the
  // extra half period keeps the drain about 100 ms away from the next due time at 800.
  platform::sleepMilliseconds(3 * kPeriodMs + kPeriodMs / 2);
  EXPECT_TRUE(platform::postMessage(window, platform::kMsgUser + 1, 0, 0));
  EXPECT_TRUE(platform::postMessage(window, platform::kMsgUser + 2, 0, 0));
  const auto taken = drain();
  // At least three messages are needed before the first three can be indexed; the exact count is
  // checked last, so a surplus does not hide an error in the order.
  ASSERT_GE(taken.size(), 3u);
  EXPECT_EQ(taken[0].message, platform::kMsgUser + 1);
  EXPECT_EQ(taken[1].message, platform::kMsgUser + 2);
  // The timer was due long before the two posts were made, yet it comes after them, and its three
  // missed periods are merged into one message.
  EXPECT_EQ(taken[2].message, platform::kMsgTimer);
  EXPECT_EQ(taken.size(), 3u) << "a late timer fires once";
  platform::killTimer(window, 1);
  platform::destroyWindow(window);
}

TEST(WindowsTest, PostFromAnotherThreadWakesTheWaitingOwner) {
  std::vector<Received> received;
  platform::WindowHandle window = quietRecordingWindow("Host", received);
  ASSERT_NE(window, nullptr);
  std::thread poster([window] {
    EXPECT_TRUE(platform::postMessage(window, platform::kMsgUser + 9, 0, 0));
    // The poster's own queue stays empty: the message went to the window's thread.
    platform::Message message;
    // Peeking looks at the queue of the calling thread, which here is the poster and not the
    // window's owner.
    EXPECT_FALSE(platform::peekMessage(message, true));
  });
  platform::Message message;
  // It does not matter whether the post comes before or during this wait: a queued message ends
  // the wait at once, and a later one wakes it.
  ASSERT_TRUE(platform::waitMessage(message, 10000));
  EXPECT_EQ(message.message, platform::kMsgUser + 9);
  EXPECT_EQ(message.window, window);
  // A std::thread must be joined before it is destroyed, or the program terminates.
  poster.join();
  platform::destroyWindow(window);
}

TEST(WindowsTest, MessageSentFromAnotherThreadIsAnsweredWhileTheOwnerWaits) {
  std::vector<Received> received;
  platform::WindowHandle window = quietRecordingWindow("Host", received);
  ASSERT_NE(window, nullptr);
  intptr_t answer = 0;
  // The answer is captured by reference and written by the sender, so the owner may read it only
  // after the join.
  std::thread sender([window, &answer] {
    // Blocks until the owner's wait lets the procedure run; then wakes the owner.
    answer = platform::sendMessage(window, platform::kMsgUser, 0, 0);
    platform::postMessage(window, platform::kMsgUser + 1, 0, 0);
  });
  platform::Message message;
  // The sent kMsgUser runs the procedure inside this wait without ending it; the wait returns with
  // the posted kMsgUser + 1, which the sender posts only once it has its answer.
  ASSERT_TRUE(platform::waitMessage(message, 10000));
  sender.join();
  EXPECT_EQ(message.message, platform::kMsgUser + 1);
  EXPECT_EQ(answer, 7);
  // One record only: the posted message was taken from the queue but not dispatched, so the
  // procedure saw just the sent one.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, platform::kMsgUser);
  platform::destroyWindow(window);
}

TEST(WindowsTest, EnableFollowsTheWindowsConvention) {
  std::vector<Received> received;
  // Nothing recorded is examined in this test, so the queue need not be emptied first.
  platform::WindowHandle window = recordingWindow("Host", received);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(platform::isWindowEnabled(window));
  // The result tells whether the window was disabled before the call, not whether the call worked,
  // so a successful first disabling returns false.
  EXPECT_FALSE(platform::enableWindow(window, false));  // was enabled
  EXPECT_FALSE(platform::isWindowEnabled(window));
  EXPECT_TRUE(platform::enableWindow(window, false));  // was disabled already
  EXPECT_TRUE(platform::enableWindow(window, true));   // was disabled
  EXPECT_TRUE(platform::isWindowEnabled(window));
  platform::destroyWindow(window);
  // For a destroyed or null window the result is false as well, so false alone does not show that
  // a window was enabled.
  EXPECT_FALSE(platform::enableWindow(window, true));
  EXPECT_FALSE(platform::isWindowEnabled(window));
  EXPECT_FALSE(platform::enableWindow(nullptr, true));
}

TEST(WindowsTest, WindowsEndWithTheirThread) {
  platform::WindowHandle window = nullptr;
  std::thread owner([&window] {
    window = platform::createMessageWindow("Dialog", [](platform::WindowHandle, uint32_t, uintptr_t,
                                                        intptr_t) { return intptr_t{0}; });
    // This message is never taken out: the thread ends with it still queued, and the window must
    // go all the same.
    EXPECT_TRUE(platform::postMessage(window, platform::kMsgUser, 0, 0));
  });
  // After the join the handle written by the other thread can be read, and that thread's windows
  // are gone.
  owner.join();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(platform::isWindow(window));
  EXPECT_FALSE(platform::postMessage(window, platform::kMsgUser, 0, 0));
}

TEST(WindowsTest, ProcedureIsFreedWithItsWindow) {
  // The procedure's captures live exactly as long as the window.
  auto token = std::make_shared<int>(0);
  platform::WindowHandle window = platform::createMessageWindow(
      "Owner",
      [token](platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{*token}; });
  ASSERT_NE(window, nullptr);
  // One count is the test's own pointer and the other the copy captured by the stored procedure;
  // temporary copies made during creation must be gone by now.
  EXPECT_EQ(token.use_count(), 2);
  platform::destroyWindow(window);
  EXPECT_EQ(token.use_count(), 1);
  // An empty class name is refused with a null handle.
  EXPECT_EQ(platform::createMessageWindow("", [](platform::WindowHandle, uint32_t, uintptr_t,
                                                 intptr_t) { return intptr_t{0}; }),
            nullptr);
}

#if !defined(_WIN32)
TEST(WindowsTest, ChildrenDieWithTheirParent) {
  auto ignore = [](platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; };
  platform::WindowHandle parent = platform::createWindow("Parent", ignore);
  platform::WindowHandle child = platform::createWindow("Child", ignore, parent);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(platform::parentWindow(child), parent);
  // Only the parent is destroyed here; the child's handle must turn invalid without a call of its
  // own.
  platform::destroyWindow(parent);
  EXPECT_FALSE(platform::isWindow(child));
}

TEST(WindowsTest, ForegroundFollowsTheWindow) {
  auto ignore = [](platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; };
  platform::WindowHandle window = platform::createWindow("Host", ignore);
  EXPECT_TRUE(platform::setForegroundWindow(window));
  EXPECT_EQ(platform::foregroundWindow(), window);
  platform::destroyWindow(window);
  // Destroying the foreground window leaves no foreground window at all, and the stale handle
  // cannot be brought back to the front.
  EXPECT_EQ(platform::foregroundWindow(), nullptr);
  EXPECT_FALSE(platform::setForegroundWindow(window));
}

#endif

}  // namespace
