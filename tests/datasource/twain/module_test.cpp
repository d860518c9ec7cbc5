// The loadable source as a source manager sees it: the export list, the version stamp, and a
// short session in which transfer-ready reaches the manager's DSM_Entry.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/twain.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/system_info.h"
#include "tests/platform/temp_folder.h"

using namespace twain;

namespace {
struct Notice {
  TW_UINT32 sourceId;
  TW_UINT16 dat, msg;
};
// Filled by DSM_Entry below and not cleared between tests. The session test expects exactly one
// entry, so another test that provokes notices would have to empty the list.
std::vector<Notice> notices;
}  // namespace

// This test program plays the source manager: the source finds this entry in the process.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin,
                                                                      TW_IDENTITY*, TW_UINT32,
                                                                      TW_UINT16 dat, TW_UINT16 msg,
                                                                      TW_MEMREF) {
  // A missing origin is recorded as 0, which the session test can tell from the id 42 it gives the
  // source.
  notices.push_back({origin ? origin->Id : 0, dat, msg});
  return TWRC_SUCCESS;
}

namespace {

using DsEntry = TW_UINT16 (*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

TEST(DunmereModule, ExportsOnlyTheEntryAndTheBitmapClass) {
  const std::string command = std::string("nm -D --defined-only ") + QUEN_DUNMERE_MODULE + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    const auto space = text.find_last_of(' ');
    // The symbol name follows the last space, and the line break is cut off. For "0000 T DS_Entry"
    // plus its line break, 16 characters with the last space at 6, this takes 16 - 6 - 2 = 8
    // characters from position 7, giving "DS_Entry".
    symbols.push_back(text.substr(space + 1, text.size() - space - 2));
  }
  if (::pclose(pipe) != 0 && symbols.empty()) GTEST_SKIP() << "nm is not available";
  bool entry = false;
  // DS_Entry has a plain name, while C++ names carry the length before each part: 7 for dunmere
  // and 11 for TBitmapFile. The search accepts that pair anywhere in the symbol, since vtables and
  // type information put their own prefix in front.
  for (const std::string& symbol : symbols) {
    if (symbol == "DS_Entry") {
      entry = true;
      continue;
    }
    // Itanium names of the class's members, vtable and type information.
    EXPECT_NE(symbol.find("7dunmere11TBitmapFile"), std::string::npos) << symbol;
  }
  EXPECT_TRUE(entry);
}

TEST(DunmereModule, CarriesItsFileVersion) {
  // Read from the file by its path, so the test does not have to load the module itself.
  const platform::FileVersion version = platform::fileVersion(QUEN_DUNMERE_MODULE);
  EXPECT_TRUE(version.present);
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 0);
}

TEST(DunmereModule, TransferReadyGoesThroughTheSourceManager) {
  platform_test::TempFolder folder;
  // Both variables must be set before the settings are written and the module is loaded, as the
  // session runs under them. Destruction goes in reverse: the module is released first, then the
  // variables are restored, and the folder goes last.
  platform_test::ScopedEnvironment root("QUEN_SYSTEM_ROOT", (folder / "c").c_str());
  platform_test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().c_str());
  platform::createDirectories(platform::windowsDirectory());
  platform::writeProfileString("Ostrel.INI", "Drivers", "Driver00", QUEN_STANDIN_IO);

  auto module = platform::DynamicLibrary::load(QUEN_DUNMERE_MODULE);
  ASSERT_TRUE(module) << platform::DynamicLibrary::lastError();
  auto entry = reinterpret_cast<DsEntry>(module->symbol("DS_Entry"));
  ASSERT_NE(entry, nullptr);

  TW_IDENTITY app{};
  std::strcpy(app.ProductName, "Manager Host");
  TW_IDENTITY source{};
  // The manager's number for the source. It has to come back as the origin's id in the notice,
  // which proves that the source kept the identity it was opened with.
  source.Id = 42;
  std::strcpy(source.ProductName, "QuenScan M3");
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  TW_USERINTERFACE ui{0, 0, nullptr};
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  // The notice is already there when MSG_ENABLEDS returns, without any message loop in between,
  // and there is exactly one.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].sourceId, 42u);
  EXPECT_EQ(notices[0].dat, DAT_NULL);
  EXPECT_EQ(notices[0].msg, MSG_XFERREADY);
  TW_PENDINGXFERS pending{};
  // The session is unwound in order: pending pages are dropped, then the source is disabled, then
  // closed. Closing needs no identity, so null is passed.
  EXPECT_EQ(entry(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
}

}  // namespace
