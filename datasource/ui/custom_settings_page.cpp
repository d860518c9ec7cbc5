// Handlers of the Custom Settings page.
#include "datasource/ui/custom_settings_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datasource/scan/acquisition.h"
#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/scan/io_library.h"
#include "datasource/scan/scan_error.h"
#include "datasource/scan/scan_profile.h"
#include "datasource/ui/calibration_dialog.h"
#include "datasource/ui/dialog_driver.h"
#include "datasource/ui/text_table.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace dunmere {
namespace {

constexpr const char* kProductName = "QuenScan M3";
constexpr const char* kPreviewFile = "Ostrel.bmp";
constexpr const char* kPreviewTempPrefix = "pvtmp-";
// These constants are rows of the text table, looked up in the page's language when the text is
// needed.
constexpr int kRowInsertItem = 2;
constexpr int kRowNone = 12;
constexpr int kRowDescreen = 13;
constexpr int kRowUserDefined = 14;
constexpr int kRowFreeSpace = 15;

// Texts written at initialisation: control and text-table row.
constexpr int kControlTexts[][2] = {
    {1131, 35}, {1133, 39}, {1134, 40}, {1042, 41}, {1053, 42}, {1101, 43}, {1026, 44},
    {1113, 45}, {1114, 46}, {1115, 47}, {1045, 48}, {1046, 49}, {885, 50},  {884, 51},
    {887, 52},  {1033, 53}, {882, 54},  {889, 55},  {881, 56},  {2, 21},
};

// One track bar: its control, the label that shows its value, its range and tick spacing, and the
// place of its value in the tone group. Fields 3 and 4 are the highlight and shadow pair that
// onTrackBar keeps apart.
struct TrackBarSetup {
  int id, valueLabel, low, high, ticks, field;  // field: index in a tone group
};
constexpr TrackBarSetup kTrackBars[] = {
    {1023, 1019, -100, 100, 20, 0}, {1024, 1020, -100, 100, 20, 1}, {1025, 1021, 1, 99, 9, 2},
    {1028, 1022, 1, 255, 16, 3},    {1027, 1031, 0, 254, 16, 4},
};

// A help context and the controls that lead to it. Slots not filled in are zero, which onHelp
// skips, so an entry may list fewer than five controls.
struct HelpEntry {
  int context;
  int controls[5];
};
constexpr HelpEntry kHelp[] = {
    {17053, {1015, 1053, 1067}},
    {17052, {1017, 1042, 1099}},
    {17073, {1019, 1023, 1113}},
    {17075, {1020, 1024, 1114}},
    {17076, {1021, 1025, 1115}},
    {17078, {1022, 1028, 1045}},
    {19063, {1026}},
    {17079, {1027, 1031, 1046}},
    {19056, {1032}},
    {17074, {1033}},
    {17077, {1057, 1081, 1082, 1083, 1084}},
    {78011, {1069, 1101, 1102}},
    {17051, {1097, 1131, 1132, 1133, 1134}},
};

// Answers null for an id that is not in kTrackBars; callers test for that before using the entry.
const TrackBarSetup* trackBar(int id) {
  for (const TrackBarSetup& t : kTrackBars)
    if (t.id == id) return &t;
  return nullptr;
}

int frameDefaultWidth() {
  return dialogUnitsToPixelsX(89) - 4 - 17;  // etched edge and vertical scroll bar
}
int frameDefaultHeight() { return dialogUnitsToPixelsY(196) - 4 - 17; }

}  // namespace

// A frame width or height of zero or less selects the default derived from dialog units. The
// rulers are sized from dialog units in either case, and without the scroll bar's 17 pixels taken
// off. Texts, lists and ranges are filled in by initialise().
CustomSettingsPage::CustomSettingsPage(UiContext& context, SheetCommands& sheet, int frameWidth,
                                       int frameHeight)
    : DialogModel(kTemplateCustomSettings),
      context_(context),
      sheet_(sheet),
      frame_(std::make_unique<PreviewFrame>(context,
                                            frameWidth > 0 ? frameWidth : frameDefaultWidth(),
                                            frameHeight > 0 ? frameHeight : frameDefaultHeight())),
      horizontalRuler_(dialogUnitsToPixelsX(89) - 4, dialogUnitsToPixelsY(14) - 4),
      verticalRuler_(dialogUnitsToPixelsX(14) - 4, dialogUnitsToPixelsY(196) - 4) {}

