// The scanner's USB controller as the driver sees it: a 128-byte register file behind the
// 4-byte-header packet protocol on the bulk pipes, the command register, the status registers,
// the calibration memory, the motor and the capture engine, plus the device-level state that
// faults change (connection, off line, jam).
//
// Packets (bulk out): byte 0 command (0 write fixed, 2 write incrementing, 1 read fixed, 3 read
// incrementing), byte 1 first register, bytes 2-3 count (high byte first), then for writes the
// count data bytes. A read request is answered by raw reads of at most the requested count.
// Anything else is a protocol error: logged, counted, and the transfer fails.
//
// Registers with behaviour: 0 image data port (read at a fixed address); 1 status byte (bit 0
// capture running, bit 1 paper at the entry, bit 7 motor moving); 2 status (bit 0 paper sensor
// with the model's polarity, bit 4 scan button, bit 7 motor moving); 3-5 calibration memory
// address (bank, offset high, offset low) and 6 its data port; 7 command (0 stop, 1 feed
// forward, 2 feed backward, 3 start capture, 5/6 step forward/backward by the count in 76-77,
// 0x10 park, 0x20 refresh). Registers 0-2 are read-only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/still_image.h"
#include "sim/calibration_memory.h"
#include "sim/fault_script.h"
#include "sim/feeder.h"
#include "sim/fixed_pattern.h"
#include "sim/line_capture.h"
#include "sim/model_catalog.h"
#include "sim/packet_log.h"

namespace sim {

class RegisterController {
 public:
  using Clock = std::chrono::steady_clock;
  // The platform's clock as a time point: virtual time when the driver's sleeps are skipped,
  // so the motor moves as far during a skipped sleep as during a real one.
  [[nodiscard]] static Clock::time_point now();
  static constexpr size_t kMaxLogEntries = 500000;

  RegisterController(const HardwareModel& model, uint64_t seed);

  // One packet on the bulk-out pipe / one read on the bulk-in pipe.
  platform::sti::Result write(const uint8_t* data, uint32_t length);
  platform::sti::Result read(uint8_t* buffer, uint32_t& length);
  // Pipe reset: forgets a pending read request and unread image data.
  void resetPipes();
  // Power-on state of registers, calibration memory, capture and motor (sheets stay).
  void powerOn();
  // As newly built for the same model and seed: powered on, feeder empty, no faults, connected
  // and on line, empty log, counters at 0. The fixed pattern, which only the seed decides, is
  // kept.
  void restart();

  void setRealTime(bool realTime) { realTime_ = realTime; }
  [[nodiscard]] bool realTime() const { return realTime_; }

  // Feeder and button.
  void insertSheet(std::shared_ptr<const Sheet> sheet);
  void stackSheet(std::shared_ptr<const Sheet> sheet);
  void removeSheets();
  [[nodiscard]] const Feeder& feeder();
  void pressButton() { buttonLatched_ = true; }
  void setButtonHeld(bool held) { buttonHeld_ = held; }

  // Faults and device-level state.
  FaultScript& faults() { return faults_; }
  void clearFaults();
  // Called before every raw transfer with its index; applies the transfer-indexed faults.
  void beginTransfer(uint64_t transferIndex);
  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] bool offline() const { return offline_; }
  void reconnect();

  // Observation.
  [[nodiscard]] const std::array<uint8_t, 128>& registers() const { return registers_; }
  [[nodiscard]] const CalibrationMemory& memory() const { return memory_; }
  [[nodiscard]] const std::deque<PacketLogEntry>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  void setLogging(bool on) { logging_ = on; }
  [[nodiscard]] uint32_t protocolErrors() const { return protocolErrors_; }
  [[nodiscard]] uint64_t capturedLines() const { return linesProduced_; }
  [[nodiscard]] const CaptureTiming& lastCapture() const { return lastCapture_; }
  [[nodiscard]] const HardwareModel& model() const { return model_; }

 private:
  struct PendingRead {
    bool active = false;
    uint8_t command = 0;
    uint8_t reg = 0;
    uint32_t remaining = 0;
    uint32_t served = 0;  // bytes already served, for incrementing register reads
  };
  struct Motion {
    bool active = false;
    int direction = 1;
    double inchesPerSecond = 0;
    double remainingInches = -1;  // below 0: until stopped
    Clock::time_point last;
  };

  platform::sti::Result protocolError(std::string message);
  void logEntry(PacketLogEntry entry);
  bool writeRegister(uint8_t reg, uint8_t value, std::string& error);
  bool command(uint8_t value, std::string& error);
  void startCapture();
  void stopCapture();
  void startMotion(int direction, double inches);
  void updateMotion();
  void loadFromTray();
  [[nodiscard]] bool motorMoving();
  [[nodiscard]] uint8_t statusRegister2();
  [[nodiscard]] uint8_t statusRegister1();
  [[nodiscard]] uint8_t readRegisterValue(uint8_t reg);
  platform::sti::Result serveImageData(uint8_t* buffer, uint32_t& length);
  void produceLine();
  // The sheet of the second-sheet fault that just fired (or a copy of the current one) into
  // the entry behind the sheets on the path.
  platform::sti::Result writeBankRun(const uint8_t* data, uint32_t count);
  void feedSecondSheet();
  [[nodiscard]] uint32_t be16(int at) const {
    return (uint32_t(registers_[size_t(at)]) << 8) | registers_[size_t(at) + 1];
  }

  const HardwareModel& model_;
  uint64_t seed_;
  bool realTime_ = false;
  std::array<uint8_t, 128> registers_{};
  CalibrationMemory memory_;
  FixedPattern pattern_;
  Feeder feeder_;
  FaultScript faults_;
  uint64_t transferIndex_ = 0;
  bool connected_ = true;
  bool offline_ = false;

  PendingRead pending_;
  uint32_t bankOffset_ = 0;
  Motion motion_;
  std::unique_ptr<LineCapture> capture_;
  std::vector<uint8_t> fifo_;
  size_t fifoRead_ = 0;
  uint64_t linesProduced_ = 0;
  CaptureTiming lastCapture_;
  uint64_t captureCount_ = 0;
  Clock::time_point captureStart_;
  bool buttonLatched_ = false;
  bool buttonHeld_ = false;

  std::deque<PacketLogEntry> log_;
  bool logging_ = true;
  uint32_t protocolErrors_ = 0;
};

}  // namespace sim
