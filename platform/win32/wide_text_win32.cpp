// UTF-8 <-> UTF-16 through the system's converters.
#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform::win32 {

// Converts in two passes: the first call, without a buffer, returns the length to allocate, the
// second fills it. The explicit byte count keeps embedded NULs and leaves no terminator to strip.
std::wstring toWide(const std::string& utf8) {
  // The converter rejects a zero length, so empty text is answered here.
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// The same two passes in the other direction, empty on failure.
std::string fromWide(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(),
                      length, nullptr, nullptr);
  return narrow;
}

}  // namespace platform::win32
