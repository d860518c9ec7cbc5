// The scan engine of the alternate controller: window, front end and exposure set by command,
// 8-bit gray data read from the pipe and corrected in software with its own dark and white line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iolib/engine/scan_engine.h"

namespace ostrel {

namespace zt {
class Z8Family;
}  // namespace zt

class ScanEngineZ8 : public ScanEngine {
 public:
  // Pixels across and lines of a calibration capture, at 600 dpi.
  static constexpr uint32_t kCalibrationWidth = 1344;
  static constexpr uint32_t kCalibrationLines = 512;
  // Sensor pixel under the left edge of the scan area: a page window starts here plus the
  // frame's left edge.
  static constexpr uint16_t kPageStartOffset = 10;

  // The family outlives the engine.
  explicit ScanEngineZ8(zt::Z8Family& family);

  // Dark line (lamp off), then white line (lamp on), each the mean of 512 captured lines,
  // stored in "\ZT_Z8.oft" and "\ZT_Z8.gan" in the Windows directory with diagnostic lists
  // beside them. 1 when both are stored; 0 without a device, when a capture fails (nothing is
  // replaced then) or a file cannot be written (after a message box).
  int32_t EngineCalibrate() override;
  void StopFeedDelayed() override;
  void Park(int32_t flag) override;
  int32_t PaperPresent() override;
  int32_t ButtonPressed() override;
  void FeedForwardStart() override;
  void FeedBackwardStart() override;
  int32_t MoveFinished() override;
  void Placeholder() override;
  void FeedOn() override;
  void FeedFor(uint32_t milliseconds) override;
  void CleanMotion() override;
  // Ends the controller's scan.
  void Stop() override;
  void FeedBackFor(uint32_t milliseconds) override;
  void LoadRegisters() override;
  void LoadRegistersAlt() override;
  // Reads `lines` window lines, corrects every pixel with the dark and white line and writes
  // the block reversed (last pixel first) in the page's scan mode: 8-bit gray; line art, one
  // bit per pixel (set for a level of 128 and above, first pixel in the highest bit); colour,
  // the gray level in all three channels, for a host that asks for colour all the same.
  // `lines` on success; 0 when the read fails or comes short, or when `width` (nonzero) is
  // narrower than the window line.
  uint16_t ReadBlock(uint8_t* destination, uint16_t lines, const quen::ScanParams* params,
                     uint32_t width, uint32_t height, int32_t recompute) override;
  // Programs the window for the page frame at the page resolution, starts the scan, waits for
  // the controller and loads the calibration files, giving each delivered pixel the mean
  // calibration of the sensor pixels it covers. Width and height get the window's line
  // width and line count. 1 when the page runs; 0 for a frame the controller cannot take, a
  // command the controller refuses, or a controller that does not get ready.
  int32_t StartPage(const quen::ScanParams* params, uint32_t* width, uint32_t* height,
                    uint32_t sensorWidth) override;
  ~ScanEngineZ8() override;
  void ResetSequence() override;
  // The controller has no paper sensor: PaperPresent answers 1 always.
  [[nodiscard]] bool sensesPaper() const override { return false; }
  // Its sensor reads gray only.
  [[nodiscard]] bool scansColour() const override { return false; }
  // Both calibration files of a whole calibration line: valid; neither: missing; anything
  // else (one alone, a short or long file): damaged; a file that cannot be read: unreadable.
  [[nodiscard]] CalibrationVerdict storedCalibration() const override;

  // Files of the calibration, as platform paths.
  [[nodiscard]] static std::string darkFilePath();
  [[nodiscard]] static std::string whiteFilePath();

 private:
  // Captures `count` lines of the calibration window and averages them per pixel into `line`
  // (kCalibrationWidth entries). False when the controller does not deliver them.
  bool captureLine(std::vector<uint8_t>& line, bool lampOn, uint32_t count);
  // Front end, exposure, start and ready wait; false when any of them fails.
  bool startWindowScan();

  zt::Z8Family& family_;
};

}  // namespace ostrel
