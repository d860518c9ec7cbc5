// The loadable data source. All of its code comes from dunmere_core, linked whole; the only
// exports are DS_Entry and the bitmap-file class, everything else is hidden.
//
// The loaded source runs its acquisition with the control-panel dialogs (calibration prompt,
// progress with thumbnail): shown as native dialogs where the platform has them, otherwise
// answered at once as a user pressing Calibrate and Scan would. The core library alone keeps
// the headless ones its tests script.
#include <functional>
#include <memory>

#include "datasource/twain/module_owner.h"
#include "datasource/twain/source_app.h"
#include "datasource/ui/native_dialog_driver.h"
#include "datasource/ui/panel_dialogs.h"

namespace dunmere {
namespace {

// What the control panel sees of the open source: the dialogs reach the TWAIN layer only
// through this, and only through the owner they were installed in.
std::function<PanelEnvironment()> openSourceEnvironment(DunmereModule& owner) {
  return [&owner] {
    OpenedDriver& driver = owner.app().driver();
    return PanelEnvironment{&driver.io(), driver.settingsFile(), driver.helpFile()};
  };
}

// The control-panel dialogs of the loaded module, made at load and installed in the module
// owner, and taken out again at unload before anything they use is gone. The owner is made
// first, so it outlives them. Nothing here touches a file: the application object, which
// clears the trace file, is made by the first triplet.
class ModuleDialogs {
 public:
  ModuleDialogs()
      : owner_(DunmereModule::instance()),
        native_(makeNativePanelDialogs(openSourceEnvironment(owner_))) {
    if (!native_) automatic_ = std::make_unique<PanelDialogs>(openSourceEnvironment(owner_));
    owner_.installDialogs(native_ ? &native_->dialogs() : automatic_.get());
  }
  ~ModuleDialogs() { owner_.installDialogs(nullptr); }
  ModuleDialogs(const ModuleDialogs&) = delete;
  ModuleDialogs& operator=(const ModuleDialogs&) = delete;

 private:
  DunmereModule& owner_;
  std::unique_ptr<NativePanelDialogs> native_;
  std::unique_ptr<PanelDialogs> automatic_;
};

ModuleDialogs moduleDialogs;

}  // namespace
}  // namespace dunmere
