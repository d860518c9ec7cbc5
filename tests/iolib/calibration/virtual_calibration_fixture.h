// A fixture for calibrating against the virtual scanner through the flat interface: a scratch
// drive-C folder (Windows directory, model data folders), the virtual scanner enabled for one
// model with the calibration card in the feeder, and helpers to look at the data folder, the
// settings file and what the controller holds.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "platform/profile.h"
#include "sim/virtual_scanner.h"
#include "tests/iolib/api/library_fixture.h"

namespace calibration_test {

using FileContents = std::map<std::string, std::vector<uint8_t>>;

// The library fixture (scratch drive C, fixed language, no graph before or after) with the
// virtual scanner set up for calibration.
class VirtualCalibrationTest : public api_test::LibraryTest {
 protected:
  // Switches the virtual scanner on for the model, creates its data folder, puts the card in
  // the feeder and selects the model in the library.
  void connect(const char* model, const sim::Sheet& sheet = sim::Sheet::calibrationCard()) {
    ASSERT_TRUE(scanner().enable(model));
    ASSERT_EQ(IO_HasScanner(model), 1) << model;
    std::filesystem::create_directories(dataFolder());
    scanner().insertSheet(sheet);
  }

  static const ostrel::ScannerModel& model() {
    return *ostrel::OstrelLibrary::instance().graph().model;
  }
  static std::string dataFolder() { return model().dataFolder(); }
  static std::string settingsPath() { return dataFolder() + ostrel::kSettingsFileName; }
  static int setting(const char* section, const char* key) {
    return platform::getProfileInt(settingsPath(), section, key, -1);
  }
  static void putSetting(const char* section, const char* key, int value) {
    ASSERT_TRUE(platform::writeProfileString(settingsPath(), section, key, std::to_string(value)));
  }

  // Every file of the data folder with its bytes.
  static FileContents dataFiles() {
    FileContents files;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder())) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] =
          std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  static std::size_t fileSize(const std::string& name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(dataFolder() + name, error);
    return error ? 0 : static_cast<std::size_t>(size);
  }
  static bool lampOff() { return scanner().registers()[41] == 0; }
};

}  // namespace calibration_test
