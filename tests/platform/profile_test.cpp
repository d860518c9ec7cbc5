// Profile (INI) files, the contract both backends keep: the Windows lookup rules, writes that
// keep every other setting, deletes, and values that cannot add lines. Compiled into the POSIX
// and the Windows suite alike; what only one system can show lives beside its backend.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/platform/contract_support.h"

namespace {

using platform_contract::fileText;
using platform_contract::listing;
using platform_contract::TempFolder;
using platform_contract::writeText;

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

struct ReadCase {
  const char* name;
  const char* section;
  const char* key;
  const char* expectedString;  // with default "<default>"
  int expectedInt;             // with default -7
};

const ReadCase kReadCases[] = {
    {"exact", "Drivers", "Driver1", "Ostrel.dll", 0},
    {"section and key ignore case", "DRIVERS", "driver1", "Ostrel.dll", 0},
    {"key and value trimmed", "Drivers", "Spaced Key", "padded value", 0},
    {"caller's key trimmed", "Drivers", "  Spaced Key ", "padded value", 0},
    {"matching quotes removed", "Drivers", "Quoted", "  kept inside  ", 0},
    {"single quotes removed", "Drivers", "Single", "x", 0},
    // An empty value is there as text, but as an integer it is the default (the system's
    // integer read cannot tell it from a missing key).
    {"empty value is present", "Drivers", "Empty", "", -7},
    {"sign and leading digits", "Drivers", "Number", "-42abc", -42},
    {"plus sign", "Drivers", "Plus", "+17", 17},
    {"text reads as zero", "Drivers", "Text", "abc", 0},
    {"overlong number saturates", "Drivers", "Huge", "99999999999999999999", INT_MAX},
    {"comment is no key", "Drivers", ";Commented", "<default>", -7},
    {"missing key", "Drivers", "Nothing", "<default>", -7},
    {"missing section", "Nowhere", "Driver1", "<default>", -7},
    {"section name trimmed", "Scan Settings", "SCAN MODE", "2", 2},
    {"first section wins", "Drivers", "Late", "<default>", -7},
};

TEST(ProfileTest, ReadsFollowTheWindowsRules) {
  TempFolder folder;
  const std::string path = folder / "sample.ini";
  writeText(path, kSample);
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::getProfileString(path, c.section, c.key, "<default>"), c.expectedString);
    EXPECT_EQ(platform::getProfileInt(path, c.section, c.key, -7), c.expectedInt);
  }
  EXPECT_EQ(platform::getProfileKeys(path, "drivers"),
            (std::vector<std::string>{"Driver1", "Spaced Key", "Quoted", "Single", "Empty",
                                      "Number", "Plus", "Text", "Huge", "Driver1"}));
  // A value longer than any first read buffer comes back whole.
  const std::string longValue(5000, 'v');
  ASSERT_TRUE(platform::writeProfileString(path, "Long", "Value", longValue));
  EXPECT_EQ(platform::getProfileString(path, "Long", "Value", ""), longValue);
}

TEST(ProfileTest, MissingFileYieldsDefaultsAndDeletesNothing) {
  TempFolder folder;
  const std::string path = folder / "absent.ini";
  EXPECT_EQ(platform::getProfileInt(path, "A", "b", 12), 12);
  EXPECT_EQ(platform::getProfileString(path, "A", "b", "dflt"), "dflt");
  EXPECT_TRUE(platform::getProfileKeys(path, "A").empty());
  EXPECT_TRUE(platform::deleteProfileKey(path, "A", "b"));
  EXPECT_TRUE(platform::deleteProfileSection(path, "A"));
  EXPECT_EQ(listing(folder.path()), "") << "nothing may be created";
}

TEST(ProfileTest, WritesKeepEveryOtherSetting) {
  TempFolder folder;
  const std::string path = folder / "keep.ini";
  writeText(path,
            "; header comment\n"
            "[First]\n"
            "Alpha = 1 ; not a comment on Windows\n"
            "Unknown=keep me\n"
            "\n"
            "[Second]\n"
            "Beta=2\n");
  ASSERT_TRUE(platform::writeProfileString(path, "first", "ALPHA", "10"));   // replace in place
  ASSERT_TRUE(platform::writeProfileString(path, "First", "Gamma", "3"));    // new key, own section
  ASSERT_TRUE(platform::writeProfileString(path, "Third", "Delta", "4"));    // new section
  ASSERT_TRUE(platform::writeProfileString(path, "Second", "Beta", "two"));  // last line
  const std::string text = fileText(path);
  EXPECT_NE(text.find("; header comment"), std::string::npos) << text;
  EXPECT_LT(text.find("[First]"), text.find("[Second]")) << text;
  EXPECT_LT(text.find("[Second]"), text.find("[Third]")) << text;
  EXPECT_EQ(platform::getProfileKeys(path, "First"),
            (std::vector<std::string>{"Alpha", "Unknown", "Gamma"}));
  EXPECT_EQ(platform::getProfileString(path, "First", "Alpha", ""), "10");
  EXPECT_EQ(platform::getProfileString(path, "First", "Unknown", ""), "keep me");
  EXPECT_EQ(platform::getProfileString(path, "Second", "Beta", ""), "two");
  EXPECT_EQ(platform::getProfileInt(path, "Third", "Delta", 0), 4);
  EXPECT_EQ(listing(folder.path()), "keep.ini;") << "no temporary file may be left";
#if !defined(_WIN32)
  // This backend's own writer keeps every other line exactly, line ends included; on Windows
  // the layout is the system's.
  EXPECT_EQ(text,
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
#endif
}

TEST(ProfileTest, ReadsSeeEveryReplacement) {
  // Each write replaces the file by another one; a read must never answer from an older copy.
  TempFolder folder;
  const std::string path = folder / "fresh.ini";
  for (int value = 0; value < 20; ++value) {
    ASSERT_TRUE(platform::writeProfileString(path, "S", "Count", std::to_string(value)));
    ASSERT_EQ(platform::getProfileInt(path, "S", "Count", -1), value);
  }
  writeText(path, "[S]\r\nCount=99\r\n");
  EXPECT_EQ(platform::getProfileInt(path, "S", "Count", -1), 99);
}

TEST(ProfileTest, ValueCannotInjectLines) {
  TempFolder folder;
  const std::string path = folder / "inject.ini";
  ASSERT_TRUE(platform::writeProfileString(path, "S", "Name", "x\r\n[Drivers]\r\nDriver1=evil"));
  EXPECT_TRUE(platform::getProfileKeys(path, "Drivers").empty());
  EXPECT_EQ(platform::getProfileKeys(path, "S"), std::vector<std::string>{"Name"});
  EXPECT_FALSE(platform::writeProfileString(path, "", "Name", "x"));
  EXPECT_FALSE(platform::writeProfileString(path, "S", "", "x"));
}

TEST(ProfileTest, DeletesKeysAndSections) {
  TempFolder folder;
  const std::string path = folder / "delete.ini";
  writeText(path, "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
  EXPECT_TRUE(platform::deleteProfileKey(path, "a", "X"));
  EXPECT_TRUE(platform::deleteProfileKey(path, "a", "missing"));
  EXPECT_TRUE(platform::deleteProfileSection(path, "b"));
  EXPECT_EQ(platform::getProfileKeys(path, "A"), std::vector<std::string>{"y"});
  EXPECT_TRUE(platform::getProfileKeys(path, "B").empty());
  EXPECT_EQ(platform::getProfileString(path, "B", "z", "gone"), "gone");
  EXPECT_EQ(listing(folder.path()), "delete.ini;");
}

}  // namespace
