// Sheets: construction; built-in sheets and image loading follow.
#include "sim/sheet.h"

namespace sim {

Sheet::Sheet(std::string name, double widthInches, double heightInches, int pixelsWide,
             int pixelsHigh, std::vector<uint8_t> rgb)
    : name_(std::move(name)), widthInches_(widthInches), heightInches_(heightInches),
      pixelsWide_(pixelsWide), pixelsHigh_(pixelsHigh), rgb_(std::move(rgb)) {
  if (widthInches_ <= 0 || heightInches_ <= 0 || pixelsWide_ <= 0 || pixelsHigh_ <= 0 ||
      rgb_.size() != size_t(pixelsWide_) * size_t(pixelsHigh_) * 3) {
    *this = Sheet();
  }
}

Sheet Sheet::uniform(double reflectance, double widthInches, double heightInches) {
  auto level = static_cast<uint8_t>(reflectance <= 0 ? 0 : reflectance >= 1 ? 255 : reflectance * 255 + 0.5);
  return Sheet("uniform", widthInches, heightInches, 1, 1, {level, level, level});
}
Sheet Sheet::calibrationCard() { return uniform(0.92, 3.5, 2.2); }
Sheet Sheet::calibrationCardUpsideDown() { return uniform(0.03, 3.5, 2.2); }
Sheet Sheet::blackSheet() { return uniform(0.03, 3.5, 2.2); }
Sheet Sheet::cleaningSheet() { return uniform(0.85, 3.5, 6.0); }
Sheet Sheet::colourChart() { return uniform(0.5, 4.0, 5.0); }
Sheet Sheet::sampleCard() { return uniform(0.8, 3.5, 2.0); }
std::optional<Sheet> Sheet::fromImageFile(const std::string&, double, std::string* error) {
  if (error) *error = "not implemented yet";
  return std::nullopt;
}

const ChartLayout& chartLayout() {
  static const ChartLayout layout{};
  return layout;
}

void registerSheetImageLoader(SheetImageLoader) {}

}  // namespace sim
