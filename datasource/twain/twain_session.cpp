// The kept condition code and how the host reads it.
#include "datasource/twain/twain_session.h"

namespace dunmere {

twain::TW_UINT16 TwainSession::fail(twain::TW_UINT16 conditionCode) {
  conditionCode_ = conditionCode;
  return twain::TWRC_FAILURE;
}

twain::TW_UINT16 TwainSession::checkStatus(twain::TW_UINT16 conditionCode) {
  conditionCode_ = conditionCode;
  return twain::TWRC_CHECKSTATUS;
}

twain::TW_STATUS TwainSession::takeStatus() {
  twain::TW_STATUS status{};
  status.ConditionCode = conditionCode_;
  status.Reserved = statusData_;
  conditionCode_ = twain::TWCC_SUCCESS;
  return status;
}

}  // namespace dunmere
