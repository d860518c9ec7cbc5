// A still-image backend whose one device records every call and answers as the test scripts:
// lock results, failing writes or reads, short reads, and the online state.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/still_image.h"

namespace transport_test {

namespace sti = platform::sti;

struct DeviceScript {
  std::deque<sti::Result> lockResults;  // consumed per lock(); kOk when empty
  int failWriteAt = -1;                 // 0-based index of the raw write that fails
  int failReadAt = -1;                  // 0-based index of the raw read that fails
  uint32_t readLimit = UINT32_MAX;      // largest count one raw read delivers
  uint8_t readFill = 0xA5;              // value of delivered bytes
  sti::Result statusResult = sti::kOk;
  uint32_t onlineState = 0;
};

struct DeviceRecord {
  std::vector<std::string>
      calls;  // "lock 2000", "unlock", "write", "read 65535", "reset", "status 3"
  std::vector<std::vector<uint8_t>> writes;
  std::vector<uint32_t> readRequests;
  int held = 0;  // locks granted and not yet released
};

class ScriptedDevice final : public sti::Device {
 public:
  ScriptedDevice(DeviceScript& script, DeviceRecord& record) : script_(script), record_(record) {}
  sti::Result lock(uint32_t timeoutMs) override {
    record_.calls.push_back("lock " + std::to_string(timeoutMs));
    sti::Result result = sti::kOk;
    if (!script_.lockResults.empty()) {
      result = script_.lockResults.front();
      script_.lockResults.pop_front();
    }
    if (result >= 0) ++record_.held;
    return result;
  }
  sti::Result unlock() override {
    record_.calls.push_back("unlock");
    if (record_.held == 0) return sti::kErrFail;
    --record_.held;
    return sti::kOk;
  }
  sti::Result getStatus(uint32_t mask, sti::DeviceStatus& status) override {
    record_.calls.push_back("status " + std::to_string(mask));
    if (script_.statusResult < 0) return script_.statusResult;
    status.statusMask = mask;
    status.onlineState = script_.onlineState;
    return sti::kOk;
  }
  sti::Result rawWrite(const void* data, uint32_t length) override {
    record_.calls.push_back("write");
    const auto* bytes = static_cast<const uint8_t*>(data);
    record_.writes.emplace_back(bytes, bytes + length);
    return static_cast<int>(record_.writes.size()) - 1 == script_.failWriteAt ? sti::kErrFail
                                                                              : sti::kOk;
  }
  sti::Result rawRead(void* buffer, uint32_t& length) override {
    record_.calls.push_back("read " + std::to_string(length));
    record_.readRequests.push_back(length);
    if (static_cast<int>(record_.readRequests.size()) - 1 == script_.failReadAt) {
      length = 0;
      return sti::kErrTimeout;
    }
    if (length > script_.readLimit) length = script_.readLimit;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = script_.readFill;
    return sti::kOk;
  }
  sti::Result reset() override {
    record_.calls.push_back("reset");
    return sti::kOk;
  }

 private:
  DeviceScript& script_;
  DeviceRecord& record_;
};

// Lists the given entries; creates the scripted device for any name in `openable`.
class ScriptedBackend final : public sti::Backend {
 public:
  std::vector<sti::DeviceEntry> entries;
  std::vector<std::string> openable;
  std::vector<std::string> created;  // names createDevice was asked for
  DeviceScript script;
  DeviceRecord record;

  std::vector<sti::DeviceEntry> devices() override { return entries; }
  std::unique_ptr<sti::Device> createDevice(const std::string& internalName) override {
    created.push_back(internalName);
    for (const auto& name : openable) {
      if (name == internalName) return std::make_unique<ScriptedDevice>(script, record);
    }
    return nullptr;
  }
};

// Installs a backend as the only one for the scope of a test.
class BackendOverride {
 public:
  explicit BackendOverride(sti::Backend& backend) { sti::overrideBackendsForTesting(&backend); }
  ~BackendOverride() { sti::overrideBackendsForTesting(nullptr); }
  BackendOverride(const BackendOverride&) = delete;
  BackendOverride& operator=(const BackendOverride&) = delete;
};

}  // namespace transport_test
