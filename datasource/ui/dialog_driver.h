// Running a modal dialog: a native view shows the model's window and forwards the user's
// events to it until it ends; a test script does the same headlessly. Without a driver, the
// dialogs act as a user who presses the main button at once (Calibrate, Scan).
#pragma once

namespace dunmere {

class CalibrationDialog;
class ControlPanelSheet;

class DialogDriver {
 public:
  virtual ~DialogDriver() = default;
  // Returns once dialog.ended(); the dialog is already initialised.
  virtual void runCalibration(CalibrationDialog& dialog) = 0;
  // Returns once sheet.ended(); the sheet's window is already created and shown.
  virtual void runSheet(ControlPanelSheet& sheet) = 0;
};

// The driver of a user who presses Calibrate and Scan straight away.
DialogDriver& automaticDialogDriver();

}  // namespace dunmere
