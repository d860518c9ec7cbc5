// A physical sheet for the virtual feeder: its size in inches and its reflectance image
// (8-bit per channel, level / 255 = reflectance), plus the built-in sheets and image loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Sheet {
 public:
  Sheet() = default;
  // `rgb` holds pixelsHigh rows of pixelsWide R, G, B triples, stretched over the physical
  // size. An empty image or a non-positive size makes an empty sheet.
  Sheet(std::string name, double widthInches, double heightInches, int pixelsWide, int pixelsHigh,
        std::vector<uint8_t> rgb);

  // White card (reflectance about 0.92) with a black leading band, as wide as the widest feeder.
  [[nodiscard]] static Sheet calibrationCard();
  // The same card inserted face down: its back is black throughout.
  [[nodiscard]] static Sheet calibrationCardUpsideDown();
  [[nodiscard]] static Sheet blackSheet();
  // Light, slightly fibrous card that is fed back and forth to clean the rollers.
  [[nodiscard]] static Sheet cleaningSheet();
  // Test chart: gray ramp, colour patches, slanted edges, line pairs and registration marks at
  // the positions of chartLayout().
  [[nodiscard]] static Sheet colourChart();
  // A business card: name and address blocks of text-like strokes and a logo.
  [[nodiscard]] static Sheet sampleCard();
  // Every channel at the given reflectance (0..1).
  [[nodiscard]] static Sheet uniform(double reflectance, double widthInches, double heightInches);
  // BMP and PPM/PGM are read here; other formats (PNG) through a registered loader. The
  // physical size comes from `dpi` when it is above 0, else from the file's resolution
  // metadata, else 300 dpi. nullopt (and a reason in `error`) for unreadable files.
  [[nodiscard]] static std::optional<Sheet> fromImageFile(const std::string& path, double dpi = 0,
                                                          std::string* error = nullptr);

  [[nodiscard]] bool empty() const { return rgb_.empty(); }
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] double widthInches() const { return widthInches_; }
  [[nodiscard]] double heightInches() const { return heightInches_; }
  [[nodiscard]] int pixelsWide() const { return pixelsWide_; }
  [[nodiscard]] int pixelsHigh() const { return pixelsHigh_; }
  // Row y (0 = leading edge) as pixelsWide RGB triples.
  [[nodiscard]] const uint8_t* row(int y) const {
    return rgb_.data() + size_t(y) * size_t(pixelsWide_) * 3;
  }

 private:
  std::string name_;
  double widthInches_ = 0;
  double heightInches_ = 0;
  int pixelsWide_ = 0;
  int pixelsHigh_ = 0;
  std::vector<uint8_t> rgb_;
};

// Where the features of the colour chart are, in inches from its left and leading edges.
struct ChartLayout {
  struct Point {
    double xInches;
    double yInches;
  };
  struct Patch {
    double xInches, yInches, widthInches, heightInches;
    uint8_t r, g, b;
  };
  double widthInches;
  double heightInches;
  int dpi;                               // resolution the chart is drawn at
  std::vector<Point> registrationMarks;  // centres of the round black marks
  double markDiameterInches;
  std::vector<Patch> grayRamp;  // left to right, black to white
  std::vector<Patch> colourPatches;
  Patch slantedEdgeArea;  // a dark square turned by slantedEdgeDegrees
  double slantedEdgeDegrees;
  std::vector<Patch> linePairs;  // groups of black bars; see linePairsPerInch
  std::vector<double> linePairsPerInch;
};

[[nodiscard]] const ChartLayout& chartLayout();

// Loader for a format this library does not read itself (PNG lives in a separate target so that
// the library stays free of image libraries). Returns nullopt for files it does not recognise
// or cannot read, with a reason in `error`.
using SheetImageLoader =
    std::function<std::optional<Sheet>(const std::string& path, double dpi, std::string* error)>;
void registerSheetImageLoader(SheetImageLoader loader);

}  // namespace sim
