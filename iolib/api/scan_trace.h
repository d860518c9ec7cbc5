// The trace facility: diagnostic lines for most operations and for every packet the transports
// exchange, written only when a sink is installed. The library installs one only when the user
// asks for it with the environment variable QUEN_TRACE ("stderr", or the path of a file that
// the lines are appended to); otherwise tracing costs one pointer test. The trace files are only
// deleted when the device facade is created.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace ostrel {

inline constexpr char kTraceFile[] = "c:\\quenusb.txt";
inline constexpr char kGainTraceFile[] = "c:\\usbgan.txt";

class ScanTrace {
 public:
  ScanTrace() = default;
  ScanTrace(const ScanTrace&) = delete;
  ScanTrace& operator=(const ScanTrace&) = delete;
  virtual ~ScanTrace();
  // Appends the text and a line feed to the trace file.
  virtual void Write(std::string_view text);
};

inline constexpr char kTraceVariable[] = "QUEN_TRACE";

// The sink QUEN_TRACE asks for, or nullptr when it is unset or empty. A file is opened on the
// first line, so the facade's deletion of the old trace files never removes it under the sink.
[[nodiscard]] std::unique_ptr<ScanTrace> traceSinkFromEnvironment();

// The helpers below hand a line to `sink`, the trace sink of the caller's graph; with no sink
// (the usual case) they do nothing, not even format the line.
void traceLine(ScanTrace* sink, std::string_view text);
// printf-style line. Longer lines are cut at 199 characters, the size of the components' trace
// buffers.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void traceFormat(ScanTrace* sink, const char* format, ...);

// One packet of a transport: what it was (e.g. "bulk out"), the transfer's result, its length
// and its first 32 bytes in hexadecimal.
void tracePacket(ScanTrace* sink, const char* what, int32_t result, const void* data,
                 uint32_t length);

// Deletes "c:\quenusb.txt" and "c:\usbgan.txt"; failures are ignored.
void deleteTraceFiles();

}  // namespace ostrel
