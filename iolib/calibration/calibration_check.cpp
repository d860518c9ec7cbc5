// Checks of the stored calibration: sizes, entries and settings values.
#include "iolib/calibration/calibration_check.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "iolib/api/settings_file.h"
#include "platform/files.h"

namespace ostrel {
namespace {

// Judges stored calibration data without changing it and words the reason for the user. Shading
// files go through checkShadingFile(), which tests opening, length, reading and then the entries
// with shadingEntriesPlausible(); settings go through checkStoredResults(), which tests the file
// and then the keys. Both stop at the first problem, so a verdict carries one reason, and both
// keep absent, damaged and unreadable data apart because callers react differently to them.
std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CalibrationVerdict verdict(CalibrationState state, std::string reason) {
  return CalibrationVerdict{state, std::move(reason)};
}

}  // namespace

// `reason` is written only when the result is false. Entries are two bytes with the high byte
// first; a trailing odd byte is not looked at.
bool shadingEntriesPlausible(std::span<const uint8_t> entries, ShadingKind kind,
                             std::string& reason) {
  bool anyNonZero = false;
  for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
    const uint8_t high = entries[i];
    const uint8_t low = entries[i + 1];
    if (high != 0 || low != 0) anyNonZero = true;
    if (kind == ShadingKind::Dark) {
      // Dark levels are eight bits in the high byte, so 7F 00 passes, while 80 00 is too bright
      // and 10 01 has a low byte no dark table contains.
      if (low != 0 || high >= kMaxDarkLevel) {
        reason = "entry " + std::to_string(i / 2) + " is no dark level";
        return false;
      }
    } else if ((uint16_t{high} << 8 | low) < kMinGainEntry) {
      reason = "entry " + std::to_string(i / 2) + " is no gain the calibration can give";
      return false;
    }
  }
  // A sensor never reads exactly zero at every pixel with the lamp off.
  if (!anyNonZero) {
    // Gains of zero have already failed the minimum above, so for a filled table this concerns
    // dark levels. A table without a single entry ends here for both kinds.
    reason = "every entry is zero";
    return false;
  }
  if (kind == ShadingKind::Gain) {
    // The white capture is made after the exposure brought the card's brightest part to the
    // target: most of the line reads more than half of it, so most gains stay below twice 1.0.
    std::vector<uint16_t> gains;
    gains.reserve(entries.size() / 2);
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
      gains.push_back(static_cast<uint16_t>(entries[i] << 8 | entries[i + 1]));
    }
    // A full sort is not needed: nth_element puts just the middle value in its place. With five
    // gains that is the third smallest, with four the upper of the two middle ones. The median
    // lets dust or dark edges push single gains up without condemning the table.
    auto middle = gains.begin() + static_cast<std::ptrdiff_t>(gains.size() / 2);
    std::nth_element(gains.begin(), middle, gains.end());
    if (!gains.empty() && *middle > kMaxMedianGain) {
      reason = "its gains are not those of the white card (median " + std::to_string(*middle) + ")";
      return false;
    }
  }
  return true;
}

CalibrationVerdict checkShadingFile(const std::string& path, std::size_t bytes, ShadingKind kind) {
  const std::string name = fileName(path);
  auto file = platform::File::open(path, platform::File::Mode::ReadOnly);
  if (!file) {
    // Only a file that is not there counts as Missing; the engine may take that for "not
    // calibrated yet", so other failures must not end up in this case.
    switch (platform::lastFileError()) {
      case platform::FileError::Missing:
        return verdict(CalibrationState::Missing, name + " is missing");
      case platform::FileError::IsFolder:
        return verdict(CalibrationState::Damaged, name + " is a folder, not a calibration file");
      default:
        return verdict(
            CalibrationState::Unreadable,
            name + " cannot be read: " + platform::describeFileError(platform::lastFileError()));
    }
  }
  const int64_t length = file->length();
  // Longer files are refused as well as shorter ones: a table of another line width would put its
  // entries on the wrong pixels.
  if (length != static_cast<int64_t>(bytes)) {
    return verdict(CalibrationState::Damaged, name + " has " + std::to_string(length) +
                                                  " bytes where its table takes " +
                                                  std::to_string(bytes));
  }
  std::vector<uint8_t> entries(bytes);
  // The length was right a moment ago, so a short read points to the device or the system and not
  // to the content: Unreadable, not Damaged.
  if (file->read(entries.data(), bytes) != static_cast<int64_t>(bytes)) {
    return verdict(CalibrationState::Unreadable, name + " cannot be read: input/output error");
  }
  std::string reason;
  if (!shadingEntriesPlausible(entries, kind, reason)) {
    return verdict(CalibrationState::Damaged, name + ": " + reason);
  }
  // A default verdict is Valid with an empty reason.
  return {};
}

CalibrationVerdict checkStoredResults(const SettingsFile& settings, const char* section,
                                      std::span<const char* const> keys) {
  const std::string& path = settings.path();
  const std::string name = fileName(path);
  if (!platform::fileExists(path)) {
    return verdict(CalibrationState::Missing, name + " is missing");
  }
  {
    // Opened just to learn whether the file can be read and how long it is. The handle goes out of
    // scope with this block, before the keys are read by path.
    auto file = platform::File::open(path, platform::File::Mode::ReadOnly);
    if (!file) {
      if (platform::lastFileError() == platform::FileError::IsFolder) {
        return verdict(CalibrationState::Damaged, name + " is a folder, not a settings file");
      }
      return verdict(
          CalibrationState::Unreadable,
          name + " cannot be read: " + platform::describeFileError(platform::lastFileError()));
    }
    // Tested before any key is looked up, so the profile functions are not sent through a huge
    // file.
    if (file->length() > kMaxSettingsFileBytes) {
      return verdict(CalibrationState::Damaged,
                     name + " is " + std::to_string(file->length()) +
                         " bytes long, far more than a settings file holds");
    }
  }
  for (const char* key : keys) {
    long long value = 0;
    const ValueRange range = resultRange(key);
    const std::string where = name + " [" + section + "] \"" + key + "\"";
    switch (settings.checkValue(section, key, range, value)) {
      case SettingsFile::ValueState::Valid:
        break;
      // The settings file exists, so one absent key means an incomplete calibration.
      // CalibrationState::Missing is kept for the absent file.
      case SettingsFile::ValueState::Missing:
        return verdict(CalibrationState::Damaged, where + " is missing");
      case SettingsFile::ValueState::NotANumber:
        return verdict(CalibrationState::Damaged, where + " is not a number");
      case SettingsFile::ValueState::OutOfRange:
        return verdict(CalibrationState::Damaged, where + " = " + std::to_string(value) +
                                                      " lies outside " + std::to_string(range.low) +
                                                      ".." + std::to_string(range.high));
    }
  }
  return {};
}

}  // namespace ostrel