CustomSettingsPage::~CustomSettingsPage() = default;

// Fills the page from the parameters in a fixed order: the language first, because the texts
// depend on it, then the frame, then the lists, and refresh() only after them, since a selection
// in a list that is still empty is ignored.
void CustomSettingsPage::initialise() {
  languageId_ = context_.languageId();
  for (const auto& t : kControlTexts) control(t[0]).text = TextTable::text(t[1], languageId_);
  unitInches_ = true;

  frame_->create();
  frame_->attach(&horizontalRuler_, &verticalRuler_, &control(kUnitCorner), &control(kPixelColour),
                 &control(kWidthLine), &control(kHeightLine), &control(kImageSizeLine));
  // Keeps the size list in step with the scan area. A call that comes before the list is filled
  // does no harm, because setListSelection drops positions the list does not have.
  frame_->onAreaChanged = [this] { selectSizeFromArea(); };
  frame_->redraw(PreviewFrame::Redraw::SizeLinesAndTracker);
  frame_->setSize(frame_->clientWidth(), frame_->clientHeight());
  // Mode 1 belongs to the range button and mode 0 to the zoom button; the two check marks are set
  // by hand wherever the mode changes.
  frame_->setMode(1);
  control(kRange).checked = true;
  control(kZoom).checked = false;

  refreshFreeDiskSpace();
  if (context_.io.isCapableOf(kCapabilityColour) == 0) control(kColour).enabled = false;

  ControlState& sizes = control(kSizeList);
  // Position 0 is the user-defined size and positions 1 to 4 are the first four paper sizes of the
  // menu. onSizeSelection and selectSizeFromArea rely on this numbering.
  sizes.items = {TextTable::text(kRowUserDefined, languageId_)};
  const auto menu = paperSizeMenu(TextTable::languageIndex(languageId_));
  for (std::size_t i = 0; i < 4 && i < menu.size(); ++i) sizes.items.push_back(menu[i].text);
  selectSizeFromArea();

  for (const TrackBarSetup& t : kTrackBars) {
    ControlState& bar = control(t.id);
    bar.rangeMin = t.low;
    bar.rangeMax = t.high;
    bar.tickFrequency = t.ticks;
  }

  ControlState& filters = control(kFilterList);
  // Position 0 means no filter, so the list position is itself the value kept in filterType. The
  // library supplies only the number of filters here: each one gets the same text, up to 256 of
  // them.
  filters.items = {TextTable::text(kRowNone, languageId_)};
  const int filterCount = context_.io.filterNames();
  for (int i = 0; i < filterCount && i < 256; ++i)
    filters.items.push_back(TextTable::text(kRowDescreen, languageId_));

  maximumResolution_ = context_.io.resolutionInfo().highest;
  // Raises a low or missing answer to 200, so the clamps in collect() and the resolution handlers
  // have a usable upper bound.
  if (maximumResolution_ < 200) maximumResolution_ = 200;
  ControlState& resolutions = control(kResolutionList);
  resolutions.items.clear();
  // Remembers the largest standard value offered. If that is under 600, the scanner's own maximum
  // is added as the final entry.
  int last = 0;
  for (int value : kStandardResolutions) {
    if (value > maximumResolution_) break;
    resolutions.items.push_back(std::to_string(value));
    last = value;
  }
  if (last < 600) resolutions.items.push_back(std::to_string(maximumResolution_));

  refresh();
  // The keyboard starts on the mode in use, as tabbing into a radio group lands on its checked
  // button; the first button of the group would look chosen.
  for (int id : {kBlackWhite, kHalftone, kGray, kColour}) {
    if (control(id).checked && control(id).visible) control(id).focused = true;
  }
  // Until this point onTimer ignores its ticks, so the sensor is not polled for a page that is
  // only half filled.
  timerRunning_ = true;
  initialised_ = true;
}

