// The named mutex across real processes, on both systems: a helper program holds it, a second
// holder in this process is kept out like another process, and the lock goes away when its
// holder ends, however it ends.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/platform/contract_support.h"
#include "tests/platform/mutex_holder_process.h"

namespace {

using platform_contract::MutexHolder;

class NamedMutexTest : public ::testing::Test {
 protected:
  // A name with a character a file name or kernel object name could not hold as it is.
  static std::string uniqueName() {
    static int counter = 0;
    return "Dunmere single instance/" + std::to_string(platform_contract::processId()) + "-" +
           std::to_string(++counter);
  }

#if !defined(_WIN32)
  // The POSIX backend keeps its lock files in the user's runtime folder: a fresh one per test.
  platform_contract::TempFolder runtime_;
  platform_test::ScopedEnvironment runtimeDirectory_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
#endif
  const std::string name_ = uniqueName();
};

TEST_F(NamedMutexTest, AnotherProcessHoldingItIsSeenUntilItDies) {
  MutexHolder holder(name_);
  ASSERT_EQ(holder.report(), "owned");

  bool alreadyExisted = false;
  auto mutex = platform::NamedMutex::create(name_, true, alreadyExisted);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(alreadyExisted);
  EXPECT_FALSE(mutex->owned());
  mutex.reset();

  holder.kill();
  auto again = platform::NamedMutex::create(name_, true, alreadyExisted);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(alreadyExisted);
  EXPECT_TRUE(again->owned());
}

TEST_F(NamedMutexTest, OwnerInThisProcessKeepsOthersOutUntilReleased) {
  bool alreadyExisted = true;
  auto mutex = platform::NamedMutex::create(name_, true, alreadyExisted);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(alreadyExisted);
  EXPECT_TRUE(mutex->owned());
  {
    MutexHolder holder(name_);
    EXPECT_EQ(holder.report(), "busy");
    EXPECT_EQ(holder.finish(), 1);
  }
  // A second object of this process sees the first one as another process would.
  auto second = platform::NamedMutex::create(name_, true, alreadyExisted);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(alreadyExisted);
  EXPECT_FALSE(second->owned());
  second.reset();

  mutex->release();
  EXPECT_FALSE(mutex->owned());
  mutex->release();  // twice is harmless
  mutex.reset();
  MutexHolder holder(name_);
  EXPECT_EQ(holder.report(), "owned");
  EXPECT_EQ(holder.finish(), 0);
}

TEST_F(NamedMutexTest, ProbeOwnsNothingAndEmptyNameIsRefused) {
  bool alreadyExisted = true;
  auto probe = platform::NamedMutex::create(name_, false, alreadyExisted);
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(alreadyExisted);
  EXPECT_FALSE(probe->owned());
  probe.reset();
  MutexHolder holder(name_);
  EXPECT_EQ(holder.report(), "owned");

  EXPECT_EQ(platform::NamedMutex::create("", true, alreadyExisted), nullptr);
}

}  // namespace
