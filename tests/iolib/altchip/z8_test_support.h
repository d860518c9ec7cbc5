// Test scaffolding for the alternate controller: a private drive C: with a Windows directory
// and the firmware file, the virtual ZT Z8 enabled and freshly powered, every message box
// recorded instead of shown, and a family owner for parts built outside a model.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "iolib/altchip/z8_family_state.h"
#include "iolib/api/device_graph.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "sim/z8/virtual_z8.h"

namespace z8_test {

class RecordingResponder : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    boxes.push_back(request);
    return platform::MessageBoxAnswer::Ok;
  }
  std::vector<platform::MessageBoxRequest> boxes;
};

// The size of the firmware image the tests install: not a multiple of 64 on purpose.
inline constexpr std::size_t kFirmwareBytes = 1000;

class Z8Environment {
 public:
  explicit Z8Environment(bool installFirmware = true) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quen-z8-XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = pattern;
    if (const char* old = ::getenv("QUEN_SYSTEM_ROOT")) oldRoot_ = old;
    ::setenv("QUEN_SYSTEM_ROOT", root_.c_str(), 1);
    std::filesystem::create_directories(platform::windowsDirectory());
    if (installFirmware) writeFirmware(kFirmwareBytes);
    previousResponder_ = platform::setMessageBoxResponder(&responder_);
    sim::z8::VirtualZ8::instance().enable(7);
  }
  ~Z8Environment() {
    sim::z8::VirtualZ8::instance().disable();
    platform::setMessageBoxResponder(previousResponder_);
    if (oldRoot_) {
      ::setenv("QUEN_SYSTEM_ROOT", oldRoot_->c_str(), 1);
    } else {
      ::unsetenv("QUEN_SYSTEM_ROOT");
    }
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  Z8Environment(const Z8Environment&) = delete;
  Z8Environment& operator=(const Z8Environment&) = delete;

  static std::string firmwareFile() {
    return platform::windowsDirectory() + "/twain_32/zt_z8/orrin.usb";
  }
  static void writeFirmware(std::size_t bytes) {
    std::filesystem::create_directories(platform::windowsDirectory() + "/twain_32/zt_z8");
    std::ofstream out(firmwareFile(), std::ios::binary);
    for (std::size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 7 + 3));
  }
  // A file of drive C: (the diagnostic lists live there).
  std::string onDriveC(const std::string& name) const { return root_ + "/" + name; }
  static std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  sim::z8::VirtualZ8& z8() { return sim::z8::VirtualZ8::instance(); }
  std::vector<platform::MessageBoxRequest>& boxes() { return responder_.boxes; }

 private:
  std::string root_;
  std::optional<std::string> oldRoot_;
  RecordingResponder responder_;
  platform::MessageBoxResponder* previousResponder_ = nullptr;
};

// The family owner of one component set, as the model descriptor creates it, over a graph and
// scan state of the test's own: what the parts write there shows without the library's owner.
struct OwnedFamily {
  ostrel::DeviceGraph graph;
  ostrel::ScanState scanState;
  ostrel::zt::Z8Family family{ostrel::DeviceContext{graph, scanState}};
};

}  // namespace z8_test
