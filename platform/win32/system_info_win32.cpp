// System facts on Windows: the default language and a module's version resource.
#include <windows.h>

#include <vector>

#include "platform/system_info.h"

namespace platform {

uint16_t systemDefaultLanguageId() { return GetSystemDefaultLangID(); }

// Three steps, each needing the one before: size of the resource, the resource itself, then its
// fixed block. A failed step returns the version with `present` not set here.
FileVersion fileVersion(const std::string& path) {
  FileVersion version;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return version;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return version;
  // Will point into `data`, so it must not be used after that vector goes.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return version;
  }
  // Each DWORD packs two 16-bit numbers: dwFileVersionMS 0x00020005 gives major 2, minor 5.
  version.major = HIWORD(info->dwFileVersionMS);
  version.minor = LOWORD(info->dwFileVersionMS);
  version.build = HIWORD(info->dwFileVersionLS);
  version.revision = LOWORD(info->dwFileVersionLS);
  version.present = true;
  return version;
}

}  // namespace platform
