// Calibration of the one-channel card scanners.
#include "iolib/calibration/gray_engine.h"

namespace ostrel {

GrayEngine::GrayEngine(DeviceContext context) : GrayPositioningEngine(context) {}
GrayEngine::~GrayEngine() = default;

CalibrationEngine::Lamp GrayEngine::darkShadingLamp() const { return Lamp::Off; }

int32_t GrayEngine::LineOffset() { return GrayPositioningEngine::LineOffset(Lamp::Off); }

bool GrayEngine::runSteps() {
  PrepareCalibration();
  // The order matters: the gain search uses the offset code just found, and the gain shading reads
  // back the dark table stored by the step before it. The first step to return 0 skips the rest.
  return LineOffset() && LineGain() && GrayPixelOffset() && GrayPixelGain();
}

int32_t GrayEngine::Calibrate() {
  return calibrateEachResolution(1, [&] { return runSteps(); });
}

}  // namespace ostrel
