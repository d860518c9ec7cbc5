// The named mutex across real processes: a helper program holds it, and it is free again once
// the holder is gone.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using platform_win32_test::programFolder;

// The helper process, with a pipe to its standard input (closing it lets the helper end) and
// one from its standard output.
class Holder {
 public:
  explicit Holder(const std::string& name) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &toChild_, &inherit, 0)) return;
    if (!CreatePipe(&fromChild_, &childOutput, &inherit, 0)) return;
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::string program = programFolder() + "\\platform_win32_mutex_holder.exe";
    std::string commandLine = "\"" + program + "\" \"" + name + "\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process)) {
      process_ = process.hProcess;
      CloseHandle(process.hThread);
    }
    CloseHandle(childInput);
    CloseHandle(childOutput);
  }
  ~Holder() {
    closeInput();
    if (fromChild_) CloseHandle(fromChild_);
    if (process_) kill();
  }
  // The helper's report: "owned" or "busy" (empty when it ended without one).
  std::string report() {
    std::string line;
    char c;
    DWORD got = 0;
    while (fromChild_ && ReadFile(fromChild_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }
  // Ends the helper abruptly, as a crashing host would end.
  void kill() {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
  }
  // Lets the helper end normally; returns its exit code.
  DWORD finish() {
    closeInput();
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    return code;
  }

 private:
  void closeInput() {
    if (toChild_) CloseHandle(toChild_);
    toChild_ = nullptr;
  }
  HANDLE process_ = nullptr;
  HANDLE toChild_ = nullptr;
  HANDLE fromChild_ = nullptr;
};

std::string uniqueName() {
  static int counter = 0;
  return "QuenScan M3 test " + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

TEST(NamedMutexTest, AnotherProcessHoldingItIsSeenUntilItDies) {
  const std::string name = uniqueName();
  Holder holder(name);
  ASSERT_EQ(holder.report(), "owned");

  bool alreadyExisted = false;
  auto mutex = platform::NamedMutex::create(name, true, alreadyExisted);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(alreadyExisted);
  EXPECT_FALSE(mutex->owned());
  mutex.reset();

  holder.kill();
  auto again = platform::NamedMutex::create(name, true, alreadyExisted);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(alreadyExisted);
  EXPECT_TRUE(again->owned());
}

TEST(NamedMutexTest, OwnerInThisProcessKeepsOthersOutUntilClosed) {
  const std::string name = uniqueName();
  bool alreadyExisted = true;
  auto mutex = platform::NamedMutex::create(name, true, alreadyExisted);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(alreadyExisted);
  EXPECT_TRUE(mutex->owned());
  {
    Holder holder(name);
    EXPECT_EQ(holder.report(), "busy");
    EXPECT_EQ(holder.finish(), 1u);
  }
  // A second object of this process sees the first one.
  auto second = platform::NamedMutex::create(name, true, alreadyExisted);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(alreadyExisted);
  EXPECT_FALSE(second->owned());
  second.reset();

  mutex->release();
  EXPECT_FALSE(mutex->owned());
  mutex->release();  // twice is harmless
  mutex.reset();
  Holder holder(name);
  EXPECT_EQ(holder.report(), "owned");
  EXPECT_EQ(holder.finish(), 0u);
}

TEST(NamedMutexTest, ProbeOwnsNothingAndEmptyNameIsRefused) {
  const std::string name = uniqueName();
  bool alreadyExisted = true;
  auto probe = platform::NamedMutex::create(name, false, alreadyExisted);
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(alreadyExisted);
  EXPECT_FALSE(probe->owned());
  probe.reset();
  Holder holder(name);
  EXPECT_EQ(holder.report(), "owned");

  EXPECT_EQ(platform::NamedMutex::create("", true, alreadyExisted), nullptr);
}

}  // namespace
