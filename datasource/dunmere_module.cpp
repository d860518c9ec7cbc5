// The loadable data source. All of its code comes from dunmere_core, linked whole; the only
// exports are DS_Entry and the bitmap-file class, everything else is hidden.
//
// The loaded source runs its acquisition with the control-panel dialogs (calibration prompt,
// progress with thumbnail); the core library alone keeps the headless ones its tests script.
#include "datasource/ui/panel_dialogs.h"

namespace {
struct InstallPanelDialogs {
  InstallPanelDialogs() { dunmere::installPanelDialogs(); }
} installPanelDialogs;
}  // namespace
