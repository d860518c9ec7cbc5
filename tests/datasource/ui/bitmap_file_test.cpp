// TBitmapFile: header checks and their error codes, the core-header conversion, pixels,
// palettes, the gray test and the framed thumbnail.
#include "datasource/ui/bitmap_file.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <climits>

#include "tests/datasource/ui/bmp_fixture.h"

namespace dunmere {
namespace {

using testing::BmpLayout;
using testing::TempFolder;
using testing::writeBmp;

// Checks TBitmapFile against bitmap files built on the spot: a test describes a file in a
// BmpLayout, writeBmp stores it in a TempFolder, and the object under test opens it. Open reads
// and judges the headers only; CreateCBitmap then loads the pixels, so tests that look at pixel
// values must call both in that order. Thumbnails are drawn into a plain 100 x 100 canvas, which
// thumbnailOf prepares and at samples. Several tests reuse one object for several files, which
// also checks that nothing of the previous file survives.
struct OpenCase {
  const char* name;
  BmpLayout layout;
  int result;
  int error;
};

// Each layout departs from a valid file in one respect, so the error code can be tied to that
// respect. The return value and the code are checked separately, because a refusal with the wrong
// code would otherwise pass.
TEST(TBitmapFile, OpenChecksHeadersAndSetsErrorCodes) {
  TempFolder folder;
  BmpLayout rle;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = testing::grayPalette();
  BmpLayout depth16;
  depth16.bits = 16;
  BmpLayout depth32;
  depth32.bits = 32;
  BmpLayout badType;
  badType.type = 0x4949;
  BmpLayout oddHeader;
  // Only the size field says 64; writeBmp still stores a 40-byte header. The refusal therefore has
  // to come from the declared size.
  oddHeader.headerSizeOverride = 64;
  BmpLayout alternateType;
  alternateType.type = 0x4843;
  BmpLayout gray;
  gray.bits = 8;
  gray.palette = testing::grayPalette();
  BmpLayout oversizeTable;  // claims more header than the 1064-byte block holds
  oversizeTable.offBitsOverride = 14 + 2000;
  const std::array<OpenCase, 8> cases = {{
      {"rle", rle, 0, TBitmapFile::kCompressed},
      {"depth16", depth16, 0, TBitmapFile::kUnsupportedDepth},
      {"depth32", depth32, 0, TBitmapFile::kUnsupportedDepth},
      {"badtype", badType, 0, TBitmapFile::kBadHeader},
      {"oddheader", oddHeader, 0, TBitmapFile::kBadHeader},
      {"alternate", alternateType, 1, TBitmapFile::kOk},
      {"gray", gray, 1, TBitmapFile::kOk},
      {"oversize", oversizeTable, 0, TBitmapFile::kBadHeader},
  }};
  for (const OpenCase& c : cases) {
    TBitmapFile bmp;
    const std::string path = writeBmp(folder.path() / (std::string(c.name) + ".bmp"), c.layout);
    EXPECT_EQ(bmp.Open(path.c_str()), c.result) << c.name;
    EXPECT_EQ(bmp.GetErrorCode(), c.error) << c.name;
  }
  // An object that has opened nothing already reports kCannotOpen, so the code alone does not tell
  // whether Open was ever called. After a failed Open the getters answer zero and the create calls
  // null.
  TBitmapFile fresh;
  EXPECT_EQ(fresh.GetErrorCode(), TBitmapFile::kCannotOpen);
  FileException exception;
  EXPECT_EQ(fresh.Open(folder.file("missing.bmp").c_str(), TBitmapFile::modeRead, &exception), 0);
  EXPECT_EQ(fresh.GetErrorCode(), TBitmapFile::kCannotOpen);
  EXPECT_EQ(exception.cause, 2);
  EXPECT_EQ(fresh.GetXrel(), 0);
  EXPECT_EQ(fresh.CreateCBitmap(nullptr), nullptr);
  EXPECT_EQ(fresh.CreateLogPalette(), nullptr);
}

TEST(TBitmapFile, HeaderFactsAfterOpen) {
  TempFolder folder;
  BmpLayout layout;
  layout.width = 7;
  layout.height = 5;
  TBitmapFile bmp;
  const std::string path = writeBmp(folder.path() / "a.bmp", layout);
  ASSERT_EQ(bmp.Open(path.c_str()), 1);
  EXPECT_EQ(bmp.GetXrel(), 299);  // 11811 px/m x 2.54 / 100 = 299.9994, truncated
  EXPECT_EQ(bmp.GetYrel(), 299);
  EXPECT_EQ(bmp.GetWidth(), 7);
  EXPECT_EQ(bmp.GetHeight(), 5);
  EXPECT_EQ(bmp.IsUpSideDown(), 1);
  EXPECT_EQ(bmp.GetColorNum(), 1 << 24);
  // A row of 7 pixels takes 21 bytes and is padded to 24, so the whole file is 14 + 40 + 120 = 174
  // bytes.
  EXPECT_EQ(bmp.GetFileLength(), 14u + 40u + 24u * 5u);
  EXPECT_EQ(bmp.GetBITMAPINFOHEADER()->sizeImage, 0u);
  EXPECT_EQ(bmp.GetBmpbit(), nullptr);  // pixels are not read by Open

  // A negative height marks top-down rows. The sign shows only in IsUpSideDown, while GetHeight
  // gives the magnitude. Reopening on the same object also proves that the facts of the first file
  // are replaced.
  layout.height = -5;
  const std::string topDown = writeBmp(folder.path() / "b.bmp", layout);
  ASSERT_EQ(bmp.Open(topDown.c_str()), 1);
  EXPECT_EQ(bmp.IsUpSideDown(), 0);
  EXPECT_EQ(bmp.GetHeight(), 5);
  EXPECT_STREQ(bmp.GetFileName(), topDown.c_str());
}

TEST(TBitmapFile, CoreHeaderIsConvertedWithItsColourTable) {
  TempFolder folder;
  BmpLayout layout;
  layout.coreHeader = true;
  layout.bits = 8;
  layout.width = 3;
  layout.height = 2;
  // The three channels follow different formulas so that swapped colours show up: entry 128 is
  // blue 128, green 127, red 64. The file stores 3 bytes per entry, so a reader stepping by 4
  // would already be wrong at entry 1.
  for (int i = 0; i < 256; ++i)
    layout.palette.push_back(RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                     static_cast<uint8_t>(i / 2), 0});
  TBitmapFile bmp;
  const std::string path = writeBmp(folder.path() / "core.bmp", layout);
  ASSERT_EQ(bmp.Open(path.c_str()), 1);
  EXPECT_TRUE(bmp.WasCoreHeader());
  const BitmapInfoHeader* h = bmp.GetBITMAPINFOHEADER();
  EXPECT_EQ(h->size, 40u);
  EXPECT_EQ(h->width, 3);
  EXPECT_EQ(h->height, 2);
  EXPECT_EQ(h->bitCount, 8);
  EXPECT_EQ(h->planes, 1);
  // A core header has no resolution fields, so the converted header must hold zero here, not
  // leftover memory.
  EXPECT_EQ(h->xPelsPerMeter, 0);
  for (int i : {0, 1, 128, 255}) {
    const RgbQuad q = bmp.GetRGBQUAD()[i];
    EXPECT_EQ(q.blue, i);
    EXPECT_EQ(q.green, 255 - i);
    EXPECT_EQ(q.red, i / 2);
    EXPECT_EQ(q.reserved, 0);
  }
  EXPECT_EQ(bmp.IsGrayScale(), 0);
}

TEST(TBitmapFile, PixelsPaletteAndGrayTest) {
  TempFolder folder;
  BmpLayout layout;
  layout.bits = 8;
  layout.width = 4;
  layout.height = 2;
  layout.palette = testing::grayPalette();
  // At 8 bits a row of 4 pixels fills 4 bytes exactly. With no padding, index 7 below is the last
  // pixel of the second stored row.
  layout.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  TBitmapFile bmp;
  const std::string path = writeBmp(folder.path() / "g.bmp", layout);
  ASSERT_EQ(bmp.Open(path.c_str()), 1);
  BitmapSection* section = bmp.CreateCBitmap(nullptr);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(bmp.GetBmpbit(), nullptr);
  EXPECT_EQ(bmp.GetBmpbit()[0], 1);
  EXPECT_EQ(bmp.GetBmpbit()[7], 8);
  EXPECT_EQ(bmp.IsGrayScale(), 1);
  LogPalette* palette = bmp.CreateLogPalette();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->version, 0x300);
  EXPECT_EQ(palette->numEntries, 256);
  EXPECT_EQ(palette->entries[200].red, 200);

