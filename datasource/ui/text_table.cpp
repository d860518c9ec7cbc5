// Interim text table: the English texts the acquisition shows. The full nine-language table
// replaces this file.
#include "datasource/ui/text_table.h"

#include <array>

namespace dunmere {
namespace {
const std::array<std::string, kTextTableRows>& englishTexts() {
  static const std::array<std::string, kTextTableRows> texts = [] {
    std::array<std::string, kTextTableRows> t{};
    t[2] = "Please insert the item to be scanned into the scanner now.";
    t[4] =
        "Scanning is aborted due to scanner either not powered on or not connected to the PC "
        "properly.\n\nPlease check the hardware and try again.";
    t[5] = "Scanning is aborted due to paper not feed properly!";
    t[6] = "Scanning is aborted due to no paper detected!";
    t[7] = "Scanning is aborted by user!";
    t[8] = "Scanning is aborted due to paper jammed!";
    t[9] = "Scanning is aborted due to out of disk space or disk damaged!";
    t[10] = "Scanning is aborted due to I/O port busy!";
    t[11] = "Scanning is aborted due to out of memory!";
    return t;
  }();
  return texts;
}
}  // namespace

const std::string& TextTable::text(int message, int /*languageId*/) {
  static const std::string empty;
  if (message < 0 || message >= kTextTableRows) return empty;
  return englishTexts()[static_cast<std::size_t>(message)];
}

std::string TextTable::textInCodePage(int message, int languageId) {
  return text(message, languageId);
}

}  // namespace dunmere
