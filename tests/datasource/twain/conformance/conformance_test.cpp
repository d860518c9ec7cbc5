// The host side of the TWAIN standard against the loadable source, through a source manager
// (source_link.h) and the virtual scanner: a table of the standard's rules per capability, and
// scripted sessions that do what hosts written to the standard do: query support with a preset
// ONEVALUE and no handle, reset and read the answer, set an enumeration by its CurrentIndex,
// send hostile containers, loop on the pending transfers until 0 with a stack of sheets, open
// "the default source", and find the right manager among two. The same suite runs on Linux and,
// built for Windows, under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/twain.h"
#include "datasource/twain/containers.h"
#include "datasource/twain/dunmere_export.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/global_memory.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/datasource/twain/conformance/source_link.h"

using namespace twain;

namespace conformance {

std::vector<TW_UINT16>& notices() {
  static std::vector<TW_UINT16> received;
  return received;
}

}  // namespace conformance

namespace {

using conformance::notices;

// An environment variable set for a scope, and put back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value)
      : name_(name), old_(platform::environmentVariable(name)) {
    platform::setEnvironmentVariable(name_, value);
  }
  ~ScopedVariable() {
    if (old_) {
      platform::setEnvironmentVariable(name_, *old_);
    } else {
      platform::unsetEnvironmentVariable(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A folder of the test's own, the current one while the test runs (the file transfer's page
// goes there), removed afterwards.
class WorkFolder {
 public:
  WorkFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("quen-conformance-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~WorkFolder() {
    std::error_code error;
    std::filesystem::current_path(old_, error);
    std::filesystem::remove_all(path_, error);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  [[nodiscard]] std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_, old_;
};

using DsEntry = TW_UINT16(TWAIN_CALL*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

// TWON_DONTCARE16: the host leaves the container type to the source.
constexpr TW_UINT16 kDontCare = 0xFFFF;
constexpr TW_INT32 kGets = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT;
constexpr TW_INT32 kAll = kGets | TWQC_SET | TWQC_RESET;

// What the standard fixes for each capability, as a host checks it.
struct Rule {
  TW_UINT16 cap;
  TW_UINT16 conType;  // of the MSG_GET answer
  TW_UINT16 itemType;
  TW_INT32 messages;                     // MSG_QUERYSUPPORT
  std::optional<uint32_t> defaultValue;  // the MSG_GETDEFAULT item, where the standard fixes it
};
const Rule kRules[] = {
    {CAP_XFERCOUNT, TWON_ONEVALUE, TWTY_INT16, kAll, 0xFFFFFFFF},
    {ICAP_COMPRESSION, TWON_ONEVALUE, TWTY_UINT16, kAll, TWCP_NONE},
    {ICAP_PIXELTYPE, TWON_ENUMERATION, TWTY_UINT16, kAll, {}},
    {ICAP_UNITS, TWON_ONEVALUE, TWTY_UINT16, kAll, TWUN_INCHES},
    {ICAP_XFERMECH, TWON_ENUMERATION, TWTY_UINT16, kAll, TWSX_NATIVE},
    {CAP_FEEDERENABLED, TWON_ONEVALUE, TWTY_BOOL, kAll, {}},
    {CAP_FEEDERLOADED, TWON_ONEVALUE, TWTY_BOOL, kGets, {}},
    {CAP_SUPPORTEDCAPS, TWON_ARRAY, TWTY_UINT16, kGets, {}},
    {CAP_AUTOFEED, TWON_ONEVALUE, TWTY_BOOL, kAll, {}},
    {CAP_INDICATORS, TWON_ONEVALUE, TWTY_BOOL, kAll, 1},
    {CAP_UICONTROLLABLE, TWON_ONEVALUE, TWTY_BOOL, kGets, 1},
    {CAP_DEVICEONLINE, TWON_ONEVALUE, TWTY_BOOL, kGets, 1},
    {ICAP_PHYSICALWIDTH, TWON_ONEVALUE, TWTY_FIX32, kGets, {}},
    {ICAP_PHYSICALHEIGHT, TWON_ONEVALUE, TWTY_FIX32, kGets, {}},
    {ICAP_XRESOLUTION, TWON_RANGE, TWTY_FIX32, kAll, {}},
    {ICAP_YRESOLUTION, TWON_RANGE, TWTY_FIX32, kAll, {}},
    {ICAP_IMAGEFILEFORMAT, TWON_ONEVALUE, TWTY_UINT16, kAll, TWFF_BMP},
    {ICAP_BITORDER, TWON_ONEVALUE, TWTY_UINT16, kAll, TWBO_MSBFIRST},
    {ICAP_PIXELFLAVOR, TWON_ONEVALUE, TWTY_UINT16, kGets | TWQC_RESET, TWPF_CHOCOLATE},
    {ICAP_PLANARCHUNKY, TWON_ONEVALUE, TWTY_UINT16, kAll, TWPC_CHUNKY},
    {ICAP_BITDEPTH, TWON_ONEVALUE, TWTY_UINT16, kAll, {}},
    // The card capabilities: FALSE unless the host asks.
    {ICAP_UNDEFINEDIMAGESIZE, TWON_ONEVALUE, TWTY_BOOL, kAll, 0},
    {ICAP_AUTOMATICBORDERDETECTION, TWON_ONEVALUE, TWTY_BOOL, kAll, 0},
    {ICAP_AUTOMATICDESKEW, TWON_ONEVALUE, TWTY_BOOL, kAll, 0},
};

uint16_t get16(const uint8_t* at) {
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}
uint32_t get32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// A container as the host reads it: the type, the item type and the first value that matters
// (ONEVALUE item, ENUMERATION item at CurrentIndex, RANGE CurrentValue, ARRAY count).
struct Answer {
  TW_UINT16 conType = 0;
  TW_UINT16 itemType = 0;
  uint32_t value = 0;
  std::vector<uint16_t> list;
};

// A container block the host allocates and fills, freed when it goes.
struct HostBlock {
  explicit HostBlock(std::size_t bytes)
      : handle(platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit, bytes)),
        data(static_cast<uint8_t*>(platform::globalLock(handle))) {}
  ~HostBlock() {
    platform::globalUnlock(handle);
    platform::globalFree(handle);
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  platform::GlobalHandle handle;
  uint8_t* data;
};

class ConformanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::createDirectories(
        platform::joinPath(platform::joinPath(platform::windowsDirectory(), "twain_32"), "Ostrel"));
    platform::writeProfileString("Ostrel.INI", "Drivers", "Driver00",
                                 conformance::paths().ioLibrary);
    notices().clear();
    std::strcpy(app_.ProductName, "Conformance Host");
    app_.ProtocolMajor = 2;
    app_.ProtocolMinor = 4;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    ASSERT_TRUE(calibrate());
  }
  void TearDown() override {
    if (link_ && opened_) call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    link_.reset();
  }

  // The I/O library calibrates on its calibration card first, as a user does once.
  static bool calibrate() {
    ScopedVariable sheet("QUEN_VIRTUAL_SHEET", "calibration-card");
    auto io = platform::DynamicLibrary::load(conformance::paths().ioLibrary);
    if (!io) return false;
    auto hasScanner = reinterpret_cast<int32_t (*)(const char*)>(io->symbol("IO_HasScanner"));
    auto calibrateScanner =
        reinterpret_cast<int32_t (*)(int32_t)>(io->symbol("IO_CalibrateScanner"));
    return hasScanner && calibrateScanner && hasScanner("QuenScan M3") == 1 &&
           calibrateScanner(0) == 1;
  }

  // Opens the source through the manager, which hands it its entry and memory functions.
  void open(const char* product = "QuenScan M3", bool handOverMemory = true) {
    std::string error;
    link_ = conformance::linkThroughManager(handOverMemory, error);
    ASSERT_NE(link_, nullptr) << error;
    std::strncpy(source_.ProductName, product, sizeof source_.ProductName - 1);
    const TW_UINT16 rc = link_->open(app_, source_);
    ASSERT_EQ(rc, TWRC_SUCCESS) << "condition " << conditionCode();
    opened_ = true;
  }

  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return link_->call(app_, source_, dg, dat, msg, data);
  }
  TW_UINT16 conditionCode() {
    TW_STATUS status{};
    call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }

  // Sends a capability message; the answer container (if any) is read and freed.
  TW_UINT16 capability(TW_UINT16 msg, TW_UINT16 cap, Answer* answer = nullptr,
                       TW_UINT16 presetConType = kDontCare) {
    TW_CAPABILITY capability{cap, presetConType, nullptr};
    const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, msg, &capability);
    if (rc == TWRC_SUCCESS && capability.hContainer) {
      // The host locks what the source returned, trusting the success.
      const auto* block = static_cast<const uint8_t*>(platform::globalLock(capability.hContainer));
      if (answer) {
        answer->conType = capability.ConType;
        answer->itemType = get16(block);
        switch (capability.ConType) {
          case TWON_ONEVALUE:
            answer->value = get32(block + 2);
            break;
          case TWON_ENUMERATION:
            for (uint32_t i = 0; i < get32(block + 2); ++i) {
              answer->list.push_back(get16(block + 14 + 2 * i));
            }
            answer->value = answer->list.at(get32(block + 6));
            break;
          case TWON_ARRAY:
            for (uint32_t i = 0; i < get32(block + 2); ++i) {
              answer->list.push_back(get16(block + 6 + 2 * i));
            }
            answer->value = get32(block + 2);
            break;
          case TWON_RANGE:
            answer->value = get32(block + 18);
            break;
        }
      }
      platform::globalUnlock(capability.hContainer);
      platform::globalFree(capability.hContainer);
    } else if (rc == TWRC_SUCCESS && msg != MSG_SET) {
      ADD_FAILURE() << "capability " << cap << " message " << msg << ": success without container";
    }
    return rc;
  }

  TW_UINT16 setBlock(TW_UINT16 cap, TW_UINT16 conType, const HostBlock& block) {
    TW_CAPABILITY capability{cap, conType, block.handle};
    return call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  }
  TW_UINT16 setOne(TW_UINT16 cap, TW_UINT16 itemType, uint32_t item) {
    HostBlock block(sizeof(TW_ONEVALUE));
    std::memcpy(block.data, &itemType, 2);
    std::memcpy(block.data + 2, &item, 4);
    return setBlock(cap, TWON_ONEVALUE, block);
  }
  // An ENUMERATION of 16-bit items as a host builds it.
  TW_UINT16 setEnumeration(TW_UINT16 cap, TW_UINT16 itemType, const std::vector<uint16_t>& items,
                           uint32_t currentIndex, uint32_t claimedCount = 0) {
    HostBlock block(14 + 2 * items.size());
    const uint32_t count = claimedCount ? claimedCount : static_cast<uint32_t>(items.size());
    std::memcpy(block.data, &itemType, 2);
    std::memcpy(block.data + 2, &count, 4);
    std::memcpy(block.data + 6, &currentIndex, 4);
    for (std::size_t i = 0; i < items.size(); ++i)
      std::memcpy(block.data + 14 + 2 * i, &items[i], 2);
    return setBlock(cap, TWON_ENUMERATION, block);
  }

  // A small gray page, so a stack of sheets scans quickly.
  void smallGrayPages() {
    ASSERT_EQ(setOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    ASSERT_EQ(setOne(ICAP_XRESOLUTION, TWTY_FIX32, dunmere::fix32Item(75)), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    layout.Frame.Right = dunmere::toFix32(2);
    layout.Frame.Bottom = dunmere::toFix32(1);
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
  }

  std::vector<uint8_t> nativePage() {
    TW_HANDLE bitmap = nullptr;
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap), TWRC_XFERDONE);
    if (!bitmap) return {};
    const auto* dib = static_cast<const uint8_t*>(platform::globalLock(bitmap));
    int32_t width = 0, height = 0;
    std::memcpy(&width, dib + 4, 4);
    std::memcpy(&height, dib + 8, 4);
    // Header, 256 gray palette entries and the rows.
    const std::size_t bytes = 40 + 1024 + static_cast<std::size_t>((width + 3) & ~3) * height;
    std::vector<uint8_t> page(dib, dib + bytes);
    platform::globalUnlock(bitmap);
    platform::globalFree(bitmap);
    return page;
  }

  std::vector<uint8_t> memoryPage() {
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    std::vector<uint8_t> buffer(setup.Preferred), page;
    for (int strip = 0; strip < 10000; ++strip) {
      TW_IMAGEMEMXFER memory{};
      memory.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      memory.Memory.Length = static_cast<TW_UINT32>(buffer.size());
      memory.Memory.TheMem = buffer.data();
      const TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &memory);
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
        ADD_FAILURE() << "memory transfer answered " << rc << ", condition " << conditionCode();
        return {};
      }
      page.insert(page.end(), buffer.begin(), buffer.begin() + memory.BytesWritten);
      if (rc == TWRC_XFERDONE) break;
    }
    return page;
  }

