// Windows, the per-thread message queue and timers.
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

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
  while (platform::peekMessage(message, true)) {
    taken.push_back(message);
    platform::translateMessage(message);
    platform::dispatchMessage(message);
  }
  return taken;
}

TEST(WindowsTest, PostedMessagesReachTheProcedureInOrder) {
  std::vector<Received> received;
  platform::WindowHandle window = platform::createWindow(
      "TwainHostClass", [&](platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
        received.push_back({w, m, wp, lp});
        return intptr_t{m == platform::kMsgUser ? 7 : 0};
      });
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(platform::isWindow(window));
  EXPECT_EQ(platform::windowClassName(window), "TwainHostClass");

  EXPECT_TRUE(platform::postMessage(window, platform::kMsgUser + 1, 1, 2));
  EXPECT_TRUE(platform::postMessage(nullptr, platform::kMsgUser + 2, 3, 4));  // thread message
  platform::Message peeked;
  ASSERT_TRUE(platform::peekMessage(peeked, false));
  EXPECT_EQ(peeked.message, platform::kMsgUser + 1);
  const auto taken = drain();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].window, nullptr);
  EXPECT_EQ(taken[1].wParam, 3u);
  ASSERT_EQ(received.size(), 1u) << "a thread message reaches no window";
  EXPECT_EQ(received[0].message, platform::kMsgUser + 1);
  EXPECT_EQ(received[0].lParam, 2);

  EXPECT_EQ(platform::sendMessage(window, platform::kMsgUser, 0, 0), 7);
  platform::destroyWindow(window);
  EXPECT_FALSE(platform::isWindow(window));
  EXPECT_FALSE(platform::postMessage(window, platform::kMsgUser, 0, 0));
  EXPECT_EQ(platform::windowClassName(window), "");
}

TEST(WindowsTest, ChildrenDieWithTheirParent) {
  auto ignore = [](platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; };
  platform::WindowHandle parent = platform::createWindow("Parent", ignore);
  platform::WindowHandle child = platform::createWindow("Child", ignore, parent);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(platform::parentWindow(child), parent);
  platform::destroyWindow(parent);
  EXPECT_FALSE(platform::isWindow(child));
}

TEST(WindowsTest, TimersArriveAsTimerMessagesUntilKilled) {
  int ticks = 0;
  platform::WindowHandle window = platform::createWindow(
      "Progress", [&](platform::WindowHandle, uint32_t m, uintptr_t wp, intptr_t) {
        if (m == platform::kMsgTimer && wp == 5) ++ticks;
        return intptr_t{0};
      });
  ASSERT_EQ(platform::setTimer(window, 5, 10), 5u);
  platform::Message message;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(platform::waitMessage(message, 5000));
    EXPECT_EQ(message.message, platform::kMsgTimer);
    EXPECT_EQ(message.window, window);
    platform::dispatchMessage(message);
  }
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(platform::killTimer(window, 5));
  EXPECT_FALSE(platform::killTimer(window, 5));
  EXPECT_FALSE(platform::waitMessage(message, 30));

  // A thread timer chooses its own id.
  const uint32_t id = platform::setTimer(nullptr, 0, 1);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(platform::waitMessage(message, 5000));
  EXPECT_EQ(message.window, nullptr);
  EXPECT_EQ(message.wParam, id);
  EXPECT_TRUE(platform::killTimer(nullptr, id));
  platform::destroyWindow(window);
}

TEST(WindowsTest, PostFromAnotherThreadWakesTheWaitingOwner) {
  platform::WindowHandle window = platform::createWindow(
      "Host", [](platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
  std::thread poster([window] {
    EXPECT_TRUE(platform::postMessage(window, platform::kMsgUser + 9, 0, 0));
    // The poster's own queue stays empty: the message went to the window's thread.
    platform::Message message;
    EXPECT_FALSE(platform::peekMessage(message, true));
  });
  platform::Message message;
  ASSERT_TRUE(platform::waitMessage(message, 10000));
  EXPECT_EQ(message.message, platform::kMsgUser + 9);
  poster.join();
  platform::destroyWindow(window);
}

TEST(WindowsTest, EnableAndForeground) {
  auto ignore = [](platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; };
  platform::WindowHandle window = platform::createWindow("Host", ignore);
  EXPECT_TRUE(platform::isWindowEnabled(window));
  EXPECT_FALSE(platform::enableWindow(window, false));  // was enabled
  EXPECT_FALSE(platform::isWindowEnabled(window));
  EXPECT_TRUE(platform::enableWindow(window, true));  // was disabled
  EXPECT_TRUE(platform::setForegroundWindow(window));
  EXPECT_EQ(platform::foregroundWindow(), window);
  platform::destroyWindow(window);
  EXPECT_EQ(platform::foregroundWindow(), nullptr);
  EXPECT_FALSE(platform::setForegroundWindow(window));
}

TEST(WindowsTest, WindowsEndWithTheirThread) {
  platform::WindowHandle window = nullptr;
  std::thread owner([&window] {
    window = platform::createWindow("Dialog", [](platform::WindowHandle, uint32_t, uintptr_t,
                                                 intptr_t) { return intptr_t{0}; });
    EXPECT_TRUE(platform::postMessage(window, platform::kMsgUser, 0, 0));
  });
  owner.join();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(platform::isWindow(window));
  EXPECT_FALSE(platform::postMessage(window, platform::kMsgUser, 0, 0));
}

}  // namespace
