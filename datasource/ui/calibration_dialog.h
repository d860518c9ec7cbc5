// CalibrationDialog: the modal "Calibration Page" dialog that calibrates the scanner with the
// calibration card or cleans its paper path with the cleaning sheet.
#pragma once

#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/ui/dialog_model.h"
#include "platform/windows.h"

namespace dunmere {

class IoLibrary;

class CalibrationDialog : public DialogModel {
 public:
  static constexpr int kCalibrateButton = 1142;
  static constexpr int kCleanButton = 883;
  static constexpr int kCancelButton = 2;

  CalibrationDialog(IoLibrary& io, int paperSource, int languageId,
                    platform::WindowHandle owner = nullptr);

  // Captions and texts in the language; done once when the window is created.
  void initialise();

  // Handlers of the dialog's commands.
  void onCalibrate();  // button 1142
  void onOk();         // Enter: like Calibrate, prompting with the insert-item text
  void onClean();      // button 883
  void onCancel();     // button 2 or Esc
  // Routes a command identifier to its handler (1 OK, 2 Cancel, 1142, 883).
  void onCommand(int id);

  [[nodiscard]] bool ended() const { return ended_; }
  [[nodiscard]] DialogAnswer result() const { return result_; }
  [[nodiscard]] platform::WindowHandle owner() const { return owner_; }
  [[nodiscard]] int languageId() const { return languageId_; }

 private:
  void calibrate(int promptRow);
  void end(DialogAnswer answer);

  IoLibrary& io_;
  int paperSource_;
  int languageId_;
  platform::WindowHandle owner_;
  bool ended_ = false;
  DialogAnswer result_ = DialogAnswer::Cancel;
};

}  // namespace dunmere
