// Calibration of the one-channel (gray) card scanners: as the gray model with the two-area
// card, but on a plain white card without searching it, the dark level taken with the lamp off.
#pragma once

#include "iolib/calibration/gray_positioning_engine.h"

namespace ostrel {

class GrayEngine : public GrayPositioningEngine {
 public:
  explicit GrayEngine(DeviceContext context);
  ~GrayEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
  // The offset search with the lamp off.
  [[nodiscard]] int32_t LineOffset() override;

 protected:
  [[nodiscard]] Lamp darkShadingLamp() const override;
  [[nodiscard]] bool runSteps();
};

}  // namespace ostrel
