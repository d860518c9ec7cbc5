// The shared record must round-trip byte for byte, little-endian, at the fixed offsets.
#include "common/scan_params.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanParams, SerialisesLittleEndianAtFixedOffsets) {
  quen::ScanParams params;
  params.scanMode = 4;
  params.resolution = 600;
  params.right = -2;  // signed fields keep their sign
  params.exposureTime = 0x1234;
  const auto bytes = quen::serialize(params);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[4], 600 & 0xFF);
  EXPECT_EQ(bytes[5], 600 >> 8);
  EXPECT_EQ(bytes[80], 0xFE);
  EXPECT_EQ(bytes[81], 0xFF);
  EXPECT_EQ(bytes[84], 0x34);
  EXPECT_EQ(bytes[85], 0x12);

  const quen::ScanParams back = quen::deserialize(bytes.data());
  EXPECT_EQ(0, std::memcmp(&back, &params, sizeof params));
}

TEST(ScanParams, ToneGroupsAreFiveFieldsApart) {
  quen::ScanParams params;
  params.toneGroup(2)[2] = 18;  // green gamma
  EXPECT_EQ(params.greenGamma, 18);
  EXPECT_EQ(params.field(30 / 2), 18);
}

}  // namespace
