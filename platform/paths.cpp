// What both systems' folder code shares.
#include "platform/paths.h"

namespace platform {

namespace {
#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Both characters count on either platform, so a Windows-style folder ending in a backslash gains
// no second separator on POSIX.
bool isSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  // These returns also keep back() and front() off empty strings, which would be undefined.
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  const bool folderEnds = isSeparator(folder.back());
  const bool nameStarts = isSeparator(name.front());
  // Drops one of the two separators: "a/" and "/b" give "a/b".
  if (folderEnds && nameStarts) return folder + name.substr(1);
  if (folderEnds || nameStarts) return folder + name;
  return folder + kSeparator + name;
}

}  // namespace platform