// Selects an entry and copies its text into the edit part, which collect() reads for the
// resolution. A position outside the list changes nothing, so the former selection and text stay.
void CustomSettingsPage::setListSelection(int listId, int position) {
  ControlState& list = control(listId);
  if (position < 0 || position >= static_cast<int>(list.items.size())) return;
  list.selection = position;
  list.text = list.items[static_cast<std::size_t>(position)];
}

// Brings the controls in line with the parameters, the opposite direction to collect(). It also
// writes one parameter: outside colour mode the channel goes back to 0, because the single-colour
// channels are disabled there.
void CustomSettingsPage::refresh() {
  quen::ScanParams& p = context_.params;
  const bool colour = p.scanMode == quen::kScanModeColour;
  for (int id : {kChannelRed, kChannelGreen, kChannelBlue}) control(id).enabled = colour;
  if (!colour) p.channel = 0;
  control(kInvert).checked = p.inversion != 0;
  const int filters = static_cast<int>(control(kFilterList).items.size());
  // A filter number the list does not have is shown as position 0; the parameter itself keeps its
  // value until collect() stores the selection.
  setListSelection(kFilterList, p.filterType < filters && p.filterType >= 0 ? p.filterType : 0);
  for (int c = 0; c < 4; ++c) control(kChannelAll + c).checked = p.channel == c;
  // The list was filled in table order, so the index of a standard value is also its position in
  // the list.
  for (int i = 0; i < 13; ++i) {
    if (kStandardResolutions[i] == p.resolution) {
      setListSelection(kResolutionList, i);
      break;
    }
  }
  control(kGray).checked = p.scanMode == quen::kScanModeGray;
  control(kBlackWhite).checked = p.scanMode == quen::kScanModeLineArt;
  control(kHalftone).checked = p.scanMode == quen::kScanModeHalftone;
  control(kColour).checked = p.scanMode == quen::kScanModeColour;
  // Comes last because it loads the track bars from the tone group of the channel settled above,
  // and redraws the frame.
  selectChannel(p.channel);
}

// Copies the controls into the parameters before a scan. If none of the four mode buttons is
// checked, the scan mode stays as it was.
void CustomSettingsPage::collect() {
  quen::ScanParams& p = context_.params;
  p.inversion = control(kInvert).checked ? 1 : 0;
  // A list without a selection has a negative position, which is stored as 0, no filter.
  p.filterType = static_cast<int16_t>(std::max(control(kFilterList).selection, 0));
  // Reads the text rather than the selection, so a typed value counts. Text without a leading
  // positive number leaves the resolution alone; otherwise 30 becomes 50, and 1200 with a maximum
  // of 600 becomes 600.
  const int typed = std::atoi(control(kResolutionList).text.c_str());
  if (typed > 0)
    p.resolution = static_cast<int16_t>(typed < 50 ? 50 : std::min(typed, maximumResolution_));
  if (control(kBlackWhite).checked)
    p.scanMode = quen::kScanModeLineArt;
  else if (control(kHalftone).checked)
    p.scanMode = quen::kScanModeHalftone;
  else if (control(kColour).checked)
    p.scanMode = quen::kScanModeColour;
  else if (control(kGray).checked)
    p.scanMode = quen::kScanModeGray;
}

// Writes the value beside a track bar in that bar's own format. Gamma is held in tenths, so
// position 10 reads 1.0.
void CustomSettingsPage::showTrackValue(int trackBarId, int value) {
  const TrackBarSetup* t = trackBar(trackBarId);
  if (!t) return;
  char text[32];
  if (trackBarId == kBrightness || trackBarId == kContrast)
    std::snprintf(text, sizeof text, "%d%%", value);
  else if (trackBarId == kGamma)
    std::snprintf(text, sizeof text, "%4.1f", value / 10.0);
  else
    std::snprintf(text, sizeof text, "%3d", value);
  control(t->valueLabel).text = text;
}

// Makes a channel current and shows its tone group. Bars are set directly from the stored values,
// not through onTrackBar, so nothing is clamped or written back to the group.
void CustomSettingsPage::selectChannel(int channel) {
  quen::ScanParams& p = context_.params;
  p.channel = static_cast<int16_t>(channel);
  const int16_t* group = p.toneGroup(channel);
  for (const TrackBarSetup& t : kTrackBars) {
    control(t.id).position = group[t.field];
    showTrackValue(t.id, group[t.field]);
  }
  frame_->redraw(PreviewFrame::Redraw::SizeLinesImageAndTracker);
}

