// Calibration of the red, green and blue channels of the colour models: front-end offsets with
// the lamp off, LED exposure and line period, front-end gains, dark and white shading for
// colour and gray, and the colour tone tables.
#pragma once

#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

class ColourEngine : public CalibrationEngine {
 public:
  explicit ColourEngine(DeviceContext context);
  ~ColourEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
  void PrepareCalibration() override;
  // The offset search with the lamp off.
  [[nodiscard]] int32_t LineOffset() override;
  [[nodiscard]] int32_t LineGain() override;
  [[nodiscard]] int32_t PixelOffset() override;
  [[nodiscard]] int32_t PixelGain() override;
  [[nodiscard]] int32_t GrayPixelOffset() override;
  [[nodiscard]] int32_t GrayPixelGain() override;
  void FillGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue) override;
  // Captures single lines with the lamp on until the red mean of pixels 1000-1199 drops below
  // 100 (the medium's leading edge); the number of lines before it, 100 when none was dark.
  int32_t FindFirstLine() override;
  void FillCalibData() override;
  [[nodiscard]] std::vector<StoredShading> storedShading() const override;
  [[nodiscard]] std::vector<const char*> storedResults() const override;

 protected:
  // The offset search of all three channels, with the lamp as given: off for the dark level of
  // the sensor, on over a dark area of the calibration card.
  [[nodiscard]] int32_t LineOffset(Lamp lamp);
  // The six steps at the selected resolution, from the offset search on.
  [[nodiscard]] bool runSteps();

  // Gain code in registers 59-61 while offsets and exposure are measured.
  [[nodiscard]] virtual uint8_t measuringGainCode(std::size_t channel) const;
  [[nodiscard]] std::array<uint16_t, 3> measuringGains() const;
  // Whether LineGain goes on to set the front-end gains after the exposure.
  [[nodiscard]] virtual bool setsFrontEndGains() const;
};

}  // namespace ostrel
