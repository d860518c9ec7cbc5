// A still-image service written for the tests: IStillImageW and IStiDevice as real COM objects
// (reference counted, answering through the interfaces' own vtables) whose one device is the
// virtual scanner's register controller. The tests hand it to the Windows still-image backend
// through the backend's factory, so everything from the I/O library down to the COM calls runs
// as it would against the system's service; the script makes the device time out its lock,
// fail a raw read, hold a read without ever answering it, or go off line.
//
// Raw transfers take the overlapped form as the service does: finished in the call (the record
// completed and its event set), or, for a held read, pending until a reset ends it. A held read
// ends by writing junk over the whole buffer it was given, the worst a driver can do late.
#pragma once

#include <windows.h>

// The interface identifiers are defined here: the import library carries only the functions.
#include <initguid.h>
#include <sti.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/still_image.h"
#include "sim/model_catalog.h"
#include "sim/register_controller.h"

namespace sti_double {

// The service's answer to a lock that was not granted in time.
inline constexpr HRESULT kLockTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

struct Script {
  int lockTimeouts = 0;           // the next LockDevice calls that time out
  int failedReads = 0;            // the next RawReadData calls that fail
  int heldReads = 0;              // the next RawReadData calls that never answer until a reset
  bool resetIgnoresHeld = false;  // a reset leaves a held read pending (endHeldRead ends it)
  bool offline = false;           // GetStatus reports the device off line
};

// What the double saw.
struct Record {
  int lockCalls = 0;
  int resetCalls = 0;
  int writes = 0;
  int reads = 0;
  int endedHeldReads = 0;
  int unlocksWithoutLock = 0;
  DWORD createMode = 0;
  std::wstring createdName;
};

template <typename Interface>
class ComObject;

// The service side: the listed device and the state every COM object of the double shares.
class Service {
 public:
  Service(const std::string& modelKey, uint64_t seed)
      : model_(sim::findModel(modelKey)), controller_(*model_, seed) {
    vendor_ = wide(model_->vendorText);
    product_ = wide(model_->productText);
  }

  sim::RegisterController& controller() { return controller_; }
  Script& script() { return script_; }
  Record& record() { return record_; }
  // COM objects of the double still alive: 0 once every reference was released.
  [[nodiscard]] int liveObjects() const { return liveObjects_; }
  // A name in the list whose device cannot be created (a scanner another program removed).
  void listStaleEntryFirst() { staleEntryFirst_ = true; }

  [[nodiscard]] bool readHeld() const { return held_.overlapped != nullptr; }
  // Ends the held read as a driver would that answers late: junk over its buffer, then the
  // request's end in its record and event.
  void endHeldRead() {
    if (!held_.overlapped) return;
    std::memset(held_.buffer, 0xBD, held_.length);
    held_.overlapped->Internal = static_cast<ULONG_PTR>(kStatusCancelled);
    held_.overlapped->InternalHigh = 0;
    SetEvent(held_.overlapped->hEvent);
    held_ = {};
    ++record_.endedHeldReads;
  }

  // The factory the backend is given.
  platform::sti::Result create(IStillImageW** stillImage);

  static inline const wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
  static inline const wchar_t kStaleName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002";
  // The port the service names for the scanner, as for a USB scanner's kernel driver.
  static inline const std::wstring kPortName = L"\\\\.\\Usbscan0";

 private:
  template <typename Interface>
  friend class ComObject;
  friend class StillImage;
  friend class Device;
  static std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
  }

  const sim::HardwareModel* model_;
  sim::RegisterController controller_;
  std::wstring vendor_;
  std::wstring product_;
  Script script_;
  Record record_;
  int liveObjects_ = 0;
  bool locked_ = false;
  bool staleEntryFirst_ = false;
  uint64_t transfers_ = 0;
  struct HeldRead {
    OVERLAPPED* overlapped = nullptr;
    uint8_t* buffer = nullptr;
    DWORD length = 0;
  } held_;
  static constexpr LONG kStatusCancelled = static_cast<LONG>(0xC0000120);
};

// Ends an overlapped request in the call: its record and event say what the result says.
inline HRESULT finishedInCall(LPOVERLAPPED overlapped, HRESULT result, DWORD count) {
  if (overlapped) {
    overlapped->Internal = result < 0 ? static_cast<ULONG_PTR>(0xC0000001) : 0;  // unsuccessful
    overlapped->InternalHigh = result < 0 ? 0 : count;
    SetEvent(overlapped->hEvent);
  }
  return result;
}

