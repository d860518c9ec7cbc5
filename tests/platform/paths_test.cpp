// Folders and the mapping of Windows-style paths into the POSIX tree.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "temp_folder.h"

namespace {

using platform_test::ScopedEnvironment;
using platform_test::TempFolder;

// The mapping tests aim the environment at a TempFolder, pass Windows-style paths to nativePath
// and its relatives, and compare the results with paths built from that folder. ScopedEnvironment
// objects are declared after the folder because they take its path. The last test needs no such
// setup: it passes the address of this empty function, which lies in the test program, to find
// that program's own file and folder.
void anchorInProgram() {}

TEST(PathsTest, WindowsStylePathsMapUnderTheSystemRoot) {
  TempFolder base;
  // The root's last part stands for drive C, so other drives become its siblings:
  // D:\images\page.bmp goes to quen/d/images/page.bmp.
  const std::string root = base / "quen/c";
  ScopedEnvironment systemRoot("QUEN_SYSTEM_ROOT", root.c_str());
  struct Case {
    const char* windowsPath;
    std::string expected;
  };
  // A drive without a separator still starts at that drive's root, and a leading backslash without
  // a drive means C. Relative names stay relative with doubled separators merged, while absolute
  // POSIX paths pass unchanged.
  const Case cases[] = {
      {"c:\\quenusb.txt", root + "/quenusb.txt"},
      {"C:/usbgan.txt", root + "/usbgan.txt"},
      {"c:quenusb.txt", root + "/quenusb.txt"},
      {"c:\\", root},
      {"D:\\images\\page.bmp", base / "quen/d/images/page.bmp"},
      {"\\twain_32\\Ostrel\\quenusb.ini", root + "/twain_32/Ostrel/quenusb.ini"},
      {"twain$74.bmp", "twain$74.bmp"},
      {"sub\\dir\\\\x.bmp", "sub/dir/x.bmp"},
      {"/usr/lib/libOstrel.so", "/usr/lib/libOstrel.so"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::nativePath(c.windowsPath), c.expected) << c.windowsPath;
  }
  EXPECT_EQ(platform::windowsDirectory(), root + "/windows");
  EXPECT_EQ(platform::systemDirectory(), root + "/windows/system32");
  // The input is half native, half Windows-style; the root must not be put in front a second time.
  EXPECT_EQ(platform::nativePath(platform::windowsDirectory() + "\\twain_32\\Ostrel\\quenusb.ini"),
            root + "/windows/twain_32/Ostrel/quenusb.ini");
  EXPECT_EQ(platform::driveRoot("c:\\quenusb.txt"), root);
  EXPECT_EQ(platform::driveRoot("d:\\x"), base / "quen/d");
  EXPECT_EQ(platform::driveRoot("/usr/lib"), "/");
}

TEST(PathsTest, DefaultRootFollowsXdgDataHome) {
  TempFolder base;
  // A root already set around the test run could otherwise decide the result in place of
  // XDG_DATA_HOME.
  ScopedEnvironment unsetRoot("QUEN_SYSTEM_ROOT", nullptr);
  ScopedEnvironment dataHome("XDG_DATA_HOME", base.path().c_str());
  EXPECT_EQ(platform::windowsDirectory(), base / "quen/c/windows");
  EXPECT_EQ(platform::nativePath("c:\\quenusb.txt"), base / "quen/c/quenusb.txt");
}

TEST(PathsTest, ExistingFilesAreFoundRegardlessOfCase) {
  TempFolder base;
  ScopedEnvironment systemRoot("QUEN_SYSTEM_ROOT", base.path().c_str());
  // This root does not end in a drive folder, so c: maps straight to the base. The spelling
  // created here is the one later lookups must return.
  ASSERT_TRUE(platform::createDirectories("c:\\Windows\\twain_32\\Ostrel"));
  const std::string contents = "x";
  ASSERT_TRUE(platform::writeFileAtomically("c:\\Windows\\twain_32\\Ostrel\\quenusb.ini",
                                            contents.data(), contents.size()));
  EXPECT_EQ(platform::nativePath("C:\\WINDOWS\\TWAIN_32\\ostrel\\QUENUSB.INI"),
            base / "Windows/twain_32/Ostrel/quenusb.ini");
  // Only the file's own name differs.
  EXPECT_EQ(platform::nativePath(base / "Windows/twain_32/Ostrel/QuenUSB.ini"),
            base / "Windows/twain_32/Ostrel/quenusb.ini");
  // A new file in an existing folder keeps the folder's spelling and its own name.
  EXPECT_EQ(platform::nativePath("c:\\windows\\TWAIN_32\\Ostrel\\PixOff300.dat"),
            base / "Windows/twain_32/Ostrel/PixOff300.dat");
}

TEST(PathsTest, ModuleAndCurrentFolders) {
  const std::string program = platform::modulePath(reinterpret_cast<const void*>(&anchorInProgram));
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(platform::fileExists(program));
  EXPECT_EQ(platform::moduleDirectory(reinterpret_cast<const void*>(&anchorInProgram)),
            program.substr(0, program.find_last_of('/')));
  EXPECT_EQ(platform::currentDirectory(), std::filesystem::current_path().string());
  EXPECT_EQ(platform::joinPath("a", "b"), "a/b");
  EXPECT_EQ(platform::joinPath("a/", "b"), "a/b");
  // Both parts bring a separator and only one is kept, still as a backslash, since joining does
  // not convert.
  EXPECT_EQ(platform::joinPath("a\\", "\\b"), "a\\b");
}

}  // namespace
