// The registry of device-interface backends. It only keeps the list: the library that drives
// the devices decides which backends exist and registers them.
#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/device_interface.h"

namespace platform::devif {
namespace {

// A fixed table rather than a container: it owns no memory, so nothing of it outlives an
// unloaded library, and it stays usable while other static objects are destroyed.
constexpr std::size_t kMaxBackends = 8;
constinit std::array<Backend*, kMaxBackends> gBackends{};
constinit std::size_t gBackendCount = 0;
constinit Backend* gTestOverride = nullptr;

std::vector<Backend*> registeredBackends() {
  if (gTestOverride) return {gTestOverride};
  return {gBackends.begin(), gBackends.begin() + static_cast<std::ptrdiff_t>(gBackendCount)};
}

}  // namespace

std::vector<std::string> interfacePaths(const std::string& classGuid) {
  std::vector<std::string> paths;
  for (Backend* backend : registeredBackends()) {
    for (auto& path : backend->interfacePaths(classGuid)) paths.push_back(std::move(path));
  }
  return paths;
}

std::unique_ptr<DeviceFile> openDevice(const std::string& path) {
  for (Backend* backend : registeredBackends()) {
    if (auto file = backend->openDevice(path)) return file;
  }
  return nullptr;
}

bool addBackend(Backend* backend) {
  if (!backend || gBackendCount == kMaxBackends) return false;
  const auto end = gBackends.begin() + static_cast<std::ptrdiff_t>(gBackendCount);
  if (std::find(gBackends.begin(), end, backend) != end) return true;
  gBackends[gBackendCount++] = backend;
  return true;
}

void removeBackend(Backend* backend) {
  const auto end = gBackends.begin() + static_cast<std::ptrdiff_t>(gBackendCount);
  const auto found = std::find(gBackends.begin(), end, backend);
  if (found == end) return;
  std::copy(found + 1, end, found);
  gBackends[--gBackendCount] = nullptr;
}

void overrideBackendsForTesting(Backend* backend) { gTestOverride = backend; }

}  // namespace platform::devif
