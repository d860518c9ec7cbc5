// The TWAIN session with the host: the state the source is in (3 loaded, 4 open, 5 enabled,
// 6 transfer ready, 7 transferring) and the condition code a failure leaves for the host to read
// with DAT_STATUS.
#pragma once

#include <cstdint>

#include "common/twain.h"

namespace dunmere {

class TwainSession {
 public:
  [[nodiscard]] uint16_t state() const { return state_; }
  [[nodiscard]] bool isAt(uint16_t state) const { return state_ == state; }
  [[nodiscard]] bool isAtLeast(uint16_t state) const { return state_ >= state; }
  void moveTo(uint16_t state) { state_ = state; }

  // Keeps the condition for the host and answers TWRC_FAILURE.
  [[nodiscard]] twain::TW_UINT16 fail(twain::TW_UINT16 conditionCode);
  // Keeps the condition and answers TWRC_CHECKSTATUS: done, but not as the host asked.
  [[nodiscard]] twain::TW_UINT16 checkStatus(twain::TW_UINT16 conditionCode);
  // The kept condition as DAT_STATUS reports it; the host reads it once, so it is cleared.
  [[nodiscard]] twain::TW_STATUS takeStatus();
  // Keeps a condition for DAT_STATUS without answering anything: an acquisition's, when the
  // user cancels one of its prompts.
  void keepCondition(twain::TW_UINT16 conditionCode) { conditionCode_ = conditionCode; }

 private:
  uint16_t state_ = 0;
  uint16_t conditionCode_ = twain::TWCC_SUCCESS;
  // Reported in TW_STATUS.Reserved; the source sets no detail of its own.
  uint16_t statusData_ = 0;
};

}  // namespace dunmere
