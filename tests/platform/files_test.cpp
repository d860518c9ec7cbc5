// Files: handles, whole-file operations, atomic writes and 64-bit free space.
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/files.h"
#include "temp_folder.h"

namespace {

using platform_test::TempFolder;

std::string contentsOf(const std::string& path) {
  std::string contents;
  EXPECT_TRUE(platform::readWholeFile(path, contents)) << path;
  return contents;
}

TEST(FilesTest, HandleReadsWritesSeeksAndSetsLength) {
  TempFolder folder;
  const std::string path = folder / "data.bin";
  EXPECT_EQ(platform::File::open(path, platform::File::Mode::OpenExisting), nullptr);
  {
    auto file = platform::File::open(path, platform::File::Mode::CreateAlways);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("hello world", 11), 11);
    EXPECT_EQ(file->seek(6, platform::File::Origin::Begin), 6);
    char buffer[8] = {};
    EXPECT_EQ(file->read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(file->seek(-5, platform::File::Origin::End), 6);
    EXPECT_TRUE(file->setLength(5));
    EXPECT_EQ(file->length(), 5);
    EXPECT_TRUE(file->flush());
  }
  EXPECT_EQ(platform::fileLength(path), 5);
  EXPECT_EQ(contentsOf(path), "hello");
  {
    auto file = platform::File::open(path, platform::File::Mode::ReadOnly);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("x", 1), -1);
  }
  {
    auto file = platform::File::open(path, platform::File::Mode::OpenAlways);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->length(), 5);  // not truncated
  }
  EXPECT_EQ(platform::File::open(folder.path(), platform::File::Mode::ReadOnly), nullptr);
}

TEST(FilesTest, RenameReplacesAndCopyHonoursFailIfExists) {
  TempFolder folder;
  const std::string a = folder / "a.txt";
  const std::string b = folder / "b.txt";
  ASSERT_TRUE(platform::writeFileAtomically(a, "first", 5));
  ASSERT_TRUE(platform::writeFileAtomically(b, "second", 6));
  EXPECT_TRUE(platform::renameFile(a, b));
  EXPECT_FALSE(platform::fileExists(a));
  EXPECT_EQ(contentsOf(b), "first");

  EXPECT_TRUE(platform::copyFile(b, a, true));
  EXPECT_EQ(contentsOf(a), "first");
  ASSERT_TRUE(platform::writeFileAtomically(b, "changed", 7));
  EXPECT_FALSE(platform::copyFile(b, a, true));
  EXPECT_EQ(contentsOf(a), "first");
  EXPECT_TRUE(platform::copyFile(b, a, false));
  EXPECT_EQ(contentsOf(a), "changed");
  EXPECT_FALSE(platform::copyFile(folder / "missing", a, false));

  EXPECT_TRUE(platform::deleteFile(a));
  EXPECT_FALSE(platform::deleteFile(a));
  EXPECT_EQ(platform::fileLength(a), -1);
  EXPECT_EQ(platform::modificationTime(a), -1);
  EXPECT_GT(platform::modificationTime(b), 1600000000);
}

TEST(FilesTest, ClearAttributesMakesAReadOnlyFileWritable) {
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

TEST(FilesTest, AtomicWriteKeepsTheOldFileWhenTheDiskFills) {
  TempFolder folder;
  const std::string path = folder / "calibration.dat";
  ASSERT_TRUE(platform::writeFileAtomically(path, "old contents", 12));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string big(4096, 'n');

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = platform::writeFileAtomically(path, big.data(), big.size());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(contentsOf(path), "old contents");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no temporary file may be left";

  ASSERT_TRUE(platform::writeFileAtomically(path, big.data(), big.size()));
  EXPECT_EQ(contentsOf(path), big);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  EXPECT_FALSE(platform::writeFileAtomically(folder / "no/such/folder/x", "x", 1));
}

TEST(FilesTest, FreeSpaceIsSixtyFourBit) {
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
