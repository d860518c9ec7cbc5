// Calibration of colour models whose card has a dark and a white area.
#include "iolib/calibration/colour_positioning_engine.h"

#include <vector>

#include "common/controller_registers.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/register_image.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

using namespace quen::controller;

namespace {
constexpr int kSearchBlocks = 50;
constexpr uint32_t kSearchLines = 50;
}  // namespace

ColourPositioningEngine::ColourPositioningEngine(DeviceContext context) : ColourEngine(context) {}
ColourPositioningEngine::~ColourPositioningEngine() = default;

int32_t ColourPositioningEngine::LineOffset() { return CalibrationEngine::LineOffset(); }

int32_t ColourPositioningEngine::capturePeriodResolution() const {
  return table().fixedResolution();
}

CalibrationEngine::Lamp ColourPositioningEngine::darkShadingLamp() const { return Lamp::On; }

int32_t ColourPositioningEngine::Calibrate() {
  if (!beginCalibration(4)) return 0;
  // A card that never shows the area leaves the steps to measure wherever it stands.
  const auto search = [&](CardArea area) { return settleAfterSearch(searchArea(area)); };

  PrepareCalibration();
  if (!LineOffset(Lamp::Off) || !LineGain()) return failCalibration();
  for (std::size_t c = 0; c < 3; ++c) {
    keptOffset_[c] = offset_[c];
    keptGain_[c] = gain_[c];
  }
  if (!search(CardArea::Dark)) return failCalibration();
  if (!atEachCalibratedEntry([&] { return LineOffset(Lamp::On); })) return failCalibration();
  if (!search(CardArea::White)) return failCalibration();
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return LineGain(); })) return failCalibration();
  if (!search(CardArea::Dark)) return failCalibration();
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return PixelOffset() && GrayPixelOffset(); }))
    return failCalibration();
  platform::sleepMilliseconds(kCardSettleMs);
  if (searchArea(CardArea::White) == AreaSearchResult::DeviceLost) return failCalibration();
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return PixelGain() && GrayPixelGain(); }))
    return failCalibration();
  lampOff();
  return 1;
}

AreaSearchResult ColourPositioningEngine::searchArea(CardArea area) {
  const std::size_t w = lineWidth();
  const std::size_t lineBytes = 3 * w;
  auto raw = allocateCapture(lineBytes * (kSearchLines + 1));
  if (!raw) return AreaSearchResult::DeviceLost;
  setFrontEndImage(keptOffset_, keptGain_);
  setLamp(kLampColour);
  // The card has to move while the blocks are read.
  setMotorMode(kMotorModeMove);
  setCaptureMotorPeriod(3);
  ProgramRegisters();
  UsbTransport& t = transport();
  t.WriteRegister(kRegCommand, kCommandScan);
  platform::sleepMilliseconds(20);
  std::vector<uint8_t> line(lineBytes);
  AreaSearchResult result = AreaSearchResult::NotFound;
  for (int block = 0; block < kSearchBlocks; ++block) {
    if (!readCapture(raw.get(), lineBytes * (kSearchLines + 1))) {
      result = AreaSearchResult::DeviceLost;
      break;
    }
    averageLines(raw.get(), line.data(), lineBytes, kSearchLines);
    if (isArea(area, edgeSums(std::span<const uint8_t>(line).first(w)))) {
      result = AreaSearchResult::Found;
      break;
    }
  }
  t.WriteRegister(kRegCommand, kCommandStop);
  return result;
}

}  // namespace ostrel
