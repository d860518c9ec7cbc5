// The generated artwork reads back as the panels need it: nine 102 x 58 yellow language buttons,
// the pictures the pages place, and a default preview picture the frame can show.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "datasource/ui/bitmap_file.h"
#include "datasource/ui/language_page.h"

namespace dunmere {
namespace {

std::map<int, std::string> artwork() {
  std::map<int, std::string> files;
  std::ifstream list(std::string(QUEN_UI_RESOURCES) + "/artwork.list");
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    files[std::stoi(line.substr(0, space))] = line.substr(space + 1);
  }
  return files;
}

std::string path(const std::string& name) { return std::string(QUEN_UI_RESOURCES) + "/" + name; }

TEST(Artwork, LanguageButtonsAreYellowAndSized) {
  const auto files = artwork();
  for (int bitmap : LanguagePage::kButtonBitmaps) {
    ASSERT_TRUE(files.count(bitmap)) << bitmap;
    TBitmapFile bmp;
    ASSERT_EQ(bmp.Open(path(files.at(bitmap)).c_str()), 1) << bitmap;
    EXPECT_EQ(bmp.GetWidth(), 102);
    EXPECT_EQ(bmp.GetHeight(), 58);
    ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
    // A pixel of the face near the top-left corner (bottom-up rows, 3 bytes each).
    const int stride = (102 * 3 + 3) / 4 * 4;
    const uint8_t* face = bmp.GetBmpbit() + (58 - 1 - 6) * stride + 6 * 3;
    EXPECT_EQ(face[2], 255);  // red
    EXPECT_GT(face[1], 180);  // green
    EXPECT_LT(face[0], 40);   // blue
  }
}

TEST(Artwork, PicturesCursorsIconsAndDefaultPreviewExist) {
  const auto files = artwork();
  for (int resource : {194, 213, 178, 168, 184, 893, 0})
    EXPECT_TRUE(files.count(resource)) << resource;
  TBitmapFile preview;
  ASSERT_EQ(preview.Open(path(files.at(0)).c_str()), 1);
  EXPECT_EQ(files.at(0), "default.src");
  EXPECT_EQ(preview.GetXrel(), 50);
  EXPECT_EQ(preview.GetWidth() * 100 / preview.GetXrel(), 416);  // the whole feed width
  TBitmapFile map;
  ASSERT_EQ(map.Open(path(files.at(194)).c_str()), 1);
  EXPECT_EQ(map.GetWidth(), 298);
  std::ifstream cursor(path(files.at(893)), std::ios::binary);
  char head[6] = {};
  cursor.read(head, 6);
  EXPECT_EQ(head[2], 2);  // a cursor
  EXPECT_EQ(head[4], 1);  // one image
}

}  // namespace
}  // namespace dunmere
