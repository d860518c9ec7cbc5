// Windows picture files decoded from untrusted bytes: the pixels GDI gives for each depth and row
// order, icons drawn over a background through alpha or mask, cursors with their hot spot, and
// every malformed or truncated file refused with an empty picture.
#include "platform/picture_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// A 40-byte bitmap header, its colour table and rows as given (already padded, stored order).
Bytes dib(int width, int height, int bitCount, const Bytes& palette, const Bytes& rows) {
  Bytes b(40);
  put32(b, 0, 40);
  put32(b, 4, static_cast<uint32_t>(width));
  put32(b, 8, static_cast<uint32_t>(height));
  put16(b, 12, 1);
  put16(b, 14, static_cast<uint32_t>(bitCount));
  put32(b, 32, static_cast<uint32_t>(palette.size() / 4));
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

Bytes bmpFile(int width, int height, int bitCount, const Bytes& palette, const Bytes& rows) {
  Bytes file(14);
  file[0] = 'B';
  file[1] = 'M';
  const Bytes body = dib(width, height, bitCount, palette, rows);
  put32(file, 2, static_cast<uint32_t>(14 + body.size()));
  put32(file, 10, static_cast<uint32_t>(14 + 40 + palette.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A one-image icon (type 1) or cursor (type 2) file around an icon image.
Bytes iconFile(uint16_t type, const Bytes& image, int side, uint16_t hotX = 1, uint16_t hotY = 32) {
  Bytes file(22);
  put16(file, 2, type);
  put16(file, 4, 1);
  file[6] = file[7] = static_cast<uint8_t>(side);
  put16(file, 10, hotX);
  put16(file, 12, hotY);
  put32(file, 14, static_cast<uint32_t>(image.size()));
  put32(file, 18, 22);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

std::array<int, 3> rgbAt(const platform::ModulePicture& p, int x, int y) {
  const uint8_t* px = &p.bgr[static_cast<std::size_t>(y * p.stride + x * 3)];
  return {px[2], px[1], px[0]};
}

// 2 x 2 pictures whose top-left pixel is red and bottom-right blue, at each depth, bottom-up
// unless the height is negative.
struct DepthCase {
  std::string name;
  Bytes file;
};

std::vector<DepthCase> depthCases() {
  const Bytes redGreenBlueWhite = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  return {
      {"24 bits bottom-up", bmpFile(2, 2, 24, {},
                                    {255, 255, 255, 255, 0, 0, 0, 0,  // bottom: white, blue
                                     0, 0, 255, 0, 255, 0, 0, 0})},   // top: red, green
      {"24 bits top-down", bmpFile(2, -2, 24, {},
                                   {0, 0, 255, 0, 255, 0, 0, 0,         // top: red, green
                                    255, 255, 255, 255, 0, 0, 0, 0})},  // bottom: white, blue
      {"32 bits, alpha ignored", bmpFile(2, 2, 32, {},
                                         {255, 255, 255, 7, 255, 0, 0, 7,  //
                                          0, 0, 255, 7, 0, 255, 0, 7})},
      {"16 bits, 5 per colour", bmpFile(2, 2, 16, {},
                                        {0xFF, 0x7F, 0x1F, 0x00,  // white, blue
                                         0x00, 0x7C, 0xE0, 0x03})},
      {"8-bit colour table", bmpFile(2, 2, 8, redGreenBlueWhite, {3, 2, 0, 0, 0, 1, 0, 0})},
      {"4-bit colour table", bmpFile(2, 2, 4, redGreenBlueWhite, {0x32, 0, 0, 0, 0x01, 0, 0, 0})},
  };
}

TEST(PictureFiles, BitmapsOfEveryDepthGiveTheirPixelsTopRowFirst) {
  for (const DepthCase& c : depthCases()) {
    SCOPED_TRACE(c.name);
    const platform::ModulePicture p = platform::decodeBitmapFile(c.file);
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 2);
    EXPECT_EQ(p.stride, 8);
    EXPECT_EQ(rgbAt(p, 0, 0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(rgbAt(p, 1, 0), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(rgbAt(p, 0, 1), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgbAt(p, 1, 1), (std::array<int, 3>{0, 0, 255}));
  }
}

TEST(PictureFiles, MalformedBitmapsAreRefused) {
  const Bytes good = depthCases()[0].file;
  ASSERT_FALSE(platform::decodeBitmapFile(good).empty());
  for (std::size_t length = 0; length < good.size(); ++length)
    EXPECT_TRUE(platform::decodeBitmapFile({good.data(), length}).empty()) << length;

  const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> damage = {
      {"not BM", [](Bytes& b) { b[1] = 'A'; }},
      {"rows past the end", [](Bytes& b) { put32(b, 10, 60); }},
      {"rows inside the header", [](Bytes& b) { put32(b, 10, 20); }},
      {"rows offset wraps", [](Bytes& b) { put32(b, 10, 0xFFFFFFF0); }},
      {"header too small", [](Bytes& b) { put32(b, 14, 12); }},
      {"header past the end", [](Bytes& b) { put32(b, 14, 0xFFFFFFFF); }},
      {"width 0", [](Bytes& b) { put32(b, 18, 0); }},
      {"negative width", [](Bytes& b) { put32(b, 18, 0xFFFFFFFE); }},
      {"absurd width", [](Bytes& b) { put32(b, 18, 0x7FFFFFFF); }},
      {"height 0", [](Bytes& b) { put32(b, 22, 0); }},
      {"most negative height", [](Bytes& b) { put32(b, 22, 0x80000000); }},
      {"taller than the rows", [](Bytes& b) { put32(b, 22, 3); }},
      {"7 bits per pixel", [](Bytes& b) { put16(b, 28, 7); }},
      {"run-length compressed", [](Bytes& b) { put32(b, 30, 1); }},
      {"colour table past the end", [](Bytes& b) { put32(b, 46, 200); }},
  };
  for (const auto& [name, change] : damage) {
    Bytes bad = good;
    change(bad);
    EXPECT_TRUE(platform::decodeBitmapFile(bad).empty()) << name;
  }
  // An 8-bit picture may not claim more colours than 8 bits index, and an index past its
  // table draws black rather than reading beyond it.
  Bytes tooManyColours = bmpFile(1, 1, 8, Bytes(4 * 257), {0, 0, 0, 0});
  EXPECT_TRUE(platform::decodeBitmapFile(tooManyColours).empty());
  const platform::ModulePicture pastTable =
      platform::decodeBitmapFile(bmpFile(1, 1, 8, {9, 9, 9, 0}, {200, 0, 0, 0}));
  ASSERT_FALSE(pastTable.empty());
  EXPECT_EQ(rgbAt(pastTable, 0, 0), (std::array<int, 3>{0, 0, 0}));
}

// A 2 x 2 icon image: top-left opaque red, top-right clear, bottom row half-transparent green
// (alpha 128) and opaque blue; with alpha, the mask is not looked at.
Bytes alphaIconImage() {
  return dib(2, 4, 32, {}, {0,    255, 0,   128, 255,  0, 0, 255,  // bottom row
                            0,    0,   255, 255, 9,    9, 9, 0,    // top row
                            0x00, 0,   0,   0,   0x00, 0, 0, 0});  // mask: nothing set
}

// The same layout through a mask: top-right and bottom-left let the background through, and
// the bottom-left's colour then inverts it.
Bytes maskedIconImage() {
  return dib(2, 4, 24, {}, {0,    0, 255, 255, 0,    0, 0, 0,    // bottom: red over mask, blue
                            0,    0, 255, 0,   0,    0, 0, 0,    // top: red, black
                            0x80, 0, 0,   0,   0x40, 0, 0, 0});  // mask: bottom-left, top-right
}

TEST(PictureFiles, IconsAreDrawnOverTheBackgroundThroughAlphaOrMask) {
  const platform::ModulePicture alpha =
      platform::decodeIconFile(iconFile(1, alphaIconImage(), 2), 2, 10, 20, 30);
  ASSERT_EQ(alpha.width, 2);
  EXPECT_EQ(rgbAt(alpha, 0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgbAt(alpha, 1, 0), (std::array<int, 3>{10, 20, 30}));
  EXPECT_EQ(rgbAt(alpha, 0, 1), (std::array<int, 3>{5, 138, 15}));  // half green, half ground
  EXPECT_EQ(rgbAt(alpha, 1, 1), (std::array<int, 3>{0, 0, 255}));

  const platform::ModulePicture masked =
      platform::decodeIconFile(iconFile(1, maskedIconImage(), 2), 2, 10, 20, 30);
  ASSERT_EQ(masked.width, 2);
  EXPECT_EQ(rgbAt(masked, 0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgbAt(masked, 1, 0), (std::array<int, 3>{10, 20, 30}));
  EXPECT_EQ(rgbAt(masked, 0, 1), (std::array<int, 3>{10 ^ 255, 20, 30}));
  EXPECT_EQ(rgbAt(masked, 1, 1), (std::array<int, 3>{0, 0, 255}));

  // Drawn larger, each image pixel covers a square.
  const platform::ModulePicture large =
      platform::decodeIconFile(iconFile(1, alphaIconImage(), 2), 4, 10, 20, 30);
  ASSERT_EQ(large.width, 4);
  EXPECT_EQ(large.stride, 12);
  EXPECT_EQ(rgbAt(large, 1, 1), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgbAt(large, 3, 3), (std::array<int, 3>{0, 0, 255}));
}

TEST(PictureFiles, CursorsKeepTheirHotSpotAndTransparency) {
  const platform::ModuleCursorPicture cursor =
      platform::decodeCursorFile(iconFile(2, maskedIconImage(), 2, 1, 0));
  ASSERT_EQ(cursor.width, 2);
  EXPECT_EQ(cursor.hotX, 1);
  EXPECT_EQ(cursor.hotY, 0);
  ASSERT_EQ(cursor.rgba.size(), 16u);
  EXPECT_EQ(cursor.rgba[0], 255);  // top-left red, opaque
  EXPECT_EQ(cursor.rgba[3], 255);
  EXPECT_EQ(cursor.rgba[7], 0);  // top-right: black over the mask is clear
  // An icon is not a cursor, nor is a hot spot outside the picture.
  EXPECT_TRUE(platform::decodeCursorFile(iconFile(1, maskedIconImage(), 2)).empty());
  EXPECT_TRUE(platform::decodeCursorFile(iconFile(2, maskedIconImage(), 2, 2, 0)).empty());
}

TEST(PictureFiles, MalformedIconsAreRefused) {
  const Bytes good = iconFile(1, alphaIconImage(), 2);
  ASSERT_FALSE(platform::decodeIconFile(good, 2, 0, 0, 0).empty());
  for (std::size_t length = 0; length < good.size(); ++length)
    EXPECT_TRUE(platform::decodeIconFile({good.data(), length}, 2, 0, 0, 0).empty()) << length;

  const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> damage = {
      {"reserved field set", [](Bytes& b) { put16(b, 0, 1); }},
      {"no images", [](Bytes& b) { put16(b, 4, 0); }},
      {"more images than entries", [](Bytes& b) { put16(b, 4, 0xFFFF); }},
      {"image past the end", [](Bytes& b) { put32(b, 18, 0x1000); }},
      {"image size wraps", [](Bytes& b) { put32(b, 14, 0xFFFFFFF0); }},
      {"image larger than the file", [](Bytes& b) { put32(b, 14, 0x100); }},
      {"odd height", [](Bytes& b) { put32(b, 22 + 8, 3); }},
      {"top-down image", [](Bytes& b) { put32(b, 22 + 8, 0xFFFFFFFC); }},
      {"PNG image",
       [](Bytes& b) {
         const std::array<uint8_t, 8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
         std::copy(png.begin(), png.end(), b.begin() + 22);
       }},
  };
  for (const auto& [name, change] : damage) {
    Bytes bad = good;
    change(bad);
    EXPECT_TRUE(platform::decodeIconFile(bad, 2, 0, 0, 0).empty()) << name;
  }
  for (int size : {0, -1, 257})
    EXPECT_TRUE(platform::decodeIconFile(good, size, 0, 0, 0).empty()) << size;
}

}  // namespace