  // A second section replaces the first; a copy owns its own blocks.
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  TBitmapFile copy(bmp);
  // Assigning an empty object drops the original's blocks. If the copy merely shared them, the
  // reads after this would touch released memory; pixel index 5 must still be 6.
  bmp = TBitmapFile();
  EXPECT_EQ(copy.GetBmpbit()[5], 6);
  EXPECT_EQ(copy.GetWidth(), 4);

  BmpLayout colour;
  TBitmapFile rgb;
  const std::string colourPath = writeBmp(folder.path() / "c.bmp", colour);
  ASSERT_EQ(rgb.Open(colourPath.c_str()), 1);
  const LogPalette* one = rgb.CreateLogPalette();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->numEntries, 0);  // a true-colour file has no colour table
  EXPECT_EQ(rgb.IsGrayScale(), 0);
}

TEST(TBitmapFile, ObjectsFromNewLiveInGlobalMemory) {
  auto* bmp = new TBitmapFile;
  EXPECT_EQ(bmp->GetErrorCode(), TBitmapFile::kCannotOpen);
  delete bmp;
}

struct Thumb {
  int tw, th, x;
};

Thumb thumbnailOf(TBitmapFile& bmp, std::vector<uint8_t>& canvas) {
  // The canvas starts black, which differs from the white background and from both frame grays, so
  // a spot the drawing missed cannot pass for a painted one.
  canvas.assign(100 * 100 * 3, 0);
  const int answer = bmp.MakeThumbNail(nullptr, canvas.data());
  // The answer packs the width in the low 16 bits and the height above them: 50 x 30 comes back as
  // 30 x 65536 + 50 = 1966130.
  const int tw = answer & 0xFFFF, th = answer >> 16;
  return {tw, th, 0};
}

