// The trace facility: diagnostic lines for most operations, written only when a sink is
// installed. No sink is ever installed, so tracing costs one pointer test; the trace files are
// only deleted when the device facade is created.
#pragma once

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

// Hands one line to the installed sink; nothing when none is installed.
void traceLine(std::string_view text);
// printf-style line; formatted only when a sink is installed. Longer lines are cut at 199
// characters, the size of the components' trace buffers.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void traceFormat(const char* format, ...);

// Deletes "c:\quenusb.txt" and "c:\usbgan.txt"; failures are ignored.
void deleteTraceFiles();

}  // namespace ostrel
