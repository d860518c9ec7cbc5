// The register controller: packet protocol, registers, commands, status, calibration memory,
// motor and captures.
#include "sim/register_controller.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "common/controller_registers.h"
#include "platform/clock.h"
#include "sim/motor_model.h"
#include "sim/physics_constants.h"
#include "sim/random.h"
#include "sim/sensor_geometry.h"

namespace sim {

using namespace quen::controller;

namespace {

using platform::sti::kErrFail;
using platform::sti::kErrNotConnected;
using platform::sti::kErrTimeout;
using platform::sti::kOk;
using platform::sti::Result;

}  // namespace

// Time points carry whole milliseconds, so two calls within one millisecond give the same time and
// a running feed moves nothing between them; the next later call makes up the distance.
RegisterController::Clock::time_point RegisterController::now() {
  return Clock::time_point(std::chrono::milliseconds(platform::monotonicMilliseconds()));
}

// The model is held by reference and must outlive the controller. Memory and pattern are both
// sized from the same sensor geometry.
RegisterController::RegisterController(const HardwareModel& model, uint64_t seed)
    : model_(model),
      seed_(seed),
      memory_(sensorGeometry(model.sensor).usableWidth),
      pattern_(sensorGeometry(model.sensor), seed) {}

// Also run by reconnect, so a device that comes back has lost its registers and bank tables, while
// the sheets and the log stay. The latched button press is dropped, but a held button stays held.
void RegisterController::powerOn() {
  registers_.fill(0);
  memory_ = CalibrationMemory(sensorGeometry(model_.sensor).usableWidth);
  pending_ = {};
  bankOffset_ = 0;
  motion_ = {};
  stopCapture();
  buttonLatched_ = false;
}

void RegisterController::restart() {
  powerOn();
  feeder_ = Feeder();
  faults_ = FaultScript();
  transferIndex_ = 0;
  connected_ = true;
  offline_ = false;
  // The count goes into the seed of each capture, so starting again from 0 gives the same sequence
  // of captures the same seeds.
  captureCount_ = 0;
  captureStart_ = {};
  buttonHeld_ = false;
  log_.clear();
  protocolErrors_ = 0;
}

void RegisterController::logEntry(PacketLogEntry entry) {
  if (!logging_) return;
  // A full log drops its oldest entry, so a long run keeps the latest 500000.
  if (log_.size() >= kMaxLogEntries) log_.pop_front();
  log_.push_back(std::move(entry));
}

// Counts the error even when logging is off, and returns kErrFail so that callers can end a
// transfer with it directly.
Result RegisterController::protocolError(std::string message) {
  ++protocolErrors_;
  PacketLogEntry entry;
  entry.kind = PacketLogEntry::Kind::Error;
  entry.error = std::move(message);
  logEntry(std::move(entry));
  return kErrFail;
}

// ---- transfers -----------------------------------------------------------------------------

void RegisterController::beginTransfer(uint64_t transferIndex) {
  // Kept because read and serveImageData later ask for the status, stall and short-read faults by
  // this index.
  transferIndex_ = transferIndex;
  if (faults_.due(FaultKind::DisconnectAtTransfer, transferIndex)) {
    connected_ = false;
    stopCapture();
  }
  if (faults_.due(FaultKind::GoOffline, transferIndex)) offline_ = true;
  if (faults_.due(FaultKind::PaperJam, transferIndex)) {
    // Here and in the blocks below, paper is first moved up to the present moment under the old
    // state; otherwise time that passed before the fault would be worked out with the changed
    // feeder.
    updateMotion();
    feeder_.setJammed(true);
  }
  if (faults_.due(FaultKind::SheetRemovedAtTransfer, transferIndex)) {
    updateMotion();
    feeder_.clear();
  }
  if (faults_.due(FaultKind::SecondSheetAtTransfer, transferIndex)) {
    updateMotion();
    feedSecondSheet();
  }
}

// Must run straight after the due() call that fired, since lastFired() is how it finds the fault's
// own sheet. Without one, the front sheet on the path is used again; with an empty path as well,
// nothing goes in.
void RegisterController::feedSecondSheet() {
  const Fault* fault = faults_.lastFired();
  std::shared_ptr<const Sheet> sheet = fault ? fault->sheet : nullptr;
  if (!sheet && !feeder_.sheets().empty()) sheet = feeder_.sheets().front().sheet;
  if (sheet) feeder_.insert(std::move(sheet), physics::kSecondSheetGap);
}

void RegisterController::clearFaults() {
  faults_.clear();
  offline_ = false;
  // The time up to now is accounted for while the jam is still set, before the feeder is released.
  // A lost connection is not restored here; that takes reconnect or restart.
  updateMotion();
  feeder_.setJammed(false);
}

void RegisterController::reconnect() {
  // A working device is left alone, so calling this at any time does not wipe its registers.
  if (connected_ && !offline_) return;
  connected_ = true;
  offline_ = false;
  powerOn();
}

// Connection state is checked before the contents, so a packet to a lost or offline device is
// neither logged nor counted as a protocol error. A valid write takes effect at once; a read
// request is only noted for the raw reads that follow.
Result RegisterController::write(const uint8_t* data, uint32_t length) {
  if (!connected_) return kErrNotConnected;
  if (offline_) return kErrFail;
  if (!data || length < 4) return protocolError("packet shorter than its 4-byte header");
  const uint8_t cmd = data[0];
  const uint8_t reg = data[1];
  // High byte first: bytes 0x01 0x2C give 256 + 44 = 300.
  const uint32_t count = (uint32_t(data[2]) << 8) | data[3];
  if (cmd > kPacketReadIncrement)
    return protocolError("unknown command code " + std::to_string(cmd));
  if (pending_.active) {
    // The driver moved on without reading what it asked for.
    const uint32_t unread = pending_.remaining;
    pending_ = {};
    // The result is dropped on purpose: the abandoned request is logged and counted, but the new
    // packet is still carried out.
    protocolError("read request abandoned with " + std::to_string(unread) + " bytes unread");
  }
  const bool increment = cmd == kPacketWriteIncrement || cmd == kPacketReadIncrement;
  if (cmd == kPacketWriteFixed || cmd == kPacketWriteIncrement) {
    if (count == 0) return protocolError("write packet with a count of 0");
    if (count > kMaxWriteData) return protocolError("write packet over 60 data bytes");
    if (length != 4 + count) return protocolError("write packet length does not match its count");
    // The sum is one past the last register touched: with 128 registers, 8 bytes from register 120
    // just fit and 9 do not. A fixed write stays on one register, so only its start matters.
    if (reg >= kRegisterCount || (increment && reg + count > uint32_t(kRegisterCount))) {
      return protocolError("write beyond the register file");
    }
    PacketLogEntry entry;
    entry.kind = PacketLogEntry::Kind::Write;
    entry.command = cmd;
    entry.reg = reg;
    entry.increment = increment;
    entry.count = count;
    entry.values.assign(data + 4, data + 4 + count);
    // Logged before it is carried out, so a packet that then fails shows up as a Write entry
    // followed by an Error entry.
    logEntry(std::move(entry));
    // Only fixed writes take the fast path. An incrementing write of 4 bytes from register 3 sets
    // bank and offset first and then stores its last byte there, which needs the byte-by-byte
    // loop.
    if (!increment && reg == kRegBankData) return writeBankRun(data + 4, count);
    for (uint32_t i = 0; i < count; ++i) {
      std::string error;
      // Bytes before the failing one stay written; nothing is rolled back.
      if (!writeRegister(uint8_t(increment ? reg + i : reg), data[4 + i], error))
        return protocolError(error);
    }
    return kOk;
  }
  if (length != 4) return protocolError("read request with data bytes");
  if (count == 0) return protocolError("read request for 0 bytes");
  if (reg >= kRegisterCount || (increment && reg + count > uint32_t(kRegisterCount))) {
    return protocolError("read beyond the register file");
  }
  // No register is read yet: values are taken when the raw reads arrive, so they show the state at
  // that later time.
  pending_ = {true, cmd, reg, count, 0};
  PacketLogEntry entry;
  entry.kind = PacketLogEntry::Kind::ReadRequest;
  entry.command = cmd;
  entry.reg = reg;
  entry.increment = increment;
  entry.count = count;
  logEntry(std::move(entry));
  return kOk;
}

Result RegisterController::read(uint8_t* buffer, uint32_t& length) {
  const uint32_t asked = length;
  // Cleared first, so each early failure reports no bytes served.
  length = 0;
  if (!connected_) return kErrNotConnected;
  if (offline_) return kErrFail;
  if (!pending_.active) return protocolError("raw read without a pending read request");
  // A request may be collected in pieces: 600 bytes as 400 and then 200. Asking for more than the
  // rest drops the whole request, and the driver has to send a new one.
  if (asked > pending_.remaining) {
    pending_ = {};
    return protocolError("raw read of more bytes than requested");
  }
  if (!buffer) return protocolError("raw read into no buffer");
  const bool increment = pending_.command == kPacketReadIncrement;
  PacketLogEntry entry;
  entry.kind = PacketLogEntry::Kind::ReadData;
  entry.command = pending_.command;
  entry.reg = pending_.reg;
  entry.increment = increment;

  Result result = kOk;
  uint32_t served = 0;
  if (pending_.reg == kRegImagePort && !increment) {
    served = asked;
    result = serveImageData(buffer, served);
  } else {
    // An incrementing request counts as a status read once it gets past register 0: from register
    // 0, 2 bytes give 0 + 0 + 2 > 1, while 1 byte does not.
    const bool statusRead = pending_.reg == kRegStatus || pending_.reg == kRegStatusByte ||
                            (increment && pending_.reg + pending_.served + asked > kRegStatusByte &&
                             pending_.reg <= kRegStatus);
    // The fault is asked for only on status reads, so other register reads cannot use it up.
    if (statusRead && faults_.consume(FaultKind::StatusReadFailure, transferIndex_)) {
      pending_ = {};
      entry.error = "status read failed (scripted)";
      logEntry(std::move(entry));
      return kErrFail;
    }
    for (uint32_t i = 0; i < asked; ++i) {
      // The served count lets a split read go on where it stopped: after 4 bytes from register 7,
      // the next read starts at 11.
      const uint8_t reg = uint8_t(increment ? pending_.reg + pending_.served + i : pending_.reg);
      buffer[i] = readRegisterValue(reg);
    }
    served = asked;
    entry.values.assign(buffer, buffer + served);
  }
  length = served;
  entry.count = served;
  // A short answer ends the request even when the result is kOk, so the driver must compare the
  // returned length and request the rest again.
  if (result < 0 || served < asked) {
    pending_ = {};  // the device ended the transfer early
  } else {
    pending_.remaining -= served;
    pending_.served += served;
    if (pending_.remaining == 0) pending_ = {};
  }
  logEntry(std::move(entry));
  return result;
}

// The capture itself keeps running and its line count stands; the next image read starts with the
// next line rendered.
void RegisterController::resetPipes() {
  pending_ = {};
  fifo_.clear();
  fifoRead_ = 0;
}

// ---- registers and commands ----------------------------------------------------------------

bool RegisterController::writeRegister(uint8_t reg, uint8_t value, std::string& error) {
  if (reg <= kRegStatus) {
    error = "write to read-only register " + std::to_string(reg);
    return false;
  }
  if (reg == kRegBankData) {
    const int bank = registers_[kRegBankSelect];
    if (!CalibrationMemory::exists(bank)) {
      error = "calibration memory bank " + std::to_string(bank) + " does not exist";
      return false;
    }
    std::vector<uint8_t>& memory = memory_.bank(bank);
    if (bankOffset_ >= memory.size()) {
      error = "calibration memory bank " + std::to_string(bank) + " overflows";
      return false;
    }
    memory[bankOffset_++] = value;
    registers_[kRegBankData] = value;
    return true;
  }
  registers_[reg] = value;
  // Writing any of the three address registers reloads the offset, so selecting a bank alone also
  // undoes the port's advance. High 0x02 and low 0x10 give 528.
  if (reg >= kRegBankSelect && reg <= kRegBankOffsetLow) {
    bankOffset_ = (uint32_t(registers_[kRegBankOffsetHigh]) << 8) | registers_[kRegBankOffsetLow];
  }
  // The value is already stored, so an unknown command stays readable in the register although its
  // packet fails.
  if (reg == kRegCommand) return command(value, error);
  return true;
}

// A run of bytes into the calibration-memory port, as writeRegister takes them one by one (the
// tables of a page are thousands of bytes).
Result RegisterController::writeBankRun(const uint8_t* data, uint32_t count) {
  const int bank = registers_[kRegBankSelect];
  if (!CalibrationMemory::exists(bank)) {
    return protocolError("calibration memory bank " + std::to_string(bank) + " does not exist");
  }
  std::vector<uint8_t>& memory = memory_.bank(bank);
  // An offset at or past the end gives no room instead of wrapping below zero. With 1000 bytes and
  // offset 990, a run of 60 stores 10, leaves the offset at 1000 and then reports the overflow.
  const uint32_t room = bankOffset_ < memory.size() ? uint32_t(memory.size() - bankOffset_) : 0;
  const uint32_t fits = std::min(count, room);
  std::memcpy(memory.data() + bankOffset_, data, fits);
  bankOffset_ += fits;
  if (fits > 0) registers_[kRegBankData] = data[fits - 1];
  if (fits < count) {
    return protocolError("calibration memory bank " + std::to_string(bank) + " overflows");
  }
  return kOk;
}

bool RegisterController::command(uint8_t value, std::string& error) {
  // Settles a running feed at its old speed and direction before the command replaces it.
  updateMotion();
  switch (value) {
    case kCommandStop:
    case kCommandPark:
    case kCommandRefresh:
      stopCapture();
      motion_.active = false;
      return true;
    case kCommandForward:
    case kCommandBackward:
      stopCapture();
      startMotion(value == kCommandForward ? 1 : -1, -1);
      return true;
    case kCommandStepForward:
    case kCommandStepBackward:
      stopCapture();
      startMotion(value == kCommandStepForward ? 1 : -1,
                  stepsToInches(be16(kRegStepCount), model_.timingFactor));
      return true;
    case kCommandScan:
      // A capture draws the paper itself, line by line, so a running feed must end first or both
      // would move the sheet.
      motion_.active = false;
      startCapture();
      return true;
    default:
      error = "unknown value " + std::to_string(value) + " in the command register";
      return false;
  }
}

void RegisterController::startMotion(int direction, double inches) {
  motion_.active = true;
  motion_.direction = direction;
  // The speed is taken once, here; writing the step register during a feed has no effect on that
  // feed.
  motion_.inchesPerSecond = feedInchesPerSecond(be16(kRegFastStep), model_.timingFactor);
  motion_.remainingInches = inches;
  motion_.last = now();
  if (inches >= 0 && !realTime_) {
    // Without real time a counted move is done at once.
    feeder_.move(direction * inches);
    motion_.active = false;
  }
  // In real time a counted move without speed would never use up its distance, so it must not
  // count as moving.
  if (motion_.inchesPerSecond <= 0) motion_.active = false;
}

// Nothing moves paper in the background: the position is worked out from the elapsed time whenever
// it is needed. Code that reads or changes the feeder or the motion has to call this first.
void RegisterController::updateMotion() {
  if (!motion_.active) {
    loadFromTray();
    return;
  }
  const Clock::time_point current = now();
  double distance =
      std::chrono::duration<double>(current - motion_.last).count() * motion_.inchesPerSecond;
  motion_.last = current;
  if (motion_.remainingInches >= 0) {
    // Cuts the last stretch to what is left: 0.5 s at 1.7 inch/s would be 0.85 inch, but with 0.5
    // inch remaining the sheet moves 0.5 and the feed ends.
    distance = std::min(distance, motion_.remainingInches);
    motion_.remainingInches -= distance;
    if (motion_.remainingInches <= 0) motion_.active = false;
  }
  feeder_.move(motion_.direction * distance);
  loadFromTray();
}

void RegisterController::loadFromTray() {
  // The tray's next sheet goes in only while nothing moves paper: not during a feed, not while a
  // capture draws the page past the sensor.
  if (motion_.active || (capture_ && capture_->advancePerLine() > 0)) return;
  feeder_.loadWaiting();
}

bool RegisterController::motorMoving() {
  updateMotion();
  return motion_.active || (capture_ && capture_->advancePerLine() > 0);
}

uint8_t RegisterController::statusRegister2() {
  updateMotion();
  const bool paper = feeder_.paperAtEntry();
  // Polarity 0: the sensor bit is clear while paper is at the entry.
  const bool bit0 = model_.paperSensorPolarity == 0 ? !paper : paper;
  uint8_t status = bit0 ? kStatusPaper : 0;
  if (buttonLatched_ || buttonHeld_) status |= kStatusButton;
  // Reading has a side effect: a short press is reported by one read only, while a held button
  // shows in each.
  buttonLatched_ = false;
  if (motorMoving()) status |= kStatusMoving;
  return status;
}

uint8_t RegisterController::statusRegister1() {
  uint8_t status = 0;
  if (capture_) status |= kStatusByteCapture;
  // Unlike register 2, this bit ignores the model's polarity: set means paper.
  if (feeder_.paperAtEntry()) status |= kStatusBytePaper;
  if (motorMoving()) status |= kStatusByteMoving;
  return status;
}

uint8_t RegisterController::readRegisterValue(uint8_t reg) {
  switch (reg) {
    // Reached only by incrementing reads that start at register 0; they take nothing from the
    // image queue.
    case kRegImagePort:
      return 0;
    case kRegStatusByte:
      return statusRegister1();
    case kRegStatus:
      return statusRegister2();
    case kRegBankData: {
      const int bank = registers_[kRegBankSelect];
      if (!CalibrationMemory::exists(bank) || bankOffset_ >= memory_.bank(bank).size()) return 0;
      // Reads advance the same offset as writes, so reading back a table needs its address written
      // again first. Past the end the port gives 0 and the offset stays.
      return memory_.bank(bank)[bankOffset_++];
    }
    default:
      return registers_[reg];
  }
}

// ---- captures ------------------------------------------------------------------------------

void RegisterController::startCapture() {
  stopCapture();
  // Settings are taken from the registers once, so later register writes do not change this setup.
  const CaptureSetup setup = captureSetupFromRegisters(registers_, model_);
  capture_ = std::make_unique<LineCapture>(
      setup, pattern_, memory_,
      splitMix64(seed_ ^ (0xC0FFEEull + captureCount_ * 0x9E3779B97F4A7C15ull)));
  ++captureCount_;
  if (capture_->advancePerLine() > 0) {
    // The controller knows where the leading edge is (it passed the paper sensor): it brings
    // the edge of the sheet in the path to the sensor line, forward or back, then moves the
    // top margin, so a page starts at its edge whatever feeds came before.
    for (const Feeder::SheetOnPath& s : feeder_.sheets()) {
      // Leading edge minus length is the trailing edge; a sheet whose trailing edge has reached
      // the sensor line is done and skipped. An 11-inch sheet at 0.65 ends at -10.35, so it is
      // chosen and moved by 0.25 - 0.65 = -0.40 inch.
      if (s.leadingEdge - s.sheet->pathLengthInches() >= physics::kSensorLineFromEntry) continue;
      feeder_.move(physics::kSensorLineFromEntry - s.leadingEdge);
      break;
    }
    feeder_.move(setup.marginInches);
  }
  captureStart_ = now();
}

void RegisterController::stopCapture() {
  // A capture that produced no line leaves the timing of the one before it in place.
  if (capture_ && linesProduced_ > 0) {
    lastCapture_.lines = linesProduced_;
    lastCapture_.lineSeconds = capture_->lineSeconds();
    lastCapture_.feedInchesPerSecond = feedInchesPerSecond(be16(kRegFastStep), model_.timingFactor);
    lastCapture_.ejectInches = 0;
    // Sheets ahead of the captured one have left the exit during its lines.
    if (!feeder_.sheets().empty()) {
      const Feeder::SheetOnPath& s = feeder_.sheets().front();
      // What the trailing edge still has to travel to the exit: leading edge 11.25 and length 11
      // put it at 0.25, so 0.60 inch remain. A sheet already past the exit gives 0.
      lastCapture_.ejectInches =
          std::max(0.0, physics::kExitFromEntry - (s.leadingEdge - s.sheet->pathLengthInches()));
    }
  }
  capture_.reset();
  fifo_.clear();
  fifoRead_ = 0;
  linesProduced_ = 0;
}

void RegisterController::produceLine() {
  if (realTime_) {
    // Line n is due n line times after the start: at 2.6 ms per line the third is due at 7.8 ms. A
    // driver that reads late finds the lines due already and does not wait.
    const auto due =
        captureStart_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            capture_->lineSeconds() * double(linesProduced_ + 1)));
    if (platform::virtualClock()) {
      // The line's time passes on the virtual clock (to the millisecond: the clock's unit, with
      // the error kept from adding up since every line's time counts from the capture's start).
      const auto ahead = std::chrono::ceil<std::chrono::milliseconds>(due - now()).count();
      if (ahead > 0) platform::sleepMilliseconds(static_cast<uint32_t>(ahead));
    } else {
      // The clock's time points carry the time skipped while the clock was virtual, so the
      // wait is measured on it rather than slept until on the standard clock.
      const auto wait = due - now();
      if (wait > Clock::duration::zero()) std::this_thread::sleep_for(wait);
    }
  }
  // Read bytes are removed only once they make up half the queue, so the rest is not shifted down
  // for each line.
  if (fifoRead_ > 0 && fifoRead_ >= fifo_.size() / 2) {
    fifo_.erase(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(fifoRead_));
    fifoRead_ = 0;
  }
  capture_->renderLine(feeder_, fifo_);
  ++linesProduced_;
  const uint64_t line = linesProduced_ - 1;
  if (faults_.due(FaultKind::SheetRemovedAtLine, line)) feeder_.clear();
  if (faults_.due(FaultKind::PaperJamAtLine, line)) feeder_.setJammed(true);
  if (faults_.due(FaultKind::SecondSheetAtLine, line)) feedSecondSheet();
  if (faults_.due(FaultKind::DisconnectAtLine, line)) connected_ = false;
}

