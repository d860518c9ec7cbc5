// Colour calibration on a card with a dark and a white area that the engine moves under the sensor.
#include "iolib/calibration/colour_positioning_engine.h"

namespace ostrel {

ColourPositioningEngine::ColourPositioningEngine() = default;
ColourPositioningEngine::~ColourPositioningEngine() = default;
int32_t ColourPositioningEngine::Calibrate() { return 0; }

}  // namespace ostrel
