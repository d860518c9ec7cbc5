// Plays a recorded trace to the library in place of a scanner.
#include "iolib/transport/replay_backend.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

#include "platform/clock.h"
#include "platform/environment.h"

namespace ostrel::recording {

namespace sti = platform::sti;
namespace devif = platform::devif;

constexpr char kReplayResume[] = "QUEN_REPLAY_RESUME";

// One recorded event, its payload decoded once when the trace is read.
struct ReplayEvent {
  int64_t number = 0;
  std::string kind;
  Line fields;
  std::vector<uint8_t> data;
  std::vector<uint8_t> input;  // what an I/O control sent
};

struct ReplayState {
  std::string path;
  std::string loadError;
  Line header;
  std::vector<ReplayEvent> events;
  size_t next = 0;
  std::string divergence;
  // Which paths the trace recorded: still-image calls, device-interface calls, or both.
  bool stillImage = false;
  bool deviceInterface = false;
};

namespace {

// What a payload looks like in a message: its length and its first bytes.
std::string describeData(const uint8_t* data, uint32_t length) {
  constexpr uint32_t kShown = 16;
  std::string text = std::to_string(length) + " bytes";
  if (length > 0 && data) {
    text += " " + toHex(data, std::min(length, kShown));
    if (length > kShown) text += "...";
  }
  return text;
}

std::string describeEvent(const ReplayEvent& event) {
  std::string text = event.kind;
  if (event.kind == "out") {
    text += " " + describeData(event.data.data(), static_cast<uint32_t>(event.data.size()));
  } else if (event.kind == "in") {
    text += " of " + std::to_string(event.fields.num("len")) + " bytes";
  } else if (event.kind == "lock") {
    text += " (" + std::to_string(event.fields.num("timeout")) + " ms)";
  } else if (event.kind == "ioctl") {
    text += " " + event.fields.str("code") + " with " +
            describeData(event.input.data(), static_cast<uint32_t>(event.input.size())) + " for " +
            std::to_string(event.fields.num("outlen"));
  } else if (event.kind == "pipe_in") {
    text += " of " + std::to_string(event.fields.num("len")) + " bytes";
  } else if (event.kind == "if_open" || event.kind == "if_close") {
    text += " " + event.fields.str("path");
  } else if (event.kind == "if_enum") {
    text += " " + event.fields.str("class");
  }
  return text;
}

// The field that holds the payload's length, for the kinds that carry one.
const char* payloadLengthField(const std::string& kind) {
  if (kind == "out") return "len";
  if (kind == "in" || kind == "pipe_in") return "actual";
  if (kind == "ioctl") return "returned";
  return nullptr;
}

bool loadTrace(ReplayState& state) {
  std::ifstream file(state.path, std::ios::binary);
  if (!file) {
    state.loadError = "cannot read it";
    return false;
  }
  std::string text;
  size_t lineNumber = 0;
  while (std::getline(file, text)) {
    ++lineNumber;
    if (text.empty() || text == "\r") continue;
    Line line;
    std::string error;
    if (!parseLine(text, line, error)) {
      state.loadError = "line " + std::to_string(lineNumber) + ": " + error;
      return false;
    }
    if (lineNumber == 1) {
      if (line.num("quen_record", -1) != kFormatVersion) {
        state.loadError = "not a recording of format " + std::to_string(kFormatVersion);
        return false;
      }
      // Traces of earlier versions have no descriptor fields; where there are, they are hex.
      std::vector<uint8_t> bytes;
      for (const char* field : {"device_descriptor", "config_descriptor"}) {
        if (!fromHex(line.str(field), bytes)) {
          state.loadError = std::string("line 1: the ") + field + " is not hexadecimal";
          return false;
        }
      }
      state.header = std::move(line);
      continue;
    }
    ReplayEvent event;
    event.number = line.num("n", static_cast<int64_t>(state.events.size() + 1));
    event.kind = line.str("ev");
    if (event.kind.empty()) {
      state.loadError = "line " + std::to_string(lineNumber) + ": no event kind";
      return false;
    }
    if (!fromHex(line.str("data"), event.data)) {
      state.loadError = "line " + std::to_string(lineNumber) + ": the payload is not hexadecimal";
      return false;
    }
    if (!fromHex(line.str("in"), event.input)) {
      state.loadError = "line " + std::to_string(lineNumber) + ": the payload is not hexadecimal";
      return false;
    }
    // A payload that disagrees with its own length field would be answered wrongly.
    const char* lengthField = payloadLengthField(event.kind);
    if ((lengthField && static_cast<int64_t>(event.data.size()) != line.num(lengthField, -1)) ||
        (event.kind == "ioctl" &&
         static_cast<int64_t>(event.input.size()) != line.num("inlen", -1))) {
      state.loadError =
          "line " + std::to_string(lineNumber) + ": the payload's length is not the recorded one";
      return false;
    }
    if (event.kind.rfind("if_", 0) == 0 || event.kind == "ioctl" || event.kind == "pipe_in") {
      state.deviceInterface = true;
    } else if (event.kind == "open") {
      state.stillImage = true;
    }
    event.fields = std::move(line);
    state.events.push_back(std::move(event));
  }
  if (state.header.number.empty()) {
    state.loadError = "it is empty";
    return false;
  }
  return true;
}

// Plays the trace's events in order to the calls the library makes, on whichever path.
class Player {
 public:
  explicit Player(std::shared_ptr<ReplayState> state) : state_(std::move(state)) {}

