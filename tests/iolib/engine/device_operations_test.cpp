// The facade's own device procedures: stepping, LEDs, page end, paper sensor and button,
// feeding, the calibration-file check, the hardware check with its streaming mode, the tone
// table and the self-driven scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine_test_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/scanner_model.h"
#include "iolib/engine/scanner_device.h"
#include "platform/clock.h"
#include "platform/global_memory.h"
#include "platform/message_box.h"
#include "platform/windows.h"

namespace ostrel {
namespace {

using engine_test::EngineGraph;
using engine_test::Event;
using engine_test::write;
using Events = std::vector<Event>;
using Bytes = std::vector<uint8_t>;

TEST(DeviceOperations, StepWritesTimingCountAndDirection) {
  EngineGraph g("QuenScan M3");
  g.log.clear();
  g.device().Step(-100, 600);
  EXPECT_EQ(g.log, (Events{write(72, 2), write(73, 88), write(74, 0), write(75, 100), write(76, 0),
                           write(77, 100), write(7, 6)}));
  g.log.clear();
  g.device().Step(300, 0x1234);
  EXPECT_EQ(g.log, (Events{write(72, 0x12), write(73, 0x34), write(74, 1), write(75, 44),
                           write(76, 1), write(77, 44), write(7, 5)}));
  g.log.clear();
  g.transport.setConnected(false);
  g.device().Step(10, 600);
  EXPECT_TRUE(g.log.empty());
}

TEST(DeviceOperations, LedSwitchesAndPageEnd) {
  EngineGraph g("QuenScan M3");
  const struct {
    int first, second;
    uint8_t reg90, reg91;
  } cases[] = {{1, 0, 150, 1}, {0, 1, 22, 9}, {1, 1, 150, 9}, {2, 2, 22, 1}};
  for (const auto& c : cases) {
    g.log.clear();
    g.device().SetLED(c.first, c.second);
    EXPECT_EQ(g.log, (Events{write(90, c.reg90), write(91, c.reg91)}));
  }
  g.log.clear();
  g.device().EndScanPage();
  EXPECT_EQ(g.log, (Events{write(90, 150), write(91, 9)}));
  g.log.clear();
  g.device().EndScan();
  EXPECT_EQ(g.log, (Events{write(7, 0), write(41, 0),
                           Event{Event::Kind::ResetPulse, 0, false, {}, 0, 0}}));
}

TEST(DeviceOperations, PaperSensorFollowsThePolarityAndReportsUnreadableStatus) {
  struct Case {
    int16_t polarity;
    uint8_t status;
    bool readable, connected;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 0x00, true, true, 1}, {0, 0x01, true, true, 0},  {1, 0x01, true, true, 1},
      {1, 0xFE, true, true, 0}, {0, 0x00, false, true, 3}, {0, 0x00, true, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "polarity " << c.polarity << " status " << int(c.status));
    EngineGraph g("QuenScan M3", {}, c.polarity);
    g.transport.statusByte = c.status;
    g.transport.readsSucceed = c.readable;
    g.transport.setConnected(c.connected);
    EXPECT_EQ(g.device().IsPaperOn(), c.expected);
  }
}

TEST(DeviceOperations, ButtonIsBitFourOfTheStatus) {
  EngineGraph g("QuenScan M3");
  g.transport.statusByte = 0x10;
  EXPECT_EQ(g.device().IsButtonOn(), 1);
  g.transport.statusByte = 0xEF;
  EXPECT_EQ(g.device().IsButtonOn(), 0);
  g.transport.statusByte = 0x10;
  g.transport.readsSucceed = false;
  EXPECT_EQ(g.device().IsButtonOn(), 0);
  EXPECT_EQ(g.log.back(), engine_test::read(2, 1));
}

TEST(DeviceOperations, FeedPageRunsUntilThePaperHasLeft) {
  EngineGraph g("QuenScan M3");
  g.transport.statusByte = 0x01;  // sensor bit set: no paper (polarity 0)
  g.log.clear();
  EXPECT_EQ(g.device().FeedPage(), 1);
  // The sensor is clear at once, and no page says how far the sheet has gone since: it is
  // watched for a second sheet behind it while the rollers take it from the entry out of the
  // exit (0.85 inch and a margin of 0.1 at 1.69 inch/s: 561 ms in 20 ms polls), and the stop
  // follows the last poll at once.
  Events fedOut{write(69, 0x13), write(7, 1)};
  fedOut.insert(fedOut.end(), 1 + 29, engine_test::read(2, 1));
  fedOut.push_back(write(7, 0));
  EXPECT_EQ(g.log, fedOut);
  // Paper over the sensor again during that watch: a double feed, and the rollers stop.
  g.transport.statusSequence = {0x01, 0x01, 0x00};
  g.log.clear();
  EXPECT_EQ(g.device().FeedPage(), kFeedDoubleFeed);
  ASSERT_EQ(g.log.size(), 8u);  // the stop, the lamp off and the reset pulse at the end
  EXPECT_EQ(g.log[4], engine_test::read(2, 1));
  EXPECT_EQ(g.log[5], write(7, 0));
  g.transport.statusSequence.clear();
  g.transport.setConnected(false);
  EXPECT_EQ(g.device().FeedPage(), kFeedDeviceFault);
  // A sheet that never leaves the entry is stuck: the feed gives up after its polls (in
  // virtual time: the polls' sleeps take none).
  g.transport.setConnected(true);
  g.transport.statusByte = 0x00;
  platform::setVirtualClock(true);
  const uint64_t start = platform::monotonicMilliseconds();
  EXPECT_EQ(g.device().FeedPage(), 0);
  EXPECT_GE(platform::monotonicMilliseconds() - start, 10000u);
  platform::setVirtualClock(false);
}

TEST(DeviceOperations, FeedBackAndCleanNeedAMoveOrASheet) {
  EngineGraph g("QuenScan M3");
  g.transport.statusByte = 0x01;  // motor idle, no paper
  g.log.clear();
  EXPECT_EQ(g.device().FeedBack(), 1);  // already finished: nothing moves
  EXPECT_EQ(g.log, (Events{engine_test::read(2, 1)}));
  g.transport.statusByte = 0x81;  // motor moving throughout
  g.log.clear();
  EXPECT_EQ(g.device().FeedBack(), 1);
  EXPECT_EQ(g.log[1], write(69, 0x13));
  EXPECT_EQ(g.log[2], write(7, 2));
  EXPECT_EQ(g.log.size(), 3u + 100000u + 1u);
  EXPECT_EQ(g.log.back(), write(7, 0));
  // No sheet: no cleaning.
  g.transport.statusByte = 0x01;
  g.log.clear();
  EXPECT_EQ(g.device().Clean(), 0);
  EXPECT_EQ(g.log, (Events{engine_test::read(2, 1)}));
}

TEST(DeviceOperations, CalibrationIsNeededWithoutAFullDarkShadingFile) {
  EngineGraph g("QuenScan M3");
  const std::string path = g.model().dataFolder() + "PixOff6.dat";
  EXPECT_EQ(g.device().IsCalibrationNeeded(), 1);
  std::ofstream(path, std::ios::binary) << std::string(99, 'x');
  EXPECT_EQ(g.device().IsCalibrationNeeded(), 1);
  std::ofstream(path, std::ios::binary) << std::string(100, 'x');
  EXPECT_EQ(g.device().IsCalibrationNeeded(), 0);
}

TEST(DeviceOperations, CalibrationModeSelectsTheResolutionSet) {
  // A 600-dpi table on a model calibrated at both resolutions: the store still holds the
  // previous page when IO_StartScan runs.
  EngineGraph g("QuenScan M3", [](ModelRow& row) { row.calibrationMode = kCalibrationModeBoth; });
  uint32_t w = 0, h = 0;
  const auto low = engine_test::pageRecord(1, 300);
  g.device().GetPageDimension(&low, &w, &h);
  g.device().StartScan();
  EXPECT_EQ(g.table().opticalResolution(), 300);
  const auto high = engine_test::pageRecord(1, 600);
  g.device().GetPageDimension(&high, &w, &h);
  g.device().StartScan();
  EXPECT_EQ(g.table().opticalResolution(), 600);
  EXPECT_EQ(g.log.back(), engine_test::calibDataCall());
}

TEST(DeviceOperations, HardwareCheckStreamsUntilALeftClick) {
  EngineGraph g("QuenScan M3");
  char name[8], interfaceType[4], attach[4], major[4], minor[4];
  int16_t a = 5, b = 5, c = 5;
  g.log.clear();
  EXPECT_EQ(g.device().HardwareCheck(name, interfaceType, attach, major, minor, &a, &b, &c), 1);
  EXPECT_STREQ(name, "Release");
  EXPECT_STREQ(interfaceType, "USB");
  EXPECT_STREQ(attach, "---");
  EXPECT_STREQ(major, "1");
  EXPECT_STREQ(minor, "0");
  EXPECT_EQ(a + b + c, 0);
  EXPECT_EQ(g.log, (Events{engine_test::read(1, 1)}));

  // Streaming: two other messages are consumed with a read each, the click ends it.
  g.settings().writeInt(kSectionTest, kKeyLR, 1);
  ASSERT_TRUE(platform::postMessage(nullptr, platform::kMsgUser, 0, 0));
  ASSERT_TRUE(platform::postMessage(nullptr, platform::kMsgMouseMove, 0, 0));
  ASSERT_TRUE(platform::postMessage(nullptr, platform::kMsgLButtonDown, 0, 0));
  g.log.clear();
  EXPECT_EQ(g.device().HardwareCheck(name, interfaceType, attach, major, minor, &a, &b, &c), 1);
  const Events expected = {
      engine_test::read(1, 1),     write(41, 3), write(7, 3), engine_test::read(0, 60000),
      engine_test::read(0, 60000), write(7, 0),  write(7, 0), write(41, 0)};
  EXPECT_EQ(g.log, expected);

  // A scanner that stops answering ends the stream without a click.
  g.transport.readsSucceed = false;
  g.log.clear();
  EXPECT_EQ(g.device().HardwareCheck(name, interfaceType, attach, major, minor, &a, &b, &c), 1);
  EXPECT_EQ(g.log.back(), write(41, 0));
}

uint8_t tone(ScannerDevice& device, int i, int16_t brightness, int16_t contrast, int16_t gamma,
             int16_t highlight, int16_t shadow) {
  uint8_t table[256];
  device.AdjustChannelValue(table, brightness, contrast, gamma, highlight, shadow);
  return table[i];
}

TEST(DeviceOperations, ToneTable) {
  EngineGraph g("QuenScan M3");
  uint8_t table[256];
  g.device().AdjustChannelValue(table, 0, 0, 10, 255, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
  // Shadow above highlight: highlight becomes 201, so the table is a step at 201.
  g.device().AdjustChannelValue(table, 0, 0, 10, 100, 200);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i <= 200 ? 0 : 255) << i;
  // Worked by hand: gamma 2.0 (exponent 0.5), +15 brightness, contrast +25 %.
  EXPECT_EQ(tone(g.device(), 0, 50, 100, 20, 255, 0), 18);
  EXPECT_EQ(tone(g.device(), 64, 50, 100, 20, 255, 0), 178);
  EXPECT_EQ(tone(g.device(), 100, 50, 100, 20, 255, 0), 218);
  // Gamma 0.5 (exponent 2), -9 brightness, contrast -10 %, range 20..200.
  EXPECT_EQ(tone(g.device(), 100, -30, -40, 5, 200, 20), 9);
  EXPECT_EQ(tone(g.device(), 128, -30, -40, 5, 200, 20), 42);
  // Out-of-range arguments are clamped; a zero or negative gamma gives a table, not a fault.
  EXPECT_EQ(tone(g.device(), 10, 500, 0, 10, 255, 0), tone(g.device(), 10, 100, 0, 10, 255, 0));
  g.device().AdjustChannelValue(table, 0, 0, 0, 255, 0);
  g.device().AdjustChannelValue(table, 0, 0, -10, 255, 0);
  EXPECT_EQ(table[0], 255);
}

// Receiver of the self-driven scan's blocks.
struct Received {
  std::vector<int32_t> lines;
  std::vector<Bytes> blocks;
  bool abortAfterFirst = false;
};
Received* gReceived = nullptr;

int32_t receiveBlock(void* handle, int32_t lines, int32_t one) {
  EXPECT_EQ(one, 1);
  gReceived->lines.push_back(lines);
  const auto* data = static_cast<const uint8_t*>(platform::globalLock(handle));
  gReceived->blocks.emplace_back(data, data + platform::globalSize(handle));
  platform::globalUnlock(handle);
  if (gReceived->abortAfterFirst) OstrelLibrary::instance().graph().device->AbortScan();
  return 0;
}

class RecordingResponder : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    boxes.push_back(request.caption + ": " + request.text);
    return platform::MessageBoxAnswer::Ok;
  }
  std::vector<std::string> boxes;
};

