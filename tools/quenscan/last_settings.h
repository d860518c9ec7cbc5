// The settings of the last scan, kept by the tool for --keep-settings. The source keeps only
// what its control panel saves; what a command line set through TWAIN lasts one session, so the
// tool remembers it itself, in a small file beside the source's settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenscan {

struct LastSettings {
  std::optional<std::string> mode;  // color, gray, lineart
  std::optional<int> resolution;
  std::optional<std::vector<double>> frame;  // left top right bottom, inches; empty: full area
  std::optional<int> brightness;
};

// The file beside the source's settings, in the folder that stands for the Windows folder
// (QUEN_SYSTEM_ROOT); on Windows in the user's local application data.
[[nodiscard]] std::string lastSettingsPath();
// Nothing known when the file is missing or unreadable; lines it does not know are skipped.
[[nodiscard]] LastSettings loadLastSettings(const std::string& path);
// Written whole under a temporary name and renamed, so a crash leaves the old file.
bool saveLastSettings(const std::string& path, const LastSettings& settings);

}  // namespace quenscan
