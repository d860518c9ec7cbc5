// The I/O library as the data source sees it: the library loaded at run time, the IoEntryTable
// of its IO_ functions bound by name, and one call per entry that applies the source's rule
// for a missing library or a missing entry.
//
// Calls are made on the host's thread only; the table is not locked. Every call answers the
// documented default when no library is loaded or the entry is absent, so no caller ever calls
// through a null address.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/ostrel.h"
#include "common/scan_params.h"
#include "platform/dynamic_library.h"

namespace dunmere {

// The entries in the order they are resolved. The numbering is the table's own.
enum class IoEntry : int {
  StartScan,
  EndScan,
  ResetHardware,
  ProcessPaperJam,
  TrueColor,
  StartScanPage,
  GetPageDimension,
  EndScanPage,
  ResolutionInfo,
  DoCalibration,
  CalibrateScanner,
  FeedOn,
  FeedPage,
  FeedBack,
  Clean,
  IsPaperOn,
  IsButtonOn,
  GetImageBlock,
  GetHalftonePattern,
  GetPatternData,
  AdjustChannelValue,
  HardwareCheck,
  HasScanner,
  IsCalibrationNeeded,
  IsCapableOf,
  IsADFAttached,
  IsTransA4Attached,
  IsTransA5Attached,
  IsSlideAttached,
  GetPaperNames,
  GetFilterNames,
  GetPreviewResolution,
  GetDriverName,
  GetDeviceProblem,
};
inline constexpr std::size_t kIoEntryCount = 34;

// The exported name of an entry ("IO_StartScan" ...).
const char* ioEntryName(IoEntry entry);

// Capability questions of IO_IsCapableOf.
inline constexpr int kCapabilityColour = OSTREL_CAPABILITY_COLOUR;
inline constexpr int kCapabilitySheetFeeder = 1001;

// The model a data source serves when its installation names none.
inline constexpr const char* kModelKey = "QuenScan M3";

// The model this installation serves: QUEN_MODEL, else key "Model" of section "MAIN" of the
// settings file "Ostrel.INI", else kModelKey. It is the product name and the mutex name.
[[nodiscard]] std::string servedModelKey();
// The IO_HasScanner key: the served model, and "@" and the device (QUEN_DEVICE, else key
// "Device" of section "MAIN", e.g. "usb:001:004") when one is named, so that of two scanners
// of one model the named one is used.
[[nodiscard]] std::string servedIoKey();

// IO_GetImageBlock's answer when the page ended before the rows asked for.
inline constexpr int kBlockPageEnded = -5;
// IO_GetImageBlock's answers for a page that cannot go on (0 is a scanner that failed or went
// away), IO_StartScanPage's answer for a scanner another program holds, and IO_FeedPage's
// answer for a scanner that failed or went away (0 is a sheet that did not leave).
inline constexpr int kBlockSheetEndedEarly = -3;
inline constexpr int kBlockDoubleFeed = -4;
inline constexpr int kBlockPaperJam = -6;
inline constexpr int kBlockBusy = -8;
inline constexpr int kStartPageBusy = -8;
inline constexpr int kFeedDeviceFault = -1;
inline constexpr int kFeedBusy = -8;
inline constexpr int kFeedDoubleFeed = -4;  // a second sheet came in right behind the page
// IO_CalibrateScanner: 1 calibrated; 0 the card did not measure as the calibration card; the
// negative answers name a fault, and each leaves the earlier calibration in place.
inline constexpr int kCalibrationDeviceFault = -1;
inline constexpr int kCalibrationBusy = -2;
inline constexpr int kCalibrationFileError = -3;
inline constexpr int kCalibrationPaperJam = -4;

struct ResolutionRange {
  int highest = 200;
  int lowest = 50;
  int step = 50;
};

class IoEntryTable {
 public:
  IoEntryTable() { addresses_.fill(nullptr); }
  // Resolves every name; an absent name leaves its entry null.
  void bind(const platform::DynamicLibrary& library);
  void clear() { addresses_.fill(nullptr); }
  [[nodiscard]] void* address(IoEntry entry) const {
    return addresses_[static_cast<std::size_t>(entry)];
  }
  void setAddress(IoEntry entry, void* address) {
    addresses_[static_cast<std::size_t>(entry)] = address;
  }

 private:
  std::array<void*, kIoEntryCount> addresses_;
};

class IoLibrary {
 public:
  IoLibrary() = default;
  IoLibrary(const IoLibrary&) = delete;
  IoLibrary& operator=(const IoLibrary&) = delete;

  // Takes the loaded library and binds its table; nullptr unloads.
  void attach(std::unique_ptr<platform::DynamicLibrary> library);
  void unload() { attach(nullptr); }
  // Gives the library up without unloading it.
  std::unique_ptr<platform::DynamicLibrary> detach() {
    table_.clear();
    return std::move(library_);
  }
  [[nodiscard]] bool loaded() const { return library_ != nullptr; }
  // The file the library was loaded from; empty when none is loaded.
  [[nodiscard]] std::string path() const { return library_ ? library_->path() : std::string(); }
  [[nodiscard]] const IoEntryTable& table() const { return table_; }
  [[nodiscard]] bool has(IoEntry entry) const { return table_.address(entry) != nullptr; }

  // The IO_ calls, each with its default when the library or the entry is missing.
  int startScan();
  void endScan();
  void processPaperJam();
  // 0 or -1: not started; -8: scanner busy; -9: out of memory; else started.
  int startScanPage(const quen::ScanParams& params, int32_t& width, int32_t& height);
  // Nonzero on success. Without IO_GetPageDimension a page is started and ended instead.
  int getPageDimension(const quen::ScanParams& params, int32_t& width, int32_t& height);
  void endScanPage();
  // Only the highest value is used, raised to at least 200; lowest and step are always 50.
  ResolutionRange resolutionInfo();
  // IO_CalibrateScanner, else IO_DoCalibration; 0 when neither is there.
  int calibrate(int paperSource);
  void feedOn();
  int feedPage();
  int clean();
  int isPaperOn();
  // Rows delivered (16-bit), kBlockPageEnded, or 0/negative on failure.
  int getImageBlock(void* buffer, int rows, const quen::ScanParams& params, int32_t width,
                    int32_t height);
  void adjustChannelValue(uint8_t table[256], int brightness, int contrast, int gamma,
                          int highlight, int shadow);
  // The eight outputs of IO_HardwareCheck: five texts and three integers.
  struct HardwareFacts {
    std::string modelName, interfaceType, attach, versionMajor, versionMinor;
    int16_t values[3] = {0, 0, 0};
  };
  int hardwareCheck(HardwareFacts* facts = nullptr);
  int hasScanner(const char* modelKey);
  // IO_GetDeviceProblem: OSTREL_PROBLEM_* and the library's message for the user; NONE with no
  // message for a library without the entry.
  int deviceProblem(std::string& message);
  // Without the entry a "function not found" box appears and calibration counts as not needed.
  int isCalibrationNeeded();
  // Without IO_IsCapableOf: colour from IO_TrueColor, sheet feeder yes, anything else no.
  int isCapableOf(int question);
  // Highest valid filter number; 0 without the entry.
  int filterNames(std::string* names = nullptr);
  int previewResolution(int paperSource);

 private:
  std::unique_ptr<platform::DynamicLibrary> library_;
  IoEntryTable table_;
};

// The I/O library passes 16-bit results in a 32-bit register; only the low half counts.
inline int low16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

}  // namespace dunmere
