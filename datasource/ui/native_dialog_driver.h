// NativeDialogDriver: the panel models shown as native dialogs of the platform. It builds each
// window from the model's template, mirrors every control state after each event, paints the
// canvases (preview frame, rulers, language buttons, thumbnail) with the models' own drawing
// code, and forwards the user's commands, lists, track bars, mouse and timers to the models.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "datasource/ui/dialog_driver.h"
#include "datasource/ui/panel_dialogs.h"
#include "datasource/ui/ui_context.h"
#include "platform/native_dialog.h"

namespace dunmere {

class DialogModel;
class ProgressDialog;

class NativeDialogDriver : public DialogDriver {
 public:
  NativeDialogDriver();
  ~NativeDialogDriver() override;
  NativeDialogDriver(const NativeDialogDriver&) = delete;
  NativeDialogDriver& operator=(const NativeDialogDriver&) = delete;

  void runCalibration(CalibrationDialog& dialog) override;
  void runSheet(ControlPanelSheet& sheet) override;

  // The modeless progress window of an acquisition: shown when the model is visible, kept
  // current while the acquisition pumps messages, gone when the acquisition is done with it.
  void showProgress(ProgressDialog& dialog);
  void finishProgress(ProgressDialog& dialog);

  // Window-system services for the models: cursors, beeps, and a message pump that also
  // refreshes the progress window.
  [[nodiscard]] UiServices& services();

 private:
  class Services;
  friend class Services;
  void refreshProgress();
  [[nodiscard]] platform::NativeDialog* topDialog() const;

  std::unique_ptr<Services> services_;
  // The modal dialogs open now, innermost last: the owner of the next one, and the window a
  // long operation keeps from taking input.
  std::vector<platform::NativeDialog*> modal_;
  ProgressDialog* progress_ = nullptr;
  std::unique_ptr<platform::NativeDialog> progressView_;
  int progressRepaints_ = -1;
};

// The face of a dialog's font in a language: the template's, or for Chinese and Japanese a face
// that has their glyphs.
[[nodiscard]] std::string dialogFontName(int languageId, const std::string& templateFont);
// A model's window as the views create it in a language, its controls in `canvases` made
// canvases; and the model's control states copied onto such a window.
[[nodiscard]] platform::NativeDialogDescription describeDialog(const DialogModel& model,
                                                               int languageId,
                                                               const std::set<int>& canvases = {});
void mirrorDialog(const DialogModel& model, platform::NativeDialog& view);

// The acquisition's panel dialogs with native views, when the platform has native dialogs;
// nullptr otherwise. The module that owns them installs dialogs() for its acquisitions.
class NativePanelDialogs {
 public:
  explicit NativePanelDialogs(std::function<PanelEnvironment()> environment);
  NativePanelDialogs(const NativePanelDialogs&) = delete;
  NativePanelDialogs& operator=(const NativePanelDialogs&) = delete;
  [[nodiscard]] PanelDialogs& dialogs() { return dialogs_; }

 private:
  NativeDialogDriver driver_;
  PanelDialogs dialogs_;
};
[[nodiscard]] std::unique_ptr<NativePanelDialogs> makeNativePanelDialogs(
    std::function<PanelEnvironment()> environment);

}  // namespace dunmere
