// State shared by the alternate controller's transport and scan engine.
#include "iolib/altchip/z8_family_state.h"

#include "iolib/api/device_graph.h"

namespace ostrel::zt {

Z8FamilyState& familyState() {
  static Z8FamilyState state;
  return state;
}

DeviceHandle currentDevice() {
  const intptr_t marker = scanState().deviceHandleMarker;
  // 0 means no alternate transport ran yet; it never names an opened pipe.
  return marker == 0 ? kInvalidHandle : marker;
}

}  // namespace ostrel::zt
