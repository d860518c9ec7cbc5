// Folders on Windows: the system's folders, the folder of the program or library holding an
// address, drive roots, joining and creating folders.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

using platform_win32_test::programFolder;
using platform_win32_test::TempFolder;

// Checks the platform layer's path functions against independent answers: Win32 file attributes,
// std::filesystem and the test program's own folder. The empty function declared here is never
// called; only its address is used, as a point inside the program's image that the module test
// turns back into a path, next to the address of an exported symbol in a loaded library. Only the
// last test writes to the disk, inside a temporary folder.
void anchorInProgram() {}

// A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so it must be ruled out
// first; the directory bit alone would count a missing path as a folder.
bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// std::tolower is undefined for negative values, which a plain char can hold for bytes beyond
// ASCII, hence the cast to unsigned char.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(PathsTest, SystemFoldersExistWithoutTrailingSeparator) {
  const std::string windows = platform::windowsDirectory();
  const std::string system = platform::systemDirectory();
  for (const std::string& folder : {windows, system, platform::currentDirectory()}) {
    // More than three characters rules out a bare drive root such as C:\, which ends in a
    // separator and would fail the next check.
    ASSERT_GT(folder.size(), 3u) << folder;
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_TRUE(isFolder(folder)) << folder;
  }
  EXPECT_EQ(lower(system.substr(0, windows.size() + 1)), lower(windows + "\\"));
  EXPECT_TRUE(platform::fileExists(system + "\\kernel32.dll"));
  EXPECT_EQ(platform::currentDirectory(), std::filesystem::current_path().string());
}

TEST(PathsTest, ModuleFoldersOfProgramAndLibrary) {
  const std::string program = platform::modulePath(reinterpret_cast<const void*>(&anchorInProgram));
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(platform::fileExists(program));
  EXPECT_EQ(lower(program.substr(program.find_last_of('\\') + 1)), "platform_win32_test.exe");
  EXPECT_EQ(platform::moduleDirectory(reinterpret_cast<const void*>(&anchorInProgram)),
            programFolder());

  auto library = platform::DynamicLibrary::load(programFolder() + "\\platformwintestlib.dll");
  ASSERT_NE(library, nullptr) << platform::DynamicLibrary::lastError();
  const void* inLibrary = library->symbol("platformTestAnswer");
  ASSERT_NE(inLibrary, nullptr);
  EXPECT_EQ(lower(platform::modulePath(inLibrary)),
            lower(programFolder() + "\\platformwintestlib.dll"));
  // Library and program lie in the same folder, so only the file name compared above shows that
  // the address was traced to the library.
  EXPECT_EQ(platform::moduleDirectory(inLibrary),
            platform::moduleDirectory(reinterpret_cast<const void*>(&anchorInProgram)));

  // Addresses that belong to no module.
  auto onTheHeap = std::make_unique<int>(0);
  EXPECT_EQ(platform::moduleDirectory(onTheHeap.get()), "");
  EXPECT_EQ(platform::modulePath(nullptr), "");
}

TEST(PathsTest, DriveRootsJoinsAndNativePaths) {
  struct RootCase {
    std::string path;
    std::string root;
  };
  // The root keeps the letter's case and ends in a backslash even when the path uses forward
  // slashes; for a network path it is server and share, with the last separator added if absent.
  const RootCase roots[] = {
      {"c:\\quenusb.txt", "c:\\"},
      {"C:\\Windows\\twain_32\\Ostrel\\quenusb.ini", "C:\\"},
      {"D:/images/page.bmp", "D:\\"},
      {"\\\\server\\share\\folder\\file.bmp", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
  };
  for (const RootCase& c : roots) EXPECT_EQ(platform::driveRoot(c.path), c.root) << c.path;
  EXPECT_EQ(platform::driveRoot("relative.bmp"),
            std::filesystem::current_path().string().substr(0, 3));

  struct JoinCase {
    const char* folder;
    const char* name;
    const char* joined;
  };
  // Exactly one separator ends up between the parts, an existing forward slash is kept, and an
  // empty part adds no separator.
  const JoinCase joins[] = {
      {"a", "b", "a\\b"}, {"a\\", "b", "a\\b"}, {"a\\", "\\b", "a\\b"}, {"a/", "b", "a/b"},
      {"", "b", "b"},     {"a", "", "a"},       {"C:\\", "x", "C:\\x"},
  };
  for (const JoinCase& c : joins) {
    EXPECT_EQ(platform::joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
  }
  for (const char* path : {"c:\\quenusb.txt", "twain$74.bmp", "D:/x/y", ""}) {
    EXPECT_EQ(platform::nativePath(path), path);
  }
}

TEST(PathsTest, CreateDirectoriesMakesEveryParent) {
  TempFolder folder;
  const std::string deep = folder / "twain_32\\Ostrel/models\\";
  EXPECT_TRUE(platform::createDirectories(deep));
  EXPECT_TRUE(isFolder(folder / "twain_32\\Ostrel\\models"));
  EXPECT_TRUE(platform::createDirectories(deep)) << "an existing folder is fine";
  ASSERT_TRUE(platform::writeFileAtomically(folder / "file", "x", 1));
  EXPECT_FALSE(platform::createDirectories(folder / "file\\below")) << "a file is in the way";
  EXPECT_FALSE(platform::createDirectories(""));
}

}  // namespace
