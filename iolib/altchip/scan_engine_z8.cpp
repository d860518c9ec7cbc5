// The scan engine of the alternate controller.
#include "iolib/altchip/scan_engine_z8.h"

namespace ostrel {

ScanEngineZ8::ScanEngineZ8() = default;
ScanEngineZ8::~ScanEngineZ8() = default;

int32_t ScanEngineZ8::EngineCalibrate() { return 0; }
void ScanEngineZ8::StopFeedDelayed() {}
void ScanEngineZ8::Park(int32_t) {}
int32_t ScanEngineZ8::PaperPresent() { return 1; }
int32_t ScanEngineZ8::ButtonPressed() { return 1; }
void ScanEngineZ8::FeedForwardStart() {}
void ScanEngineZ8::FeedBackwardStart() {}
int32_t ScanEngineZ8::MoveFinished() { return 1; }
void ScanEngineZ8::Placeholder() {}
void ScanEngineZ8::FeedOn() {}
void ScanEngineZ8::FeedFor(uint32_t) {}
void ScanEngineZ8::CleanMotion() {}
void ScanEngineZ8::Stop() {}
void ScanEngineZ8::FeedBackFor(uint32_t) {}
void ScanEngineZ8::LoadRegisters() {}
void ScanEngineZ8::LoadRegistersAlt() {}
uint16_t ScanEngineZ8::ReadBlock(uint8_t*, uint16_t lines, const quen::ScanParams*, uint32_t,
                                 uint32_t, int32_t) {
  return lines;
}
int32_t ScanEngineZ8::StartPage(const quen::ScanParams*, uint32_t*, uint32_t*, uint32_t) {
  return 1;
}
void ScanEngineZ8::ResetSequence() {}

}  // namespace ostrel