// Reference counting shared by both objects of the double.
template <typename Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(Service& service) : service_(service) { ++service_.liveObjects_; }
  virtual ~ComObject() { --service_.liveObjects_; }

  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid())) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual REFIID iid() const = 0;
  Service& service_;

 private:
  ULONG references_ = 1;
};

class Device final : public ComObject<IStiDevice> {
 public:
  Device(Service& service, DWORD mode) : ComObject(service), mode_(mode) {}

  STDMETHODIMP Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) override { return S_OK; }
  STDMETHODIMP GetCapabilities(PSTI_DEV_CAPS) override { return E_NOTIMPL; }
  STDMETHODIMP GetStatus(PSTI_DEVICE_STATUS status) override {
    if (!status || status->dwSize != sizeof(STI_DEVICE_STATUS)) return E_INVALIDARG;
    const DWORD mask = status->StatusMask;
    std::memset(status, 0, sizeof *status);
    status->dwSize = sizeof *status;
    status->StatusMask = mask;
    if (mask & STI_DEVSTATUS_ONLINE_STATE) {
      status->dwOnlineState =
          service_.script_.offline ? STI_ONLINESTATE_OFFLINE : STI_ONLINESTATE_OPERATIONAL;
    }
    return S_OK;
  }
  STDMETHODIMP DeviceReset() override {
    ++service_.record_.resetCalls;
    if (!service_.script_.resetIgnoresHeld) service_.endHeldRead();
    service_.controller_.resetPipes();
    return S_OK;
  }
  STDMETHODIMP Diagnostic(LPSTI_DIAG) override { return E_NOTIMPL; }
  STDMETHODIMP Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetLastError(LPDWORD) override { return E_NOTIMPL; }
  STDMETHODIMP LockDevice(DWORD) override {
    ++service_.record_.lockCalls;
    if (service_.script_.lockTimeouts > 0) {
      --service_.script_.lockTimeouts;
      return kLockTimedOut;
    }
    if (service_.locked_) return kLockTimedOut;
    service_.locked_ = true;
    return S_OK;
  }
  STDMETHODIMP UnLockDevice() override {
    if (!service_.locked_) {
      ++service_.record_.unlocksWithoutLock;
      return E_FAIL;
    }
    service_.locked_ = false;
    return S_OK;
  }
  STDMETHODIMP RawReadData(LPVOID buffer, LPDWORD length, LPOVERLAPPED overlapped) override {
    ++service_.record_.reads;
    if (!length || !(mode_ & STI_DEVICE_CREATE_DATA)) return E_INVALIDARG;
    // The service has one request on the pipe at a time.
    if (service_.held_.overlapped) return HRESULT_FROM_WIN32(ERROR_BUSY);
    if (service_.script_.failedReads > 0) {
      --service_.script_.failedReads;
      *length = 0;
      return finishedInCall(overlapped, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), 0);
    }
    if (overlapped && service_.script_.heldReads > 0) {
      --service_.script_.heldReads;
      overlapped->Internal = STATUS_PENDING;
      service_.held_ = {overlapped, static_cast<uint8_t*>(buffer), *length};
      return HRESULT_FROM_WIN32(ERROR_IO_PENDING);
    }
    service_.controller_.beginTransfer(service_.transfers_++);
    uint32_t count = *length;
    const platform::sti::Result result =
        service_.controller_.read(static_cast<uint8_t*>(buffer), count);
    *length = count;
    return finishedInCall(overlapped, result, count);
  }
  STDMETHODIMP RawWriteData(LPVOID buffer, DWORD length, LPOVERLAPPED overlapped) override {
    ++service_.record_.writes;
    if (!(mode_ & STI_DEVICE_CREATE_DATA)) return E_INVALIDARG;
    if (service_.held_.overlapped) return HRESULT_FROM_WIN32(ERROR_BUSY);
    service_.controller_.beginTransfer(service_.transfers_++);
    const HRESULT result = service_.controller_.write(static_cast<const uint8_t*>(buffer), length);
    return finishedInCall(overlapped, result, length);
  }
  STDMETHODIMP RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  STDMETHODIMP RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  STDMETHODIMP Subscribe(LPSTISUBSCRIBE) override { return E_NOTIMPL; }
  STDMETHODIMP GetLastNotificationData(LPSTINOTIFY) override { return E_NOTIMPL; }
  STDMETHODIMP UnSubscribe() override { return S_OK; }
  STDMETHODIMP GetLastErrorInfo(STI_ERROR_INFO*) override { return E_NOTIMPL; }

 protected:
  REFIID iid() const override { return IID_IStiDevice; }

 private:
  DWORD mode_;
};

