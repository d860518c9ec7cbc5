// The calibration engine of the alternate controller: the scan engine calibrates itself.
#pragma once

#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class DelegatingEngine : public CalibrationEngine {
 public:
  explicit DelegatingEngine(DeviceContext context);
  ~DelegatingEngine() override;
  // The scan engine's own calibration result, unchanged.
  [[nodiscard]] int32_t Calibrate() override;
  // The scan engine keeps its calibration itself, and so tells whether it is usable.
  [[nodiscard]] CalibrationVerdict checkStoredCalibration() const override;
};

}  // namespace ostrel
