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

constexpr char kReplayResume[] = "QUEN_REPLAY_RESUME";

// One recorded event, its payload decoded once when the trace is read.
struct ReplayEvent {
  int64_t number = 0;
  std::string kind;
  Line fields;
  std::vector<uint8_t> data;
};

struct ReplayState {
  std::string path;
  std::string loadError;
  Line header;
  std::vector<ReplayEvent> events;
  size_t next = 0;
  std::string divergence;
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
  }
  return text;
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
    // A payload that disagrees with its own length field would be answered wrongly.
    if ((event.kind == "out" || event.kind == "in") &&
        static_cast<int64_t>(event.data.size()) !=
            line.num(event.kind == "out" ? "len" : "actual", -1)) {
      state.loadError =
          "line " + std::to_string(lineNumber) + ": the payload's length is not the recorded one";
      return false;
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

class ReplayDevice final : public sti::Device {
 public:
  explicit ReplayDevice(std::shared_ptr<ReplayState> state) : state_(std::move(state)) {}
  ~ReplayDevice() override {
    // The library lets go of the device where the recording did; a close elsewhere is only
    // skipped, the next open names any difference.
    if (!diverged() && peek("close")) ++state_->next;
  }
  ReplayDevice(const ReplayDevice&) = delete;
  ReplayDevice& operator=(const ReplayDevice&) = delete;

  sti::Result lock(uint32_t timeoutMs) override {
    const ReplayEvent* event = expect("lock", "lock (" + std::to_string(timeoutMs) + " ms)");
    return event ? answer(*event) : kFailure;
  }
  sti::Result unlock() override {
    const ReplayEvent* event = expect("unlock", "unlock");
    return event ? answer(*event) : kFailure;
  }
  sti::Result getStatus(uint32_t mask, sti::DeviceStatus& status) override {
    const ReplayEvent* event = expect("status", "status");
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
    const ReplayEvent* event = expect("out", got);
    if (!event) return kFailure;
    if (event->data.size() != length ||
        (length > 0 && (!bytes || !std::equal(event->data.begin(), event->data.end(), bytes)))) {
      return differ(*event, got);
    }
    return answer(*event);
  }
  sti::Result rawRead(void* buffer, uint32_t& length) override {
    const uint32_t requested = length;
    length = 0;
    const std::string got = "in of " + std::to_string(requested) + " bytes";
    const ReplayEvent* event = expect("in", got);
    if (!event) return kFailure;
    if (event->fields.num("len") != requested || event->data.size() > requested) {
      return differ(*event, got);
    }
    if (!event->data.empty())
      std::copy(event->data.begin(), event->data.end(), static_cast<uint8_t*>(buffer));
    length = static_cast<uint32_t>(event->data.size());
    return answer(*event);
  }
  sti::Result reset() override {
    const ReplayEvent* event = expect("reset", "reset");
    return event ? answer(*event) : kFailure;
  }
  void setTransferTimeout(uint32_t timeoutMs) override {
    // A bound the library sets is not a packet: it is followed when it was recorded and never
    // counts as a difference.
    if (!diverged() && peek("timeout") &&
        state_->events[state_->next].fields.num("ms") == timeoutMs) {
      ++state_->next;
    }
  }
  [[nodiscard]] int32_t lastSystemError() const override { return lastSystemError_; }
  // The recorded device's descriptors, so that a trace recorded over a replay describes the
  // same device; empty for a trace that has none.
  [[nodiscard]] sti::DeviceDetails details() const override {
    sti::DeviceDetails details;
    (void)fromHex(state_->header.str("device_descriptor"), details.deviceDescriptor);
    (void)fromHex(state_->header.str("config_descriptor"), details.configurationDescriptor);
    return details;
  }

 private:
  static constexpr sti::Result kFailure = sti::kErrFail;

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
  sti::Result differ(const ReplayEvent& event, const std::string& got) {
    report("event " + std::to_string(event.number) + " differs: expected " + describeEvent(event) +
           ", got " + got);
    return kFailure;
  }
  void report(const std::string& message) {
    state_->divergence = message;
    lastSystemError_ = 0;
    std::fprintf(stderr, "Ostrel replay of %s: %s\n", state_->path.c_str(), message.c_str());
  }
  sti::Result answer(const ReplayEvent& event) {
    ++state_->next;
    lastSystemError_ = static_cast<int32_t>(event.fields.num("syserr"));
    return static_cast<sti::Result>(event.fields.num("result"));
  }

  std::shared_ptr<ReplayState> state_;
  int32_t lastSystemError_ = 0;
};

}  // namespace

ReplayBackend::ReplayBackend(const std::string& path) : state_(std::make_shared<ReplayState>()) {
  state_->path = path;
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

std::vector<sti::DeviceEntry> ReplayBackend::devices() {
  if (!state_->loadError.empty()) return {};
  return {{state_->header.str("vendor"), state_->header.str("product"),
           state_->header.str("device"), state_->header.str("port")}};
}

std::unique_ptr<sti::Device> ReplayBackend::createDevice(const std::string& internalName) {
  if (!state_->loadError.empty() || internalName != state_->header.str("device")) return nullptr;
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
