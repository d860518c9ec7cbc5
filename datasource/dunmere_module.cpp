// The loadable data source. All of its code comes from dunmere_core, linked whole; the only
// exports are DS_Entry and the bitmap-file class, everything else is hidden.
//
// The loaded source runs its acquisition with the control-panel dialogs (calibration prompt,
// progress with thumbnail): shown as native dialogs where the platform has them, otherwise
// answered at once as a user pressing Calibrate and Scan would. The core library alone keeps
// the headless ones its tests script.
#include "datasource/ui/native_dialog_driver.h"
#include "datasource/ui/panel_dialogs.h"

namespace {
struct InstallPanelDialogs {
  InstallPanelDialogs() {
    if (!dunmere::installNativePanelDialogs()) dunmere::installPanelDialogs();
  }
} installPanelDialogs;
}  // namespace
