// fork/exec with a pipe for the output and a deadline on the platform clock.
#include "tests/platform/posix/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/clock.h"

namespace usb_test {

// Runs a program in a forked child whose standard output and error share one pipe, which the
// parent drains until it closes or the deadline passes. The child is then reaped and timed. The
// exit code stays -1 if the arguments are empty, the pipe or fork fails, or a signal ends the
// child.
ChildResult runChild(const std::vector<std::string>& arguments,
                     const EnvironmentChanges& environment, uint32_t timeoutMs) {
  ChildResult result;
  int pipeFds[2];
  // The close-on-exec flag drops both original pipe ends at execv, while the dup2 copies on 1 and
  // 2 lack the flag and survive.
  if (arguments.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  const uint64_t start = platform::monotonicMilliseconds();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    for (const auto& [name, value] : environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return result;
  }
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const uint64_t now = platform::monotonicMilliseconds();
    if (now - start >= timeoutMs) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fd{pipeFds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check. Time left is above zero
    // here, so poll never gets a zero or negative wait from an expired deadline.
    if (::poll(&fd, 1, static_cast<int>(timeoutMs - (now - start))) <= 0) continue;
    const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
    if (count <= 0) break;
    result.output.append(buffer, static_cast<size_t>(count));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.elapsedMs = platform::monotonicMilliseconds() - start;
  if (!killed && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace usb_test
