// The built-in sheets: calibration card (both faces), black sheet, cleaning sheet, colour chart
// and sample business card. All are generated in code and are the same on every run.
#include <algorithm>
#include <cmath>

#include "sim/canvas.h"
#include "sim/physics_constants.h"
#include "sim/random.h"
#include "sim/sheet.h"

namespace sim {
namespace {

uint8_t levelOf(double reflectance) {
  return uint8_t(std::lround(std::clamp(reflectance, 0.0, 1.0) * 255));
}

// Cards that must cover every pixel of the widest sensor are as wide as the widest feeder.
constexpr double kFullWidthInches = 8.7;

// Calibration card: a black leading band, then white. The band is what the first-line search
// and the dark-area search find (captures start at the leading edge); the white behind it is
// long enough for every capture the calibration makes after feeding the card in.
constexpr double kCardLength = 3.5;
constexpr double kLeadingBand = 0.2;
constexpr int kCardRowsPerInch = 100;

Sheet bandedCard(const char* name, bool faceUp) {
  const int rows = int(kCardLength * kCardRowsPerInch);
  std::vector<uint8_t> rgb(size_t(rows) * 3);
  for (int y = 0; y < rows; ++y) {
    const double at = (y + 0.5) / kCardRowsPerInch;
    const bool dark = !faceUp || at < kLeadingBand;
    const uint8_t level = levelOf(dark ? physics::kBlack : physics::kCalibrationWhite);
    rgb[size_t(y) * 3] = rgb[size_t(y) * 3 + 1] = rgb[size_t(y) * 3 + 2] = level;
  }
  return Sheet(name, kFullWidthInches, kCardLength, 1, rows, std::move(rgb));
}

}  // namespace

Sheet Sheet::calibrationCard() { return bandedCard("calibration card", true); }
Sheet Sheet::calibrationCardUpsideDown() {
  return bandedCard("calibration card (face down)", false);
}
Sheet Sheet::blackSheet() {
  return Sheet("black sheet", kFullWidthInches, kCardLength, 1, 1, {8, 8, 8});
}

Sheet Sheet::cleaningSheet() {
  // Light nonwoven card with a faint fibrous texture.
  constexpr int kDpi = 50;
  constexpr double kLength = 6.0;
  const int w = int(kFullWidthInches * kDpi);
  const int h = int(kLength * kDpi);
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double noise = unitFromHash(splitMix64(uint64_t(y) * 1000003u + uint64_t(x)));
      const uint8_t level = levelOf(0.84 + 0.04 * noise);
      uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      p[0] = level;
      p[1] = level;
      p[2] = uint8_t(level - 4);
    }
  }
  return Sheet("cleaning sheet", kFullWidthInches, kLength, w, h, std::move(rgb));
}

Sheet Sheet::sampleCard() {
  // A business card (3.5 x 2 inches) at 600 dpi: logo, name, title and address lines of
  // text-like strokes, and a coloured rule.
  constexpr int kDpi = 600;
  constexpr double kWidth = 3.5, kHeight = 2.0;
  Canvas canvas(int(kWidth * kDpi), int(kHeight * kDpi), {242, 240, 236});
  const auto in = [](double inches) { return inches * kDpi; };
  // Logo: a blue disc with a red square overlapping it.
  canvas.fillCircle(in(0.55), in(0.55), in(0.32), {30, 70, 160});
  canvas.fillRect(in(0.62), in(0.30), in(0.98), in(0.66), {200, 40, 40});
  canvas.fillCircle(in(0.55), in(0.55), in(0.12), {242, 240, 236});
  // Text-like lines: words of strokes with seeded lengths.
  struct Line {
    double x, y, height, length;
    Rgb ink;
  };
  const Line lines[] = {
      {1.25, 0.35, 0.14, 1.9, {20, 20, 20}},                                         // name
      {1.25, 0.62, 0.08, 1.4, {90, 90, 90}},                                         // title
      {0.30, 1.15, 0.07, 2.6, {30, 30, 30}},                                         // address
      {0.30, 1.32, 0.07, 2.2, {30, 30, 30}}, {0.30, 1.49, 0.07, 1.8, {30, 30, 90}},  // mail address
  };
  uint64_t hash = 0xCA4Dull;
  for (const Line& line : lines) {
    double x = line.x;
    while (x < line.x + line.length) {
      hash = splitMix64(hash);
      const double word = 0.08 + 0.22 * unitFromHash(hash);
      // A word: letters as narrow strokes of the line's height.
      for (double lx = x; lx < std::min(x + word, line.x + line.length); lx += line.height * 0.55) {
        hash = splitMix64(hash);
        const double tall = unitFromHash(hash) < 0.25 ? 1.0 : 0.7;
        canvas.fillRect(in(lx), in(line.y + line.height * (1 - tall)), in(lx + line.height * 0.38),
                        in(line.y + line.height), line.ink);
      }
      x += word + line.height * 0.6;
    }
  }
  canvas.fillRect(in(0.30), in(1.80), in(3.20), in(1.84), {20, 110, 60});
  return Sheet("sample business card", kWidth, kHeight, canvas.width(), canvas.height(),
               canvas.release());
}

