// A host that opens and closes the source many times in one process, as real hosts do: each
// cycle loads the source (which loads the I/O library and finds the virtual scanner), scans a
// page with each transfer (native, file and memory) and unloads it again. Nothing of a cycle may
// stay behind: the heap must not grow from cycle to cycle, and the leak checker (in the sanitizer
// build) must find nothing at exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUEN_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUEN_TEST_SANITIZED 1
#endif
#if QUEN_TEST_SANITIZED
// The sanitizer's allocator statistics (its allocator_interface.h is not installed with GCC).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "common/twain.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/platform/temp_folder.h"

using namespace twain;

namespace {
TW_UINT16 lastNotice = MSG_NULL;
}  // namespace

// The test plays the source manager: the source finds this entry in the process.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY*, TW_IDENTITY*,
                                                                      TW_UINT32, TW_UINT16,
                                                                      TW_UINT16 msg, TW_MEMREF) {
  lastNotice = msg;
  return TWRC_SUCCESS;
}

namespace {

using DsEntry = TW_UINT16 (*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

constexpr int kCycles = 30;
// Cycles before the first measurement: the loader, the C library and the test framework
// allocate their own lasting state on the first loads.
constexpr int kWarmUpCycles = 5;
// What growth across the measured cycles counts as noise. One cycle used to keep the whole
// virtual device (several megabytes).
constexpr size_t kNoiseBytes = 64 * 1024;

size_t heapInUse() {
#if QUEN_TEST_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TW_FIX32 fix32(double value) {
  const auto scaled = static_cast<int32_t>(value * 65536.0 + 0.5);
  return {static_cast<TW_INT16>(scaled >> 16), static_cast<TW_UINT16>(scaled & 0xFFFF)};
}

class Source {
 public:
  explicit Source(DsEntry entry) : entry_(entry) {
    std::strcpy(host_.ProductName, "Unload Cycles");
    std::strcpy(identity_.ProductName, "QuenScan M3");
    identity_.Id = 7;
  }
  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return entry_(&host_, dg, dat, msg, data);
  }
  TW_UINT16 open() { return call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity_); }
  TW_UINT16 close() { return call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr); }

  TW_UINT16 setOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
    TW_CAPABILITY capability{};
    capability.Cap = cap;
    capability.ConType = TWON_ONEVALUE;
    platform::GlobalHandle one = platform::globalAlloc(
        platform::kGlobalMoveable | platform::kGlobalZeroInit, sizeof(TW_ONEVALUE));
    auto* value = static_cast<TW_ONEVALUE*>(platform::globalLock(one));
    value->ItemType = itemType;
    value->Item = item;
    platform::globalUnlock(one);
    capability.hContainer = one;
    const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    platform::globalFree(one);
    return rc;
  }

  // One small gray page through the given mechanism; the bytes of the page that arrived.
  size_t scan(TW_UINT16 mechanism) {
    TW_UINT32 resolution = 0;
    const TW_FIX32 fix = fix32(75);
    std::memcpy(&resolution, &fix, sizeof fix);
    EXPECT_EQ(setOneValue(ICAP_XFERMECH, TWTY_UINT16, mechanism), TWRC_SUCCESS);
    EXPECT_EQ(setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    EXPECT_EQ(setOneValue(ICAP_XRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
    EXPECT_EQ(setOneValue(ICAP_YRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    layout.Frame = {fix32(0), fix32(0), fix32(2), fix32(1)};
    layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 1;
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);

    lastNotice = MSG_NULL;
    TW_USERINTERFACE ui{0, 0, nullptr};
    if (call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) return 0;
    size_t bytes = 0;
    if (lastNotice == MSG_XFERREADY) bytes = transfer(mechanism);
    TW_PENDINGXFERS pending{};
    call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (pending.Count != 0) call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    return bytes;
  }

 private:
  size_t transfer(TW_UINT16 mechanism) {
    if (mechanism == TWSX_NATIVE) {
      TW_HANDLE handle = nullptr;
      const TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
      // The handle is the source's: its size is asked from the bitmap header, not from this
      // program's own copy of the platform layer.
      size_t bytes = 0;
      if (rc == TWRC_XFERDONE && handle) {
        const auto* dib = static_cast<const uint8_t*>(platform::globalLock(handle));
        int32_t width = 0, height = 0;
        std::memcpy(&width, dib + 4, 4);
        std::memcpy(&height, dib + 8, 4);
        bytes = static_cast<size_t>(width) * static_cast<size_t>(height < 0 ? -height : height);
      }
      platform::globalFree(handle);
      return bytes;
    }
    if (mechanism == TWSX_FILE) {
      if (call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr) != TWRC_XFERDONE) return 0;
      const int64_t length = platform::fileLength("TWAIN.BMP");
      platform::deleteFile("TWAIN.BMP");
      return length > 0 ? static_cast<size_t>(length) : 0;
    }
    std::vector<uint8_t> strip(64 * 1024);
    size_t bytes = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    do {
      TW_IMAGEMEMXFER memory{};
      memory.Memory = {0x9, static_cast<TW_UINT32>(strip.size()), strip.data()};
      rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &memory);
      if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) bytes += memory.BytesWritten;
    } while (rc == TWRC_SUCCESS);
    return rc == TWRC_XFERDONE ? bytes : 0;
  }

  DsEntry entry_;
  TW_IDENTITY host_{};
  TW_IDENTITY identity_{};
};

