// The named mutex across real processes: a helper program holds it, and the lock goes away
// when that process dies.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "temp_folder.h"

extern char** environ;

namespace {

using platform_test::ScopedEnvironment;
using platform_test::TempFolder;

// The helper process, with a pipe to its standard input (closing it lets the helper end) and
// one from its standard output.
class Holder {
 public:
  explicit Holder(const std::string& name) {
    int input[2], output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string program = QUEN_MUTEX_HOLDER;
    char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    toChild_ = input[1];
    fromChild_ = output[0];
  }
  ~Holder() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The helper's report: "owned" or "busy".
  std::string report() {
    std::string line;
    char c;
    while (::read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Ends the helper abruptly, as a crashing host would end.
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Lets the helper end normally; returns its exit status.
  int finish() {
    ::close(toChild_);
    toChild_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

class NamedMutexTest : public ::testing::Test {
 protected:
  TempFolder runtime_;
  ScopedEnvironment runtimeDirectory_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  const std::string name_ = "Dunmere single instance/" + std::to_string(::getpid());
};

TEST_F(NamedMutexTest, AnotherProcessHoldingItIsSeenUntilItDies) {
  Holder holder(name_);
  ASSERT_EQ(holder.report(), "owned");

  bool alreadyExisted = false;
  auto mutex = platform::NamedMutex::create(name_, true, alreadyExisted);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(alreadyExisted);
  EXPECT_FALSE(mutex->owned());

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
    Holder holder(name_);
    EXPECT_EQ(holder.report(), "busy");
    EXPECT_EQ(holder.finish(), 1);
  }
  mutex->release();
  EXPECT_FALSE(mutex->owned());
  Holder holder(name_);
  EXPECT_EQ(holder.report(), "owned");
  EXPECT_EQ(holder.finish(), 0);
}

TEST_F(NamedMutexTest, NotInitiallyOwnedOnlyProbes) {
  bool alreadyExisted = true;
  auto probe = platform::NamedMutex::create(name_, false, alreadyExisted);
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(alreadyExisted);
  EXPECT_FALSE(probe->owned());
  Holder holder(name_);
  EXPECT_EQ(holder.report(), "owned");
}

}  // namespace
