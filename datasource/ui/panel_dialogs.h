// The acquisition's dialogs made of the panel models: the calibration dialog, the progress
// dialog with its live thumbnail, and the control panel. A native view layer (or a test)
// supplies the driver that runs the modal ones.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/ui/dialog_driver.h"
#include "datasource/ui/ui_context.h"

namespace dunmere {

class ProgressDialog;

// What the control panel needs beyond the record it edits: the library, the settings file and
// the help file of the open source.
struct PanelEnvironment {
  IoLibrary* io = nullptr;
  std::string settingsFile;
  std::string helpFile;
};

class PanelDialogs : public AcquisitionDialogs {
 public:
  // environment: called at each control-panel run; driver: nullptr for the automatic one;
  // services: nullptr for the defaults.
  PanelDialogs(std::function<PanelEnvironment()> environment, DialogDriver* driver = nullptr,
               UiServices* services = nullptr);

  DialogAnswer runCalibration(platform::WindowHandle owner, IoLibrary& io,
                              const quen::ScanParams& params) override;
  std::unique_ptr<ProgressReporter> startProgress(const ProgressSetup& setup) override;
  int runControlPanel(platform::WindowHandle owner, const std::string& title,
                      quen::ScanParams& params) override;

  // Called with every progress dialog the acquisition starts, before its first block (the
  // view shows it; tests watch it).
  std::function<void(ProgressDialog&)> onProgressCreated;
  // Called when the acquisition is done with a progress dialog, just before it goes.
  std::function<void(ProgressDialog&)> onProgressFinished;
  // Client size of the thumbnail box in pixels.
  int thumbnailBoxWidth = 196;
  int thumbnailBoxHeight = 238;

 private:
  std::function<PanelEnvironment()> environment_;
  DialogDriver* driver_;
  UiServices* services_;
};

}  // namespace dunmere
