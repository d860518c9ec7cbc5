// --all-options: every option the tool passes to the source, in the terms of the command line
// (names, units, allowed values or ranges, current value), as a scanner user reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/quenscan/twain_host.h"

namespace quenscan {

// The brightness the tool takes; the source accepts it but does not report it back.
inline constexpr int kBrightnessLowest = -1000;
inline constexpr int kBrightnessHighest = 1000;
inline constexpr int kBrightnessStep = 10;

// What a scan with the same command line would send; unset values stay as the source has them.
struct ToolSettings {
  std::optional<int> pixelType;
  std::optional<int> resolution;
  std::optional<std::vector<double>> frame;  // inches; empty: the full area
  int brightness = 0;
  int mechanism = 0;
};

[[nodiscard]] std::string describeOptions(const SourceOptions& options, const ToolSettings& tool);

}  // namespace quenscan
