// The scan-settings record shared by the data source and the I/O library: 86 bytes,
// 43 signed 16-bit little-endian fields without padding. Both deliverables exchange it as raw
// bytes, so its layout is fixed and checked at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quen {

// Values of ScanParams::scanMode.
inline constexpr int16_t kScanModeGray = 1;
inline constexpr int16_t kScanModeLineArt = 2;
inline constexpr int16_t kScanModeHalftone = 3;
inline constexpr int16_t kScanModeColour = 4;
inline constexpr int16_t kScanModeFourthLightGray = 64;

// Bits of ScanParams::trimEdge. The I/O library reads only the first: it ends a page whose
// frame runs past the sheet where the sheet ends; the crop is the caller's.
inline constexpr int16_t kTrimEdgeSheetEnd = 1;
inline constexpr int16_t kTrimEdgeCrop = 2;

// A host's brightness (TWAIN's ICAP_BRIGHTNESS, the SANE option), -1000..1000, spans the
// record's -100..100: one record step is this many host steps.
inline constexpr int kHostBrightnessPerStep = 10;

#pragma pack(push, 1)
struct ScanParams {
  int16_t scanMode = 0;       // 1 gray, 2 line art, 3 halftone, 4 colour, 64/65 fourth-light gray
  int16_t scanSize = 0;       // paper-size number, 0 = user-defined frame
  int16_t resolution = 0;     // dots per inch, both directions
  int16_t brightness = 0;     // A_bright: all channels
  int16_t contrast = 0;       // A_contrast
  int16_t gamma = 0;          // A_gamma, tenths (10 = 1.0)
  int16_t highlight = 0;      // A_highlight, 0..255 (255 = none)
  int16_t shadow = 0;         // A_shadow, 0..255 (0 = none)
  int16_t redBrightness = 0;  // R_bright .. R_shadow
  int16_t redContrast = 0;
  int16_t redGamma = 0;
  int16_t redHighlight = 0;
  int16_t redShadow = 0;
  int16_t greenBrightness = 0;  // G_bright .. G_shadow
  int16_t greenContrast = 0;
  int16_t greenGamma = 0;
  int16_t greenHighlight = 0;
  int16_t greenShadow = 0;
  int16_t blueBrightness = 0;  // B_bright .. B_shadow
  int16_t blueContrast = 0;
  int16_t blueGamma = 0;
  int16_t blueHighlight = 0;
  int16_t blueShadow = 0;
  int16_t halftone = 0;
  int16_t reserved = 0;  // neither saved nor loaded
  int16_t compress = 0;
  int16_t trimEdge = 0;  // bit 0: the page ends with its sheet; bit 1: cropped to the card
  int16_t deskew = 0;    // 1: the card is turned straight
  int16_t scanPage = 0;
  int16_t autoScan = 0;
  int16_t paperSource = 0;
  int16_t qualityScan = 0;
  int16_t threshold = 0;
  int16_t filterType = 0;  // 1 = smoothing filter
  int16_t inversion = 0;   // 1 = deliver 255 - value
  int16_t colorMatch = 0;
  int16_t channel = 0;  // 0 all, 1 red, 2 green, 3 blue
  int16_t top = 0;      // frame, hundredths of an inch from the leading edge
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  int16_t paperType = 0;
  int16_t exposureTime = 0;

  // The five tone values of a channel group: 0 all channels, 1 red, 2 green, 3 blue.
  // Each group is laid out as bright, contrast, gamma, highlight, shadow.
  int16_t* toneGroup(int group) { return &brightness + 5 * group; }
  const int16_t* toneGroup(int group) const { return &brightness + 5 * group; }

  // Field by index 0..42 (offset / 2), for table-driven code such as profile keys.
  int16_t& field(std::size_t index) { return (&scanMode)[index]; }
  int16_t field(std::size_t index) const { return (&scanMode)[index]; }
};
#pragma pack(pop)

inline constexpr std::size_t kScanParamsSize = 86;
inline constexpr std::size_t kScanParamsFieldCount = 43;

static_assert(sizeof(ScanParams) == kScanParamsSize);
static_assert(offsetof(ScanParams, scanMode) == 0);
static_assert(offsetof(ScanParams, resolution) == 4);
static_assert(offsetof(ScanParams, brightness) == 6);
static_assert(offsetof(ScanParams, highlight) == 12);
static_assert(offsetof(ScanParams, redBrightness) == 16);
static_assert(offsetof(ScanParams, greenBrightness) == 26);
static_assert(offsetof(ScanParams, blueBrightness) == 36);
static_assert(offsetof(ScanParams, halftone) == 46);
static_assert(offsetof(ScanParams, paperSource) == 60);
static_assert(offsetof(ScanParams, threshold) == 64);
static_assert(offsetof(ScanParams, filterType) == 66);
static_assert(offsetof(ScanParams, inversion) == 68);
static_assert(offsetof(ScanParams, channel) == 72);
static_assert(offsetof(ScanParams, top) == 74);
static_assert(offsetof(ScanParams, left) == 76);
static_assert(offsetof(ScanParams, bottom) == 78);
static_assert(offsetof(ScanParams, right) == 80);
static_assert(offsetof(ScanParams, exposureTime) == 84);

// Byte-exact form for the I/O boundary: fields are little-endian whatever the host order.
inline std::array<uint8_t, kScanParamsSize> serialize(const ScanParams& params) {
  std::array<uint8_t, kScanParamsSize> bytes{};
  for (std::size_t i = 0; i < kScanParamsFieldCount; ++i) {
    const auto value = static_cast<uint16_t>(params.field(i));
    bytes[2 * i] = static_cast<uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return bytes;
}

// The record as a caller hands it to the I/O library through the typed IO_ entries: the same
// object type, holding each field in its little-endian byte form.
inline ScanParams wireRecord(const ScanParams& params) {
  const auto bytes = serialize(params);
  ScanParams wire;
  std::memcpy(&wire, bytes.data(), bytes.size());
  return wire;
}

inline ScanParams deserialize(const uint8_t* bytes) {
  ScanParams params;
  for (std::size_t i = 0; i < kScanParamsFieldCount; ++i) {
    params.field(i) = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return params;
}

}  // namespace quen
