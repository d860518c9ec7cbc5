// A physical sheet for the virtual feeder: its size in inches and its reflectance image
// (8-bit per channel, level / 255 = reflectance), plus the built-in sheets and image loading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// How a sheet lies on the feed path: the corner of its bounding box nearest the entry and the
// path's left edge is `offsetInches` from that edge, and the sheet is turned by `angleDegrees`
// about its centre (positive: clockwise as the page shows it, x right, y along the feed).
struct SheetPlacement {
  double offsetInches = 0;
  double angleDegrees = 0;
};

// A point on the page (inches across from the path's left edge, inches along from the first
// point of the sheet to reach the sensor line).
struct PathPoint {
  double x = 0;
  double y = 0;
};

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
  // An ID card (3.370 x 2.125 inches): light tinted ground, portrait area, text lines.
  [[nodiscard]] static Sheet idCard();
  // A 4 x 6 inch photo, fed short side first: a bright beach scene (every tone above the
  // line-art threshold at its edges).
  [[nodiscard]] static Sheet photo();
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

  // The same sheet lying elsewhere on the path. A sheet without a placement lies straight
  // against the path's left edge.
  [[nodiscard]] Sheet placed(const SheetPlacement& placement) const;
  [[nodiscard]] const SheetPlacement& placement() const { return placement_; }
  [[nodiscard]] bool isPlaced() const {
    return placement_.offsetInches != 0 || placement_.angleDegrees != 0;
  }
  // Extent of the placed sheet along and across the path (its bounding box).
  [[nodiscard]] double pathLengthInches() const;
  [[nodiscard]] double pathWidthInches() const;
  // The sheet's corners on the page, in the order top-left, top-right, bottom-right,
  // bottom-left of the sheet's own image: the ground truth of where it lies.
  [[nodiscard]] std::array<PathPoint, 4> corners() const;
  // Maps a page point to the sheet's own coordinates (inches from its left and leading
  // edges); false when the point is off the sheet.
  [[nodiscard]] bool sheetPointAt(const PathPoint& point, double& u, double& v) const;

 private:
  std::string name_;
  double widthInches_ = 0;
  double heightInches_ = 0;
  int pixelsWide_ = 0;
  int pixelsHigh_ = 0;
  std::vector<uint8_t> rgb_;
  SheetPlacement placement_;
  double cos_ = 1;
  double sin_ = 0;
};

// Reads "NAME@OFFSET:ANGLE" (inches, degrees; ":ANGLE" may be left out): the placement part
// of a sheet named in QUEN_VIRTUAL_SHEET. `name` gets what stands before the '@'; without a
// valid suffix the whole text is the name and the placement stays straight.
bool parseSheetPlacement(const std::string& text, std::string& name, SheetPlacement& placement);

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