  [[nodiscard]] ReplayState& state() const { return *state_; }
  [[nodiscard]] bool diverged() const { return !state_->divergence.empty(); }
  [[nodiscard]] bool peek(const char* kind) const {
    return state_->next < state_->events.size() && state_->events[state_->next].kind == kind;
  }

  // The next event when it is of `kind`; otherwise the difference is named and nullptr.
  const ReplayEvent* expect(const char* kind, const std::string& got) {
    if (diverged()) return nullptr;
    // Recorded bounds the library did not set this time are passed over.
    while (peek("timeout")) ++state_->next;
    if (state_->next >= state_->events.size()) {
      report("the recording ends after event " + std::to_string(state_->events.size()) + "; got " +
             got);
      return nullptr;
    }
    const ReplayEvent& event = state_->events[state_->next];
    if (event.kind != kind) {
      differ(event, got);
      return nullptr;
    }
    return &event;
  }
  // Names the difference; false, for the caller to fail with.
  bool differ(const ReplayEvent& event, const std::string& got) {
    report("event " + std::to_string(event.number) + " differs: expected " + describeEvent(event) +
           ", got " + got);
    return false;
  }
  void report(const std::string& message) {
    state_->divergence = message;
    lastSystemError_ = 0;
    std::fprintf(stderr, "Ostrel replay of %s: %s\n", state_->path.c_str(), message.c_str());
  }
  // Takes the event as played; its recorded system error is the one the call reports.
  const ReplayEvent& take(const ReplayEvent& event) {
    ++state_->next;
    lastSystemError_ = static_cast<int32_t>(event.fields.num("syserr"));
    return event;
  }
  // Passes over a close the library makes where the recording made it; a close elsewhere is
  // only skipped, the next call names any difference.
  void closeIfRecorded(const char* kind) {
    if (!diverged() && peek(kind)) ++state_->next;
  }
  [[nodiscard]] int32_t lastSystemError() const { return lastSystemError_; }

 private:
  std::shared_ptr<ReplayState> state_;
  int32_t lastSystemError_ = 0;
};

class ReplayDevice final : public sti::Device {
 public:
  explicit ReplayDevice(std::shared_ptr<ReplayState> state) : player_(std::move(state)) {}
  ~ReplayDevice() override { player_.closeIfRecorded("close"); }
  ReplayDevice(const ReplayDevice&) = delete;
  ReplayDevice& operator=(const ReplayDevice&) = delete;

