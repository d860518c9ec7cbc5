// Messages of the scan error codes, from the interface-text table.
#include "datasource/scan/scan_error.h"

#include <array>

#include "datasource/twain/debug_trace.h"
#include "datasource/ui/text_table.h"
#include "platform/profile.h"

namespace dunmere {
namespace {
// Text-table message of each failure code 0..9.
constexpr std::array<int, 10> kMessageOfCode = {4, 4, 4, 5, 7, 6, 8, 9, 10, 11};
}  // namespace

int storedLanguageId(const std::string& settingsFile) {
  return platform::getProfileInt(settingsFile, "MAIN", "Language", kLanguageIdFirst);
}

int GetScanErrorCode(int code, std::string& text, const std::string& settingsFile) {
  const int language = storedLanguageId(settingsFile);
  if (code >= kScanSucceeded) return 0;
  if (code < 0) {
    text = "coding error GetScanErrorCode()";
    DebugTrace(text);
    return 1;
  }
  text = TextTable::text(kMessageOfCode[static_cast<std::size_t>(code)], language);
  return 1;
}

}  // namespace dunmere
