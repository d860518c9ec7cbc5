// Calibration of the red, green and blue channels of the colour models.
#include "iolib/calibration/colour_engine.h"

namespace ostrel {

ColourEngine::ColourEngine() = default;
ColourEngine::~ColourEngine() = default;
int32_t ColourEngine::Calibrate() { return 0; }

}  // namespace ostrel
