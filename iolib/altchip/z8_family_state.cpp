// The owner of the alternate controller's shared state.
#include "iolib/altchip/z8_family_state.h"

namespace ostrel::zt {

DeviceHandle Z8Family::currentDevice() const {
  const intptr_t marker = context_.scanState.deviceHandleMarker;
  // 0 means no alternate transport ran yet; it never names an opened pipe.
  return marker == 0 ? kInvalidHandle : marker;
}

void Z8Family::setCurrentDevice(DeviceHandle handle) {
  context_.scanState.deviceHandleMarker = handle;
}

}  // namespace ostrel::zt
