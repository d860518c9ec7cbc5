// A fixture for tests of the library's flat interface: a fresh drive-C folder (so the Windows
// directory, the model data folders and the trace files live in a scratch tree), a fixed system
// language, the virtual scanner switched off, and no device graph before or after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "iolib/api/library_owner.h"
#include "sim/virtual_scanner.h"
#include "tests/platform/temp_folder.h"

namespace api_test {

using ScopedEnvironment = platform_test::ScopedEnvironment;

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quen-iolib-api-XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = pattern;
    systemRoot_.set(root_.c_str());
  }
  ~LibraryTest() override {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    scanner().disable();
    ostrel::OstrelLibrary::instance().tearDownGraph();
  }
  void TearDown() override {
    ostrel::OstrelLibrary::instance().tearDownGraph();
    scanner().disable();
  }

  static sim::VirtualScanner& scanner() { return sim::VirtualScanner::instance(); }
  // The folder that stands for drive C:, and its Windows directory.
  const std::string& root() const { return root_; }
  std::string windowsDirectory() const { return root_ + "/windows"; }

  std::string root_;
  ScopedEnvironment systemRoot_{"QUEN_SYSTEM_ROOT", nullptr};
  ScopedEnvironment language_{"QUEN_LANGID", "0x0409"};
  ScopedEnvironment virtualScanner_{"QUEN_VIRTUAL_SCANNER", nullptr};
};

}  // namespace api_test
