// Sheets: construction, uniform sheets and the dispatch of image loading.
#include "sim/sheet.h"

#include <mutex>

#include "sim/image_files.h"

namespace sim {
namespace {

// Built on first use, so a loader registered during another file's static initialisation still
// finds a constructed mutex and list.
std::mutex& loaderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<SheetImageLoader>& loaders() {
  static std::vector<SheetImageLoader> list;
  return list;
}

}  // namespace

Sheet::Sheet(std::string name, double widthInches, double heightInches, int pixelsWide,
             int pixelsHigh, std::vector<uint8_t> rgb)
    : name_(std::move(name)),
      widthInches_(widthInches),
      heightInches_(heightInches),
      pixelsWide_(pixelsWide),
      pixelsHigh_(pixelsHigh),
      rgb_(std::move(rgb)) {
  // The comparisons are negated so that a NaN size fails too. A 2 by 3 pixel image must bring
  // exactly 18 bytes; any other count gives the empty sheet, which keeps row() within the buffer.
  if (!(widthInches_ > 0) || !(heightInches_ > 0) || pixelsWide_ <= 0 || pixelsHigh_ <= 0 ||
      rgb_.size() != size_t(pixelsWide_) * size_t(pixelsHigh_) * 3) {
    *this = Sheet();
  }
}

Sheet Sheet::uniform(double reflectance, double widthInches, double heightInches) {
  const double clamped = reflectance < 0 ? 0 : reflectance > 1 ? 1 : reflectance;
  // Adding 0.5 rounds to nearest: 0.92 * 255 + 0.5 = 235.1, stored as 235.
  const auto level = static_cast<uint8_t>(clamped * 255 + 0.5);
  return Sheet("uniform", widthInches, heightInches, 1, 1, {level, level, level});
}

std::optional<Sheet> Sheet::fromImageFile(const std::string& path, double dpi, std::string* error) {
  std::string reason;
  std::optional<Sheet> sheet = readBuiltInImageFile(path, dpi, reason);
  // A built-in format that fails to read keeps its own reason and never reaches the loaders.
  if (!sheet && reason == kNotBuiltInFormat) {
    std::vector<SheetImageLoader> candidates;
    {
      // The list is copied so that loaders run without the mutex; one that registers another
      // loader would otherwise deadlock.
      std::lock_guard lock(loaderMutex());
      candidates = loaders();
    }
    reason = "unsupported image format";
    for (const SheetImageLoader& loader : candidates) {
      std::string loaderReason;
      sheet = loader(path, dpi, &loaderReason);
      if (sheet) break;
      // With several failing loaders, the last specific reason is the one reported.
      if (!loaderReason.empty() && loaderReason != kNotBuiltInFormat) reason = loaderReason;
    }
  }
  if (!sheet && error) *error = reason;
  return sheet;
}

void registerSheetImageLoader(SheetImageLoader loader) {
  // Calling an empty std::function would throw later, during a load, so it is dropped here.
  if (!loader) return;
  std::lock_guard lock(loaderMutex());
  loaders().push_back(std::move(loader));
}

}  // namespace sim