// Rows are counted from the top and the bytes are in blue, green, red order, so pure red reads as
// {0, 0, 255}. The point (24, 20) starts at byte (20 x 100 + 24) x 3 = 6072.
std::array<uint8_t, 3> at(const std::vector<uint8_t>& canvas, int x, int y) {
  const auto* p = canvas.data() + (y * 100 + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST(TBitmapFile, ThumbnailOfASmallImageIsNotScaled) {
  TempFolder folder;
  BmpLayout layout;
  layout.width = 50;
  layout.height = 30;
  // 50 pixels take 150 bytes, padded to 152. Pixel offsets must use this stride, or the rows would
  // drift by 2 bytes each.
  const int64_t stride = dibStride(50, 24);
  layout.pixels.assign(static_cast<std::size_t>(stride * 30), 0);
  // First stored row (the bottom of the image) blue, the rest red.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) {
      uint8_t* p = layout.pixels.data() + y * stride + 3 * x;
      if (y == 0)
        p[0] = 255;
      else
        p[2] = 255;
    }
  TBitmapFile bmp;
  const std::string path = writeBmp(folder.path() / "t.bmp", layout);
  ASSERT_EQ(bmp.Open(path.c_str()), 1);
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  std::vector<uint8_t> canvas;
  const Thumb t = thumbnailOf(bmp, canvas);
  EXPECT_EQ(t.tw, 50);
  EXPECT_EQ(t.th, 30);
  // x = (98 - 50) / 2 = 24: the image covers columns 24..73 and rows 6..35, the first stored
  // row at the bottom.
  const std::array<uint8_t, 3> red{0, 0, 255}, blue{255, 0, 0}, white{255, 255, 255};
  // The samples sit on both sides of the image edges: columns 24 and 73 are inside, 23 and 74
  // outside, and likewise rows 6 and 35 against 5 and 36. A shift by one pixel fails at least one
  // of them.
  EXPECT_EQ(at(canvas, 24, 6), red);
  EXPECT_EQ(at(canvas, 73, 34), red);
  EXPECT_EQ(at(canvas, 24, 35), blue);
  EXPECT_EQ(at(canvas, 23, 20), white);
  EXPECT_EQ(at(canvas, 74, 20), white);
  EXPECT_EQ(at(canvas, 30, 5), white);
  EXPECT_EQ(at(canvas, 30, 36), white);
  // Frame from (x - 5, 0) to (x + tw + 4, th + 9), shadows below and right of it.
  const std::array<uint8_t, 3> light{196, 196, 196}, shadow{127, 127, 127};
  EXPECT_EQ(at(canvas, 19, 0), light);
  EXPECT_EQ(at(canvas, 78, 39), light);
  EXPECT_EQ(at(canvas, 19, 39), light);
  // The two shadow lines are the frame's bottom and right edges moved by one and by two pixels:
  // corner (19, 39) gives (20, 40) and then (21, 41).
  EXPECT_EQ(at(canvas, 20, 40), shadow);
  EXPECT_EQ(at(canvas, 79, 5), shadow);
  EXPECT_EQ(at(canvas, 21, 41), shadow);
  EXPECT_EQ(at(canvas, 80, 6), shadow);
}

TEST(TBitmapFile, ThumbnailSizesAndReducedValues) {
  TempFolder folder;
  BmpLayout wide;
  wide.width = 300;
  wide.height = 200;
  TBitmapFile bmp;
  std::vector<uint8_t> canvas;
  const std::string widePath = writeBmp(folder.path() / "w.bmp", wide);
  ASSERT_EQ(bmp.Open(widePath.c_str()), 1);
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  Thumb t = thumbnailOf(bmp, canvas);
  // The longer side is reduced to 88 and the other follows in proportion, rounded down: 200 x 88 /
  // 300 = 58.67 gives 58.
  EXPECT_EQ(t.tw, 88);
  EXPECT_EQ(t.th, 58);
  EXPECT_EQ(at(canvas, 0, 0), (std::array<uint8_t, 3>{196, 196, 196}));  // x = 5: frame at 0

  // A 1-bit 176 x 176 image reduced 2:1, every 2 x 2 window half white: gray
  // (127 / 7) x 7 + 3 = 129.
  BmpLayout bilevel;
  bilevel.bits = 1;
  bilevel.width = 176;
  bilevel.height = 176;
  bilevel.palette = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
  // 176 bits are 22 bytes, padded to 24 per row. 0xAA alternates set and clear bits, so each 2 x 2
  // window has two white and two black pixels wherever it starts.
  bilevel.pixels.assign(24 * 176, 0xAA);
  const std::string bwPath = writeBmp(folder.path() / "bw.bmp", bilevel);
  ASSERT_EQ(bmp.Open(bwPath.c_str()), 1);
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  t = thumbnailOf(bmp, canvas);
  EXPECT_EQ(t.tw, 88);
  EXPECT_EQ(t.th, 88);
  // The two samples are the first and last image pixels: x runs from 5 to 5 + 87 and y from 6 to 6
  // + 87.
  EXPECT_EQ(at(canvas, 5, 6), (std::array<uint8_t, 3>{129, 129, 129}));
  EXPECT_EQ(at(canvas, 92, 93), (std::array<uint8_t, 3>{129, 129, 129}));

  // 8-bit gray: values land on the 36-step ramp.
  BmpLayout gray;
  gray.bits = 8;
  gray.width = 4;
  gray.height = 1;
  gray.palette = testing::grayPalette();
  gray.pixels = {100, 100, 100, 100};
  const std::string grayPath = writeBmp(folder.path() / "gray.bmp", gray);
  ASSERT_EQ(bmp.Open(grayPath.c_str()), 1);
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  thumbnailOf(bmp, canvas);
  // A width of 4 is not enlarged, so the image starts at x = (98 - 4) / 2 = 47. In integers 100 /
  // 7 is 14, and 14 x 7 + 3 = 101.
  EXPECT_EQ(at(canvas, 47, 6), (std::array<uint8_t, 3>{101, 101, 101}));  // 100 / 7 * 7 + 3
}

// Headers whose pixel data the file cannot hold, or that ask for more than the sane limit, are
// refused while the headers are read: nothing is allocated for them. The first case is a
// 292-byte file that declares a 1310720 x 9472 bilevel image (1.55 GB of pixels).
TEST(TBitmapFile, OpenRefusesPixelDataTheFileCannotHold) {
  TempFolder folder;
  struct Case {
    const char* name;
    int width, height, bits;
    int64_t pixelBytes;  // stored after the headers; the file is extended sparsely
  };
  const std::array<Case, 7> cases = {{
      {"huge", 1310720, 9472, 1, 292 - 14 - 40 - 8},
      {"onebyteshort", 7, 5, 24, 24 * 5 - 1},
      {"negativewidth", -5, 5, 24, 64},
      {"zerowidth", 0, 5, 24, 64},
      {"zeroheight", 5, 0, 24, 64},
      {"minheight", 1, INT_MIN, 8, 64},
      // 20000 x 5000 x 3 = 300 MB: present in the file, but above the limit.
      {"overlimit", 20000, 5000, 24, int64_t{20000} * 3 * 5000},
  }};
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.bits = c.bits;
    if (c.bits == 1) layout.palette = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    // One pixel byte keeps writeBmp from filling in the full declared image, which for the huge
    // case would be 1.55 GB. The resize below takes that byte off the count and extends the file
    // to the wanted length.
    layout.pixels = {0};
    const std::filesystem::path path = folder.path() / (std::string(c.name) + ".bmp");
    writeBmp(path, layout);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1 + c.pixelBytes);
    TBitmapFile bmp;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bmp.Open(path.string().c_str()), 0) << c.name;
    EXPECT_EQ(bmp.GetErrorCode(), TBitmapFile::kBadHeader) << c.name;
    EXPECT_EQ(bmp.CreateCBitmap(nullptr), nullptr) << c.name;
    EXPECT_EQ(bmp.GetBmpbit(), nullptr) << c.name;
    EXPECT_GE(bmp.GetHeight(), 0) << c.name;
    std::vector<uint8_t> canvas;
    EXPECT_EQ(thumbnailOf(bmp, canvas).tw, 0) << c.name;  // only the frame of an empty image
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
  }
}

