// Calibration of the red, green and blue channels of the colour models.
#pragma once

#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class ColourEngine : public CalibrationEngine {
 public:
  ColourEngine();
  ~ColourEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
};

}  // namespace ostrel