// Stores a moved bar in the tone group of the current channel, after any correction, and updates
// bar, label and preview image to match.
void CustomSettingsPage::onTrackBar(int trackBarId, int position) {
  const TrackBarSetup* t = trackBar(trackBarId);
  if (!t) return;
  // Skips a repeated report of the same bar and position, which saves a redraw. The comparison
  // uses the position as reported, before the highlight and shadow limits change it.
  if (position == lastTrackReport_.position && trackBarId == lastTrackReport_.id) return;
  lastTrackReport_ = {trackBarId, static_cast<int16_t>(position)};
  quen::ScanParams& p = context_.params;
  int16_t* group = p.toneGroup(p.channel);
  // Highlight and shadow of a channel stay at least 5 apart.
  if (trackBarId == kHighlight && position - 5 < group[4]) position = group[4] + 5;
  // With highlight at 100, a shadow of 97 is pulled back to 95. In the line above, a highlight of
  // 100 over a shadow of 98 is pushed up to 103. The bar being moved gives way, not the other one.
  if (trackBarId == kShadow && position + 5 > group[3]) position = group[3] - 5;
  control(trackBarId).position = position;
  group[t->field] = static_cast<int16_t>(position);
  showTrackValue(trackBarId, position);
  frame_->redraw(PreviewFrame::Redraw::Image);
}

// Passes a selection to the handler of its list. For the filter only the text follows at once;
// filterType is stored later, by collect().
void CustomSettingsPage::onSelectionChange(int listId) {
  if (listId == kResolutionList)
    onResolutionSelection();
  else if (listId == kSizeList)
    onSizeSelection();
  else if (listId == kFilterList) {
    const ControlState& list = control(kFilterList);
    if (list.selection >= 0 && list.selection < static_cast<int>(list.items.size()))
      control(kFilterList).text = list.items[static_cast<std::size_t>(list.selection)];
  }
}

void CustomSettingsPage::onResolutionSelection() {
  ControlState& list = control(kResolutionList);
  const int position = list.selection;
  if (position < 0 || position >= 14) return;
  if (position < static_cast<int>(list.items.size()))
    list.text = list.items[static_cast<std::size_t>(position)];
  const int value = kStandardResolutions[position];
  // Clamps to 50 and the scanner's maximum. This also serves an added maximum entry: where the
  // table goes on at that position, its value is the next one above the maximum, and std::min
  // brings it back down.
  if (value >= 1)
    context_.params.resolution =
        static_cast<int16_t>(value < 50 ? 50 : std::min(value, maximumResolution_));
  frame_->redraw(PreviewFrame::Redraw::SizeLines);
}

// Checks a typed resolution when the list loses the focus. Zero, negative or non-numeric text
// beeps and takes the focus back with the parameter unchanged; a value out of range is clamped and
// the text rewritten to show what will be used.
void CustomSettingsPage::onResolutionFocusLost() {
  ControlState& list = control(kResolutionList);
  const int value = std::atoi(list.text.c_str());
  quen::ScanParams& p = context_.params;
  if (value <= 0) {
    context_.services.beep();
    list.focused = true;
    return;
  }
  if (value < 50) {
    p.resolution = 50;
    list.text = "50";
  } else if (value > maximumResolution_) {
    p.resolution = static_cast<int16_t>(maximumResolution_);
    list.text = std::to_string(maximumResolution_);
  } else {
    p.resolution = static_cast<int16_t>(value);
  }
  frame_->redraw(PreviewFrame::Redraw::SizeLines);
}

void CustomSettingsPage::onSizeSelection() {
  const int position = control(kSizeList).selection;
  // Position 0, the user-defined size, leaves the area as it is; 1 to 4 go to setPaperSize
  // unchanged.
  if (position <= 0 || position > 4) return;
  setPaperSize(context_.params, position);
  frame_->redraw(PreviewFrame::Redraw::SizeLinesAndTracker);
}

// The number paperSizeOfFrame finds for the current area is used directly as a position in the
// size list.
void CustomSettingsPage::selectSizeFromArea() {
  setListSelection(kSizeList, paperSizeOfFrame(context_.params));
}

