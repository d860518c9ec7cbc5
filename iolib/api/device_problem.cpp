// The texts of the device problems. English only: the library's own messages are English, and
// every front end shows them as they are.
#include "iolib/api/device_problem.h"

#include "common/ostrel.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/text_encoding.h"
#include "iolib/transport/usb_transport.h"

namespace ostrel {
namespace {

// "Orrin Inc Pemrose M3 (usb:001:004)": the model's texts and the system's name of the device.
std::string deviceText(const UsbTransport* transport, const ScannerModel* model) {
  std::string text = model ? toUtf8(model->vendorText()) + " " + toUtf8(model->productText())
                           : std::string("scanner");
  const std::string name = transport ? transport->deviceName() : std::string();
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

// Where a libusb device lives, for the user who checks its permissions: "usb:001:004" is the
// node /dev/bus/usb/001/004.
std::string nodeOf(const std::string& name) {
  if (name.rfind("usb:", 0) != 0 || name.size() != 11) return {};
  return "/dev/bus/usb/" + name.substr(4, 3) + "/" + name.substr(8, 3);
}

std::string accessDeniedText(const UsbTransport* transport, const ScannerModel* model) {
  std::string text = "no permission to use the scanner " + deviceText(transport, model);
  const std::string node = nodeOf(transport ? transport->deviceName() : std::string());
#if defined(_WIN32)
  (void)node;
  // The system answers "access denied" also to a program that asks for a device another
  // program (or another account) has opened for itself.
  text +=
      ": another program or account has it open, or this account may not use scanners; close "
      "the other program, or ask the administrator to give this account access to imaging "
      "devices";
#else
  if (!node.empty()) text += ": this user may not open " + node;
  text +=
      ". Install the udev rule 70-quen-scanners.rules (in platform/posix/udev/ of the "
      "sources) to give the user at the seat access:\n"
      "  sudo install -m 644 70-quen-scanners.rules /etc/udev/rules.d/\n"
      "  sudo udevadm control --reload && sudo udevadm trigger\n"
      "then unplug the scanner and plug it in again";
#endif
  return text;
}

}  // namespace

DeviceProblem describeDeviceProblem(const UsbTransport* transport, const ScannerModel* model) {
  const std::string device = deviceText(transport, model);
  if (!transport) return {OSTREL_PROBLEM_NOT_FOUND, "no scanner found"};
  const TransportFault fault =
      transport->fault() != TransportFault::None ? transport->fault() : transport->lastFault();
  switch (fault) {
    case TransportFault::AccessDenied:
      return {OSTREL_PROBLEM_ACCESS_DENIED, accessDeniedText(transport, model)};
    case TransportFault::Busy:
      return {OSTREL_PROBLEM_BUSY, "the scanner " + device +
                                       " is busy: another program is using it; try again when "
                                       "it has finished"};
    case TransportFault::Disconnected:
      return {OSTREL_PROBLEM_GONE,
              "the scanner " + device + " went away: it was unplugged or switched off"};
    case TransportFault::Offline:
      return {OSTREL_PROBLEM_GONE, "the scanner " + device + " reports itself off line"};
    case TransportFault::Stalled:
      return {OSTREL_PROBLEM_TRANSFER,
              "a transfer to the scanner " + device + " stalled: the device refused it"};
    case TransportFault::TimedOut:
      return {OSTREL_PROBLEM_TRANSFER, "the scanner " + device + " did not answer in time"};
    case TransportFault::ShortRead:
      return {OSTREL_PROBLEM_TRANSFER,
              "the scanner " + device + " sent a short reply: fewer bytes than asked for"};
    case TransportFault::Failed:
      return {OSTREL_PROBLEM_TRANSFER, "a transfer to the scanner " + device + " failed"};
    case TransportFault::None:
      break;
  }
  if (const std::string setup = transport->setupProblem(); !setup.empty()) {
    return {OSTREL_PROBLEM_NOT_FOUND, setup};
  }
  if (transport->connectedFlag() == 0) {
    return {OSTREL_PROBLEM_NOT_FOUND,
            "no scanner found: is the " + device + " connected and switched on?"};
  }
  return {};
}

}  // namespace ostrel
