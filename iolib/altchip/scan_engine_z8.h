// The scan engine of the alternate controller: window, front end and exposure set by command,
// 8-bit gray data read from the pipe and corrected in software with its own dark and white line.
#pragma once

#include <cstdint>

#include "iolib/engine/scan_engine.h"

namespace ostrel {

class ScanEngineZ8 : public ScanEngine {
 public:
  ScanEngineZ8();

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
  void Stop() override;
  void FeedBackFor(uint32_t milliseconds) override;
  void LoadRegisters() override;
  void LoadRegistersAlt() override;
  uint16_t ReadBlock(uint8_t* destination, uint16_t lines, const quen::ScanParams* params,
                     uint32_t width, uint32_t height, int32_t recompute) override;
  int32_t StartPage(const quen::ScanParams* params, uint32_t* width, uint32_t* height,
                    uint32_t sensorWidth) override;
  ~ScanEngineZ8() override;
  void ResetSequence() override;
};

}  // namespace ostrel
