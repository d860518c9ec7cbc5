// The library's copy of the scan parameters.
#include "iolib/api/scan_param_store.h"

#include <algorithm>

namespace ostrel {

// Keeps a private copy of the caller's record, so the limits applied after copying change the copy
// and leave the caller's values alone.
ScanParamStore::ScanParamStore() : record_(std::make_unique<quen::ScanParams>()) {}

ScanParamStore::~ScanParamStore() = default;

void ScanParamStore::Store(const quen::ScanParams* params) {
  if (!params) return;
  for (std::size_t i = 0; i < quen::kScanParamsFieldCount; ++i) {
    record_->field(i) = params->field(i);
  }
  // A right of 900 becomes 850; a left of -5 becomes 0.
  record_->right = std::min<int16_t>(record_->right, kMaxRight);
  record_->left = std::max<int16_t>(record_->left, 0);
  record_->top = std::max<int16_t>(record_->top, 0);
}

}  // namespace ostrel
