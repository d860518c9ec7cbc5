// One opened scanner: its options, the page parameters they give, and the page being read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/scan_params.h"
#include "sane/catalogue.h"
#include "sane/io_binding.h"
#include "sane/sane_api.h"

namespace dunmere_sane {

enum Option : int {
  kOptionCount,
  kGroupMode,
  kOptionMode,
  kOptionResolution,
  kOptionSource,
  kGroupGeometry,
  kOptionTlX,
  kOptionTlY,
  kOptionBrX,
  kOptionBrY,
  kGroupEnhancement,
  kOptionBrightness,
  kOptionContrast,
  kGroupMaintenance,
  kOptionCalibrate,
  kOptionNeedsCalibration,
  // The card as users want it: the page ends with the sheet, is cropped to the card and
  // turned straight.
  kGroupCard,
  kOptionSheetEnd,
  kOptionSwCrop,
  kOptionSwDeskew,
  kOptionTotal
};

class ScannerSession {
 public:
  ScannerSession(const ModelInfo& model, std::unique_ptr<IoBinding> io);
  // Ends a page still being read; its sheet stays in the paper path.
  ~ScannerSession();
  ScannerSession(const ScannerSession&) = delete;
  ScannerSession& operator=(const ScannerSession&) = delete;

  [[nodiscard]] const ModelInfo& model() const { return model_; }

  [[nodiscard]] const SANE_Option_Descriptor* descriptor(SANE_Int option) const;
  SANE_Status control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
  SANE_Status parameters(SANE_Parameters& parameters);
  SANE_Status start();
  SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int& length);
  // Safe in a signal handler and from any thread: it only notes the request. The next read,
  // start, option change or close ends the page, and the read answers SANE_STATUS_CANCELLED.
  void requestCancel() noexcept { cancelRequested_.store(true, std::memory_order_release); }

 private:
  enum class State { Idle, Reading, Ended, Cancelled };

  // The frame in hundredths of an inch, edges in order.
  struct Frame {
    int left, top, right, bottom;
  };
  [[nodiscard]] Frame frame() const;
  [[nodiscard]] quen::ScanParams pageParams() const;
  void describeCardOptions();
  [[nodiscard]] int pageMode() const;
  SANE_Status setValue(SANE_Int option, void* value, SANE_Int& info);
  SANE_Status getValue(SANE_Int option, void* value);
  // Does the work of a cancel asked for since the last call; true when there was one.
  bool settleCancel();
  // Without calibration data: calibrates on the sheet in the feeder when it is the calibration
  // card. GOOD when a sheet to scan follows, else the status to give the frontend.
  SANE_Status calibrateBeforeScan();
  // Reads the next block and turns it into top-down SANE rows in pending_.
  SANE_Status fetchBlock();
  // Ejects the sheet and closes the page; the status says how the page ended.
  SANE_Status finishPage(SANE_Status status);
  // Closes the page with the sheet where it is (a cancel).
  void stopPage();
  void releaseBuffers();
  void fillParameters(SANE_Parameters& p, int32_t width, int32_t height) const;
  [[nodiscard]] bool finishesPage() const { return swCrop_ || swDeskew_; }
  // Reads the whole page and finishes it (crop, deskew) into pending_, so that its size is
  // known before the first row is read.
  SANE_Status readAndFinishPage();

  const ModelInfo& model_;
  std::unique_ptr<IoBinding> io_;
  std::atomic<bool> cancelRequested_{false};
  static_assert(std::atomic<bool>::is_always_lock_free,
                "the cancel flag is set in signal handlers");

  std::array<SANE_Option_Descriptor, kOptionTotal> descriptors_{};
  std::vector<SANE_Word> resolutionList_;
  SANE_Range xRange_{}, yRange_{}, brightnessRange_{}, contrastRange_{};

  // Option values as the frontend set them (the frame in fixed-point millimetres); they become
  // the data source's units only for the page.
  const SANE_String_Const* modeList_ = nullptr;  // the modes the scanner offers
  std::string mode_ = SANE_VALUE_SCAN_MODE_COLOR;
  SANE_Int resolution_ = 300;
  SANE_Word tlX_ = 0, tlY_ = 0, brX_ = 0, brY_ = 0;
  SANE_Int brightness_ = 0, contrast_ = 0;
  SANE_Bool sheetEnd_ = SANE_TRUE, swCrop_ = SANE_TRUE, swDeskew_ = SANE_TRUE;
  bool pageClosed_ = false;  // the page was read whole and its sheet ejected

  // The page being read.
  State state_ = State::Idle;
  bool sheetInPath_ = false;  // a cancelled page's sheet, not ejected yet
  // The record is packed; its accessors read it as 16-bit fields.
  alignas(int16_t) quen::ScanParams page_{};
  int32_t width_ = 0, height_ = 0;
  uint32_t rowBytes_ = 0;
  int32_t rowsDone_ = 0;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> pending_;
  std::size_t pendingAt_ = 0;
};

}  // namespace dunmere_sane
