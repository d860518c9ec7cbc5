// The virtual "ZT Z8" scanner: its vendor-driver stand-in (device interface, pipe "PIPE00",
// the driver's I/O controls and plain reads) over the virtual command controller, and the
// control API tests and tools use: enable it, script faults, read the command log.
//
// Enabled in-process with VirtualZ8::instance().enable(), by enabling the virtual scanner
// (sim/virtual_scanner.h) for "ZT Z8", or for a whole process like the virtual scanner: the
// environment variable QUEN_VIRTUAL_SCANNER="ZT Z8" or key Model of section [VirtualScanner]
// in the file QUEN_VIRTUAL_CONFIG names (QUEN_VIRTUAL_SEED or key Seed set the seed).
// Without a sheet the sensor looks at a white card (reflectance 0.92).
// Single-threaded like the driver that uses it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device_interface.h"
#include "sim/sheet.h"
#include "sim/z8/z8_controller.h"

namespace sim::z8 {

inline constexpr char kModelName[] = "ZT Z8";
inline constexpr char kInterfaceClass[] = "{A7E7BEB7-8099-11D2-BEBB-0080C8938C65}";
inline constexpr char kInterfacePath[] =
    "\\\\?\\usb#vid_3e17&pid_1a80#zt0001#{a7e7beb7-8099-11d2-bebb-0080c8938c65}";
inline constexpr char kPipeName[] = "PIPE00";
inline constexpr uint64_t kDefaultSeed = 1;

// Control codes of the vendor driver.
inline constexpr uint32_t kIoctlCommand = 0x228040;
inline constexpr uint32_t kIoctlReply = 0x228044;

// Faults of the driver path (the controller's own are in ControllerFaults).
struct TransferFaults {
  int failCommandTransfers = 0;  // next command transfers that fail
  int failReplyTransfers = 0;    // next reply transfers that fail
  int failReads = 0;             // next data reads that fail
  int failFirmwareTransfers = 0;
  int failPipeOpens = 0;  // next opens of the pipe that fail (the interface still opens)
  // Interfaces of the class listed before the scanner whose query fails (empty paths).
  int failedInterfaceQueries = 0;
};

class VirtualZ8 {
 public:
  static VirtualZ8& instance();

  // Listing and unlisting the device backend; enabling also powers the device up afresh.
  void enable(uint64_t seed = kDefaultSeed);
  void disable();
  // Neither forced on nor off: listed again only while the virtual scanner is set to "ZT Z8".
  void release();
  [[nodiscard]] bool enabled();

  // Presence on the bus: absent devices are not listed and cannot be opened. A device may be
  // made to appear a given time after now (monotonic clock).
  void setPresent(bool present);
  void appearAfter(uint32_t milliseconds);
  [[nodiscard]] bool present() const;
  // Unplug and plug in again: open pipes stop working, the firmware is gone.
  void replug();

  [[nodiscard]] Controller& controller() { return controller_; }
  [[nodiscard]] ControllerFaults& controllerFaults() { return controller_.faults(); }
  [[nodiscard]] TransferFaults& transferFaults() { return transferFaults_; }
  void setTarget(Target target) { controller_.setTarget(std::move(target)); }
  // A sheet under the sensor: its left edge at sensor pixel 0 and its leading edge at the first
  // line of every scan; gray reflectance is the mean of its channels. Outside the sheet the
  // sensor sees the white backing.
  void setSheet(const Sheet& sheet);

  // Pipes opened since enable (enumeration opens excluded).
  [[nodiscard]] int pipeOpens() const { return pipeOpens_; }
  [[nodiscard]] uint32_t generation() const { return generation_; }

  [[nodiscard]] platform::devif::Backend* backend();

 private:
  VirtualZ8();
  bool enabledByEnvironment();

  Controller controller_;
  TransferFaults transferFaults_;
  bool enabled_ = false;
  bool environmentChecked_ = false;
  bool explicitlyDisabled_ = false;
  bool followingVirtualScanner_ = false;  // enabled because the virtual scanner is "ZT Z8"
  bool present_ = true;
  uint64_t presentFrom_ = 0;  // monotonic milliseconds
  uint32_t generation_ = 1;   // bumped by every replug and enable
  int pipeOpens_ = 0;
  friend class Z8Backend;
  friend class Z8Pipe;
};

}  // namespace sim::z8
