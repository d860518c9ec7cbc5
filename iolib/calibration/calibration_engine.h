// The calibration engine interface: analog-front-end offset and gain, LED timing, pixel
// shading and tone tables. One engine per device graph, chosen by the model; the device facade
// and the scan programming use it only through these virtual operations.
#pragma once

#include <cstdint>

namespace ostrel {

class CalibrationEngine {
 public:
  CalibrationEngine() = default;
  CalibrationEngine(const CalibrationEngine&) = delete;
  CalibrationEngine& operator=(const CalibrationEngine&) = delete;

  // 1 when the whole calibration succeeded, 0 otherwise. The base calibrates nothing.
  [[nodiscard]] virtual int32_t Calibrate();
  virtual ~CalibrationEngine();
  virtual void PrepareCalibration();
  // Moving window of `window` pixels over `count` pixels of one plane: the largest window sum
  // divided by the window, and the first window sum below `threshold` (else the smallest).
  virtual void WindowStats(const uint8_t* plane, int32_t window, uint32_t& maxAverage,
                           uint32_t& lowSum, uint32_t threshold, int32_t count);
  // Front-end gain code (0..63) for a gain factor.
  virtual void GainToCode(float factor, uint16_t& code);
  // One step of the offset search; 1 when the channel is finished.
  [[nodiscard]] virtual int32_t StepOffset(uint32_t level, uint32_t low, uint32_t high,
                                           uint16_t& code);
  [[nodiscard]] virtual int32_t LineOffset();
  [[nodiscard]] virtual int32_t LineGain();
  [[nodiscard]] virtual int32_t PixelOffset();
  [[nodiscard]] virtual int32_t PixelGain();
  [[nodiscard]] virtual int32_t GrayPixelOffset();
  [[nodiscard]] virtual int32_t GrayPixelGain();
  // Tone tables into the controller's calibration memory; gammas as factors (1.0 linear).
  virtual void FillGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue);
  virtual void FillFGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue);
  // Leading-edge search; its result is passed back by IO_FindFirstLine.
  virtual int32_t FindFirstLine();
  // Loads the stored calibration into the controller before a scan.
  virtual void FillCalibData();
  virtual void FillFCalibData();
};

}  // namespace ostrel
