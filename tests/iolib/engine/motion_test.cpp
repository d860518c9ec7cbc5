// The motor operations as a user sees them on the virtual scanner: where the sheet ends up
// after a feed-on nudge, a counted step and a cleaning run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"

namespace ostrel {
namespace {

class Motion : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("quen-engine-motion-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    ::setenv("QUEN_SYSTEM_ROOT", root_.c_str(), 1);
    ASSERT_TRUE(scanner().enable("QuenScan M3"));
    ASSERT_EQ(IO_HasScanner("QuenScan M3"), 1);
  }
  void TearDown() override {
    OstrelLibrary::instance().tearDownGraph();
    scanner().disable();
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  static sim::VirtualScanner& scanner() { return sim::VirtualScanner::instance(); }
  // Motor steps per inch of paper travel.
  static double stepsPerInch() {
    return 4.0 * OstrelLibrary::instance().graph().model->timingFactor();
  }

 private:
  std::filesystem::path root_;
};

TEST_F(Motion, FeedOnNudgesTheInsertedSheetForwardAndStops) {
  scanner().insertSheet(sim::Sheet::sampleCard());
  const double before = scanner().sheetPositionInches();
  IO_FeedOn();
  const double after = scanner().sheetPositionInches();
  // A short feed (200 ms): the card moves in and stays in the feeder.
  EXPECT_GT(after, before);
  EXPECT_TRUE(scanner().sheetInFeeder());
  EXPECT_EQ(IO_IsPaperOn(), 1);
  // The motor was stopped: the sheet no longer moves.
  EXPECT_DOUBLE_EQ(scanner().sheetPositionInches(), after);
}

TEST_F(Motion, StepsMoveTheSheetByTheCountInEitherDirection) {
  scanner().insertSheet(sim::Sheet::sampleCard());
  struct Case {
    int32_t steps;
    double inches;
  };
  const int32_t fastStep = 600;
  const auto quarterInch = static_cast<int32_t>(stepsPerInch() / 4);
  const auto tenthInch = static_cast<int32_t>(stepsPerInch() / 10);
  for (const Case& c : {Case{quarterInch, 0.25}, Case{-tenthInch, -0.1}, Case{0, 0.0}}) {
    SCOPED_TRACE(c.steps);
    const double before = scanner().sheetPositionInches();
    IO_Step(c.steps, fastStep);
    EXPECT_NEAR(scanner().sheetPositionInches() - before, c.inches, 1.0 / stepsPerInch());
  }
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

TEST_F(Motion, CleaningRunsTheSheetBackAndForthThenFeedsItOut) {
  scanner().insertSheet(sim::Sheet::cleaningSheet());
  ASSERT_EQ(IO_Clean(), 1);
  EXPECT_FALSE(scanner().sheetInFeeder());
  EXPECT_EQ(scanner().ejectedSheets(), 1);
  // Without a sheet there is nothing to clean with.
  EXPECT_EQ(IO_Clean(), 0);
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

}  // namespace
}  // namespace ostrel
