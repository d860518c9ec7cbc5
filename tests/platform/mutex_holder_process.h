// The helper program of the named-mutex tests run as a process of its own: it takes the mutex,
// reports "owned" or "busy" on its standard output and holds it until its standard input closes
// (or it is killed). Only starting and ending a process differs between the systems.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "tests/platform/win32/test_support.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace platform_contract {

#if defined(_WIN32)

class MutexHolder {
 public:
  explicit MutexHolder(const std::string& name) {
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
    const std::string program =
        platform_win32_test::programFolder() + "\\platform_win32_mutex_holder.exe";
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
  ~MutexHolder() {
    closeInput();
    if (fromChild_) CloseHandle(fromChild_);
    if (process_) kill();
  }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

  // "owned" or "busy"; empty when the helper ended without a report.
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
  // Lets the helper end normally; its exit code (0 when it still owned the mutex, 1 when not).
  int finish() {
    closeInput();
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    return static_cast<int>(code);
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

inline int processId() { return static_cast<int>(GetCurrentProcessId()); }

#else

class MutexHolder {
 public:
  explicit MutexHolder(const std::string& name) {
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
  ~MutexHolder() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0) kill();
  }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

  std::string report() {
    std::string line;
    char c;
    while (::read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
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

inline int processId() { return static_cast<int>(::getpid()); }

#endif

}  // namespace platform_contract
