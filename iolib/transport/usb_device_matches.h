// The ID pairs the libusb still-image backend looks for: every model row's vendor and product
// IDs with the model's texts, and the extra pairs a user adds for a model in its settings file.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_backends.h"

namespace ostrel {

// Section and key of the per-model settings file ("quenusb.ini" in the model's data folder)
// that add ID pairs for the model: hexadecimal "vendor:product" pairs separated by commas or
// blanks, e.g. "ExtraDeviceIds=04B8:0142, 3E17:1A21".
inline constexpr char kSectionUsb[] = "USB";
inline constexpr char kKeyExtraDeviceIds[] = "ExtraDeviceIds";

// The pairs of such a value. Malformed items (no colon, not hexadecimal, above 0xFFFF, a zero
// ID) are skipped, so one typing error costs only its own pair.
[[nodiscard]] std::vector<std::pair<uint16_t, uint16_t>> parseUsbIdPairs(std::string_view text);

// One match per model row and per extra pair of its settings file, in model-table order. The
// alternate controller's model is left out: it works only through its vendor kernel driver,
// which Linux does not have.
[[nodiscard]] std::vector<platform::UsbDeviceMatch> usbDeviceMatches();

}  // namespace ostrel
