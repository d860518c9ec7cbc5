// Files on POSIX, beyond the contract both backends share: clearing the read-only mode, atomic
// writes on a full disk, and 64-bit free space.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/files.h"
#include "platform/paths.h"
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

// A planted link at the name a new file is to get is never written through, whether it points
// at someone's file or at a name that does not exist yet.
TEST(PosixFilesTest, CreateNewNeverWritesThroughAPlantedLink) {
  TempFolder folder;
  const std::string victim = folder / "victim.txt";
  ASSERT_TRUE(platform::writeFileAtomically(victim, "precious", 8));
  const std::string dangling = folder / "not-yet-there.txt";
  for (const std::string& target : {victim, dangling}) {
    SCOPED_TRACE(target);
    const std::string link = folder / "page.bmp";
    std::filesystem::remove(link);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(platform::File::open(link, platform::File::Mode::CreateNew), nullptr);
    EXPECT_EQ(platform::lastFileError(), platform::FileError::Exists);
  }
  EXPECT_EQ(fileText(victim), "precious");
  EXPECT_FALSE(std::filesystem::exists(dangling));
}

TEST(PosixFilesTest, TemporaryFilesAreFreshPrivateAndUnguessable) {
  TempFolder folder;
  std::string first, second;
  auto a = platform::createTemporaryFile(folder.path(), "page-", ".bmp", first);
  auto b = platform::createTemporaryFile(folder.path(), "page-", ".bmp", second);
  ASSERT_TRUE(a && b);
  EXPECT_NE(first, second);
  // prefix + 16 hexadecimal digits + suffix.
  const std::string name = std::filesystem::path(first).filename().string();
  EXPECT_EQ(name.size(), 5u + 16u + 4u) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 5), 21u) << name;
  struct stat info {};
  ASSERT_EQ(::lstat(first.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);
  // Without a folder: the user's temporary folder.
  platform_test::ScopedEnvironment tmpdir("TMPDIR", folder.path().c_str());
  std::string third;
  ASSERT_TRUE(platform::createTemporaryFile("", "t-", "", third));
  EXPECT_EQ(std::filesystem::path(third).parent_path().string(), folder.path());
  // A folder that cannot take files says why.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
  std::string refused;
  if (::geteuid() != 0) {
    EXPECT_EQ(platform::createTemporaryFile(folder.path(), "x-", "", refused), nullptr);
    EXPECT_EQ(platform::lastFileError(), platform::FileError::Permission);
  }
  EXPECT_EQ(platform::createTemporaryFile(folder / "missing", "x-", "", refused), nullptr);
  EXPECT_EQ(platform::lastFileError(), platform::FileError::Missing);
}

// The process's umask as the kernel reports it, read without changing it; -1 when unknown.
int umaskOfProcess() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<int>(std::stoul(line.substr(6), nullptr, 8));
  }
  return -1;
}

// The umask belongs to the host and all its threads: making the user's private folders (and
// their missing parents, each for the user alone whatever the umask) never changes it, not
// even for a moment, as another thread watching it would see.
TEST(PosixFilesTest, PrivateFoldersLeaveTheUmaskAlone) {
  TempFolder folder;
  platform_test::ScopedEnvironment root("QUEN_SYSTEM_ROOT", nullptr);
  const mode_t hosts = ::umask(002);
  if (umaskOfProcess() != 002) {
    ::umask(hosts);
    GTEST_SKIP() << "the kernel does not report the umask";
  }
  std::atomic<bool> stop{false};
  std::atomic<int> other{-1};
  std::thread watcher([&] {
    while (!stop.load()) {
      const int now = umaskOfProcess();
      if (now != 002) other.store(now);
    }
  });
  for (int i = 0; i < 200 && other.load() < 0; ++i) {
    const std::string data = folder / ("data" + std::to_string(i) + "/share");
    platform_test::ScopedEnvironment home("XDG_DATA_HOME", data.c_str());
    const std::string made = platform::userDataFolder();
    ASSERT_EQ(made, data + "/quen");
    for (const std::string& part : {made, data}) {
      struct stat info {};
      ASSERT_EQ(::stat(part.c_str(), &info), 0) << part;
      EXPECT_EQ(info.st_mode & 0777, 0700u) << part;
    }
  }
  stop.store(true);
  watcher.join();
  EXPECT_EQ(other.load(), -1) << "the umask was changed to " << std::oct << other.load();
  EXPECT_EQ(::umask(hosts), 002);
}

// The user's own folder: under the folder standing for drive C: when one is named, else under
// the user's data folder; made for its user alone.
TEST(PosixFilesTest, UserDataFolderIsTheUsersOwn) {
  TempFolder folder;
  {
    platform_test::ScopedEnvironment root("QUEN_SYSTEM_ROOT", (folder / "c").c_str());
    const std::string made = platform::userDataFolder();
    EXPECT_EQ(made.rfind(folder / "c/users/", 0), 0u) << made;
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
  }
  platform_test::ScopedEnvironment root("QUEN_SYSTEM_ROOT", nullptr);
  platform_test::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").c_str());
  EXPECT_EQ(platform::userDataFolder(), folder / "data/quen");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "data/quen"));
  // A folder at that name that someone else owns (as a name planted in a shared folder would
  // be) is not the user's: nothing is kept there. Root makes one for another user; anyone else
  // links to the shared /tmp.
  std::filesystem::create_directories(folder / "shared");
  const std::string planted = folder / "shared/quen";
  if (::geteuid() == 0) {
    std::filesystem::create_directory(planted);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  } else {
    std::filesystem::create_directory_symlink("/tmp", planted);
  }
  platform_test::ScopedEnvironment shared("XDG_DATA_HOME", (folder / "shared").c_str());
  EXPECT_EQ(platform::userDataFolder(), "");
}
