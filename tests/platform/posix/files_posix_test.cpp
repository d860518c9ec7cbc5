// Files on POSIX, beyond the contract both backends share: clearing the read-only mode, atomic
// writes on a full disk, and 64-bit free space.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>
#include <type_traits>

#include "platform/files.h"
#include "tests/platform/file_text.h"
#include "tests/platform/temp_folder.h"

namespace {

using platform_test::TempFolder;
using platform_test_files::fileText;

TEST(PosixFilesTest, ClearAttributesMakesAReadOnlyFileWritable) {
  TempFolder folder;
  const std::string path = folder / "ro.txt";
  ASSERT_TRUE(platform::writeFileAtomically(path, "x", 1));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(platform::clearAttributes(path));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IWUSR);
  EXPECT_FALSE(platform::clearAttributes(folder / "missing"));
}

TEST(PosixFilesTest, AtomicWriteKeepsTheOldFileWhenTheDiskFills) {
  TempFolder folder;
  const std::string path = folder / "calibration.dat";
  ASSERT_TRUE(platform::writeFileAtomically(path, "old contents", 12));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string big(4096, 'n');

  const bool written = platform_test::onAFullDisk(
      1024, [&] { return platform::writeFileAtomically(path, big.data(), big.size()); });

  EXPECT_FALSE(written);
  EXPECT_EQ(fileText(path), "old contents");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no temporary file may be left";

  ASSERT_TRUE(platform::writeFileAtomically(path, big.data(), big.size()));
  EXPECT_EQ(fileText(path), big);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  EXPECT_FALSE(platform::writeFileAtomically(folder / "no/such/folder/x", "x", 1));
}

TEST(PosixFilesTest, FreeSpaceIsSixtyFourBit) {
  static_assert(std::is_same_v<decltype(platform::freeSpace("")), int64_t>);
  TempFolder folder;
  struct statvfs facts {};
  ASSERT_EQ(::statvfs(folder.path().c_str(), &facts), 0);
  const auto expected = static_cast<int64_t>(facts.f_bavail) * static_cast<int64_t>(facts.f_frsize);
  const int64_t measured = platform::freeSpace(folder.path());
  // Other processes write meanwhile, so the figures may differ a little; a 32-bit truncation
  // would be off by a multiple of 4 GiB.
  constexpr double kSlack = 1024.0 * 1024 * 1024;
  EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(expected), kSlack);
  // A file that does not exist yet is measured by its folder.
  EXPECT_NEAR(static_cast<double>(platform::freeSpace(folder / "future.bmp")),
              static_cast<double>(expected), kSlack);
}

}  // namespace
