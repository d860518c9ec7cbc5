// Profile (INI) files: the Windows lookup rules, writes that keep every other line, and writes
// that never leave a damaged file behind.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "temp_folder.h"

namespace {

using platform_test::ScopedEnvironment;
using platform_test::TempFolder;

// The tests run the profile functions on INI files in a temporary folder made anew for each test,
// then compare either the values read back or the exact bytes of the file. Reads go through one
// shared sample and a table of lookups, each asked for as text and as a number. Writes are mostly
// checked against the whole file, so a disturbed neighbour line or a changed line ending fails
// too. The fixture points the system root at the same folder, which keeps bare file names inside
// it.
std::string readAll(const std::string& path) {
  std::string contents;
  EXPECT_TRUE(platform::readWholeFile(path, contents)) << path;
  return contents;
}

// ASSERT_TRUE needs a void function and on failure leaves only this helper; the calling test
// carries on.
void writeAll(const std::string& path, const std::string& contents) {
  ASSERT_TRUE(platform::writeFileAtomically(path, contents.data(), contents.size())) << path;
}

// Driver1 stands twice in the first section, and the section itself returns as [drivers], so a
// lookup that takes the last copy or merges sections gives a different answer. A key added to the
// first section also belongs in the key list expected by ReadsFollowTheWindowsRules.
const char kSample[] =
    "; driver settings\r\n"
    "[Drivers]\r\n"
    "Driver1=Ostrel.dll\r\n"
    "  Spaced Key  =   padded value  \r\n"
    "Quoted=\"  kept inside  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "Number=  -42abc\r\n"
    "Plus=+17\r\n"
    "Text=abc\r\n"
    "Huge=99999999999999999999\r\n"
    ";Commented=1\r\n"
    "Driver1=second copy\r\n"
    "[ Scan Settings ]\r\n"
    "scan mode=2\r\n"
    "[drivers]\r\n"
    "Late=only in the second section\r\n";

// The two defaults tell a missing key from a useless value: a missing key gives "<default>" and
// -7, while a present one that is empty or not numeric gives its text and 0.
struct ReadCase {
  const char* name;
  const char* section;
  const char* key;
  const char* expectedString;  // with default "<default>"
  int expectedInt;             // with default -7
};

// For example, "Number=  -42abc" is trimmed to "-42abc" as text, and as a number it stops at the
// "a" and gives -42. "Huge" does not fit an int and gives the largest one, 2147483647.
const ReadCase kReadCases[] = {
    {"exact", "Drivers", "Driver1", "Ostrel.dll", 0},
    {"section and key ignore case", "DRIVERS", "driver1", "Ostrel.dll", 0},
    {"key and value trimmed", "Drivers", "Spaced Key", "padded value", 0},
    {"caller's key trimmed", "Drivers", "  Spaced Key ", "padded value", 0},
    {"matching quotes removed", "Drivers", "Quoted", "  kept inside  ", 0},
    {"single quotes removed", "Drivers", "Single", "x", 0},
    {"empty value is present", "Drivers", "Empty", "", 0},
    {"sign and leading digits", "Drivers", "Number", "-42abc", -42},
    {"plus sign", "Drivers", "Plus", "+17", 17},
    {"text reads as zero", "Drivers", "Text", "abc", 0},
    {"overlong number saturates", "Drivers", "Huge", "99999999999999999999", 2147483647},
    {"comment is no key", "Drivers", ";Commented", "<default>", -7},
    {"missing key", "Drivers", "Nothing", "<default>", -7},
    {"missing section", "Nowhere", "Driver1", "<default>", -7},
    {"section name trimmed", "Scan Settings", "SCAN MODE", "2", 2},
    {"first section wins", "Drivers", "Late", "<default>", -7},
};

class ProfileTest : public ::testing::Test {
 protected:
  // Must stay declared before systemRoot_, whose initializer uses this path. Destruction runs the
  // other way, so the variable is restored before the folder goes.
  TempFolder root_;
  ScopedEnvironment systemRoot_{"QUEN_SYSTEM_ROOT", root_.path().c_str()};
};

TEST_F(ProfileTest, ReadsFollowTheWindowsRules) {
  const std::string path = root_ / "sample.ini";
  writeAll(path, kSample);
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::getProfileString(path, c.section, c.key, "<default>"), c.expectedString);
    EXPECT_EQ(platform::getProfileInt(path, c.section, c.key, -7), c.expectedInt);
  }
  // Keys come in file order with their own spelling, and the repeated Driver1 is listed twice. The
  // commented line and "Late" from the second section are absent.
  EXPECT_EQ(platform::getProfileKeys(path, "drivers"),
            (std::vector<std::string>{"Driver1", "Spaced Key", "Quoted", "Single", "Empty",
                                      "Number", "Plus", "Text", "Huge", "Driver1"}));
}

TEST_F(ProfileTest, MissingFileYieldsDefaults) {
  const std::string path = root_ / "absent.ini";
  EXPECT_EQ(platform::getProfileInt(path, "A", "b", 12), 12);
  EXPECT_EQ(platform::getProfileString(path, "A", "b", "dflt"), "dflt");
  EXPECT_TRUE(platform::getProfileKeys(path, "A").empty());
  // Asking for a value must not create the file.
  EXPECT_FALSE(platform::fileExists(path));
}

TEST_F(ProfileTest, BareNameLivesInTheWindowsDirectory) {
  EXPECT_EQ(platform::resolveProfilePath("Ostrel.INI"), root_.path() + "/windows/Ostrel.INI");
  // The fresh root has no windows folder yet, so this write has to create the folder as well as
  // the file.
  ASSERT_TRUE(platform::writeProfileString("Ostrel.INI", "MAIN", "Language", "1211"));
  EXPECT_EQ(readAll(root_ / "windows/Ostrel.INI"), "[MAIN]\r\nLanguage=1211\r\n");
  EXPECT_EQ(platform::getProfileInt("Ostrel.INI", "main", "language", 0), 1211);
  // A Windows path names the same file.
  EXPECT_EQ(platform::getProfileInt("C:\\WINDOWS\\ostrel.ini", "MAIN", "Language", 0), 1211);
}

