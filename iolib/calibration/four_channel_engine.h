// Colour calibration plus the fourth light source read as one gray channel.
#pragma once

#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class FourChannelEngine : public CalibrationEngine {
 public:
  FourChannelEngine();
  ~FourChannelEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
};

}  // namespace ostrel