  sti::Result lock(uint32_t timeoutMs) override {
    const ReplayEvent* event =
        player_.expect("lock", "lock (" + std::to_string(timeoutMs) + " ms)");
    return event ? answer(*event) : kFailure;
  }
  sti::Result unlock() override {
    const ReplayEvent* event = player_.expect("unlock", "unlock");
    return event ? answer(*event) : kFailure;
  }
  sti::Result getStatus(uint32_t mask, sti::DeviceStatus& status) override {
    const ReplayEvent* event = player_.expect("status", "status");
    if (!event) return kFailure;
    status.size = 24;
    status.statusMask = mask;
    status.onlineState = static_cast<uint32_t>(event->fields.num("online"));
    status.eventState = static_cast<uint32_t>(event->fields.num("event"));
    return answer(*event);
  }
  sti::Result rawWrite(const void* data, uint32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::string got = "out " + describeData(bytes, length);
    const ReplayEvent* event = player_.expect("out", got);
    if (!event) return kFailure;
    if (event->data.size() != length ||
        (length > 0 && (!bytes || !std::equal(event->data.begin(), event->data.end(), bytes)))) {
      player_.differ(*event, got);
      return kFailure;
    }
    return answer(*event);
  }
  sti::Result rawRead(void* buffer, uint32_t& length) override {
    const uint32_t requested = length;
    length = 0;
    const std::string got = "in of " + std::to_string(requested) + " bytes";
    const ReplayEvent* event = player_.expect("in", got);
    if (!event) return kFailure;
    if (event->fields.num("len") != requested || event->data.size() > requested) {
      player_.differ(*event, got);
      return kFailure;
    }
    if (!event->data.empty())
      std::copy(event->data.begin(), event->data.end(), static_cast<uint8_t*>(buffer));
    length = static_cast<uint32_t>(event->data.size());
    return answer(*event);
  }
  sti::Result reset() override {
    const ReplayEvent* event = player_.expect("reset", "reset");
    return event ? answer(*event) : kFailure;
  }
  void setTransferTimeout(uint32_t timeoutMs) override {
    // A bound the library sets is not a packet: it is followed when it was recorded and never
    // counts as a difference.
    ReplayState& state = player_.state();
    if (!player_.diverged() && player_.peek("timeout") &&
        state.events[state.next].fields.num("ms") == timeoutMs) {
      ++state.next;
    }
  }
  [[nodiscard]] int32_t lastSystemError() const override { return player_.lastSystemError(); }
  // The recorded device's descriptors, so that a trace recorded over a replay describes the
  // same device; empty for a trace that has none.
  [[nodiscard]] sti::DeviceDetails details() const override {
    sti::DeviceDetails details;
    (void)fromHex(player_.state().header.str("device_descriptor"), details.deviceDescriptor);
    (void)fromHex(player_.state().header.str("config_descriptor"), details.configurationDescriptor);
    return details;
  }

 private:
  static constexpr sti::Result kFailure = sti::kErrFail;

  sti::Result answer(const ReplayEvent& event) {
    return static_cast<sti::Result>(player_.take(event).fields.num("result"));
  }

  Player player_;
};

// An opened device-interface file of the trace: each control is checked against the recorded
// one (its code, what it sends byte by byte, the room given for the answer) and each read
// against the recorded length; the recorded answers come back.
class ReplayDeviceFile final : public devif::DeviceFile {
 public:
  explicit ReplayDeviceFile(std::shared_ptr<ReplayState> state) : player_(std::move(state)) {}
  ~ReplayDeviceFile() override { player_.closeIfRecorded("if_close"); }
  ReplayDeviceFile(const ReplayDeviceFile&) = delete;
  ReplayDeviceFile& operator=(const ReplayDeviceFile&) = delete;

