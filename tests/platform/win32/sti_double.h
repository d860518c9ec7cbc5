// A still-image service written for the tests: IStillImageW and IStiDevice as real COM objects
// (reference counted, answering through the interfaces' own vtables) whose one device is the
// virtual scanner's register controller. The tests hand it to the Windows still-image backend
// through the backend's factory, so everything from the I/O library down to the COM calls runs
// as it would against the system's service; the script makes the device time out its lock,
// refuse its creation, fail a raw read, hold a read without ever answering it, answer one
// short or late, or go off line. A second device of the same model may be listed beside it.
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

#include "platform/clock.h"
#include "platform/still_image.h"
#include "sim/model_catalog.h"
#include "sim/register_controller.h"

namespace sti_double {

// The service's answer to a lock that was not granted in time.
inline constexpr HRESULT kLockTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

// One fault on one raw read of a chosen kind: a read of the image data port (register 0) or of
// any other register (status and register reads), once that many image reads were answered.
struct ReadFault {
  enum class Kind {
    None,
    Fail,   // the read fails (ERROR_GEN_FAILURE, what the service answers for a stalled pipe)
    Short,  // the read answers half the bytes asked for (none of a one-byte read)
    Late,   // the read answers after lateMs of the platform clock
  };
  Kind kind = Kind::None;
  bool imagePort = false;
  int afterImageReads = 0;
  uint32_t lateMs = 0;
  // Fail's answer: the service's for a stalled pipe, or another the driver passes on.
  HRESULT failWith = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
};

struct Script {
  int lockTimeouts = 0;  // the next LockDevice calls that time out
  // Another client holds the lock: every LockDevice answers this (kLockTimedOut, or
  // STIERR_DEVICE_LOCKED); S_OK for none.
  HRESULT lockedElsewhere = S_OK;
  int failedReads = 0;            // the next RawReadData calls that fail
  int heldReads = 0;              // the next RawReadData calls that never answer until a reset
  bool resetIgnoresHeld = false;  // a reset leaves a held read pending (endHeldRead ends it)
  bool offline = false;           // GetStatus reports the device off line
  ReadFault readFault;            // one fault on a chosen read
  // CreateDevice's answer for each device by its place in the list (none given: it is made),
  // e.g. E_ACCESSDENIED or STIERR_SHARING_VIOLATION; the first createsGranted calls are granted
  // whatever it says (another program takes the device between two opens).
  std::vector<HRESULT> createResults;
  int createsGranted = 0;
};

// What the double saw.
struct Record {
  int lockCalls = 0;
  int resetCalls = 0;
  int writes = 0;
  int reads = 0;
  int endedHeldReads = 0;
  int unlocksWithoutLock = 0;
  int faultsServed = 0;  // script.readFault, once it struck
  int creates = 0;       // CreateDevice calls for a listed device
  DWORD createMode = 0;
  std::wstring createdName;
  std::vector<int> transfersTo = std::vector<int>(2, 0);  // raw transfers by device
};

template <typename Interface>
class ComObject;

// The service side: the listed device and the state every COM object of the double shares.
class Service {
 public:
  Service(const std::string& modelKey, uint64_t seed)
      : model_(sim::findModel(modelKey)), seed_(seed) {
    vendor_ = wide(model_->vendorText);
    product_ = wide(model_->productText);
    units_.push_back(std::make_unique<Unit>(*model_, seed_));
    InitializeCriticalSection(&guard_);
  }
  ~Service() {
    // A late answer still under way ends before the state it writes to goes.
    for (int i = 0; i < 500 && lateUnderWay(); ++i) Sleep(10);
    DeleteCriticalSection(&guard_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The first device's controller, or the one at `device` in the list.
  sim::RegisterController& controller(size_t device = 0) { return units_.at(device)->controller; }
  Script& script() { return script_; }
  Record& record() { return record_; }
  // COM objects of the double still alive: 0 once every reference was released.
  [[nodiscard]] int liveObjects() const { return liveObjects_; }
  // A name in the list whose device cannot be created (a scanner another program removed).
  void listStaleEntryFirst() { staleEntryFirst_ = true; }
  // A second scanner of the same model and seed, listed after the first under a name of its own.
  void addSecondDevice() {
    if (units_.size() < 2) units_.push_back(std::make_unique<Unit>(*model_, seed_));
  }

  [[nodiscard]] bool readHeld() const { return units_[0]->held.overlapped != nullptr; }
  // Ends the first device's held read as a driver would that answers late.
  void endHeldRead() { endHeldRead(*units_[0]); }

  // The factory the backend is given.
  platform::sti::Result create(IStillImageW** stillImage);

  static inline const wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
  static inline const wchar_t kSecondName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002";
  static inline const wchar_t kStaleName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0009";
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

  struct HeldRead {
    OVERLAPPED* overlapped = nullptr;
    uint8_t* buffer = nullptr;
    DWORD length = 0;
    // A late answer: the bytes it brings and when (platform clock), 0 for a read that never
    // answers by itself.
    std::vector<uint8_t> answer;
    uint64_t dueMs = 0;
  };
  // One listed scanner: its controller and the service's state of it.
  struct Unit {
    Unit(const sim::HardwareModel& model, uint64_t seed) : controller(model, seed) {}
    sim::RegisterController controller;
    bool locked = false;
    uint64_t transfers = 0;
    int lastReadRegister = -1;  // the register the last read request named
    int imageReads = 0;         // image reads answered
    HeldRead held;
  };

  // Ends a held read as a driver would that answers late: junk over its buffer, then the
  // request's end in its record and event.
  void endHeldRead(Unit& unit) {
    EnterCriticalSection(&guard_);
    HeldRead& held = unit.held;
    if (held.overlapped) {
      std::memset(held.buffer, 0xBD, held.length);
      held.overlapped->Internal = static_cast<ULONG_PTR>(kStatusCancelled);
      held.overlapped->InternalHigh = 0;
      // The request is over before its event says so: the caller's next request, which may
      // follow at once, must find the pipe free.
      const HANDLE event = held.overlapped->hEvent;
      held = {};
      ++record_.endedHeldReads;
      SetEvent(event);
    }
    LeaveCriticalSection(&guard_);
  }
  // Answers a late read once its time has come (on the answering thread).
  bool answerLate(Unit& unit) {
    EnterCriticalSection(&guard_);
    HeldRead& held = unit.held;
    bool ended = held.overlapped == nullptr;
    if (!ended && platform::monotonicMilliseconds() >= held.dueMs) {
      std::memcpy(held.buffer, held.answer.data(), held.answer.size());
      held.overlapped->Internal = 0;
      held.overlapped->InternalHigh = held.answer.size();
      const HANDLE event = held.overlapped->hEvent;
      held = {};
      ended = true;
      SetEvent(event);
    }
    LeaveCriticalSection(&guard_);
    return ended;
  }
  [[nodiscard]] bool lateUnderWay() const { return lateThreads_ > 0; }

  const sim::HardwareModel* model_;
  uint64_t seed_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::wstring vendor_;
  std::wstring product_;
  Script script_;
  Record record_;
  int liveObjects_ = 0;
  bool staleEntryFirst_ = false;
  CRITICAL_SECTION guard_;
  volatile LONG lateThreads_ = 0;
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
  Device(Service& service, Service::Unit& unit, size_t index, DWORD mode)
      : ComObject(service), unit_(unit), index_(index), mode_(mode) {}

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
    if (!service_.script_.resetIgnoresHeld) service_.endHeldRead(unit_);
    unit_.controller.resetPipes();
    return S_OK;
  }
  STDMETHODIMP Diagnostic(LPSTI_DIAG) override { return E_NOTIMPL; }
  STDMETHODIMP Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetLastError(LPDWORD) override { return E_NOTIMPL; }
  STDMETHODIMP LockDevice(DWORD) override {
    ++service_.record_.lockCalls;
    if (service_.script_.lockedElsewhere < 0) return service_.script_.lockedElsewhere;
    if (service_.script_.lockTimeouts > 0) {
      --service_.script_.lockTimeouts;
      return kLockTimedOut;
    }
    if (unit_.locked) return kLockTimedOut;
    unit_.locked = true;
    return S_OK;
  }
  STDMETHODIMP UnLockDevice() override {
    if (!unit_.locked) {
      ++service_.record_.unlocksWithoutLock;
      return E_FAIL;
    }
    unit_.locked = false;
    return S_OK;
  }
  STDMETHODIMP RawReadData(LPVOID buffer, LPDWORD length, LPOVERLAPPED overlapped) override {
    ++service_.record_.reads;
    ++service_.record_.transfersTo.at(index_);
    if (!length || !(mode_ & STI_DEVICE_CREATE_DATA)) return E_INVALIDARG;
    // The service has one request on the pipe at a time.
    if (unit_.held.overlapped) return HRESULT_FROM_WIN32(ERROR_BUSY);
    if (service_.script_.failedReads > 0) {
      --service_.script_.failedReads;
      *length = 0;
      return finishedInCall(overlapped, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), 0);
    }
    if (overlapped && service_.script_.heldReads > 0) {
      --service_.script_.heldReads;
      overlapped->Internal = STATUS_PENDING;
      unit_.held = {overlapped, static_cast<uint8_t*>(buffer), *length, {}, 0};
      return HRESULT_FROM_WIN32(ERROR_IO_PENDING);
    }
    const bool imagePort = unit_.lastReadRegister == 0;
    ReadFault& fault = service_.script_.readFault;
    const bool strikes = fault.kind != ReadFault::Kind::None && fault.imagePort == imagePort &&
                         unit_.imageReads >= fault.afterImageReads;
    const ReadFault::Kind kind = strikes ? fault.kind : ReadFault::Kind::None;
    if (strikes) {
      fault.kind = ReadFault::Kind::None;
      ++service_.record_.faultsServed;
    }
    if (kind == ReadFault::Kind::Fail) {
      *length = 0;
      return finishedInCall(overlapped, fault.failWith, 0);
    }
    unit_.controller.beginTransfer(unit_.transfers++);
    uint32_t count = *length;
    const platform::sti::Result result =
        unit_.controller.read(static_cast<uint8_t*>(buffer), count);
    if (result >= 0 && imagePort) ++unit_.imageReads;
    if (kind == ReadFault::Kind::Short && result >= 0) count /= 2;
    if (kind == ReadFault::Kind::Late && result >= 0 && overlapped) {
      // The bytes are taken now and handed over when their time has come, unless a reset
      // ends the request first; the caller's buffer holds what it held until then.
      auto* bytes = static_cast<uint8_t*>(buffer);
      overlapped->Internal = STATUS_PENDING;
      unit_.held = {overlapped, bytes, *length, std::vector<uint8_t>(bytes, bytes + count),
                    platform::monotonicMilliseconds() + fault.lateMs};
      answerLater();
      return HRESULT_FROM_WIN32(ERROR_IO_PENDING);
    }
    *length = count;
    return finishedInCall(overlapped, result, count);
  }
  STDMETHODIMP RawWriteData(LPVOID buffer, DWORD length, LPOVERLAPPED overlapped) override {
    ++service_.record_.writes;
    ++service_.record_.transfersTo.at(index_);
    if (!(mode_ & STI_DEVICE_CREATE_DATA)) return E_INVALIDARG;
    if (unit_.held.overlapped) return HRESULT_FROM_WIN32(ERROR_BUSY);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // A read request (code 1 or 3) names the register the next read answers from.
    if (length == 4 && (bytes[0] == 1 || bytes[0] == 3)) unit_.lastReadRegister = bytes[1];
    unit_.controller.beginTransfer(unit_.transfers++);
    const HRESULT result = unit_.controller.write(bytes, length);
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
  // A thread of the service's own answers the held read when its time comes, as a driver
  // completes a request: the caller meanwhile waits on the request's event.
  struct LateJob {
    Service* service;
    Service::Unit* unit;
  };
  static DWORD WINAPI answerWhenDue(LPVOID parameter) {
    std::unique_ptr<LateJob> job(static_cast<LateJob*>(parameter));
    while (!job->service->answerLate(*job->unit)) Sleep(1);
    InterlockedDecrement(&job->service->lateThreads_);
    return 0;
  }
  void answerLater() {
    InterlockedIncrement(&service_.lateThreads_);
    auto* job = new LateJob{&service_, &unit_};
    HANDLE thread = CreateThread(nullptr, 0, answerWhenDue, job, 0, nullptr);
    if (thread) {
      CloseHandle(thread);
    } else {
      delete job;
      InterlockedDecrement(&service_.lateThreads_);
    }
  }

  Service::Unit& unit_;
  size_t index_;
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
    if (service_.units_.size() > 1) names.push_back(Service::kSecondName);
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
    const std::wstring wanted = name ? name : L"";
    size_t index = 0;
    if (wanted == Service::kSecondName && service_.units_.size() > 1) {
      index = 1;
    } else if (wanted != Service::kInternalName) {
      return STIERR_INVALID_DEVICE_NAME;
    }
    const std::vector<HRESULT>& refusals = service_.script_.createResults;
    const bool granted = service_.record_.creates++ < service_.script_.createsGranted;
    if (!granted && index < refusals.size() && refusals[index] < 0) return refusals[index];
    *device = new Device(service_, *service_.units_[index], index, mode);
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
