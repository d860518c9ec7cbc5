// Keeping and restoring the stored calibration.
#include "iolib/calibration/calibration_snapshot.h"

#include "iolib/calibration/shading_files.h"
#include "platform/files.h"

namespace ostrel {
namespace {

// Holds the contents of the settings file and the numbered shading files in memory and later puts
// back those that differ. The constructor fills files_ with the settings file and ten numbers for
// each of the eight prefixes, 81 entries. restore() compares each entry with the disk and leaves
// the list unchanged, so it can run again.
constexpr const char* kShadingPrefixes[] = {
    kColourDarkPrefix,         kGrayDarkPrefix,   kColourGainPrefix,         kGrayGainPrefix,
    kFourthMeasuredDarkPrefix, kFourthDarkPrefix, kFourthMeasuredGainPrefix, kFourthGainPrefix,
};
// The resolution tables number their shading files with single digits.
constexpr int32_t kFileNumbers = 10;

// An existing file of zero length gives an empty string, not nullopt, so restore() writes it back
// empty instead of deleting it.
std::optional<std::string> contentsOf(const std::string& path) {
  if (!platform::fileExists(path)) return std::nullopt;
  std::string contents;
  if (!platform::readWholeFile(path, contents)) return std::nullopt;
  return contents;
}

}  // namespace

CalibrationSnapshot::CalibrationSnapshot(const std::string& settingsPath,
                                         const std::string& dataFolder) {
  files_.emplace_back(settingsPath, contentsOf(settingsPath));
  for (const char* prefix : kShadingPrefixes) {
    for (int32_t number = 0; number < kFileNumbers; ++number) {
      const std::string path = shadingFilePath(dataFolder, prefix, number);
      files_.emplace_back(path, contentsOf(path));
    }
  }
}

bool CalibrationSnapshot::restore() const {
  bool restored = true;
  for (const auto& [path, kept] : files_) {
    const std::optional<std::string> now = contentsOf(path);
    if (now == kept) continue;
    if (!kept) {
      // The call stands before && so that an earlier failure does not skip this file.
      restored = platform::deleteFile(path) && restored;
      continue;
    }
    restored = platform::writeFileAtomically(path, kept->data(), kept->size()) && restored;
  }
  return restored;
}

}  // namespace ostrel
