// Whole-file reads and writes for the platform tests that do not go through the code under
// test.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace platform_test_files {

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace platform_test_files
