// The calibration data a scan loads: the shading tables and the settings file with the
// calibration results, written by a real calibration once and then damaged by the input (any
// bytes at the right length, a wrong length, or a settings value replaced), before a colour or
// gray page is scanned with them. The library must refuse or tolerate the data, never read
// outside a table or fault.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/virtual_device.h"

namespace {

using Files = std::map<std::filesystem::path, std::vector<uint8_t>>;

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under the root after one calibration with the card.
const Files& calibratedFiles() {
  static const Files files = [] {
    const auto root = quen_fuzz::virtualRoot("calibration");
    if (!quen_fuzz::openVirtualScanner()) std::abort();
    auto& scanner = sim::VirtualScanner::instance();
    scanner.removeSheet();
    scanner.insertSheet(sim::Sheet::calibrationCard());
    if (IO_CalibrateScanner(0) != 1) std::abort();
    Files found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) found[entry.path()] = readAll(entry.path());
    }
    return found;
  }();
  return files;
}

}  // namespace

// The calibration runs before the first input, outside the per-input time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)calibratedFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Files& files = calibratedFiles();
  for (const auto& [path, bytes] : files) quen_fuzz::writeFile(path, bytes.data(), bytes.size());
  quen_fuzz::FuzzInput in(data, size);
  quen::ScanParams record = quen_fuzz::tinyPage();
  record.scanMode = in.choose(2) ? 4 : 1;
  for (int change = 0; change < 3 && !in.empty(); ++change) {
    auto file = files.begin();
    std::advance(file, static_cast<long>(in.choose(files.size())));
    const std::vector<uint8_t> original = file->second;
    std::vector<uint8_t> damaged;
    switch (in.choose(4)) {
      case 0:  // other bytes at the same length, the input repeated
      case 1: {
        const auto pattern = in.bytes(256);
        damaged = original;
        for (std::size_t i = 0; i < damaged.size() && !pattern.empty(); ++i)
          damaged[i] = pattern[i % pattern.size()];
        break;
      }
      case 2:  // a file of another length
        damaged = in.bytes(4096);
        break;
      default: {  // a few bytes overwritten in place (settings values, table entries)
        damaged = original;
        const auto patch = in.bytes(16);
        if (!damaged.empty()) {
          const std::size_t at = in.take<uint32_t>() % damaged.size();
          for (std::size_t i = 0; i < patch.size() && at + i < damaged.size(); ++i)
            damaged[at + i] = patch[i];
        }
        break;
      }
    }
    quen_fuzz::writeFile(file->first, damaged.data(), damaged.size());
  }
  if (!quen_fuzz::openVirtualScanner()) {
    quen_fuzz::closeVirtualScanner();
    return 0;
  }
  IO_IsCalibrationNeeded();
  quen_fuzz::scanPage(record, 2);
  quen_fuzz::closeVirtualScanner();
  return 0;
}
