// The named mutex on POSIX: an flock'd file in the user's runtime directory. The kernel drops
// the lock when the owning process ends, however it ends.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/named_mutex.h"

namespace platform {

struct NamedMutexAccess {
  static std::unique_ptr<NamedMutex> make(int descriptor, bool owned) {
    std::unique_ptr<NamedMutex> mutex(new NamedMutex());
    mutex->handle_ = descriptor;
    mutex->owned_ = owned;
    return mutex;
  }
};

namespace {

bool isPrivateFolder(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

// The folder for lock files: $XDG_RUNTIME_DIR, else a private folder in /tmp. A /tmp folder that
// someone else made (or made readable to others) is not used, so no other user can hold or
// fake our lock.
std::string lockFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
  }
  const std::string folder = "/tmp/quen-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return isPrivateFolder(folder) ? folder : std::string();
}

// Mutex names may hold any character; the file name keeps only the harmless ones.
std::string lockFileName(const std::string& name) {
  std::string file = "quen-mutex-";
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) {
      file += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  return file + ".lock";
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::create(const std::string& name, bool initiallyOwned,
                                               bool& alreadyExisted) {
  alreadyExisted = false;
  const std::string folder = lockFolder();
  if (folder.empty() || name.empty()) return nullptr;
  const std::string path = folder + "/" + lockFileName(name);
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return nullptr;

  int result;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno != EWOULDBLOCK) {
      ::close(descriptor);
      return nullptr;
    }
    alreadyExisted = true;
    return NamedMutexAccess::make(descriptor, false);
  }
  if (!initiallyOwned) ::flock(descriptor, LOCK_UN);
  return NamedMutexAccess::make(descriptor, initiallyOwned);
}

NamedMutex::~NamedMutex() {
  release();
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void NamedMutex::release() {
  if (!owned_) return;
  ::flock(static_cast<int>(handle_), LOCK_UN);
  owned_ = false;
}

}  // namespace platform
