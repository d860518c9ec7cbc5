// The virtual ZT Z8's command controller: takes 64-byte command packets and answers with
// 64-byte replies, keeps the downloaded firmware, and streams 8-bit gray image data for the
// programmed scan window. Every packet is decoded into a log that tests read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/z8/z8_sensor.h"

namespace sim::z8 {

// Reply status codes (reply byte 0).
inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusUnknownCommand = 0x01;
inline constexpr uint8_t kStatusBadParameter = 0x02;
inline constexpr uint8_t kStatusNotReady = 0x04;
inline constexpr uint8_t kStatusSequence = 0x08;    // e.g. start without a window
inline constexpr uint8_t kStatusNoFirmware = 0x10;  // firmware not downloaded or not started
inline constexpr uint8_t kStatusBadPacket = 0x20;   // byte 1 is not 1

inline constexpr uint32_t kPacketBytes = 64;
using Packet = std::array<uint8_t, kPacketBytes>;

// The scan window as the controller decoded it.
struct ScanWindow {
  uint16_t word2 = 0;           // bytes 2-3
  uint16_t inputLines = 0;      // bytes 4-5
  uint16_t startOffset = 0;     // bytes 6-7
  uint16_t inputPixels = 0;     // bytes 8-9
  uint16_t modeWord = 0;        // bytes 10-11
  uint16_t resolution = 0;      // bytes 12-13
  uint16_t transfers = 0;       // bytes 14-15: 64-byte transfers per line
  uint16_t lineBytes = 0;       // bytes 16-17
  uint16_t outputLines = 0;     // bytes 18-19
  uint8_t flags = 0;            // byte 20
  uint8_t lampFlags = 0;        // byte 21: bit 0 keeps the lamp off
  uint16_t lineResolution = 0;  // bytes 22-23: dpi along the sheet
  uint16_t word24 = 0;          // bytes 24-25
  [[nodiscard]] bool lampOff() const { return (lampFlags & 1) != 0; }
};

struct CommandRecord {
  Packet packet{};
  uint8_t status = 0;
  std::string text;  // decoded, e.g. "SetScanWindow start=0 pixels=1344 ..."
  [[nodiscard]] uint8_t code() const { return packet[0]; }
};

struct FirmwareRecord {
  uint32_t controlCode = 0;
  std::vector<uint8_t> image;
};

// Faults the controller itself plays (transfer faults are the backend's).
struct ControllerFaults {
  // Reply status forced for a command code; the count is how many commands it affects
  // (negative: every one).
  std::map<uint8_t, std::pair<uint8_t, int>> forcedStatus;
  // Ready queries answered "not ready" after each start of scan (negative: never ready).
  int notReadyQueries = 1;
  // Image lines served before the data stops (negative: no limit).
  int linesBeforeStall = -1;
};

// Reflectance (0..1) under sensor pixel x on optical line y of the current scan.
using Target = std::function<double(uint32_t x, uint32_t y)>;

class Controller {
 public:
  explicit Controller(uint64_t seed);

  // Power-up state: no firmware, no window, log kept.
  void powerUp();

  // A command packet; the reply is what the next reply transfer delivers.
  void command(const Packet& packet);
  [[nodiscard]] const Packet& reply() const { return reply_; }
  // A firmware transfer with one of the driver's control codes; false when refused.
  bool firmware(uint32_t controlCode, const uint8_t* image, uint32_t size);
  // A plain read of image data; false when no scan runs or the data stalled. `got` may be
  // below `length` at the end of the window's data.
  bool read(uint8_t* buffer, uint32_t length, uint32_t& got);

  void setTarget(Target target) { target_ = std::move(target); }
  void setSeed(uint64_t seed);
  // Temporal noise in counts (physics::kNoiseSigmaCounts by default; 0 makes every sample
  // predictable).
  void setNoiseSigma(double sigma) { noiseSigma_ = sigma; }
  [[nodiscard]] ControllerFaults& faults() { return faults_; }

  [[nodiscard]] const std::vector<CommandRecord>& commandLog() const { return commandLog_; }
  [[nodiscard]] const std::vector<FirmwareRecord>& firmwareLog() const { return firmwareLog_; }
  void clearLogs();

  [[nodiscard]] bool firmwareLoaded() const { return !firmwareImage_.empty(); }
  [[nodiscard]] bool firmwareRunning() const { return firmwareRunning_; }
  [[nodiscard]] bool scanning() const { return scanning_; }
  [[nodiscard]] const std::optional<ScanWindow>& window() const { return window_; }
  [[nodiscard]] const Exposure& exposure() const { return exposure_; }
  [[nodiscard]] const FrontEnd& frontEnd() const { return frontEnd_; }
  [[nodiscard]] const SensorModel& sensor() const { return *sensor_; }
  [[nodiscard]] uint64_t bytesServed() const { return bytesServed_; }

 private:
  uint8_t execute(const Packet& packet, Packet& reply, std::string& text);
  uint8_t setScanWindow(const Packet& packet, std::string& text);
  uint8_t startScan(std::string& text);
  void renderLine(uint32_t outputLine);

  std::unique_ptr<SensorModel> sensor_;
  uint64_t seed_;
  Target target_;
  double noiseSigma_ = physics::kNoiseSigmaCounts;
  ControllerFaults faults_;
  Packet reply_{};
  std::vector<CommandRecord> commandLog_;
  std::vector<FirmwareRecord> firmwareLog_;
  std::array<uint8_t, 256> registers_{};

  std::vector<uint8_t> firmwareImage_;
  bool firmwareRunning_ = false;
  std::optional<ScanWindow> window_;
  Exposure exposure_;
  FrontEnd frontEnd_;

  // The running scan.
  bool scanning_ = false;
  int notReadyLeft_ = 0;
  uint32_t linesServed_ = 0;
  std::vector<uint8_t> pending_;  // rendered bytes not yet read
  std::size_t pendingOffset_ = 0;
  std::unique_ptr<NoiseSource> noise_;
  uint32_t scanNumber_ = 0;
  uint64_t bytesServed_ = 0;
  // Sensor lines each delivered line is taken from, and the pixel runs each delivered pixel
  // averages, for the current window.
  std::vector<uint32_t> lineSource_;
  std::vector<std::pair<uint32_t, uint32_t>> pixelRuns_;
};

// The stepping the controller uses to reduce 600 dpi to a resolution: for `steps` input
// steps, the index of the input step that completes each output (one output per hit, the last
// step always completing one).
[[nodiscard]] std::vector<uint32_t> outputEnds(uint32_t target, uint32_t steps);

}  // namespace sim::z8
