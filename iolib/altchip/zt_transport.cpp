// The transport of the alternate, firmware-loaded controller.
#include "iolib/altchip/zt_transport.h"

#include <vector>

#include "common/text_compare.h"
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
  family_.deviceIo().setFaultSink([this](TransportFault fault) {
    noteFault(fault);
    // A device that went away stays away until it is opened again.
    if (fault == TransportFault::Disconnected) connected_ = 0;
  });
  if (Open() != 1) {
    platform::showMessageBox(nullptr, "the scanner is not find", "wanting");
  }
}

ZtTransport::~ZtTransport() {
  Close();
  family_.deviceIo().setFaultSink(nullptr);
}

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
  const std::string& wanted = family_.wantedDevice();
  std::vector<int> indices;
  zt::DeviceIo& io = family_.deviceIo();
  // A device there but refused to this user, or held by another program, is told as such.
  const auto noteRefusal = [&](platform::devif::OpenFailure why, const std::string& path) {
    using platform::devif::OpenFailure;
    if (why == OpenFailure::None || why == OpenFailure::NotOpened) return false;
    noteFault(why == OpenFailure::AccessDenied ? TransportFault::AccessDenied
                                               : TransportFault::Busy);
    if (deviceName_.empty()) deviceName_ = path;
    return true;
  };
  io.EnumerateDevices(zt::kConnectionUsb, indices);
  // Only one pipe is ever opened: the named device's, else the first that opens. Another
  // device of the driver stays free for whoever uses it.
  bool tried = false;
  for (int index : indices) {
    const std::string path = io.storedDevicePath(index);
    if (!wanted.empty() && !quen::equalsIgnoringCase(path, wanted)) continue;
    tried = true;
    zt::DeviceHandle handle = io.OpenDevice(zt::kConnectionUsb, zt::kPortBase, index, 0);
    // The open enumerates afresh: a device unplugged meanwhile moves the others' indices.
    if (handle != zt::kInvalidHandle &&
        !quen::equalsIgnoringCase(io.storedDevicePath(index), path)) {
      io.CloseDevice(handle, zt::kConnectionUsb);
      handle = zt::kInvalidHandle;
    }
    if (handle == zt::kInvalidHandle) {
      if (!noteRefusal(io.refusalOf(path), path) && deviceName_.empty()) deviceName_ = path;
      continue;
    }
    family_.setCurrentDevice(handle);
    deviceName_ = path;
    clearFault();
    forgetLastFault();
    family_.state().lastStatus = family_.commands().ProcessDownloadFirmware(
        nullptr, kDownloadMessageMode, handle, zt::kConnectionUsb, firmware.c_str(), 0);
    if (family_.state().lastStatus != 0) {
      setupProblem_.clear();
    } else {
      // The setup text tells the mend; the transfer's own fault would hide it.
      clearFault();
      forgetLastFault();
      setupProblem_ = !platform::fileExists(firmware)
                          ? "the scanner's firmware file " + firmware +
                                " is missing: it comes with the scanner's vendor driver; "
                                "install that driver again"
                          : "the scanner did not take its firmware from " + firmware +
                                ": unplug it, plug it in again and retry";
    }
    break;
  }
  if (!tried) {
    if (wanted.empty()) {
      noteRefusal(io.openFailure(), io.refusedPath());
    } else if (!noteRefusal(io.refusalOf(wanted), wanted)) {
      // Named but not there: the message names what was asked for.
      deviceName_ = wanted;
    }
  }
  connected_ =
      (family_.currentDevice() != zt::kInvalidHandle && family_.state().lastStatus != 0) ? 1 : 0;
  return (tried && family_.currentDevice() == zt::kInvalidHandle) ? 0 : 1;
}

void ZtTransport::Close() {
  // Read before the marker is overwritten below. Calling Close again is harmless, as the marker is
  // then invalid and just the resets run.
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
  // The initial 0 is what callers get, because ReadBulk leaves the buffer untouched.
  uint8_t value = 0;
  (void)ReadBulk(reg, &value, 1, false);
  return value;
}

// Reports success without filling the buffer, so its contents stay as the caller set them.
int32_t ZtTransport::ReadBulk(uint8_t, uint8_t*, uint32_t, bool) { return 1; }

int32_t ZtTransport::ResetPulse() { return 1; }

// Answers -1 even while a pipe is open; the pipe's handle is available through the family instead.
intptr_t ZtTransport::RawHandle() { return -1; }

// Returns the result stored by the last Open or Close; the device is not queried.
int32_t ZtTransport::IsConnected() { return connected_; }

}  // namespace ostrel
