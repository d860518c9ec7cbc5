// The Language page's hit test and outlines, and the Information page's device refresh.
#include <gtest/gtest.h>

#include "datasource/ui/info_page.h"
#include "datasource/ui/language_page.h"
#include "tests/datasource/ui/panel_fixture.h"

namespace dunmere {
namespace {

using testing::PanelTest;

class RecordingSheet : public SheetCommands {
 public:
  void sendCommand(int c) override { sent.push_back(c); }
  void postCommand(int c) override { posted.push_back(c); }
  std::vector<int> sent, posted;
};

class LanguagePageTest : public PanelTest {};

TEST_F(LanguagePageTest, ButtonsSitInTheirGridInLanguageOrder) {
  UiContext ctx = context();
  RecordingSheet sheet;
  LanguagePage page(ctx, sheet);
  page.initialise();
  const auto& r = page.buttonRects();
  // English (16,13), Spanish (139,13), German (262,13) ... at 6 x 13 base units; 68 x 36 units
  // make the 102 x 58 pixel pictures.
  EXPECT_EQ(r[0], (PixelRect{24, 21, 126, 79}));
  EXPECT_EQ(r[2].left, 208);  // Spanish: second column
  EXPECT_EQ(r[4].left, 393);  // German: third column
  EXPECT_EQ(r[1].top, 99);    // French: second row
  EXPECT_EQ(r[7].top, 177);   // Japanese: third row, middle
  EXPECT_EQ(r[7].left, 208);
  EXPECT_EQ(page.hitTest(25, 22), 0);
  EXPECT_EQ(page.hitTest(130, 22), -1);
  EXPECT_EQ(page.hitTest(400, 180), 6);  // Chinese simplified, bottom right
}

TEST_F(LanguagePageTest, OutlinesFollowTheMouse) {
  UiContext ctx = context();
  RecordingSheet sheet;
  LanguagePage page(ctx, sheet);
  page.initialise();
  page.paint();
  Canvas& s = page.surface();
  const Rgb face{212, 208, 200};
  const Rgb current = LanguagePage::kCurrentLanguage;
  // 3-pixel outlines centred on the rectangles enlarged by 4; English, the language in use
  // (none stored), in the current language's colour at (20,17)-(129,82), the others white.
  EXPECT_EQ(s.pixel(20, 40), current);
  EXPECT_EQ(s.pixel(19, 40), current);
  EXPECT_EQ(s.pixel(21, 40), current);
  EXPECT_EQ(s.pixel(18, 40), face);
  EXPECT_EQ(s.pixel(22, 40), face);
  EXPECT_EQ(s.pixel(129, 82), current);
  EXPECT_EQ(s.pixel(204, 40), kWhite);

  page.onMouseMove(30, 30);
  EXPECT_EQ(page.cursor(), UiCursor::kLanguageHand);
  EXPECT_EQ(s.pixel(20, 40), kRed);
  // Straight onto Spanish: English back in its colour, Spanish red, German untouched.
  page.onMouseMove(210, 30);
  EXPECT_EQ(s.pixel(20, 40), current);
  EXPECT_EQ(s.pixel(204, 40), kRed);
  EXPECT_EQ(s.pixel(389, 40), kWhite);
  page.onMouseMove(5, 5);
  EXPECT_EQ(page.cursor(), UiCursor::kArrow);
  EXPECT_EQ(s.pixel(204, 40), kWhite);
  EXPECT_EQ(page.hover(), -1);

  EXPECT_EQ(page.selection(), -1);
  page.onLeftButtonDown(210, 30);
  EXPECT_EQ(page.selection(), 3);  // Spanish is language index 2
  EXPECT_EQ(sheet.posted, std::vector<int>{kCommandOk});
  page.onCancel();
  EXPECT_EQ(sheet.sent, std::vector<int>{kCommandCancel});
}

// The stored language is the one marked: German (1214) sits in the first row, third column.
TEST_F(LanguagePageTest, TheLanguageInUseIsMarked) {
  setLanguage(1214);
  UiContext ctx = context();
  RecordingSheet sheet;
  LanguagePage page(ctx, sheet);
  page.initialise();
  page.paint();
  Canvas& s = page.surface();
  EXPECT_EQ(s.pixel(389, 40), LanguagePage::kCurrentLanguage);
  EXPECT_EQ(s.pixel(20, 40), kWhite);
  page.onMouseMove(400, 30);
  EXPECT_EQ(s.pixel(389, 40), kRed);
  page.onMouseMove(5, 5);
  EXPECT_EQ(s.pixel(389, 40), LanguagePage::kCurrentLanguage);
}

class InfoPageTest : public PanelTest {};

TEST_F(InfoPageTest, DeviceRefreshOnEverySelection) {
  UiContext ctx = context();
  RecordingSheet sheet;
  InfoPage page(ctx, sheet);
  page.initialise();
  EXPECT_EQ(page.control(1049).text, "Interface Mode: ");
  EXPECT_EQ(page.control(1135).text.rfind("QuenScan M3 TWAIN Scanner Control Panel\n", 0), 0u);
  EXPECT_EQ(page.pictureX(), 8 + (165 - 110) / 2);
  EXPECT_EQ(page.pictureY(), 8 + (116 - 70) / 2);

  page.onActivate();
  EXPECT_EQ(page.control(1033).text, "0x378");  // 888
  EXPECT_EQ(page.control(1032).text, "USB");
  EXPECT_EQ(page.control(1149).text, "QuenScan M3");
  EXPECT_EQ(page.control(1031).text, "3.10");
  EXPECT_EQ(page.control(1030).text, "Unknown");

  fake->ioBase = 0;
  page.onActivate();
  EXPECT_EQ(page.control(1033).text, "---");

  fake->hardwareResult = 0;
  page.onActivate();
  EXPECT_EQ(fake->hardwareCheckCalls, 3);
  EXPECT_EQ(page.control(1030).text, "N/A");
  EXPECT_EQ(page.control(1031).text, "??.??");
  EXPECT_EQ(page.control(1032).text, "N/A");
  EXPECT_EQ(page.control(1033).text, "0x???");
  EXPECT_EQ(page.control(1149).text, "QuenScan M3");  // library rows keep their texts

  io.unload();
  page.onActivate();
  EXPECT_EQ(page.control(1032).text, "N/A");
  EXPECT_TRUE(page.onHelp(1033));
  EXPECT_TRUE(services.helpContexts.empty());
}

}  // namespace
}  // namespace dunmere
