// The scan engine of the register-programmed controller.
#include "iolib/engine/scan_engine_9831.h"

namespace ostrel {

ScanEngine9831::ScanEngine9831(int32_t timingFactor, int32_t fastStepSize)
    : timingFactor_(timingFactor), fastStepSize_(fastStepSize) {}

ScanEngine9831::~ScanEngine9831() = default;

int32_t ScanEngine9831::EngineCalibrate() { return 0; }
void ScanEngine9831::StopFeedDelayed() {}
void ScanEngine9831::Park(int32_t) {}
int32_t ScanEngine9831::PaperPresent() { return 0; }
int32_t ScanEngine9831::ButtonPressed() { return 0; }
void ScanEngine9831::FeedForwardStart() {}
void ScanEngine9831::FeedBackwardStart() {}
int32_t ScanEngine9831::MoveFinished() { return 0; }
void ScanEngine9831::Placeholder() {}
void ScanEngine9831::FeedOn() {}
void ScanEngine9831::FeedFor(uint32_t) {}
void ScanEngine9831::CleanMotion() {}
void ScanEngine9831::Stop() {}
void ScanEngine9831::FeedBackFor(uint32_t) {}
void ScanEngine9831::LoadRegisters() {}
void ScanEngine9831::LoadRegistersAlt() {}
uint16_t ScanEngine9831::ReadBlock(uint8_t*, uint16_t lines, const quen::ScanParams*, uint32_t,
                                   uint32_t, int32_t) {
  return lines;
}
int32_t ScanEngine9831::StartPage(const quen::ScanParams*, uint32_t*, uint32_t*, uint32_t) {
  return 0;
}
void ScanEngine9831::ResetSequence() {}
void ScanEngine9831::ReleaseUpscaleBuffer() { upscaleLine_.reset(); }

}  // namespace ostrel
