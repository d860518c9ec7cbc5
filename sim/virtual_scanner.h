// The virtual scanner: a software model of the register-programmed scanner controller with its
// sensor, LEDs, analog front end, shading unit, motor, feeder and paper sensor, served as a
// still-image device. This is its control surface for tests and tools: enable it for a model,
// put sheets in the feeder, press the button, script faults, and look at what the driver did
// (decoded packet log, register file, calibration memory).
//
// Enabling from outside the process (read once, the first time the device registry asks):
//   QUEN_VIRTUAL_SCANNER=<model key>    e.g. "QuenScan M3"
//   QUEN_VIRTUAL_SHEET=calibration-card|sample-card|id-card|photo|chart|cleaning|none|<image path>,
//                      or a comma-separated list of these: a batch on the input tray; each
//                      may end in @OFFSET[:ANGLE] (inches across, degrees), e.g. id-card@0.4:-2.5,
//                      to lie moved across the path and turned (business-card = sample-card)
//   QUEN_VIRTUAL_SEED=<integer>         noise and fixed-pattern seed (default 1)
//   QUEN_VIRTUAL_REALTIME=1             serve image data at the line rate the registers imply
//   QUEN_VIRTUAL_CONFIG=<ini file>      section [VirtualScanner] with keys Model, Sheet, Seed,
//                                       RealTime; environment variables win over the file
// Not enabled means not listed: the still-image device list then holds no virtual device.
//
// Thread safety: every member may be called from any thread; the scanner serialises them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/still_image.h"
#include "sim/fault.h"
#include "sim/model_catalog.h"
#include "sim/motor_model.h"
#include "sim/packet_log.h"
#include "sim/sheet.h"

namespace sim {

inline constexpr int kRegisterCount = 128;
inline constexpr int kCalibrationBankCount = 11;
inline constexpr uint64_t kDefaultSeed = 1;

class VirtualScanner {
 public:
  static VirtualScanner& instance();

  // Switches the virtual scanner on for a model key (matched like the driver's model table:
  // whole key, any letter case). Starts from power-on: registers cleared, calibration memory
  // empty, feeder empty, no faults, empty log, counters at 0. False for an unknown key.
  bool enable(const std::string& modelKey, uint64_t seed = kDefaultSeed);
  void disable();
  // Back to the state enable leaves, for the model and seed already enabled, without building
  // the controller anew: for programs that start the scanner over thousands of times. Handles
  // opened before stop working, as after enable. False when disabled.
  bool restart();
  [[nodiscard]] bool isEnabled() const;
  // Canonical key of the enabled model; empty when disabled.
  [[nodiscard]] std::string modelKey() const;
  [[nodiscard]] const HardwareModel* model() const;
  [[nodiscard]] uint64_t seed() const;
  // Real time: image data is served no faster than the programmed line rate, and motor moves
  // take their time. Otherwise (the default) everything is as fast as possible.
  void setRealTime(bool realTime);
  [[nodiscard]] bool realTime() const;
  // The device's own timing on the virtual clock: lines and motor moves take the time real
  // time gives them, but that time passes on the virtual clock instead of being waited for, so
  // a measurement of the whole paper path runs in seconds. Off again with setRealTime.
  void setDeviceTimeOnVirtualClock();
  // The last capture that ended (stopped by a command or by the next capture): its lines, the
  // time one line takes, and how far its sheet still had to go to leave the exit then at the
  // feed speed of that time.
  [[nodiscard]] CaptureTiming lastCapture() const;
  // Reads the environment (and the settings file it names) as described above. True when that
  // enabled the scanner. Called by the device registry; tools may call it themselves.
  bool configureFromEnvironment();

  // Feeder. A sheet is put in up to the feed rollers, its leading edge a little past the sensor
  // line and its body over the paper sensor at the entry; while another sheet is on the path it
  // waits right behind it.
  void insertSheet(Sheet sheet);
  // Puts a sheet on the input tray for a batch: it goes in as insertSheet puts it, once the
  // sheet before it has left the paper sensor and the motor stands still.
  void stackSheet(Sheet sheet);
  void removeSheet();  // takes every sheet out of the feeder and the tray
  [[nodiscard]] bool sheetInFeeder() const;
  // The sheet on the paper path nearest the exit (else the next one on the tray); nullptr when
  // there is none. The alternate controller, which has no feeder, scans this sheet.
  [[nodiscard]] std::shared_ptr<const Sheet> firstSheet() const;
  // Distance of the current sheet's leading edge past the sensor line, in inches (negative
  // before it reaches it); 0 when the feeder is empty.
  [[nodiscard]] double sheetPositionInches() const;
  [[nodiscard]] int ejectedSheets() const;
  // A short press: the button bit of status register 2 is set until register 2 has been read.
  void pressButton();
  void setButtonHeld(bool held);

  // Faults.
  void scheduleFault(const Fault& fault);
  // A fault by name ("jam@LINE", "second-sheet@LINE"); other text schedules nothing.
  void scheduleNamedFault(const std::string& text);
  void clearFaults();
  // Plugs the device in again after a disconnect fault.
  void reconnect();
  [[nodiscard]] bool connected() const;
  // Raw transfers (writes and reads) the device has seen since enable; the index of the next
  // transfer, for DisconnectAtTransfer and GoOffline.
  [[nodiscard]] uint64_t transferCount() const;
  // Lines produced by the current (or last) capture.
  [[nodiscard]] uint64_t capturedLines() const;

  // Observation.
  [[nodiscard]] std::vector<PacketLogEntry> packetLog() const;
  void clearPacketLog();
  // Keeps the log (the default) or stops adding to it, for measurements of the driver's memory
  // that the log's growth would blur. Kept across enable and restart.
  void setPacketLogging(bool on);
  [[nodiscard]] std::array<uint8_t, kRegisterCount> registers() const;
  // Contents of bank 0..10 (dark and gain banks 2 x sensor width bytes, tone banks 4096 bytes);
  // empty for another number.
  [[nodiscard]] std::vector<uint8_t> calibrationBank(int bank) const;
  [[nodiscard]] uint32_t protocolErrors() const;

  // The still-image backend that lists the device while enabled (and is not the alternate
  // controller's model); the device registry uses it.
  [[nodiscard]] platform::sti::Backend& backend();
  // Opens the device directly, bypassing the registry; nullptr when disabled or disconnected.
  [[nodiscard]] std::unique_ptr<platform::sti::Device> openDevice();

  // Internal name under which the device is listed.
  [[nodiscard]] std::string internalName() const;

  ~VirtualScanner();
  VirtualScanner(const VirtualScanner&) = delete;
  VirtualScanner& operator=(const VirtualScanner&) = delete;

  class Impl;
  class Backend;

 private:
  VirtualScanner();
  std::shared_ptr<Impl> impl_;
  std::unique_ptr<Backend> backend_;
};

}  // namespace sim
