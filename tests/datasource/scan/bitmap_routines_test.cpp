// Bitmap file and row buffer routines.
#include "datasource/scan/bitmap_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/platform/temp_folder.h"

namespace {

// Checks the bitmap file and row buffer routines against sizes and header fields worked out by
// hand. The file tests write into a temporary folder, read the whole result back and pick fields
// out by byte offset with read32 and read16. These copy bytes instead of casting a pointer, since
// header fields such as the width at offset 18 are not aligned. They use the host's byte order, so
// the checks need a little-endian machine.
uint32_t read32(const std::string& file, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, file.data() + at, 4);
  return v;
}
uint16_t read16(const std::string& file, std::size_t at) {
  uint16_t v;
  std::memcpy(&v, file.data() + at, 2);
  return v;
}

// Rows are padded to a multiple of four bytes: 1251 one-bit pixels need 157 bytes and take 160,
// and at four bits 626 become 628. A depth of 16 bits is not supported and gives 0.
TEST(BitmapRoutines, RowSizes) {
  struct Case {
    int bits;
    int32_t width;
    uint32_t bytes;
  };
  for (const Case c : {Case{1, 1251, 160}, Case{4, 1251, 628}, Case{8, 1251, 1252},
                       Case{24, 1251, 3756}, Case{24, 4, 12}, Case{16, 100, 0}}) {
    EXPECT_EQ(dunmere::bytesPerRow(c.bits, c.width), c.bytes) << c.bits << "/" << c.width;
  }
}

