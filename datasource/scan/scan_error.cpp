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

namespace {

// Cuts at the last slash or backslash, so "/scans/a.bmp" gives "/scans". A bare file name gives
// ".", the current folder, and a separator in first position is kept, so "/a.bmp" gives "/" and
// not an empty name in the message.
std::string folderOf(const std::string& fileName) {
  const std::size_t at = fileName.find_last_of("/\\");
  if (at == std::string::npos) return ".";
  return at == 0 ? fileName.substr(0, 1) : fileName.substr(0, at);
}

}  // namespace

std::string pageFileFailureText(platform::FileError error, const std::string& fileName,
                                const std::string& settingsFile) {
  const std::string lead = "Scanning is aborted: ";
  switch (error) {
    case platform::FileError::Permission:
      return lead + "there is no permission to write in the folder " + folderOf(fileName) +
             ". Choose another folder, or ask for write access to it.";
    case platform::FileError::Missing:
      return lead + "the folder " + folderOf(fileName) + " does not exist.";
    case platform::FileError::IsFolder:
      return lead + fileName + " is a folder, not a file.";
    case platform::FileError::NameTooLong:
      return lead + "the name of the folder " + folderOf(fileName) +
             " is too long to make the page file there. Choose a folder with a shorter name.";
    case platform::FileError::Exists:
    case platform::FileError::Other:
      return lead + "the page file " + fileName + " could not be written (" +
             platform::describeFileError(error) + ").";
    // These two leave the switch to share the interface's own disk-error text below, while the
    // cases above return an English sentence built here.
    case platform::FileError::None:
    case platform::FileError::DiskFull:
      break;
  }
  // Code 7 lies in the failure range, so the call always fills text and its answer can be dropped.
  std::string text;
  (void)GetScanErrorCode(kScanDiskError, text, settingsFile);
  return text;
}

int storedLanguageId(const std::string& settingsFile) {
  return platform::getProfileInt(settingsFile, "MAIN", "Language", kLanguageIdFirst);
}

int GetScanErrorCode(int code, std::string& text, const std::string& settingsFile) {
  const int language = storedLanguageId(settingsFile);
  // This test and the next must both come before the table lookup: they leave only 0..9, the valid
  // indexes of kMessageOfCode. Code numbers and message numbers differ, for example code 4 picks
  // message 7 and code 5 picks message 6.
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
