// What the tests compiled into both platform suites need from the test's own side: a fresh
// folder per test and whole-file reads and writes that do not go through the code under test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/file_text.h"

#if defined(_WIN32)
#include "tests/platform/win32/test_support.h"
#else
#include "tests/platform/temp_folder.h"
#endif

namespace platform_contract {

#if defined(_WIN32)
using platform_win32_test::TempFolder;
#else
using platform_test::TempFolder;
#endif

using platform_test_files::fileText;
using platform_test_files::writeText;

// Names of a folder's entries in sorted order, each followed by ';', so a test can see that no
// temporary file was left behind.
inline std::string listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + ";";
  return text;
}

}  // namespace platform_contract
