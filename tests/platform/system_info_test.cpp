// The language identifier from the locale settings and the version stamped into a file.
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "temp_folder.h"

// Checks how locale variables become a Windows language identifier and how a four-part version is
// found in a file's bytes. Scoped variables set up each locale and put the old values back. The
// version lookup runs on small files written here and on the test program itself, which this line
// stamps; StampedProgramReportsItsVersion expects its first and last numbers.
QUEN_STAMP_FILE_VERSION("3.4.5.6");

namespace {

using platform_test::ScopedEnvironment;
using platform_test::TempFolder;

TEST(SystemInfoTest, LanguageIdFromLocale) {
  struct Case {
    const char* lang;
    uint16_t expected;
  };
  // The encoding and modifier are ignored, so "de" and "de_DE.UTF-8@euro" both give 0x0407, but
  // the region counts: zh_TW and zh_CN differ. Unknown locales fall back to US English, 0x0409.
  const Case cases[] = {
      {"ja_JP.UTF-8", 0x0411}, {"de", 0x0407},          {"de_DE.UTF-8@euro", 0x0407},
      {"fr_FR", 0x040C},       {"zh_TW.Big5", 0x0404},  {"zh_CN.GB2312", 0x0804},
      {"en_US.UTF-8", 0x0409}, {"C", 0x0409},           {"POSIX", 0x0409},
      {"xx_YY", 0x0409},       {"ko_KR.UTF-8", 0x0412}, {"it_IT", 0x0410},
  };
  // Values inherited from the caller's environment could otherwise override LANG.
  ScopedEnvironment noOverride("QUEN_LANGID", nullptr);
  ScopedEnvironment noAll("LC_ALL", nullptr);
  ScopedEnvironment noMessages("LC_MESSAGES", nullptr);
  for (const Case& c : cases) {
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(platform::systemDefaultLanguageId(), c.expected) << c.lang;
  }
  ScopedEnvironment lang("LANG", "de_DE");
  {
    ScopedEnvironment all("LC_ALL", "ja_JP");
    EXPECT_EQ(platform::systemDefaultLanguageId(), 0x0411) << "LC_ALL comes before LANG";
  }
  // LANG is still de_DE here, so the result shows that the override wins.
  ScopedEnvironment forced("QUEN_LANGID", "0x0404");
  EXPECT_EQ(platform::systemDefaultLanguageId(), 0x0404);
}

TEST(SystemInfoTest, FileVersionFromTheStampedText) {
  TempFolder folder;
  const std::string path = folder / "Dunmere.ds";
  // Built at run time, so this program's own file holds no second stamp.
  const std::string marker = std::string("QUEN_FILE_") + "VERSION=";
  const std::string contents = std::string(
                                   "\x7F"
                                   "ELF\0\0",
                                   6) +
                               marker + "x.y" + std::string(1, '\0') + marker + "2.1.30.4" +
                               std::string("\0tail", 5);
  ASSERT_TRUE(platform::writeFileAtomically(path, contents.data(), contents.size()));
  const platform::FileVersion version = platform::fileVersion(path);
  EXPECT_TRUE(version.present);
  EXPECT_EQ(version.major, 2);
  EXPECT_EQ(version.minor, 1);
  EXPECT_EQ(version.build, 30);
  EXPECT_EQ(version.revision, 4);

  ASSERT_TRUE(platform::writeFileAtomically(path, "no stamp", 8));
  EXPECT_FALSE(platform::fileVersion(path).present);
  EXPECT_FALSE(platform::fileVersion(folder / "missing").present);
}

TEST(SystemInfoTest, StampedProgramReportsItsVersion) {
  // The address of an object within this program leads to the file it was loaded from.
  const std::string program =
      platform::modulePath(reinterpret_cast<const void*>(&quenFileVersionStamp));
  const platform::FileVersion version = platform::fileVersion(program);
  EXPECT_TRUE(version.present) << program;
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(version.revision, 6);
}

}  // namespace