TEST(SelfDrivenScan, BlocksArriveTopDownWithAShortLastBlockAtItsEnd) {
  EngineGraph g("QuenScan M3");
  // The card covers the paper sensor throughout (so the feed gives up after its polls, which
  // take no time on the virtual clock).
  g.transport.statusByte = 0x00;
  platform::setVirtualClock(true);
  // 25 lines of 8 gray pixels at 100 dpi; raw line k carries the value k + 1.
  for (int k = 0; k < 25; ++k) {
    Bytes line(10, 0xEE);  // 8 pixels and the trailer
    std::fill_n(line.begin(), 8, static_cast<uint8_t>(k + 1));
    g.transport.imageData.insert(g.transport.imageData.end(), line.begin(), line.end());
  }
  Received received;
  gReceived = &received;
  g.device().Scan(1, 100, 25, 10, receiveBlock, 0, 25, 0, 8);
  ASSERT_EQ(received.lines, (std::vector<int32_t>{10, 10, 5}));
  for (const auto& block : received.blocks) ASSERT_EQ(block.size(), 80u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(received.blocks[0][i * 8], i + 1);
    EXPECT_EQ(received.blocks[1][i * 8], i + 11);
  }
  for (int i = 5; i < 10; ++i) EXPECT_EQ(received.blocks[2][i * 8], i + 16) << i;
  // The page is ended, the scan stopped and the sheet fed out.
  EXPECT_NE(std::find(g.log.begin(), g.log.end(), write(69, 0x13)), g.log.end());
  EXPECT_EQ(g.log.back(), write(7, 0));
  platform::setVirtualClock(false);
  gReceived = nullptr;
}