// Shows the free space of the drive that holds the help file, or asks with the file's path itself
// when no drive root is found.
void CustomSettingsPage::refreshFreeDiskSpace() {
  const std::string drive = platform::driveRoot(context_.helpFile);
  const int64_t bytes = platform::freeSpace(drive.empty() ? context_.helpFile : drive);
  // Counts in millions of bytes and rounds down: 1,999,999 bytes show as 1 MB. Less than a
  // million, or a failed query giving zero or less, shows the placeholder line instead of a
  // number.
  const long long megabytes = bytes > 0 ? static_cast<long long>(bytes / 1000000) : 0;
  char line[160];
  const std::string& label = TextTable::text(kRowFreeSpace, languageId_);
  if (megabytes > 0)
    std::snprintf(line, sizeof line, "%s: %lld MB", label.c_str(), megabytes);
  else
    std::snprintf(line, sizeof line, "%s xxxxx MB", label.c_str());
  control(kFreeSpaceLine).text = line;
  frame_->redraw(PreviewFrame::Redraw::Repaint);
}

// Handles the page's buttons. Mode, inversion and channel go into the parameters at once, so the
// redraw that follows already uses them.
void CustomSettingsPage::onCommand(int id) {
  quen::ScanParams& p = context_.params;
  switch (id) {
    case kBlackWhite:
      p.scanMode = quen::kScanModeLineArt;
      frame_->redraw(PreviewFrame::Redraw::SizeLinesAndImage);
      break;
    case kHalftone:
      p.scanMode = quen::kScanModeHalftone;
      frame_->redraw(PreviewFrame::Redraw::SizeLinesAndImage);
      break;
    case kGray:
      p.scanMode = quen::kScanModeGray;
      frame_->redraw(PreviewFrame::Redraw::SizeLinesAndImage);
      break;
    case kColour:
      p.scanMode = quen::kScanModeColour;
      frame_->redraw(PreviewFrame::Redraw::SizeLinesAndImage);
      break;
    case kInvert:
      // Reads the check mark, so the box must have been switched before the command arrives.
      p.inversion = control(kInvert).checked ? 1 : 0;
      frame_->redraw(PreviewFrame::Redraw::Image);
      break;
    case kChannelAll:
    case kChannelRed:
    case kChannelGreen:
    case kChannelBlue:
      // Relies on the four channel ids being consecutive in the order all, red, green, blue; the
      // difference is the channel number 0 to 3.
      selectChannel(id - kChannelAll);
      break;
    case kUnit:
      unitInches_ = !unitInches_;
      frame_->setUnit(unitInches_);
      break;
    case kRange:
      frame_->setMode(1);
      control(kRange).checked = true;
      control(kZoom).checked = false;
      break;
    case kZoom:
      frame_->setMode(0);
      control(kZoom).checked = true;
      control(kRange).checked = false;
      break;
    case kReset:
      onReset();
      break;
    case kCalibrate:
      onCalibrate();
      break;
    case kPreview:
      onPreview();
      break;
    case kScan:
      onScan();
      break;
    case kCancel:
      sheet_.sendCommand(kCommandCancel);
      break;
    case kAreaChangedCommand:
      selectSizeFromArea();
      break;
    default:
      break;
  }
}

// Puts back the default mode, resolution and tone values. The scan area, paper source, paper type
// and exposure time are not touched.
void CustomSettingsPage::onReset() {
  quen::ScanParams& p = context_.params;
  p.scanMode = quen::kScanModeColour;
  p.resolution = 300;
  p.deskew = p.trimEdge = p.compress = p.autoScan = p.scanPage = 0;
  p.threshold = 128;
  p.filterType = p.inversion = p.colorMatch = p.channel = 0;
  // Gives all four tone groups neutral values: no shift in fields 0 and 1, gamma 1.0, and the full
  // span from 0 to 255.
  for (int group = 0; group < 4; ++group) {
    int16_t* g = p.toneGroup(group);
    g[0] = 0;
    g[1] = 0;
    g[2] = 10;
    g[3] = 255;
    g[4] = 0;
  }
  frame_->setMode(1);
  control(kRange).checked = true;
  control(kZoom).checked = false;
  // Must follow the assignments above, because it copies the parameters into the controls.
  refresh();
}

