// Shared objects carry no picture resources.
#include "platform/module_resources.h"

namespace platform {

ModulePicture moduleBitmap(int) { return {}; }
ModulePicture moduleIcon(int, int, uint8_t, uint8_t, uint8_t) { return {}; }

}  // namespace platform
