// A named mutex shared by all processes of the user, as the single-instance guard of the data
// source uses it. On POSIX it is an flock'd lock file in the runtime directory, so the kernel
// releases it when the owning process dies.
#pragma once

#include <memory>
#include <string>

namespace platform {

class NamedMutex {
 public:
  // Opens or creates the mutex. With initiallyOwned the caller tries to own it at once;
  // alreadyExisted tells whether another holder had created it (on POSIX: whether another
  // process, or another NamedMutex object of this process, holds it). Returns nullptr when the
  // mutex cannot be made at all. POSIX lock files live in $XDG_RUNTIME_DIR, else in a private
  // /tmp/quen-<uid> (refused when another user owns it or others may enter it).
  static std::unique_ptr<NamedMutex> create(const std::string& name, bool initiallyOwned,
                                            bool& alreadyExisted);
  ~NamedMutex();  // releases and closes
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  [[nodiscard]] bool owned() const { return owned_; }
  void release();

 private:
  NamedMutex() = default;
  intptr_t handle_ = -1;
  bool owned_ = false;
  friend struct NamedMutexAccess;
};

}  // namespace platform
