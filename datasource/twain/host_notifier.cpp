// Notifications to the host: window messages or the source manager's entry.
#include "datasource/twain/host_binding.h"

namespace dunmere {

void HostBinding::postNudge() const {
  platform::postMessage(window_, kNudgeMessage, kNudgeWParam, kNudgeLParam);
}

void HostBinding::notify(twain::TW_UINT16 message) {
  if (DsmEntryFunction entry = managerEntry()) {
    // The manager passes the notice to the application's callback; our identity carries the Id
    // it gave us at open.
    twain::TW_IDENTITY host = hostIdentity_;
    if (entry(&ownIdentity_, &host, twain::DG_CONTROL, twain::DAT_NULL, message, nullptr) ==
        twain::TWRC_SUCCESS) {
      return;
    }
    // A manager that could not pass the notice on: the host's own queue still gets it.
  }
  platform::postMessage(window_, message, 0, 0);
}

}  // namespace dunmere
