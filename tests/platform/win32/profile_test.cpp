// Profile (INI) files on Windows, beyond the contract both backends share: the Windows
// directory of bare names, and failed writes (a held file, a read-only file, a missing folder)
// that leave the old file and no temporary file behind.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

using platform_win32_test::ExclusiveHandle;
using platform_win32_test::fileText;
using platform_win32_test::TempFolder;
using platform_win32_test::writeText;

bool readOnlyIsIgnored(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

TEST(Win32ProfileTest, BareNameLivesInTheWindowsDirectory) {
  const std::string name = "quen-platform-test-" + std::to_string(GetCurrentProcessId()) + ".ini";
  const std::string inWindows = platform::windowsDirectory() + "\\" + name;
  EXPECT_EQ(platform::resolveProfilePath(name), inWindows);
  EXPECT_EQ(platform::resolveProfilePath("C:\\x.ini"), "C:\\x.ini");
  EXPECT_EQ(platform::resolveProfilePath("sub\\x.ini"), "sub\\x.ini");
  ASSERT_TRUE(platform::writeProfileString(name, "MAIN", "Language", "1211"));
  EXPECT_EQ(platform::getProfileInt(inWindows, "main", "language", 0), 1211);
  EXPECT_EQ(platform::getProfileInt(name, "MAIN", "Language", 0), 1211);
  EXPECT_TRUE(platform::deleteFile(inWindows));
}

TEST(Win32ProfileTest, FailedWriteLeavesTheOldFile) {
  TempFolder folder;
  const std::string original = "[S]\r\nkeep=1\r\n";

  // Another program holds the file and lets nobody replace it.
  const std::string held = folder / "held.ini";
  writeText(held, original);
  {
    ExclusiveHandle holder(held);
    ASSERT_TRUE(holder.valid());
    EXPECT_FALSE(platform::writeProfileString(held, "S", "keep", "2"));
    EXPECT_FALSE(platform::deleteProfileKey(held, "S", "keep"));
  }
  EXPECT_EQ(fileText(held), original);

  // A read-only file is not written, and the copy made for the write (read-only as well) does
  // not stay behind. Wine run by root ignores the read-only mark; then there is nothing to see.
  const std::string readOnly = folder / "readonly.ini";
  writeText(readOnly, original);
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  if (!readOnlyIsIgnored(readOnly)) {
    EXPECT_FALSE(platform::writeProfileString(readOnly, "S", "keep", "2"));
    EXPECT_EQ(fileText(readOnly), original);
  }

  // A folder that does not exist.
  EXPECT_FALSE(platform::writeProfileString(folder / "no\\such\\x.ini", "S", "k", "v"));

  EXPECT_EQ(folder.listing(), "held.ini;readonly.ini;") << "no temporary file may be left";
}

}  // namespace