TEST(SelfDrivenScan, AbortFromTheCallbackStopsBeforeTheNextBlock) {
  EngineGraph g("QuenScan M3");
  g.transport.statusByte = 0x00;  // the card over the sensor
  platform::setVirtualClock(true);
  Received received;
  received.abortAfterFirst = true;
  gReceived = &received;
  g.device().Scan(4, 100, 30, 10, receiveBlock, 0, 30, 0, 8);
  platform::setVirtualClock(false);
  EXPECT_EQ(received.lines, (std::vector<int32_t>{10}));
  gReceived = nullptr;
}

TEST(SelfDrivenScan, WrongModeShowsTheWarningAndReadsNothing) {
  EngineGraph g("QuenScan M3");
  RecordingResponder responder;
  platform::MessageBoxResponder* previous = platform::setMessageBoxResponder(&responder);
  Received received;
  gReceived = &received;
  g.log.clear();
  g.device().Scan(5, 100, 30, 10, receiveBlock, 0, 30, 0, 8);
  platform::setMessageBoxResponder(previous);
  EXPECT_TRUE(received.lines.empty());
  EXPECT_EQ(responder.boxes, (std::vector<std::string>{"warning: scan mode is wrong"}));
  for (const auto& e : g.log) EXPECT_FALSE(e.kind == Event::Kind::Read && e.reg == 0);
  gReceived = nullptr;
}

TEST(SelfDrivenScan, NoLinesPerBlockEndsTheScan) {
  EngineGraph g("QuenScan M3");
  g.transport.statusByte = 0x01;
  Received received;
  gReceived = &received;
  g.device().Scan(1, 100, 30, 0, receiveBlock, 0, 30, 0, 8);
  EXPECT_TRUE(received.lines.empty());
  gReceived = nullptr;
}

}  // namespace
}  // namespace ostrel
