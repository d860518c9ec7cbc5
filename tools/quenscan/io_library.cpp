// Binds the few I/O library entries the tool calls directly, by name as the data source does.
#include "tools/quenscan/io_library.h"

#include <algorithm>
#include <cstdint>

#include "common/ostrel.h"
#include "platform/dynamic_library.h"

namespace quenscan {
namespace {
// Each entry is bound with the type of its own declaration in the interface header, so a
// changed signature cannot compile here and differ in the library.
template <typename Fn>
Fn bind(platform::DynamicLibrary& library, const char* name) {
  // The cast keeps a null pointer null, so each caller tests the result before calling through it.
  return reinterpret_cast<Fn>(library.symbol(name));
}
// Splits one line of the library's device list at its tabs.
ListedDevice parseDeviceLine(const std::string& line) {
  // The fields are vendor, product, internal name and the model keys joined by bars. A line with
  // fewer tabs fills what it has and leaves the rest empty, since a missing tab is carried on as
  // npos.
  ListedDevice device;
  const auto first = line.find('\t');
  const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
  device.vendor = line.substr(0, first);
  // Without a second tab the count is still huge after the subtraction, and substr cuts it to the
  // end of the line.
  if (first != std::string::npos) device.product = line.substr(first + 1, second - first - 1);
  const auto third = second == std::string::npos ? second : line.find('\t', second + 1);
  if (second != std::string::npos)
    device.internalName = line.substr(second + 1, third - second - 1);
  if (third != std::string::npos) {
    const std::string models = line.substr(third + 1);
    for (std::size_t start = 0; start < models.size();) {
      // Taking the size when no bar is left makes the last key end at the text's end and then
      // stops the loop. "A||B" gives A and B: the empty key at 2 is skipped.
      const auto bar = std::min(models.find('|', start), models.size());
      if (bar > start) device.models.push_back(models.substr(start, bar - start));
      start = bar + 1;
    }
  }
  return device;
}

}  // namespace

bool listDevices(const std::string& path, std::vector<ListedDevice>& devices, std::string& error) {
  devices.clear();
  auto library = platform::DynamicLibrary::load(path);
  if (!library) {
    error = "cannot load the I/O library " + path + ": " + platform::DynamicLibrary::lastError();
    return false;
  }
  auto list = bind<decltype(&IO_ListDevices)>(*library, "IO_ListDevices");
  if (!list) {
    error = path + " cannot list devices (no IO_ListDevices)";
    return false;
  }
  // The list may grow between the two calls (a device plugged in): ask until it fits.
  std::string text;
  // The first call only asks for the size, which counts the closing zero. If 40 was needed and the
  // second call answers 55, the loop runs again with 55 and keeps 54 characters. An answer of 0 or
  // less leaves the text empty, which is an empty list and still a success.
  for (int32_t needed = list(nullptr, 0); needed > 0;) {
    text.assign(static_cast<std::size_t>(needed), '\0');
    const int32_t now = list(text.data(), needed);
    if (now <= needed) {
      text.resize(static_cast<std::size_t>(std::max(now, 1) - 1));
      break;
    }
    needed = now;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    devices.push_back(parseDeviceLine(text.substr(start, end - start)));
    // Stops at a last line without a newline; npos + 1 would wrap to 0 and read the list again
    // from the start.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

std::unique_ptr<IoLibrary> IoLibrary::open(const std::string& path, const std::string& modelKey,
                                           std::string& error) {
  std::unique_ptr<IoLibrary> io(new IoLibrary);
  io->library_ = platform::DynamicLibrary::load(path);
  if (!io->library_) {
    error = "cannot load the I/O library " + path + ": " + platform::DynamicLibrary::lastError();
    return nullptr;
  }
  // Only this entry is required to open the library. The other methods look theirs up when called
  // and have an answer ready for a library without it.
  auto hasScanner = bind<decltype(&IO_HasScanner)>(*io->library_, "IO_HasScanner");
  if (!hasScanner) {
    error = path + " is not the scanner I/O library (no IO_HasScanner)";
    return nullptr;
  }
  // A scanner that does not answer is no failure here: the object is still returned, so that the
  // caller can ask problem() for the reason.
  io->scannerAnswers_ = hasScanner(modelKey.c_str()) == 1;
  return io;
}

// Defined here because the header only declares DynamicLibrary, and unique_ptr needs the whole
// type to delete it.
IoLibrary::~IoLibrary() = default;

int IoLibrary::problem(std::string& message) {
  message.clear();
  auto fn = bind<decltype(&IO_GetDeviceProblem)>(*library_, "IO_GetDeviceProblem");
  if (!fn) return OSTREL_PROBLEM_NOT_FOUND;
  char text[2048] = {};
  const int code = fn(text, sizeof text);
  message = text;
  return code;
}

bool IoLibrary::calibrationNeeded() {
  auto fn = bind<decltype(&IO_IsCalibrationNeeded)>(*library_, "IO_IsCalibrationNeeded");
  return fn && fn() != 0;
}

int IoLibrary::calibrate() {
  auto fn = bind<decltype(&IO_CalibrateScanner)>(*library_, "IO_CalibrateScanner");
  return fn ? fn(0) : 0;
}

bool IoLibrary::clean() {
  auto fn = bind<decltype(&IO_Clean)>(*library_, "IO_Clean");
  return fn && fn() != 0;
}

int IoLibrary::paperState() {
  auto fn = bind<decltype(&IO_IsPaperOn)>(*library_, "IO_IsPaperOn");
  // With 3, runMaintenance goes on to calibrate, as it stops there only on 0, but refuses to
  // clean, which needs 1.
  return fn ? fn() : 3;
}

}  // namespace quenscan
