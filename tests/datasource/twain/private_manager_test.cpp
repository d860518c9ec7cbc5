// A Linux host that loads its source manager privately (dlopen without global scope, as the
// common sample applications do): the manager's DSM_Entry is invisible to a global lookup, yet
// the source's transfer-ready notice must reach the host's callback through it, for every
// transfer. A source that finds no way to the host refuses the enable instead of leaving the
// host waiting.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/twain.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/datasource/standin/standin_manager.h"
#include "tests/platform/temp_folder.h"

using namespace twain;

namespace {

using DsmEntry = TW_UINT16 (*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16,
                               TW_MEMREF);

std::vector<TW_UINT16> notices;
TW_UINT32 noticeOrigin = 0;

TW_UINT16 onNotice(TW_IDENTITY* origin, TW_IDENTITY*, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF) {
  if (dat != DAT_NULL) return TWRC_FAILURE;
  notices.push_back(msg);
  noticeOrigin = origin ? origin->Id : 0;
  return TWRC_SUCCESS;
}

class PrivateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    platform::createDirectories(platform::windowsDirectory());
    platform::writeProfileString("Ostrel.INI", "Drivers", "Driver00", QUEN_STANDIN_IO);
    ASSERT_EQ(::getcwd(oldDirectory_, sizeof oldDirectory_), oldDirectory_);
    ASSERT_EQ(::chdir(folder_.path().c_str()), 0);  // the native transfer's page file goes here
    notices.clear();
    noticeOrigin = 0;
    std::strcpy(app_.ProductName, "Private Host");
    app_.ProtocolMajor = 2;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
  }
  void TearDown() override {
    if (manager_) ::dlclose(manager_);
    ASSERT_EQ(::chdir(oldDirectory_), 0);
  }

  // Loads the manager as the host does: local scope, so its symbols stay private.
  void loadManager(const char* path, bool handOverEntry) {
    manager_ = ::dlopen(path, RTLD_NOW);
    ASSERT_NE(manager_, nullptr) << ::dlerror();
    entry_ = reinterpret_cast<DsmEntry>(::dlsym(manager_, "DSM_Entry"));
    ASSERT_NE(entry_, nullptr);
    ASSERT_EQ(::dlsym(RTLD_DEFAULT, "DSM_Entry"), nullptr) << "the manager must stay private";
    reinterpret_cast<StandinManagerConfigureFunction>(
        ::dlsym(manager_, "StandinManager_Configure"))(QUEN_DUNMERE_MODULE, handOverEntry);
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    standin::CallbackRegistration registration{onNotice};
    ASSERT_EQ(
        entry_(&app_, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &registration),
        TWRC_SUCCESS);
    std::strcpy(source_.ProductName, "QuenScan M3");
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_), TWRC_SUCCESS);
  }

  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&app_, &source_, dg, dat, msg, data);
  }
  TW_UINT16 conditionCode() {
    TW_STATUS status{};
    call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }
  TW_UINT16 setMechanism(TW_UINT16 mechanism) {
    // A Linux manager's container handles are plain C allocations.
    auto* one = static_cast<TW_ONEVALUE*>(std::calloc(1, sizeof(TW_ONEVALUE)));
    one->ItemType = TWTY_UINT16;
    one->Item = mechanism;
    TW_CAPABILITY capability{ICAP_XFERMECH, TWON_ONEVALUE, one};
    const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    std::free(one);
    return rc;
  }

  // One page with the given mechanism; returns the rows the host received.
  int32_t transfer(TW_UINT16 mechanism, const TW_IMAGEINFO& info) {
    if (mechanism == TWSX_NATIVE) {
      TW_HANDLE bitmap = nullptr;
      EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap), TWRC_XFERDONE);
      if (!bitmap) return 0;
      int32_t width = 0, height = 0;  // BITMAPINFOHEADER biWidth, biHeight
      std::memcpy(&width, static_cast<const char*>(bitmap) + 4, 4);
      std::memcpy(&height, static_cast<const char*>(bitmap) + 8, 4);
      std::free(bitmap);
      EXPECT_EQ(width, info.ImageWidth);
      return height;
    }
    if (mechanism == TWSX_FILE) {
      TW_SETUPFILEXFER setup{};
      const std::string path = folder_ / "page.bmp";
      std::strncpy(setup.FileName, path.c_str(), sizeof setup.FileName - 1);
      setup.Format = TWFF_BMP;
      EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
      EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
      std::ifstream file(path, std::ios::binary);
      char header[26] = {};
      file.read(header, sizeof header);
      EXPECT_EQ(std::string(header, 2), "BM");
      int32_t height = 0;
      std::memcpy(&height, header + 22, 4);
      return height;
    }
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    std::vector<char> buffer(setup.Preferred);
    int32_t rows = 0;
    // A page comes in strips; the bound only keeps a broken source from trapping the test.
    for (int strip = 0; strip < 100000; ++strip) {
      TW_IMAGEMEMXFER memory{};
      memory.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      memory.Memory.Length = static_cast<TW_UINT32>(buffer.size());
      memory.Memory.TheMem = buffer.data();
      const TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &memory);
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
        ADD_FAILURE() << "memory transfer answered " << rc;
        break;
      }
      rows += static_cast<int32_t>(memory.Rows);
      if (rc == TWRC_XFERDONE) break;
    }
    return rows;
  }

  // Enable, the notice, one transfer, end of transfer, disable.
  void scanOnce(TW_UINT16 mechanism) {
    SCOPED_TRACE(mechanism);
    notices.clear();
    ASSERT_EQ(setMechanism(mechanism), TWRC_SUCCESS);
    TW_USERINTERFACE ui{0, 0, nullptr};  // a Linux host has no window to give
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(notices, std::vector<TW_UINT16>{MSG_XFERREADY});
    EXPECT_EQ(noticeOrigin, standin::kSourceId);
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    ASSERT_GT(info.ImageLength, 0);
    EXPECT_EQ(transfer(mechanism, info), info.ImageLength);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(+pending.Count, 0);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  }

  void close() {
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
  }

  platform_test::TempFolder folder_;
  platform_test::ScopedEnvironment root_{"QUEN_SYSTEM_ROOT", (folder_ / "c").c_str()};
  platform_test::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", folder_.path().c_str()};
  char oldDirectory_[4096] = {};
  void* manager_ = nullptr;
  DsmEntry entry_ = nullptr;
  TW_IDENTITY app_{};
  TW_IDENTITY source_{};
};

// Runs first, while no manager of a known name is in the process.
TEST_F(PrivateManagerTest, WithoutAWayToTheHostTheEnableFailsAndTheHostCanClose) {
  loadManager(QUEN_STANDIN_UNKNOWN_MANAGER, false);
  TW_USERINTERFACE ui{0, 0, nullptr};
  EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BUMMER);
  EXPECT_TRUE(notices.empty());
  // The source stayed open and not enabled: a disable is out of sequence, a close is fine.
  EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_SEQERROR);
  close();
}

TEST_F(PrivateManagerTest, KnownManagerLibraryCarriesEveryTransfer) {
  loadManager(QUEN_STANDIN_MANAGER, false);
  for (TW_UINT16 mechanism : {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}) scanOnce(mechanism);
  close();
}

TEST_F(PrivateManagerTest, EntryHandedOverByTheManagerCarriesEveryTransfer) {
  loadManager(QUEN_STANDIN_UNKNOWN_MANAGER, true);
  for (TW_UINT16 mechanism : {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}) scanOnce(mechanism);
  close();
}

}  // namespace
