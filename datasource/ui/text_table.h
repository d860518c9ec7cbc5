// The interface texts: 67 messages in nine languages, chosen by the language id (1210 English
// .. 1218 Dutch) that the data source's settings file stores.
#pragma once

#include <string>

namespace dunmere {

inline constexpr int kLanguageIdFirst = 1210;  // English
inline constexpr int kLanguageIdLast = 1218;   // Dutch
inline constexpr int kLanguageCount = 9;
inline constexpr int kTextTableRows = 67;

class TextTable {
 public:
  // UTF-8 text of message 0..66 in the language; an id outside 1210..1218 reads as English and
  // an unknown message as the empty text.
  static const std::string& text(int message, int languageId);
  // The same text converted to the code page of the language's column (Windows-1252, Big5,
  // GB2312 or Shift-JIS), for interfaces that take 8-bit text.
  static std::string textInCodePage(int message, int languageId);

  // Column of a language id: 0..8; ids outside 1210..1218 read as English (0).
  static int languageIndex(int languageId);

  // Texts that the windows choose by language id in their own code rather than through the
  // table (UTF-8): the calibration dialog's two buttons and the paper-sensor status line.
  static std::string calibrateButtonText(int languageId);
  static std::string cleanButtonText(int languageId);
  static std::string paperSensorLine(int languageId, int value);
};

}  // namespace dunmere
