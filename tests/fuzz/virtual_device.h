// The I/O library in process on the virtual scanner, for the fuzz programs: a private system
// root, a fresh device graph per input (or one kept between inputs), tiny pages read a few
// blocks at a time.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/scan_params.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"
#include "tests/fuzz/fuzz_input.h"

namespace quen_fuzz {

inline constexpr char kVirtualModel[] = "QuenScan M3";

// Once per process: the system root of the library's settings and data files.
inline std::filesystem::path virtualRoot(const char* name) {
  static const std::filesystem::path root = [name] {
    const auto path = scratchFolder(name);
    ::setenv("QUEN_SYSTEM_ROOT", path.c_str(), 1);
    return path;
  }();
  return root;
}

// Power-on scanner with a small sheet in the feeder and a new device graph; false when the
// library does not find the scanner.
inline bool openVirtualScanner(double sheetInches = 0.5) {
  ostrel::OstrelLibrary::instance().tearDownGraph();
  auto& scanner = sim::VirtualScanner::instance();
  if (!scanner.enable(kVirtualModel)) std::abort();
  scanner.insertSheet(sim::Sheet::uniform(0.8, sheetInches, sheetInches));
  if (IO_HasScanner(kVirtualModel) != 1) return false;
  std::error_code error;
  std::filesystem::create_directories(ostrel::OstrelLibrary::instance().graph().model->dataFolder(),
                                      error);
  return true;
}

// A scanner kept between inputs: the device graph is built once, with every operation passing,
// and each input opens the scanner again through it, as a host opens it before each scan (the
// page start reloads every register and table). After its page the input powers the scanner
// on afresh for the next one (the same controller, restarted), with a small sheet in the feeder and
// an empty packet log, so that every input starts from the same state and frees what the one before
// made: the fuzzer's leak check then runs only for a real leak. The first call also turns the tone
// curves into straight lines (FixGamma): their shape does not depend on the input, only their
// upload does.
class KeptScanner {
 public:
  explicit KeptScanner(double sheetInches = 0.5) : sheetInches_(sheetInches) {
    if (!sim::VirtualScanner::instance().enable(kVirtualModel)) std::abort();
    powerOn();
    if (IO_HasScanner(kVirtualModel) != 1) std::abort();
    std::error_code error;
    const std::filesystem::path folder =
        ostrel::OstrelLibrary::instance().graph().model->dataFolder();
    std::filesystem::create_directories(folder, error);
    const char settings[] = "[Main]\nFixGamma=1\n";
    writeFile(folder / "quenusb.ini", settings, sizeof settings - 1);
  }
  // Opens the scanner again; false when the library does not find it.
  [[nodiscard]] bool open() const { return IO_HasScanner(kVirtualModel) == 1; }
  // Readies the scanner for the next input.
  void powerOn() const {
    auto& scanner = sim::VirtualScanner::instance();
    // The controller built once is started over in place: building one anew cost a sixth of
    // an input.
    if (!scanner.restart()) std::abort();
    scanner.insertSheet(sim::Sheet::uniform(0.8, sheetInches_, sheetInches_));
    scanner.clearPacketLog();
  }

 private:
  double sheetInches_;
};

// Frees what the input made (the device graph and the scanner's state), so that an input
// allocates no more than it frees and the fuzzer's leak check runs only for a real leak.
inline void closeVirtualScanner() {
  ostrel::OstrelLibrary::instance().tearDownGraph();
  sim::VirtualScanner::instance().disable();
}

// A gray page of 0.2 x 0.2 inch at 100 dpi: 20 x 20 pixels.
inline quen::ScanParams tinyPage() {
  quen::ScanParams record;
  record.scanMode = 1;
  record.resolution = 100;
  record.gamma = 10;
  record.highlight = 255;
  record.right = 20;
  record.bottom = 20;
  return record;
}

// One page as a host reads it, at most `maxBlocks` blocks of at most 8 lines; answers the
// last result of the library. Pages wider than a generous bound are started and ended only.
inline int32_t scanPage(const quen::ScanParams& record, int maxBlocks) {
  if (IO_StartScan() != 1) {
    IO_EndScan();
    return -1;
  }
  uint32_t width = 0, height = 0;
  IO_GetPageDimension(&record, &width, &height);
  int32_t result = IO_StartScanPage(&record, &width, &height);
  if (result == 1 && width > 0 && width <= 20000 && height > 0) {
    // Room for 8 bytes a pixel: no mode delivers more.
    std::vector<uint8_t> block(std::size_t{width} * 8 * 8 + 64);
    uint32_t done = 0;
    for (int b = 0; b < maxBlocks && done < height; ++b) {
      const uint32_t lines = std::min<uint32_t>(8, height - done);
      result = IO_GetImageBlock(block.data(), lines, &record, width, height);
      if (result <= 0) break;
      done += lines;
    }
  }
  IO_EndScanPage();
  IO_EndScan();
  return result;
}

}  // namespace quen_fuzz
