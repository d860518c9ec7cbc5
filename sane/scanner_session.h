// One opened scanner: its options, the page parameters they give, and the page being read.
#pragma once

#include <array>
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
  kOptionTotal
};

class ScannerSession {
 public:
  ScannerSession(const ModelInfo& model, std::unique_ptr<IoBinding> io);
  ~ScannerSession();
  ScannerSession(const ScannerSession&) = delete;
  ScannerSession& operator=(const ScannerSession&) = delete;

  [[nodiscard]] const ModelInfo& model() const { return model_; }

  [[nodiscard]] const SANE_Option_Descriptor* descriptor(SANE_Int option) const;
  SANE_Status control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
  SANE_Status parameters(SANE_Parameters& parameters);
  SANE_Status start();
  SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int& length);
  void cancel();

 private:
  enum class State { Idle, Reading, Ended, Cancelled };

  [[nodiscard]] quen::ScanParams pageParams() const;
  [[nodiscard]] int pageMode() const;
  SANE_Status setValue(SANE_Int option, void* value, SANE_Int& info);
  SANE_Status getValue(SANE_Int option, void* value);
  // Reads the next block and turns it into top-down SANE rows in pending_.
  SANE_Status fetchBlock();
  // Ejects the sheet and closes the page; the status says how the page ended.
  SANE_Status finishPage(SANE_Status status);
  void fillParameters(SANE_Parameters& p, int32_t width, int32_t height) const;

  const ModelInfo& model_;
  std::unique_ptr<IoBinding> io_;

  std::array<SANE_Option_Descriptor, kOptionTotal> descriptors_{};
  std::vector<SANE_Word> resolutionList_;
  SANE_Range xRange_{}, yRange_{}, percentRange_{};

  // Option values. The frame is kept in hundredths of an inch, the unit of the I/O library.
  std::string mode_ = SANE_VALUE_SCAN_MODE_COLOR;
  SANE_Int resolution_ = 300;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  SANE_Int brightness_ = 0, contrast_ = 0;

  // The page being read.
  State state_ = State::Idle;
  quen::ScanParams page_{};
  int32_t width_ = 0, height_ = 0;
  uint32_t rowBytes_ = 0;
  int32_t rowsDone_ = 0;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> pending_;
  std::size_t pendingAt_ = 0;
};

}  // namespace dunmere_sane
