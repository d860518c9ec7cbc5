// One-channel gray calibration on a card with a dark and a white area found by moving it.
#pragma once

#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class GrayPositioningEngine : public CalibrationEngine {
 public:
  GrayPositioningEngine();
  ~GrayPositioningEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
};

}  // namespace ostrel
