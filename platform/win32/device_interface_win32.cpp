// Device interfaces over SetupAPI and the kernel's file and device-control calls.
#include "platform/win32/device_interface_win32.h"

#include <objbase.h>
#include <setupapi.h>
#include <windows.h>

#include <utility>

#include "platform/win32/event_wait.h"
#include "platform/win32/wide_text.h"

namespace platform::devif {
namespace {

// The driver's interfaces are numbered from 0; the path table holds 128 of them.
constexpr DWORD kMaxInterfaces = 128;
// A device path is a few hundred characters; a detail record claiming more than this is
// treated as a failed query rather than trusted with an allocation.
constexpr DWORD kMaxDetailBytes = 32 * 1024;

// The set of present devices of a class, destroyed on every path out.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(const GUID& interfaceClass)
      : set_(SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr,
                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~DeviceInfoSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  [[nodiscard]] bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The path of one interface; empty when the detail query fails.
std::wstring interfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || required > kMaxDetailBytes) {
    return {};
  }
  // DWORD elements keep the record aligned as its size field requires.
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr)) return {};
  const size_t capacity =
      (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(WCHAR);
  size_t length = 0;
  while (length < capacity && detail->DevicePath[length] != L'\0') ++length;
  return std::wstring(detail->DevicePath, length);
}

std::vector<std::wstring> systemInterfacePaths(const std::wstring& classGuid) {
  GUID interfaceClass;
  std::wstring guidText = classGuid;
  if (FAILED(IIDFromString(guidText.data(), &interfaceClass))) return {};
  DeviceInfoSet set(interfaceClass);
  if (!set.valid()) return {};
  std::vector<std::wstring> paths;
  for (DWORD index = 0; index < kMaxInterfaces; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &interfaceClass, index, &data)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      paths.emplace_back();
      continue;
    }
    paths.push_back(interfacePath(set.get(), data));
  }
  return paths;
}

void* systemOpen(const std::wstring& path) {
  // Exclusive: a second program would interleave its commands with ours.
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

// One overlapped operation with its own event, waited for within the bound and cancelled
// after it.
class BoundedIo {
 public:
  BoundedIo() { overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~BoundedIo() {
    if (overlapped_.hEvent) CloseHandle(overlapped_.hEvent);
  }
  BoundedIo(const BoundedIo&) = delete;
  BoundedIo& operator=(const BoundedIo&) = delete;
  [[nodiscard]] bool ready() const { return overlapped_.hEvent != nullptr; }
  OVERLAPPED* get() { return &overlapped_; }

  // `started` is what the call answered; true when the operation finished well.
  bool finish(HANDLE handle, BOOL started, DWORD& count) {
    count = 0;
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    if (!platform::win32::waitForEvent(overlapped_.hEvent, kDeviceIoTimeoutMs)) {
      CancelIoEx(handle, &overlapped_);
      // The buffers are the caller's again only once the cancelled operation has ended.
      GetOverlappedResult(handle, &overlapped_, &count, TRUE);
      count = 0;
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    return GetOverlappedResult(handle, &overlapped_, &count, FALSE) != FALSE;
  }

 private:
  OVERLAPPED overlapped_{};
};

// The operation's own error outlives the closing of its event, which may set another.
bool keepingError(bool ok, DWORD error) {
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

bool systemIoControl(void* handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength, uint32_t& returned) {
  returned = 0;
  bool ok = false;
  DWORD error = ERROR_SUCCESS;
  {
    BoundedIo io;
    if (!io.ready()) return false;
    DWORD count = 0;
    // Buffered controls copy the input; the declaration merely lacks the const.
    const BOOL started = DeviceIoControl(handle, code, const_cast<void*>(in), inLength, out,
                                         outLength, nullptr, io.get());
    ok = io.finish(handle, started, count);
    error = GetLastError();
    returned = count;
  }
  return keepingError(ok, error);
}

bool systemRead(void* handle, void* buffer, uint32_t length, uint32_t& got) {
  got = 0;
  bool ok = false;
  DWORD error = ERROR_SUCCESS;
  {
    BoundedIo io;
    if (!io.ready()) return false;
    DWORD count = 0;
    const BOOL started = ReadFile(handle, buffer, length, nullptr, io.get());
    ok = io.finish(handle, started, count);
    error = GetLastError();
    got = count;
  }
  return keepingError(ok, error);
}

bool systemClose(void* handle) { return CloseHandle(handle) != FALSE; }

// An opened device path; owns the handle from the moment the open succeeded.
class WindowsDeviceFile final : public DeviceFile {
 public:
  // The calls are shared so that a file outlives the backend that opened it safely.
  WindowsDeviceFile(std::shared_ptr<const WindowsDeviceCalls> calls, void* handle)
      : calls_(std::move(calls)), handle_(handle) {}
  ~WindowsDeviceFile() override { calls_->close(handle_); }
  WindowsDeviceFile(const WindowsDeviceFile&) = delete;
  WindowsDeviceFile& operator=(const WindowsDeviceFile&) = delete;

  bool ioControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t& returned) override {
    returned = 0;
    lastError_ = 0;
    uint32_t count = 0;
    if (!calls_->ioControl(handle_, code, in, inLength, out, outLength, count)) {
      lastError_ = GetLastError();
      return false;
    }
    // A driver reporting more than the buffer holds cannot be believed about the rest either
    // (the system reported no error: the trace shows 0).
    if (count > outLength) return false;
    returned = count;
    return true;
  }

  bool read(void* buffer, uint32_t length, uint32_t& got) override {
    got = 0;
    lastError_ = 0;
    uint32_t count = 0;
    if (!calls_->read(handle_, buffer, length, count)) {
      lastError_ = GetLastError();
      return false;
    }
    if (count > length) return false;
    got = count;
    return true;
  }

  [[nodiscard]] uint32_t lastSystemError() const override { return lastError_; }

 private:
  std::shared_ptr<const WindowsDeviceCalls> calls_;
  void* handle_;
  uint32_t lastError_ = 0;
};

}  // namespace

WindowsDeviceCalls WindowsDeviceCalls::system() {
  return {systemInterfacePaths, systemOpen, systemIoControl, systemRead, systemClose};
}

WindowsDeviceInterfaceBackend::WindowsDeviceInterfaceBackend(WindowsDeviceCalls calls)
    : calls_(std::make_shared<const WindowsDeviceCalls>(std::move(calls))) {}

std::vector<std::string> WindowsDeviceInterfaceBackend::interfacePaths(
    const std::string& classGuid) {
  std::vector<std::string> paths;
  for (const std::wstring& path : calls_->interfacePaths(win32::toWide(classGuid))) {
    paths.push_back(win32::fromWide(path));
  }
  return paths;
}

std::unique_ptr<DeviceFile> WindowsDeviceInterfaceBackend::openDevice(const std::string& path) {
  lastOpenError_ = 0;
  if (path.empty()) return nullptr;
  void* handle = calls_->open(win32::toWide(path));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    lastOpenError_ = GetLastError();
    return nullptr;
  }
  return std::make_unique<WindowsDeviceFile>(calls_, handle);
}

Backend* windowsDeviceInterfaceBackend() {
  static WindowsDeviceInterfaceBackend backend;
  return &backend;
}

}  // namespace platform::devif
