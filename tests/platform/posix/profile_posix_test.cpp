// Profile (INI) files on POSIX, beyond the contract both backends share: the Windows directory
// under QUEN_SYSTEM_ROOT, the exact layout this backend's own writer keeps, and failed writes
// (a folder without write permission, a full disk) that leave the old file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/platform/file_text.h"
#include "tests/platform/temp_folder.h"

namespace {

using platform_test::ScopedEnvironment;
using platform_test::TempFolder;
using platform_test_files::fileText;

void writeAll(const std::string& path, const std::string& contents) {
  ASSERT_TRUE(platform::writeFileAtomically(path, contents.data(), contents.size())) << path;
}

class PosixProfileTest : public ::testing::Test {
 protected:
  TempFolder root_;
  ScopedEnvironment systemRoot_{"QUEN_SYSTEM_ROOT", root_.path().c_str()};
};

TEST_F(PosixProfileTest, BareNameLivesInTheWindowsDirectory) {
  EXPECT_EQ(platform::resolveProfilePath("Ostrel.INI"), root_.path() + "/windows/Ostrel.INI");
  ASSERT_TRUE(platform::writeProfileString("Ostrel.INI", "MAIN", "Language", "1211"));
  EXPECT_EQ(fileText(root_ / "windows/Ostrel.INI"), "[MAIN]\r\nLanguage=1211\r\n");
  EXPECT_EQ(platform::getProfileInt("Ostrel.INI", "main", "language", 0), 1211);
  // A Windows path names the same file.
  EXPECT_EQ(platform::getProfileInt("C:\\WINDOWS\\ostrel.ini", "MAIN", "Language", 0), 1211);
}

TEST_F(PosixProfileTest, WriteChangesOnlyTheFirstMatch) {
  const std::string path = root_ / "dup.ini";
  writeAll(path, "[S]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n");
  ASSERT_TRUE(platform::writeProfileString(path, "S", "K", "9"));
  EXPECT_EQ(fileText(path), "[S]\r\nk=9\r\nk=2\r\n[s]\r\nk=3\r\n");
}

TEST_F(PosixProfileTest, DeletesRemoveExactlyTheirLines) {
  const std::string path = root_ / "delete.ini";
  writeAll(path, "[A]\nx=1\ny=2\n[B]\nz=3\n");
  EXPECT_TRUE(platform::deleteProfileKey(path, "a", "X"));
  EXPECT_TRUE(platform::deleteProfileKey(path, "a", "missing"));
  EXPECT_TRUE(platform::deleteProfileSection(path, "b"));
  EXPECT_EQ(fileText(path), "[A]\ny=2\n");
}

// Inside a read scope the file is read once, but never out of date: whoever changes it.
TEST_F(PosixProfileTest, ReadScopeSeesEveryChange) {
  const std::string path = root_ / "scope.ini";
  const platform::ProfileReadScope scope;
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 5);
  writeAll(path, "[S]\nk=1\n");
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 1);
  ASSERT_TRUE(platform::writeProfileString(path, "S", "k", "2"));
  EXPECT_EQ(platform::getProfileInt(path, "s", "K", 5), 2);
  {
    std::ofstream inPlace(path, std::ios::trunc);
    inPlace << "[S]\nk=33\n";
  }
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 33);
  std::filesystem::remove(path);
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 5);
  EXPECT_TRUE(platform::getProfileKeys(path, "S").empty());
}

TEST_F(PosixProfileTest, FailedWriteLeavesTheOldFile) {
  const std::string original = "[S]\r\nkeep=1\r\n";
  // A folder we may not write to.
  const std::string folder = root_ / "locked";
  ASSERT_TRUE(platform::createDirectories(folder));
  const std::string locked = folder + "/settings.ini";
  writeAll(locked, original);
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_FALSE(platform::writeProfileString(locked, "S", "keep", "2"));
    EXPECT_EQ(fileText(locked), original);
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);

  // A full disk, even for root: the file-size limit stops the write part way.
  const std::string path = root_ / "full.ini";
  writeAll(path, original);
  const bool written = platform_test::onAFullDisk(
      64, [&] { return platform::writeProfileString(path, "S", "long", std::string(200, 'v')); });
  EXPECT_FALSE(written);
  EXPECT_EQ(fileText(path), original);
  for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