// Extreme but accepted headers: the thumbnail's scaled side and the dots per inch are worked
// out without overflow. 25,000,000 x 88 exceeds an int.
TEST(TBitmapFile, ExtremeHeadersGiveSaneThumbnailAndResolution) {
  TempFolder folder;
  struct Case {
    const char* name;
    int width, height;
    int32_t pelsPerMeter;
    int tw, th;
    int16_t dpi;
  };
  // In the tall case the width scales to 1 x 88 / 25000000, which is 0. INT32_MAX pixels per metre
  // would be about 54.5 million per inch, so the result is held at the 16-bit limit. The ordinary
  // case shows that normal values are left alone.
  const std::array<Case, 3> cases = {{
      {"tall", 1, 25000000, INT32_MAX, 0, 88, INT16_MAX},
      {"wide", 25000000, 1, INT32_MIN, 88, 0, INT16_MIN},
      {"ordinary", 300, 200, 11811, 88, 58, 299},
  }};
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.bits = 1;
    layout.pelsPerMeter = c.pelsPerMeter;
    layout.palette = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    layout.pixels = {0};
    const std::filesystem::path path = folder.path() / (std::string(c.name) + ".bmp");
    writeBmp(path, layout);
    std::filesystem::resize_file(
        path, std::filesystem::file_size(path) - 1 + dibStride(c.width, 1) * c.height);
    TBitmapFile bmp;
    ASSERT_EQ(bmp.Open(path.string().c_str()), 1) << c.name;
    EXPECT_EQ(bmp.GetXrel(), c.dpi) << c.name;
    EXPECT_EQ(bmp.GetYrel(), c.dpi) << c.name;
    std::vector<uint8_t> canvas;
    // No CreateCBitmap call comes first: the thumbnail size is worked out from the headers alone.
    const Thumb thumb = thumbnailOf(bmp, canvas);
    EXPECT_EQ(thumb.tw, c.tw) << c.name;
    EXPECT_EQ(thumb.th, c.th) << c.name;
  }
}

// A second Open drops the pixels of the first file: the thumbnail must not read the old,
// smaller section with the new, larger header.
TEST(TBitmapFile, SecondOpenReleasesThePixelsOfTheFirst) {
  TempFolder folder;
  BmpLayout small;
  small.width = 2;
  small.height = 2;
  BmpLayout large;
  large.width = 90;
  large.height = 90;
  TBitmapFile bmp;
  ASSERT_EQ(bmp.Open(writeBmp(folder.path() / "small.bmp", small).c_str()), 1);
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  ASSERT_EQ(bmp.Open(writeBmp(folder.path() / "large.bmp", large).c_str()), 1);
  // The 2 x 2 section held 16 bytes, while a 90 x 90 image needs 272 x 90 = 24480. A null pointer
  // here shows that the old block is gone before the thumbnail is drawn.
  EXPECT_EQ(bmp.GetBmpbit(), nullptr);
  std::vector<uint8_t> canvas;
  EXPECT_EQ(thumbnailOf(bmp, canvas).tw, 88);
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  EXPECT_NE(bmp.GetBmpbit(), nullptr);
}

}  // namespace
}  // namespace dunmere
