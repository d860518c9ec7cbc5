// Device interfaces of a vendor kernel driver (the alternate controller's path to the
// hardware): enumerate the interfaces of a device class, open an interface's path (and a pipe
// below it), exchange buffered I/O controls and read data. On Windows these are SetupDi calls,
// CreateFile, DeviceIoControl and ReadFile. The platform layer keeps only the registry; the
// library that drives the devices registers the backends (the virtual scanner's alternate
// controller when enabled, and on Windows the native driver).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::devif {

// Device paths of the present interfaces of the class, by interface index; an entry is empty
// when the interface at that index could not be queried. The class is a GUID in registry form,
// e.g. "{A7E7BEB7-8099-11D2-BEBB-0080C8938C65}".
[[nodiscard]] std::vector<std::string> interfacePaths(const std::string& classGuid);
// The same for a listing shown to the user, which opens nothing: a backend that plays a
// recording answers it without taking the enumeration an opening plays.
[[nodiscard]] std::vector<std::string> listedInterfacePaths(const std::string& classGuid);

class DeviceFile {
 public:
  virtual ~DeviceFile() = default;
  // Buffered I/O control; false on failure. `returned` is the count written to `out`.
  virtual bool ioControl(uint32_t code, const void* in, uint32_t inLength, void* out,
                         uint32_t outLength, uint32_t& returned) = 0;
  // One plain read; false on failure; `got` is the count read.
  virtual bool read(void* buffer, uint32_t length, uint32_t& got) = 0;
  // The system's error behind the last call that failed (GetLastError on Windows), for traces;
  // 0 after a success or where there is none to give.
  [[nodiscard]] virtual uint32_t lastSystemError() const { return 0; }
};

// Opens a device path (or "<path>\PIPE00") for reading and writing, existing only. nullptr when
// it cannot be opened.
[[nodiscard]] std::unique_ptr<DeviceFile> openDevice(const std::string& path);
// The same, with the system's error of a failed open in `systemError` (0 when it opened or no
// backend gave one).
[[nodiscard]] std::unique_ptr<DeviceFile> openDevice(const std::string& path,
                                                     uint32_t& systemError);

// What the system's error of a failed open says: the device is there but refused to this
// caller, or another client holds it (the device is opened for one client at a time); NotOpened
// for any other error. The errors are Windows's, the only system with device interfaces.
enum class OpenFailure { None, NotOpened, AccessDenied, InUse };
[[nodiscard]] OpenFailure openFailureOf(uint32_t systemError);

// What the system's error of a failed control or read says: the device refused the transfer
// (the pipe stalled), it got no answer within its bound, the device is gone, or it failed in
// another way. The errors are Windows's, as for opening.
enum class TransferFailure { Failed, Stalled, TimedOut, Gone };
[[nodiscard]] TransferFailure transferFailureOf(uint32_t systemError);

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::vector<std::string> interfacePaths(const std::string& classGuid) = 0;
  virtual std::vector<std::string> listedPaths(const std::string& classGuid) {
    return interfacePaths(classGuid);
  }
  virtual std::unique_ptr<DeviceFile> openDevice(const std::string& path) = 0;
  // The system's error of this backend's last openDevice, 0 when it opened or there is none.
  [[nodiscard]] virtual uint32_t lastOpenError() const { return 0; }
};

// Registers a backend after those already registered; the registry borrows it until
// removeBackend. Meant for a library's load and unload (or its first device query), not for
// while another thread enumerates. False when the registry is full (8 backends).
bool addBackend(Backend* backend);
void removeBackend(Backend* backend);

// For tests: replace the registered backends by one (borrowed), or restore with nullptr.
void overrideBackendsForTesting(Backend* backend);

}  // namespace platform::devif
