// Records every exchange with a still-image device in a machine-readable trace, and the format
// shared with the replay backend: one JSON object per line, a header line and then one line
// per event, each flat (string and integer values only). The README ("Sending a trace")
// describes the fields for users who send one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_interface.h"
#include "platform/still_image.h"

namespace ostrel {
class ScannerModel;
}

namespace ostrel::recording {

inline constexpr char kRecordVariable[] = "QUEN_RECORD";
inline constexpr char kReplayVariable[] = "QUEN_REPLAY";
inline constexpr int kFormatVersion = 1;

// Who the recorded device was: the model the library drove it as and what the device list
// said about it.
struct DeviceIdentity {
  std::string model;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string vendorDescription;
  std::string deviceDescription;
  std::string internalName;
  // Where the still-image service says the device is attached; empty on Linux.
  std::string portName;
  // The device's own descriptors (platform::sti::DeviceDetails); empty where the backend cannot
  // read them (the still-image service has none to give).
  std::vector<uint8_t> deviceDescriptor;
  std::vector<uint8_t> configurationDescriptor;
};

// One line of a trace: its fields by name, integers kept as integers.
struct Line {
  std::map<std::string, std::string> text;
  std::map<std::string, int64_t> number;
  [[nodiscard]] std::string str(const std::string& key) const;
  [[nodiscard]] int64_t num(const std::string& key, int64_t fallback = 0) const;
};

// Parses one line; false with a reason in `error` when it is not a flat JSON object.
[[nodiscard]] bool parseLine(const std::string& text, Line& line, std::string& error);

[[nodiscard]] std::string toHex(const void* data, uint32_t length);
// False when `hex` has an odd length or a character that is not a hexadecimal digit.
[[nodiscard]] bool fromHex(const std::string& hex, std::vector<uint8_t>& bytes);

// A process may load and unload the library several times in one run (a tool that looks up
// the device, then the data source that scans). Recording and replay carry on across those
// loads through a process environment variable holding the process id, numbers and the path;
// a child process, with another id, starts afresh.
struct ResumePoint {
  int64_t first = 0;
  int64_t second = 0;
};
void saveResumePoint(const char* variable, const std::string& path, const ResumePoint& point);
[[nodiscard]] bool loadResumePoint(const char* variable, const std::string& path,
                                   ResumePoint& point);

// The device itself when QUEN_RECORD is unset or empty; otherwise a device that passes every
// call through and writes it to the file (the header takes the device's details() beside
// `identity`) (emptied by the first device a process opens, then
// appended to by every later one, so one run is one trace).
[[nodiscard]] std::unique_ptr<platform::sti::Device> recordIfAsked(
    std::unique_ptr<platform::sti::Device> device, const DeviceIdentity& identity);

// The device-interface path (the alternate controller's vendor driver), recorded in the same
// trace when QUEN_RECORD asks for it and passed through unchanged otherwise: the registry's list
// of a class's interfaces, the opening of a path (with the system's error when it fails), and
// every control and read of an opened file until it is closed. `model` (may be null) names the
// device in the header when this path starts the trace.
[[nodiscard]] std::vector<std::string> interfacePaths(const std::string& classGuid,
                                                      const ScannerModel* model);
// `systemError`, when given, receives the system's error of a failed open (0 when it opened).
[[nodiscard]] std::unique_ptr<platform::devif::DeviceFile> openInterface(
    const std::string& path, const ScannerModel* model, uint32_t* systemError = nullptr);

// The separator of the paths of one enumeration in a trace: no Windows path holds it.
inline constexpr char kPathSeparator = '|';
// How a trace writes an I/O control code: hexadecimal, as the driver's headers do.
[[nodiscard]] std::string controlCodeText(uint32_t code);

}  // namespace ostrel::recording
