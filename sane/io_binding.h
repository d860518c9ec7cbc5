// The I/O library as the SANE backend uses it: loaded at run time and bound by the names of its
// IO_ functions, exactly as the TWAIN data source binds it. One loaded instance serves one
// model: the first IO_HasScanner call fixes the model for the life of the instance, so probing
// another model means loading a fresh instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/scan_params.h"
#include "iolib/api/ostrel_api.h"
#include "platform/dynamic_library.h"

namespace dunmere_sane {

class IoBinding {
 public:
  // Loads the library at `path` and resolves every entry the backend calls. nullptr (with the
  // reason in `error`) when the library is missing or lacks an entry.
  static std::unique_ptr<IoBinding> load(const std::string& path, std::string& error);

  int hasScanner(const char* modelKey) const { return hasScanner_(modelKey); }
  int isCalibrationNeeded() const { return isCalibrationNeeded_(); }
  int calibrate() const { return calibrateScanner_(0); }
  int startScan() const { return startScan_(); }
  void endScan() const { endScan_(); }
  int isPaperOn() const { return isPaperOn_(); }
  int feedPage() const { return feedPage_(); }
  // Nonzero when the page geometry is known; width and height in pixels and rows.
  int pageDimension(const quen::ScanParams& params, int32_t& width, int32_t& height) const;
  // 0 or -1: not started; -9: out of memory; anything else: started.
  int startScanPage(const quen::ScanParams& params, int32_t& width, int32_t& height) const;
  // Rows delivered, or 0 / negative on failure. The library answers 16 bits.
  int imageBlock(uint8_t* buffer, int rows, const quen::ScanParams& params, int32_t width,
                 int32_t height) const;
  void endScanPage() const { endScanPage_(); }

 private:
  // Pointer types from the library's own declarations, so a changed signature cannot compile
  // here and differ there; the library is loaded by name, never linked.
  using IntNoArgs = decltype(&IO_StartScan);
  using VoidNoArgs = decltype(&IO_EndScan);
  using IntOneArg = decltype(&IO_CalibrateScanner);
  using TextCall = decltype(&IO_HasScanner);
  using PageCall = decltype(&IO_StartScanPage);
  using BlockCall = decltype(&IO_GetImageBlock);

  explicit IoBinding(std::unique_ptr<platform::DynamicLibrary> library)
      : library_(std::move(library)) {}

  std::unique_ptr<platform::DynamicLibrary> library_;
  TextCall hasScanner_ = nullptr;
  IntNoArgs isCalibrationNeeded_ = nullptr;
  IntOneArg calibrateScanner_ = nullptr;
  IntNoArgs startScan_ = nullptr;
  VoidNoArgs endScan_ = nullptr;
  IntNoArgs isPaperOn_ = nullptr;
  IntNoArgs feedPage_ = nullptr;
  PageCall getPageDimension_ = nullptr;
  PageCall startScanPage_ = nullptr;
  BlockCall getImageBlock_ = nullptr;
  VoidNoArgs endScanPage_ = nullptr;
};

}  // namespace dunmere_sane
