// Image lines of one capture (see line_capture.h for the signal chain).
#include "sim/line_capture.h"

#include <algorithm>
#include <cmath>

#include "common/controller_registers.h"
#include "sim/afe.h"
#include "sim/physics_constants.h"
#include "sim/sensor_geometry.h"

namespace sim {

using namespace quen::controller;

namespace {

// A power of two, because renderPlane masks 12 random bits with this size minus one to pick an
// entry. It must also stay even, since the table is filled two entries at a time.
constexpr int kNoiseTableSize = 4096;
constexpr int kMaxWindowPixels = 65535;

uint32_t be16(const std::array<uint8_t, 128>& r, int at) {
  return (uint32_t(r[size_t(at)]) << 8) | r[size_t(at) + 1];
}

// Gaussian noise of sigma kNoiseSigmaCounts, drawn from a fixed table by a seeded index stream.
const std::array<float, kNoiseTableSize>& noiseTable() {
  static const std::array<float, kNoiseTableSize> table = [] {
    std::array<float, kNoiseTableSize> t{};
    XorShift rng(0x5EEDull);
    const double twoPi = 2.0 * std::acos(-1.0);
    for (int i = 0; i < kNoiseTableSize; i += 2) {
      // Box-Muller: two uniform numbers give two independent Gaussian values. The added 1 keeps u1
      // above zero, so the logarithm stays finite.
      const double u1 = (double((rng.next() >> 11) + 1)) / 9007199254740993.0;
      const double u2 = double(rng.next() >> 11) / 9007199254740992.0;
      const double r = std::sqrt(-2.0 * std::log(u1)) * physics::kNoiseSigmaCounts;
      t[size_t(i)] = float(r * std::cos(twoPi * u2));
      t[size_t(i) + 1] = float(r * std::sin(twoPi * u2));
    }
    return t;
  }();
  return table;
}

}  // namespace

double dividerFactor(int code) {
  static constexpr double kFactors[8] = {1, 1.5, 2, 3, 4, 6, 8, 12};
  return kFactors[code & 7];
}

// Rounds down, so pixels that don't fill a last group are dropped: 100 pixels give 66 at code 1
// and 33 at code 3. Code 1 needs its own branch because int(1.5) would divide by 1.
int dividedPixels(int pixels, int code) {
  if (pixels <= 0) return 0;
  if ((code & 7) == 1) return pixels * 2 / 3;
  return pixels / int(dividerFactor(code));
}

CaptureSetup captureSetupFromRegisters(const std::array<uint8_t, 128>& r,
                                       const HardwareModel& model) {
  const SensorGeometry geometry = sensorGeometry(model.sensor);
  CaptureSetup s;
  s.nativeDpi = geometry.nativeDpi;
  // Half resolution takes effect on 600-dpi sensors alone: two native pixels then make one read
  // pixel and modeDpi becomes 300.
  s.binning =
      (geometry.nativeDpi == 600 && r[kRegSensorResolution] == kSensorHalfResolution) ? 2 : 1;
  s.modeDpi = geometry.nativeDpi / s.binning;
  s.firstUsableNative = geometry.firstUsable;
  s.windowStart = int(be16(r, kRegWindowStart));
  s.windowEnd = int(be16(r, kRegWindowEnd));
  s.planes = r[kRegSensorMode] == kSensorModeColour ? 3 : 1;
  s.lamp = r[kRegLamp];
  s.fourthInGreenSlot = model.fourLightSources && r[kRegOutputA] == kOutputAOn;
  const uint32_t linePeriod = be16(r, kRegLinePeriod);
  for (int slot = 0; slot < 3; ++slot) {
    // Both edges are clipped to the line period before subtracting: on 100, off 5000 and period
    // 4000 expose for 3900 clocks. An off edge at or before the on edge gives no exposure.
    const uint32_t on = std::min(be16(r, kRegRedOn + 4 * slot), linePeriod);
    const uint32_t off = std::min(be16(r, kRegRedOff + 4 * slot), linePeriod);
    s.exposureClocks[size_t(slot)] = off > on ? double(off - on) : 0.0;
  }
  for (int c = 0; c < 3; ++c) {
    s.offsetCode[size_t(c)] = r[size_t(kRegAfeOffset + c)];
    s.gainCode[size_t(c)] = r[size_t(kRegAfeGain + c)];
  }
  s.shading = r[kRegShading];
  s.dividerCode = r[kRegFormat] & kFormatDividerMask;
  s.eightBit = (r[kRegFormat] & kFormat8Bit) != 0;
  s.motor = motorRegistersOf(r);
  s.motorRuns = r[kRegMotorMode] != kMotorModeHeld;
  s.marginInches = double(be16(r, kRegTopMargin)) / s.modeDpi;
  s.timingFactor = model.timingFactor;
  return s;
}

// Computes once what stays fixed for the capture: light response per slot and dark level per
// channel. The pattern is read here and not kept, but the calibration memory is held by reference,
// so it must outlive this object and its current entries apply to each plane rendered.
LineCapture::LineCapture(const CaptureSetup& setup, const FixedPattern& pattern,
                         const CalibrationMemory& memory, uint64_t noiseSeed)
    : setup_(setup), memory_(memory), noise_(noiseSeed) {
  // A window whose end lies at or before its start becomes empty; the buffers then have no
  // elements and a line consists of trailers.
  windowPixels_ = std::clamp(setup_.windowEnd - setup_.windowStart, 0, kMaxWindowPixels);
  outputPixels_ = dividedPixels(windowPixels_, setup_.dividerCode);
  advance_ = setup_.motorRuns ? advancePerLineInches(setup_.motor, setup_.timingFactor) : 0.0;
  // Maps LED slot to light source. Source 3 takes over slot 1 while that slot keeps its own
  // exposure time.
  slotSource_ = {0, setup_.fourthInGreenSlot ? 3 : 1, 2};
  const size_t n = size_t(windowPixels_);
  for (int slot = 0; slot < 3; ++slot) {
    const int source = slotSource_[size_t(slot)];
    const double intensity =
        source == 3 ? physics::kFourthLedIntensity : physics::kLedIntensity[source];
    const double scale = intensity * setup_.exposureClocks[size_t(slot)];
    auto& response = lightResponse_[size_t(slot)];
    response.assign(n, 0.0f);
    for (size_t k = 0; k < n; ++k) {
      double sum = 0;
      for (int b = 0; b < setup_.binning; ++b) {
        // Window coordinates count read pixels, so they are scaled to native ones: with binning 2,
        // start 10 and k 0 cover native pixels 20 and 21.
        const int native = (setup_.windowStart + int(k)) * setup_.binning + b;
        // Native pixels beyond the pattern add no light but still count in the average below, so a
        // read pixel half outside gets half the response.
        if (native >= 0 && native < pattern.pixels()) sum += pattern.response(source, native);
      }
      response[k] = float(scale * sum / setup_.binning);
    }
  }
  const double middleDark = (physics::kDarkMinCounts + physics::kDarkMaxCounts) / 2;
  for (int c = 0; c < 3; ++c) {
    dark_[size_t(c)].assign(n, 0.0f);
    for (size_t k = 0; k < n; ++k) {
      double sum = 0;
      for (int b = 0; b < setup_.binning; ++b) {
        const int native = (setup_.windowStart + int(k)) * setup_.binning + b;
        // Outside the pattern the dark level is the middle of the allowed range, not zero, so
        // those pixels still carry a plausible dark signal.
        sum += (native >= 0 && native < pattern.pixels()) ? pattern.dark(c, native) : middleDark;
      }
      dark_[size_t(c)][k] = float(sum / setup_.binning);
    }
    reflectance_[size_t(c)].assign(n, 0.0f);
  }
  afe_.assign(n, 0.0f);
  divided_.assign(size_t(outputPixels_), 0.0f);
}

// Must match what renderPlane appends. With 100 output pixels, 1-bit output takes 12 bytes plus 2
// of trailer, so three planes make 42 bytes.
size_t LineCapture::lineBytes() const {
  const size_t plane = setup_.eightBit ? size_t(outputPixels_) : size_t(outputPixels_ / 8);
  return size_t(setup_.planes) * (plane + 2);
}

double LineCapture::lineSeconds() const {
  return lineClocks(setup_.motor) / physics::kControllerClockHz;
}

// Caches the pixel-to-column lookup by sheet address and rebuilds an entry in place when width or
// pixel count differ. The lookup depends on the window and the sheet's width, not on the row, so
// it serves all lines of an unplaced sheet.
const LineCapture::SheetColumns& LineCapture::columnsFor(const Sheet& sheet) {
  auto found = columns_.find(&sheet);
  if (found != columns_.end() && found->second.pixelsWide == sheet.pixelsWide() &&
      found->second.widthInches == sheet.widthInches()) {
    return found->second;
  }
  SheetColumns& entry = columns_[&sheet];
  entry.pixelsWide = sheet.pixelsWide();
  entry.widthInches = sheet.widthInches();
  entry.columns.resize(size_t(windowPixels_) * size_t(setup_.binning));
  for (int k = 0; k < windowPixels_; ++k) {
    for (int b = 0; b < setup_.binning; ++b) {
      const int native = (setup_.windowStart + k) * setup_.binning + b;
      // Distance in inches from the sheet's left edge to the centre of the native pixel; it is
      // negative for pixels before the first usable one.
      const double x = (native - setup_.firstUsableNative + 0.5) / setup_.nativeDpi;
      int column = -1;
      if (x >= 0 && x < sheet.widthInches()) {
        column =
            std::min(int(x / sheet.widthInches() * sheet.pixelsWide()), sheet.pixelsWide() - 1);
      }
      entry.columns[size_t(k) * size_t(setup_.binning) + size_t(b)] = column;
    }
  }
  return entry;
}

// Fills reflectance_ with values on a 0 to 1 scale for the channels set in the bit mask. The
// others keep what an earlier plane left there, so a caller may read just the channels it asked
// for.
void LineCapture::sampleReflectance(const Feeder::View& view, double spanInches, int channels) {
  const size_t n = size_t(windowPixels_);
  if (!view.sheet) {
    for (int c = 0; c < 3; ++c) {
      if (channels & (1 << c))
        std::fill(reflectance_[size_t(c)].begin(), reflectance_[size_t(c)].end(),
                  float(physics::kBackingReflectance));
    }
    return;
  }
  const Sheet& sheet = *view.sheet;
  // Placed sheets are sampled at the single position view.y; the span is not averaged for them.
  if (sheet.isPlaced()) {
    samplePlacedSheet(sheet, view.y, channels);
    return;
  }
  const double rowsPerInch = sheet.pixelsHigh() / sheet.heightInches();
  // Rows whose centres the plane passed over while it was exposed; at least the nearest one.
  int rowStart = int(std::ceil((view.y - spanInches / 2) * rowsPerInch - 0.5));
  // The range is half open, so adjoining spans don't count a row twice. With the centre at row
  // position 10 and a span of 2 rows, it runs from ceil(8.5) = 9 to ceil(10.5) = 11, which takes
  // rows 9 and 10.
  int rowEnd = int(std::ceil((view.y + spanInches / 2) * rowsPerInch - 0.5));
  // A still motor gives a span of zero, and a span shorter than a row can miss all centres; the
  // row under the plane is used then.
  if (rowEnd <= rowStart) {
    rowStart = int(std::floor(view.y * rowsPerInch));
    rowEnd = rowStart + 1;
  }
  // rowStart is clamped first so that rowStart + 1 is a valid lower bound for rowEnd. At least one
  // row remains, which keeps the divisor of the scale below above zero.
  rowStart = std::clamp(rowStart, 0, sheet.pixelsHigh() - 1);
  rowEnd = std::clamp(rowEnd, rowStart + 1, sheet.pixelsHigh());
  const std::vector<int>& columns = columnsFor(sheet).columns;
  const int binning = setup_.binning;
  // Brought to the 0 to 255 range of the sheet's bytes, because the common scale divides the whole
  // sum by 255.
  const float backing = float(physics::kBackingReflectance * 255.0);
  for (int c = 0; c < 3; ++c) {
    if (!(channels & (1 << c))) continue;
    std::vector<float>& out = reflectance_[size_t(c)];
    std::fill(out.begin(), out.end(), 0.0f);
    for (int row = rowStart; row < rowEnd; ++row) {
      const uint8_t* pixels = sheet.row(row);
      const int* column = columns.data();
      for (size_t k = 0; k < n; ++k) {
        float sum = 0;
        for (int b = 0; b < binning; ++b, ++column)
          sum += *column < 0 ? backing : float(pixels[*column * 3 + c]);
        out[k] += sum;
      }
    }
    const float scale = 1.0f / (255.0f * float(binning) * float(rowEnd - rowStart));
    for (float& v : out) v *= scale;
  }
}

// A sheet turned or moved across the path: every sensor pixel looks up the sheet point under
// its centre (or sees the backing beside the sheet).
void LineCapture::samplePlacedSheet(const Sheet& sheet, double y, int channels) {
  const size_t n = size_t(windowPixels_);
  const int binning = setup_.binning;
  const double columnsPerInch = sheet.pixelsWide() / sheet.widthInches();
  const double rowsPerInch = sheet.pixelsHigh() / sheet.heightInches();
  const float backing = float(physics::kBackingReflectance);
  for (int c = 0; c < 3; ++c) {
    if (channels & (1 << c))
      std::fill(reflectance_[size_t(c)].begin(), reflectance_[size_t(c)].end(), 0.0f);
  }
  for (size_t k = 0; k < n; ++k) {
    for (int b = 0; b < binning; ++b) {
      const int native = (setup_.windowStart + int(k)) * binning + b;
      const double x = (native - setup_.firstUsableNative + 0.5) / setup_.nativeDpi;
      double u = 0;
      double v = 0;
      const uint8_t* pixel = nullptr;
      if (sheet.sheetPointAt({x, y}, u, v)) {
        // The lookup yields inches on the sheet; the cap guards against rounding up to one past
        // the last column.
        const int column = std::min(int(u * columnsPerInch), sheet.pixelsWide() - 1);
        const int row = std::min(int(v * rowsPerInch), sheet.pixelsHigh() - 1);
        pixel = sheet.row(row) + size_t(column) * 3;
      }
      for (int c = 0; c < 3; ++c) {
        if (!(channels & (1 << c))) continue;
        reflectance_[size_t(c)][k] += pixel ? float(pixel[c]) / 255.0f : backing;
      }
    }
  }
  if (binning > 1) {
    const float scale = 1.0f / float(binning);
    for (int c = 0; c < 3; ++c) {
      if (!(channels & (1 << c))) continue;
      for (float& value : reflectance_[size_t(c)]) value *= scale;
    }
  }
}

// Renders one plane from reflectance to output bytes and appends them to out. afe_ first collects
// light, then is overwritten with the amplified 16-bit signal that the divider reads, so the order
// of the steps matters.
void LineCapture::renderPlane(int plane, const Feeder::View& view, double spanInches,
                              std::vector<uint8_t>& out) {
  // A single-plane capture uses the offset, gain, dark level and calibration tables of channel 2.
  const int channel = setup_.planes == 3 ? plane : 2;
  // Which LED slots light this plane.
  int slots = 0;
  // With the colour lamp setting one slot is lit per plane, and a single-plane capture lights slot
  // 2. The gray setting lights all three at once, and other values leave the plane dark.
  if (setup_.lamp == kLampColour) slots = 1 << (setup_.planes == 3 ? plane : 2);
  if (setup_.lamp == kLampGray) slots = 7;
  int channels = 0;
  for (int slot = 0; slot < 3; ++slot) {
    if (!(slots & (1 << slot))) continue;
    // Source 3 is modelled as seeing the mean of the three channels, so it needs all of them
    // sampled.
    channels |= slotSource_[size_t(slot)] == 3 ? 7 : (1 << slotSource_[size_t(slot)]);
  }
  if (channels) sampleReflectance(view, spanInches, channels);

  const size_t n = size_t(windowPixels_);
  // The factor 256 takes the amplified counts to the 16-bit scale on which clamping, divider and
  // shading work.
  const float gain = float(afeGain(setup_.gainCode[size_t(channel)]) * 256.0);
  const float offset = float(afeOffsetCounts(setup_.offsetCode[size_t(channel)]));
  const std::vector<float>& dark = dark_[size_t(channel)];
  const auto& noise = noiseTable();
  std::fill(afe_.begin(), afe_.end(), 0.0f);
  for (int slot = 0; slot < 3; ++slot) {
    if (!(slots & (1 << slot))) continue;
    const std::vector<float>& response = lightResponse_[size_t(slot)];
    const int source = slotSource_[size_t(slot)];
    if (source == 3) {
      for (size_t k = 0; k < n; ++k) {
        afe_[k] += (reflectance_[0][k] + reflectance_[1][k] + reflectance_[2][k]) * (1.0f / 3.0f) *
                   response[k];
      }
    } else {
      const std::vector<float>& reflectance = reflectance_[size_t(source)];
      for (size_t k = 0; k < n; ++k) afe_[k] += reflectance[k] * response[k];
    }
  }
  uint64_t bits = 0;
  int bitsLeft = 0;
  for (size_t k = 0; k < n; ++k) {
    // One 64-bit draw supplies five 12-bit table indices; the remaining 4 bits are discarded.
    if (bitsLeft == 0) {
      bits = noise_.next();
      bitsLeft = 5;
    }
    const float sample = noise[bits & (kNoiseTableSize - 1)];
    bits >>= 12;
    --bitsLeft;
    const float v = (afe_[k] + dark[k] + offset + sample) * gain;
    // The limits model saturation and also keep the later conversion to an unsigned integer in
    // range.
    afe_[k] = std::clamp(v, 0.0f, 65535.0f);
  }

  // Horizontal divider: box averaging (x1.5: three pixels give two).
  const int code = setup_.dividerCode;
  if (code == 1) {
    for (int j = 0; j < outputPixels_; ++j) {
      // The middle pixel of each three is split evenly between both outputs: 3, 6, 9 become (3 +
      // 3) / 1.5 = 4 and (3 + 9) / 1.5 = 8.
      const size_t i = size_t(j / 2) * 3;
      divided_[size_t(j)] = (j % 2 == 0) ? (afe_[i] + afe_[i + 1] * 0.5f) / 1.5f
                                         : (afe_[i + 1] * 0.5f + afe_[i + 2]) / 1.5f;
    }
  } else {
    const int factor = int(dividerFactor(code));
    for (int j = 0; j < outputPixels_; ++j) {
      float sum = 0;
      for (int f = 0; f < factor; ++f) sum += afe_[size_t(j * factor + f)];
      divided_[size_t(j)] = sum / float(factor);
    }
  }

  // Shading unit, tone table and output format.
  const uint8_t shading = setup_.shading;
  const uint8_t* tone = memory_.toneTable(channel);
  uint8_t packed = 0;
  for (int j = 0; j < outputPixels_; ++j) {
    uint32_t x = uint32_t(divided_[size_t(j)]);
    if (shading & kShadingDark) {
      // The comparison stops the unsigned subtraction from wrapping; signals at or below the dark
      // entry become 0.
      const uint32_t d = memory_.darkEntry(channel, j);
      x = x > d ? x - d : 0;
    }
    if (shading & kShadingGain) {
      // An entry of 16384 leaves the value unchanged: 20000 with entry 24576 becomes 30000.
      // Results above 65535 saturate.
      x = uint32_t(std::min<uint64_t>(65535, (uint64_t(x) * memory_.gainEntry(channel, j)) >> 14));
    }
    const uint32_t level12 = x >> 4;
    // Without the tone table, 0x8000 becomes 2048 on the 12-bit scale and 128 as a byte.
    const uint8_t level = (shading & kShadingTone) ? tone[level12] : uint8_t(level12 >> 4);
    if (setup_.eightBit) {
      out.push_back(level);
    } else {
      packed = uint8_t(packed << 1 | (level >= 128 ? 1 : 0));
      // A byte goes out after eight pixels, so leftovers are dropped: 20 output pixels give 2
      // bytes.
      if (j % 8 == 7) {
        out.push_back(packed);
        packed = 0;
      }
    }
  }
  out.push_back(0);  // trailer
  out.push_back(0);
}

// The planes of a line are exposed one after another while the sheet moves, so each is viewed at
// the middle of its own share of the advance. For 1/300 inch and three planes the displacements
// are 0.5, 1.5 and 2.5 times 1/900 inch. The feeder itself moves once, after the last plane.
void LineCapture::renderLine(Feeder& feeder, std::vector<uint8_t>& out) {
  const double span = advance_ / setup_.planes;
  for (int plane = 0; plane < setup_.planes; ++plane) {
    const double displacement = (plane + 0.5) * span;
    const Feeder::View view = feeder.at(physics::kSensorLineFromEntry - displacement);
    renderPlane(plane, view, span, out);
  }
  if (advance_ > 0) feeder.move(advance_);
}

}  // namespace sim
