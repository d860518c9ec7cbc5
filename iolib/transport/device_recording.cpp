// The recording device and the line format it shares with the replay backend.
#include "iolib/transport/device_recording.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "iolib/api/scanner_model.h"
#include "iolib/api/text_encoding.h"
#include "platform/clock.h"
#include "platform/environment.h"

#if defined(_WIN32)
#include <process.h>
#define QUEN_PROCESS_ID _getpid
#else
#include <unistd.h>
#define QUEN_PROCESS_ID getpid
#endif

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace ostrel::recording {
namespace {

namespace sti = platform::sti;
namespace devif = platform::devif;

constexpr char kRecordResume[] = "QUEN_RECORD_RESUME";

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// Builds one line field by field, in the order they are added.
class LineWriter {
 public:
  LineWriter& text(const char* key, const std::string& value) {
    separate(key);
    appendQuoted(out_, value);
    return *this;
  }
  LineWriter& number(const char* key, int64_t value) {
    separate(key);
    out_ += std::to_string(value);
    return *this;
  }
  std::string finish() { return out_ + "}\n"; }

 private:
  void separate(const char* key) {
    out_ += out_.size() > 1 ? "," : "";
    appendQuoted(out_, key);
    out_ += ':';
  }
  std::string out_ = "{";
};

std::string hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", unsigned{value});
  return text;
}

// The trace file of the process: opened (and emptied) by the first recorded device, flushed
// after every line so that a trace of a run that crashes or hangs is whole up to that point.
class Recorder {
 public:
  static std::shared_ptr<Recorder> forPath(const std::string& path,
                                           const DeviceIdentity& identity) {
    static std::mutex mutex;
    static std::shared_ptr<Recorder> current;
    // Said once: the device-interface path asks for the recorder at every enumeration.
    static std::string unwritable;
    const std::lock_guard<std::mutex> guard(mutex);
    if (current && current->path_ == path) return current;
    if (path == unwritable) return nullptr;
    ResumePoint resume;
    const bool resuming = loadResumePoint(kRecordResume, path, resume);
    std::FILE* file = std::fopen(path.c_str(), resuming ? "ab" : "wb");
    if (!file) {
      std::fprintf(stderr, "Ostrel: cannot write the recording %s: not recorded\n", path.c_str());
      unwritable = path;
      return nullptr;
    }
    current = std::shared_ptr<Recorder>(new Recorder(path, file));
    if (resuming) {
      current->events_ = resume.first;
      current->startMs_ = static_cast<uint64_t>(resume.second);
      return current;
    }
    current->write(LineWriter()
                       .number("quen_record", kFormatVersion)
                       .text("library", OSTREL_VERSION)
                       .text("model", identity.model)
                       .text("vid", hex4(identity.vendorId))
                       .text("pid", hex4(identity.productId))
                       .text("vendor", identity.vendorDescription)
                       .text("product", identity.deviceDescription)
                       .text("device", identity.internalName)
                       .text("port", identity.portName)
                       .text("device_descriptor",
                             toHex(identity.deviceDescriptor.data(),
                                   static_cast<uint32_t>(identity.deviceDescriptor.size())))
                       .text("config_descriptor",
                             toHex(identity.configurationDescriptor.data(),
                                   static_cast<uint32_t>(identity.configurationDescriptor.size())))
                       .finish());
    return current;
  }
  ~Recorder() {
    std::fclose(file_);
    saveResumePoint(kRecordResume, path_, {events_.load(), static_cast<int64_t>(startMs_)});
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // A line for the next event: its number and time since the recording began.
  LineWriter event(const char* kind) {
    LineWriter line;
    line.number("n", ++events_)
        .number("t", static_cast<int64_t>(platform::monotonicMilliseconds() - startMs_))
        .text("ev", kind);
    return line;
  }
  void write(const std::string& line) {
    // Two devices of one process may be driven from two threads: a line is written whole.
    const std::lock_guard<std::mutex> guard(writeMutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }

 private:
  Recorder(std::string path, std::FILE* file)
      : path_(std::move(path)), file_(file), startMs_(platform::monotonicMilliseconds()) {}
  std::string path_;
  std::FILE* file_;
  uint64_t startMs_;
  std::atomic<int64_t> events_ = 0;
  std::mutex writeMutex_;
};

class RecordingDevice final : public sti::Device {
 public:
  RecordingDevice(std::unique_ptr<sti::Device> inner, std::shared_ptr<Recorder> recorder,
                  const DeviceIdentity& identity)
      : inner_(std::move(inner)), recorder_(std::move(recorder)) {
    recorder_->write(recorder_->event("open")
                         .text("model", identity.model)
                         .text("device", identity.internalName)
                         .finish());
  }
  ~RecordingDevice() override {
    inner_.reset();
    recorder_->write(recorder_->event("close").finish());
  }
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  sti::Result lock(uint32_t timeoutMs) override {
    const sti::Result result = inner_->lock(timeoutMs);
    finish(recorder_->event("lock").number("timeout", timeoutMs), result);
    return result;
  }
  sti::Result unlock() override {
    const sti::Result result = inner_->unlock();
    finish(recorder_->event("unlock"), result);
    return result;
  }
  sti::Result getStatus(uint32_t mask, sti::DeviceStatus& status) override {
    const sti::Result result = inner_->getStatus(mask, status);
    finish(recorder_->event("status")
               .number("mask", mask)
               .number("online", status.onlineState)
               .number("event", status.eventState),
           result);
    return result;
  }
  sti::Result rawWrite(const void* data, uint32_t length) override {
    const sti::Result result = inner_->rawWrite(data, length);
    finish(recorder_->event("out")
               .number("len", length)
               .number("actual", result >= 0 ? length : 0)
               .text("data", toHex(data, length)),
           result);
    return result;
  }
  sti::Result rawRead(void* buffer, uint32_t& length) override {
    const uint32_t requested = length;
    const sti::Result result = inner_->rawRead(buffer, length);
    const uint32_t actual = result >= 0 ? length : 0;
    finish(recorder_->event("in")
               .number("len", requested)
               .number("actual", actual)
               .text("data", toHex(buffer, actual)),
           result);
    return result;
  }
  sti::Result reset() override {
    const sti::Result result = inner_->reset();
    finish(recorder_->event("reset"), result);
    return result;
  }
  void setTransferTimeout(uint32_t timeoutMs) override {
    inner_->setTransferTimeout(timeoutMs);
    recorder_->write(recorder_->event("timeout").number("ms", timeoutMs).finish());
  }
  [[nodiscard]] int32_t lastSystemError() const override { return inner_->lastSystemError(); }

 private:
  void finish(LineWriter& line, sti::Result result) {
    recorder_->write(
        line.number("result", result).number("syserr", inner_->lastSystemError()).finish());
  }
  void finish(LineWriter&& line, sti::Result result) { finish(line, result); }

  std::unique_ptr<sti::Device> inner_;
  std::shared_ptr<Recorder> recorder_;
};

// The recorder of the trace QUEN_RECORD names, or nullptr when nothing is to be recorded.
std::shared_ptr<Recorder> recorderIfAsked(const ScannerModel* model) {
  const auto path = platform::environmentVariable(kRecordVariable);
  if (!path || path->empty()) return nullptr;
  DeviceIdentity identity;
  if (model) {
    identity.model = model->row().key ? model->row().key : "";
    identity.vendorId = model->vendorId();
    identity.productId = model->productId();
    identity.vendorDescription = toUtf8(model->vendorText());
    identity.deviceDescription = toUtf8(model->productText());
  }
  return Recorder::forPath(*path, identity);
}

// An opened device-interface file that writes every call to the trace.
class RecordingDeviceFile final : public devif::DeviceFile {
 public:
  RecordingDeviceFile(std::unique_ptr<devif::DeviceFile> inner, std::shared_ptr<Recorder> recorder,
                      std::string path)
      : inner_(std::move(inner)), recorder_(std::move(recorder)), path_(std::move(path)) {}
  ~RecordingDeviceFile() override {
    inner_.reset();
    recorder_->write(recorder_->event("if_close").text("path", path_).finish());
  }
  RecordingDeviceFile(const RecordingDeviceFile&) = delete;
  RecordingDeviceFile& operator=(const RecordingDeviceFile&) = delete;

  bool ioControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t& returned) override {
    const bool ok = inner_->ioControl(code, in, inLength, out, outLength, returned);
    const uint32_t answered = ok ? returned : 0;
    recorder_->write(recorder_->event("ioctl")
                         .text("code", controlCodeText(code))
                         .number("inlen", inLength)
                         .text("in", toHex(in, inLength))
                         .number("outlen", outLength)
                         .number("returned", answered)
                         .text("data", toHex(out, answered))
                         .number("ok", ok ? 1 : 0)
                         .number("syserr", ok ? 0 : inner_->lastSystemError())
                         .finish());
    return ok;
  }
  bool read(void* buffer, uint32_t length, uint32_t& got) override {
    const bool ok = inner_->read(buffer, length, got);
    const uint32_t actual = ok ? got : 0;
    recorder_->write(recorder_->event("pipe_in")
                         .number("len", length)
                         .number("actual", actual)
                         .text("data", toHex(buffer, actual))
                         .number("ok", ok ? 1 : 0)
                         .number("syserr", ok ? 0 : inner_->lastSystemError())
                         .finish());
    return ok;
  }
  [[nodiscard]] uint32_t lastSystemError() const override { return inner_->lastSystemError(); }

 private:
  std::unique_ptr<devif::DeviceFile> inner_;
  std::shared_ptr<Recorder> recorder_;
  std::string path_;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void saveResumePoint(const char* variable, const std::string& path, const ResumePoint& point) {
  platform::setEnvironmentVariable(variable, std::to_string(QUEN_PROCESS_ID()) + " " +
                                                 std::to_string(point.first) + " " +
                                                 std::to_string(point.second) + " " + path);
}

bool loadResumePoint(const char* variable, const std::string& path, ResumePoint& point) {
  const auto value = platform::environmentVariable(variable);
  if (!value) return false;
  long long process = 0;
  long long first = 0;
  long long second = 0;
  int consumed = 0;
  if (std::sscanf(value->c_str(), "%lld %lld %lld %n", &process, &first, &second, &consumed) < 3 ||
      process != static_cast<long long>(QUEN_PROCESS_ID()) || value->substr(consumed) != path) {
    return false;
  }
  point.first = first;
  point.second = second;
  return true;
}

std::string Line::str(const std::string& key) const {
  const auto found = text.find(key);
  return found == text.end() ? std::string() : found->second;
}

int64_t Line::num(const std::string& key, int64_t fallback) const {
  const auto found = number.find(key);
  return found == number.end() ? fallback : found->second;
}

bool parseLine(const std::string& input, Line& line, std::string& error) {
  line = Line{};
  size_t at = 0;
  const auto skipSpace = [&] {
    while (at < input.size() && (input[at] == ' ' || input[at] == '\t' || input[at] == '\r')) ++at;
  };
  const auto fail = [&](const char* what) {
    error = std::string(what) + " at column " + std::to_string(at + 1);
    return false;
  };
  const auto readString = [&](std::string& out) {
    if (at >= input.size() || input[at] != '"') return false;
    ++at;
    while (at < input.size() && input[at] != '"') {
      char c = input[at++];
      if (c == '\\') {
        if (at >= input.size()) return false;
        c = input[at++];
        if (c == 'u') {
          if (at + 4 > input.size()) return false;
          int value = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(input[at++]);
            if (digit < 0) return false;
            value = value * 16 + digit;
          }
          // Only the control characters the writer escapes come back this way.
          if (value > 0x7F) return false;
          c = static_cast<char>(value);
        } else if (c != '"' && c != '\\' && c != '/') {
          return false;
        }
      }
      out += c;
    }
    if (at >= input.size()) return false;
    ++at;
    return true;
  };
  skipSpace();
  if (at >= input.size() || input[at] != '{') return fail("no '{'");
  ++at;
  skipSpace();
  if (at < input.size() && input[at] == '}') {
    ++at;
  } else {
    for (;;) {
      skipSpace();
      std::string key;
      if (!readString(key)) return fail("a field name was expected");
      skipSpace();
      if (at >= input.size() || input[at] != ':') return fail("':' was expected");
      ++at;
      skipSpace();
      if (at < input.size() && input[at] == '"') {
        std::string value;
        if (!readString(value)) return fail("an unterminated text");
        line.text[key] = std::move(value);
      } else {
        const size_t start = at;
        if (at < input.size() && input[at] == '-') ++at;
        while (at < input.size() && input[at] >= '0' && input[at] <= '9') ++at;
        if (at == start || (at == start + 1 && input[start] == '-') || at - start > 19) {
          return fail("a text or an integer was expected");
        }
        line.number[key] = std::stoll(input.substr(start, at - start));
      }
      skipSpace();
      if (at < input.size() && input[at] == ',') {
        ++at;
        continue;
      }
      if (at < input.size() && input[at] == '}') {
        ++at;
        break;
      }
      return fail("',' or '}' was expected");
    }
  }
  skipSpace();
  if (at != input.size()) return fail("text after the object");
  return true;
}

std::string toHex(const void* data, uint32_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  if (!data) return out;
  out.reserve(size_t{length} * 2);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

bool fromHex(const std::string& hex, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (hex.size() % 2 != 0) return false;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

std::unique_ptr<sti::Device> recordIfAsked(std::unique_ptr<sti::Device> device,
                                           const DeviceIdentity& identity) {
  if (!device) return device;
  const auto path = platform::environmentVariable(kRecordVariable);
  if (!path || path->empty()) return device;
  DeviceIdentity described = identity;
  const sti::DeviceDetails details = device->details();
  described.deviceDescriptor = details.deviceDescriptor;
  described.configurationDescriptor = details.configurationDescriptor;
  auto recorder = Recorder::forPath(*path, described);
  if (!recorder) return device;
  return std::make_unique<RecordingDevice>(std::move(device), std::move(recorder), identity);
}

std::string controlCodeText(uint32_t code) {
  char text[12];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(code));
  return text;
}

std::vector<std::string> interfacePaths(const std::string& classGuid, const ScannerModel* model) {
  std::vector<std::string> paths = devif::interfacePaths(classGuid);
  // An enumeration that found nothing is left out: every model's lookup enumerates, and a
  // trace of another scanner would otherwise begin with the alternate controller's.
  if (paths.empty()) return paths;
  if (auto recorder = recorderIfAsked(model)) {
    std::string joined;
    for (size_t i = 0; i < paths.size(); ++i)
      joined += (i ? std::string(1, kPathSeparator) : "") + paths[i];
    recorder->write(recorder->event("if_enum")
                        .text("class", classGuid)
                        .number("count", static_cast<int64_t>(paths.size()))
                        .text("paths", joined)
                        .finish());
  }
  return paths;
}

std::unique_ptr<devif::DeviceFile> openInterface(const std::string& path, const ScannerModel* model,
                                                 uint32_t* systemError) {
  uint32_t error = 0;
  std::unique_ptr<devif::DeviceFile> file = devif::openDevice(path, error);
  if (systemError) *systemError = file ? 0 : error;
  auto recorder = recorderIfAsked(model);
  if (!recorder) return file;
  recorder->write(recorder->event("if_open")
                      .text("path", path)
                      .number("ok", file ? 1 : 0)
                      .number("syserr", file ? 0 : error)
                      .finish());
  if (!file) return file;
  return std::make_unique<RecordingDeviceFile>(std::move(file), std::move(recorder), path);
}

}  // namespace ostrel::recording
