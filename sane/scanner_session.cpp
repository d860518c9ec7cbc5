// Options, page parameters and page reading of one opened scanner.
#include "sane/scanner_session.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/card_finish.h"
#include "sane/debug_log.h"

namespace dunmere_sane {
namespace {

// The I/O library's answer when the page ended before the rows asked for, and when the sheet
// stopped moving.
constexpr int kBlockPageEnded = -5;
constexpr int kBlockPaperJam = -6;
// Rows are fetched in blocks of at most this size, and of at most an eighth of an inch of
// paper: a cancel waits for the block being read, and at the line rate of 600 dpi an inch of
// paper takes nearly two seconds. The library counts rows in 16 bits.
constexpr std::size_t kBlockBytes = std::size_t{512} << 10;
constexpr int32_t kBlockRowsPerInch = 8;
// The largest count that survives the 16-bit answer: 32768 delivered rows would come back from
// imageBlock as -32768 and look like a failure.
constexpr int32_t kMaxBlockRows = 32767;

// IO_CalibrateScanner's failures.
constexpr int kCalibrationDeviceFault = -1;
constexpr int kCalibrationBusy = -2;
constexpr int kCalibrationFileError = -3;
constexpr int kCalibrationJam = -4;

// The data source's default frame: the full width and 6.87 inches of length. Its default right
// edge, 4.17 inches, lies beyond the physical width it reports and no host may set it; the
// backend's frame stays within the width.
constexpr int kDefaultLength = 687;
// The data source's brightness is TWAIN's, -1000..1000, over the record's whole -100..100.
constexpr SANE_Int kBrightnessLimit = 1000;
constexpr SANE_Int kBrightnessStep = quen::kHostBrightnessPerStep;
constexpr SANE_Int kContrastLimit = 100;

constexpr double kMillimetresPerInch = 25.4;

constexpr SANE_String_Const kModeList[] = {SANE_VALUE_SCAN_MODE_COLOR, SANE_VALUE_SCAN_MODE_GRAY,
                                           SANE_VALUE_SCAN_MODE_LINEART, nullptr};
// A scanner whose sensor reads gray only offers the modes after colour.
constexpr const SANE_String_Const* kGrayModeList = kModeList + 1;
constexpr SANE_String_Const kSourceAdf = "ADF";
constexpr SANE_String_Const kSourceList[] = {kSourceAdf, nullptr};

constexpr const char* kCalibrateHint =
    "insert the calibration card (white, with a black leading band) and scan once, or press "
    "calibrate, then scan the sheet again";

// Adds one for the NUL, so the result can serve directly as an option's `size`; the mode list
// gives 8, from "Lineart".
std::size_t longestString(const SANE_String_Const* list) {
  std::size_t longest = 0;
  for (; *list; ++list) longest = std::max(longest, std::strlen(*list) + 1);
  return longest;
}

// A string option's value as set by the frontend: at most `size` bytes, NUL-terminated within.
bool readString(const void* value, std::size_t size, std::string& text) {
  const auto* chars = static_cast<const char*>(value);
  // The search for the NUL never goes past `size` bytes. Reaching `size` means there was no
  // terminator, and the value is refused instead of being cut short.
  const std::size_t length = strnlen(chars, size);
  if (length == size) return false;
  text.assign(chars, length);
  return true;
}

// A range value clamped, then put on the range's quantum (the nearest step, never beyond max).
SANE_Word constrainToRange(const SANE_Range& range, SANE_Word wanted) {
  const int64_t value = std::clamp<int64_t>(wanted, range.min, range.max);
  if (range.quant <= 0) return static_cast<SANE_Word>(value);
  const int64_t steps = (value - range.min + range.quant / 2) / range.quant;
  int64_t stepped = range.min + steps * range.quant;
  if (stepped > range.max) stepped -= range.quant;
  return static_cast<SANE_Word>(stepped);
}

// The nearest entry of a SANE word list (length first); between two, the higher.
SANE_Word nearestInList(const SANE_Word* list, SANE_Word wanted) {
  SANE_Word best = list[1];
  for (SANE_Word i = 1; i <= list[0]; ++i) {
    const int64_t distance = std::llabs(int64_t{list[i]} - wanted);
    const int64_t bestDistance = std::llabs(int64_t{best} - wanted);
    if (distance < bestDistance || (distance == bestDistance && list[i] > best)) best = list[i];
  }
  return best;
}

const char* matchInList(const SANE_String_Const* list, const std::string& text) {
  for (; *list; ++list) {
    if (strcasecmp(*list, text.c_str()) == 0) return *list;
  }
  return nullptr;
}

SANE_Status calibrationStatus(int result) {
  switch (result) {
    case 1:
      return SANE_STATUS_GOOD;
    case kCalibrationDeviceFault:
    case kCalibrationFileError:
      return SANE_STATUS_IO_ERROR;
    case kCalibrationBusy:
      return SANE_STATUS_DEVICE_BUSY;
    case kCalibrationJam:
      return SANE_STATUS_JAMMED;
    default:
      // The sheet did not measure as the card: the feeder held no calibration card.
      return SANE_STATUS_NO_DOCS;
  }
}

const char* calibrationFailure(int result) {
  switch (result) {
    case kCalibrationDeviceFault:
      return "the scanner stopped answering";
    case kCalibrationBusy:
      return "the scanner is busy with another program";
    case kCalibrationFileError:
      return "the calibration files could not be written";
    case kCalibrationJam:
      return "the calibration card jammed";
    default:
      return "the sheet did not measure as the calibration card and was ejected";
  }
}

// The I/O library's hundredths of an inch for a frame edge in fixed-point millimetres: the
// nearest, as the TWAIN host tool sends the same millimetres to the data source. And back.
int hundredthsOfMillimetres(SANE_Word millimetres) {
  const double inches = SANE_UNFIX(millimetres) / kMillimetresPerInch;
  return static_cast<int>(std::lround(inches * 100.0));
}

SANE_Word millimetresOfHundredths(int hundredths) {
  return static_cast<SANE_Word>(
      std::lround(hundredths * kMillimetresPerInch / 100.0 * (1 << SANE_FIXED_SCALE_SHIFT)));
}

}  // namespace

ScannerSession::ScannerSession(const ModelInfo& model, std::unique_ptr<IoBinding> io)
    : model_(model), io_(std::move(io)) {
  modeList_ = io_->scansColour() ? kModeList : kGrayModeList;
  mode_ = modeList_[0];
  const std::vector<int> resolutions = resolutionsOf(model_);
  resolutionList_.push_back(static_cast<SANE_Word>(resolutions.size()));
  resolutionList_.insert(resolutionList_.end(), resolutions.begin(), resolutions.end());
  xRange_ = {0, millimetresOfHundredths(model_.maxWidth), 0};
  yRange_ = {0, millimetresOfHundredths(model_.maxLength), 0};
  brightnessRange_ = {-kBrightnessLimit, kBrightnessLimit, kBrightnessStep};
  contrastRange_ = {-kContrastLimit, kContrastLimit, 1};
  brX_ = xRange_.max;
  brY_ = millimetresOfHundredths(std::min(kDefaultLength, model_.maxLength));

  auto set = [this](Option index, SANE_String_Const name, SANE_String_Const title,
                    SANE_String_Const desc, SANE_Value_Type type, SANE_Unit unit, SANE_Int size,
                    SANE_Int cap) {
    SANE_Option_Descriptor& d = descriptors_[index];
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = type;
    d.unit = unit;
    d.size = size;
    d.cap = cap;
    d.constraint_type = SANE_CONSTRAINT_NONE;
  };
  // A frontend may set what it can read back; a button is settable too, and has no value.
  constexpr SANE_Int kSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  constexpr SANE_Int kWord = sizeof(SANE_Word);
  set(kOptionCount, SANE_NAME_NUM_OPTIONS, "Number of options",
      "Read-only option that specifies how many options a specific device supports.", SANE_TYPE_INT,
      SANE_UNIT_NONE, kWord, SANE_CAP_SOFT_DETECT);
  set(kGroupMode, "", "Scan Mode", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
  set(kOptionMode, SANE_NAME_SCAN_MODE, "Scan mode",
      "Selects the scan mode (e.g., lineart, monochrome, or color).", SANE_TYPE_STRING,
      SANE_UNIT_NONE, static_cast<SANE_Int>(longestString(modeList_)), kSettable);
  descriptors_[kOptionMode].constraint_type = SANE_CONSTRAINT_STRING_LIST;
  descriptors_[kOptionMode].constraint.string_list = modeList_;
  set(kOptionResolution, SANE_NAME_SCAN_RESOLUTION, "Scan resolution",
      "Sets the resolution of the scanned image.", SANE_TYPE_INT, SANE_UNIT_DPI, kWord, kSettable);
  descriptors_[kOptionResolution].constraint_type = SANE_CONSTRAINT_WORD_LIST;
  descriptors_[kOptionResolution].constraint.word_list = resolutionList_.data();
  set(kOptionSource, SANE_NAME_SCAN_SOURCE, "Scan source",
      "Selects the scan source (such as a document-feeder).", SANE_TYPE_STRING, SANE_UNIT_NONE,
      static_cast<SANE_Int>(longestString(kSourceList)), kSettable);
  descriptors_[kOptionSource].constraint_type = SANE_CONSTRAINT_STRING_LIST;
  descriptors_[kOptionSource].constraint.string_list = kSourceList;

  set(kGroupGeometry, "", "Geometry", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
  const struct {
    Option index;
    SANE_String_Const name, title, desc;
    const SANE_Range* range;
  } frame[] = {
      {kOptionTlX, SANE_NAME_SCAN_TL_X, "Top-left x", "Top-left x position of scan area.",
       &xRange_},
      {kOptionTlY, SANE_NAME_SCAN_TL_Y, "Top-left y", "Top-left y position of scan area.",
       &yRange_},
      {kOptionBrX, SANE_NAME_SCAN_BR_X, "Bottom-right x", "Bottom-right x position of scan area.",
       &xRange_},
      {kOptionBrY, SANE_NAME_SCAN_BR_Y, "Bottom-right y", "Bottom-right y position of scan area.",
       &yRange_},
  };
  for (const auto& f : frame) {
    set(f.index, f.name, f.title, f.desc, SANE_TYPE_FIXED, SANE_UNIT_MM, kWord, kSettable);
    descriptors_[f.index].constraint_type = SANE_CONSTRAINT_RANGE;
    descriptors_[f.index].constraint.range = f.range;
  }

  set(kGroupEnhancement, "", "Enhancement", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
  set(kOptionBrightness, SANE_NAME_BRIGHTNESS, "Brightness",
      "Controls the brightness of the acquired image: -1000 to 1000 in steps of 10, the scale "
      "of the TWAIN data source.",
      SANE_TYPE_INT, SANE_UNIT_NONE, kWord, kSettable);
  descriptors_[kOptionBrightness].constraint_type = SANE_CONSTRAINT_RANGE;
  descriptors_[kOptionBrightness].constraint.range = &brightnessRange_;
  set(kOptionContrast, SANE_NAME_CONTRAST, "Contrast",
      "Controls the contrast of the acquired image.", SANE_TYPE_INT, SANE_UNIT_PERCENT, kWord,
      kSettable);
  descriptors_[kOptionContrast].constraint_type = SANE_CONSTRAINT_RANGE;
  descriptors_[kOptionContrast].constraint.range = &contrastRange_;

  set(kGroupMaintenance, "", "Maintenance", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
  set(kOptionCalibrate, SANE_NAME_CALIBRATE, "Calibrate",
      "Calibrates the scanner with the white calibration card, which must be in the feeder. "
      "Without calibration data, a scan with the card in the feeder calibrates too.",
      SANE_TYPE_BUTTON, SANE_UNIT_NONE, 0, kSettable);
  set(kOptionNeedsCalibration, SANE_NAME_NEEDS_CALIBRATION, "Needs calibration",
      "The scanner has no calibration data yet: run Calibrate, or scan once, with the "
      "calibration card in the feeder.",
      SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord, SANE_CAP_SOFT_DETECT);
  describeCardOptions();
}

ScannerSession::~ScannerSession() {
  if (state_ == State::Reading) stopPage();
  // No later start of this session will eject it, and the next session would begin its page on
  // a sheet that is half through.
  if (sheetInPath_ && io_->feedPage() == 0) {
    debug(kDebugError, "close: the sheet of the cancelled page is stuck in the paper path");
  }
}

// The card options, with the names frontends know from other backends' software crop and
// deskew; all three on by default, as card users expect.
void ScannerSession::describeCardOptions() {
  constexpr SANE_Int kSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  const struct {
    Option index;
    SANE_String_Const name, title, desc;
  } options[] = {
      {kOptionSheetEnd, "sheet-end", "End page with sheet",
       "Ends the page where the sheet ends (its length is known only then) instead of at the "
       "bottom of the scan area."},
      {kOptionSwCrop, "swcrop", "Software crop",
       "Crops the page to the card found on it against the scanner's dark backing."},
      {kOptionSwDeskew, "swdeskew", "Software deskew",
       "Turns a card that was fed at an angle straight."},
  };
  SANE_Option_Descriptor& group = descriptors_[kGroupCard];
  group.name = "";
  group.title = "Card";
  group.desc = "";
  group.type = SANE_TYPE_GROUP;
  for (const auto& o : options) {
    SANE_Option_Descriptor& d = descriptors_[o.index];
    d.name = o.name;
    d.title = o.title;
    d.desc = o.desc;
    d.type = SANE_TYPE_BOOL;
    d.unit = SANE_UNIT_NONE;
    d.size = sizeof(SANE_Word);
    d.cap = kSettable;
    d.constraint_type = SANE_CONSTRAINT_NONE;
  }
}

const SANE_Option_Descriptor* ScannerSession::descriptor(SANE_Int option) const {
  if (option < 0 || option >= kOptionTotal) return nullptr;
  return &descriptors_[static_cast<std::size_t>(option)];
}

bool ScannerSession::settleCancel() {
  if (!cancelRequested_.exchange(false, std::memory_order_acq_rel)) return false;
  if (state_ == State::Reading) {
    debug(kDebugCall, "cancel: page stopped after %d of %d rows; the next scan ejects the sheet",
          rowsDone_, height_);
    stopPage();
  }
  state_ = State::Cancelled;
  return true;
}

// Stops the feed at once. Ejecting feeds the rest of the sheet out to the exit, a second or
// more at the feed's speed, too long for a cancel: the next start ejects.
void ScannerSession::stopPage() {
  // A finished page was read whole and its sheet is out already.
  if (!pageClosed_) {
    io_->endScanPage();
    io_->endScan();
    sheetInPath_ = true;
  }
  state_ = State::Cancelled;
  releaseBuffers();
}

void ScannerSession::releaseBuffers() {
  block_.clear();
  block_.shrink_to_fit();
  pending_.clear();
  pending_.shrink_to_fit();
  pendingAt_ = 0;
}

SANE_Status ScannerSession::control(SANE_Int option, SANE_Action action, void* value,
                                    SANE_Int* info) {
  if (info) *info = 0;
  const SANE_Option_Descriptor* d = descriptor(option);
  if (!d || d->type == SANE_TYPE_GROUP || !SANE_OPTION_IS_ACTIVE(d->cap)) {
    return SANE_STATUS_INVAL;
  }
  switch (action) {
    case SANE_ACTION_GET_VALUE:
      if (d->type == SANE_TYPE_BUTTON || !value) return SANE_STATUS_INVAL;
      return getValue(option, value);
    case SANE_ACTION_SET_VALUE: {
      if (!SANE_OPTION_IS_SETTABLE(d->cap)) return SANE_STATUS_INVAL;
      if (d->type != SANE_TYPE_BUTTON && !value) return SANE_STATUS_INVAL;
      (void)settleCancel();
      if (state_ == State::Reading) return SANE_STATUS_DEVICE_BUSY;
      SANE_Int flags = 0;
      const SANE_Status status = setValue(option, value, flags);
      if (info) *info = flags;
      return status;
    }
    default:
      // No option is chosen by the backend on its own.
      return SANE_STATUS_INVAL;
  }
}

SANE_Status ScannerSession::getValue(SANE_Int option, void* value) {
  auto word = [value](SANE_Word w) {
    *static_cast<SANE_Word*>(value) = w;
    return SANE_STATUS_GOOD;
  };
  auto text = [value](const std::string& s) {
    std::memcpy(value, s.c_str(), s.size() + 1);
    return SANE_STATUS_GOOD;
  };
  switch (option) {
    case kOptionCount:
      return word(kOptionTotal);
    case kOptionMode:
      return text(mode_);
    case kOptionResolution:
      return word(resolution_);
    case kOptionSource:
      return text(kSourceAdf);
    case kOptionTlX:
      return word(tlX_);
    case kOptionTlY:
      return word(tlY_);
    case kOptionBrX:
      return word(brX_);
    case kOptionBrY:
      return word(brY_);
    case kOptionBrightness:
      return word(brightness_);
    case kOptionContrast:
      return word(contrast_);
    case kOptionNeedsCalibration:
      return word(io_->isCalibrationNeeded() != 0 ? SANE_TRUE : SANE_FALSE);
    case kOptionSheetEnd:
      return word(sheetEnd_);
    case kOptionSwCrop:
      return word(swCrop_);
    case kOptionSwDeskew:
      return word(swDeskew_);
    default:
      return SANE_STATUS_INVAL;
  }
}

// Values are constrained rather than refused, so that a frontend's presets (A4, 75 dpi,
// "color") give the nearest the scanner can do; the frontend learns the value through
// SANE_INFO_INEXACT and the value written back.
SANE_Status ScannerSession::setValue(SANE_Int option, void* value, SANE_Int& info) {
  const SANE_Option_Descriptor& d = descriptors_[static_cast<std::size_t>(option)];
  if (d.type == SANE_TYPE_STRING) {
    std::string text;
    if (!readString(value, static_cast<std::size_t>(d.size), text)) {
      debug(kDebugWarning, "option %s: the value is longer than %d bytes", d.name, d.size);
      return SANE_STATUS_INVAL;
    }
    const char* match = matchInList(d.constraint.string_list, text);
    // A colour preset on a scanner whose sensor reads gray only gets the nearest it can do.
    if (!match && option == kOptionMode && modeList_ == kGrayModeList &&
        strcasecmp(text.c_str(), SANE_VALUE_SCAN_MODE_COLOR) == 0) {
      match = SANE_VALUE_SCAN_MODE_GRAY;
    }
    if (!match) {
      debug(kDebugWarning, "option %s: \"%s\" is none of its values", d.name, text.c_str());
      return SANE_STATUS_INVAL;
    }
    if (text != match) {
      std::memcpy(value, match, std::strlen(match) + 1);
      info |= SANE_INFO_INEXACT;
    }
    if (option == kOptionMode) {
      if (mode_ != match) info |= SANE_INFO_RELOAD_PARAMS;
      mode_ = match;
    }
    return SANE_STATUS_GOOD;
  }
  if (option == kOptionCalibrate) {
    if (io_->isPaperOn() == 0) {
      debug(kDebugError, "calibrate: the feeder is empty: insert the calibration card");
      return SANE_STATUS_NO_DOCS;
    }
    const int result = io_->calibrate();
    info |= SANE_INFO_RELOAD_OPTIONS;
    if (result != 1) {
      debug(kDebugError, "calibrate: %s; the earlier calibration stays",
            calibrationFailure(result));
      return calibrationStatus(result);
    }
    debug(kDebugInfo, "calibrate: calibrated with the calibration card");
    return SANE_STATUS_GOOD;
  }

  if (option == kOptionSheetEnd || option == kOptionSwCrop || option == kOptionSwDeskew) {
    const SANE_Word flag = *static_cast<const SANE_Word*>(value);
    if (flag != SANE_TRUE && flag != SANE_FALSE) return SANE_STATUS_INVAL;
    (option == kOptionSheetEnd ? sheetEnd_ : option == kOptionSwCrop ? swCrop_ : swDeskew_) = flag;
    info |= SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
  }

  auto* word = static_cast<SANE_Word*>(value);
  const SANE_Word wanted = *word;
  const SANE_Word chosen = d.constraint_type == SANE_CONSTRAINT_WORD_LIST
                               ? nearestInList(d.constraint.word_list, wanted)
                               : constrainToRange(*d.constraint.range, wanted);
  if (chosen != wanted) {
    *word = chosen;
    info |= SANE_INFO_INEXACT;
    if (d.type == SANE_TYPE_FIXED) {
      debug(kDebugInfo, "option %s: %.3f mm constrained to %.3f mm", d.name, SANE_UNFIX(wanted),
            SANE_UNFIX(chosen));
    } else {
      debug(kDebugInfo, "option %s: %d constrained to %d", d.name, wanted, chosen);
    }
  }
  SANE_Word* field = nullptr;
  switch (option) {
    case kOptionResolution:
      field = &resolution_;
      break;
    case kOptionTlX:
      field = &tlX_;
      break;
    case kOptionTlY:
      field = &tlY_;
      break;
    case kOptionBrX:
      field = &brX_;
      break;
    case kOptionBrY:
      field = &brY_;
      break;
    case kOptionBrightness:
      field = &brightness_;
      break;
    case kOptionContrast:
      field = &contrast_;
      break;
    default:
      return SANE_STATUS_INVAL;
  }
  if (*field != chosen && option != kOptionBrightness && option != kOptionContrast) {
    info |= SANE_INFO_RELOAD_PARAMS;
  }
  *field = chosen;
  return SANE_STATUS_GOOD;
}

int ScannerSession::pageMode() const {
  if (mode_ == SANE_VALUE_SCAN_MODE_GRAY) return quen::kScanModeGray;
  if (mode_ == SANE_VALUE_SCAN_MODE_LINEART) return quen::kScanModeLineArt;
  return quen::kScanModeColour;
}

// A frame set with its edges the wrong way round is the same area: the edges are taken in order.
ScannerSession::Frame ScannerSession::frame() const {
  const int x0 = hundredthsOfMillimetres(tlX_), x1 = hundredthsOfMillimetres(brX_);
  const int y0 = hundredthsOfMillimetres(tlY_), y1 = hundredthsOfMillimetres(brY_);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The record the data source sends for the same choices with its default profile: neutral tone
// curves in every channel group, threshold 128, no filter, no inversion.
quen::ScanParams ScannerSession::pageParams() const {
  quen::ScanParams p;
  p.scanMode = static_cast<int16_t>(pageMode());
  p.scanSize = 0;
  p.resolution = static_cast<int16_t>(resolution_);
  for (int group = 0; group < 4; ++group) {
    int16_t* tone = p.toneGroup(group);
    tone[0] = 0;    // brightness
    tone[1] = 0;    // contrast
    tone[2] = 10;   // gamma 1.0
    tone[3] = 255;  // highlight: none
    tone[4] = 0;    // shadow: none
  }
  p.brightness = static_cast<int16_t>(brightness_ / kBrightnessStep);
  p.contrast = static_cast<int16_t>(contrast_);
  p.halftone = 1;
  p.threshold = 128;
  const Frame f = frame();
  p.top = static_cast<int16_t>(f.top);
  p.left = static_cast<int16_t>(f.left);
  p.bottom = static_cast<int16_t>(f.bottom);
  p.right = static_cast<int16_t>(f.right);
  p.trimEdge = sheetEnd_ ? 1 : 0;  // the I/O library ends the page with the sheet
  return p;
}

void ScannerSession::fillParameters(SANE_Parameters& p, int32_t width, int32_t height) const {
  const int mode = state_ == State::Reading || state_ == State::Ended ? page_.scanMode : pageMode();
  width = std::max(width, 0);
  height = std::max(height, 0);
  p.last_frame = SANE_TRUE;
  p.pixels_per_line = width;
  p.lines = height;
  // A page that ends with its sheet has its length known only at the end (a finished page is
  // read whole before its first row, so it knows it).
  const bool finished = state_ != State::Idle && state_ != State::Cancelled && finishesPage();
  if (sheetEnd_ && !finished && state_ != State::Ended) p.lines = -1;
  if (mode == quen::kScanModeColour) {
    p.format = SANE_FRAME_RGB;
    p.depth = 8;
    p.bytes_per_line = 3 * width;
  } else if (mode == quen::kScanModeLineArt) {
    p.format = SANE_FRAME_GRAY;
    p.depth = 1;
    p.bytes_per_line = (width + 7) / 8;
  } else {
    p.format = SANE_FRAME_GRAY;
    p.depth = 8;
    p.bytes_per_line = width;
  }
}

SANE_Status ScannerSession::parameters(SANE_Parameters& parameters) {
  // Once a page has started, its real size is reported, including a height that fetchBlock
  // shortened. In the other states the library is asked about the current settings, and an unknown
  // geometry is reported as zero size with status GOOD.
  if (state_ == State::Reading || state_ == State::Ended) {
    fillParameters(parameters, width_, height_);
    return SANE_STATUS_GOOD;
  }
  int32_t width = 0, height = 0;
  if (io_->pageDimension(pageParams(), width, height) == 0) width = height = 0;
  fillParameters(parameters, width, height);
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::calibrateBeforeScan() {
  if (io_->isPaperOn() == 0) {
    debug(kDebugError, "the scanner has no calibration data and the feeder is empty: %s",
          kCalibrateHint);
    return SANE_STATUS_NO_DOCS;
  }
  debug(kDebugInfo, "no calibration data: calibrating on the sheet in the feeder");
  const int result = io_->calibrate();
  if (result != 1) {
    const SANE_Status status = calibrationStatus(result);
    debug(kDebugError, "the scanner has no calibration data, and %s%s%s",
          calibrationFailure(result), status == SANE_STATUS_NO_DOCS ? ": " : "",
          status == SANE_STATUS_NO_DOCS ? kCalibrateHint : "");
    return status;
  }
  if (io_->isPaperOn() == 0) {
    debug(kDebugError,
          "calibrated with the calibration card (ejected); the feeder is now empty: insert the "
          "sheet to scan");
    return SANE_STATUS_NO_DOCS;
  }
  debug(kDebugInfo, "calibrated with the calibration card (ejected); scanning the next sheet");
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::start() {
  (void)settleCancel();
  if (state_ == State::Reading) return SANE_STATUS_DEVICE_BUSY;
  state_ = State::Idle;
  pageClosed_ = false;
  if (sheetInPath_) {
    sheetInPath_ = false;
    if (io_->feedPage() == 0) {
      debug(kDebugError, "start: the sheet of the cancelled page could not be ejected");
      return SANE_STATUS_JAMMED;
    }
  }
  const quen::ScanParams params = pageParams();
  debug(kDebugDetail, "start: mode %d, %d dpi, frame %d %d %d %d, brightness %d, contrast %d",
        params.scanMode, params.resolution, params.left, params.top, params.right, params.bottom,
        params.brightness, params.contrast);
  int32_t width = 0, height = 0;
  if (io_->pageDimension(params, width, height) == 0 || width <= 0 || height <= 0) {
    debug(kDebugError, "start: the scan area (%d x %d hundredths of an inch) holds no pixels",
          params.right - params.left, params.bottom - params.top);
    return SANE_STATUS_INVAL;
  }
  // Without calibration data the page would come out striped.
  if (io_->isCalibrationNeeded() != 0) {
    const SANE_Status status = calibrateBeforeScan();
    if (status != SANE_STATUS_GOOD) return status;
  }
  if (io_->startScan() == 0) {
    debug(kDebugError, "start: the scanner is busy");
    return SANE_STATUS_DEVICE_BUSY;
  }
  if (io_->isPaperOn() == 0) {
    io_->endScan();
    debug(kDebugCall, "start: the feeder is empty");
    return SANE_STATUS_NO_DOCS;
  }
  const int started = io_->startScanPage(params, width, height);
  // -8: another program holds the scanner for its own page.
  if (started == 0 || started == -1 || started == -8 || started == -9) {
    io_->endScanPage();
    io_->endScan();
    debug(kDebugError, "start: the page did not start (%d)", started);
    return started == -9   ? SANE_STATUS_NO_MEM
           : started == -8 ? SANE_STATUS_DEVICE_BUSY
                           : SANE_STATUS_IO_ERROR;
  }
  // A size the library leaves at 0 comes from the frame, as the data source has it.
  if (width == 0) width = (params.right - params.left) * params.resolution / 100;
  if (height == 0) height = (params.bottom - params.top) * params.resolution / 100;
  page_ = params;
  width_ = width;
  height_ = height;
  SANE_Parameters p{};
  state_ = State::Reading;
  fillParameters(p, width_, height_);
  rowBytes_ = static_cast<uint32_t>(p.bytes_per_line);
  rowsDone_ = 0;
  pending_.clear();
  pendingAt_ = 0;
  if (width_ <= 0 || height_ <= 0 || rowBytes_ == 0) return finishPage(SANE_STATUS_IO_ERROR);
  const int32_t latencyRows = std::max<int32_t>(1, params.resolution / kBlockRowsPerInch);
  const auto rows = static_cast<int32_t>(std::clamp<std::size_t>(
      kBlockBytes / rowBytes_, 1, std::min({height_, kMaxBlockRows, latencyRows})));
  block_.assign(static_cast<std::size_t>(rows) * rowBytes_, 0);
  debug(kDebugCall, "start: page of %d x %d pixels, %d rows per block", width_, height_, rows);
  if (finishesPage()) return readAndFinishPage();
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::readAndFinishPage() {
  std::vector<uint8_t> whole;
  while (rowsDone_ < height_) {
    // The whole page is read inside sane_start: a cancel from the frontend's signal handler
    // must end it here, block by block, as it would end a streamed page.
    if (settleCancel()) return SANE_STATUS_CANCELLED;
    const SANE_Status status = fetchBlock();
    if (status != SANE_STATUS_GOOD) return finishPage(status);
    if (pending_.empty()) break;
    whole.insert(whole.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  height_ = rowsDone_;
  // The whole page is in memory: its sheet goes out now, as at the end of any page, so that a
  // cancel while the rows are handed over leaves nothing in the paper path.
  const int fed = io_->feedPage();
  io_->endScanPage();
  io_->endScan();
  pageClosed_ = true;
  if (fed == 0) return finishPage(SANE_STATUS_JAMMED);
  using quen::finish::Layout;
  const Layout layout = page_.scanMode == quen::kScanModeColour    ? Layout::Rgb24
                        : page_.scanMode == quen::kScanModeLineArt ? Layout::Bits1
                                                                   : Layout::Gray8;
  // SANE line art has 1 for black; the finishing takes 1 for white.
  const auto flipBits = [&](std::vector<uint8_t>& bytes) {
    if (layout == Layout::Bits1) {
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
    }
  };
  flipBits(whole);
  quen::finish::FinishOptions options;
  options.crop = swCrop_;
  options.deskew = swDeskew_;
  quen::finish::FinishedPage out;
  const quen::finish::PageView view{whole.data(), static_cast<std::ptrdiff_t>(rowBytes_),
                                    static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                                    layout};
  if (height_ > 0 && quen::finish::finishPage(view, options, out)) {
    whole = std::move(out.pixels);
    width_ = static_cast<int32_t>(out.width);
    height_ = static_cast<int32_t>(out.height);
    rowBytes_ = static_cast<uint32_t>(out.stride);
  }
  // A page without a card against the backing is kept as scanned.
  flipBits(whole);
  rowsDone_ = height_;
  pending_ = std::move(whole);
  pendingAt_ = 0;
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::fetchBlock() {
  const int32_t rowsPerBlock = static_cast<int32_t>(block_.size() / rowBytes_);
  const int32_t asked = std::min(rowsPerBlock, height_ - rowsDone_);
  int got = io_->imageBlock(block_.data(), asked, page_, width_, height_);
  if (got == kBlockPageEnded) {
    height_ = rowsDone_;
    return SANE_STATUS_GOOD;
  }
  if (got == kBlockPaperJam) {
    debug(kDebugError, "read: the sheet jammed after row %d", rowsDone_);
    return SANE_STATUS_JAMMED;
  }
  if (got <= 0) {
    debug(kDebugError, "read: the block after row %d failed (%d)", rowsDone_, got);
    return SANE_STATUS_IO_ERROR;
  }
  got = std::min(got, asked);
  // Each block comes bottom row first (the data source writes it into a bottom-up bitmap);
  // colour pixels are blue, green, red; line art has 1 for white.
  pending_.resize(static_cast<std::size_t>(got) * rowBytes_);
  pendingAt_ = 0;
  for (int row = 0; row < got; ++row) {
    const uint8_t* from = block_.data() + static_cast<std::size_t>(got - 1 - row) * rowBytes_;
    uint8_t* to = pending_.data() + static_cast<std::size_t>(row) * rowBytes_;
    if (page_.scanMode == quen::kScanModeColour) {
      for (uint32_t x = 0; x + 2 < rowBytes_; x += 3) {
        to[x] = from[x + 2];
        to[x + 1] = from[x + 1];
        to[x + 2] = from[x];
      }
    } else if (page_.scanMode == quen::kScanModeLineArt) {
      for (uint32_t x = 0; x < rowBytes_; ++x) to[x] = static_cast<uint8_t>(~from[x]);
    } else {
      std::memcpy(to, from, rowBytes_);
    }
  }
  rowsDone_ += got;
  debug(kDebugDetail, "read: %d rows, %d of %d", got, rowsDone_, height_);
  // A page that ends early keeps the rows delivered, as the data source keeps them.
  if (got < asked) height_ = rowsDone_;
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::finishPage(SANE_Status status) {
  const int fed = pageClosed_ ? 1 : io_->feedPage();
  if (!pageClosed_) {
    io_->endScanPage();
    io_->endScan();
  }
  state_ = State::Ended;
  releaseBuffers();
  // A sheet that cannot be ejected is stuck in the paper path.
  if (fed == 0) {
    debug(kDebugError, "the sheet could not be ejected: it is stuck in the paper path");
    return SANE_STATUS_JAMMED;
  }
  return status;
}

SANE_Status ScannerSession::read(SANE_Byte* data, SANE_Int maxLength, SANE_Int& length) {
  length = 0;
  if (settleCancel()) return SANE_STATUS_CANCELLED;
  switch (state_) {
    case State::Idle:
      return SANE_STATUS_INVAL;
    case State::Cancelled:
      return SANE_STATUS_CANCELLED;
    case State::Ended:
      return SANE_STATUS_EOF;
    case State::Reading:
      break;
  }
  if (!data || maxLength <= 0) return SANE_STATUS_INVAL;
  if (pendingAt_ == pending_.size()) {
    if (rowsDone_ >= height_) return finishPage(SANE_STATUS_EOF);
    const SANE_Status status = fetchBlock();
    // A cancel that came while the block was read ends the page now.
    if (settleCancel()) return SANE_STATUS_CANCELLED;
    if (status != SANE_STATUS_GOOD) return finishPage(status);
    if (pendingAt_ == pending_.size()) return finishPage(SANE_STATUS_EOF);
  }
  const std::size_t count =
      std::min(pending_.size() - pendingAt_, static_cast<std::size_t>(maxLength));
  std::memcpy(data, pending_.data() + pendingAt_, count);
  pendingAt_ += count;
  length = static_cast<SANE_Int>(count);
  return SANE_STATUS_GOOD;
}

}  // namespace dunmere_sane
