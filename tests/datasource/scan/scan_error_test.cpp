// Messages of the scan error codes in the stored language.
#include "datasource/scan/scan_error.h"

#include <gtest/gtest.h>

#include "datasource/ui/text_table.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/platform/temp_folder.h"

namespace {

// Checks the answer and text given for scan error codes, using a settings file below a temporary
// folder. The fixture's members point QUEN_SYSTEM_ROOT there before SetUp creates the Windows
// folder. A test then stores a language if it needs one, asks for a code and compares the result.
class ScanErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::createDirectories(platform::windowsDirectory()); }
  // Must stay declared before root_, because members are built in declaration order and root_
  // takes its path from this folder.
  platform_test::TempFolder folder_;
  platform_test::ScopedEnvironment root_{"QUEN_SYSTEM_ROOT", (folder_ / "c").c_str()};
  const std::string settings_ = "Ostrel.INI";
};

TEST_F(ScanErrorTest, CodesShareMessagesAsTheTableSays) {
  std::string zero, one, two;
  EXPECT_EQ(dunmere::GetScanErrorCode(0, zero, settings_), 1);
  dunmere::GetScanErrorCode(1, one, settings_);
  dunmere::GetScanErrorCode(2, two, settings_);
  EXPECT_EQ(zero, two);
  EXPECT_EQ(one, two);
  // A search limited to position 0 makes this a prefix check; codes 1 and 2 are covered by the
  // equalities above.
  EXPECT_EQ(zero.rfind("Scanning is aborted due to scanner either not powered on", 0), 0u);
  const std::pair<int, const char*> cases[] = {
      {3, "Scanning is aborted due to paper not feed properly!"},
      {4, "Scanning is aborted by user!"},
      {5, "Scanning is aborted due to no paper detected!"},
      {6, "Scanning is aborted due to paper jammed!"},
      {7, "Scanning is aborted due to out of disk space or disk damaged!"},
      {8, "Scanning is aborted due to I/O port busy!"},
      {9, "Scanning is aborted due to out of memory!"},
  };
  for (const auto& [code, text] : cases) {
    std::string message;
    EXPECT_EQ(dunmere::GetScanErrorCode(code, message, settings_), 1);
    EXPECT_EQ(message, text) << code;
  }
}

TEST_F(ScanErrorTest, SuccessLeavesTheTextAndNegativeCodesAreCodingErrors) {
  std::string text = "untouched";
  EXPECT_EQ(dunmere::GetScanErrorCode(12, text, settings_), 0);
  EXPECT_EQ(dunmere::GetScanErrorCode(10, text, settings_), 0);
  EXPECT_EQ(text, "untouched");
  platform::writeProfileString(settings_, "MAIN", "Language", "1217");
  // Unlike 10 and 12, a negative code answers 1 and overwrites the text, here with a fixed string
  // although a language is stored.
  EXPECT_EQ(dunmere::GetScanErrorCode(-3, text, settings_), 1);
  EXPECT_EQ(text, "coding error GetScanErrorCode()");
}

TEST_F(ScanErrorTest, StoredLanguageChoosesTheText) {
  platform::writeProfileString(settings_, "MAIN", "Language", "1214");
  std::string text;
  dunmere::GetScanErrorCode(4, text, settings_);
  // Code 4 maps to table entry 7. The inequality below shows that the stored language, not the
  // English text, was used.
  EXPECT_EQ(text, dunmere::TextTable::text(7, 1214));
  EXPECT_NE(text, "Scanning is aborted by user!");
}

}  // namespace
