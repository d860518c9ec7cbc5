// What an ideal scanner delivers for a sheet: every output pixel is the mean reflectance of the
// sheet area it covers, scaled so that the calibration card's white reads the shading target,
// then mapped through the tone table. Fidelity tests compare real scans with it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/sheet.h"

namespace sim {

enum class GroundTruthMode { Colour, Gray, LineArt };

struct GroundTruthRequest {
  double leftInches = 0;  // window origin on the sheet (0, 0 = left and leading edges)
  double topInches = 0;
  int widthPixels = 0;
  int heightPixels = 0;
  int dpi = 300;  // square pixels of 1/dpi inch
  GroundTruthMode mode = GroundTruthMode::Colour;
  // 4096-entry table applied to the 12-bit level; identity (level / 16) when null. Colour uses
  // the same table for every channel unless the per-channel ones are set.
  const std::array<uint8_t, 4096>* toneTable = nullptr;
  const std::array<uint8_t, 4096>* channelToneTables[3] = {nullptr, nullptr, nullptr};
};

// Rows top to bottom. Colour: R, G, B per pixel; gray: one byte per pixel (mean of the three
// channels); line art: bits packed eight to a byte, first pixel in the highest bit, 1 = white
// (level at least 128), widthPixels / 8 bytes per row (rounded down). Area outside the sheet
// reads as the feeder's backing.
[[nodiscard]] std::vector<uint8_t> renderGroundTruth(const Sheet& sheet,
                                                     const GroundTruthRequest& request);

// Where a (placed) sheet's corners lie on a page scanned at `dpi` whose frame starts
// `leftInches` across the path and `topInches` past the sheet's first point: pixel
// coordinates (x right, y down, a pixel's centre at +0.5), in the order of Sheet::corners.
[[nodiscard]] std::array<PathPoint, 4> sheetCornersOnPage(const Sheet& sheet, double leftInches,
                                                          double topInches, int dpi);

// The 8-bit level an ideal calibrated scanner reports for a reflectance (before tone mapping).
[[nodiscard]] double idealLevel(double reflectance);

}  // namespace sim
