// The still-image backend over the system's STI service (sti.dll): IStillImageW lists and
// creates devices, IStiDevice carries the lock, the status record and the raw bulk packets.
#include "platform/win32/still_image_win32.h"

#include <sti.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/event_wait.h"
#include "platform/win32/wide_text.h"

namespace platform::sti {
namespace {

// The status record the service fills: size, mask, online state, hardware status code, event
// state and polling interval, 4 bytes each.
static_assert(sizeof(STI_DEVICE_STATUS) == 24);

// CreateDevice mode: status and data. A device opened for status only may refuse the raw
// transfers, which are all this driver does with it.
constexpr DWORD kModeOnline = STI_DEVICE_CREATE_BOTH;

// One reference on a COM object, released when the holder goes.
template <typename Interface>
class ComReference {
 public:
  ComReference() = default;
  explicit ComReference(Interface* object) : object_(object) {}
  ~ComReference() { reset(); }
  ComReference(const ComReference&) = delete;
  ComReference& operator=(const ComReference&) = delete;

  void reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }
  Interface** out() {
    reset();
    return &object_;
  }
  Interface* operator->() const { return object_; }
  [[nodiscard]] Interface* get() const { return object_; }
  [[nodiscard]] Interface* release() { return std::exchange(object_, nullptr); }

 private:
  Interface* object_ = nullptr;
};

// The device list the service allocates; freed with LocalFree whatever happens to it.
class ServiceBuffer {
 public:
  ~ServiceBuffer() {
    if (buffer_) LocalFree(static_cast<HLOCAL>(buffer_));
  }
  LPVOID* out() { return &buffer_; }
  [[nodiscard]] LPVOID get() const { return buffer_; }

 private:
  LPVOID buffer_ = nullptr;
};

std::string textOf(const WCHAR* text) { return text ? win32::fromWide(text) : std::string(); }

std::string internalNameOf(const STI_DEVICE_INFORMATIONW& info) {
  const WCHAR* name = info.szDeviceInternalName;
  size_t length = 0;
  while (length < STI_MAX_INTERNAL_NAME_LENGTH && name[length] != L'\0') ++length;
  return win32::fromWide(std::wstring(name, length));
}

using CreateInstance = HRESULT(WINAPI*)(HINSTANCE, DWORD, IStillImageW**, LPUNKNOWN);

// sti.dll is bound at run time: not every toolchain ships an import library for it. Once
// loaded it stays for the process, as an imported library would, since the objects it makes
// run its code for as long as anyone holds them.
CreateInstance stiCreateInstance() {
  static const CreateInstance function = []() -> CreateInstance {
    HMODULE library = LoadLibraryW(L"sti.dll");
    if (!library) return nullptr;
    return reinterpret_cast<CreateInstance>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "StiCreateInstanceW")));
  }();
  return function;
}

Result createStillImage(IStillImageW** stillImage) {
  const CreateInstance create = stiCreateInstance();
  if (!create) return static_cast<Result>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  return static_cast<Result>(create(GetModuleHandleW(nullptr), STI_VERSION, stillImage, nullptr));
}

// What an overlapped call answers while the request is still under way.
constexpr HRESULT kPending = HRESULT_FROM_WIN32(ERROR_IO_PENDING);

