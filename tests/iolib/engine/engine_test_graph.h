// A device graph for engine tests: the model's real resolution table, parameter store and
// descriptor data, with a transport that records every packet and answers reads from a script,
// and a calibration engine that only records the calls the page start makes. Settings and
// shading files live in a scratch system root.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/calibration_engine.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/scan_engine_9831.h"
#include "iolib/engine/scanner_device.h"
#include "iolib/transport/usb_transport.h"

namespace engine_test {

// One thing the controller saw, in order: a register write packet, a read, or a call into the
// calibration engine.
struct Event {
  enum class Kind { Write, Read, Gamma, CalibData, ResetPulse };
  Kind kind = Kind::Write;
  uint8_t reg = 0;
  bool increment = false;
  std::vector<uint8_t> bytes;  // written bytes
  uint32_t length = 0;         // bytes asked for by a read
  float gamma = 0;

  friend bool operator==(const Event&, const Event&) = default;
};

inline Event write(uint8_t reg, uint8_t value) {
  return Event{Event::Kind::Write, reg, false, {value}, 1, 0};
}
inline Event writeRun(uint8_t reg, std::vector<uint8_t> bytes) {
  const auto length = static_cast<uint32_t>(bytes.size());
  return Event{Event::Kind::Write, reg, true, std::move(bytes), length, 0};
}
inline Event read(uint8_t reg, uint32_t length) {
  return Event{Event::Kind::Read, reg, false, {}, length, 0};
}
inline Event gammaCall(float gamma) { return Event{Event::Kind::Gamma, 0, false, {}, 0, gamma}; }
inline Event calibDataCall() { return Event{Event::Kind::CalibData, 0, false, {}, 0, 0}; }

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
  switch (e.kind) {
    case Event::Kind::Write:
      out << "W" << (e.increment ? "+" : "") << int(e.reg) << "=";
      for (std::size_t i = 0; i < e.bytes.size() && i < 12; ++i) out << int(e.bytes[i]) << ",";
      if (e.bytes.size() > 12) out << "...(" << e.bytes.size() << ")";
      return out;
    case Event::Kind::Read:
      return out << "R" << int(e.reg) << "x" << e.length;
    case Event::Kind::Gamma:
      return out << "gamma " << e.gamma;
    case Event::Kind::CalibData:
      return out << "calib data";
    case Event::Kind::ResetPulse:
      return out << "reset";
  }
  return out;
}

class RecordingTransport : public ostrel::UsbTransport {
 public:
  explicit RecordingTransport(std::vector<Event>& log) : log_(log) { connected_ = 1; }

  int32_t WriteRegisters(uint8_t first, const uint8_t* data, uint32_t length,
                         bool increment) override {
    log_.push_back(Event{Event::Kind::Write, first, increment,
                         std::vector<uint8_t>(data, data + length), length, 0});
    return 1;
  }
  int32_t ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment) override {
    log_.push_back(Event{Event::Kind::Read, reg, increment, {}, length, 0});
    if (!readsSucceed) return 0;
    if (reg == 0) {
      for (uint32_t i = 0; i < length; ++i) {
        if (imageData.empty()) break;
        buffer[i] = imageData.front();
        imageData.pop_front();
      }
    } else if (length > 0) {
      buffer[0] = statusByte;
      if (!statusSequence.empty()) {
        buffer[0] = statusSequence.front();
        statusSequence.pop_front();
      }
    }
    return 1;
  }
  int32_t ResetPulse() override {
    log_.push_back(Event{Event::Kind::ResetPulse, 0, false, {}, 0, 0});
    return 1;
  }
  int32_t IsConnected() override { return connected_; }
  void setConnected(bool connected) { connected_ = connected ? 1 : 0; }

  std::deque<uint8_t> imageData;       // served from register 0, byte by byte in order
  uint8_t statusByte = 0;              // served for every other register
  std::deque<uint8_t> statusSequence;  // served before statusByte, one byte a read
  bool readsSucceed = true;

 private:
  std::vector<Event>& log_;
};

class RecordingCalibration : public ostrel::CalibrationEngine {
 public:
  explicit RecordingCalibration(std::vector<Event>& log)
      : CalibrationEngine(ostrel::OstrelLibrary::instance().context()), log_(log) {}
  void FillGammaTbl(int32_t, float red, float, float) override { log_.push_back(gammaCall(red)); }
  void FillCalibData() override { log_.push_back(calibDataCall()); }
  int32_t Calibrate() override { return calibrateResult; }
  int32_t calibrateResult = 1;

