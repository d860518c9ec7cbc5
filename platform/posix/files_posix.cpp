// Files on POSIX: file descriptors behind File, stat/statvfs for the facts, and whole-file
// writes through a temporary name and rename.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

// Lets code outside File wrap a descriptor in one. The File made by make() owns the descriptor
// from then on and closes it in its destructor, so the caller must not close it as well.
struct FileAccess {
  static std::unique_ptr<File> make(int descriptor) {
    return std::unique_ptr<File>(new File(descriptor));
  }
  static int descriptor(const File& file) { return static_cast<int>(file.handle_); }
};

namespace {

// One value per thread, so a failure on one thread never hides the cause of a failure on another.
// Not every failure is noted: File::read, seek, length and flush leave the old value standing, as
// do deleteFile and readWholeFile.
thread_local FileError lastError = FileError::None;

FileError errorOf(int code) {
  switch (code) {
    case 0:
      return FileError::None;
    case ENOENT:
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist under that
    // name.
    case ENOTDIR:
      return FileError::Missing;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileError::Permission;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return FileError::DiskFull;
    case EISDIR:
      return FileError::IsFolder;
    case EEXIST:
    // Opening with O_NOFOLLOW gives ELOOP when the last part of the path is a symbolic link; to a
    // caller that wants a new file the name is taken.
    case ELOOP:
      return FileError::Exists;
    case ENAMETOOLONG:
      return FileError::NameTooLong;
    default:
      return FileError::Other;
  }
}

// Notes errno as the thread's last file error; answers `result` for a one-line return.
template <typename T>
T failWith(T result, int code = errno) {
  lastError = errorOf(code);
  return result;
}

// Writes all bytes, riding out short writes and interrupts.
bool writeAll(int descriptor, const void* data, std::size_t bytes) {
  const char* cursor = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(descriptor, cursor, bytes);
    if (written < 0) {
      // A signal arrived before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return failWith(false);
    }
    // A short write moves on by what was taken: if 4096 of 10000 bytes went out, the next round
    // offers the remaining 5904.
    cursor += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

// "/d/a.txt" gives "/d", "/a.txt" gives "/" and a bare "a.txt" gives ".", so the result can always
// be opened as a folder.
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh name next to the final file, unique within the process and across processes.
std::string temporaryNameFor(const std::string& path) {
  // The process id keeps processes apart and the atomic counter keeps threads apart. The name must
  // stay in the target's own folder, because rename and link do not work across file systems.
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// A rename or link changes the folder, not the file, so the folder needs its own fsync for the new
// name to survive a power loss. This is best effort: by now the file is in place, and a failure
// here is not reported.
void syncFolder(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

// Creates the temporary file (the umask applies as for any new file) or nullopt-like -1.
int createTemporary(const std::string& path, std::string& temporaryName, mode_t mode) {
  // A leftover from an earlier process with the same id can hold a name, so EEXIST moves on to the
  // next counter value. Any other error ends the loop at once with errno intact for the caller.
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporaryName = temporaryNameFor(path);
    const int descriptor =
        ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// Fills a temporary file next to `target` by `fill`, syncs it and moves it into place.
template <typename Fill>
bool replaceThroughTemporary(const std::string& target, bool failIfExists, mode_t mode, Fill fill) {
  std::string temporaryName;
  const int descriptor = createTemporary(target, temporaryName, mode);
  if (descriptor < 0) return failWith(false);
  // Cleared so that a cause left by an earlier call is not taken for this one's if `fill` fails
  // without noting any.
  lastError = FileError::None;
  bool ok = fill(descriptor);
  if (ok && ::fsync(descriptor) != 0) ok = failWith(false);
  // The descriptor is closed whatever happened before, but a close error counts only if nothing
  // failed earlier, so the first cause is the one kept.
  if (::close(descriptor) != 0 && ok) ok = failWith(false);
  if (ok) {
    if (failIfExists) {
      // link() refuses an existing target, so the check and the creation are one step.
      ok = ::link(temporaryName.c_str(), target.c_str()) == 0 || failWith(false);
      ::unlink(temporaryName.c_str());
    } else {
      // rename replaces an existing target in one step; other processes see either the old file or
      // the complete new one.
      ok = ::rename(temporaryName.c_str(), target.c_str()) == 0 || failWith(false);
    }
  }
  if (!ok) {
    const FileError error = lastError;
    ::unlink(temporaryName.c_str());
    // A `fill` may return false without noting a cause, as copyFile's does when reading the source
    // fails; the caller then gets Other, not None.
    lastError = error == FileError::None ? FileError::Other : error;
    return false;
  }
  syncFolder(folderOf(target));
  return true;
}

// Keeps the permission bits with set-id and sticky, without the file type. Any failure of stat, a
// missing file included, gives the fallback.
mode_t existingModeOr(const std::string& path, mode_t fallback) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  return fallback;
}

}  // namespace

std::unique_ptr<File> File::open(const std::string& path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::CreateAlways:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case Mode::OpenExisting:
      flags |= O_RDWR;
      break;
    case Mode::OpenAlways:
      flags |= O_RDWR | O_CREAT;
      break;
    case Mode::ReadOnly:
      flags |= O_RDONLY;
      break;
    case Mode::CreateNew:
      // O_EXCL makes the check and the creation one step, so of two callers racing for a name only
      // one succeeds.
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  const std::string native = nativePath(path);
  if (native.empty()) return failWith<std::unique_ptr<File>>(nullptr, ENOENT);
  // The mode matters only when a file is created, and the umask still takes bits away: 0666 under
  // a umask of 022 becomes 0644. CreateNew files are for their owner alone.
  const int descriptor = ::open(native.c_str(), flags, mode == Mode::CreateNew ? 0600 : 0666);
  if (descriptor < 0) return failWith<std::unique_ptr<File>>(nullptr);
  struct stat info {};
  // A folder can be opened read-only without an error, so it is refused here. If fstat itself
  // fails, the zeroed info does not count as a folder and errno supplies the cause, saved before
  // close can change it.
  if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    return failWith<std::unique_ptr<File>>(nullptr, code);
  }
  lastError = FileError::None;
  return FileAccess::make(descriptor);
}

FileError lastFileError() { return lastError; }

uint64_t systemRandom64() {
  uint64_t value = 0;
#if defined(__linux__)
  if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
#endif
  const int descriptor = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) {
    // A short read is not accepted, since part of the value would still be zero.
    const ssize_t got = ::read(descriptor, &value, sizeof value);
    ::close(descriptor);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
  }
  // No random source at all: the clock and the process still differ between runs, and the
  // exclusive creation keeps even a guessed name from being written through.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // tv_nsec stays below 2^30, so shifting it by 32 loses no bits and leaves the lower half to the
  // seconds.
  return (static_cast<uint64_t>(now.tv_nsec) << 32) ^ static_cast<uint64_t>(now.tv_sec) ^
         (static_cast<uint64_t>(::getpid()) << 16) ^ reinterpret_cast<uintptr_t>(&value);
}

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both mean /tmp. Trailing slashes are dropped, "/var/tmp/"
  // becoming "/var/tmp", but a lone "/" stays.
  std::string result = folder && *folder ? folder : "/tmp";
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

File::~File() { ::close(static_cast<int>(handle_)); }

// Keeps reading until the buffer is full or the file ends, so a count below `bytes` means the end
// was reached. An error gives -1 even after some bytes arrived, and the file position has then
// already moved.
int64_t File::read(void* buffer, std::size_t bytes) {
  char* cursor = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < bytes) {
    const ssize_t got = ::read(static_cast<int>(handle_), cursor + total, bytes - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<int64_t>(total);
}

// All or nothing in its answer only: after -1 part of the data may already be in the file.
int64_t File::write(const void* data, std::size_t bytes) {
  if (!writeAll(static_cast<int>(handle_), data, bytes)) return -1;
  return static_cast<int64_t>(bytes);
}

int64_t File::seek(int64_t offset, Origin origin) {
  int whence = SEEK_SET;
  if (origin == Origin::Current) whence = SEEK_CUR;
  if (origin == Origin::End) whence = SEEK_END;
  const off_t position = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

// Growing the file fills the new part with zeros, and the file position stays where it was even if
// the file becomes shorter. A negative length is refused without touching the last error.
bool File::setLength(int64_t length) {
  if (length < 0) return false;
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)) == 0) return true;
  return failWith(false);
}

