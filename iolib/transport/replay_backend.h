// A still-image backend that plays a recorded trace (device_recording.h) to the library in
// place of a scanner, with a device-interface backend beside it for traces of the alternate
// controller's path: it lists the recorded device, checks every call the library makes
// against the next recorded event (OUT packets byte by byte, the length of each IN request)
// and answers with what the device answered. The first call that differs is named on the error
// stream (event number, what was expected and what came) and fails, as does every call after
// it: the library then reports a failed transfer and nothing past that point is made up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "iolib/transport/device_recording.h"
#include "platform/device_interface.h"
#include "platform/still_image.h"

namespace ostrel::recording {

struct ReplayState;

class ReplayBackend final : public platform::sti::Backend {
 public:
  // Reads the whole trace; a trace that cannot be read or parsed lists no device and says why
  // on the error stream (loadError()).
  explicit ReplayBackend(const std::string& path);
  ~ReplayBackend() override;
  ReplayBackend(const ReplayBackend&) = delete;
  ReplayBackend& operator=(const ReplayBackend&) = delete;

  std::vector<platform::sti::DeviceEntry> devices() override;
  std::unique_ptr<platform::sti::Device> createDevice(const std::string& internalName) override;
  // The same trace's device-interface calls (enumerations, opens, controls, reads), for the
  // device-interface registry; it lives as long as this backend.
  [[nodiscard]] platform::devif::Backend* interfaceBackend();

  [[nodiscard]] const std::string& loadError() const;
  // Empty until a call differs from the recording; then the message that named it.
  [[nodiscard]] const std::string& divergence() const;
  // Events played so far and events in the trace.
  [[nodiscard]] size_t played() const;
  [[nodiscard]] size_t eventCount() const;

 private:
  std::shared_ptr<ReplayState> state_;
  std::unique_ptr<platform::devif::Backend> interfaces_;
};

// The backend QUEN_REPLAY asks for, or nullptr when it is unset or empty.
[[nodiscard]] std::unique_ptr<ReplayBackend> replayBackendFromEnvironment();

}  // namespace ostrel::recording