TEST_F(ProfileTest, WritesKeepEveryOtherLine) {
  const std::string path = root_ / "keep.ini";
  writeAll(path,
           "; header comment\n"
           "[First]\n"
           "Alpha = 1 ; not a comment on Windows\n"
           "Unknown=keep me\n"
           "\n"
           "[Second]\n"
           "Beta=2\n");
  // The file's spelling "Alpha" stays although the caller wrote "ALPHA", the spaces around the
  // equals sign go, and the text after the semicolon goes too because it was part of the value.
  ASSERT_TRUE(platform::writeProfileString(path, "first", "ALPHA", "10"));   // replace in place
  // The new key lands after the last filled line of its section, ahead of the blank line that
  // separates it from [Second].
  ASSERT_TRUE(platform::writeProfileString(path, "First", "Gamma", "3"));    // new key, own section
  ASSERT_TRUE(platform::writeProfileString(path, "Third", "Delta", "4"));    // new section at end
  ASSERT_TRUE(platform::writeProfileString(path, "Second", "Beta", "two"));  // last line
  // The added lines end in a bare newline like the rest of the file, and a blank line is put
  // before the new section.
  EXPECT_EQ(readAll(path),
            "; header comment\n"
            "[First]\n"
            "Alpha=10\n"
            "Unknown=keep me\n"
            "Gamma=3\n"
            "\n"
            "[Second]\n"
            "Beta=two\n"
            "\n"
            "[Third]\n"
            "Delta=4\n");
}

TEST_F(ProfileTest, WriteChangesOnlyTheFirstMatch) {
  const std::string path = root_ / "dup.ini";
  writeAll(path, "[S]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n");
  ASSERT_TRUE(platform::writeProfileString(path, "S", "K", "9"));
  EXPECT_EQ(readAll(path), "[S]\r\nk=9\r\nk=2\r\n[s]\r\nk=3\r\n");
}

TEST_F(ProfileTest, ValueCannotInjectLines) {
  const std::string path = root_ / "inject.ini";
  // Written as it stands, this value would open a [Drivers] section of its own. The write still
  // succeeds, but only the key Name may result.
  ASSERT_TRUE(platform::writeProfileString(path, "S", "Name", "x\r\n[Drivers]\r\nDriver1=evil"));
  EXPECT_TRUE(platform::getProfileKeys(path, "Drivers").empty());
  EXPECT_EQ(platform::getProfileKeys(path, "S"), std::vector<std::string>{"Name"});
}

TEST_F(ProfileTest, DeletesKeysAndSections) {
  const std::string path = root_ / "delete.ini";
  writeAll(path, "[A]\nx=1\ny=2\n[B]\nz=3\n");
  EXPECT_TRUE(platform::deleteProfileKey(path, "a", "X"));
  // Deleting a key that is not there counts as success.
  EXPECT_TRUE(platform::deleteProfileKey(path, "a", "missing"));
  EXPECT_TRUE(platform::deleteProfileSection(path, "b"));
  EXPECT_EQ(readAll(path), "[A]\ny=2\n");
}

// Inside a read scope the file is read once, but never out of date: whoever changes it.
TEST_F(ProfileTest, ReadScopeSeesEveryChange) {
  const std::string path = root_ / "scope.ini";
  const platform::ProfileReadScope scope;
  // The first read finds no file; that absence must not be remembered once the file appears.
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 5);
  writeAll(path, "[S]\nk=1\n");
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 1);
  ASSERT_TRUE(platform::writeProfileString(path, "S", "k", "2"));
  EXPECT_EQ(platform::getProfileInt(path, "s", "K", 5), 2);
  {
    // Truncates and rewrites the existing file without going through the platform functions. The
    // inner block closes the stream, so the text has reached the file before the next read.
    std::ofstream inPlace(path, std::ios::trunc);
    inPlace << "[S]\nk=33\n";
  }
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 33);
  std::filesystem::remove(path);
  EXPECT_EQ(platform::getProfileInt(path, "S", "k", 5), 5);
  EXPECT_TRUE(platform::getProfileKeys(path, "S").empty());
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFile) {
  const std::string original = "[S]\r\nkeep=1\r\n";
  // A folder we may not write to.
  const std::string folder = root_ / "locked";
  ASSERT_TRUE(platform::createDirectories(folder));
  const std::string locked = folder + "/settings.ini";
  writeAll(locked, original);
  // The file can still be opened and read, but no entry can be created or renamed in the folder.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
  // Root is not bound by the permission bits, so the write would succeed there.
  if (::geteuid() != 0) {
    EXPECT_FALSE(platform::writeProfileString(locked, "S", "keep", "2"));
    EXPECT_EQ(readAll(locked), original);
  }
  // TempFolder restores access only to its top folder, so without this it could not delete the
  // file in here.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);

  // A full disk, even for root: the file-size limit stops the write part way.
  const std::string path = root_ / "full.ini";
  writeAll(path, original);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
  // the write fails with an error instead.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // The 13 bytes of the original fit within 64, while the new line alone takes 207: "long=", 200
  // letters and the line ending. Only the soft limit is lowered, so it can be raised again without
  // privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so the answer is kept and checked only after the limit
  // and the signal handler are restored.
  const bool written = platform::writeProfileString(path, "S", "long", std::string(200, 'v'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(readAll(path), original);
  // The failed write must also clear away its partly written temporary file.
  for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
