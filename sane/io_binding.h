// The I/O library as the SANE backend uses it: loaded at run time and bound by the names of its
// IO_ functions, exactly as the TWAIN data source binds it. One loaded instance serves one
// model: the first IO_HasScanner call fixes the model for the life of the instance, so probing
// another model means loading a fresh instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/ostrel.h"
#include "common/scan_params.h"
#include "platform/dynamic_library.h"

namespace dunmere_sane {

class IoBinding {
 public:
  // Loads the library at `path` and resolves every entry the backend calls. nullptr (with the
  // reason in `error`) when the library is missing or lacks an entry. The loaded library's
  // message boxes become debug lines (messageBoxLogPrefix).
  static std::unique_ptr<IoBinding> load(const std::string& path, std::string& error);

  int hasScanner(const char* modelKey) const { return hasScanner_(modelKey); }
  // IO_GetDeviceProblem (OSTREL_PROBLEM_*) with the library's message; a library without that
  // entry answers OSTREL_PROBLEM_NONE.
  int deviceProblem(std::string& message) const;
  // IO_ListDevices' text (a line per device); empty for a library without that entry.
  [[nodiscard]] std::string deviceList() const;
  int isCalibrationNeeded() const { return isCalibrationNeeded_(); }
  int calibrate() const { return calibrateScanner_(0); }
  int startScan() const { return startScan_(); }
  void endScan() const { endScan_(); }
  int isPaperOn() const { return isPaperOn_(); }
  int feedPage() const { return feedPage_(); }
  // IO_IsCapableOf's answer for colour; a library without that entry scans colour.
  [[nodiscard]] bool scansColour() const;
  // Nonzero when the page geometry is known; width and height in pixels and rows.
  int pageDimension(const quen::ScanParams& params, int32_t& width, int32_t& height) const;
  // 0 or -1: not started; -9: out of memory; anything else: started.
  int startScanPage(const quen::ScanParams& params, int32_t& width, int32_t& height) const;
  // Rows delivered, or 0 / negative on failure. The library answers 16 bits.
  int imageBlock(uint8_t* buffer, int rows, const quen::ScanParams& params, int32_t width,
                 int32_t height) const;
  void endScanPage() const { endScanPage_(); }
  // The models the library serves (IO_ListModels), as the library lists them.
  [[nodiscard]] std::string modelList() const;

 private:
  // Each entry has the type of its own declaration in the interface header, so a changed
  // signature cannot compile here and differ in the library; the library is loaded by name,
  // never linked.
  explicit IoBinding(std::unique_ptr<platform::DynamicLibrary> library)
      : library_(std::move(library)) {}

  std::unique_ptr<platform::DynamicLibrary> library_;
  decltype(&IO_HasScanner) hasScanner_ = nullptr;
  decltype(&IO_IsCalibrationNeeded) isCalibrationNeeded_ = nullptr;
  decltype(&IO_CalibrateScanner) calibrateScanner_ = nullptr;
  decltype(&IO_StartScan) startScan_ = nullptr;
  decltype(&IO_EndScan) endScan_ = nullptr;
  decltype(&IO_IsPaperOn) isPaperOn_ = nullptr;
  decltype(&IO_FeedPage) feedPage_ = nullptr;
  decltype(&IO_GetPageDimension) getPageDimension_ = nullptr;
  decltype(&IO_StartScanPage) startScanPage_ = nullptr;
  decltype(&IO_GetImageBlock) getImageBlock_ = nullptr;
  decltype(&IO_EndScanPage) endScanPage_ = nullptr;
  decltype(&IO_ListModels) listModels_ = nullptr;
  decltype(&IO_GetDeviceProblem) getDeviceProblem_ = nullptr;  // optional
  decltype(&IO_ListDevices) listDevices_ = nullptr;            // optional
  decltype(&IO_IsCapableOf) isCapableOf_ = nullptr;            // optional
  decltype(&IO_SetMessageBoxLog) setMessageBoxLog_ = nullptr;  // optional
};

}  // namespace dunmere_sane
