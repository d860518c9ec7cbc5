// One-channel gray calibration of the business-card models.
#pragma once

#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class GrayEngine : public CalibrationEngine {
 public:
  GrayEngine();
  ~GrayEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
};

}  // namespace ostrel