// Calibrates through the I/O library itself (loaded and unloaded like the source does).
bool calibrate() {
  platform_test::ScopedEnvironment sheet("QUEN_VIRTUAL_SHEET", "calibration-card");
  auto io = platform::DynamicLibrary::load(QUEN_OSTREL);
  if (!io) return false;
  auto hasScanner = reinterpret_cast<int32_t (*)(const char*)>(io->symbol("IO_HasScanner"));
  auto calibrateScanner = reinterpret_cast<int32_t (*)(int32_t)>(io->symbol("IO_CalibrateScanner"));
  return hasScanner && calibrateScanner && hasScanner("QuenScan M3") == 1 &&
         calibrateScanner(0) == 1;
}

class UnloadCyclesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::createDirectories(
        platform::joinPath(platform::joinPath(platform::windowsDirectory(), "twain_32"), "Ostrel"));
    platform::writeProfileString("Ostrel.INI", "Drivers", "Driver00", QUEN_OSTREL);
  }

  platform_test::TempFolder folder_;
  platform_test::ScopedEnvironment root_{"QUEN_SYSTEM_ROOT", (folder_ / "c").c_str()};
  platform_test::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", folder_.path().c_str()};
  platform_test::ScopedEnvironment scanner_{"QUEN_VIRTUAL_SCANNER", "QuenScan M3"};
  platform_test::ScopedEnvironment answer_{"QUEN_MESSAGEBOX_ANSWER", "cancel"};
};

TEST_F(UnloadCyclesTest, RepeatedLoadScanAndUnloadLeavesTheHeapAsItWas) {
  ASSERT_TRUE(calibrate());
  // Each load of the I/O library stacks three sheets in the virtual feeder, one per transfer.
  platform_test::ScopedEnvironment sheet("QUEN_VIRTUAL_SHEET",
                                         "sample-card,sample-card,sample-card");
  const std::string work = platform::currentDirectory();
  ASSERT_EQ(::chdir(folder_.path().c_str()), 0);

  size_t measuredFrom = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    if (cycle == kWarmUpCycles) measuredFrom = heapInUse();
    auto module = platform::DynamicLibrary::load(QUEN_DUNMERE_MODULE);
    ASSERT_TRUE(module) << platform::DynamicLibrary::lastError();
    auto entry = reinterpret_cast<DsEntry>(module->symbol("DS_Entry"));
    ASSERT_NE(entry, nullptr);
    Source source(entry);
    ASSERT_EQ(source.open(), TWRC_SUCCESS);
    for (const TW_UINT16 mechanism : {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}) {
      SCOPED_TRACE("mechanism " + std::to_string(mechanism));
      EXPECT_GT(source.scan(mechanism), 1000u);
    }
    EXPECT_EQ(source.close(), TWRC_SUCCESS);
  }
  const size_t measuredTo = heapInUse();
  ASSERT_EQ(::chdir(work.c_str()), 0);
  const long long growth =
      static_cast<long long>(measuredTo) - static_cast<long long>(measuredFrom);
  std::printf("heap in use after cycle %d: %zu bytes, after cycle %d: %zu bytes (%+lld)\n",
              kWarmUpCycles, measuredFrom, kCycles, measuredTo, growth);
  EXPECT_LT(growth, static_cast<long long>(kNoiseBytes));
}

}  // namespace
