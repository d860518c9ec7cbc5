// The registry of device-interface backends. It only keeps the list: the library that drives
// the devices decides which backends exist and registers them.
#include "platform/device_interface.h"
#include "platform/internal/backend_table.h"

namespace platform::devif {
namespace {

constinit internal::BackendTable<Backend> gBackends;

std::vector<Backend*> registeredBackends() { return gBackends.list(); }

}  // namespace

std::vector<std::string> interfacePaths(const std::string& classGuid) {
  std::vector<std::string> paths;
  for (Backend* backend : registeredBackends()) {
    for (auto& path : backend->interfacePaths(classGuid)) paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::string> listedInterfacePaths(const std::string& classGuid) {
  std::vector<std::string> paths;
  for (Backend* backend : registeredBackends()) {
    for (auto& path : backend->listedPaths(classGuid)) paths.push_back(std::move(path));
  }
  return paths;
}

std::unique_ptr<DeviceFile> openDevice(const std::string& path) {
  for (Backend* backend : registeredBackends()) {
    if (auto file = backend->openDevice(path)) return file;
  }
  return nullptr;
}

std::unique_ptr<DeviceFile> openDevice(const std::string& path, uint32_t& systemError) {
  systemError = 0;
  for (Backend* backend : registeredBackends()) {
    if (auto file = backend->openDevice(path)) {
      systemError = 0;
      return file;
    }
    // The first backend that knew the path well enough to try says why it would not open.
    if (systemError == 0) systemError = backend->lastOpenError();
  }
  return nullptr;
}

OpenFailure openFailureOf(uint32_t systemError) {
  constexpr uint32_t kAccessDenied = 5;       // ERROR_ACCESS_DENIED
  constexpr uint32_t kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
  constexpr uint32_t kBusy = 170;             // ERROR_BUSY
  switch (systemError) {
    case 0:
      return OpenFailure::None;
    case kAccessDenied:
      return OpenFailure::AccessDenied;
    case kSharingViolation:
    case kBusy:
      return OpenFailure::InUse;
    default:
      return OpenFailure::NotOpened;
  }
}

TransferFailure transferFailureOf(uint32_t systemError) {
  constexpr uint32_t kInvalidHandle = 6;          // ERROR_INVALID_HANDLE
  constexpr uint32_t kBadCommand = 22;            // ERROR_BAD_COMMAND
  constexpr uint32_t kGenFailure = 31;            // ERROR_GEN_FAILURE: the pipe stalled
  constexpr uint32_t kSemTimeout = 121;           // ERROR_SEM_TIMEOUT: the driver's own bound
  constexpr uint32_t kNoSuchDevice = 433;         // ERROR_NO_SUCH_DEVICE
  constexpr uint32_t kOperationAborted = 995;     // ERROR_OPERATION_ABORTED: cancelled at the bound
  constexpr uint32_t kIoDevice = 1117;            // ERROR_IO_DEVICE
  constexpr uint32_t kDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
  constexpr uint32_t kTimeout = 1460;             // ERROR_TIMEOUT: our own bound
  switch (systemError) {
    case kGenFailure:
    case kIoDevice:
      return TransferFailure::Stalled;
    case kSemTimeout:
    case kOperationAborted:
    case kTimeout:
      return TransferFailure::TimedOut;
    case kInvalidHandle:
    case kBadCommand:
    case kNoSuchDevice:
    case kDeviceNotConnected:
      return TransferFailure::Gone;
    default:
      return TransferFailure::Failed;
  }
}

bool addBackend(Backend* backend) { return gBackends.add(backend); }

void removeBackend(Backend* backend) { gBackends.remove(backend); }

void overrideBackendsForTesting(Backend* backend) { gBackends.overrideForTesting(backend); }

}  // namespace platform::devif
