// Global memory handles: exact sizes, zero fill, reallocation, and plain C-allocator pointers
// that a host may free() itself.
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool allZero(const void* data, std::size_t bytes) {
  const auto* cursor = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (cursor[i] != 0) return false;
  }
  return true;
}

TEST(GlobalMemoryTest, SizeIsTheRequestedOneAndZeroFillWorks) {
  for (std::size_t bytes : {std::size_t{1}, std::size_t{13}, std::size_t{4097}}) {
    platform::GlobalHandle handle =
        platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit, bytes);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(platform::globalSize(handle), bytes);
    void* data = platform::globalLock(handle);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(allZero(data, bytes));
    EXPECT_TRUE(platform::globalUnlock(handle));
    platform::globalFree(handle);
  }
  platform::globalFree(nullptr);
  EXPECT_EQ(platform::globalSize(nullptr), 0u);
}

TEST(GlobalMemoryTest, ReallocationKeepsDataAndZeroesTheGrowth) {
  platform::GlobalHandle handle = platform::globalAlloc(platform::kGlobalFixed, 10);
  ASSERT_NE(handle, nullptr);
  std::memset(platform::globalLock(handle), 0xAB, 10);
  handle = platform::globalReAlloc(handle, 100000, platform::kGlobalZeroInit);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(platform::globalSize(handle), 100000u);
  const auto* data = static_cast<const unsigned char*>(platform::globalLock(handle));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(data[i], 0xAB);
  EXPECT_TRUE(allZero(data + 10, 100000 - 10));
  handle = platform::globalReAlloc(handle, 4, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(platform::globalSize(handle), 4u);
  platform::globalFree(handle);
}

TEST(GlobalMemoryTest, HostMayFreeWithTheCAllocator) {
  // Under the address sanitizer a pointer that did not come from malloc fails here.
  platform::GlobalHandle handle = platform::globalAlloc(platform::kGlobalMoveable, 64);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(platform::globalLock(handle), handle);
  std::free(handle);
}

TEST(GlobalMemoryTest, SizesStayRightAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        const std::size_t bytes = static_cast<std::size_t>(t * 1000 + i % 97 + 1);
        platform::GlobalHandle handle = platform::globalAlloc(platform::kGlobalFixed, bytes);
        if (!handle || platform::globalSize(handle) != bytes)
          ++failures[static_cast<std::size_t>(t)];
        platform::globalFree(handle);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
