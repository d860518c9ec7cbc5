// Options, page parameters and page reading of one opened scanner.
#include "sane/scanner_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dunmere_sane {
namespace {

// The I/O library's answer when the page ended before the rows asked for.
constexpr int kBlockPageEnded = -5;
// Rows are fetched in blocks of about this size; the library counts rows in 16 bits.
constexpr std::size_t kBlockBytes = std::size_t{512} << 10;
// The largest count that survives the 16-bit answer: 32768 delivered rows would come back from
// imageBlock as -32768 and look like a failure.
constexpr int32_t kMaxBlockRows = 32767;

// The default frame is the data source's: the full width and 6.87 inches of length.
constexpr int kDefaultLength = 687;

// The closing nullptr is what ends the loops in longestString and inList, and the frontend's walk
// over the same array.
constexpr SANE_String_Const kModeList[] = {SANE_VALUE_SCAN_MODE_COLOR, SANE_VALUE_SCAN_MODE_GRAY,
                                           SANE_VALUE_SCAN_MODE_LINEART, nullptr};
constexpr SANE_String_Const kSourceAdf = "ADF";
constexpr SANE_String_Const kSourceList[] = {kSourceAdf, nullptr};

// Hundredths of an inch to millimetres as a fixed-point word, and back (nearest hundredth).
SANE_Word millimetres(int hundredths) { return SANE_FIX(hundredths * 25.4 / 100.0); }
// Rounding is needed because SANE_FIX cuts the fraction off: 687 hundredths are 174.498 mm, stored
// as 11435900, which converts back to slightly under 687. Plain truncation would give 686 and
// shift the frame on each get and set.
int hundredthsOf(SANE_Word mm) {
  return static_cast<int>(std::lround(SANE_UNFIX(mm) * 100.0 / 25.4));
}

// Adds one for the NUL, so the result can serve directly as an option's `size`; the mode list
// gives 8, from "Lineart".
std::size_t longestString(const SANE_String_Const* list) {
  std::size_t longest = 0;
  for (; *list; ++list) longest = std::max(longest, std::strlen(*list) + 1);
  return longest;
}

bool inList(const SANE_String_Const* list, const char* text) {
  for (; *list; ++list) {
    if (std::strcmp(*list, text) == 0) return true;
  }
  return false;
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

}  // namespace

ScannerSession::ScannerSession(const ModelInfo& model, std::unique_ptr<IoBinding> io)
    : model_(model), io_(std::move(io)) {
  const std::vector<int> resolutions = resolutionsOf(model_);
  // SANE word lists carry their length in element 0. The descriptor later keeps a pointer to this
  // vector's data, so the vector must not grow or be reassigned afterwards.
  resolutionList_.push_back(static_cast<SANE_Word>(resolutions.size()));
  resolutionList_.insert(resolutionList_.end(), resolutions.begin(), resolutions.end());
  // The descriptors point at these range members, so the session must stay at one address while a
  // frontend holds its descriptors.
  xRange_ = {0, millimetres(model_.maxWidth), 0};
  yRange_ = {0, millimetres(model_.maxLength), 0};
  percentRange_ = {-100, 100, 1};
  right_ = model_.maxWidth;
  bottom_ = std::min(kDefaultLength, model_.maxLength);

  // Fills the common part of one descriptor and resets its constraint to none. A constraint must
  // therefore be assigned after the call, as done below for each constrained option.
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
  constexpr SANE_Int kSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  constexpr SANE_Int kWord = sizeof(SANE_Word);
  set(kOptionCount, SANE_NAME_NUM_OPTIONS, "Number of options",
      "Read-only option that specifies how many options a specific device supports.", SANE_TYPE_INT,
      SANE_UNIT_NONE, kWord, SANE_CAP_SOFT_DETECT);
  set(kGroupMode, "", "Scan Mode", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
  set(kOptionMode, SANE_NAME_SCAN_MODE, "Scan mode",
      "Selects the scan mode (e.g., lineart, monochrome, or color).", SANE_TYPE_STRING,
      SANE_UNIT_NONE, static_cast<SANE_Int>(longestString(kModeList)), kSettable);
  descriptors_[kOptionMode].constraint_type = SANE_CONSTRAINT_STRING_LIST;
  descriptors_[kOptionMode].constraint.string_list = kModeList;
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
      "Controls the brightness of the acquired image.", SANE_TYPE_INT, SANE_UNIT_PERCENT, kWord,
      kSettable);
  set(kOptionContrast, SANE_NAME_CONTRAST, "Contrast",
      "Controls the contrast of the acquired image.", SANE_TYPE_INT, SANE_UNIT_PERCENT, kWord,
      kSettable);
  for (Option index : {kOptionBrightness, kOptionContrast}) {
    descriptors_[index].constraint_type = SANE_CONSTRAINT_RANGE;
    descriptors_[index].constraint.range = &percentRange_;
  }

  set(kGroupMaintenance, "", "Maintenance", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
  set(kOptionCalibrate, SANE_NAME_CALIBRATE, "Calibrate",
      "Calibrates the scanner with the white calibration card, which must be in the feeder.",
      SANE_TYPE_BUTTON, SANE_UNIT_NONE, 0, SANE_CAP_SOFT_SELECT);
  set(kOptionNeedsCalibration, SANE_NAME_NEEDS_CALIBRATION, "Needs calibration",
      "The scanner has no calibration data yet: run Calibrate with the calibration card.",
      SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord, SANE_CAP_SOFT_DETECT);
}

// The body runs before the members are destroyed, so a page still being read is ended while io_
// can still make the calls.
ScannerSession::~ScannerSession() { cancel(); }

const SANE_Option_Descriptor* ScannerSession::descriptor(SANE_Int option) const {
  if (option < 0 || option >= kOptionTotal) return nullptr;
  return &descriptors_[static_cast<std::size_t>(option)];
}

SANE_Status ScannerSession::control(SANE_Int option, SANE_Action action, void* value,
                                    SANE_Int* info) {
  // Cleared before any check, so a refused call reports no flags and the caller never sees a stale
  // value.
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
      // Settings are frozen while a page is being read, which also keeps the calibrate button from
      // running in the middle of a page. Reading values stays possible.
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
  // Copies the NUL as well and gets no buffer length. It relies on the caller providing `size`
  // bytes, and on setValue admitting only strings from kModeList, the list that `size` was
  // computed from.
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
      return word(millimetres(left_));
    case kOptionTlY:
      return word(millimetres(top_));
    case kOptionBrX:
      return word(millimetres(right_));
    case kOptionBrY:
      return word(millimetres(bottom_));
    case kOptionBrightness:
      return word(brightness_);
    case kOptionContrast:
      return word(contrast_);
    case kOptionNeedsCalibration:
      // Asked of the library on each get instead of being cached, so the answer reflects a
      // calibration made since the last one.
      return word(io_->isCalibrationNeeded() != 0 ? SANE_TRUE : SANE_FALSE);
    default:
      return SANE_STATUS_INVAL;
  }
}

SANE_Status ScannerSession::setValue(SANE_Int option, void* value, SANE_Int& info) {
  const SANE_Option_Descriptor& d = descriptors_[static_cast<std::size_t>(option)];
  switch (option) {
    case kOptionMode:
    case kOptionSource: {
      std::string text;
      // readString has to come first: it fills `text`, and the short circuit keeps inList from
      // judging an unterminated value.
      if (!readString(value, static_cast<std::size_t>(d.size), text) ||
          !inList(d.constraint.string_list, text.c_str())) {
        return SANE_STATUS_INVAL;
      }
      if (option == kOptionMode) {
        mode_ = text;
        info |= SANE_INFO_RELOAD_PARAMS;
      }
      return SANE_STATUS_GOOD;
    }
    case kOptionResolution: {
      const SANE_Word wanted = *static_cast<const SANE_Word*>(value);
      // The search starts after element 0. With three resolutions that element is 3, and including
      // it would accept 3 dpi as a valid choice.
      if (std::find(resolutionList_.begin() + 1, resolutionList_.end(), wanted) ==
          resolutionList_.end()) {
        return SANE_STATUS_INVAL;
      }
      resolution_ = wanted;
      info |= SANE_INFO_RELOAD_PARAMS;
      return SANE_STATUS_GOOD;
    }
    case kOptionTlX:
    case kOptionTlY:
    case kOptionBrX:
    case kOptionBrY: {
      auto* word = static_cast<SANE_Word*>(value);
      if (*word < d.constraint.range->min || *word > d.constraint.range->max) {
        return SANE_STATUS_INVAL;
      }
      // Example: 100 mm is 393.70 hundredths and becomes 394. That is 100.076 mm, so 6558580 is
      // written back in place of 6553600 and INEXACT is raised.
      const int hundredths = hundredthsOf(*word);
      // Each corner is stored without comparing it with the opposite one. A frame for which the
      // library gives no positive size is refused later, in start().
      int& field = option == kOptionTlX   ? left_
                   : option == kOptionTlY ? top_
                   : option == kOptionBrX ? right_
                                          : bottom_;
      field = hundredths;
      // The frame is kept in hundredths of an inch; a value between two of them is rounded.
      if (millimetres(hundredths) != *word) {
        *word = millimetres(hundredths);
        info |= SANE_INFO_INEXACT;
      }
      info |= SANE_INFO_RELOAD_PARAMS;
      return SANE_STATUS_GOOD;
    }
    case kOptionBrightness:
    case kOptionContrast: {
      const SANE_Word wanted = *static_cast<const SANE_Word*>(value);
      if (wanted < percentRange_.min || wanted > percentRange_.max) return SANE_STATUS_INVAL;
      (option == kOptionBrightness ? brightness_ : contrast_) = wanted;
      return SANE_STATUS_GOOD;
    }
    case kOptionCalibrate: {
      // The card has to be in the feeder before calibration begins; with nothing there, the
      // library is not asked to calibrate.
      if (io_->isPaperOn() == 0) return SANE_STATUS_NO_DOCS;
      const int calibrated = io_->calibrate();
      // Set whether or not the calibration succeeded, so that the frontend reads needs-calibration
      // again in both cases.
      info |= SANE_INFO_RELOAD_OPTIONS;
      return calibrated != 0 ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
    }
    default:
      return SANE_STATUS_INVAL;
  }
}

int ScannerSession::pageMode() const {
  if (mode_ == SANE_VALUE_SCAN_MODE_GRAY) return quen::kScanModeGray;
  if (mode_ == SANE_VALUE_SCAN_MODE_LINEART) return quen::kScanModeLineArt;
  return quen::kScanModeColour;
}

// The record the data source sends for the same choices with its default profile: neutral tone
// curves in every channel group, threshold 128, no filter, no inversion.
quen::ScanParams ScannerSession::pageParams() const {
  quen::ScanParams p;
  p.scanMode = static_cast<int16_t>(pageMode());
  p.scanSize = 0;
  p.resolution = static_cast<int16_t>(resolution_);
  // toneGroup gives access to five consecutive values inside `p`, so these writes change the
  // record itself. The user's brightness and contrast go into the separate fields below, not into
  // the groups.
  for (int group = 0; group < 4; ++group) {
    int16_t* tone = p.toneGroup(group);
    tone[0] = 0;    // brightness
    tone[1] = 0;    // contrast
    tone[2] = 10;   // gamma 1.0
    tone[3] = 255;  // highlight: none
    tone[4] = 0;    // shadow: none
  }
  p.brightness = static_cast<int16_t>(brightness_);
  p.contrast = static_cast<int16_t>(contrast_);
  p.halftone = 1;
  p.threshold = 128;
  // The frame is sent in hundredths of an inch, the unit it is kept in; start() relies on that
  // when it divides by 100.
  p.top = static_cast<int16_t>(top_);
  p.left = static_cast<int16_t>(left_);
  p.bottom = static_cast<int16_t>(bottom_);
  p.right = static_cast<int16_t>(right_);
  return p;
}

void ScannerSession::fillParameters(SANE_Parameters& p, int32_t width, int32_t height) const {
  // During a page and after its end the mode comes from the record the page was started with. A
  // mode chosen since then must not change how its rows are described.
  const int mode = state_ == State::Reading || state_ == State::Ended ? page_.scanMode : pageMode();
  width = std::max(width, 0);
  height = std::max(height, 0);
  p.last_frame = SANE_TRUE;
  p.pixels_per_line = width;
  p.lines = height;
  if (mode == quen::kScanModeColour) {
    p.format = SANE_FRAME_RGB;
    p.depth = 8;
    p.bytes_per_line = 3 * width;
  } else if (mode == quen::kScanModeLineArt) {
    p.format = SANE_FRAME_GRAY;
    p.depth = 1;
    // Eight pixels share a byte and a partial byte counts in full: 1701 pixels give 1708 / 8 = 213
    // bytes, which hold 1704 bits.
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

SANE_Status ScannerSession::start() {
  if (state_ == State::Reading) return SANE_STATUS_DEVICE_BUSY;
  const quen::ScanParams params = pageParams();
  int32_t width = 0, height = 0;
  // Done before startScan, so that a refusal here leaves nothing to undo.
  if (io_->pageDimension(params, width, height) == 0 || width <= 0 || height <= 0) {
    return SANE_STATUS_INVAL;
  }
  // Without calibration data the page would come out wrong; the frontend shows needs-calibration
  // and offers the calibrate button instead.
  if (io_->isCalibrationNeeded() != 0) return SANE_STATUS_INVAL;
  if (io_->startScan() == 0) return SANE_STATUS_DEVICE_BUSY;
  // From here on startScan has succeeded, so each failing exit has to call endScan before it
  // returns.
  if (io_->isPaperOn() == 0) {
    io_->endScan();
    state_ = State::Idle;
    return SANE_STATUS_NO_DOCS;
  }
  // Width and height go in as the values from pageDimension and may be replaced by the library;
  // what comes back decides the row size.
  const int started = io_->startScanPage(params, width, height);
  if (started == 0 || started == -1 || started == -9) {
    io_->endScanPage();
    io_->endScan();
    state_ = State::Idle;
    return started == -9 ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
  }
  // A size the library leaves at 0 comes from the frame, as the data source has it.
  if (width == 0) width = (params.right - params.left) * params.resolution / 100;
  // Multiplying before dividing keeps the fraction: 687 hundredths at 150 dpi are 103050 / 100 =
  // 1030 rows. Dividing first would give 6 * 150 = 900.
  if (height == 0) height = (params.bottom - params.top) * params.resolution / 100;
  page_ = params;
  width_ = width;
  height_ = height;
  SANE_Parameters p{};
  // Must precede fillParameters, which takes the mode from page_ only in the Reading and Ended
  // states.
  state_ = State::Reading;
  fillParameters(p, width_, height_);
  rowBytes_ = static_cast<uint32_t>(p.bytes_per_line);
  rowsDone_ = 0;
  pending_.clear();
  pendingAt_ = 0;
  // The page is already open in the library here, so it is closed through finishPage, which also
  // feeds the sheet out.
  if (width_ <= 0 || height_ <= 0 || rowBytes_ == 0) return finishPage(SANE_STATUS_IO_ERROR);
  // As many whole rows as fit the block size, but at least one and never more than the page has. A
  // colour row of 2550 pixels takes 7650 bytes, so 524288 / 7650 gives 68 rows.
  const auto rows = static_cast<int32_t>(
      std::clamp<std::size_t>(kBlockBytes / rowBytes_, 1, std::min(height_, kMaxBlockRows)));
  block_.assign(static_cast<std::size_t>(rows) * rowBytes_, 0);
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::fetchBlock() {
  // start() sized block_ as a whole number of rows, so this division gives that number back
  // exactly.
  const int32_t rowsPerBlock = static_cast<int32_t>(block_.size() / rowBytes_);
  // The last block is usually smaller: with 2061 rows in blocks of 68, thirty full blocks cover
  // 2040 and the last request is for 21.
  const int32_t asked = std::min(rowsPerBlock, height_ - rowsDone_);
  int got = io_->imageBlock(block_.data(), asked, page_, width_, height_);
  if (got == kBlockPageEnded) {
    // Nothing is added to pending_, which the caller had already used up. read() sees it still
    // empty and ends the page normally.
    height_ = rowsDone_;
    return SANE_STATUS_GOOD;
  }
  if (got <= 0) return SANE_STATUS_IO_ERROR;
  // A larger answer than asked for would index past block_ and push rowsDone_ beyond the page
  // height.
  got = std::min(got, asked);
  // Each block comes bottom row first (the data source writes it into a bottom-up bitmap);
  // colour pixels are blue, green, red; line art has 1 for white.
  pending_.resize(static_cast<std::size_t>(got) * rowBytes_);
  pendingAt_ = 0;
  for (int row = 0; row < got; ++row) {
    // The flip stays inside one block: of 68 rows, output row 0 is taken from row 67. The blocks
    // themselves are passed on in the order they arrive.
    const uint8_t* from = block_.data() + static_cast<std::size_t>(got - 1 - row) * rowBytes_;
    uint8_t* to = pending_.data() + static_cast<std::size_t>(row) * rowBytes_;
    if (page_.scanMode == quen::kScanModeColour) {
      // Swaps the first and third byte of each pixel. The bound x + 2 keeps the access inside the
      // row even if its length were not a multiple of 3.
      for (uint32_t x = 0; x + 2 < rowBytes_; x += 3) {
        to[x] = from[x + 2];
        to[x + 1] = from[x + 1];
        to[x + 2] = from[x];
      }
    } else if (page_.scanMode == quen::kScanModeLineArt) {
      // SANE has 1 for black, so whole bytes are inverted, including the unused bits that pad the
      // last byte.
      for (uint32_t x = 0; x < rowBytes_; ++x) to[x] = static_cast<uint8_t>(~from[x]);
    } else {
      std::memcpy(to, from, rowBytes_);
    }
  }
  rowsDone_ += got;
  // A page that ends early keeps the rows delivered, as the data source keeps them.
  if (got < asked) height_ = rowsDone_;
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::finishPage(SANE_Status status) {
  // Fed out while the page is still open, and the result is kept so that the closing calls run
  // even when feeding fails. A failed feed then replaces the status passed in, so a jam hides an
  // end of page or an I/O error.
  const int fed = io_->feedPage();
  io_->endScanPage();
  io_->endScan();
  state_ = State::Ended;
  block_.clear();
  block_.shrink_to_fit();
  pending_.clear();
  pending_.shrink_to_fit();
  pendingAt_ = 0;
  // A sheet that cannot be ejected is stuck in the paper path.
  if (fed == 0) return SANE_STATUS_JAMMED;
  return status;
}

SANE_Status ScannerSession::read(SANE_Byte* data, SANE_Int maxLength, SANE_Int& length) {
  length = 0;
  // Only Reading goes on. After the page has ended, repeated calls keep answering EOF without
  // touching the library, until start() or cancel() changes the state.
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
  // A new block is fetched only after the last one was handed out completely, because fetchBlock
  // overwrites pending_.
  if (pendingAt_ == pending_.size()) {
    // The end is noticed on the call after the last data, so EOF always comes with a length of 0
    // and no bytes are lost with it.
    if (rowsDone_ >= height_) return finishPage(SANE_STATUS_EOF);
    const SANE_Status status = fetchBlock();
    if (status != SANE_STATUS_GOOD) return finishPage(status);
    if (pendingAt_ == pending_.size()) return finishPage(SANE_STATUS_EOF);
  }
  // Whatever does not fit stays for the next call, without regard to row ends. A block of 520200
  // bytes read 32768 at a time takes fifteen full calls and one of 28680.
  const std::size_t count =
      std::min(pending_.size() - pendingAt_, static_cast<std::size_t>(maxLength));
  std::memcpy(data, pending_.data() + pendingAt_, count);
  pendingAt_ += count;
  length = static_cast<SANE_Int>(count);
  return SANE_STATUS_GOOD;
}

void ScannerSession::cancel() {
  // finishPage leaves the state at Ended, so Cancelled has to be set after it; otherwise the next
  // read() would report EOF for a page that was cut off. A jam found while ejecting is not
  // reported, since cancelling returns no status.
  if (state_ == State::Reading) {
    (void)finishPage(SANE_STATUS_CANCELLED);
    state_ = State::Cancelled;
    return;
  }
  // Between pages there is nothing to stop; the next sheet stays in the feeder.
  state_ = State::Idle;
}

}  // namespace dunmere_sane
