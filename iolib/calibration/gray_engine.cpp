// Calibration of the one-channel card scanners.
#include "iolib/calibration/gray_engine.h"

#include "iolib/calibration/resolution_table.h"

namespace ostrel {

GrayEngine::GrayEngine(DeviceContext context) : GrayPositioningEngine(context) {}
GrayEngine::~GrayEngine() = default;

CalibrationEngine::Lamp GrayEngine::darkShadingLamp() const { return Lamp::Off; }

int32_t GrayEngine::LineOffset() { return GrayPositioningEngine::LineOffset(Lamp::Off); }

bool GrayEngine::runSteps() {
  PrepareCalibration();
  return LineOffset() && LineGain() && GrayPixelOffset() && GrayPixelGain();
}

int32_t GrayEngine::Calibrate() {
  if (!beginCalibration(1)) return 0;
  if (!runSteps()) return failCalibration();
  if (calibratesBothResolutions()) {
    table().select300();
    if (!runSteps()) return failCalibration();
  }
  lampOff();
  return 1;
}

}  // namespace ostrel
