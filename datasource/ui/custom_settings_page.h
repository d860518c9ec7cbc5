// CustomSettingsPage: the first control-panel page. It edits the current scan settings with
// mode buttons, lists, sliders and a check box, embeds the preview frame and its rulers, runs
// preview scans, opens the calibration dialog, and ends the sheet with Scan.
#pragma once

#include <cstdint>
#include <memory>

#include "datasource/ui/dialog_model.h"
#include "datasource/ui/preview_frame.h"
#include "datasource/ui/ruler.h"
#include "datasource/ui/sheet_commands.h"
#include "datasource/ui/ui_context.h"

namespace dunmere {

class CustomSettingsPage : public DialogModel {
 public:
  // Control identifiers the handlers use.
  enum : int {
    kBlackWhite = 1131,
    kHalftone = 1132,
    kGray = 1133,
    kColour = 1134,
    kResolutionList = 1017,
    kSizeList = 1015,
    kFilterList = 1069,
    kInvert = 1026,
    kBrightness = 1023,
    kContrast = 1024,
    kGamma = 1025,
    kHighlight = 1028,
    kShadow = 1027,
    kBrightnessValue = 1019,
    kContrastValue = 1020,
    kGammaValue = 1021,
    kHighlightValue = 1022,
    kShadowValue = 1031,
    kChannelAll = 1081,
    kChannelRed = 1082,
    kChannelGreen = 1083,
    kChannelBlue = 1084,
    kWidthLine = 1105,
    kHeightLine = 1106,
    kImageSizeLine = 1107,
    kPixelColour = 1108,
    kUnitCorner = 1109,
    kFreeSpaceLine = 1110,
    kSensorLine = 1139,
    kRange = 885,
    kZoom = 884,
    kUnit = 887,
    kReset = 1033,
    kCalibrate = 882,
    kPreview = 889,
    kScan = 881,
    kCancel = 2,
  };
  static constexpr int kTimerId = 1;
  static constexpr int kTimerPeriodMs = 500;

  // The preview frame's client size in pixels; the default follows the template at 6 x 13
  // dialog base units, less its frame and scroll bars.
  CustomSettingsPage(UiContext& context, SheetCommands& sheet, int frameWidth = 0,
                     int frameHeight = 0);
  ~CustomSettingsPage() override;

  void initialise();  // window creation
  void onActivate() { refresh(); }
  void onDeactivate() { collect(); }
  void refresh();
  void collect();
  void refreshFreeDiskSpace();
  void selectSizeFromArea();  // command 730

  // A button, radio button or check box was clicked (its checked state already toggled by
  // the view for automatic buttons), or a command arrived from a child window.
  void onCommand(int id);
  // A list's selection changed; the view has set the control's selection.
  void onSelectionChange(int listId);
  // The resolution list lost the focus; its text is the control's text.
  void onResolutionFocusLost();
  // A track bar reports a position.
  void onTrackBar(int trackBarId, int position);
  void onTimer(int timerId);
  // Help for a control; true when handled (always).
  bool onHelp(int controlId);

  [[nodiscard]] PreviewFrame& frame() { return *frame_; }
  [[nodiscard]] Ruler& horizontalRuler() { return horizontalRuler_; }
  [[nodiscard]] Ruler& verticalRuler() { return verticalRuler_; }
  [[nodiscard]] bool timerRunning() const { return timerRunning_; }
  [[nodiscard]] int maximumResolution() const { return maximumResolution_; }
  [[nodiscard]] bool unitInches() const { return unitInches_; }
  [[nodiscard]] bool initialised() const { return initialised_; }
  [[nodiscard]] int languageId() const { return languageId_; }
  // Help contexts shown so far (the last one), 0 for none.
  [[nodiscard]] int lastHelpContext() const { return lastHelpContext_; }

 private:
  void selectChannel(int channel);
  void showTrackValue(int trackBarId, int value);
  void setListSelection(int listId, int position);
  void onResolutionSelection();
  void onSizeSelection();
  void onReset();
  void onPreview();
  void onScan();
  void onCalibrate();
  // Shows the calibration dialog when the library needs calibration; false when the preview
  // must not run (cancelled, or still not calibrated).
  bool calibratedForPreview();
  bool askForPaper(bool allowCancel);

  UiContext& context_;
  SheetCommands& sheet_;
  std::unique_ptr<PreviewFrame> frame_;
  Ruler horizontalRuler_;
  Ruler verticalRuler_;
  bool unitInches_ = true;
  bool timerRunning_ = false;
  bool initialised_ = false;
  int maximumResolution_ = 200;
  int languageId_ = 1210;
  int lastHelpContext_ = 0;
  // The last report of this page's track bars: a repeat of it changes nothing. Each page has
  // its own, so a page opened later starts from no report.
  struct TrackReport {
    int id = 0;
    int16_t position = -1;
  };
  TrackReport lastTrackReport_;
};

// The standard resolution list the page offers from.
inline constexpr int kStandardResolutions[] = {50,  75,   100,  150,  200,  300,   400,
                                               600, 1200, 2400, 4800, 9600, 10000, 12000};

}  // namespace dunmere