  // Enable and transfer until the source says no more are pending, as hosts loop; bounded so a
  // source that never says 0 fails the test instead of hanging it.
  std::vector<std::vector<uint8_t>> scanBatch(bool memory, std::vector<int16_t>& counts) {
    std::vector<std::vector<uint8_t>> pages;
    TW_USERINTERFACE ui{0, 0, nullptr};
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(notices(), std::vector<TW_UINT16>{MSG_XFERREADY});
    for (int page = 0; page < 20; ++page) {
      pages.push_back(memory ? memoryPage() : nativePage());
      TW_PENDINGXFERS pending{};
      EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
      counts.push_back(static_cast<int16_t>(pending.Count));
      if (pending.Count == 0) break;
    }
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS)
        << "condition " << conditionCode();
    return pages;
  }

  WorkFolder folder_;
  ScopedVariable root_{"QUEN_SYSTEM_ROOT", (folder_.path() + "/c").c_str()};
  ScopedVariable runtime_{"XDG_RUNTIME_DIR", folder_.path().c_str()};
  ScopedVariable scanner_{"QUEN_VIRTUAL_SCANNER", "QuenScan M3"};
  ScopedVariable answer_{"QUEN_MESSAGEBOX_ANSWER", "cancel"};
  std::unique_ptr<conformance::SourceLink> link_;
  bool opened_ = false;
  TW_IDENTITY app_{};
  TW_IDENTITY source_{};
};