 private:
  std::vector<Event>& log_;
};

// A descriptor whose paper sensor reads the other way round (no row of the table has one).
class PolarityModel : public ostrel::ScannerModel {
 public:
  PolarityModel(const ostrel::ModelRow& row, int16_t polarity)
      : ScannerModel(row, ostrel::OstrelLibrary::instance().context()), polarity_(polarity) {}
  int16_t paperSensorPolarity() const override { return polarity_; }

 private:
  int16_t polarity_;
};

// The graph of a model row (optionally changed), with the recorders in place of the transport
// and the calibration engine, a fresh scan engine built on the recorder and a fresh facade.
class EngineGraph {
 public:
  explicit EngineGraph(const char* modelKey,
                       const std::function<void(ostrel::ModelRow&)>& change = {},
                       int16_t paperPolarity = 0)
      : root_(std::filesystem::temp_directory_path() /
              ("quen-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
    std::filesystem::create_directories(root_);
    ::setenv("QUEN_SYSTEM_ROOT", root_.c_str(), 1);
    row_ = *ostrel::findModelRow(modelKey);
    if (change) change(row_);
    model_ = std::make_unique<PolarityModel>(row_, paperPolarity);
    std::filesystem::create_directories(model_->dataFolder());
    ostrel::DeviceGraph& g = libraryGraph();
    originalTransport_ = g.transport;
    originalCalibration_ = g.calibrationEngine;
    originalEngine_ = g.scanEngine;
    g.transport = &transport;
    g.calibrationEngine = &calibration;
    state() = ostrel::ScanState{};
    engine_ = std::make_unique<ostrel::ScanEngine9831>(context(), model_->timingFactor(),
                                                       model_->fastStepSize());
    g.scanEngine = engine_.get();
    device_ = std::make_unique<ostrel::ScannerDevice>(context());
    g.device = device_.get();
  }
  ~EngineGraph() {
    device_.reset();
    engine_.reset();
    ostrel::DeviceGraph& g = libraryGraph();
    g.device = nullptr;
    g.transport = originalTransport_;
    g.calibrationEngine = originalCalibration_;
    g.scanEngine = originalEngine_;
    model_.reset();
    g = ostrel::DeviceGraph{};
    state() = ostrel::ScanState{};
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  EngineGraph(const EngineGraph&) = delete;
  EngineGraph& operator=(const EngineGraph&) = delete;

  ostrel::ScannerModel& model() { return *model_; }
  ostrel::ScanEngine9831& engine() { return *engine_; }
  ostrel::ScannerDevice& device() { return *device_; }
  ostrel::ResolutionTable& table() { return *libraryGraph().resolutionTable; }
  ostrel::SettingsFile settings() const { return ostrel::SettingsFile::forModel(model_.get()); }
  void setSection(const char* key, int value) {
    settings().writeInt(libraryGraph().resolutionTable->sectionName(), key, value);
  }
  // The graph, scan state and register image of the library the engine is built into.
  static ostrel::DeviceContext context() { return ostrel::OstrelLibrary::instance().context(); }
  static ostrel::DeviceGraph& libraryGraph() { return ostrel::OstrelLibrary::instance().graph(); }
  static ostrel::ScanState& state() { return ostrel::OstrelLibrary::instance().scanState(); }
  static ostrel::RegisterImage& image() { return state().registers; }

  std::vector<Event> log;
  RecordingTransport transport{log};
  RecordingCalibration calibration{log};

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }

  std::filesystem::path root_;
  ostrel::ModelRow row_{};
  std::unique_ptr<ostrel::ScannerModel> model_;
  std::unique_ptr<ostrel::ScanEngine9831> engine_;
  std::unique_ptr<ostrel::ScannerDevice> device_;
  ostrel::UsbTransport* originalTransport_ = nullptr;
  ostrel::CalibrationEngine* originalCalibration_ = nullptr;
  ostrel::ScanEngine* originalEngine_ = nullptr;
};

// A page record as a caller fills it.
inline quen::ScanParams pageRecord(int mode, int resolution, int left = 0, int right = 220,
                                   int top = 0, int bottom = 360) {
  quen::ScanParams p;
  p.scanMode = static_cast<int16_t>(mode);
  p.resolution = static_cast<int16_t>(resolution);
  p.gamma = 10;
  p.highlight = 255;
  p.left = static_cast<int16_t>(left);
  p.right = static_cast<int16_t>(right);
  p.top = static_cast<int16_t>(top);
  p.bottom = static_cast<int16_t>(bottom);
  return p;
}

}  // namespace engine_test
