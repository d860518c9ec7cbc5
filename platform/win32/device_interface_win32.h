// Device interfaces of a vendor kernel driver on Windows: SetupDi enumeration of the present
// interfaces of a class, CreateFileW on an interface path (or a pipe below it), buffered
// DeviceIoControl and ReadFile. The system calls go through a table, so that a test can stand
// in for a device the machine does not have.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_interface.h"

namespace platform::devif {

// Bound of one device control or read of the system calls: the driver answers a command within
// milliseconds, and one that has not answered in this time is cancelled and fails.
inline constexpr uint32_t kDeviceIoTimeoutMs = 5000;

// The system calls the backend makes. Handles are Windows HANDLEs; `open` answers
// INVALID_HANDLE_VALUE when the path cannot be opened, and every handle it gave is closed
// exactly once through `close`. A call that fails leaves its reason in GetLastError, as the
// system's own calls do.
struct WindowsDeviceCalls {
  // Paths of the present interfaces of a class (registry form "{...}"), by interface index; an
  // entry is empty when that index could not be queried.
  std::function<std::vector<std::wstring>(const std::wstring& classGuid)> interfacePaths;
  // Read and write access, exclusive (a second client is refused while this one has it open),
  // existing only, overlapped so that every control and read is bounded by kDeviceIoTimeoutMs.
  std::function<void*(const std::wstring& path)> open;
  std::function<bool(void* handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength, uint32_t& returned)>
      ioControl;
  std::function<bool(void* handle, void* buffer, uint32_t length, uint32_t& got)> read;
  std::function<bool(void* handle)> close;

  // SetupDiGetClassDevsW / SetupDiEnumDeviceInterfaces / SetupDiGetDeviceInterfaceDetailW,
  // CreateFileW, DeviceIoControl, ReadFile and CloseHandle.
  static WindowsDeviceCalls system();
};

class WindowsDeviceInterfaceBackend final : public Backend {
 public:
  explicit WindowsDeviceInterfaceBackend(WindowsDeviceCalls calls = WindowsDeviceCalls::system());

  std::vector<std::string> interfacePaths(const std::string& classGuid) override;
  // nullptr when the path cannot be opened; the handle is closed when the file goes.
  std::unique_ptr<DeviceFile> openDevice(const std::string& path) override;
  [[nodiscard]] uint32_t lastOpenError() const override { return lastOpenError_; }

 private:
  std::shared_ptr<const WindowsDeviceCalls> calls_;
  std::atomic<uint32_t> lastOpenError_ = 0;
};

// The backend the registry lists on Windows: the system's device interfaces. Never null.
[[nodiscard]] Backend* windowsDeviceInterfaceBackend();

}  // namespace platform::devif
