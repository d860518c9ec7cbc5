// The virtual ZT Z8's command controller.
#include "sim/z8/z8_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::z8 {
namespace {

// Command codes the controller knows.
constexpr uint8_t kSetScanWindow = 0x20;
constexpr uint8_t kSetAfeGain = 0x22;
constexpr uint8_t kGetScannerInfo = 0x23;
constexpr uint8_t kSetAfeGain2 = 0x25;
constexpr uint8_t kSetLineTime2 = 0x26;
constexpr uint8_t kWriteRegister = 0x2A;
constexpr uint8_t kReadRegister = 0x2B;
constexpr uint8_t kGetId = 0x2E;
constexpr uint8_t kReadyQuery = 0x35;
constexpr uint8_t kEndScan = 0x42;
constexpr uint8_t kStartScan = 0x43;
constexpr uint8_t kGetInformation = 0x50;
constexpr uint8_t kSetEndian = 0x66;
constexpr uint8_t kStartFirmware = 0x69;
constexpr uint8_t kOnLineStatus = 0x70;
constexpr uint8_t kDiagnostic = 0x71;
constexpr uint8_t kReset = 0x72;
constexpr uint8_t kGetVersion = 0x73;
constexpr uint8_t kSetExposure = 0x76;
constexpr uint8_t kSetLineTime = 0x77;

// Firmware transfer control codes of the driver and the largest image it takes.
constexpr uint32_t kFirmwareCodes[] = {0x228024, 0x22802C, 0x228034};
// Equals 255 blocks of 64 bytes, in step with the multiple-of-64 check in firmware().
constexpr uint32_t kMaxFirmwareBytes = 16320;

constexpr uint16_t kVendorId = 0x3E17;
constexpr uint16_t kProductId = 0x1A80;

// Low byte first: the bytes 0x2C, 0x01 read as 0x012C, which is 300. The caller must keep at + 1
// inside the packet.
uint16_t get16(const Packet& packet, std::size_t at) {
  return static_cast<uint16_t>(packet[at] | packet[at + 1] << 8);
}

void put16(Packet& packet, std::size_t at, uint32_t value) {
  packet[at] = static_cast<uint8_t>(value & 0xFF);
  packet[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Text starts at byte 1 because command() puts the status into byte 0. The length limit leaves the
// last byte of a zeroed reply untouched, so the text stays terminated.
void putText(Packet& reply, const char* text) {
  const std::size_t length = std::min<std::size_t>(std::strlen(text), kPacketBytes - 2);
  std::memcpy(reply.data() + 1, text, length);
}

// For example, 0x0081 passes, 0x0084 fails on the colour mode and 0x0090 fails on the 0x58 mask.
// Bit 0x20 and the upper byte have no influence.
bool isEightBitGray(uint16_t mode) {
  // Colour mode other than 4 (three channels); no 7/10-bit, 12..16-bit or 6/7-bit markers;
  // the 8-bit marker set.
  return (mode & 0x7u) != 4 && (mode & 0x58u) == 0 && (mode & 0x80u) != 0;
}

}  // namespace

// Returns, in rising order, the input step that completes each output sample when kOpticalDpi is
// reduced to target. With target at half of kOpticalDpi and 4 steps the result is 0, 2, 3, so the
// samples cover steps 0, 1-2 and 3. A target of 0 or above kOpticalDpi gives an empty list.
std::vector<uint32_t> outputEnds(uint32_t target, uint32_t steps) {
  std::vector<uint32_t> ends;
  if (target == 0 || target > kOpticalDpi) return ends;
  // Starting this full makes step 0 complete the first output at any valid target. As target is at
  // most kOpticalDpi, one step can complete no more than one output.
  uint32_t accumulator = kOpticalDpi - target;
  for (uint32_t step = 0; step < steps; ++step) {
    accumulator += target;
    if (accumulator >= kOpticalDpi) {
      ends.push_back(step);
      accumulator -= kOpticalDpi;
    } else if (step + 1 == steps) {
      // Input left over at the end still forms a last, shorter output sample.
      ends.push_back(step);
    }
  }
  return ends;
}

Controller::Controller(uint64_t seed) : sensor_(std::make_unique<SensorModel>(seed)), seed_(seed) {
  target_ = [](uint32_t, uint32_t) { return physics::kCalibrationWhite; };
}

void Controller::setSeed(uint64_t seed) {
  seed_ = seed;
  sensor_ = std::make_unique<SensorModel>(seed);
  // Scan numbering restarts with the seed, so the same seed and sequence of scans draw the same
  // noise again.
  scanNumber_ = 0;
}

// Drops what a real power loss would: firmware, window, exposure, gains, registers and unread
// data. Seed, faults, target and logs survive, which lets replug() keep a scripted test going.
void Controller::powerUp() {
  firmwareImage_.clear();
  firmwareRunning_ = false;
  window_.reset();
  exposure_ = {};
  frontEnd_ = {};
  scanning_ = false;
  pending_.clear();
  pendingOffset_ = 0;
  registers_.fill(0);
  reply_.fill(0);
}

void Controller::clearLogs() {
  commandLog_.clear();
  firmwareLog_.clear();
  bytesServed_ = 0;
}

// Each packet leaves one reply for the next reply transfer and one log record, whether it
// succeeded or not. A forced status takes the place of execute(), so a command refused that way
// changes no controller state.
void Controller::command(const Packet& packet) {
  Packet reply{};
  std::string text;
  uint8_t status = kStatusOk;
  auto forced = faults_.forcedStatus.find(packet[0]);
  if (forced != faults_.forcedStatus.end() && forced->second.second != 0) {
    status = forced->second.first;
    // A positive count is used up one command at a time, while a negative count forces the status
    // without end.
    if (forced->second.second > 0) --forced->second.second;
    text = format("forced status 0x%02X", status);
  } else if (packet[1] != 1) {
    status = kStatusBadPacket;
    text = "bad packet";
  } else {
    status = execute(packet, reply, text);
  }
  reply[0] = status;
  reply_ = reply;
  commandLog_.push_back(CommandRecord{packet, status, format("0x%02X ", packet[0]) + text});
}

// Until an image has been loaded and StartFirmware accepted, all other commands are refused with
// kStatusNoFirmware. The text is filled in on refusal too, because command() logs it.
uint8_t Controller::execute(const Packet& packet, Packet& reply, std::string& text) {
  const uint8_t code = packet[0];
  if (code == kStartFirmware) {
    text = "StartFirmware";
    if (firmwareImage_.empty()) return kStatusNoFirmware;
    firmwareRunning_ = true;
    return kStatusOk;
  }
  if (!firmwareRunning_) {
    text = "refused: firmware not running";
    return kStatusNoFirmware;
  }
  switch (code) {
    case kSetScanWindow:
      return setScanWindow(packet, text);
    case kSetAfeGain:
      std::copy(packet.begin() + 2, packet.begin() + 8, frontEnd_.codes.begin());
      text = format("SetAFEGain %u %u %u %u %u %u", packet[2], packet[3], packet[4], packet[5],
                    packet[6], packet[7]);
      return kStatusOk;
    case kSetExposure:
      for (std::size_t i = 0; i < 6; ++i) exposure_.times[i] = get16(packet, 2 + 2 * i);
      text = format("SetExposureTime %u %u %u %u %u %u", exposure_.times[0], exposure_.times[1],
                    exposure_.times[2], exposure_.times[3], exposure_.times[4], exposure_.times[5]);
      return kStatusOk;
    case kStartScan:
      return startScan(text);
    case kEndScan:
      // Unread data is thrown away but window_ is kept, so another scan may start without setting
      // the window again.
      text = "SetEndScan";
      scanning_ = false;
      pending_.clear();
      pendingOffset_ = 0;
      return kStatusOk;
    case kReadyQuery:
      text = "ReadyQuery";
      // A negative count means never ready, even outside a scan. A positive one is counted down
      // from the copy startScan() took: with 3, the first three queries of each scan report not
      // ready and the fourth succeeds.
      if (faults_.notReadyQueries < 0) return kStatusNotReady;
      if (scanning_ && notReadyLeft_ > 0) {
        --notReadyLeft_;
        return kStatusNotReady;
      }
      return kStatusOk;
    case kSetEndian:
      text = format("SetEndian %u", packet[2]);
      return kStatusOk;
    case kGetScannerInfo:
      text = "GetScannerInfo";
      put16(reply, 1, kSensorPixels);
      put16(reply, 3, kOpticalDpi);
      return kStatusOk;
    case kSetAfeGain2:
      text = "SetAFEGain2";
      return kStatusOk;
    case kSetLineTime2:
    case kSetLineTime:
      text = format("SetLineTime %u %u", get16(packet, 2), get16(packet, 4));
      return kStatusOk;
    case kWriteRegister:
      registers_[packet[2]] = packet[3];
      text = format("WriteRegister %u=%u", packet[2], packet[3]);
      return kStatusOk;
    case kReadRegister:
      reply[1] = registers_[packet[2]];
      text = format("ReadRegister %u", packet[2]);
      return kStatusOk;
    case kGetId:
      text = "GetID";
      put16(reply, 1, kVendorId);
      put16(reply, 3, kProductId);
      return kStatusOk;
    case kGetInformation:
      text = "GetInformation";
      putText(reply, "ZT Z8 virtual controller");
      return kStatusOk;
    case kOnLineStatus:
      text = "OnLineStatus";
      reply[1] = 1;
      return kStatusOk;
    case kDiagnostic:
      text = "Diagnostic";
      return kStatusOk;
    case kReset:
      text = "Reset";
      scanning_ = false;
      pending_.clear();
      pendingOffset_ = 0;
      return kStatusOk;
    case kGetVersion:
      text = "GetVersion";
      putText(reply, "1.00");
      return kStatusOk;
    default:
      text = "unknown command";
      return kStatusUnknownCommand;
  }
}

// Decodes the whole window and writes the log text before any check, so refused windows show up in
// the log with their values. A refusal leaves the previous window_ in force.
uint8_t Controller::setScanWindow(const Packet& packet, std::string& text) {
  ScanWindow w;
  w.word2 = get16(packet, 2);
  w.inputLines = get16(packet, 4);
  w.startOffset = get16(packet, 6);
  w.inputPixels = get16(packet, 8);
  w.modeWord = get16(packet, 10);
  w.resolution = get16(packet, 12);
  w.transfers = get16(packet, 14);
  w.lineBytes = get16(packet, 16);
  w.outputLines = get16(packet, 18);
  w.flags = packet[20];
  w.lampFlags = packet[21];
  w.lineResolution = get16(packet, 22);
  w.word24 = get16(packet, 24);
  text = format(
      "SetScanWindow start=%u pixels=%u lines=%u mode=0x%04X dpi=%u transfers=%u "
      "lineBytes=%u outLines=%u flags=0x%02X lamp=0x%02X dpi2=%u w24=%u",
      w.startOffset, w.inputPixels, w.inputLines, w.modeWord, w.resolution, w.transfers,
      w.lineBytes, w.outputLines, w.flags, w.lampFlags, w.lineResolution, w.word24);
  // A window cannot change under a running scan, since renderLine() reads window_ while the tables
  // come from startScan(). The scan counts as running until SetEndScan, Reset or a power-up, even
  // after its last line was read.
  if (scanning_) return kStatusSequence;
  const bool valid = isEightBitGray(w.modeWord) && w.resolution >= 1 &&
                     w.resolution <= kOpticalDpi && w.inputPixels >= 1 &&
                     uint32_t{w.startOffset} + w.inputPixels <= kSensorPixels && w.lineBytes >= 1 &&
                     w.inputLines >= 1 && w.outputLines >= 1;
  if (!valid) return kStatusBadParameter;
  window_ = w;
  return kStatusOk;
}

// Prepares the tables that renderLine() uses: pixelRuns_ holds the half-open range of input pixels
// behind each output byte, lineSource_ the sensor line behind each output line. Nothing is
// rendered yet; read() does that on demand.
uint8_t Controller::startScan(std::string& text) {
  text = "SetStartScan";
  if (!window_) return kStatusSequence;
  const ScanWindow& w = *window_;
  scanning_ = true;
  notReadyLeft_ = faults_.notReadyQueries;
  linesServed_ = 0;
  pending_.clear();
  pendingOffset_ = 0;
  // The scan number gives each scan its own noise sequence, still repeatable for a given seed.
  noise_ = std::make_unique<NoiseSource>(seed_ * 0x100000001B3ull + ++scanNumber_);

  const std::vector<uint32_t> ends = outputEnds(w.resolution, w.inputPixels);
  pixelRuns_.assign(w.lineBytes, {0, 0});
  uint32_t begin = 0;
  for (uint32_t p = 0; p < w.lineBytes; ++p) {
    if (p < ends.size()) {
      pixelRuns_[p] = {begin, ends[p] + 1};
      begin = ends[p] + 1;
    } else {
      // A line wider than the scaled pixels repeats the last run, so each byte has at least one
      // input pixel to average. For ends 0, 2, 3 and 5 line bytes the runs are {0,1}, {1,3},
      // {3,4}, {3,4}, {3,4}.
      pixelRuns_[p] = p > 0 ? pixelRuns_[p - 1] : std::pair<uint32_t, uint32_t>{0, 1};
    }
  }
  // Along the sheet the controller samples the sensor line that completes each output line.
  lineSource_.assign(w.outputLines, 0);
  // A lineResolution of 0 means the same resolution along the sheet as across it.
  const std::vector<uint32_t> lineEnds =
      outputEnds(w.lineResolution ? w.lineResolution : w.resolution, w.inputLines);
  for (uint32_t line = 0; line < w.outputLines; ++line) {
    // Output lines beyond the scanned length repeat the last source line.
    lineSource_[line] = line < lineEnds.size() ? lineEnds[line]
                        : line > 0             ? lineSource_[line - 1]
                                               : 0;
  }
  return kStatusOk;
}

// Samples the full input width of one sensor line, then averages each run into one byte appended
// to pending_. Noise is drawn per input pixel before averaging, so wider runs come out smoother.
void Controller::renderLine(uint32_t outputLine) {
  const ScanWindow& w = *window_;
  const uint32_t y = lineSource_[outputLine];
  const bool lampOn = !w.lampOff();
  std::vector<double> samples(w.inputPixels);
  for (uint32_t step = 0; step < w.inputPixels; ++step) {
    const uint32_t x = w.startOffset + step;
    // With the lamp off the target is not consulted and the reflectance is 0.
    samples[step] = sensor_->sample(x, lampOn ? target_(x, y) : 0.0, lampOn, exposure_, frontEnd_,
                                    *noise_, noiseSigma_);
  }
  for (uint32_t p = 0; p < w.lineBytes; ++p) {
    const auto [first, last] = pixelRuns_[p];
    double sum = 0.0;
    for (uint32_t step = first; step < last; ++step) sum += samples[step];
    pending_.push_back(toLevel(sum / std::max<uint32_t>(last - first, 1)));
  }
}

// Fills the buffer across line borders and keeps the rest of a line in pending_ for the next call.
// With 100-byte lines, a read of 250 renders three lines and leaves 50 bytes. After the last line
// it succeeds with got short or 0.
bool Controller::read(uint8_t* buffer, uint32_t length, uint32_t& got) {
  got = 0;
  if (!scanning_ || !window_) return false;
  while (got < length) {
    if (pendingOffset_ == pending_.size()) {
      pending_.clear();
      pendingOffset_ = 0;
      if (linesServed_ >= window_->outputLines) break;  // the window's data is complete
      if (faults_.linesBeforeStall >= 0 &&
          linesServed_ >= static_cast<uint32_t>(faults_.linesBeforeStall)) {
        // Lines already copied are delivered first, and only the next read fails. With a stall
        // after 2 lines of 100 bytes, a read of 250 returns 200 and the following one returns
        // false.
        if (got == 0) return false;  // stalled: the read times out
        break;
      }
      renderLine(linesServed_++);
    }
    const std::size_t take = std::min<std::size_t>(length - got, pending_.size() - pendingOffset_);
    std::memcpy(buffer + got, pending_.data() + pendingOffset_, take);
    pendingOffset_ += take;
    got += static_cast<uint32_t>(take);
  }
  bytesServed_ += got;
  return true;
}

// Logs the transfer before checking it, so refused ones are recorded as well; a refusal keeps the
// image already loaded.
bool Controller::firmware(uint32_t controlCode, const uint8_t* image, uint32_t size) {
  firmwareLog_.push_back(FirmwareRecord{controlCode, std::vector<uint8_t>(image, image + size)});
  const bool knownCode = std::find(std::begin(kFirmwareCodes), std::end(kFirmwareCodes),
                                   controlCode) != std::end(kFirmwareCodes);
  if (!knownCode || size == 0 || size % 64 != 0 || size > kMaxFirmwareBytes) return false;
  firmwareImage_.assign(image, image + size);
  // A new image has to be started by StartFirmware before other commands work again.
  firmwareRunning_ = false;
  return true;
}

}  // namespace sim::z8