// Renders lines on demand until the request is covered; whatever a line holds beyond it waits in
// the queue for the next read.
Result RegisterController::serveImageData(uint8_t* buffer, uint32_t& length) {
  const uint32_t asked = length;
  length = 0;
  if (faults_.consume(FaultKind::StalledRead, transferIndex_)) {
    // No line is rendered and queued data stays, so a new request after the timeout continues
    // where the image stopped.
    platform::sleepMilliseconds(physics::kStallTimeoutMs);
    return kErrTimeout;
  }
  uint32_t wanted = asked;
  if (faults_.consume(FaultKind::ShortRead, transferIndex_)) wanted = asked / 2;
  while (capture_ && connected_ && fifo_.size() - fifoRead_ < wanted) produceLine();
  const uint32_t available = uint32_t(std::min<size_t>(fifo_.size() - fifoRead_, wanted));
  // Only a read that got nothing fails. If the connection drops midway, the bytes already queued
  // are still returned with kOk, and the next read reports the loss.
  if (available == 0 && wanted > 0) {
    PacketLogEntry entry;
    entry.kind = PacketLogEntry::Kind::Error;
    entry.error =
        capture_ ? "device vanished during the read" : "image data read while no capture runs";
    logEntry(std::move(entry));
    return connected_ ? kErrTimeout : kErrNotConnected;
  }
  std::memcpy(buffer, fifo_.data() + fifoRead_, available);
  fifoRead_ += available;
  length = available;
  return kOk;
}

// ---- feeder --------------------------------------------------------------------------------

void RegisterController::insertSheet(std::shared_ptr<const Sheet> sheet) {
  // Past motion is settled first, so the new sheet is not moved by time that ran before it was put
  // in.
  updateMotion();
  feeder_.insert(std::move(sheet));
}

void RegisterController::stackSheet(std::shared_ptr<const Sheet> sheet) {
  updateMotion();
  feeder_.stack(std::move(sheet));
  // The update above ran before the sheet was in the tray; this second call lets it go in at once
  // when nothing moves.
  loadFromTray();
}

void RegisterController::removeSheets() {
  updateMotion();
  feeder_.clear();
}

// Not const, because looking at the feeder first has to bring the paper up to the present moment.
const Feeder& RegisterController::feeder() {
  updateMotion();
  return feeder_;
}

}  // namespace sim