// With the open-source manager loaded, Windows' own manager module is mapped too but never
// initialised: a source loaded without being handed an entry must send its transfer-ready
// notice through the open-source manager's. First in the suite: where all tests share one
// process (under Wine), a source another test handed an entry keeps it, and rightly uses it.
TEST_F(ConformanceTest, NoticeGoesThroughTheOpenSourceManagerNotTheUninitialisedOne) {
  const conformance::Paths& paths = conformance::paths();
  auto stale = platform::DynamicLibrary::load(paths.uninitialisedManager);
  ASSERT_NE(stale, nullptr) << platform::DynamicLibrary::lastError();
  auto recording = platform::DynamicLibrary::load(paths.recordingManager);
  ASSERT_NE(recording, nullptr) << platform::DynamicLibrary::lastError();
  auto staleCalls = reinterpret_cast<int (*)()>(stale->symbol("UninitialisedManager_Calls"));
  auto ready = reinterpret_cast<int (*)()>(recording->symbol("RecordingManager_ReadyNotices"));
  ASSERT_NE(staleCalls, nullptr) << "the twain_32.dll loaded is not the double";
  ASSERT_NE(ready, nullptr);

  ScopedVariable sheets("QUEN_VIRTUAL_SHEET", "sample-card");
  auto module = platform::DynamicLibrary::load(paths.module);
  ASSERT_NE(module, nullptr) << platform::DynamicLibrary::lastError();
  auto entry = reinterpret_cast<DsEntry>(module->symbol("DS_Entry"));
  ASSERT_NE(entry, nullptr);
  TW_IDENTITY source{};
  source.Id = 7;
  std::strcpy(source.ProductName, "QuenScan M3");
  ASSERT_EQ(entry(&app_, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  TW_USERINTERFACE ui{0, 0, nullptr};
  ASSERT_EQ(entry(&app_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(ready(), 1);
  EXPECT_EQ(staleCalls(), 0);
  TW_PENDINGXFERS pending{};
  entry(&app_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  entry(&app_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  entry(&app_, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
}

TEST_F(ConformanceTest, EveryCapabilityAnswersAsTheStandardFixesIt) {
  open();
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.cap);
    Answer got;
    ASSERT_EQ(capability(MSG_GET, rule.cap, &got), TWRC_SUCCESS);
    EXPECT_EQ(got.conType, rule.conType);
    EXPECT_EQ(got.itemType, rule.itemType);
    // GETCURRENT and GETDEFAULT answer one value of the same type.
    for (const TW_UINT16 msg : {MSG_GETCURRENT, MSG_GETDEFAULT}) {
      Answer one;
      ASSERT_EQ(capability(msg, rule.cap, &one), TWRC_SUCCESS);
      EXPECT_EQ(one.itemType, rule.itemType);
      if (rule.conType != TWON_ARRAY) {
        EXPECT_EQ(one.conType, TWON_ONEVALUE);
      }
      if (msg == MSG_GETDEFAULT && rule.defaultValue) {
        EXPECT_EQ(one.value, *rule.defaultValue);
      }
    }
    // The host presets a ONEVALUE and leaves the handle NULL.
    Answer support;
    ASSERT_EQ(capability(MSG_QUERYSUPPORT, rule.cap, &support, TWON_ONEVALUE), TWRC_SUCCESS);
    EXPECT_EQ(support.conType, TWON_ONEVALUE);
    EXPECT_EQ(support.itemType, TWTY_INT32);
    EXPECT_EQ(static_cast<TW_INT32>(support.value), rule.messages);
  }
  // The source lists exactly the capabilities it has: every listed one has a rule here, and
  // every one with a rule is listed (hosts negotiate only what they find in the list).
  Answer listed;
  ASSERT_EQ(capability(MSG_GET, CAP_SUPPORTEDCAPS, &listed), TWRC_SUCCESS);
  for (const uint16_t cap : listed.list) {
    bool known = false;
    for (const Rule& rule : kRules) known = known || rule.cap == cap;
    EXPECT_TRUE(known) << cap;
  }
  for (const Rule& rule : kRules) {
    if (rule.cap == CAP_SUPPORTEDCAPS) continue;
    EXPECT_NE(std::find(listed.list.begin(), listed.list.end(), rule.cap), listed.list.end())
        << "not listed: " << rule.cap;
  }
  // A capability the source does not have: no container, and the code a host of protocol 2
  // knows for it.
  EXPECT_EQ(capability(MSG_QUERYSUPPORT, 0x1152, nullptr, TWON_ONEVALUE), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_CAPUNSUPPORTED);
}

TEST_F(ConformanceTest, ResetReturnsTheDefaultAsTheNewCurrentValue) {
  open();
  ASSERT_EQ(setOne(ICAP_XRESOLUTION, TWTY_FIX32, dunmere::fix32Item(200)), TWRC_SUCCESS);
  ASSERT_EQ(setOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  ASSERT_EQ(setOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
  ASSERT_EQ(setOne(CAP_XFERCOUNT, TWTY_INT16, 2), TWRC_SUCCESS);
  ASSERT_EQ(setOne(CAP_INDICATORS, TWTY_BOOL, 0), TWRC_SUCCESS);
  for (const Rule& rule : kRules) {
    if (!(rule.messages & TWQC_RESET)) continue;
    SCOPED_TRACE(rule.cap);
    Answer reset, current, byDefault;
    ASSERT_EQ(capability(MSG_RESET, rule.cap, &reset), TWRC_SUCCESS);
    ASSERT_EQ(capability(MSG_GETCURRENT, rule.cap, &current), TWRC_SUCCESS);
    ASSERT_EQ(capability(MSG_GETDEFAULT, rule.cap, &byDefault), TWRC_SUCCESS);
    EXPECT_EQ(reset.conType, TWON_ONEVALUE);
    EXPECT_EQ(reset.itemType, rule.itemType);
    EXPECT_EQ(reset.value, current.value);
    EXPECT_EQ(current.value, byDefault.value);
  }
  Answer resolution;
  ASSERT_EQ(capability(MSG_GETCURRENT, ICAP_YRESOLUTION, &resolution), TWRC_SUCCESS);
  EXPECT_EQ(resolution.value, dunmere::fix32Item(300));
}

TEST_F(ConformanceTest, EnumerationSetsTheItemAtItsCurrentIndex) {
  open();
  ASSERT_EQ(setEnumeration(ICAP_PIXELTYPE, TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, 2),
            TWRC_SUCCESS);
  Answer current;
  ASSERT_EQ(capability(MSG_GETCURRENT, ICAP_PIXELTYPE, &current), TWRC_SUCCESS);
  EXPECT_EQ(current.value, TWPT_RGB);
  ASSERT_EQ(setEnumeration(ICAP_XFERMECH, TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, 1),
            TWRC_SUCCESS);
  ASSERT_EQ(capability(MSG_GETCURRENT, ICAP_XFERMECH, &current), TWRC_SUCCESS);
  EXPECT_EQ(current.value, TWSX_MEMORY);
}

TEST_F(ConformanceTest, HostileContainersAreRefusedAndChangeNothing) {
  open();
  ASSERT_EQ(setOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  const struct {
    const char* name;
    TW_UINT16 itemType;
    std::vector<uint16_t> items;
    uint32_t currentIndex, claimedCount;
  } enumerations[] = {
      {"count beyond the block", TWTY_UINT16, {TWPT_RGB}, 0, 0xFFFFFFFF},
      {"index beyond the list", TWTY_UINT16, {TWPT_BW, TWPT_RGB}, 1000, 0},
      {"string items", 0x000C /* TWTY_STR255 */, {TWPT_RGB}, 0, 0},
      {"unknown item type", 0x7777, {TWPT_RGB}, 0, 0},
      {"empty list", TWTY_UINT16, {}, 0, 0},
  };
  for (const auto& e : enumerations) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(setEnumeration(ICAP_PIXELTYPE, e.itemType, e.items, e.currentIndex, e.claimedCount),
              TWRC_FAILURE);
    EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  }
  Answer current;
  ASSERT_EQ(capability(MSG_GETCURRENT, ICAP_PIXELTYPE, &current), TWRC_SUCCESS);
  EXPECT_EQ(current.value, TWPT_GRAY);

  // A ONEVALUE of the wrong type, and transfer counts outside -1 and 1..32767.
  EXPECT_EQ(setOne(ICAP_XRESOLUTION, 0x000C, 200), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  for (const int16_t count : {int16_t{0}, int16_t{-7}, int16_t{-32768}}) {
    EXPECT_EQ(setOne(CAP_XFERCOUNT, TWTY_INT16, static_cast<uint16_t>(count)), TWRC_FAILURE)
        << count;
    EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  }
  ASSERT_EQ(capability(MSG_GETCURRENT, CAP_XFERCOUNT, &current), TWRC_SUCCESS);
  EXPECT_EQ(static_cast<int16_t>(current.value), -1);
}

TEST_F(ConformanceTest, UnknownTripletsStoreBadProtocol) {
  open();
  const struct {
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
  } triplets[] = {{DG_CONTROL, 0x0777, MSG_GET},
                  {DG_CONTROL, DAT_PENDINGXFERS, MSG_SET},
                  {DG_CONTROL, DAT_CAPABILITY, 0x0A01 /* MSG_RESETALL */}};
  for (const auto& t : triplets) {
    char data[512] = {};
    EXPECT_EQ(call(t.dg, t.dat, t.msg, data), TWRC_FAILURE) << t.dat << " " << t.msg;
    EXPECT_EQ(conditionCode(), TWCC_BADPROTOCOL) << t.dat << " " << t.msg;
  }
}

// Three sheets in the feeder, CAP_XFERCOUNT -1: the count stays -1 while a sheet waits and is 0
// when the feeder is empty, so the host gets all three in one enable and stops by itself.
TEST_F(ConformanceTest, ThreeSheetsComeInOneBatchUntilTheCountIsZero) {
  ScopedVariable sheets("QUEN_VIRTUAL_SHEET", "sample-card,chart,sample-card");
  open();
  smallGrayPages();
  std::vector<int16_t> counts;
  const auto pages = scanBatch(false, counts);
  EXPECT_EQ(counts, (std::vector<int16_t>{-1, -1, 0}));
  ASSERT_EQ(pages.size(), 3u);
  // Each sheet is a whole page: the 2 x 1 inch gray frame at 75 dpi is 148 x 75 pixels.
  for (const auto& page : pages) EXPECT_EQ(page.size(), 40u + 1024u + 148u * 75u);
  EXPECT_NE(pages[0], pages[1]);
}

TEST_F(ConformanceTest, TransferCountLimitsTheBatch) {
  ScopedVariable sheets("QUEN_VIRTUAL_SHEET", "sample-card,chart,sample-card");
  open();
  smallGrayPages();
  ASSERT_EQ(setOne(CAP_XFERCOUNT, TWTY_INT16, 2), TWRC_SUCCESS);
  std::vector<int16_t> counts;
  EXPECT_EQ(scanBatch(false, counts).size(), 2u);
  EXPECT_EQ(counts, (std::vector<int16_t>{1, 0}));
}

// The host that once got one page per enable, then a count that never reached 0, stops on its
// own after the last sheet, and its disable succeeds.
TEST_F(ConformanceTest, PageManagerStopsWhenTheFeederIsEmpty) {
  ScopedVariable sheets("QUEN_VIRTUAL_SHEET", "sample-card,chart,sample-card");
  std::strcpy(app_.ProductName, "PageManager");
  open();
  smallGrayPages();
  ASSERT_EQ(setOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
  std::vector<int16_t> counts;
  const auto pages = scanBatch(true, counts);
  EXPECT_EQ(counts, (std::vector<int16_t>{-1, -1, 0}));
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& page : pages) EXPECT_EQ(page.size(), 148u * 75u);
}

TEST_F(ConformanceTest, ResetEndsTheBatch) {
  ScopedVariable sheets("QUEN_VIRTUAL_SHEET", "sample-card,chart,sample-card");
  open();
  smallGrayPages();
  TW_USERINTERFACE ui{0, 0, nullptr};
  ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_FALSE(nativePage().empty());
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  EXPECT_EQ(static_cast<int16_t>(pending.Count), -1);
  ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(+pending.Count, 0);
  EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
}

// A manager of version 2 hands over its memory functions: the containers and the native bitmap
// the host gets come from them.
TEST_F(ConformanceTest, MemoryComesFromTheManagerThatHandedItOver) {
  ScopedVariable sheets("QUEN_VIRTUAL_SHEET", "sample-card");
  open();
  const int before = link_->allocations();
  Answer got;
  ASSERT_EQ(capability(MSG_GET, ICAP_PIXELTYPE, &got), TWRC_SUCCESS);
  ASSERT_EQ(capability(MSG_QUERYSUPPORT, ICAP_PIXELTYPE, &got, TWON_ONEVALUE), TWRC_SUCCESS);
  EXPECT_EQ(link_->allocations(), before + 2);
  smallGrayPages();
  std::vector<int16_t> counts;
  EXPECT_EQ(scanBatch(false, counts).size(), 1u);
  EXPECT_EQ(link_->allocations(), before + 3);
}

// A manager that opens "the default source" passes the host's empty identity on.
TEST_F(ConformanceTest, DefaultSourceOpensWithAnEmptyProductName) {
  open("");
  EXPECT_STREQ(source_.ProductName, "QuenScan M3");
  Answer got;
  EXPECT_EQ(capability(MSG_GET, ICAP_XFERMECH, &got), TWRC_SUCCESS);
}

}  // namespace
