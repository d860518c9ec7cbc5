// The rules of the transfer values the host negotiates.
#include "datasource/twain/transfer_setup.h"

#include <algorithm>

namespace dunmere {

void TransferSetup::resetForOpen() {
  count_ = -1;
  pending_ = -1;
  mechanism_ = kDefaultMechanism;
  pagesDone_ = 0;
  fromFeeder_ = false;
}

void TransferSetup::askForPages(int16_t count) {
  count_ = count;
  pending_ = count;
}

void TransferSetup::announcePages(bool fromFeeder, bool hostKeepsAsking) {
  fromFeeder_ = fromFeeder;
  pagesDone_ = 0;
  if (fromFeeder) {
    pending_ = static_cast<int16_t>(count_);
  } else {
    pending_ = hostKeepsAsking ? -1 : 1;
  }
  count_ = pending_;
}

int16_t TransferSetup::endPage(bool sheetWaiting) {
  ++pagesDone_;
  if (pending_ == 0) return 0;
  if (!fromFeeder_ || !sheetWaiting) {
    pending_ = 0;
  } else if (count_ > 0) {
    pending_ = static_cast<int16_t>(std::max<int32_t>(count_ - pagesDone_, 0));
  } else {
    pending_ = -1;
  }
  return pending_;
}

const std::vector<uint16_t>& TransferSetup::offeredMechanisms() {
  static const std::vector<uint16_t> mechanisms{twain::TWSX_MEMORY, twain::TWSX_NATIVE,
                                                twain::TWSX_FILE};
  return mechanisms;
}

bool TransferSetup::chooseMechanism(uint16_t mechanism) {
  const std::vector<uint16_t>& offered = offeredMechanisms();
  if (std::find(offered.begin(), offered.end(), mechanism) == offered.end()) return false;
  mechanism_ = mechanism;
  return true;
}

// The format is tested before either field is written, so a refused call keeps the earlier name
// and format.
bool TransferSetup::chooseFile(const std::string& name, uint16_t format) {
  if (format != twain::TWFF_BMP) return false;
  fileFormat_ = format;
  fileName_ = name;
  return true;
}

void TransferSetup::resetFile() {
  fileName_ = kDefaultTransferFile;
  fileFormat_ = twain::TWFF_BMP;
}

void TransferSetup::announcePageSize(int32_t width, int32_t height) {
  announcedWidth_ = width;
  announcedHeight_ = height;
}

}  // namespace dunmere
