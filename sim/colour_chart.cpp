// The colour test chart: what is where (chartLayout) and its drawing (Sheet::colourChart).
#include <cmath>

#include "sim/canvas.h"
#include "sim/physics_constants.h"
#include "sim/sheet.h"

namespace sim {
namespace {

// Describes a test chart in inches and paints it from that description, so that code measuring a
// scan can look up the same positions the drawing used. makeLayout() fills the table once,
// chartLayout() hands out that one copy, and Sheet::colourChart() scales it by the layout's dpi
// and draws on a Canvas. A position or size changed in the table therefore moves in both places.
constexpr int kChartDpi = 600;
constexpr double kPaperWhite = 0.90;

ChartLayout makeLayout() {
  ChartLayout layout;
  layout.widthInches = 4.0;
  layout.heightInches = 5.0;
  layout.dpi = kChartDpi;
  layout.markDiameterInches = 0.16;
  layout.registrationMarks = {{0.30, 0.30}, {3.70, 0.30}, {2.00, 2.50}, {0.30, 4.70}, {3.70, 4.70}};
  // Gray ramp: eleven steps from black to the chart white.
  for (int i = 0; i < 11; ++i) {
    // Step 0 has the reflectance of black and step 10 that of the paper, so the last patch merges
    // with the background.
    const double reflectance = physics::kBlack + (kPaperWhite - physics::kBlack) * i / 10.0;
    const auto level = uint8_t(std::lround(reflectance * 255));
    // Pitch and width are both 0.27 inch, so the steps touch; the ramp runs from 0.50 to 3.47
    // inches.
    layout.grayRamp.push_back({0.50 + 0.27 * i, 0.60, 0.27, 0.40, level, level, level});
  }
  // Colour patches: red, green, blue, cyan, magenta, yellow.
  const uint8_t patches[6][3] = {{200, 30, 30},  {30, 170, 50},  {30, 50, 190},
                                 {30, 170, 200}, {190, 40, 160}, {230, 210, 30}};
  for (int i = 0; i < 6; ++i) {
    layout.colourPatches.push_back(
        {0.50 + 0.50 * i, 1.20, 0.45, 0.40, patches[i][0], patches[i][1], patches[i][2]});
  }
  layout.slantedEdgeArea = {0.60, 1.90, 0.80, 0.80, 10, 10, 10};
  layout.slantedEdgeDegrees = 5.0;
  // Line pairs: vertical bars in groups of rising frequency.
  layout.linePairsPerInch = {10, 20, 40, 75, 100};
  for (size_t i = 0; i < layout.linePairsPerInch.size(); ++i) {
    layout.linePairs.push_back({0.50 + 0.60 * double(i), 3.10, 0.50, 0.50, 10, 10, 10});
  }
  return layout;
}

}  // namespace

const ChartLayout& chartLayout() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const ChartLayout layout = makeLayout();
  return layout;
}

Sheet Sheet::colourChart() {
  const ChartLayout& layout = chartLayout();
  const double dpi = layout.dpi;
  const auto level = [](double reflectance) { return uint8_t(std::lround(reflectance * 255)); };
  const Rgb white{level(kPaperWhite), level(kPaperWhite), level(kPaperWhite)};
  const Rgb black{level(physics::kBlack), level(physics::kBlack), level(physics::kBlack)};
  Canvas canvas(int(layout.widthInches * dpi), int(layout.heightInches * dpi), white);
  const auto rect = [&](const ChartLayout::Patch& p, Rgb colour) {
    canvas.fillRect(p.xInches * dpi, p.yInches * dpi, (p.xInches + p.widthInches) * dpi,
                    (p.yInches + p.heightInches) * dpi, colour);
  };
  for (const ChartLayout::Point& mark : layout.registrationMarks) {
    canvas.fillCircle(mark.xInches * dpi, mark.yInches * dpi, layout.markDiameterInches * dpi / 2,
                      black);
  }
  for (const ChartLayout::Patch& p : layout.grayRamp) rect(p, {p.r, p.g, p.b});
  for (const ChartLayout::Patch& p : layout.colourPatches) rect(p, {p.r, p.g, p.b});
  const ChartLayout::Patch& edge = layout.slantedEdgeArea;
  // The square's side is 0.8 of its area's: 0.64 inch, or 384 pixels. Turned by 5 degrees it spans
  // about 416 of the area's 480 pixels, which leaves white around all four edges.
  canvas.fillTurnedSquare((edge.xInches + edge.widthInches / 2) * dpi,
                          (edge.yInches + edge.heightInches / 2) * dpi,
                          edge.widthInches * dpi * 0.8, layout.slantedEdgeDegrees, black);
  for (size_t i = 0; i < layout.linePairs.size(); ++i) {
    const ChartLayout::Patch& p = layout.linePairs[i];
    const double period = dpi / layout.linePairsPerInch[i];  // pixels per black+white pair
    // Only the black half has to fit, so no bar is cut short. At 10 pairs per inch the period is
    // 60 pixels and the 300-pixel patch takes five bars of 30.
    for (double x = p.xInches * dpi; x + period / 2 <= (p.xInches + p.widthInches) * dpi;
         x += period) {
      canvas.fillRect(x, p.yInches * dpi, x + period / 2, (p.yInches + p.heightInches) * dpi,
                      black);
    }
  }
  // Horizontal bars under the vertical ones, to see the vertical resolution.
  for (size_t i = 0; i < layout.linePairs.size(); ++i) {
    const ChartLayout::Patch& p = layout.linePairs[i];
    const double period = dpi / layout.linePairsPerInch[i];
    // Starts 0.1 inch below the vertical bars, at 3.70 inches, and ends by 4.20, clear of the
    // lower registration marks.
    const double top = (p.yInches + p.heightInches + 0.1) * dpi;
    for (double y = top; y + period / 2 <= top + p.heightInches * dpi; y += period) {
      canvas.fillRect(p.xInches * dpi, y, (p.xInches + p.widthInches) * dpi, y + period / 2, black);
    }
  }
  // The order in which arguments are evaluated does not matter here: release() takes only the
  // pixels, not the dimensions.
  return Sheet("colour chart", layout.widthInches, layout.heightInches, canvas.width(),
               canvas.height(), canvas.release());
}

}  // namespace sim
