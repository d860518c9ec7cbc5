// State the alternate controller's transport and scan engine share for the process: the
// current window, the dark and white lines that correct each pixel, and the status of the
// last command. The device handle itself is scanState().deviceHandleMarker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "iolib/altchip/z8_window_geometry.h"
#include "iolib/altchip/zt_device_io.h"

namespace ostrel::zt {

// Entries of the dark and white tables: one per delivered pixel of a line, up to this width.
inline constexpr std::size_t kCorrectionTableSize = 1500;
// A table entry that stands for "not calibrated": with dark and white both at this level
// every pixel comes out 0.
inline constexpr uint8_t kUncalibratedEntry = 255;

struct Z8FamilyState {
  WindowGeometry geometry;
  std::array<uint8_t, kCorrectionTableSize> dark{};
  std::array<uint8_t, kCorrectionTableSize> white{};
  int lastStatus = 0;
};

[[nodiscard]] Z8FamilyState& familyState();

// The opened pipe (kInvalidHandle while none is open).
[[nodiscard]] DeviceHandle currentDevice();

}  // namespace ostrel::zt
