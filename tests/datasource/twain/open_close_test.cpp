// Identity, opening and closing the source, and the binding of the I/O library.
#include <stdio.h>

#include <cstdlib>

#include "datasource/twain/oem_settings.h"
#include "tests/datasource/twain/twain_host.h"

namespace dunmere_test {
namespace {

using OpenCloseTest = TwainHost;

TEST_F(OpenCloseTest, IdentityNamesTheSource) {
  TW_IDENTITY identity;
  std::memset(&identity, 0xAB, sizeof identity);
  EXPECT_EQ(control(DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
  EXPECT_EQ(+identity.Id, 0u);
  EXPECT_EQ(+identity.Version.MajorNum, 3);
  EXPECT_EQ(+identity.Version.MinorNum, 2);
  EXPECT_EQ(+identity.Version.Language, TWLG_USA);
  EXPECT_EQ(+identity.Version.Country, TWCY_USA);
  EXPECT_STREQ(identity.Version.Info, "1.00");
  EXPECT_EQ(+identity.ProtocolMajor, 1);
  EXPECT_EQ(+identity.ProtocolMinor, 5);
  EXPECT_EQ(+identity.SupportedGroups, 3u);
  EXPECT_STREQ(identity.Manufacturer, "Orrin Inc.");
  EXPECT_STREQ(identity.ProductFamily, "Pemrose");
  EXPECT_STREQ(identity.ProductName, "QuenScan M3");
}

TEST_F(OpenCloseTest, OpenBindsTheLibraryLoadsTheProfileAndCloseUndoesIt) {
  ASSERT_TRUE(app().transfers().chooseMechanism(TWSX_FILE));
  EXPECT_EQ(open("quenscan m3"), TWRC_SUCCESS);
  EXPECT_EQ(app().session().state(), 4);
  EXPECT_TRUE(app().driver().io().loaded());
  EXPECT_STREQ(io().lastModelKey, "QuenScan M3");
  EXPECT_EQ(app().scan().params().scanMode, 4);
  EXPECT_EQ(app().scan().params().resolution, 300);
  EXPECT_EQ(app().transfers().pending(), -1);
  EXPECT_EQ(app().transfers().count(), -1);
  EXPECT_EQ(app().transfers().mechanism(), TWSX_NATIVE);
  EXPECT_EQ(app().driver().settingsFile(), "Ostrel.INI");
  EXPECT_TRUE(boxes_.boxes.empty());

  EXPECT_EQ(control(DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(app().session().state(), 3);
  EXPECT_FALSE(app().driver().io().loaded());
  // Open again: the mutex was released.
  EXPECT_EQ(open(), TWRC_SUCCESS);
}

TEST_F(OpenCloseTest, CloseWithoutOpenSucceeds) {
  EXPECT_EQ(control(DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(app().session().state(), 3);
}

TEST_F(OpenCloseTest, FailuresKeepStateThreeAndStillLoadTheProfile) {
  // Another product's identity: the open fails and lets the library go again.
  EXPECT_EQ(open("Other Scanner"), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_NODS);
  EXPECT_EQ(app().session().state(), 3);
  EXPECT_FALSE(app().driver().io().loaded());
  EXPECT_EQ(app().scan().params().resolution, 300);
  // A refused open leaves the source openable in the same process.
  EXPECT_EQ(open(), TWRC_SUCCESS) << "condition " << conditionCode();
  EXPECT_EQ(app().session().state(), 4);
  // A second open while the first one holds the library.
  EXPECT_EQ(open("Other Scanner"), TWRC_FAILURE);
  EXPECT_EQ(app().session().state(), 3);
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);

  // The scanner is not there.
  io().hasScanner = 0;
  boxes_.boxes.clear();
  EXPECT_EQ(open(), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_NODS);
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().caption, "OpenDS");
  EXPECT_EQ(boxes_.boxes.back().text.rfind("Scanning is aborted due to scanner either", 0), 0u);
}

// A manager that opens "the default source" passes the host's empty identity on; the source
// fills in its own and opens, and the named open afterwards works as well.
TEST_F(OpenCloseTest, EmptyProductNameOpensThisSourceWithItsIdentity) {
  TW_IDENTITY source{};
  source.Id = 91;
  ASSERT_EQ(control(DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS)
      << "condition " << conditionCode();
  EXPECT_EQ(app().session().state(), 4);
  EXPECT_STREQ(source.ProductName, "QuenScan M3");
  EXPECT_EQ(+source.Id, 91u);
  EXPECT_EQ(+source.SupportedGroups, DG_CONTROL | DG_IMAGE);
  EXPECT_EQ(control(DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(open(), TWRC_SUCCESS) << "condition " << conditionCode();
}

TEST_F(OpenCloseTest, DriverListSkipsBrokenEntriesAndRemembersTheWorkingOne) {
  setDriver(0, "NoSuchLibrary.dll");
  setDriver(1, QUEN_STANDIN_IO);
  setDriver(2, "ThirdLibrary.dll");
  EXPECT_EQ(open(), TWRC_SUCCESS);
  EXPECT_EQ(settingsValue("Drivers", "Driver00"), QUEN_STANDIN_IO);
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);

  // Next time: the first entry works at once and the list is left alone.
  setDriver(2, "ChangedThird.dll");
  EXPECT_EQ(open(), TWRC_SUCCESS);
  EXPECT_EQ(settingsValue("Drivers", "Driver02"), "ChangedThird.dll");
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);

  // A first entry that does not qualify: Driver01 repeats it and is skipped, Driver02 is next.
  io().hasScanner = 0;
  setDriver(2, QUEN_STANDIN_MINIMAL_IO);
  EXPECT_EQ(open(), TWRC_SUCCESS);
  EXPECT_EQ(settingsValue("Drivers", "Driver00"), QUEN_STANDIN_MINIMAL_IO);
}

TEST_F(OpenCloseTest, NothingLoadsShowsTheConfiguredNameOrNoDriver) {
  setDriver(0, "NoSuchLibrary.dll");
  EXPECT_EQ(open(), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_NODS);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, "load dll failure!");
  EXPECT_EQ(boxes_.boxes[0].text, "NoSuchLibrary.dll");
  EXPECT_TRUE(traced("no driver"));
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);

  // No list at all: the shipped library is loaded without the probe. Where it is not found the
  // box says NODRIVER; where it is, it is asked for the scanner (there is none here).
  platform::deleteProfileSection(dunmere::kSettingsFileName, "Drivers");
  boxes_.boxes.clear();
  EXPECT_EQ(open(), TWRC_FAILURE);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  if (boxes_.boxes[0].caption == "load dll failure!") {
    EXPECT_EQ(boxes_.boxes[0].text, "NODRIVER");
  } else {
    EXPECT_EQ(boxes_.boxes[0].caption, "OpenDS");
  }
}

TEST_F(OpenCloseTest, OemSettingsFileIsAPlainNameFromTheHostProduct) {
  struct Case {
    const char* product;
    const char* file;
  };
  const Case cases[] = {
      {"Foo Bar App", "Foo_Bar_.INI"},  // eleven characters, a space in the fourth place
      {"Abc", "Abc.INI"},
      {"..\\..\\x", "______x.INI"},
      {"../etc/p", "___etc_p.INI"},
      {"C:\\win", "C__win.INI"},
      {"a\tb\nc", "a_b_c.INI"},
      {"name.", "name_.INI"},
  };
  for (const Case& c : cases) {
    const std::string name = dunmere::oemSettingsFileName(c.product);
    EXPECT_EQ(name, c.file) << c.product;
  }

  // Through the open: the host's name, without terminator in its 34 bytes, picks the file.
  platform::writeProfileString(dunmere::kSettingsFileName, "Scan Settings", "OEM", "1");
  std::memset(appIdentity_.ProductName, 'Z', sizeof appIdentity_.ProductName);
  platform::writeProfileString("ZZZZZZZZ.INI", "Untitle_SET", "resolution", "150");
  EXPECT_EQ(open(), TWRC_SUCCESS);
  EXPECT_EQ(app().driver().settingsFile(), "ZZZZZZZZ.INI");
  EXPECT_EQ(app().scan().params().resolution, 150);
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  EXPECT_EQ(app().driver().settingsFile(), "Ostrel.INI");
}

TEST_F(OpenCloseTest, SecondProcessGetsMaxConnections) {
  openOrFail();
  // A second process opens the same source while this one holds it.
  const std::string command = std::string(QUEN_OPEN_HOLDER) + " < /dev/null";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
  ::pclose(child);
  EXPECT_STREQ(line, "rc=1 cc=4 state=3\n");

  // After the close, the other process gets in.
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
  ::pclose(child);
  EXPECT_STREQ(line, "rc=0 cc=0 state=4\n");
}

}  // namespace
}  // namespace dunmere_test
