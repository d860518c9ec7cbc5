// The scan engine interface.
#include "iolib/engine/scan_engine.h"

namespace ostrel {

ScanEngine::~ScanEngine() = default;

}  // namespace ostrel
