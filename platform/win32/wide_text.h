// UTF-8 <-> UTF-16 for the wide Windows calls.
#pragma once

#include <string>

namespace platform::win32 {

std::wstring toWide(const std::string& utf8);
std::string fromWide(const std::wstring& utf16);

}  // namespace platform::win32
