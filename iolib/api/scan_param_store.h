// The library's copy of the caller's scan parameters, taken at each call that passes them.
#pragma once

#include <memory>

#include "common/scan_params.h"

namespace ostrel {

class ScanParamStore {
 public:
  static constexpr int16_t kMaxRight = 850;  // hundredths of an inch: the widest window

  ScanParamStore();
  ScanParamStore(const ScanParamStore&) = delete;
  ScanParamStore& operator=(const ScanParamStore&) = delete;
  virtual ~ScanParamStore();
  // Copies all 43 fields, then clamps right to at most 850 and left and top to at least 0.
  // A null record leaves the copy as it was.
  virtual void Store(const quen::ScanParams* params);

  [[nodiscard]] quen::ScanParams& params() { return *record_; }
  [[nodiscard]] const quen::ScanParams& params() const { return *record_; }

 private:
  std::unique_ptr<quen::ScanParams> record_;
};

}  // namespace ostrel
