// Sheets: the built-in ones, image files (BMP, PPM here; PNG through the registered loader),
// hostile files, and the ground-truth renderer.
#include "sim/sheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "sim/ground_truth.h"
#include "sim/physics_constants.h"
#include "sim/png/png_sheet_loader.h"

namespace sim_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the sheet loader from real files on disk: a test builds the bytes of an image in memory,
// write() stores them in a scratch folder that belongs to that test alone, and the returned path
// goes to Sheet::fromImageFile. The folder and its contents go again in TearDown. The built-in
// sheets and the ground-truth renderer need no files, so their tests further down do without this
// fixture.
class SheetFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // ctest runs each case in a process of its own, at the same time as the others, and the
    // sanitizer builds give every process the same addresses: the name must be random.
    folder_ = std::filesystem::temp_directory_path() /
              ("quen_sim_sheets_" + std::to_string(std::random_device{}()) + "_" +
               std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string write(const std::string& name, const Bytes& bytes) {
    const std::string path = (folder_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the path. Opening truncates, which lets a test use the same name again.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  std::filesystem::path folder_;
};

// Stores v with its least significant byte first, as BMP headers need: 54 becomes 36 00 00 00 in
// hex. It overwrites in place, so b must already hold at + 4 bytes.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 24-bit BMP of width x height with pixel (x, y) = (x * 40, y * 40, 200), bottom-up unless
// topDown, at 11811 pixels per metre (300 dpi).
Bytes bmp(int width, int height, bool topDown = false) {
  // BMP rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and a stride of 12.
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
  // row padding and the fields not set below, such as compression 0 for plain pixels.
  Bytes b(54 + stride * size_t(height), 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, uint32_t(b.size()));
  put32(b, 10, 54);
  put32(b, 14, 40);
  put32(b, 18, uint32_t(width));
  // A negative height marks rows stored from the top; -2 is written as its two's complement,
  // 0xFFFFFFFE.
  put32(b, 22, uint32_t(topDown ? -height : height));
  b[26] = 1;
  b[28] = 24;
  put32(b, 38, 11811);
  put32(b, 42, 11811);
  for (int y = 0; y < height; ++y) {
    // Bottom-up files hold the last row first. With 3 x 2 pixels, row 0 starts at 54 + 12 = 66 and
    // row 1 at 54.
    const size_t row = 54 + stride * size_t(topDown ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      b[row + size_t(x) * 3] = 200;                  // blue
      b[row + size_t(x) * 3 + 1] = uint8_t(y * 40);  // green
      b[row + size_t(x) * 3 + 2] = uint8_t(x * 40);  // red
    }
  }
  return b;
}

TEST_F(SheetFileTest, BmpRowsAndChannelsComeOutTopDownAsRgb) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown);
    std::string error;
    const auto sheet = sim::Sheet::fromImageFile(write("a.bmp", bmp(3, 2, topDown)), 0, &error);
    ASSERT_TRUE(sheet) << error;
    ASSERT_EQ(sheet->pixelsWide(), 3);
    ASSERT_EQ(sheet->pixelsHigh(), 2);
    EXPECT_NEAR(sheet->widthInches(), 3 / 300.0, 1e-4);  // from the file's resolution
    // Pixel (2, 1) tells the possible mix-ups apart: unswapped channels would give 200 for red,
    // and unflipped rows would give 0 for green.
    EXPECT_EQ(sheet->row(1)[2 * 3], 80);
    EXPECT_EQ(sheet->row(1)[2 * 3 + 1], 40);
    EXPECT_EQ(sheet->row(1)[2 * 3 + 2], 200);
  }
}

