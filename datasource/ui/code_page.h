// Conversion of the UTF-8 interface texts to the 8-bit code page of a language's column
// (Windows-1252, Big5, GB2312 or Shift-JIS), for interfaces that take 8-bit text.
#pragma once

#include <string>
#include <string_view>

namespace dunmere {

enum class CodePage { kWindows1252, kBig5, kGb2312, kShiftJis };

// The code page of the texts of a language id (English for ids outside 1210..1218).
CodePage codePageOfLanguage(int languageId);

// Converts UTF-8 text; a character the code page cannot show becomes '?'. Only the characters
// the interface texts use are known to the double-byte code pages.
std::string toCodePage(std::string_view utf8, CodePage codePage);

inline std::string toLanguageCodePage(std::string_view utf8, int languageId) {
  return toCodePage(utf8, codePageOfLanguage(languageId));
}

}  // namespace dunmere
