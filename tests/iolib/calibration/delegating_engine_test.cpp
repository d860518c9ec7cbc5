// The alternate controller's calibration engine hands the scan engine's own result back as it is.
#include "iolib/calibration/delegating_engine.h"

#include <gtest/gtest.h>

#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/engine/scan_engine.h"

namespace ostrel {
namespace {

class CalibratingScanEngine : public ScanEngine {
 public:
  explicit CalibratingScanEngine(int32_t result) : result_(result) {}
  int32_t EngineCalibrate() override {
    ++calls;
    return result_;
  }
  void StopFeedDelayed() override {}
  void Park(int32_t) override {}
  int32_t PaperPresent() override { return 0; }
  int32_t ButtonPressed() override { return 0; }
  void FeedForwardStart() override {}
  void FeedBackwardStart() override {}
  int32_t MoveFinished() override { return 1; }
  void Placeholder() override {}
  void FeedOn() override {}
  void FeedFor(uint32_t) override {}
  void CleanMotion() override {}
  void Stop() override {}
  void FeedBackFor(uint32_t) override {}
  void LoadRegisters() override {}
  void LoadRegistersAlt() override {}
  // Reports all requested lines as read and leaves the buffer untouched.
  uint16_t ReadBlock(uint8_t*, uint16_t lines, const quen::ScanParams*, uint32_t, uint32_t,
                     int32_t) override {
    return lines;
  }
  int32_t StartPage(const quen::ScanParams*, uint32_t*, uint32_t*, uint32_t) override { return 0; }
  void ResetSequence() override {}
  int calls = 0;

 private:
  int32_t result_;
};

TEST(DelegatingEngine, ReturnsTheScanEnginesResultUnchanged) {
  // The graph is shared through the library instance, and each stub below lives for one loop pass
  // only, so the old pointer has to go back at the end.
  ScanEngine* const saved = OstrelLibrary::instance().graph().scanEngine;
  // 7 is the telling case: an engine that reduced the result to success or failure would return 1
  // or 0 instead.
  for (int32_t result : {1, 0, 7}) {
    CalibratingScanEngine scanEngine(result);
    OstrelLibrary::instance().graph().scanEngine = &scanEngine;
    DelegatingEngine engine(OstrelLibrary::instance().context());
    EXPECT_EQ(engine.Calibrate(), result);
    EXPECT_EQ(scanEngine.calls, 1);
  }
  // With no scan engine in the graph, Calibrate must return 0 and not follow the null pointer.
  OstrelLibrary::instance().graph().scanEngine = nullptr;
  EXPECT_EQ(DelegatingEngine(OstrelLibrary::instance().context()).Calibrate(), 0);
  // Reached even after a failed check, because EXPECT, unlike ASSERT, does not leave the test.
  OstrelLibrary::instance().graph().scanEngine = saved;
}

}  // namespace
}  // namespace ostrel