TEST_F(SheetFileTest, PpmAndPgmWithTheCallersResolution) {
  // The comment line inside the header has to be skipped before the size 2 x 1 is read.
  Bytes ppm = {'P', '6', '\n', '#',  ' ', 'c', '\n', '2', ' ', '1', '\n',
               '2', '5', '5',  '\n', 10,  20,  30,   40,  50,  60};
  const auto colour = sim::Sheet::fromImageFile(write("a.ppm", ppm), 100);
  ASSERT_TRUE(colour);
  EXPECT_DOUBLE_EQ(colour->widthInches(), 0.02);
  EXPECT_EQ(colour->row(0)[3], 40);
  // With a maximum of 65535 each sample is two bytes, high byte first. 0x8000 scales to 32768 *
  // 255 / 65535 = 127.5, and the expected 127 drops the fraction; the high byte alone would give
  // 128.
  Bytes pgm = {'P', '5', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0x80, 0x00};
  const auto gray = sim::Sheet::fromImageFile(write("a.pgm", pgm));
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->row(0)[0], 127);
  EXPECT_EQ(gray->row(0)[2], 127);
  EXPECT_DOUBLE_EQ(gray->heightInches(), 1 / 300.0);  // no resolution anywhere: 300 dpi
}

TEST_F(SheetFileTest, DamagedFilesAreRefusedWithAReason) {
  Bytes truncated = bmp(40, 40);
  // The header still promises 40 rows of 120 bytes, but only 146 bytes of pixels remain.
  truncated.resize(200);
  Bytes huge = bmp(2, 2);
  // Offset 18 is the width: the header now claims a million pixels per row over data for two.
  put32(huge, 18, 1000000);
  Bytes rle = bmp(2, 2);
  // Offset 30 is the compression field, where 1 means run-length coding.
  put32(rle, 30, 1);
  const std::pair<const char*, Bytes> cases[] = {
      {"truncated BMP", truncated},
      {"oversized BMP", huge},
      {"compressed BMP", rle},
      {"PPM without pixels", {'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', '\n', 1, 2}},
      {"PPM with a negative size", {'P', '6', ' ', '-', '4', ' ', '4', ' ', '2', '5', '5', '\n'}},
      {"unknown format", {'G', 'I', 'F', '8'}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(sim::Sheet::fromImageFile(write("bad", bytes), 0, &error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_FALSE(sim::Sheet::fromImageFile((folder_ / "missing.bmp").string(), 0, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST_F(SheetFileTest, PngThroughTheRegisteredLoader) {
  // 2 x 1 RGB PNG: (255, 0, 0), (0, 0, 255), with pHYs of 600 dpi (23622 per metre).
  const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
                     0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02,
                     0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00, 0x09, 0x70, 0x48,
                     0x59, 0x73, 0x00, 0x00, 0x5C, 0x46, 0x00, 0x00, 0x5C, 0x46, 0x01, 0x14, 0x94,
                     0x43, 0x41, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63,
                     0xF8, 0xCF, 0x00, 0x04, 0xFF, 0x01, 0x07, 0x00, 0x01, 0xFF, 0xE2, 0x23, 0x9E,
                     0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const std::string path = write("a.png", png);
  sim::registerPngSheetLoader();
  std::string error;
  const auto sheet = sim::Sheet::fromImageFile(path, 0, &error);
  ASSERT_TRUE(sheet) << error;
  EXPECT_EQ(sheet->pixelsWide(), 2);
  // 23622 pixels per metre is 599.9988 dpi, hence a tolerance instead of an exact match.
  EXPECT_NEAR(sheet->widthInches(), 2 / 600.0, 1e-5);
  EXPECT_EQ(sheet->row(0)[0], 255);
  EXPECT_EQ(sheet->row(0)[5], 255);
}

TEST(BuiltInSheets, ChartHasItsMarksWhereTheLayoutSays) {
  const sim::Sheet chart = sim::Sheet::colourChart();
  const sim::ChartLayout& layout = sim::chartLayout();
  ASSERT_EQ(chart.pixelsWide(), int(layout.widthInches * layout.dpi));
  for (const auto& mark : layout.registrationMarks) {
    const int x = int(mark.xInches * layout.dpi), y = int(mark.yInches * layout.dpi);
    EXPECT_LT(chart.row(y)[size_t(x) * 3], 20);
    // One full diameter to the right of a point in a round mark is past its edge, so bare paper is
    // expected there.
    const int outside = int((mark.xInches + layout.markDiameterInches) * layout.dpi);
    EXPECT_GT(chart.row(y)[size_t(outside) * 3], 200);
  }
  EXPECT_GT(layout.grayRamp.size(), 5u);
  EXPECT_GE(layout.colourPatches.size(), 6u);
}

TEST(BuiltInSheets, CalibrationCardIsWhiteBehindABlackLeadingBand) {
  const sim::Sheet card = sim::Sheet::calibrationCard();
  // Turns a distance down the card into a row and reads the red value at its left edge. The
  // distance must stay below the card's height, since the full height would give the row after the
  // last.
  const auto at = [&](double inches) {
    return card.row(int(inches / card.heightInches() * card.pixelsHigh()))[0];
  };
  EXPECT_LT(at(0.05), 20);
  EXPECT_NEAR(at(0.6) / 255.0, sim::physics::kCalibrationWhite, 0.01);
  EXPECT_NEAR(at(3.4) / 255.0, sim::physics::kCalibrationWhite, 0.01);
  const sim::Sheet back = sim::Sheet::calibrationCardUpsideDown();
  EXPECT_LT(back.row(back.pixelsHigh() / 2)[0], 20);
  const sim::Sheet card2 = sim::Sheet::sampleCard();
  EXPECT_NEAR(card2.widthInches(), 3.5, 1e-9);
  EXPECT_NEAR(card2.heightInches(), 2.0, 1e-9);
}

TEST(GroundTruth, AreaMeanScaledToTheCalibratedWhiteThroughTheToneTable) {
  // 4 x 2 sheet at 600 dpi: columns black, white, black, white.
  Bytes rgb;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) rgb.insert(rgb.end(), 3, x % 2 ? 235 : 0);
  }
  const sim::Sheet sheet("stripes", 4 / 600.0, 2 / 600.0, 4, 2, rgb);
  sim::GroundTruthRequest request;
  // At 300 dpi each output pixel covers 2 x 2 sheet pixels, one black column and one white, so the
  // mean is half of 235 / 255.
  request.dpi = 300;
  request.widthPixels = 2;
  request.heightPixels = 1;
  request.mode = sim::GroundTruthMode::Gray;
  const Bytes gray = sim::renderGroundTruth(sheet, request);
  ASSERT_EQ(gray.size(), 2u);
  EXPECT_EQ(gray[0], uint8_t(sim::idealLevel(235 / 255.0 / 2)));
  std::array<uint8_t, 4096> inverted{};
  // Entry 0 gives 255 and entry 4095 gives 255 - 255 = 0, so dark and light change places.
  for (int j = 0; j < 4096; ++j) inverted[size_t(j)] = uint8_t(255 - j / 16);
  // The request holds a pointer, so the table has to outlive the render call that uses it.
  request.toneTable = &inverted;
  request.dpi = 600;
  request.widthPixels = 4;
  request.mode = sim::GroundTruthMode::Colour;
  const Bytes colour = sim::renderGroundTruth(sheet, request);
  ASSERT_EQ(colour.size(), 12u);
  EXPECT_EQ(colour[0], 255);
  // Index 3 is the red of the second pixel, a white column.
  EXPECT_EQ(colour[3], 255 - int(sim::idealLevel(235 / 255.0)));
  request.toneTable = nullptr;
  request.mode = sim::GroundTruthMode::LineArt;
  request.widthPixels = 8;  // the last four pixels are beyond the sheet: backing, dark
  const Bytes bits = sim::renderGroundTruth(sheet, request);
  ASSERT_EQ(bits.size(), 1u);
  // Eight pixels share a byte, the leftmost in the top bit, with white as 1: 0101 from the stripes
  // and 0000 from the backing.
  EXPECT_EQ(bits[0], 0x50);
}

}  // namespace
}  // namespace sim_test
