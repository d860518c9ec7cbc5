// Folders and the mapping of Windows-style paths into the POSIX tree. A configurable folder
// stands for drive C: and holds the Windows directory; other drive letters are its siblings.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder that stands for drive C:.
std::string systemRoot() {
  std::string root = environment("QUEN_SYSTEM_ROOT");
  if (root.empty()) {
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty()) {
      const std::string home = environment("HOME");
      dataHome = home.empty() ? "/tmp/quen-" + std::to_string(getuid()) : home + "/.local/share";
    }
    root = dataHome + "/quen/c";
  }
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  return withoutTrailingSeparators(root);
}

std::string driveFolder(char letter) {
  const char lower = static_cast<char>(letter | 0x20);
  const std::string root = systemRoot();
  if (lower == 'c') return root;
  const auto slash = root.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : root.substr(0, slash);
  return (parent.empty() ? std::string() : parent) + "/" + std::string(1, lower);
}

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The name of the entry of `folder` that equals `name` but for letter case, if there is one.
// Every look-up of a file that does not exist comes here, so on Linux the folder is read with
// a buffer on the stack instead of the 32 KiB one the directory stream allocates each time.
std::optional<std::string> entryIgnoringCase(const std::string& folder, const std::string& name) {
#ifdef __linux__
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::optional<std::string> found;
  alignas(dirent64) char buffer[4096];
  ssize_t got = 0;
  while (!found && (got = ::getdents64(descriptor, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      if (strcasecmp(entry->d_name, name.c_str()) == 0) {
        found = entry->d_name;
        break;
      }
      at += entry->d_reclen;
    }
  }
  ::close(descriptor);
  return found;
#else
  std::optional<std::string> found;
  if (DIR* directory = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(directory)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(directory);
  }
  return found;
#endif
}

// Windows file names ignore letter case. When a component does not exist as spelled but one
// differing only in case does, the existing spelling is used, so "OSTREL.INI" finds
// "Ostrel.ini".
std::string matchExistingCase(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  // Most names that do not exist are a missing file in an existing folder: then only the last
  // component needs a search, and the folders above it need no test each.
  std::size_t existingPrefix = 0;
  const auto lastSeparator = path.find_last_of('/');
  if (lastSeparator != std::string::npos && lastSeparator > 0 &&
      exists(path.substr(0, lastSeparator))) {
    existingPrefix = lastSeparator;
  }
  std::string result;
  std::size_t position = 0;
  if (path[0] == '/') {
    result = "/";
    position = 1;
  }
  bool stillMatching = true;
  while (position <= path.size()) {
    std::size_t next = path.find('/', position);
    if (next == std::string::npos) next = path.size();
    std::string component = path.substr(position, next - position);
    if (!component.empty()) {
      std::string candidate =
          result.empty() || result.back() == '/' ? result + component : result + "/" + component;
      if (stillMatching && next > existingPrefix && !exists(candidate) && component != "." &&
          component != "..") {
        const std::string folder = result.empty() ? "." : result;
        if (const auto spelled = entryIgnoringCase(folder, component)) {
          candidate = (result.empty() || result.back() == '/' ? result : result + "/") + *spelled;
        } else {
          stillMatching = false;
        }
      }
      result = candidate;
    }
    if (next == path.size()) break;
    position = next + 1;
  }
  // Keep a trailing separator the caller gave.
  if (!path.empty() && path.back() == '/' && (result.empty() || result.back() != '/'))
    result += '/';
  return result;
}

bool ensureDirectory(const std::string& folder) {
  if (isDirectory(folder)) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return isDirectory(folder);
}

// Makes the folder and each missing parent for its user alone (0700, whatever the umask). The
// umask is the host's and shared by all its threads: it is never changed here.
bool ensurePrivateDirectory(const std::string& folder) {
  if (isDirectory(folder)) return true;
  for (std::size_t at = 0; at != std::string::npos;) {
    at = folder.find('/', at + 1);
    const std::string part = folder.substr(0, at);
    if (part.empty() || isDirectory(part)) continue;
    if (::mkdir(part.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The umask may have taken the owner's own bits; a name swapped in meanwhile is not opened.
    const int descriptor = ::open(part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
      (void)::fchmod(descriptor, 0700);
      ::close(descriptor);
    }
  }
  return isDirectory(folder);
}

std::string programPath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string windowsDirectory() {
  // The Windows directory always exists on Windows; callers create files in it directly.
  const std::string folder = systemRoot() + "/windows";
  ensureDirectory(folder);
  return matchExistingCase(folder);
}

std::string systemDirectory() {
  const std::string folder = windowsDirectory() + "/system32";
  ensureDirectory(folder);
  return folder;
}

std::string currentDirectory() {
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return error ? std::string(".") : withoutTrailingSeparators(current.string());
}

std::string modulePath(const void* addressInModule) {
  Dl_info info{};
  if (!addressInModule || ::dladdr(addressInModule, &info) == 0 || !info.dli_fname) return {};
  const std::string name = info.dli_fname;
  // The main program may be reported by its bare or relative name.
  if (name.empty() || name.find('/') == std::string::npos) return programPath();
  char resolved[PATH_MAX];
  if (::realpath(name.c_str(), resolved)) return resolved;
  return name;
}

std::string moduleDirectory(const void* addressInModule) {
  const std::string path = modulePath(addressInModule);
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nativePath(const std::string& windowsStylePath) {
  if (windowsStylePath.empty()) return {};
  const bool rootedOnDrive = windowsStylePath[0] == '\\';
  std::string path = windowsStylePath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string mapped;
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    // "c:\x", "c:/x" and the drive-relative "c:x" all name x in the drive's folder.
    std::size_t rest = 2;
    while (rest < path.size() && path[rest] == '/') ++rest;
    mapped = driveFolder(path[0]);
    if (rest < path.size()) mapped += "/" + path.substr(rest);
  } else if (rootedOnDrive) {
    // "\x" is x on the current drive, which is always C: here. A UNC name ("\\server\share")
    // has no meaning on POSIX and maps the same way.
    std::size_t rest = 0;
    while (rest < path.size() && path[rest] == '/') ++rest;
    mapped = systemRoot();
    if (rest < path.size()) mapped += "/" + path.substr(rest);
  } else {
    mapped = path;
  }
  // Collapse doubled separators ("c:\dir\\name").
  std::string collapsed;
  collapsed.reserve(mapped.size());
  for (char c : mapped) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  return matchExistingCase(collapsed);
}

std::string driveRoot(const std::string& path) {
  std::string absolute = nativePath(path);
  if (absolute.empty() || absolute[0] != '/') absolute = currentDirectory() + "/" + absolute;
  const std::string root = systemRoot();
  const auto slash = root.find_last_of('/');
  const std::string drivesFolder =
      slash == std::string::npos ? std::string() : root.substr(0, slash);
  // Inside the folder of mapped drives: the drive's own folder.
  if (!drivesFolder.empty() && absolute.size() > drivesFolder.size() + 1 &&
      absolute.compare(0, drivesFolder.size() + 1, drivesFolder + "/") == 0) {
    const std::string rest = absolute.substr(drivesFolder.size() + 1);
    const auto end = rest.find('/');
    const std::string drive = rest.substr(0, end);
    if (drive.size() == 1 && isDriveLetter(drive[0])) return drivesFolder + "/" + drive;
  }
  return "/";
}

std::string userDataFolder() {
  std::string folder;
  if (!environment("QUEN_SYSTEM_ROOT").empty()) {
    std::string login;
    if (const struct passwd* user = ::getpwuid(::getuid()); user && user->pw_name) {
      login = user->pw_name;
    }
    if (login.empty() || login.find('/') != std::string::npos) login = std::to_string(::getuid());
    folder = systemRoot() + "/users/" + login;
  } else {
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty()) {
      const std::string home = environment("HOME");
      dataHome = home.empty() ? "/tmp/quen-" + std::to_string(::getuid()) : home + "/.local/share";
    }
    folder = withoutTrailingSeparators(dataHome) + "/quen";
  }
  // Only its user reads what is kept there.
  if (!ensurePrivateDirectory(folder)) return {};
  // A folder someone else owns at that name (planted in a shared folder, as /tmp is when there
  // is no home) is not the user's own: a preview kept there could be read or replaced.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return {};
  }
  return folder;
}

bool createDirectories(const std::string& folder) {
  const std::string native = nativePath(folder);
  if (native.empty()) return false;
  return ensureDirectory(native);
}

}  // namespace platform
