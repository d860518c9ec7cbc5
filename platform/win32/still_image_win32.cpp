// The still-image backend over the system's STI service (sti.dll): IStillImageW lists and
// creates devices, IStiDevice carries the lock, the status record and the raw bulk packets.
#include "platform/win32/still_image_win32.h"

#include <sti.h>
#include <windows.h>

#include <utility>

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

class WindowsDevice final : public Device {
 public:
  explicit WindowsDevice(IStiDevice* device) : device_(device) {}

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
    // The service does not write through the buffer; its declaration merely lacks the const.
    return static_cast<Result>(device_->RawWriteData(const_cast<void*>(data), length, nullptr));
  }

  Result rawRead(void* buffer, uint32_t& length) override {
    const uint32_t asked = length;
    DWORD got = asked;
    const Result result = static_cast<Result>(device_->RawReadData(buffer, &got, nullptr));
    if (got > asked) {
      // A driver that claims more than the buffer holds is lying about the transfer: nothing
      // it delivered can be trusted.
      length = 0;
      return result < 0 ? result : kErrFail;
    }
    length = got;
    return result;
  }

  Result reset() override { return static_cast<Result>(device_->DeviceReset()); }

 private:
  // No event subscription is ever made, so releasing the device is all there is to closing it.
  ComReference<IStiDevice> device_;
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
                       textOf(entries[i].pszDeviceDescription), internalNameOf(entries[i])});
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
