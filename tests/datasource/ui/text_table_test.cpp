// The interface texts: every cell present, quoted rows exact, and each column convertible to
// its code page.
#include "datasource/ui/text_table.h"

#include <gtest/gtest.h>

#include "datasource/ui/code_page.h"

namespace dunmere {
namespace {

TEST(TextTable, EveryCellOfEveryLanguageIsFilled) {
  // Both bounds are inclusive: ids 1210 to 1218 stand for the nine languages, while rows count
  // from 0 up to but excluding kTextTableRows.
  for (int id = kLanguageIdFirst; id <= kLanguageIdLast; ++id)
    for (int row = 0; row < kTextTableRows; ++row)
      EXPECT_FALSE(TextTable::text(row, id).empty()) << "row " << row << " language " << id;
}

TEST(TextTable, CustomSettingsTitleInAllLanguages) {
  const char* expected[] = {"Custom Settings",
                            "Configuration par l’utilisateur",
                            "Configuración Personalizada",
                            "Impostazione personalizzata",
                            "Benutzer-Einstellung",
                            "自行設定掃瞄參數",
                            "定制设置",
                            "カスタム設定",
                            "Persoonlijke instellingen"};
  // Entries are matched by position, so the array must keep id order and hold kLanguageCount
  // strings: i = 4 asks for id 1214 and expects the German title.
  for (int i = 0; i < kLanguageCount; ++i)
    EXPECT_EQ(TextTable::text(34, kLanguageIdFirst + i), expected[i]);
}

TEST(TextTable, IdsOutsideTheNineLanguagesReadAsEnglish) {
  // 1209 and 1219 are the ids just below and just above the valid range, which catches an
  // off-by-one in either bound.
  EXPECT_EQ(TextTable::text(21, 1209), "Cancel");
  EXPECT_EQ(TextTable::text(21, 1219), "Cancel");
  EXPECT_EQ(TextTable::text(21, 0), "Cancel");
  // A row outside the table gives an empty string even for a valid language. Since every real row
  // is filled, this fails once the table grows to include row 67.
  EXPECT_EQ(TextTable::text(67, 1210), "");
  EXPECT_EQ(TextTable::text(-1, 1210), "");
}

TEST(TextTable, EveryColumnConvertsToItsCodePageWithoutLoss) {
  for (int id = kLanguageIdFirst; id <= kLanguageIdLast; ++id)
    for (int row = 0; row < kTextTableRows; ++row) {
      const std::string converted = TextTable::textInCodePage(row, id);
      // A character the code page lacks is converted to '?', so finding one means loss. The check
      // also forbids a genuine question mark in any interface text.
      EXPECT_EQ(converted.find('?'), std::string::npos) << "row " << row << " language " << id;
    }
}

TEST(TextTable, CodePageBytesOfKnownTexts) {
  // Windows-1252: the typographic apostrophe is 0x92, é is 0xE9.
  EXPECT_EQ(TextTable::textInCodePage(34, 1211), "Configuration par l\x92utilisateur");
  // Big5 名片 / GB2312 定制 / Shift-JIS half-width katakana are single bytes.
  EXPECT_EQ(toCodePage("定制设置", CodePage::kGb2312), "\xB6\xA8\xD6\xC6\xC9\xE8\xD6\xC3");
  // Five half-width characters take one byte each. The full-width グ takes two, 0x83 0x4F, and the
  // second is written as the letter O.
  EXPECT_EQ(toCodePage(TextTable::cleanButtonText(1217), CodePage::kShiftJis),
            "\xB8\xD8\xB0\xC6\xDD\x83O");
  EXPECT_EQ(toCodePage(TextTable::calibrateButtonText(1215), CodePage::kBig5), "\xAE\xD5\xA5\xBF");
  // Ω has no place in Windows-1252 and becomes a single '?', while the x after it is kept.
  EXPECT_EQ(toCodePage("Ωx", CodePage::kWindows1252), "?x");
}

TEST(TextTable, LanguageChosenButtonTextsAndSensorLine) {
  EXPECT_EQ(TextTable::calibrateButtonText(1217), "初期設定");
  EXPECT_EQ(TextTable::cleanButtonText(1217), "ｸﾘｰﾆﾝグ");
  EXPECT_EQ(TextTable::calibrateButtonText(1212), "C&alibrate");
  // Leading spaces and the spacing around the equals sign differ between languages, so the whole
  // line is compared.
  EXPECT_EQ(TextTable::paperSensorLine(1210, 1), "  Paper sensor=1");
  EXPECT_EQ(TextTable::paperSensorLine(1216, 0), "  纸张感应 = 0");
  EXPECT_EQ(TextTable::paperSensorLine(1218, 3), "Papiersensor = 3");
}

}  // namespace
}  // namespace dunmere