int64_t File::length() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool File::flush() { return ::fsync(static_cast<int>(handle_)) == 0; }

// True for folders too; a path that stat cannot reach, for lack of permission say, counts as
// absent.
bool fileExists(const std::string& path) {
  struct stat info {};
  const std::string native = nativePath(path);
  return !native.empty() && ::stat(native.c_str(), &info) == 0;
}

int64_t fileLength(const std::string& path) {
  struct stat info {};
  const std::string native = nativePath(path);
  if (native.empty() || ::stat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool deleteFile(const std::string& path) {
  const std::string native = nativePath(path);
  return !native.empty() && ::unlink(native.c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
  const std::string source = nativePath(from);
  const std::string target = nativePath(to);
  if (source.empty() || target.empty()) return false;
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  // Between file systems a move is a copy and a delete, as Windows does it.
  if (errno != EXDEV) return false;
  // The copy may overwrite the target, just as rename would have. If removing the source then
  // fails, the answer is false although the target is already complete.
  if (!copyFile(source, target, false)) return false;
  return ::unlink(source.c_str()) == 0;
}

bool copyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const std::string source = nativePath(from);
  const std::string target = nativePath(to);
  if (source.empty() || target.empty()) return false;
  const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) return false;
  struct stat info {};
  // Only regular files are copied; reading a pipe or a device might never come to an end.
  if (::fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(input);
    return false;
  }
  // An early way out that saves copying the data for nothing. The binding check is the link() at
  // the end, which also catches a target created in the meantime.
  if (failIfExists && fileExists(target)) {
    ::close(input);
    return false;
  }
  // The copy appears under its name only when complete.
  const bool ok =
      replaceThroughTemporary(target, failIfExists, info.st_mode & 0777, [&](int output) {
        char buffer[64 * 1024];
        for (;;) {
          const ssize_t got = ::read(input, buffer, sizeof buffer);
          if (got < 0) {
            if (errno == EINTR) continue;
            return false;
          }
          if (got == 0) break;
          if (!writeAll(output, buffer, static_cast<std::size_t>(got))) return false;
        }
        // A copy keeps the source's modification time.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(output, times);
        return true;
      });
  ::close(input);
  return ok;
}

bool clearAttributes(const std::string& path) {
  // The read-only attribute is a missing owner write permission.
  const std::string native = nativePath(path);
  struct stat info {};
  if (native.empty() || ::stat(native.c_str(), &info) != 0) return false;
  if (info.st_mode & S_IWUSR) return true;
  // Adds only the owner's write bit and passes the other permission bits back unchanged: 0444
  // becomes 0644.
  return ::chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

int64_t modificationTime(const std::string& path) {
  struct stat info {};
  const std::string native = nativePath(path);
  if (native.empty() || ::stat(native.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_mtime);
}

int64_t freeSpace(const std::string& path) {
  std::string native = nativePath(path);
  if (native.empty()) native = ".";
  // A file that is about to be written need not exist yet: its nearest existing folder tells.
  struct statvfs facts {};
  // Each round drops the last part of the path: for "/data/new/a.bin" with only /data present it
  // asks for the file, then "/data/new", then "/data". Errors other than a missing part end the
  // search.
  for (;;) {
    if (::statvfs(native.c_str(), &facts) == 0) break;
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    const auto slash = native.find_last_of('/');
    if (slash == std::string::npos) {
      native = ".";
    } else if (slash == 0) {
      if (native == "/") return -1;
      native = "/";
    } else {
      native.resize(slash);
    }
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The product of two
  // 64-bit values always fits in 128 bits, so the limit below is checked on the true number.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(facts.f_bavail) *
                                  static_cast<unsigned __int128>(facts.f_frsize);
  if (bytes > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(bytes);
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t bytes) {
  const std::string target = nativePath(path);
  if (target.empty()) return false;
  // A replaced file keeps its permissions; a new one gets the usual ones.
  return replaceThroughTemporary(target, false, existingModeOr(target, 0666),
                                 [&](int output) { return writeAll(output, data, bytes); });
}

// Reads to the end without relying on a reported size, which some files, those in /proc for
// example, give as 0. `contents` is assigned only on success, so after a failure the caller's
// string is as it was.
bool readWholeFile(const std::string& path, std::string& contents) {
  const std::string native = nativePath(path);
  if (native.empty()) return false;
  const int descriptor = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::string result;
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  if (ok) contents = std::move(result);
  return ok;
}

}  // namespace platform
