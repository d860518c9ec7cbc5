// Runs a program to its end with a bounded wait, its output collected, for tests that drive
// tools and helpers as separate processes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace usb_test {

struct ChildResult {
  int exitCode = -1;   // -1 when killed for running past its time
  std::string output;  // standard output and standard error, interleaved
  uint64_t elapsedMs = 0;
};

// Environment changes: a value sets the variable, std::nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

[[nodiscard]] ChildResult runChild(const std::vector<std::string>& arguments,
                                   const EnvironmentChanges& environment, uint32_t timeoutMs);

}  // namespace usb_test
