// What a USB device must be to be one of the library's scanners, from the model table and the
// per-model settings files.
#include "iolib/transport/usb_device_matches.h"

#include <string>

#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/api/text_encoding.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace ostrel {
namespace {

// Builds the list of USB IDs to look for by walking the model table: each accepted row gives its
// own pair, then the pairs that parseUsbIdPairs finds in that model's settings file. Extra pairs
// carry the same texts as the row's own pair, and duplicates are not removed.
bool parseHexId(std::string_view text, uint16_t& id) {
  // Four digits at most keep the value within 0xFFFF, so the cast below loses nothing: "04B8" runs
  // 0, 4, 75, 1208.
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  if (value == 0) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

// The model's settings file, found without creating its folder: listing devices must not
// leave folders behind for every model of the table.
std::string settingsPathOf(const ModelRow& row) {
  const std::string twain = platform::joinPath(platform::windowsDirectory(), "twain_32");
  return platform::joinPath(platform::joinPath(twain, row.folder), kSettingsFileName);
}

}  // namespace

std::vector<std::pair<uint16_t, uint16_t>> parseUsbIdPairs(std::string_view text) {
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of(", \t", at);
    // Without a further separator the count is npos, which takes the rest of the text. In
    // "04B8:0142, 3E17:1A21" the comma at 9 and the blank at 10 enclose an empty item, dropped
    // below for having no colon.
    const std::string_view item = text.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    const size_t colon = item.find(':');
    // A blank beside the colon breaks a pair: "04B8 : 0142" gives three items, none of them valid.
    if (colon == std::string_view::npos) continue;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    if (parseHexId(item.substr(0, colon), vendorId) &&
        parseHexId(item.substr(colon + 1), productId)) {
      pairs.emplace_back(vendorId, productId);
    }
  }
  return pairs;
}

std::vector<platform::UsbDeviceMatch> usbDeviceMatches() {
  std::vector<platform::UsbDeviceMatch> matches;
  for (const ModelRow& row : modelTable()) {
    // Skipping here also ignores extra pairs in that model's settings file.
    if (row.controller == ControllerFamily::Alternate) continue;
    const std::string vendorText = toUtf8(modelVendorText(row));
    const std::string productText = toUtf8(modelProductText(row));
    matches.push_back({row.vendorId, row.productId, vendorText, productText});
    const std::string extra =
        platform::getProfileString(settingsPathOf(row), kSectionUsb, kKeyExtraDeviceIds, "");
    for (const auto& [vendorId, productId] : parseUsbIdPairs(extra)) {
      matches.push_back({vendorId, productId, vendorText, productText});
    }
  }
  return matches;
}

}  // namespace ostrel
