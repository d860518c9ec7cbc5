// The shared object's compiled-in artwork: the pictures the pages ask for by resource id come
// back with the pixels the generator drew, as the Windows resource loader gives them.
#include <gtest/gtest.h>

#include <array>

#include "datasource/resources/resource_ids.h"
#include "datasource/ui/language_page.h"
#include "platform/module_resources.h"
#include "platform/picture_files.h"

namespace dunmere {
namespace {

std::array<int, 3> rgbAt(const platform::ModulePicture& p, int x, int y) {
  const uint8_t* px = &p.bgr[static_cast<std::size_t>(y * p.stride + x * 3)];
  return {px[2], px[1], px[0]};
}

TEST(EmbeddedArtwork, ScannerPictureAndLanguageButtonsDecodeAsDrawn) {
  const platform::ModulePicture scanner = platform::moduleBitmap(IDB_SCANNER);
  ASSERT_EQ(scanner.width, 165);
  ASSERT_EQ(scanner.height, 114);
  EXPECT_EQ(scanner.stride, 496);
  EXPECT_EQ(rgbAt(scanner, 0, 0), (std::array<int, 3>{236, 236, 236}));    // background
  EXPECT_EQ(rgbAt(scanner, 62, 26), (std::array<int, 3>{250, 250, 245}));  // the card, near the top
  EXPECT_EQ(rgbAt(scanner, 140, 80), (std::array<int, 3>{60, 220, 90}));   // power light
  EXPECT_EQ(rgbAt(scanner, 20, 98), (std::array<int, 3>{50, 50, 56}));     // a foot, at the bottom

  for (int bitmap : LanguagePage::kButtonBitmaps) {
    const platform::ModulePicture button = platform::moduleBitmap(bitmap);
    ASSERT_EQ(button.width, 102) << bitmap;
    ASSERT_EQ(button.height, 58) << bitmap;
    EXPECT_EQ(rgbAt(button, 0, 0), (std::array<int, 3>{0, 0, 0})) << bitmap;        // edge
    EXPECT_EQ(rgbAt(button, 6, 6), (std::array<int, 3>{255, 214, 0})) << bitmap;    // face
    EXPECT_EQ(rgbAt(button, 50, 56), (std::array<int, 3>{176, 128, 0})) << bitmap;  // bevel
  }
  EXPECT_EQ(platform::moduleBitmap(IDB_WORLD_MAP).width, 298);
  // Ids of another kind or of nothing give no picture.
  EXPECT_TRUE(platform::moduleBitmap(IDI_PROGRESS).empty());
  EXPECT_TRUE(platform::moduleBitmap(1).empty());
}

TEST(EmbeddedArtwork, IconsShowTheFaceWhereClearAndCursorsPointAtTheirHotSpot) {
  const platform::ModulePicture icon = platform::moduleIcon(IDI_CALIBRATION, 32, 212, 208, 200);
  ASSERT_EQ(icon.width, 32);
  EXPECT_EQ(rgbAt(icon, 0, 0), (std::array<int, 3>{212, 208, 200}));  // clear corner
  EXPECT_EQ(rgbAt(icon, 6, 12), (std::array<int, 3>{20, 20, 20}));    // black card half
  EXPECT_EQ(rgbAt(icon, 20, 10), (std::array<int, 3>{255, 255, 255}));
  // The icon controls are 30 pixels square at the dialogs' base units.
  EXPECT_EQ(platform::moduleIcon(IDI_PROGRESS, 30, 0, 0, 0).width, 30);

  const platform::ModuleCursorPicture zoom = platform::decodeCursorFile(
      platform::embeddedResource(platform::ModuleResourceType::kCursor, IDC_ZOOM));
  ASSERT_EQ(zoom.width, 32);
  EXPECT_EQ(zoom.hotX, 12);
  EXPECT_EQ(zoom.hotY, 12);
  EXPECT_EQ(zoom.rgba[(12 * 32 + 12) * 4 + 3], 255);  // the cross at the lens's centre
  EXPECT_EQ(zoom.rgba[3], 0);                         // clear corner
  const platform::ModuleCursorPicture hand = platform::decodeCursorFile(
      platform::embeddedResource(platform::ModuleResourceType::kCursor, IDC_LANGUAGE_HAND));
  EXPECT_EQ(hand.hotX, 11);
  EXPECT_EQ(hand.hotY, 1);
}

}  // namespace
}  // namespace dunmere
