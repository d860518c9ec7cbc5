// Notifications to the host: window messages or the source manager's entry.
#include "datasource/twain/host_notifier.h"

#include "datasource/twain/source_app.h"
#include "platform/windows.h"

namespace dunmere {

void postNudge(const SourceApp& app) {
  platform::postMessage(app.hostWindow, kNudgeMessage, kNudgeWParam, kNudgeLParam);
}

void notifyHost(SourceApp& app, twain::TW_UINT16 message) {
  if (DsmEntryFunction entry = sourceManagerEntry(app)) {
    // The manager passes the notice to the application's callback; our identity carries the Id
    // it gave us at open.
    twain::TW_IDENTITY host = app.hostIdentity;
    if (entry(&app.ownIdentity, &host, twain::DG_CONTROL, twain::DAT_NULL, message, nullptr) ==
        twain::TWRC_SUCCESS) {
      return;
    }
    // A manager that could not pass the notice on: the host's own queue still gets it.
  }
  platform::postMessage(app.hostWindow, message, 0, 0);
}

}  // namespace dunmere
