// Colour calibration plus the fourth light source read as one gray channel.
#include "iolib/calibration/four_channel_engine.h"

namespace ostrel {

FourChannelEngine::FourChannelEngine() = default;
FourChannelEngine::~FourChannelEngine() = default;
int32_t FourChannelEngine::Calibrate() { return 0; }

}  // namespace ostrel
