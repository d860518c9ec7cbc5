// Pixel shading tables: entry encoding and the fitting to a scan window.
#include "iolib/calibration/shading_entries.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

std::vector<uint8_t> darkEntries(std::span<const uint8_t> samples) {
  std::vector<uint8_t> entries(samples.size() * kShadingEntryBytes, 0);
  for (std::size_t i = 0; i < samples.size(); ++i) entries[i * kShadingEntryBytes] = samples[i];
  return entries;
}

uint16_t gainEntry(uint8_t sample) {
  const float level =
      sample == 0 ? static_cast<float>(kShadingWhiteTarget) : static_cast<float>(sample);
  const float gain = (static_cast<float>(kShadingWhiteTarget) / level) * 16384.0f;
  if (gain >= 65536.0f) return 65535;
  return static_cast<uint16_t>(gain);
}

std::vector<uint8_t> gainEntries(std::span<const uint8_t> samples) {
  std::vector<uint8_t> entries(samples.size() * kShadingEntryBytes);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const uint16_t gain = gainEntry(samples[i]);
    entries[i * kShadingEntryBytes] = static_cast<uint8_t>(gain >> 8);
    entries[i * kShadingEntryBytes + 1] = static_cast<uint8_t>(gain & 0xFF);
  }
  return entries;
}

void fillEntries(std::span<uint8_t> entries, uint16_t value) {
  for (std::size_t i = 0; i + 1 < entries.size(); i += kShadingEntryBytes) {
    entries[i] = static_cast<uint8_t>(value >> 8);
    entries[i + 1] = static_cast<uint8_t>(value & 0xFF);
  }
}

namespace {

uint16_t saturate16(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 65535.0) return 65535;
  return static_cast<uint16_t>(value);
}

}  // namespace

void resampleShading(std::span<uint8_t> entries, uint16_t left, uint16_t right, float ratio) {
  const std::size_t width = entries.size() / kShadingEntryBytes;
  if (width == 0) return;
  std::vector<uint32_t> v(width);
  for (std::size_t i = 0; i < width; ++i) {
    v[i] = static_cast<uint32_t>(entries[2 * i] << 8 | entries[2 * i + 1]);
  }
  const std::size_t shift = std::min<std::size_t>(left, width - 1);
  for (std::size_t i = 0; i + shift < width; ++i) v[i] = v[i + shift];

  // Pixels of the window, never more than the table still holds after the shift.
  const std::size_t available = width - shift;
  const std::size_t count =
      right < left ? 0
                   : std::min<std::size_t>(static_cast<std::size_t>(right - left) + 1, available);
  const auto at = [&](std::size_t k) { return v[std::min(k, width - 1)]; };

  if (ratio == 1.0f || !(ratio > 0.0f)) {
    // Same resolution: the shift is all there is. A ratio below or at 0 cannot come from a
    // valid resolution pair; the table is left shifted.
  } else if (ratio == 1.5f) {
    // Three optical pixels make two scan pixels, weighted 1 : 1/2 and 1/2 : 1.
    std::size_t j = 0;
    for (std::size_t k = 0; k < count && j < width; ++j) {
      double t;
      if (j % 2 == 0) {
        t = static_cast<double>(at(k)) + static_cast<double>(at(k + 1)) / 2.0;
        k += 1;
      } else {
        t = static_cast<double>(at(k)) / 2.0 + static_cast<double>(at(k + 1));
        k += 2;
      }
      v[j] = saturate16(std::trunc(std::trunc(t) / 1.5));
    }
  } else if (ratio == std::trunc(ratio)) {
    // A whole ratio: each scan pixel is the mean of that many optical pixels.
    const auto step = static_cast<std::size_t>(ratio);
    std::size_t j = 0;
    for (std::size_t k = 0; k < count && j < width; ++j) {
      double sum = 0;
      for (std::size_t m = 0; m < step; ++m, ++k) sum += at(k);
      v[j] = saturate16(std::trunc(sum / ratio));
    }
  } else {
    // Any other ratio: scan pixel j covers the optical pixels from j x ratio up to (j + 1) x
    // ratio; it is the mean of those, so the table keeps its level and stays aligned with the
    // scan's pixels. Read from a copy: below 1 the outputs run ahead of the inputs.
    const std::vector<uint32_t> source = v;
    const auto sourceAt = [&](std::size_t k) { return source[std::min(k, width - 1)]; };
    for (std::size_t j = 0; j < width; ++j) {
      const auto first = static_cast<std::size_t>(std::floor(static_cast<double>(j) * ratio));
      if (first >= count) break;
      auto end = static_cast<std::size_t>(std::floor(static_cast<double>(j + 1) * ratio));
      end = std::max(end, first + 1);
      double sum = 0;
      for (std::size_t k = first; k < end; ++k) sum += sourceAt(k);
      v[j] = saturate16(std::trunc(sum / static_cast<double>(end - first)));
    }
  }

  for (std::size_t i = 0; i < width; ++i) {
    entries[2 * i] = static_cast<uint8_t>(v[i] >> 8);
    entries[2 * i + 1] = static_cast<uint8_t>(v[i] & 0xFF);
  }
}

}  // namespace ostrel