TEST(BitmapRoutines, NullBitmapHeadersAndPalettes) {
  platform_test::TempFolder folder;
  const std::string gray = folder / "gray.bmp";
  ASSERT_EQ(dunmere::WriteNullBMP(gray, 8, 300, 1251, 2061), 1);
  std::string file;
  ASSERT_TRUE(platform::readWholeFile(gray, file));
  ASSERT_EQ(file.size(), 2581450u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(read32(file, 2), 2581450u);
  // Pixels start after 54 header bytes and 256 palette entries of four bytes: 54 + 1024 = 1078.
  EXPECT_EQ(read32(file, 10), 1078u);
  EXPECT_EQ(read32(file, 14), 40u);
  EXPECT_EQ(read32(file, 18), 1251u);
  EXPECT_EQ(read32(file, 22), 2061u);
  EXPECT_EQ(read16(file, 26), 1);
  EXPECT_EQ(read16(file, 28), 8);
  EXPECT_EQ(read32(file, 34), 1252u * 2061u);
  // Resolution is stored in pixels per metre: 300 / 0.0254 is 11811.
  EXPECT_EQ(read32(file, 38), 11811u);
  EXPECT_EQ(read32(file, 42), 11811u);
  EXPECT_EQ(read32(file, 46), 256u);
  EXPECT_EQ(read32(file, 54 + 4 * 200), 0x00C8C8C8u);  // gray level 200

  const std::string colour = folder / "colour.bmp";
  ASSERT_EQ(dunmere::WriteNullBMP(colour, 24, 300, 8, 2), 1);
  ASSERT_TRUE(platform::readWholeFile(colour, file));
  EXPECT_EQ(read32(file, 10), 54u);
  EXPECT_EQ(read32(file, 46), 0u);
  EXPECT_EQ(file.size(), 54u + 24u * 2);

  const std::string lineArt = folder / "lineart.bmp";
  ASSERT_EQ(dunmere::WriteNullBMP(lineArt, 1, 200, 32, 1), 1);
  ASSERT_TRUE(platform::readWholeFile(lineArt, file));
  EXPECT_EQ(read32(file, 10), 62u);
  EXPECT_EQ(read32(file, 54), 0u);
  EXPECT_EQ(read32(file, 58), 0x00FFFFFFu);

  const std::string sixteen = folder / "sixteen.bmp";
  ASSERT_EQ(dunmere::WriteNullBMP(sixteen, 4, 100, 10, 10), 1);
  ASSERT_TRUE(platform::readWholeFile(sixteen, file));
  EXPECT_EQ(read32(file, 10), 118u);
  // Entry 1 is 0x10, not the 0x11 that even steps of 17 would give, yet entry 15 must still be
  // full white.
  EXPECT_EQ(read32(file, 54 + 4 * 1), 0x00101010u);
  EXPECT_EQ(read32(file, 54 + 4 * 15), 0x00FFFFFFu);

  // A folder that does not exist: no file, result 0.
  EXPECT_EQ(dunmere::WriteNullBMP(folder / "missing/x.bmp", 8, 300, 10, 10), 0);
}

TEST(BitmapRoutines, TrimKeepsTheLastRowsOfThePixelArea) {
  platform_test::TempFolder folder;
  const std::string path = folder / "page.bmp";
  ASSERT_EQ(dunmere::WriteNullBMP(path, 8, 300, 8, 2061), 1);
  {
    // The inner scope ends this file object before trimBmpFile works on the same path.
    auto file = platform::File::open(path, platform::File::Mode::OpenExisting);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->seek(1078, platform::File::Origin::Begin), 1078);
    std::vector<uint8_t> rows(8 * 2061);
    // The pattern repeats only every 251 rows, so the 100 kept rows all differ and a shifted copy
    // would show. The first kept row is 2061 - 100 = 1961, with value 204.
    for (std::size_t r = 0; r < 2061; ++r) std::memset(&rows[8 * r], static_cast<int>(r % 251), 8);
    ASSERT_EQ(file->write(rows.data(), rows.size()), static_cast<int64_t>(rows.size()));
  }
  // At 8 bytes a row, 100 bytes also end in the middle of a row, so chunks need not match row
  // boundaries.
  uint8_t buffer[100];  // smaller than the kept area: copied in chunks
  ASSERT_EQ(dunmere::trimBmpFile(path, 100, buffer, sizeof buffer), 1);
  std::string file;
  ASSERT_TRUE(platform::readWholeFile(path, file));
  ASSERT_EQ(file.size(), 1078u + 800u);
  EXPECT_EQ(read32(file, 2), 1878u);
  EXPECT_EQ(read32(file, 22), 100u);
  for (std::size_t r = 0; r < 100; ++r) {
    EXPECT_EQ(static_cast<uint8_t>(file[1078 + 8 * r]), (1961 + r) % 251) << r;
  }
  // A file that is not a whole bitmap is left alone.
  platform::writeFileAtomically(folder / "short.bmp", "BM", 2);
  EXPECT_EQ(dunmere::trimBmpFile(folder / "short.bmp", 1, buffer, sizeof buffer), 0);
  EXPECT_EQ(platform::fileLength(folder / "short.bmp"), 2);
}

TEST(BitmapRoutines, FreeSpaceIsComparedInSixtyFourBits) {
  const int64_t fourGiB = int64_t{1} << 32;
  // Cut to 32 bits, this free space would be just 1000 bytes and the check would fail.
  EXPECT_TRUE(dunmere::freeSpaceSuffices(fourGiB + 1000, 3'872'175));
  EXPECT_TRUE(dunmere::freeSpaceSuffices(5 * fourGiB, 3 * static_cast<uint64_t>(fourGiB)));
  EXPECT_FALSE(dunmere::freeSpaceSuffices(3'872'174, 3'872'175));
  // A negative free space must not pass as a huge unsigned number.
  EXPECT_FALSE(dunmere::freeSpaceSuffices(-1, 1));
}

TEST(BitmapRoutines, FlipAndRedBlueSwap) {
  std::vector<uint8_t> row(10);
  std::iota(row.begin(), row.end(), 0);
  // One row of ten bytes holds three whole pixels; the tenth byte is padding and stays as it is.
  dunmere::swapRedBlue(row.data(), 1, 10);
  EXPECT_EQ(row, (std::vector<uint8_t>{2, 1, 0, 5, 4, 3, 8, 7, 6, 9}));

  std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3};
  // With an odd number of rows the middle one keeps its place.
  dunmere::flipRows(rows.data(), 3, 2);
  EXPECT_EQ(rows, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
}

}  // namespace
