// Colour calibration on a card with a dark and a white area that the engine moves under the sensor.
#pragma once

#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class ColourPositioningEngine : public CalibrationEngine {
 public:
  ColourPositioningEngine();
  ~ColourPositioningEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
};

}  // namespace ostrel
