// The owner of what the alternate controller's transport and scan engine share: the driver's
// device tables, the command set over them, and the family state (the current window, the
// dark and white lines that correct each pixel, the status of the last command). The device
// handle itself lives in the library's scan state, where the facade and calibration read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iolib/altchip/sci_commands.h"
#include "iolib/altchip/z8_window_geometry.h"
#include "iolib/altchip/zt_device_io.h"
#include "iolib/api/device_graph.h"

namespace ostrel::zt {

// A correction entry that stands for "not calibrated": with dark and white both at this level
// every pixel comes out 0.
inline constexpr uint8_t kUncalibratedEntry = 255;

struct Z8FamilyState {
  WindowGeometry geometry;
  uint16_t windowStart = 0;  // sensor pixel where the current window starts
  // The page cut from the window: `pageWidth` pixels from delivered pixel `firstOutput` and
  // `pageLines` lines, each page pixel the mean of `binning` x `binning` delivered pixels.
  uint32_t pageWidth = 0;
  uint32_t pageLines = 0;
  uint32_t firstOutput = 0;
  uint32_t binning = 1;
  int16_t scanMode = 0;  // of the page StartPage programmed
  // Dark and white level of each delivered pixel of the current window: the calibration of
  // the sensor pixels it averages.
  std::vector<uint8_t> dark;
  std::vector<uint8_t> white;
  int lastStatus = 0;
};

// One per model's component set: the model descriptor creates it before the transport and the
// scan engine, hands it to both, and deletes it after both, so that the transport can still
// close its pipe. A graph built again starts from a fresh one: no window, table or pipe of the
// old graph stays. Used from one thread at a time.
class Z8Family {
 public:
  // The context outlives the family.
  explicit Z8Family(DeviceContext context) : context_(context), deviceIo_(&context.graph) {}
  Z8Family(const Z8Family&) = delete;
  Z8Family& operator=(const Z8Family&) = delete;

  [[nodiscard]] DeviceIo& deviceIo() { return deviceIo_; }
  [[nodiscard]] CommandSet& commands() { return commands_; }
  [[nodiscard]] Z8FamilyState& state() { return state_; }

  // The opened pipe (kInvalidHandle while none is open), as the scan state's marker holds it.
  [[nodiscard]] DeviceHandle currentDevice() const;
  // Records the opened pipe, or kInvalidHandle, in the scan state's marker.
  void setCurrentDevice(DeviceHandle handle);
  // The interface path the model key named ("ZT Z8@PATH"); empty: the first device that opens.
  [[nodiscard]] const std::string& wantedDevice() const { return context_.graph.wantedDevice; }

 private:
  DeviceContext context_;
  DeviceIo deviceIo_;
  CommandSet commands_{deviceIo_};
  Z8FamilyState state_;
};

}  // namespace ostrel::zt
