// What the host negotiated for the transfers of a session: how many pages it asked for and how
// many are still pending, the transfer mechanism, whether progress is shown, the file of a file
// transfer, and the page size announced when the source was enabled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/twain.h"

namespace dunmere {

inline constexpr const char* kDefaultTransferFile = "TWAIN.BMP";

class TransferSetup {
 public:
  // The mechanism every host may assume without negotiating one.
  static constexpr uint16_t kDefaultMechanism = twain::TWSX_NATIVE;

  // What an open starts from: as many pages as there are, by native transfer.
  void resetForOpen();

  // CAP_XFERCOUNT; -1 asks for every page the scanner has.
  [[nodiscard]] int32_t count() const { return count_; }
  // The count the host asks for is also the number of pages pending.
  void askForPages(int16_t count);
  void resetCount() { count_ = -1; }
  // At enable: from a sheet feeder as many pages as the host asked for (-1: as many as the
  // feeder holds), or when more can follow for a host that keeps asking; else one.
  void announcePages(bool fromFeeder, bool hostKeepsAsking);

  [[nodiscard]] int16_t pending() const { return pending_; }
  // The state after the host ended a transfer: 6 while pages are pending, 5 when none are.
  [[nodiscard]] uint16_t stateAfterTransfer() const { return pending_ != 0 ? 6 : 5; }
  // The host ended a page (MSG_ENDXFER). Pages stay pending while a sheet waits in the feeder
  // (sheetWaiting) and the host's count is not yet reached: -1 when it asked for all, else the
  // pages still to come. 0 ends the batch. Answers the pages still pending.
  int16_t endPage(bool sheetWaiting);
  // The host or the user stopped: no further pages.
  void cancelPages() { pending_ = 0; }

  [[nodiscard]] uint16_t mechanism() const { return mechanism_; }
  // The mechanisms the source offers, in the order it lists them.
  [[nodiscard]] static const std::vector<uint16_t>& offeredMechanisms();
  // Only a mechanism the source offers can become the current one: false for another.
  [[nodiscard]] bool chooseMechanism(uint16_t mechanism);
  void resetMechanism() { mechanism_ = kDefaultMechanism; }

  // CAP_INDICATORS as the host set it; any value but 0 shows the progress of a page.
  [[nodiscard]] int32_t indicators() const { return indicators_; }
  [[nodiscard]] bool showsProgress() const { return indicators_ != 0; }
  void setIndicators(uint16_t indicators) { indicators_ = indicators; }
  void resetIndicators() { indicators_ = 1; }

  [[nodiscard]] const std::string& fileName() const { return fileName_; }
  [[nodiscard]] uint16_t fileFormat() const { return fileFormat_; }
  // The file of a file transfer; the source writes BMP only, so false for another format.
  [[nodiscard]] bool chooseFile(const std::string& name, uint16_t format);
  void resetFile();

  // The page size in pixels told at enable, which DAT_IMAGEINFO reports.
  void announcePageSize(int32_t width, int32_t height);
  [[nodiscard]] int32_t announcedWidth() const { return announcedWidth_; }
  [[nodiscard]] int32_t announcedHeight() const { return announcedHeight_; }

 private:
  int16_t pending_ = -1;
  int32_t count_ = -1;
  // Pages ended since the source was enabled.
  int32_t pagesDone_ = 0;
  bool fromFeeder_ = false;
  uint16_t mechanism_ = kDefaultMechanism;
  int32_t indicators_ = 1;
  std::string fileName_ = kDefaultTransferFile;
  uint16_t fileFormat_ = twain::TWFF_BMP;
  int32_t announcedWidth_ = 0;
  int32_t announcedHeight_ = 0;
};

}  // namespace dunmere