void CustomSettingsPage::onCalibrate() {
  CalibrationDialog dialog(context_.io, context_.params.paperSource, languageId_);
  dialog.initialise();
  (context_.driver ? *context_.driver : automaticDialogDriver()).runCalibration(dialog);
}

// Repeats the prompt while the sensor answers 0. OK only leads to another look at the sensor, so
// pressing it without inserting paper brings the box back. False means the user cancelled, which
// needs allowCancel.
bool CustomSettingsPage::askForPaper(bool allowCancel) {
  while (context_.io.isPaperOn() == 0) {
    const auto answer = platform::showMessageBox(
        nullptr, TextTable::text(kRowInsertItem, languageId_), "",
        allowCancel ? platform::MessageBoxButtons::OkCancel : platform::MessageBoxButtons::Ok);
    if (answer == platform::MessageBoxAnswer::Cancel) return false;
  }
  return true;
}

// Answers true at once when the library has no such query or reports that no calibration is
// needed. Otherwise it runs the dialog.
bool CustomSettingsPage::calibratedForPreview() {
  if (!context_.io.has(IoEntry::IsCalibrationNeeded) || context_.io.isCalibrationNeeded() == 0)
    return true;
  CalibrationDialog dialog(context_.io, context_.params.paperSource, languageId_);
  dialog.initialise();
  (context_.driver ? *context_.driver : automaticDialogDriver()).runCalibration(dialog);
  // Not cancelling is not enough: the library is asked again, so a calibration that ran but failed
  // also stops the preview.
  return dialog.result() != DialogAnswer::Cancel && context_.io.isCalibrationNeeded() == 0;
}

// Scans with parameters of its own, leaving the user's settings unchanged. The steps run from
// calibration and paper through the temporary file to the scan, so each can end the preview before
// the scanner starts.
void CustomSettingsPage::onPreview() {
  // A preview scans only with calibration data. The calibration is asked for here, so that
  // cancelling it (or a calibration that failed and said so) ends the preview quietly rather
  // than as a scan that did not start.
  if (!calibratedForPreview()) return;
  if (!askForPaper(true)) return;
  const quen::ScanParams& current = context_.params;
  // Everything not set below stays zero, so no inversion or filter affects the preview. Gamma and
  // highlight are set for each group because zero is not a neutral value for them.
  quen::ScanParams preview{};
  preview.scanMode =
      context_.io.isCapableOf(kCapabilityColour) != 0 ? quen::kScanModeColour : quen::kScanModeGray;
  // Uses 50 when the library cannot name a preview resolution, and raises any answer below 30 to
  // 30.
  int resolution = context_.io.has(IoEntry::GetPreviewResolution)
                       ? context_.io.previewResolution(current.paperSource)
                       : 50;
  if (resolution < 30) resolution = 30;
  preview.resolution = static_cast<int16_t>(resolution);
  preview.paperSource = current.paperSource;
  preview.paperType = current.paperType;
  preview.exposureTime = current.exposureTime;
  for (int group = 0; group < 4; ++group) {
    int16_t* g = preview.toneGroup(group);
    g[2] = 10;
    g[3] = 255;
  }
  preview.threshold = 128;
  preview.bottom = current.bottom;
  preview.right = current.right;

  // The preview goes to the user's own folder, through a file of its own made there
  // exclusively, and replaces the last preview only when complete.
  const std::string folder = context_.previewFolder();
  std::string temporary;
  if (folder.empty() ||
      !platform::createTemporaryFile(folder, kPreviewTempPrefix, ".bmp", temporary)) {
    // With no folder no file call was made, so the last file error would belong to something else
    // and None is passed. Otherwise the error is read right after the failed call, before another
    // file operation can replace it.
    const platform::FileError error =
        folder.empty() ? platform::FileError::None : platform::lastFileError();
    const std::string text = pageFileFailureText(
        error, platform::joinPath(folder, std::string(kPreviewTempPrefix) + ".bmp"),
        context_.settingsFile);
    platform::showMessageBox(nullptr, text, kProductName, platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Warning);
    return;
  }
  int status = 0;
  // Only an answer of 1 starts the transfer. The others become status numbers of 9 or less, which
  // take the failure path below and select its message.
  switch (context_.io.startScan()) {
    case 1: {
      context_.services.setWaitCursor(true);
      // A preview function set in the context takes the place of scanbmpfile and must follow the
      // same convention, with a status above 9 for success.
      if (context_.previewScan) {
        status = context_.previewScan(temporary, preview);
      } else {
        HeadlessDialogs headless;
        // A preview reports no condition to the host.
        AcquisitionContext acquisition{context_.io, context_.dialogs ? *context_.dialogs : headless,
                                       context_.settingsFile, [](uint16_t) {}};
        status = scanbmpfile(acquisition, nullptr, temporary, preview, false);
      }
      context_.services.setWaitCursor(false);
      break;
    }
    case 0:
      status = 1;
      break;
    case -2:
      status = 0;
      break;
    case -1:
      status = 8;
      break;
    default:
      status = 1;
      break;
  }
  // Called whatever startScan answered, and before the result is put in place or reported.
  context_.io.endScan();

  if (status > 9) {
    const std::string target = platform::joinPath(folder, kPreviewFile);
    // The last preview loses its attributes first, since a read-only file could refuse to be
    // replaced. If the renaming still fails, the new file is deleted and the frame reloads what is
    // there.
    platform::clearAttributes(target);
    if (!platform::renameFile(temporary, target)) platform::deleteFile(temporary);
    frame_->redraw(PreviewFrame::Redraw::Reload);
    return;
  }
  // An incomplete picture is thrown away, so the last complete preview stays in use.
  platform::deleteFile(temporary);
  std::string text;
  GetScanErrorCode(status, text, context_.settingsFile);
  // A paper jam is dealt with before the message box holds things up waiting for the user.
  if (status == kScanPaperJam) context_.io.processPaperJam();
  platform::showMessageBox(nullptr, text, kProductName, platform::MessageBoxButtons::Ok,
                           platform::MessageBoxIcon::Warning);
}

