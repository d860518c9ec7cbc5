// Calibration of the one-channel (gray) model whose card has a dark and a white area. The gray
// signal runs through the blue front-end channel (offset register 58, gain register 61); the
// exposure is set on the green LED.
#pragma once

#include "iolib/calibration/area_search.h"
#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class GrayPositioningEngine : public CalibrationEngine {
 public:
  explicit GrayPositioningEngine(DeviceContext context);
  ~GrayPositioningEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
  void PrepareCalibration() override;
  [[nodiscard]] int32_t LineGain() override;
  // No colour shading: both succeed without doing anything.
  [[nodiscard]] int32_t PixelOffset() override;
  [[nodiscard]] int32_t PixelGain() override;
  // Gray shading; the tables are also stored under the colour names, which the facade's
  // calibration check looks for.
  [[nodiscard]] int32_t GrayPixelOffset() override;
  [[nodiscard]] int32_t GrayPixelGain() override;
  void FillGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue) override;
  void FillCalibData() override;
  [[nodiscard]] std::vector<StoredShading> storedShading() const override;
  [[nodiscard]] std::vector<const char*> storedResults() const override;
  // The variant's offset search takes the lamp state and is called directly; this slot keeps
  // the base behaviour.
  using CalibrationEngine::LineOffset;

 protected:
  // The offset search of the gray channel with the lamp as given.
  [[nodiscard]] int32_t LineOffset(Lamp lamp);
  // Moves the card until the area shows, at most 30 blocks of 100 gray lines.
  [[nodiscard]] AreaSearchResult searchArea(CardArea area);
  [[nodiscard]] Lamp darkShadingLamp() const override;

  // The codes of the first, lamp-off pass, used while searching.
  uint16_t keptOffset_ = 0;
  uint16_t keptGain_ = 0;
};

}  // namespace ostrel
