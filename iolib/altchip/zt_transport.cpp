// The transport of the alternate, firmware-loaded controller.
#include "iolib/altchip/zt_transport.h"

#include <vector>

#include "iolib/altchip/sci_commands.h"
#include "iolib/altchip/z8_family_state.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace ostrel {
namespace {

// The firmware download at opening tells the user when it fails.
constexpr int kDownloadMessageMode = 1;

}  // namespace

ZtTransport::ZtTransport(zt::Z8Family& family) : family_(family) {
  family_.setCurrentDevice(zt::kInvalidHandle);
  if (Open() != 1) {
    platform::showMessageBox(nullptr, "the scanner is not find", "wanting");
  }
}

ZtTransport::~ZtTransport() { Close(); }

std::string ZtTransport::firmwarePath() {
  return platform::joinPath(
      platform::joinPath(platform::joinPath(platform::windowsDirectory(), "twain_32"), "zt_z8"),
      "orrin.usb");
}

int32_t ZtTransport::Open() {
  // Opening again (a later IO_HasScanner) starts from a closed pipe rather than leaking it.
  Close();
  setupProblem_.clear();
  clearFault();
  forgetLastFault();
  deviceName_.clear();
  const std::string firmware = firmwarePath();
  std::vector<int> indices;
  zt::DeviceIo& io = family_.deviceIo();
  // A device there but refused to this user, or held by another program, is told as such.
  const auto noteRefusal = [&] {
    if (io.openFailure() == platform::devif::OpenFailure::None) return;
    noteFault(io.openFailure() == platform::devif::OpenFailure::AccessDenied
                  ? TransportFault::AccessDenied
                  : TransportFault::Busy);
    deviceName_ = io.refusedPath();
  };
  io.EnumerateDevices(zt::kConnectionUsb, indices);
  if (indices.empty()) noteRefusal();
  for (int index : indices) {
    Close();
    const zt::DeviceHandle handle = io.OpenDevice(zt::kConnectionUsb, zt::kPortBase, index, 0);
    family_.setCurrentDevice(handle);
    if (handle == zt::kInvalidHandle) {
      noteRefusal();
      return 0;
    }
    deviceName_ = io.storedDevicePath(index);
    family_.state().lastStatus = family_.commands().ProcessDownloadFirmware(
        nullptr, kDownloadMessageMode, handle, zt::kConnectionUsb, firmware.c_str(), 0);
    if (family_.state().lastStatus != 0) {
      setupProblem_.clear();
    } else if (!platform::fileExists(firmware)) {
      setupProblem_ = "the scanner's firmware file " + firmware +
                      " is missing: it comes with the scanner's vendor driver; install that "
                      "driver again";
    } else {
      setupProblem_ = "the scanner did not take its firmware from " + firmware +
                      ": unplug it, plug it in again and retry";
    }
  }
  connected_ =
      (family_.currentDevice() != zt::kInvalidHandle && family_.state().lastStatus != 0) ? 1 : 0;
  return 1;
}

void ZtTransport::Close() {
  const zt::DeviceHandle handle = family_.currentDevice();
  if (handle != zt::kInvalidHandle) family_.deviceIo().CloseDevice(handle, zt::kConnectionUsb);
  family_.setCurrentDevice(zt::kInvalidHandle);
  family_.state().lastStatus = 0;
  connected_ = 0;
}

int32_t ZtTransport::WriteRegisters(uint8_t, const uint8_t*, uint32_t, bool) { return 1; }

int32_t ZtTransport::WriteRegister(uint8_t reg, uint8_t value) {
  return WriteRegisters(reg, &value, 1, false);
}

uint8_t ZtTransport::ReadRegister(uint8_t reg) {
  uint8_t value = 0;
  (void)ReadBulk(reg, &value, 1, false);
  return value;
}

int32_t ZtTransport::ReadBulk(uint8_t, uint8_t*, uint32_t, bool) { return 1; }

int32_t ZtTransport::ResetPulse() { return 1; }

intptr_t ZtTransport::RawHandle() { return -1; }

int32_t ZtTransport::IsConnected() { return connected_; }

}  // namespace ostrel
