// One-channel gray calibration of the business-card models.
#include "iolib/calibration/gray_engine.h"

namespace ostrel {

GrayEngine::GrayEngine() = default;
GrayEngine::~GrayEngine() = default;
int32_t GrayEngine::Calibrate() { return 0; }

}  // namespace ostrel