  bool ioControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t& returned) override {
    returned = 0;
    const auto* bytes = static_cast<const uint8_t*>(in);
    const std::string got = "ioctl " + controlCodeText(code) + " with " +
                            describeData(bytes, inLength) + " for " + std::to_string(outLength);
    const ReplayEvent* event = player_.expect("ioctl", got);
    if (!event) return false;
    if (event->fields.str("code") != controlCodeText(code) || event->input.size() != inLength ||
        (inLength > 0 &&
         (!bytes || !std::equal(event->input.begin(), event->input.end(), bytes))) ||
        event->fields.num("outlen") != outLength || event->data.size() > outLength ||
        (!out && !event->data.empty())) {
      return player_.differ(*event, got);
    }
    if (!event->data.empty())
      std::copy(event->data.begin(), event->data.end(), static_cast<uint8_t*>(out));
    returned = static_cast<uint32_t>(event->data.size());
    return player_.take(*event).fields.num("ok") != 0;
  }
  bool read(void* buffer, uint32_t length, uint32_t& got) override {
    got = 0;
    const std::string asked = "pipe_in of " + std::to_string(length) + " bytes";
    const ReplayEvent* event = player_.expect("pipe_in", asked);
    if (!event) return false;
    if (event->fields.num("len") != length || event->data.size() > length ||
        (!buffer && !event->data.empty())) {
      return player_.differ(*event, asked);
    }
    if (!event->data.empty())
      std::copy(event->data.begin(), event->data.end(), static_cast<uint8_t*>(buffer));
    got = static_cast<uint32_t>(event->data.size());
    return player_.take(*event).fields.num("ok") != 0;
  }
  [[nodiscard]] uint32_t lastSystemError() const override {
    return static_cast<uint32_t>(player_.lastSystemError());
  }

 private:
  Player player_;
};

// The device-interface side of a trace: the recorded enumerations and opens in their order.
// A trace of the still-image path only lists no interface and opens nothing.
class ReplayInterfaceBackend final : public devif::Backend {
 public:
  explicit ReplayInterfaceBackend(std::shared_ptr<ReplayState> state)
      : state_(state), player_(std::move(state)) {}

  std::vector<std::string> interfacePaths(const std::string& classGuid) override {
    // Enumerations that found nothing were not recorded: one the recording does not have next
    // finds nothing now.
    if (!state_->loadError.empty() || player_.diverged() || !player_.peek("if_enum")) return {};
    const ReplayEvent* event = player_.expect("if_enum", "if_enum " + classGuid);
    if (!event) return {};
    if (event->fields.str("class") != classGuid) {
      player_.differ(*event, "if_enum " + classGuid);
      return {};
    }
    player_.take(*event);
    return pathsOf(*event);
  }
  // A listing is not recorded: it shows the interfaces of the trace's first enumeration of the
  // class, as the still-image side lists the recorded device, and plays no event.
  std::vector<std::string> listedPaths(const std::string& classGuid) override {
    if (!state_->loadError.empty()) return {};
    for (const ReplayEvent& event : state_->events) {
      if (event.kind == "if_enum" && event.fields.str("class") == classGuid) return pathsOf(event);
    }
    return {};
  }
  std::unique_ptr<devif::DeviceFile> openDevice(const std::string& path) override {
    lastOpenError_ = 0;
    if (!state_->loadError.empty() || !state_->deviceInterface) return nullptr;
    const ReplayEvent* event = player_.expect("if_open", "if_open " + path);
    if (!event) return nullptr;
    if (event->fields.str("path") != path) {
      player_.differ(*event, "if_open " + path);
      return nullptr;
    }
    player_.take(*event);
    if (event->fields.num("ok") == 0) {
      lastOpenError_ = static_cast<uint32_t>(event->fields.num("syserr"));
      return nullptr;
    }
    return std::make_unique<ReplayDeviceFile>(state_);
  }
  [[nodiscard]] uint32_t lastOpenError() const override { return lastOpenError_; }

