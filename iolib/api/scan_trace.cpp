// The trace sink and the trace helpers every component calls.
#include "iolib/api/scan_trace.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "iolib/api/device_graph.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace ostrel {

ScanTrace::~ScanTrace() = default;

void ScanTrace::Write(std::string_view text) {
  auto file = platform::File::open(platform::nativePath(kTraceFile), platform::File::Mode::OpenAlways);
  if (!file) return;
  if (file->seek(0, platform::File::Origin::End) < 0) return;
  std::string line(text);
  line.push_back('\n');
  (void)file->write(line.data(), line.size());
}

void traceLine(std::string_view text) {
  if (ScanTrace* sink = graph().traceSink) sink->Write(text);
}

void traceFormat(const char* format, ...) {
  ScanTrace* sink = graph().traceSink;
  if (!sink || !format) return;
  char buffer[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  sink->Write(buffer);
}

void deleteTraceFiles() {
  platform::deleteFile(platform::nativePath(kTraceFile));
  platform::deleteFile(platform::nativePath(kGainTraceFile));
}

}  // namespace ostrel
