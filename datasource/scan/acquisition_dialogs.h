// The windows an acquisition needs from the user interface: the calibration dialog, the
// progress dialog of a page, and the control panel of an enable. The user interface provides
// the real ones; HeadlessDialogs answers as a user pressing the buttons would, from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "common/scan_params.h"
#include "platform/windows.h"

namespace dunmere {

class IoLibrary;

enum class DialogAnswer { Ok, Cancel };

// Control-panel results the enable distinguishes.
inline constexpr int kPanelCancelled = -1;
inline constexpr int kPanelInternalError = 0;
inline constexpr int kPanelNoInterface = 500;
inline constexpr int kPanelScan = 1000;

// The progress display of one page. Lives from the first block to the end of the page.
class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  // Reports a block: percent 0..100, the rows in it (last-scanned row first, as the library
  // delivers them). False once the user asked to cancel.
  [[nodiscard]] virtual bool update(int percent, int32_t rows, const uint8_t* block) = 0;
};

struct ProgressSetup {
  platform::WindowHandle owner = nullptr;
  int templateId = 600;
  int scanMode = 0;
  bool show = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowsPerBlock = 0;
};

class AcquisitionDialogs {
 public:
  virtual ~AcquisitionDialogs() = default;
  // The calibration dialog, modal: Ok after Calibrate or Clean ran (whatever their result),
  // Cancel when the user cancelled. Calibrate and Clean go through io.
  virtual DialogAnswer runCalibration(platform::WindowHandle owner, IoLibrary& io,
                                      const quen::ScanParams& params) = 0;
  // Creates the (modeless) progress dialog of a page; the caller destroys it at the page end.
  virtual std::unique_ptr<ProgressReporter> startProgress(const ProgressSetup& setup) = 0;
  // The control panel, modal, editing params in place: kPanelCancelled, kPanelInternalError or
  // kPanelScan.
  virtual int runControlPanel(platform::WindowHandle owner, const std::string& title,
                              quen::ScanParams& params) = 0;
};

// Dialogs without windows. Each question takes the next scripted answer, or the default when
// the script is empty. The default calibration runs the calibration once per acquisition
// question and cancels when asked again right after a failed run, so a scanner that never
// calibrates cannot keep the acquisition asking forever.
class HeadlessDialogs : public AcquisitionDialogs {
 public:
  enum class CalibrationAction { Calibrate, Clean, Cancel };

  void scriptCalibration(CalibrationAction action) { calibrationScript_.push_back(action); }
  // The progress of the next page answers "cancelled" at its n-th update (1-based); 0 never.
  void cancelProgressAtUpdate(int update) { cancelAtUpdate_ = update; }
  void scriptControlPanel(int result) { panelScript_.push_back(result); }

  [[nodiscard]] int calibrationRuns() const { return calibrationRuns_; }
  [[nodiscard]] int progressPages() const { return progressPages_; }
  [[nodiscard]] int progressUpdates() const { return progressUpdates_; }
  [[nodiscard]] const ProgressSetup& lastProgressSetup() const { return lastSetup_; }

  DialogAnswer runCalibration(platform::WindowHandle owner, IoLibrary& io,
                              const quen::ScanParams& params) override;
  std::unique_ptr<ProgressReporter> startProgress(const ProgressSetup& setup) override;
  int runControlPanel(platform::WindowHandle owner, const std::string& title,
                      quen::ScanParams& params) override;

 private:
  friend class HeadlessProgress;
  std::deque<CalibrationAction> calibrationScript_;
  std::deque<int> panelScript_;
  int cancelAtUpdate_ = 0;
  int calibrationRuns_ = 0;
  bool lastCalibrationFailed_ = false;
  int progressPages_ = 0;
  int progressUpdates_ = 0;
  ProgressSetup lastSetup_;
};

}  // namespace dunmere
