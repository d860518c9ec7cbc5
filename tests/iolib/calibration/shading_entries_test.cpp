// Shading entries and the fitting of a table to the scan window.
#include "iolib/calibration/shading_entries.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

// Checks the two-byte correction entries and how a table of them is refitted to a scan window and
// resolution. Tables are byte vectors with the high byte first; encode and decode convert them so
// that the cases can be written as plain numbers. resampleShading works in place and keeps the
// table's length, so places past the fitted entries hold leftovers, which the expected values have
// to allow for.
std::vector<uint8_t> encode(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  return bytes;
}

std::vector<uint16_t> decode(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> values;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    values.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  }
  return values;
}

TEST(ShadingEntries, GainEntriesBringEachPixelToTheWhiteTarget) {
  // An entry is 16384 * 239 / sample, cut to a whole number, so 100 gives 39157. Sample 59 would
  // give 66369, more than 16 bits hold, and is held at 65535. Sample 0 cannot be divided by and
  // gets the neutral 16384.
  const std::pair<uint8_t, uint16_t> cases[] = {
      {0, 16384}, {59, 65535}, {60, 65262}, {100, 39157}, {239, 16384}, {255, 15355},
  };
  for (const auto& [sample, entry] : cases) EXPECT_EQ(gainEntry(sample), entry) << int(sample);
  const std::vector<uint8_t> samples = {100, 0};
  EXPECT_EQ(decode(gainEntries(samples)), (std::vector<uint16_t>{39157, 16384}));
}

TEST(ShadingEntries, DarkEntriesAreTheLevelTimes256) {
  const std::vector<uint8_t> samples = {7, 0, 255};
  EXPECT_EQ(darkEntries(samples), (std::vector<uint8_t>{7, 0, 0, 0, 255, 0}));
}

TEST(ResampleShading, SameResolutionOnlyShiftsByTheWindowsLeftEdge) {
  std::vector<uint8_t> table = encode({1, 2, 3, 4, 5, 6});
  resampleShading(table, 2, 5, 1.0f);
  // Both window edges are included: entries 2 to 5 move to the front, and the last two places keep
  // their old 5 and 6.
  EXPECT_EQ(decode(table), (std::vector<uint16_t>{3, 4, 5, 6, 5, 6}));
}

TEST(ResampleShading, RatioOneAndAHalfTurnsThreeEntriesIntoTwo) {
  std::vector<uint8_t> table = encode({300, 600, 900, 1200, 1500, 1800, 2100});
  resampleShading(table, 0, 5, 1.5f);
  const std::vector<uint16_t> out = decode(table);
  // The middle entry of each three is shared half and half: (300 + 300) / 1.5 is 400 and (300 +
  // 900) / 1.5 is 800.
  EXPECT_EQ(out[0], static_cast<uint16_t>((300 + 600 / 2) / 1.5));
  EXPECT_EQ(out[1], static_cast<uint16_t>((600 / 2 + 900) / 1.5));
  EXPECT_EQ(out[2], static_cast<uint16_t>((1200 + 1500 / 2) / 1.5));
  EXPECT_EQ(out[3], static_cast<uint16_t>((1500 / 2 + 1800) / 1.5));
  EXPECT_EQ(out[4], 1500);  // beyond the fitted entries the shifted values stay
}

TEST(ResampleShading, RatioOneAndAHalfDoesNotWrapLargeGains) {
  std::vector<uint8_t> table = encode(std::vector<uint16_t>(9, 65535));
  resampleShading(table, 0, 8, 1.5f);
  // (65535 + 65535 / 2) / 1.5, not the wrapped 16-bit sum.
  for (uint16_t v : decode(table)) EXPECT_GE(v, 65534);
}

TEST(ResampleShading, WholeRatioAveragesThatManyEntries) {
  std::vector<uint8_t> table = encode({0, 0, 10, 1, 2, 3, 4, 5, 9, 9, 9, 13});
  resampleShading(table, 2, 9, 4.0f);
  const std::vector<uint16_t> out = decode(table);
  EXPECT_EQ(out[0], (10 + 1 + 2 + 3) / 4);
  EXPECT_EQ(out[1], (4 + 5 + 9 + 9) / 4);
}

// A ratio such as 600 / 500 keeps a flat table flat and gives one entry per scan pixel.
TEST(ResampleShading, OtherRatiosKeepTheLevelAndTheAlignment) {
  std::vector<uint16_t> ramp(12);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint16_t>(1000 + 100 * i);
  std::vector<uint8_t> table = encode(ramp);
  resampleShading(table, 0, 11, 1.2f);
  const std::vector<uint16_t> out = decode(table);
  // Scan pixel j covers the optical pixels from 1.2 j to 1.2 (j + 1): 10 scan pixels.
  EXPECT_EQ(out[0], 1000);
  // Whole entries are averaged: pixel 0 takes entry 0 alone, pixel 4 takes entries 4 and 5, and
  // pixel 9 takes entries 10 and 11, where a drift in alignment would have grown largest.
  EXPECT_EQ(out[4], (1400 + 1500) / 2);
  EXPECT_EQ(out[9], (2000 + 2100) / 2);
  std::vector<uint8_t> flat = encode(std::vector<uint16_t>(12, 16384));
  resampleShading(flat, 0, 11, 1.2f);
  for (uint16_t v : decode(flat)) EXPECT_EQ(v, 16384);
}

TEST(ResampleShading, WindowsBeyondTheTableStayInsideIt) {
  std::vector<uint8_t> table = encode({5, 6, 7, 8});
  resampleShading(table, 3, 2000, 4.0f);
  // Only the length is checked from here on: neither a window past the four entries nor a ratio
  // below 1 may grow or shrink the table.
  EXPECT_EQ(decode(table).size(), 4u);
  resampleShading(table, 60000, 65535, 1.5f);
  resampleShading(table, 0, 3, 0.5f);
  EXPECT_EQ(table.size(), 8u);
}

TEST(ShadingEntries, FillSetsEveryEntryHighByteFirst) {
  std::vector<uint8_t> table(6, 9);
  fillEntries(table, kUnityGain);
  EXPECT_EQ(table, (std::vector<uint8_t>{0x40, 0, 0x40, 0, 0x40, 0}));
}

}  // namespace
}  // namespace ostrel
