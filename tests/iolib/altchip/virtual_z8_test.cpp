// The virtual ZT Z8 controller itself: firmware gate, window checks, physics of its 8-bit gray
// data and determinism by seed.
#include "sim/z8/virtual_z8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "sim/virtual_scanner.h"
#include "sim/z8/z8_controller.h"

namespace sim::z8 {
namespace {

// Feeds hand-built packets straight to the simulated controller, without the library's command
// set, and checks its status replies and image bytes. The two builders make the requests; the
// fixture boots the firmware and wraps a scan as window, start, read and end. That order matters,
// since the controller refuses a start without a window and a new window during a scan. The later
// tests use the shared VirtualZ8 instance, whose state outlives a test, so they set it up
// themselves and leave it switched off.
Packet packet(uint8_t code, std::initializer_list<uint8_t> parameters = {}) {
  Packet p{};
  p[0] = code;
  p[1] = 1;
  std::size_t i = 2;
  // Parameters start at byte 2 and the rest of the packet stays zero. No bound is checked, so at
  // most 62 fit.
  for (uint8_t b : parameters) p[i++] = b;
  return p;
}

// An 8-bit gray window: start, pixels, lines at a resolution, lamp on or off.
Packet window(uint16_t start, uint16_t pixels, uint16_t lines, uint16_t dpi, uint16_t outPixels,
              uint16_t outLines, bool lampOff, uint16_t mode = 0xE083) {
  Packet p = packet(0x20);
  // Writes a 16-bit field low byte first, as the controller expects.
  auto put = [&](std::size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(4, lines);
  put(6, start);
  put(8, pixels);
  put(10, mode);
  put(12, dpi);
  // Integer division drops any remainder: 2560 gives 40, but 1200 gives 18.
  put(14, outPixels / 64);
  put(16, outPixels);
  put(18, outLines);
  // The bit means lamp off, so a set bit gives a dark scan.
  p[21] = lampOff ? 1 : 0;
  put(22, dpi);
  put(24, 8);
  return p;
}

class VirtualZ8Controller : public ::testing::Test {
 protected:
  // The image must be in place before 0x69 starts it. Its 128 bytes are two whole packets.
  void bootFirmware() {
    std::vector<uint8_t> image(128, 0x5A);
    ASSERT_TRUE(controller_.firmware(0x228024, image.data(), 128));
    controller_.command(packet(0x69));
    ASSERT_EQ(controller_.reply()[0], kStatusOk);
  }
  uint8_t status(const Packet& p) {
    controller_.command(p);
    return controller_.reply()[0];
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The closing 0x42
  // ends the scan, without which the next capture's window would be refused.
  std::vector<uint8_t> capture(const Packet& w, std::size_t bytes) {
    EXPECT_EQ(status(w), kStatusOk);
    EXPECT_EQ(status(packet(0x43)), kStatusOk);
    std::vector<uint8_t> data(bytes);
    uint32_t got = 0;
    EXPECT_TRUE(controller_.read(data.data(), static_cast<uint32_t>(bytes), got));
    // Cut to what was delivered, so a short read shows up in the caller's size check.
    data.resize(got);
    EXPECT_EQ(status(packet(0x42)), kStatusOk);
    return data;
  }

  Controller controller_{11};
};

TEST_F(VirtualZ8Controller, RefusesCommandsUntilTheFirmwareRuns) {
  EXPECT_EQ(status(packet(0x35)), kStatusNoFirmware);
  EXPECT_EQ(status(packet(0x69)), kStatusNoFirmware) << "nothing downloaded to start";
  std::vector<uint8_t> odd(100, 1);
  EXPECT_FALSE(controller_.firmware(0x228024, odd.data(), 100)) << "not whole packets";
  // 64 bytes is a valid size, so the control code alone causes this refusal.
  EXPECT_FALSE(controller_.firmware(0x228028, odd.data(), 64)) << "unknown control code";
  bootFirmware();
  EXPECT_EQ(status(packet(0x35)), kStatusOk);
  EXPECT_EQ(status(packet(0x99)), kStatusUnknownCommand);
  Packet bad = packet(0x35);
  bad[1] = 0;
  EXPECT_EQ(status(bad), kStatusBadPacket);
  controller_.powerUp();
  EXPECT_EQ(status(packet(0x35)), kStatusNoFirmware) << "a power cycle loses the firmware";
}

TEST_F(VirtualZ8Controller, ChecksWindowsAndTheScanSequence) {
  bootFirmware();
  EXPECT_EQ(status(packet(0x43)), kStatusSequence) << "start without a window";
  uint32_t got = 0;
  uint8_t byte = 0;
  EXPECT_FALSE(controller_.read(&byte, 1, got)) << "no data without a scan";
  struct Case {
    const char* name;
    Packet w;
  };
  // Each entry departs from an accepted window in one respect. Start 2500 plus 64 pixels reaches
  // 2564, past the 2560 sensor pixels; mode 0xE08B is 0xE083 with the 10-bit width bit 0x08 added.
  const Case refused[] = {
      {"colour", window(0, 64, 1, 600, 64, 1, false, 0xE084)},
      {"10-bit", window(0, 64, 1, 600, 64, 1, false, 0xE08B)},
      {"beyond the sensor", window(2500, 64, 1, 600, 64, 1, false)},
      {"resolution 0", window(0, 64, 1, 0, 64, 1, false)},
      {"resolution 1200", window(0, 64, 1, 1200, 64, 1, false)},
      {"no lines", window(0, 64, 0, 600, 64, 0, false)},
  };
  for (const Case& c : refused) EXPECT_EQ(status(c.w), kStatusBadParameter) << c.name;
  EXPECT_EQ(status(window(0, 64, 2, 600, 64, 2, false)), kStatusOk);
  EXPECT_EQ(status(packet(0x43)), kStatusOk);
  EXPECT_EQ(status(window(0, 64, 2, 600, 64, 2, false)), kStatusSequence) << "while scanning";
  EXPECT_EQ(status(packet(0x35)), kStatusNotReady) << "one query before ready by default";
  EXPECT_EQ(status(packet(0x35)), kStatusOk);
  std::vector<uint8_t> data(1000);
  // Asking for more than the window holds still succeeds; the count tells how much arrived.
  ASSERT_TRUE(controller_.read(data.data(), 1000, got));
  EXPECT_EQ(got, 128u) << "two lines of 64, then the window's data ends";
  // The query is still the last entry, so reading data adds nothing to the command log.
  EXPECT_EQ(controller_.commandLog().back().text.substr(0, 5), "0x35 ");
}

TEST_F(VirtualZ8Controller, GrayDataFollowsTheSensorPhysics) {
  bootFirmware();
  controller_.command(packet(0x22, {0, 1, 0, 1, 0, 1}));
  // Six 16-bit values, low byte first: 4, 75, 4, 145, 4, 75. They are set before both captures so
  // that dark and white differ only by the lamp.
  controller_.command(packet(0x76, {4, 0, 75, 0, 4, 0, 145, 0, 4, 0, 75, 0}));
  constexpr uint16_t kLines = 64;
  const auto dark = capture(window(0, 2560, kLines, 600, 2560, kLines, true), 2560u * kLines);
  const auto white = capture(window(0, 2560, kLines, 600, 2560, kLines, false), 2560u * kLines);
  ASSERT_EQ(dark.size(), 2560u * kLines);
  // Averaging 64 lines divides the noise by 8, from about 0.7 to 0.09 counts, so the limits below
  // test the column and not the noise.
  auto columnMean = [](const std::vector<uint8_t>& d, std::size_t x) {
    double sum = 0;
    for (std::size_t line = 0; line < kLines; ++line) sum += d[line * 2560 + x];
    return sum / kLines;
  };
  double edge = 0, middle = 0;
  for (std::size_t x = 0; x < 2560; ++x) {
    const double d = columnMean(dark, x), w = columnMean(white, x);
    ASSERT_GE(d, 0.5) << x;  // dark signal 1-3 counts at gain 0.963, plus noise
    ASSERT_LE(d, 3.5) << x;
    ASSERT_GT(w, 175) << x;  // a 0.92 card: about 210, bow +-6 %, scatter +-2 %
    ASSERT_LT(w, 245) << x;
    // Columns 0-99 and 2460-2559 make 200 in total, so adding w / 200 builds their mean directly.
    // The middle band has 100 columns.
    if (x < 100 || x >= 2460) edge += w / 200;
    if (x >= 1230 && x < 1330) middle += w / 100;
  }
  EXPECT_GT(middle, edge * 1.08) << "the bow: brighter in the middle";
  // Temporal noise: one pixel varies from line to line, by about 0.7 counts.
  double sum = 0, squares = 0;
  for (std::size_t line = 0; line < kLines; ++line) {
    const double v = white[line * 2560 + 1000];
    sum += v;
    squares += v * v;
  }
  // Standard deviation as the root of the mean square less the squared mean.
  const double sigma = std::sqrt(squares / kLines - (sum / kLines) * (sum / kLines));
  EXPECT_GT(sigma, 0.3);
  EXPECT_LT(sigma, 1.2);

  // Reduced resolution averages runs of sensor pixels: 300 dpi gives half the pixels.
  const auto half = capture(window(0, 128, 2, 300, 64, 1, false), 64);
  ASSERT_EQ(half.size(), 64u);
  EXPECT_NEAR(half[10], (columnMean(white, 19) + columnMean(white, 20)) / 2, 3.0);
}

TEST(VirtualZ8, SameSeedGivesTheSameBytes) {
  // A new controller for each run keeps earlier noise or settings out, leaving the seed as the
  // only difference.
  auto run = [](uint64_t seed) {
    Controller controller(seed);
    std::vector<uint8_t> image(64, 1);
    controller.firmware(0x228024, image.data(), 64);
    controller.command(packet(0x69));
    controller.command(packet(0x76, {4, 0, 75, 0, 4, 0, 145, 0, 4, 0, 75, 0}));
    controller.command(window(0, 1344, 8, 600, 1344, 8, false));
    controller.command(packet(0x43));
    std::vector<uint8_t> data(1344 * 8);
    uint32_t got = 0;
    controller.read(data.data(), static_cast<uint32_t>(data.size()), got);
    return data;
  };
  EXPECT_EQ(run(5), run(5));
  EXPECT_NE(run(5), run(6));
}

TEST(VirtualZ8, ListedOnlyWhenEnabledAndPresent) {
  VirtualZ8& z8 = VirtualZ8::instance();
  z8.disable();
  EXPECT_EQ(z8.backend(), nullptr);
  z8.enable(3);
  ASSERT_NE(z8.backend(), nullptr);
  EXPECT_EQ(z8.backend()->interfacePaths(kInterfaceClass),
            std::vector<std::string>{kInterfacePath});
  EXPECT_TRUE(z8.backend()->interfacePaths("{00000000-0000-0000-0000-000000000000}").empty());
  EXPECT_NE(z8.backend()->openDevice(std::string(kInterfacePath) + "\\PIPE00"), nullptr);
  EXPECT_EQ(z8.backend()->openDevice(std::string(kInterfacePath) + "\\PIPE01"), nullptr);
  // The backend stays available while the device is absent; just its list of interfaces becomes
  // empty.
  z8.setPresent(false);
  EXPECT_TRUE(z8.backend()->interfacePaths(kInterfaceClass).empty());
  z8.disable();
}

TEST(VirtualZ8, FollowsTheVirtualScannerSetToZtZ8) {
  VirtualZ8& z8 = VirtualZ8::instance();
  z8.disable();
  // Enabling and then disabling makes the off state an explicit choice, which the scanner's own
  // enable must not override.
  z8.enable(1);
  z8.disable();
  VirtualScanner& scanner = VirtualScanner::instance();
  ASSERT_TRUE(scanner.enable("zt z8", 9));
  EXPECT_EQ(z8.backend(), nullptr) << "an explicit disable of this controller wins";
  scanner.disable();

  // Withdraws that explicit choice, so the controller follows the virtual scanner again.
  z8.release();
  ASSERT_TRUE(scanner.enable("zt z8", 9));
  ASSERT_NE(z8.backend(), nullptr);
  EXPECT_EQ(z8.backend()->interfacePaths(kInterfaceClass).size(), 1u);
  scanner.disable();
  EXPECT_EQ(z8.backend(), nullptr) << "switched off with the virtual scanner";
  ASSERT_TRUE(scanner.enable("QuenScan M3"));
  EXPECT_EQ(z8.backend(), nullptr);
  scanner.disable();
}

TEST(VirtualZ8, SheetUnderTheSensor) {
  VirtualZ8& z8 = VirtualZ8::instance();
  z8.enable(2);
  // Without noise a single line is enough to compare the two areas.
  z8.controller().setNoiseSigma(0.0);
  z8.setSheet(Sheet::uniform(0.2, 1.0, 1.0));  // one inch square, dark gray
  std::vector<uint8_t> image(64, 1);
  Controller& c = z8.controller();
  c.firmware(0x228024, image.data(), 64);
  c.command(packet(0x69));
  c.command(packet(0x76, {4, 0, 75, 0, 4, 0, 145, 0, 4, 0, 75, 0}));
  c.command(window(0, 1200, 1, 600, 1200, 1, false));
  c.command(packet(0x43));
  std::vector<uint8_t> line(1200);
  uint32_t got = 0;
  ASSERT_TRUE(c.read(line.data(), 1200, got));
  // One inch at 600 dpi is 600 pixels, so pixel 300 lies on the sheet and pixel 900 beyond its
  // edge.
  EXPECT_LT(line[300], 70) << "on the sheet";
  EXPECT_GT(line[900], 170) << "beside it: the white backing";
  z8.disable();
}

}  // namespace
}  // namespace sim::z8