// One overlapped raw transfer: its record, its event and the bytes it moves. The driver may
// write into both until the request has ended, so the object lives until then.
class Transfer {
 public:
  Transfer() { overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Transfer() {
    if (overlapped_.hEvent) CloseHandle(overlapped_.hEvent);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  [[nodiscard]] bool ready() const { return overlapped_.hEvent != nullptr; }
  // A fresh record for the next request, with room for `length` bytes.
  OVERLAPPED* start(uint32_t length) {
    if (buffer_.size() < length) buffer_.resize(length);
    HANDLE event = overlapped_.hEvent;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event;
    ResetEvent(event);
    return &overlapped_;
  }
  uint8_t* data() { return buffer_.data(); }
  [[nodiscard]] bool ended(uint32_t timeoutMs) const {
    return platform::win32::waitForEvent(overlapped_.hEvent, timeoutMs);
  }
  // The outcome of a request whose event was signalled. The service owns the device handle;
  // with the request ended the result is in the record alone, so no handle is waited on.
  Result outcome(DWORD& count) {
    count = 0;
    if (GetOverlappedResult(nullptr, &overlapped_, &count, FALSE)) return kOk;
    count = 0;
    return static_cast<Result>(HRESULT_FROM_WIN32(GetLastError()));
  }

 private:
  OVERLAPPED overlapped_{};
  std::vector<uint8_t> buffer_;
};

class WindowsDevice final : public Device {
 public:
  explicit WindowsDevice(IStiDevice* device) : device_(device) {}
  ~WindowsDevice() override {
    // Releasing the device closes its handle, which ends what the driver still holds; a
    // request that even then does not confirm its end keeps its memory for the process's life
    // rather than have the driver write into freed memory.
    device_.reset();
    if (stale_ && !stale_->ended(kCancelConfirmTimeoutMs)) (void)stale_.release();
  }
  WindowsDevice(const WindowsDevice&) = delete;
  WindowsDevice& operator=(const WindowsDevice&) = delete;

  Result lock(uint32_t timeoutMs) override {
    return static_cast<Result>(device_->LockDevice(timeoutMs));
  }
  Result unlock() override { return static_cast<Result>(device_->UnLockDevice()); }

  Result getStatus(uint32_t mask, DeviceStatus& status) override {
    STI_DEVICE_STATUS record{};
    record.dwSize = sizeof(record);
    record.StatusMask = mask;
    const Result result = static_cast<Result>(device_->GetStatus(&record));
    status.size = record.dwSize;
    status.statusMask = record.StatusMask;
    status.onlineState = record.dwOnlineState;
    status.eventState = record.dwEventHandlingState;
    return result;
  }

  Result rawWrite(const void* data, uint32_t length) override {
    Transfer* transfer = nullptr;
    Result result = prepare(transfer);
    if (result < 0) return result;
    OVERLAPPED* overlapped = transfer->start(length);
    if (length > 0) std::memcpy(transfer->data(), data, length);
    result = static_cast<Result>(device_->RawWriteData(transfer->data(), length, overlapped));
    DWORD count = length;
    result = finish(result, count);
    // A packet the device took only in part is a failed packet: the controller acts on whole
    // packets.
    if (result >= 0 && count != length) return kErrFail;
    return result;
  }

  Result rawRead(void* buffer, uint32_t& length) override {
    const uint32_t asked = length;
    length = 0;
    Transfer* transfer = nullptr;
    Result result = prepare(transfer);
    if (result < 0) return result;
    OVERLAPPED* overlapped = transfer->start(asked);
    DWORD got = asked;
    result = static_cast<Result>(device_->RawReadData(transfer->data(), &got, overlapped));
    result = finish(result, got);
    if (result < 0) return result;
    if (got > asked) {
      // A driver that claims more than the buffer holds is lying about the transfer: nothing
      // it delivered can be trusted.
      return kErrFail;
    }
    // Only a finished read reaches the caller's buffer.
    if (got > 0) std::memcpy(buffer, transfer->data(), got);
    length = got;
    return result;
  }

  Result reset() override { return static_cast<Result>(device_->DeviceReset()); }

  void setTransferTimeout(uint32_t timeoutMs) override {
    transferTimeoutMs_ = timeoutMs == 0 ? kDefaultTransferTimeoutMs : timeoutMs;
  }

 private:
  // The transfer object for the next request. While an ended-by-reset request has not
  // confirmed its end, the driver may still complete it with bytes meant for a later request,
  // so none starts: the device is treated as not answering.
  Result prepare(Transfer*& transfer) {
    if (stale_) {
      if (!stale_->ended(0)) {
        (void)device_->DeviceReset();
        if (!stale_->ended(kCancelConfirmTimeoutMs)) return kErrTimeout;
      }
      stale_.reset();
    }
    if (!current_) current_ = std::make_unique<Transfer>();
    if (!current_->ready()) {
      current_.reset();
      return static_cast<Result>(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    }
    transfer = current_.get();
    return kOk;
  }

  // The result of a started request: at once when the service finished it in the call, else
  // after its event within the bound. One that does not finish in time is ended with a reset
  // and fails with kErrTimeout, whatever the driver does with it later.
  Result finish(Result started, DWORD& count) {
    if (started != kPending) {
      if (started < 0) count = 0;
      return started;
    }
    if (current_->ended(transferTimeoutMs_)) return current_->outcome(count);
    count = 0;
    (void)device_->DeviceReset();
    if (!current_->ended(kCancelConfirmTimeoutMs)) stale_ = std::move(current_);
    return kErrTimeout;
  }

  // No event subscription is ever made, so releasing the device is all there is to closing it.
  ComReference<IStiDevice> device_;
  std::unique_ptr<Transfer> current_;
  std::unique_ptr<Transfer> stale_;  // a request the reset has not yet seen ended
  uint32_t transferTimeoutMs_ = kDefaultTransferTimeoutMs;
};

}  // namespace

WindowsStillImageBackend::WindowsStillImageBackend(StillImageFactory factory)
    : factory_(factory ? std::move(factory) : StillImageFactory(createStillImage)) {}

Result WindowsStillImageBackend::listDevices(std::vector<DeviceEntry>& devices) {
  devices.clear();
  ComReference<IStillImageW> stillImage;
  Result result = factory_(stillImage.out());
  if (result < 0) return result;
  if (!stillImage.get()) return kErrFail;
  DWORD count = 0;
  ServiceBuffer list;
  result = static_cast<Result>(stillImage->GetDeviceList(0, 0, &count, list.out()));
  if (result < 0) return result;
  if (count > 0 && !list.get()) return kErrFail;
  const auto* entries = static_cast<const STI_DEVICE_INFORMATIONW*>(list.get());
  for (DWORD i = 0; i < count; ++i) {
    devices.push_back({textOf(entries[i].pszVendorDescription),
                       textOf(entries[i].pszDeviceDescription), internalNameOf(entries[i]),
                       textOf(entries[i].pszPortName)});
  }
  return result;
}

Result WindowsStillImageBackend::openDevice(const std::string& internalName,
                                            std::unique_ptr<Device>& device) {
  device.reset();
  ComReference<IStillImageW> stillImage;
  Result result = factory_(stillImage.out());
  if (result < 0) return result;
  if (!stillImage.get()) return kErrFail;
  std::wstring name = win32::toWide(internalName);
  ComReference<IStiDevice> opened;
  result = static_cast<Result>(
      stillImage->CreateDevice(name.data(), kModeOnline, opened.out(), nullptr));
  if (result < 0) return result;
  if (!opened.get()) return kErrFail;
  device = std::make_unique<WindowsDevice>(opened.release());
  return result;
}

std::vector<DeviceEntry> WindowsStillImageBackend::devices() {
  std::vector<DeviceEntry> devices;
  (void)listDevices(devices);
  return devices;
}

std::unique_ptr<Device> WindowsStillImageBackend::createDevice(const std::string& internalName) {
  std::unique_ptr<Device> device;
  (void)openDevice(internalName, device);
  return device;
}

Backend* windowsStillImageBackend() {
  static WindowsStillImageBackend backend;
  return &backend;
}

}  // namespace platform::sti
