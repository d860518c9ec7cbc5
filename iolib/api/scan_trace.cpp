// The trace sink and the trace helpers every component calls.
#include "iolib/api/scan_trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "iolib/api/device_graph.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace ostrel {
namespace {

// Turns events into text lines and hands each one to a sink, which an environment variable can
// select. The packet and format helpers build their line in a 200-byte stack buffer, then call the
// sink's virtual write, which adds the line feed. With a null sink they return before any
// formatting. The environment sink keeps its file open between lines, while the base class opens
// its file anew for each line.
constexpr uint32_t kTracedPacketBytes = 32;

// The user's diagnostics sink. Lines may come from the scan thread and the caller's thread, so
// each is written whole under a lock; a file is flushed per line so that nothing is lost when
// the host is killed.
class EnvironmentTrace final : public ScanTrace {
 public:
  explicit EnvironmentTrace(std::string target) : target_(std::move(target)) {}

  void Write(std::string_view text) override {
    std::string line(text);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    if (target_ == "stderr") {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      return;
    }
    if (!file_ && !failed_) {
      file_ = platform::File::open(platform::nativePath(target_), platform::File::Mode::OpenAlways);
      // Opening keeps what the file already holds, so the seek to the end makes new lines follow
      // it. A failed open or seek sets failed_, which stops later lines from trying again.
      failed_ = !file_ || file_->seek(0, platform::File::Origin::End) < 0;
      if (failed_) file_.reset();
    }
    if (!file_) return;
    (void)file_->write(line.data(), line.size());
    file_->flush();
  }

 private:
  std::mutex mutex_;
  std::string target_;
  std::unique_ptr<platform::File> file_;
  bool failed_ = false;  // tried once; a sink that cannot write stays silent
};

}  // namespace

ScanTrace::~ScanTrace() = default;

void ScanTrace::Write(std::string_view text) {
  auto file =
      platform::File::open(platform::nativePath(kTraceFile), platform::File::Mode::OpenAlways);
  if (!file) return;
  if (file->seek(0, platform::File::Origin::End) < 0) return;
  std::string line(text);
  line.push_back('\n');
  (void)file->write(line.data(), line.size());
}

std::unique_ptr<ScanTrace> traceSinkFromEnvironment() {
  const std::optional<std::string> target = platform::environmentVariable(kTraceVariable);
  if (!target || target->empty()) return nullptr;
  return std::make_unique<EnvironmentTrace>(*target);
}

void tracePacket(ScanTrace* sink, const char* what, int32_t result, const void* data,
                 uint32_t length) {
  if (!sink) return;
  char line[200];
  int used = std::snprintf(line, sizeof(line), "%s len=%u result=%08x", what ? what : "packet",
                           static_cast<unsigned>(length), static_cast<unsigned>(result));
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t shown = bytes ? std::min(length, kTracedPacketBytes) : 0;
  if (shown > 0) used += std::snprintf(line + used, sizeof(line) - used, ":");
  // Each byte adds three characters, and the bound keeps room for them and the terminator. For
  // "bulk out" with 64 bytes the header and colon take 32 characters, and the 32 bytes shown bring
  // the line to 128.
  for (uint32_t i = 0; i < shown && used > 0 && used + 4 < static_cast<int>(sizeof(line)); ++i) {
    used += std::snprintf(line + used, sizeof(line) - used, " %02x", bytes[i]);
  }
  // The dots mean that bytes were left out; null data with a nonzero length gets neither bytes nor
  // dots.
  if (shown < length && bytes && used + 5 < static_cast<int>(sizeof(line))) {
    std::snprintf(line + used, sizeof(line) - used, " ...");
  }
  sink->Write(line);
}

void traceLine(ScanTrace* sink, std::string_view text) {
  if (sink) sink->Write(text);
}

void traceFormat(ScanTrace* sink, const char* format, ...) {
  if (!sink || !format) return;
  char buffer[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  sink->Write(buffer);
}

void deleteTraceFiles() {
  // Only the two fixed names are deleted; a file chosen through the environment variable stays
  // unless it is one of them.
  platform::deleteFile(kTraceFile);
  platform::deleteFile(kGainTraceFile);
}

}  // namespace ostrel
