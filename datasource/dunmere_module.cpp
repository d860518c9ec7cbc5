// The loadable data source. All of its code comes from dunmere_core, linked whole; the only
// exports are DS_Entry and the bitmap-file class, everything else is hidden.
//
// The loaded source runs its acquisition with the control-panel dialogs (calibration prompt,
// progress with thumbnail): shown as native dialogs where the platform has them, otherwise
// answered at once as a user pressing Calibrate and Scan would. The core library alone keeps
// the headless ones its tests script.
#include <memory>

#include "datasource/twain/source_app.h"
#include "datasource/ui/native_dialog_driver.h"
#include "datasource/ui/panel_dialogs.h"

namespace dunmere {
namespace {

// What the control panel sees of the open source: the dialogs reach the TWAIN layer only
// through this.
PanelEnvironment openSourceEnvironment() {
  SourceApp& app = SourceApp::instance();
  return PanelEnvironment{&app.io, app.settingsFile, app.helpFilePath};
}

// The module's owner, made at load and destroyed at unload: it installs the dialogs and takes
// them out again before anything they use is gone. Making it touches no file: the application
// object, which clears the trace file, is made by the first triplet.
class DunmereModule {
 public:
  DunmereModule() : native_(installNativePanelDialogs(openSourceEnvironment)) {
    if (!native_) automatic_ = std::make_unique<InstalledPanelDialogs>(openSourceEnvironment);
  }

 private:
  std::unique_ptr<NativePanelDialogs> native_;
  std::unique_ptr<InstalledPanelDialogs> automatic_;
};

DunmereModule module;

}  // namespace
}  // namespace dunmere
