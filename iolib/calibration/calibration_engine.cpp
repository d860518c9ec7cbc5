// Base behaviour of the calibration engine: an engine that calibrates nothing.
#include "iolib/calibration/calibration_engine.h"

namespace ostrel {

int32_t CalibrationEngine::Calibrate() { return 0; }
CalibrationEngine::~CalibrationEngine() = default;
void CalibrationEngine::PrepareCalibration() {}
void CalibrationEngine::WindowStats(const uint8_t*, int32_t, uint32_t& maxAverage,
                                    uint32_t& lowSum, uint32_t, int32_t) {
  maxAverage = 0;
  lowSum = 0;
}
void CalibrationEngine::GainToCode(float, uint16_t&) {}
int32_t CalibrationEngine::StepOffset(uint32_t, uint32_t, uint32_t, uint16_t&) { return 1; }
int32_t CalibrationEngine::LineOffset() { return 0; }
int32_t CalibrationEngine::LineGain() { return 0; }
int32_t CalibrationEngine::PixelOffset() { return 0; }
int32_t CalibrationEngine::PixelGain() { return 0; }
int32_t CalibrationEngine::GrayPixelOffset() { return 0; }
int32_t CalibrationEngine::GrayPixelGain() { return 0; }
void CalibrationEngine::FillGammaTbl(int32_t, float, float, float) {}
void CalibrationEngine::FillFGammaTbl(int32_t, float, float, float) {}
int32_t CalibrationEngine::FindFirstLine() { return 0; }
void CalibrationEngine::FillCalibData() {}
void CalibrationEngine::FillFCalibData() {}

}  // namespace ostrel
