// Global memory handles, one contract for both backends: exact sizes, zero fill, reallocation
// that keeps the data, null handles refused, and blocks the host can release with its own
// system's calls (the C allocator on POSIX, the global-memory calls on Windows).
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#include <thread>
#include <vector>
#endif

namespace {

bool allZero(const void* data, std::size_t bytes) {
  const auto* cursor = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (cursor[i] != 0) return false;
  }
  return true;
}

TEST(GlobalMemoryTest, SizeIsTheRequestedOneAndZeroFillWorks) {
  for (uint32_t kind : {platform::kGlobalFixed, platform::kGlobalMoveable}) {
    for (std::size_t bytes :
         {std::size_t{1}, std::size_t{13}, std::size_t{4097}, std::size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << "flags " << kind << ", " << bytes << " bytes");
      platform::GlobalHandle handle =
          platform::globalAlloc(kind | platform::kGlobalZeroInit, bytes);
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(platform::globalSize(handle), bytes);
      void* data = platform::globalLock(handle);
      ASSERT_NE(data, nullptr);
      EXPECT_TRUE(allZero(data, bytes));
      EXPECT_TRUE(platform::globalUnlock(handle));
      platform::globalFree(handle);
    }
  }
  EXPECT_EQ(platform::globalSize(nullptr), 0u);
  EXPECT_EQ(platform::globalLock(nullptr), nullptr);
  EXPECT_FALSE(platform::globalUnlock(nullptr));
}

TEST(GlobalMemoryTest, ReallocationKeepsDataAndZeroesTheGrowth) {
  for (uint32_t kind : {platform::kGlobalFixed, platform::kGlobalMoveable}) {
    SCOPED_TRACE(testing::Message() << "flags " << kind);
    platform::GlobalHandle handle = platform::globalAlloc(kind, 10);
    ASSERT_NE(handle, nullptr);
    std::memset(platform::globalLock(handle), 0xAB, 10);
    platform::globalUnlock(handle);
    handle = platform::globalReAlloc(handle, 100000, platform::kGlobalZeroInit);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(platform::globalSize(handle), 100000u);
    const auto* data = static_cast<const unsigned char*>(platform::globalLock(handle));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(data[i], 0xAB);
    EXPECT_TRUE(allZero(data + 10, 100000 - 10));
    platform::globalUnlock(handle);
    handle = platform::globalReAlloc(handle, 4, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(platform::globalSize(handle), 4u);
    data = static_cast<const unsigned char*>(platform::globalLock(handle));
    EXPECT_EQ(data[3], 0xAB);
    platform::globalUnlock(handle);
    platform::globalFree(handle);
  }
  EXPECT_EQ(platform::globalReAlloc(nullptr, 10, 0), nullptr);
}

#if defined(_WIN32)
TEST(GlobalMemoryTest, HostSeesAnHglobal) {
  // A TWAIN host on Windows reads and frees the containers with the system's calls.
  platform::GlobalHandle handle = platform::globalAlloc(platform::kGlobalMoveable, 64);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalSize(static_cast<HGLOBAL>(handle)), 64u);
  void* mine = platform::globalLock(handle);
  void* hosts = GlobalLock(static_cast<HGLOBAL>(handle));
  EXPECT_EQ(mine, hosts);
  GlobalUnlock(static_cast<HGLOBAL>(handle));
  EXPECT_TRUE(platform::globalUnlock(handle));
  EXPECT_EQ(GlobalFree(static_cast<HGLOBAL>(handle)), nullptr);
}
#else
TEST(GlobalMemoryTest, HostMayFreeWithTheCAllocator) {
  // Under the address sanitizer a pointer that did not come from malloc fails here.
  platform::GlobalHandle handle = platform::globalAlloc(platform::kGlobalMoveable, 64);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(platform::globalLock(handle), handle);
  std::free(handle);
}

// The Windows suite runs without a thread library of its own; the system's allocator there is
// thread-safe by contract.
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
#endif

}  // namespace
