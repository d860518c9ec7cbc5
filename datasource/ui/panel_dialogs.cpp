// The acquisition's dialogs from the panel models, and the automatic dialog driver.
#include "datasource/ui/panel_dialogs.h"

#include <utility>

#include "datasource/scan/io_library.h"
#include "datasource/scan/scan_error.h"
#include "datasource/ui/calibration_dialog.h"
#include "datasource/ui/control_panel_sheet.h"
#include "datasource/ui/progress_dialog.h"

namespace dunmere {
namespace {

// Sends fixed commands straight to the models instead of waiting for a user, for callers that
// supply no driver.
class AutomaticDriver : public DialogDriver {
 public:
  void runCalibration(CalibrationDialog& dialog) override {
    // The model has been initialised before this call and may already have ended; it is then left
    // alone.
    if (!dialog.ended()) dialog.onCalibrate();
  }
  void runSheet(ControlPanelSheet& sheet) override {
    if (!sheet.ended()) sheet.customSettings().onCommand(CustomSettingsPage::kScan);
    // Cancel goes only to a sheet that the scan command left open, so a result already reached is
    // not overridden.
    if (!sheet.ended()) sheet.sendCommand(kCommandCancel);
  }
};

// Hands the acquisition's updates to the model the dialogs own for it.
class ProgressHandle : public ProgressReporter {
 public:
  ProgressHandle(std::unique_ptr<ProgressDialog> dialog,
                 std::function<void(ProgressDialog&)> onFinished)
      : dialog_(std::move(dialog)), onFinished_(std::move(onFinished)) {}
  // This body runs before the members are destroyed, so the callback still gets a live dialog; a
  // listener that kept a pointer to it has to drop it here.
  ~ProgressHandle() override {
    if (onFinished_) onFinished_(*dialog_);
  }
  ProgressHandle(const ProgressHandle&) = delete;
  ProgressHandle& operator=(const ProgressHandle&) = delete;
  bool update(int percent, int32_t rows, const uint8_t* block) override {
    return dialog_->update(percent, rows, block);
  }

 private:
  std::unique_ptr<ProgressDialog> dialog_;
  std::function<void(ProgressDialog&)> onFinished_;
};

}  // namespace

DialogDriver& automaticDialogDriver() {
  static AutomaticDriver driver;
  return driver;
}

// The driver and the services are borrowed, not owned, so both must outlive this object.
PanelDialogs::PanelDialogs(std::function<PanelEnvironment()> environment, DialogDriver* driver,
                           UiServices* services)
    : environment_(std::move(environment)), driver_(driver), services_(services) {}

DialogAnswer PanelDialogs::runCalibration(platform::WindowHandle owner, IoLibrary& io,
                                          const quen::ScanParams& params) {
  const PanelEnvironment env = environment_ ? environment_() : PanelEnvironment{};
  CalibrationDialog dialog(io, params.paperSource, storedLanguageId(env.settingsFile), owner);
  dialog.initialise();
  (driver_ ? *driver_ : automaticDialogDriver()).runCalibration(dialog);
  return dialog.result();
}

std::unique_ptr<ProgressReporter> PanelDialogs::startProgress(const ProgressSetup& setup) {
  const PanelEnvironment env = environment_ ? environment_() : PanelEnvironment{};
  auto dialog = std::make_unique<ProgressDialog>(
      services_ ? *services_ : defaultUiServices(), storedLanguageId(env.settingsFile),
      setup.scanMode, setup.show, setup.width, setup.height, thumbnailBoxWidth, thumbnailBoxHeight);
  dialog->create();
  // The handle does not exist yet, so the listener sees the created dialog before the acquisition
  // can send it an update.
  if (onProgressCreated) onProgressCreated(*dialog);
  // The handle takes its own copy of onProgressFinished; assigning another callback later does not
  // affect dialogs already started.
  return std::make_unique<ProgressHandle>(std::move(dialog), onProgressFinished);
}

int PanelDialogs::runControlPanel(platform::WindowHandle owner, const std::string&,
                                  quen::ScanParams& params) {
  const PanelEnvironment env = environment_ ? environment_() : PanelEnvironment{};
  // Declared before the context so that it outlives it; it takes the library's place when the
  // environment gives none.
  IoLibrary unloaded;
  // driver_ is passed on as it is, null included, whereas missing services are replaced by the
  // defaults here.
  UiContext context{env.io ? *env.io : unloaded,
                    params,
                    env.settingsFile,
                    env.helpFile,
                    services_ ? *services_ : defaultUiServices(),
                    {},
                    driver_,
                    this};
  return RunControlPanel(context, owner);
}

}  // namespace dunmere