class StillImage final : public ComObject<IStillImageW> {
 public:
  explicit StillImage(Service& service) : ComObject(service) {}

  STDMETHODIMP Initialize(HINSTANCE, DWORD) override { return S_OK; }
  // The list as the service hands it out: one LocalAlloc block holding the records and, after
  // them, the strings they point to; the caller frees it with LocalFree.
  STDMETHODIMP GetDeviceList(DWORD, DWORD, DWORD* count, LPVOID* buffer) override {
    if (!count || !buffer) return E_POINTER;
    std::vector<const wchar_t*> names;
    if (service_.staleEntryFirst_) names.push_back(Service::kStaleName);
    names.push_back(Service::kInternalName);
    const size_t textBytes =
        (service_.vendor_.size() + service_.product_.size() + Service::kPortName.size() + 3) *
        sizeof(WCHAR);
    const size_t recordsBytes = names.size() * sizeof(STI_DEVICE_INFORMATIONW);
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, recordsBytes + textBytes));
    if (!block) return E_OUTOFMEMORY;
    auto* vendor = reinterpret_cast<WCHAR*>(block + recordsBytes);
    std::memcpy(vendor, service_.vendor_.c_str(), (service_.vendor_.size() + 1) * sizeof(WCHAR));
    WCHAR* product = vendor + service_.vendor_.size() + 1;
    std::memcpy(product, service_.product_.c_str(), (service_.product_.size() + 1) * sizeof(WCHAR));
    WCHAR* port = product + service_.product_.size() + 1;
    std::memcpy(port, Service::kPortName.c_str(), (Service::kPortName.size() + 1) * sizeof(WCHAR));
    auto* records = reinterpret_cast<STI_DEVICE_INFORMATIONW*>(block);
    for (size_t i = 0; i < names.size(); ++i) {
      records[i].dwSize = sizeof(STI_DEVICE_INFORMATIONW);
      records[i].DeviceType = StiDeviceTypeScanner;
      wcsncpy(records[i].szDeviceInternalName, names[i], STI_MAX_INTERNAL_NAME_LENGTH - 1);
      records[i].dwHardwareConfiguration = STI_HW_CONFIG_USB;
      records[i].pszVendorDescription = vendor;
      records[i].pszDeviceDescription = product;
      records[i].pszPortName = port;
    }
    *count = static_cast<DWORD>(names.size());
    *buffer = block;
    return S_OK;
  }
  STDMETHODIMP GetDeviceInfo(LPWSTR, LPVOID*) override { return E_NOTIMPL; }
  STDMETHODIMP CreateDevice(LPWSTR name, DWORD mode, PSTIDEVICE* device, LPUNKNOWN outer) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    service_.record_.createMode = mode;
    service_.record_.createdName = name ? name : L"";
    if (!name || std::wstring(name) != Service::kInternalName) return STIERR_INVALID_DEVICE_NAME;
    *device = new Device(service_, mode);
    return S_OK;
  }
  STDMETHODIMP GetDeviceValue(LPWSTR, LPWSTR, LPDWORD, LPBYTE, LPDWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RegisterLaunchApplication(LPWSTR, LPWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterLaunchApplication(LPWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP EnableHwNotifications(LPCWSTR, WINBOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetHwNotificationState(LPCWSTR, WINBOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP RefreshDeviceBus(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW) override { return E_NOTIMPL; }
  STDMETHODIMP WriteToErrorLog(DWORD, LPCWSTR) override { return E_NOTIMPL; }

 protected:
  REFIID iid() const override { return IID_IStillImageW; }
};

inline platform::sti::Result Service::create(IStillImageW** stillImage) {
  if (!stillImage) return E_POINTER;
  *stillImage = new StillImage(*this);
  return (*stillImage)->Initialize(GetModuleHandleW(nullptr), STI_VERSION);
}

}  // namespace sti_double
