// The scan engine interface: controller programming for a page, image-block reading and the
// motor, sensor and button primitives. One engine per device graph, chosen by the model.
#pragma once

#include <cstdint>

#include "common/scan_params.h"

namespace ostrel {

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
  // Reads `lines` lines into `destination` assembled for delivery; returns `lines`. Only the
  // destination, the line count and the width are used; the stored parameters apply.
  virtual uint16_t ReadBlock(uint8_t* destination, uint16_t lines,
                             const quen::ScanParams* params, uint32_t width, uint32_t height,
                             int32_t recompute) = 0;
  // Programs the controller for a page and starts it; 1 when started.
  [[nodiscard]] virtual int32_t StartPage(const quen::ScanParams* params, uint32_t* width,
                                          uint32_t* height, uint32_t sensorWidth) = 0;
  virtual ~ScanEngine();
  virtual void ResetSequence() = 0;

  // Releases the page's upscale line buffer (the facade's page end). Not in the controller
  // family's table; engines without such a buffer keep this.
  virtual void ReleaseUpscaleBuffer() {}
};

}  // namespace ostrel
