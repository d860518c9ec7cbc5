// The calibration as stored on disk (the model's settings file and its shading files), kept
// before a calibration runs so that a calibration that fails can put it back: the steps write
// their results as they go, and the later steps read what the earlier ones wrote.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

class CalibrationSnapshot {
 public:
  // Reads the settings file and every shading file of the data folder (the folder ends with a
  // separator, as the model gives it).
  CalibrationSnapshot(const std::string& settingsPath, const std::string& dataFolder);
  // Every file as it was: rewritten whole when its contents changed, deleted when it did not
  // exist. False when a file could not be put back.
  [[nodiscard]] bool restore() const;

 private:
  // Path and contents; no contents for a file that did not exist.
  std::vector<std::pair<std::string, std::optional<std::string>>> files_;
};

}  // namespace ostrel
