// Files on Windows, beyond the contract both backends share: copies of held and read-only files,
// kept modification times, attributes, writes that keep the old file when they fail, and 64-bit
// free space.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "test_support.h"

namespace {

using platform_win32_test::ExclusiveHandle;
using platform_win32_test::fileText;
using platform_win32_test::TempFolder;

TEST(Win32FilesTest, ACopyThatCannotReplaceAHeldFileLeavesNothingBehind) {
  TempFolder folder;
  const std::string a = folder / "a.txt";
  const std::string b = folder / "b.txt";
  ASSERT_TRUE(platform::writeFileAtomically(b, "changed", 7));
  // A copy of a read-only file that cannot take the place of a held target leaves nothing behind.
  ASSERT_TRUE(platform::writeFileAtomically(a, "held", 4));
  ASSERT_TRUE(SetFileAttributesA(b.c_str(), FILE_ATTRIBUTE_READONLY));
  {
    ExclusiveHandle holder(a);
    ASSERT_TRUE(holder.valid());
    EXPECT_FALSE(platform::copyFile(b, a, false));
  }
  EXPECT_EQ(fileText(a), "held");
  EXPECT_EQ(folder.listing(), "a.txt;b.txt;") << "no temporary file may be left";
}

TEST(Win32FilesTest, CopyKeepsTheModificationTime) {
  TempFolder folder;
  const std::string source = folder / "PixOff300.dat";
  ASSERT_TRUE(platform::writeFileAtomically(source, "shading", 7));
  // 2001-09-09 01:46:40 UTC, in 100-ns ticks since 1601.
  constexpr int64_t kSeconds = 1000000000;
  const uint64_t ticks = (static_cast<uint64_t>(kSeconds) + 11644473600ULL) * 10000000ULL;
  FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  {
    HANDLE handle = CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &written));
    CloseHandle(handle);
  }
  EXPECT_EQ(platform::modificationTime(source), kSeconds);
  ASSERT_TRUE(platform::copyFile(source, folder / "copy.dat", false));
  EXPECT_EQ(platform::modificationTime(folder / "copy.dat"), kSeconds);
}

TEST(Win32FilesTest, ClearAttributesMakesAReadOnlyFileWritable) {
  TempFolder folder;
  const std::string path = folder / "ro.txt";
  ASSERT_TRUE(platform::writeFileAtomically(path, "x", 1));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(platform::clearAttributes(path));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            0u);
  EXPECT_NE(platform::File::open(path, platform::File::Mode::OpenExisting), nullptr);
  EXPECT_FALSE(platform::clearAttributes(folder / "missing"));
}

TEST(Win32FilesTest, AtomicWriteKeepsTheOldFileWhenItCannotReplaceIt) {
  TempFolder folder;
  const std::string path = folder / "calibration.dat";
  ASSERT_TRUE(platform::writeFileAtomically(path, "old contents", 12));
  const std::string next(4096, 'n');
  {
    // Another program holds the file open and lets nobody replace it.
    ExclusiveHandle holder(path);
    ASSERT_TRUE(holder.valid());
    EXPECT_FALSE(platform::writeFileAtomically(path, next.data(), next.size()));
  }
  EXPECT_EQ(fileText(path), "old contents");
  EXPECT_EQ(folder.listing(), "calibration.dat;") << "no temporary file may be left";

  ASSERT_TRUE(platform::writeFileAtomically(path, next.data(), next.size()));
  EXPECT_EQ(fileText(path), next);
  ASSERT_TRUE(platform::writeFileAtomically(path, "", 0));
  EXPECT_EQ(platform::fileLength(path), 0);
  EXPECT_FALSE(platform::writeFileAtomically(folder / "no\\such\\folder\\x", "x", 1));
  EXPECT_FALSE(platform::writeFileAtomically("", "x", 1));
  EXPECT_EQ(folder.listing(), "calibration.dat;");
}

TEST(Win32FilesTest, FreeSpaceIsSixtyFourBit) {
  static_assert(std::is_same_v<decltype(platform::freeSpace("")), int64_t>);
  TempFolder folder;
  ULARGE_INTEGER available{};
  ASSERT_TRUE(GetDiskFreeSpaceExA((folder.path() + "\\").c_str(), &available, nullptr, nullptr));
  const auto expected = static_cast<double>(available.QuadPart);
  // Other processes write meanwhile, so the figures may differ a little; a 32-bit truncation
  // would be off by a multiple of 4 GiB.
  constexpr double kSlack = 1024.0 * 1024 * 1024;
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"folder", folder.path()},
      {"folder with separator", folder.path() + "\\"},
      {"file not created yet", folder / "future.bmp"},
      {"drive root", folder.path().substr(0, 3)},
  };
  for (const Case& c : cases) {
    const int64_t measured = platform::freeSpace(c.path);
    EXPECT_GT(measured, 0) << c.name;
    EXPECT_NEAR(static_cast<double>(measured), expected, kSlack) << c.name;
  }
  EXPECT_EQ(platform::freeSpace(folder / "no\\such\\folder\\x"), -1);
}

// A new file of its own never takes a name that is there already, and each temporary name is
// drawn afresh.
TEST(Win32FilesTest, CreateNewRefusesATakenNameAndTemporaryNamesDiffer) {
  TempFolder folder;
  const std::string taken = folder / "page.bmp";
  ASSERT_TRUE(platform::writeFileAtomically(taken, "precious", 8));
  EXPECT_EQ(platform::File::open(taken, platform::File::Mode::CreateNew), nullptr);
  EXPECT_EQ(platform::lastFileError(), platform::FileError::Exists);
  EXPECT_EQ(fileText(taken), "precious");
  std::string first, second;
  ASSERT_TRUE(platform::createTemporaryFile(folder.path(), "page-", ".bmp", first));
  ASSERT_TRUE(platform::createTemporaryFile(folder.path(), "page-", ".bmp", second));
  EXPECT_NE(first, second);
  EXPECT_EQ(platform::fileLength(first), 0);
  EXPECT_EQ(platform::createTemporaryFile(folder / "missing", "x-", "", first), nullptr);
  EXPECT_EQ(platform::lastFileError(), platform::FileError::Missing);
}

}  // namespace
