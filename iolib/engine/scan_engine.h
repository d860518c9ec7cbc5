// The scan engine interface: controller programming for a page, image-block reading and the
// motor, sensor and button primitives. One engine per device graph, chosen by the model.
#pragma once

#include <cstdint>

#include "common/scan_params.h"
#include "iolib/calibration/calibration_check.h"

namespace ostrel {

// What a page start or a block read answers instead of lines when the page cannot go on (16
// bits, as IO_GetImageBlock passes them). 0 is a device that failed or went away.
inline constexpr int16_t kBlockDeviceFault = 0;
inline constexpr int16_t kBlockSheetEndedEarly = -3;  // the sheet left before it could have
inline constexpr int16_t kBlockDoubleFeed = -4;       // a second sheet came in during the page
inline constexpr int16_t kBlockPageEnded = -5;        // the page ended with its sheet
inline constexpr int16_t kBlockPaperJam = -6;         // the sheet stopped moving
inline constexpr int16_t kBlockBusy = -8;             // another program holds the scanner
// IO_StartScanPage's answer for a scanner that another program holds.
inline constexpr int32_t kStartPageBusy = -8;

class ScanEngine {
 public:
  ScanEngine() = default;
  ScanEngine(const ScanEngine&) = delete;
  ScanEngine& operator=(const ScanEngine&) = delete;

  // The operations are declared in the controller family's slot order, the destructor
  // included.
  [[nodiscard]] virtual int32_t EngineCalibrate() = 0;
  virtual void StopFeedDelayed() = 0;
  virtual void Park(int32_t flag) = 0;
  // 1 paper present, 0 absent, 3 status unreadable.
  [[nodiscard]] virtual int32_t PaperPresent() = 0;
  // 1 pressed, 0 not pressed or status unreadable.
  [[nodiscard]] virtual int32_t ButtonPressed() = 0;
  virtual void FeedForwardStart() = 0;
  virtual void FeedBackwardStart() = 0;
  // 1 when the controller reports the move finished.
  [[nodiscard]] virtual int32_t MoveFinished() = 0;
  virtual void Placeholder() = 0;
  virtual void FeedOn() = 0;
  virtual void FeedFor(uint32_t milliseconds) = 0;
  virtual void CleanMotion() = 0;
  virtual void Stop() = 0;
  virtual void FeedBackFor(uint32_t milliseconds) = 0;
  virtual void LoadRegisters() = 0;
  virtual void LoadRegistersAlt() = 0;
  // Reads `lines` lines into `destination` assembled for delivery; returns `lines`, or one of
  // the kBlock answers when the page cannot go on (every later block of the page gives the
  // same). Only the destination, the line count and the width are used; the stored parameters
  // apply.
  virtual uint16_t ReadBlock(uint8_t* destination, uint16_t lines, const quen::ScanParams* params,
                             uint32_t width, uint32_t height, int32_t recompute) = 0;
  // Programs the controller for a page and starts it; 1 when started, 0 when the scanner
  // failed or went away, kStartPageBusy when another program holds it.
  [[nodiscard]] virtual int32_t StartPage(const quen::ScanParams* params, uint32_t* width,
                                          uint32_t* height, uint32_t sensorWidth) = 0;
  virtual ~ScanEngine();
  virtual void ResetSequence() = 0;

  // Releases the page's upscale line buffer (the facade's page end). Not in the controller
  // family's table; engines without such a buffer keep this.
  virtual void ReleaseUpscaleBuffer() {}
  // True when the last page ended because its sheet jammed: the feed that follows a page must
  // not drive the rollers against it.
  [[nodiscard]] virtual bool pageJammed() const { return false; }
  // How far the trailing edge of the page's sheet had gone past the entry's paper sensor when
  // its last lines were read (a lower bound), or below 0 when that is not known: the sheet was
  // still over the sensor, no page ran, or the paper moved since. Feeding out the sheet uses it
  // once and forgets it; forgetSheetPosition does that for any other movement.
  [[nodiscard]] virtual double sheetPastEntryInches() const { return -1; }
  virtual void forgetSheetPosition() {}
  // The speed of a feed, in inches per second; 0 when the engine cannot tell. A step written
  // outside the engine (the facade's Step) sets the feed's pace too and is told here.
  [[nodiscard]] virtual double feedInchesPerSecond() const { return 0; }
  virtual void noteFastStep(int32_t) {}
  // Stops a feed at once (the delayed stop waits first).
  virtual void StopFeed() { StopFeedDelayed(); }
  // False for a scanner without a paper sensor, whose PaperPresent answers 1 whatever is in
  // it: there is nothing to watch a sheet leave by, so a feed cannot tell a jam from a sheet
  // that went out and is not waited on.
  [[nodiscard]] virtual bool sensesPaper() const { return true; }
  // False for a scanner whose sensor reads gray only.
  [[nodiscard]] virtual bool scansColour() const { return true; }
  // For an engine that calibrates itself (EngineCalibrate) and keeps the result in files of
  // its own: whether they can be used. The others' calibration engine tells instead.
  [[nodiscard]] virtual CalibrationVerdict storedCalibration() const {
    return {CalibrationState::Missing, "the scan engine keeps no calibration"};
  }
};

}  // namespace ostrel
