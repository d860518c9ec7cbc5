// Folders on Windows, straight from the system. Windows-style paths are already native.
#include <windows.h>

#include <string>

#include "platform/paths.h"

namespace platform {
namespace {

// Runs a "fill this buffer" call, growing the buffer until the answer fits.
template <typename Call>
std::string askForPath(Call call) {
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    // On success these calls return the length without the terminator, so it is below the buffer
    // size. When the buffer is too small they return the size needed, which sends the loop round
    // again. Zero means failure and becomes an empty string.
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    // Takes the larger of double and the reported need plus one: from 260, a need of 300 gives
    // 520, a need of 700 gives 701.
    buffer.resize(buffer.size() * 2 > length + 1 ? buffer.size() * 2 : length + 1);
  }
  return {};
}

std::string withoutTrailingSeparator(std::string path) {
  // "C:\" keeps its separator: without it, it would name the current folder of drive C:.
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

// The module's reference count is not raised, so callers must not free the handle. A null address,
// or one outside any loaded module, gives nullptr.
HMODULE moduleOf(const void* address) {
  HMODULE module = nullptr;
  if (!address || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

bool isDirectory(const std::string& folder) {
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string windowsDirectory() {
  return withoutTrailingSeparator(
      askForPath([](char* buffer, DWORD size) { return GetWindowsDirectoryA(buffer, size); }));
}

std::string systemDirectory() {
  return withoutTrailingSeparator(
      askForPath([](char* buffer, DWORD size) { return GetSystemDirectoryA(buffer, size); }));
}

std::string currentDirectory() {
  // This call takes the size first, unlike the two above.
  return withoutTrailingSeparator(
      askForPath([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); }));
}

std::string modulePath(const void* addressInModule) {
  HMODULE module = moduleOf(addressInModule);
  if (!module) return {};
  // GetModuleFileNameA truncates silently; a result that fills the buffer may be cut.
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length =
        GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    // The needed length is not reported here, so doubling is the only guide; from 260 the eighth
    // attempt has 33280 characters.
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

std::string moduleDirectory(const void* addressInModule) {
  const std::string path = modulePath(addressInModule);
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  // Keeping the separator until the trim makes "C:\app.dll" give "C:\" and not "C:", while
  // "C:\bin\app.dll" still gives "C:\bin".
  return withoutTrailingSeparator(path.substr(0, separator + 1));
}

std::string driveRoot(const std::string& path) {
  const std::string full = askForPath([&](char* buffer, DWORD size) {
    return GetFullPathNameA(path.empty() ? "." : path.c_str(), size, buffer, nullptr);
  });
  if (full.size() >= 2 && full[1] == ':') return full.substr(0, 2) + "\\";
  if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\') {
    // "\\server\share\" is the root of a network path.
    const auto server = full.find('\\', 2);
    if (server == std::string::npos) return full + "\\";
    const auto share = full.find('\\', server + 1);
    // For "\\srv\data\x" the separators found are at 5 and 10, so the result is "\\srv\data\".
    return (share == std::string::npos ? full : full.substr(0, share)) + "\\";
  }
  return full;
}

std::string nativePath(const std::string& windowsStylePath) { return windowsStylePath; }

std::string userDataFolder() {
  const auto variable = [](const char* name) {
    return askForPath(
        [name](char* buffer, DWORD size) { return GetEnvironmentVariableA(name, buffer, size); });
  };
  std::string base = variable("LOCALAPPDATA");
  if (base.empty()) {
    const std::string profile = variable("USERPROFILE");
    if (!profile.empty()) base = profile + "\\AppData\\Local";
  }
  if (base.empty()) return {};
  const std::string folder = withoutTrailingSeparator(base) + "\\Dunmere";
  return createDirectories(folder) ? folder : std::string();
}

bool createDirectories(const std::string& folder) {
  if (folder.empty()) return false;
  if (isDirectory(folder)) return true;
  std::string trimmed = folder;
  // With a trailing separator left on, the parent of "a\b\" would come out as "a\b" itself.
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/'))
    trimmed.pop_back();
  const auto separator = trimmed.find_last_of("\\/");
  if (separator != std::string::npos && separator > 0) {
    const std::string parent = trimmed.substr(0, separator);
    // "C:" is a drive, not a folder to create.
    if (!(parent.size() == 2 && parent[1] == ':')) createDirectories(parent);
  }
  if (CreateDirectoryA(trimmed.c_str(), nullptr)) return true;
  // Creation also fails when the folder already exists, for instance because another process just
  // made it; that still counts as success.
  return isDirectory(trimmed);
}

}  // namespace platform