// Checks calibration and paper, then asks the sheet to finish with OK. The sheet's paper polling
// and the page's timer rest meanwhile, so neither acts on the sensor while a dialog is open. There
// is no early return, so cancelling also reaches the lines that resume both.
void CustomSettingsPage::onScan() {
  sheet_.pausePaperPolling(true);
  timerRunning_ = false;
  bool cancelled = false;
  if (context_.io.isCalibrationNeeded() != 0) {
    CalibrationDialog dialog(context_.io, context_.params.paperSource, languageId_);
    dialog.initialise();
    (context_.driver ? *context_.driver : automaticDialogDriver()).runCalibration(dialog);
    if (dialog.result() == DialogAnswer::Cancel)
      cancelled = true;
    else
      platform::showMessageBox(nullptr, TextTable::text(kRowInsertItem, languageId_), "");
  }
  if (!cancelled && !askForPaper(true)) cancelled = true;
  if (!cancelled) {
    // Must come before the OK command, so that the sheet finishes with the parameters shown on the
    // page.
    collect();
    sheet_.sendCommand(kCommandOk);
  }
  timerRunning_ = true;
  sheet_.pausePaperPolling(false);
}

// Polls the paper sensor and shows its state. Ticks of other timers, or while onScan has the page
// paused, are ignored.
void CustomSettingsPage::onTimer(int timerId) {
  if (timerId != kTimerId || !timerRunning_) return;
  const int value = context_.io.isPaperOn();
  if (value == 3) {
    // Sensor value 3 closes the sheet as Cancel. The timer stops first, so that a further tick
    // does not send the command again.
    timerRunning_ = false;
    sheet_.sendCommand(kCommandCancel);
  }
  control(kSensorLine).text = TextTable::paperSensorLine(languageId_, value);
}

// Opens the help of the first entry that lists the control. The answer is true even without a
// match; in that case no help opens and the last context is kept.
bool CustomSettingsPage::onHelp(int controlId) {
  for (const HelpEntry& entry : kHelp)
    for (int id : entry.controls)
      if (id != 0 && id == controlId) {
        lastHelpContext_ = entry.context;
        context_.services.showHelp(context_.helpFile, entry.context);
        return true;
      }
  return true;
}

}  // namespace dunmere
