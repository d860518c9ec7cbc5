// Sheets: construction, uniform sheets and the dispatch of image loading.
#include "sim/sheet.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "sim/image_files.h"

namespace sim {
namespace {

// A function-local static is built on first use, so a loader registered from another file's static
// initialiser already finds the mutex and the list in place.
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
  // Written as negated comparisons so that a NaN size is rejected too. The byte count is worked
  // out in size_t, clear of int overflow: 2 x 3 pixels need exactly 18 bytes.
  if (!(widthInches_ > 0) || !(heightInches_ > 0) || pixelsWide_ <= 0 || pixelsHigh_ <= 0 ||
      rgb_.size() != size_t(pixelsWide_) * size_t(pixelsHigh_) * 3) {
    *this = Sheet();
  }
}

Sheet Sheet::uniform(double reflectance, double widthInches, double heightInches) {
  const double clamped = reflectance < 0 ? 0 : reflectance > 1 ? 1 : reflectance;
  // Adding 0.5 rounds to the nearest level: 0.92 gives 235.1, stored as 235.
  const auto level = static_cast<uint8_t>(clamped * 255 + 0.5);
  return Sheet("uniform", widthInches, heightInches, 1, 1, {level, level, level});
}

std::optional<Sheet> Sheet::fromImageFile(const std::string& path, double dpi, std::string* error) {
  std::string reason;
  std::optional<Sheet> sheet = readBuiltInImageFile(path, dpi, reason);
  // Only an unrecognised format goes on to the registered loaders; a damaged file of a built-in
  // format keeps its own reason.
  if (!sheet && reason == kNotBuiltInFormat) {
    // The loaders run on a copy, outside the lock, so one that registers another loader or loads
    // an image itself does not deadlock.
    std::vector<SheetImageLoader> candidates;
    {
      std::lock_guard lock(loaderMutex());
      candidates = loaders();
    }
    reason = "unsupported image format";
    for (const SheetImageLoader& loader : candidates) {
      std::string loaderReason;
      sheet = loader(path, dpi, &loaderReason);
      if (sheet) break;
      // The last loader with a specific reason decides the message.
      if (!loaderReason.empty() && loaderReason != kNotBuiltInFormat) reason = loaderReason;
    }
  }
  if (!sheet && error) *error = reason;
  return sheet;
}

// Replaces any earlier placement instead of adding to it.
Sheet Sheet::placed(const SheetPlacement& placement) const {
  Sheet copy = *this;
  copy.placement_ = placement;
  const double radians = placement.angleDegrees * std::acos(-1.0) / 180.0;
  copy.cos_ = std::cos(radians);
  copy.sin_ = std::sin(radians);
  return copy;
}

double Sheet::pathLengthInches() const {
  return widthInches_ * std::abs(sin_) + heightInches_ * std::abs(cos_);
}

double Sheet::pathWidthInches() const {
  return widthInches_ * std::abs(cos_) + heightInches_ * std::abs(sin_);
}

// Turns each corner about the sheet's centre. A 2 x 4 sheet at offset 0 and 90 degrees has its
// centre at (2, 1), and its top-left corner lands on (4, 0).
std::array<PathPoint, 4> Sheet::corners() const {
  const double cx = placement_.offsetInches + pathWidthInches() / 2;
  const double cy = pathLengthInches() / 2;
  const double u[4] = {0, widthInches_, widthInches_, 0};
  const double v[4] = {0, 0, heightInches_, heightInches_};
  std::array<PathPoint, 4> out{};
  for (int i = 0; i < 4; ++i) {
    const double du = u[i] - widthInches_ / 2;
    const double dv = v[i] - heightInches_ / 2;
    out[size_t(i)] = {cx + du * cos_ - dv * sin_, cy + du * sin_ + dv * cos_};
  }
  return out;
}

// Applies the inverse of the rotation in corners(). `u` and `v` are set even when the result is
// false; the far edges count as off the sheet.
bool Sheet::sheetPointAt(const PathPoint& point, double& u, double& v) const {
  const double dx = point.x - (placement_.offsetInches + pathWidthInches() / 2);
  const double dy = point.y - pathLengthInches() / 2;
  u = widthInches_ / 2 + dx * cos_ + dy * sin_;
  v = heightInches_ / 2 - dx * sin_ + dy * cos_;
  return u >= 0 && u < widthInches_ && v >= 0 && v < heightInches_;
}

bool parseSheetPlacement(const std::string& text, std::string& name, SheetPlacement& placement) {
  name = text;
  placement = {};
  const size_t at = text.rfind('@');
  if (at == std::string::npos) return false;
  const std::string suffix = text.substr(at + 1);
  const char* begin = suffix.c_str();
  char* end = nullptr;
  const double offset = std::strtod(begin, &end);
  if (end == begin) return false;
  double angle = 0;
  if (*end == ':') {
    const char* angleText = end + 1;
    angle = std::strtod(angleText, &end);
    if (end == angleText) return false;
  }
  // Trailing text is refused, and so are "inf" and "nan", which strtod accepts.
  if (*end != '\0' || !std::isfinite(offset) || !std::isfinite(angle)) return false;
  name = text.substr(0, at);
  placement = {offset, angle};
  return true;
}

void registerSheetImageLoader(SheetImageLoader loader) {
  // Calling an empty std::function throws, so none enters the list.
  if (!loader) return;
  std::lock_guard lock(loaderMutex());
  loaders().push_back(std::move(loader));
}

}  // namespace sim