Sheet Sheet::idCard() {
  // ISO ID-1 size at 600 dpi: a pale blue ground, a portrait panel, lines of text-like strokes.
  constexpr int kDpi = 600;
  constexpr double kWidth = 3.370, kHeight = 2.125;
  const Rgb ground{214, 226, 238};
  Canvas canvas(int(kWidth * kDpi), int(kHeight * kDpi), ground);
  const auto in = [](double inches) { return inches * kDpi; };
  canvas.fillRect(in(0.0), in(0.0), in(kWidth), in(0.34), {150, 180, 214});  // title band
  canvas.fillRect(in(0.22), in(0.52), in(1.12), in(1.72), {176, 160, 146});  // portrait
  canvas.fillCircle(in(0.67), in(0.92), in(0.22), {120, 96, 84});
  canvas.fillRect(in(0.40), in(1.22), in(0.94), in(1.72), {70, 74, 96});
  uint64_t hash = 0x1DCA4Dull;
  for (int line = 0; line < 5; ++line) {
    const double y = 0.58 + 0.22 * line;
    double x = 1.35;
    while (x < 3.1) {
      hash = splitMix64(hash);
      const double word = 0.10 + 0.25 * unitFromHash(hash);
      canvas.fillRect(in(x), in(y), in(std::min(x + word, 3.1)), in(y + 0.07), {40, 44, 60});
      x += word + 0.06;
    }
  }
  return Sheet("ID card", kWidth, kHeight, canvas.width(), canvas.height(), canvas.release());
}

Sheet Sheet::photo() {
  // 4 x 6 inches at 300 dpi, short side first: sky, sea, sand, a sun and two beach huts.
  constexpr int kDpi = 300;
  constexpr double kWidth = 4.0, kHeight = 6.0;
  const int w = int(kWidth * kDpi);
  const int h = int(kHeight * kDpi);
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y) {
    const double t = (y + 0.5) / h;
    Rgb c{};
    if (t < 0.45) {  // sky, lighter towards the horizon
      const double k = t / 0.45;
      c = {uint8_t(150 + 70 * k), uint8_t(196 + 40 * k), 246};
    } else if (t < 0.62) {
      c = {150, 206, 222};  // sea
    } else {
      c = {236, 218, 176};  // sand
    }
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  const auto paint = [&](double x0, double y0, double x1, double y1, Rgb colour) {
    for (int y = std::max(0, int(y0 * kDpi)); y < std::min(h, int(y1 * kDpi)); ++y) {
      for (int x = std::max(0, int(x0 * kDpi)); x < std::min(w, int(x1 * kDpi)); ++x) {
        uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
      }
    }
  };
  for (int y = 0; y < h; ++y) {  // the sun
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5) / kDpi - 2.9, dy = (y + 0.5) / kDpi - 1.1;
      if (dx * dx + dy * dy < 0.35 * 0.35) {
        uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = 252;
        p[1] = 236;
        p[2] = 150;
      }
    }
  }
  paint(0.7, 3.9, 1.5, 4.7, {210, 120, 110});
  paint(2.2, 4.1, 3.0, 4.9, {120, 150, 210});
  return Sheet("photo", kWidth, kHeight, w, h, std::move(rgb));
}

}  // namespace sim
