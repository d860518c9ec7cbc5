// The ideal scanner: area-weighted mean reflectance per output pixel, scaled to the calibrated
// level, through the tone table.
#include "sim/ground_truth.h"

#include <algorithm>
#include <cmath>

#include "sim/physics_constants.h"

namespace sim {
namespace {

// One axis of an output pixel's footprint. The weights of one taps() result sum to 1 apart from
// rounding, so a row weight times a column weight is the share of the pixel's area.
struct Tap {
  int index;  // sheet pixel, -1 for the backing beyond the sheet
  double weight;
};

// Sheet pixels (of `count` over `length` inches) covered by [start, start + size), with their
// overlap; the part outside the sheet goes to the backing tap.
std::vector<Tap> taps(double start, double size, double length, int count) {
  std::vector<Tap> result;
  const double pitch = length / count;
  const double end = start + size;
  const double inside0 = std::max(start, 0.0);
  const double inside1 = std::min(end, length);
  // Starts as the whole window and loses what lies on the sheet, so a window entirely off the
  // sheet becomes a single backing tap of weight 1.
  double outside = size;
  if (inside1 > inside0) {
    outside -= inside1 - inside0;
    const int first = std::clamp(int(std::floor(inside0 / pitch)), 0, count - 1);
    // Ceil minus one keeps a window that ends exactly on a pixel boundary from taking in the next
    // pixel. With a pitch of 0.01, the window 0.015 to 0.025 gives first 1 and last 2, each
    // weighing 0.5.
    const int last = std::clamp(int(std::ceil(inside1 / pitch)) - 1, 0, count - 1);
    for (int i = first; i <= last; ++i) {
      const double overlap = std::min(inside1, (i + 1) * pitch) - std::max(inside0, i * pitch);
      if (overlap > 0) result.push_back({i, overlap / size});
    }
  }
  // The threshold swallows rounding residue, which would otherwise add a backing tap to windows
  // fully on the sheet.
  if (outside > 1e-12) result.push_back({-1, outside / size});
  return result;
}

// Quantises to 12 bits, the index range of a tone table; without a table the top 8 bits are used.
// Level 128.5 becomes 2056, and 2056 >> 4 is 128. The clamp keeps very bright input inside the
// table.
uint8_t toLevel(double reflectance, const std::array<uint8_t, 4096>* tone) {
  const double level = idealLevel(reflectance);
  const int level12 = std::clamp(int(level * 16.0), 0, 4095);
  return tone ? (*tone)[size_t(level12)] : uint8_t(level12 >> 4);
}

}  // namespace

// Linear and unclamped: paper brighter than the calibration white comes out above the target
// level.
double idealLevel(double reflectance) {
  return reflectance / physics::kCalibrationWhite * physics::kShadingTargetLevel;
}

std::vector<uint8_t> renderGroundTruth(const Sheet& sheet, const GroundTruthRequest& request) {
  const int w = std::max(0, request.widthPixels);
  const int h = std::max(0, request.heightPixels);
  if (w == 0 || h == 0 || request.dpi <= 0) return {};
  const double pixel = 1.0 / request.dpi;
  // Horizontal coverage is the same for every line, so it is worked out once; vertical coverage is
  // computed per line.
  std::vector<std::vector<Tap>> columnTaps(static_cast<size_t>(w));
  for (int i = 0; i < w; ++i) {
    columnTaps[size_t(i)] = sheet.empty() ? std::vector<Tap>{{-1, 1.0}}
                                          : taps(request.leftInches + i * pixel, pixel,
                                                 sheet.widthInches(), sheet.pixelsWide());
  }
  // Line art keeps whole bytes only: 20 pixels give 2 bytes, and the last 4 pixels are dropped.
  const size_t rowBytes = request.mode == GroundTruthMode::Colour ? size_t(w) * 3
                          : request.mode == GroundTruthMode::Gray ? size_t(w)
                                                                  : size_t(w / 8);
  std::vector<uint8_t> out(rowBytes * size_t(h), 0);
  const double backing = physics::kBackingReflectance;
  std::vector<double> reflectance(size_t(w) * 3);
  for (int j = 0; j < h; ++j) {
    const std::vector<Tap> rowTaps = sheet.empty() ? std::vector<Tap>{{-1, 1.0}}
                                                   : taps(request.topInches + j * pixel, pixel,
                                                          sheet.heightInches(), sheet.pixelsHigh());
    for (int i = 0; i < w; ++i) {
      double sum[3] = {0, 0, 0};
      for (const Tap& ty : rowTaps) {
        for (const Tap& tx : columnTaps[size_t(i)]) {
          const double weight = ty.weight * tx.weight;
          // Off the sheet in either direction means backing, and the index -1 must not reach
          // row().
          if (ty.index < 0 || tx.index < 0) {
            for (double& s : sum) s += weight * backing;
          } else {
            const uint8_t* p = sheet.row(ty.index) + size_t(tx.index) * 3;
            for (int c = 0; c < 3; ++c) sum[c] += weight * p[c] / 255.0;
          }
        }
      }
      for (int c = 0; c < 3; ++c) reflectance[size_t(i) * 3 + size_t(c)] = sum[c];
    }
    uint8_t* row = out.data() + rowBytes * size_t(j);
    for (int i = 0; i < w; ++i) {
      const double* r = &reflectance[size_t(i) * 3];
      switch (request.mode) {
        case GroundTruthMode::Colour:
          for (int c = 0; c < 3; ++c) {
            // A channel's own table takes precedence over the common one; if both are null,
            // toLevel uses the straight ramp.
            const auto* tone =
                request.channelToneTables[c] ? request.channelToneTables[c] : request.toneTable;
            row[size_t(i) * 3 + size_t(c)] = toLevel(r[c], tone);
          }
          break;
        case GroundTruthMode::Gray:
          row[i] = toLevel((r[0] + r[1] + r[2]) / 3.0, request.toneTable);
          break;
        case GroundTruthMode::LineArt:
          // Light pixels set bits, leftmost pixel in the high bit: pixel 10 sets 0x20 in byte 1.
          // The first test skips the pixels beyond the last whole byte, which would land in the
          // next row or past the buffer.
          if (i / 8 < w / 8 && toLevel((r[0] + r[1] + r[2]) / 3.0, request.toneTable) >= 128) {
            row[i / 8] |= uint8_t(0x80 >> (i % 8));
          }
          break;
      }
    }
  }
  return out;
}

// Results are in fractional page pixels and are not clipped, so corners outside the page come out
// negative or beyond its size.
std::array<PathPoint, 4> sheetCornersOnPage(const Sheet& sheet, double leftInches, double topInches,
                                            int dpi) {
  std::array<PathPoint, 4> corners = sheet.corners();
  for (PathPoint& p : corners) p = {(p.x - leftInches) * dpi, (p.y - topInches) * dpi};
  return corners;
}

}  // namespace sim
