// Profile (INI) files on Windows through the private-profile functions. Writes go to a copy of
// the file that then replaces the original in one move, so a crash never leaves half a file.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace platform {
namespace {

// The private-profile read returns size-2 (or size-1) when the buffer was too small.
std::string readProfile(const char* section, const char* key, const char* defaultValue,
                        const std::string& path, bool isList) {
  std::vector<char> buffer(1024);
  for (;;) {
    const DWORD length = GetPrivateProfileStringA(section, key, defaultValue, buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), path.c_str());
    const DWORD tooSmall = static_cast<DWORD>(buffer.size()) - (isList ? 2 : 1);
    if (length < tooSmall || buffer.size() >= (1u << 24)) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 4);
  }
}

// The system's lookup finds a commented-out line such as ";Driver1=x" under the key
// ";Driver1"; a comment must never read as a setting.
bool isCommentKey(const std::string& key) {
  const auto first = key.find_first_not_of(" \t");
  return first != std::string::npos && key[first] == ';';
}

std::string singleLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Applies one private-profile write to a copy of the file and moves the copy into place.
bool writeThroughCopy(const std::string& path, const char* section, const char* key,
                      const char* value) {
  static long counter = 0;
  const std::string copy = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(InterlockedIncrement(&counter));
  if (fileExists(path)) {
    if (!CopyFileA(path.c_str(), copy.c_str(), TRUE)) return false;
  }
  bool ok = WritePrivateProfileStringA(section, key, value, copy.c_str()) != 0;
  // The call caches; flushing makes sure the copy is complete before the move.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, copy.c_str());
  if (ok && fileExists(copy)) {
    ok = MoveFileExA(copy.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) {
    // The copy took over the attributes of a read-only original; it could not be deleted.
    SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(copy.c_str());
  }
  return ok;
}

}  // namespace

// The system keeps its own copy of a file it reads often; there is nothing to add.
ProfileReadScope::ProfileReadScope() = default;
ProfileReadScope::~ProfileReadScope() = default;

std::string resolveProfilePath(const std::string& file) {
  const bool hasFolder =
      file.find_first_of("/\\") != std::string::npos || (file.size() >= 2 && file[1] == ':');
  return hasFolder ? file : joinPath(windowsDirectory(), file);
}

int getProfileInt(const std::string& file, const std::string& section, const std::string& key,
                  int defaultValue) {
  // Read as text and converted here, so that the integer rule is the one of every backend.
  static const char kMissing[] = "\x01quen-missing\x01";
  const std::string value = getProfileString(file, section, key, kMissing);
  return value == kMissing ? defaultValue : profileIntegerValue(value, defaultValue);
}

std::string getProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& defaultValue) {
  if (isCommentKey(key)) return defaultValue;
  // A default that is itself a sentinel tells a missing key from an empty one.
  static const char kMissing[] = "\x01quen-missing\x01";
  const std::string value =
      readProfile(section.c_str(), key.c_str(), kMissing, resolveProfilePath(file), false);
  return value == kMissing ? defaultValue : value;
}

bool writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  if (section.empty() || key.empty()) return false;
  return writeThroughCopy(resolveProfilePath(file), singleLine(section).c_str(),
                          singleLine(key).c_str(), singleLine(value).c_str());
}

bool deleteProfileKey(const std::string& file, const std::string& section, const std::string& key) {
  const std::string path = resolveProfilePath(file);
  if (!fileExists(path)) return true;
  return writeThroughCopy(path, section.c_str(), key.c_str(), nullptr);
}

bool deleteProfileSection(const std::string& file, const std::string& section) {
  const std::string path = resolveProfilePath(file);
  if (!fileExists(path)) return true;
  return writeThroughCopy(path, section.c_str(), nullptr, nullptr);
}

std::vector<std::string> getProfileKeys(const std::string& file, const std::string& section) {
  const std::string list =
      readProfile(section.c_str(), nullptr, "", resolveProfilePath(file), true);
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (start < list.size()) {
    const auto end = list.find('\0', start);
    const std::string key =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!key.empty()) keys.push_back(key);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return keys;
}

}  // namespace platform
