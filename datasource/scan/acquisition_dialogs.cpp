// Headless acquisition dialogs and the switch that selects the dialogs in use.
#include "datasource/scan/acquisition_dialogs.h"

#include "datasource/scan/io_library.h"

namespace dunmere {

// Answers the acquisition's dialogs from scripts, so a page can be scanned without windows.
// HeadlessDialogs takes calibration and panel answers from the front of its queues and falls back
// to a default when they are empty. startProgress() hands a pending cancel position to a
// HeadlessProgress, which counts its updates in the HeadlessDialogs too and so must not outlive
// it.
class HeadlessProgress : public ProgressReporter {
 public:
  HeadlessProgress(HeadlessDialogs& owner, int cancelAt) : owner_(owner), cancelAt_(cancelAt) {}
  bool update(int, int32_t, const uint8_t*) override {
    ++owner_.progressUpdates_;
    ++updates_;
    if (cancelAt_ > 0 && updates_ >= cancelAt_) cancelled_ = true;
    return !cancelled_;
  }

 private:
  HeadlessDialogs& owner_;
  int cancelAt_;
  int updates_ = 0;
  bool cancelled_ = false;
};

DialogAnswer HeadlessDialogs::runCalibration(platform::WindowHandle, IoLibrary& io,
                                             const quen::ScanParams& params) {
  CalibrationAction action = CalibrationAction::Calibrate;
  if (!calibrationScript_.empty()) {
    action = calibrationScript_.front();
    calibrationScript_.pop_front();
  } else if (lastCalibrationFailed_) {
    action = CalibrationAction::Cancel;
  }
  switch (action) {
    case CalibrationAction::Cancel:
      // Cleared so that the next acquisition gets a calibration attempt of its own.
      lastCalibrationFailed_ = false;
      return DialogAnswer::Cancel;
    case CalibrationAction::Clean:
      io.clean();
      return DialogAnswer::Ok;
    case CalibrationAction::Calibrate:
      break;
  }
  ++calibrationRuns_;
  // A run that returns 1 but leaves the library still asking counts as failed; the next unscripted
  // question then cancels and ends the loop in ensureCalibrated().
  lastCalibrationFailed_ = io.calibrate(params.paperSource) != 1 || io.isCalibrationNeeded() != 0;
  return DialogAnswer::Ok;
}

std::unique_ptr<ProgressReporter> HeadlessDialogs::startProgress(const ProgressSetup& setup) {
  ++progressPages_;
  lastSetup_ = setup;
  const int cancelAt = cancelAtUpdate_;
  // The cancel position applies to one page only.
  cancelAtUpdate_ = 0;
  return std::make_unique<HeadlessProgress>(*this, cancelAt);
}

int HeadlessDialogs::runControlPanel(platform::WindowHandle, const std::string&,
                                     quen::ScanParams&) {
  if (panelScript_.empty()) return kPanelScan;
  const int result = panelScript_.front();
  panelScript_.pop_front();
  return result;
}

}  // namespace dunmere
