// One-channel gray calibration on a card with a dark and a white area found by moving it.
#include "iolib/calibration/gray_positioning_engine.h"

namespace ostrel {

GrayPositioningEngine::GrayPositioningEngine() = default;
GrayPositioningEngine::~GrayPositioningEngine() = default;
int32_t GrayPositioningEngine::Calibrate() { return 0; }

}  // namespace ostrel