 private:
  static std::vector<std::string> pathsOf(const ReplayEvent& event) {
    std::vector<std::string> paths;
    const std::string joined = event.fields.str("paths");
    const int64_t count = event.fields.num("count");
    size_t from = 0;
    for (int64_t i = 0; i < count; ++i) {
      const size_t to = std::min(joined.find(kPathSeparator, from), joined.size());
      paths.push_back(from <= joined.size() ? joined.substr(from, to - from) : std::string());
      from = to + 1;
    }
    return paths;
  }

  std::shared_ptr<ReplayState> state_;
  Player player_;
  uint32_t lastOpenError_ = 0;
};

}  // namespace

ReplayBackend::ReplayBackend(const std::string& path) : state_(std::make_shared<ReplayState>()) {
  state_->path = path;
  interfaces_ = std::make_unique<ReplayInterfaceBackend>(state_);
  if (!loadTrace(*state_)) {
    std::fprintf(stderr, "Ostrel: cannot replay %s: %s\n", path.c_str(), state_->loadError.c_str());
    state_->events.clear();
    return;
  }
  // An earlier load of the library in this process played the start of the trace already.
  ResumePoint resume;
  if (loadResumePoint(kReplayResume, path, resume) && resume.first >= 0 &&
      static_cast<size_t>(resume.first) <= state_->events.size()) {
    state_->next = static_cast<size_t>(resume.first);
    if (resume.second != 0) state_->divergence = "an earlier difference stopped the replay";
  }
}

ReplayBackend::~ReplayBackend() {
  if (!state_->loadError.empty()) return;
  saveResumePoint(kReplayResume, state_->path,
                  {static_cast<int64_t>(state_->next), state_->divergence.empty() ? 0 : 1});
}

devif::Backend* ReplayBackend::interfaceBackend() { return interfaces_.get(); }

std::vector<sti::DeviceEntry> ReplayBackend::devices() {
  if (!state_->loadError.empty() || !state_->stillImage) return {};
  return {{state_->header.str("vendor"), state_->header.str("product"),
           state_->header.str("device"), state_->header.str("port")}};
}

std::unique_ptr<sti::Device> ReplayBackend::createDevice(const std::string& internalName) {
  if (!state_->loadError.empty() || !state_->stillImage ||
      internalName != state_->header.str("device")) {
    return nullptr;
  }
  ReplayState& state = *state_;
  if (!state.divergence.empty()) return nullptr;
  while (state.next < state.events.size() && state.events[state.next].kind == "timeout") {
    ++state.next;
  }
  if (state.next >= state.events.size() || state.events[state.next].kind != "open") {
    state.divergence =
        state.next >= state.events.size()
            ? "the recording ends after event " + std::to_string(state.events.size()) + "; got open"
            : "event " + std::to_string(state.events[state.next].number) + " differs: expected " +
                  describeEvent(state.events[state.next]) + ", got open";
    std::fprintf(stderr, "Ostrel replay of %s: %s\n", state.path.c_str(), state.divergence.c_str());
    return nullptr;
  }
  ++state.next;
  return std::make_unique<ReplayDevice>(state_);
}

const std::string& ReplayBackend::loadError() const { return state_->loadError; }
const std::string& ReplayBackend::divergence() const { return state_->divergence; }
size_t ReplayBackend::played() const { return state_->next; }
size_t ReplayBackend::eventCount() const { return state_->events.size(); }

std::unique_ptr<ReplayBackend> replayBackendFromEnvironment() {
  const auto path = platform::environmentVariable(kReplayVariable);
  if (!path || path->empty()) return nullptr;
  // A replayed device has no time of its own: the library's waits for it pass at once, as
  // they did on the virtual clock the recording was made on, or as a real device answered.
  platform::setVirtualClock(true);
  return std::make_unique<ReplayBackend>(*path);
}

}  // namespace ostrel::recording
