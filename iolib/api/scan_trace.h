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

// Hands one line to the installed sink; nothing when none is installed.
void traceLine(std::string_view text);
// printf-style line; formatted only when a sink is installed. Longer lines are cut at 199
// characters, the size of the components' trace buffers.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void traceFormat(const char* format, ...);

// One packet of a transport: what it was (e.g. "bulk out"), the transfer's result, its length
// and its first 32 bytes in hexadecimal. Nothing when no sink is installed.
void tracePacket(const char* what, int32_t result, const void* data, uint32_t length);

// Deletes "c:\quenusb.txt" and "c:\usbgan.txt"; failures are ignored.
void deleteTraceFiles();

}  // namespace ostrel
