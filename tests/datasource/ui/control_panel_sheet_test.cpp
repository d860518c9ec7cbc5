// The control-panel sheet: feed-on once per insertion, result codes, the language re-open loop
// and help.
#include "datasource/ui/control_panel_sheet.h"

#include <gtest/gtest.h>

#include "datasource/scan/scan_profile.h"
#include "tests/datasource/ui/panel_fixture.h"

namespace dunmere {
namespace {

using testing::PanelTest;

// Drives the control panel without a real window: a test calls the timer, command and click
// handlers a user would set off, then reads the sheet's result, its control texts and the fake
// scanner's counters. Some tests build a ControlPanelSheet themselves; others call
// RunControlPanel, which opens sheets in turn while the driver plays one entry of sheetSteps on
// each. Paper answers, steps and language have to be set up before the call that uses them.
class SheetTest : public PanelTest {};

TEST_F(SheetTest, FeedOnOncePerInsertionAndNotForPaperAlreadyThere) {
  UiContext ctx = context();
  ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageCustomSettings);
  sheet.create();
  sheet.show();
  EXPECT_FALSE(sheet.standardButtonsVisible());
  // The state starts at 99, which is neither 0 nor 1, so a first reading of 1 is not mistaken for
  // paper that has just gone in.
  EXPECT_EQ(sheet.paperState(), 99);
  // In at opening, in, out, in, in, out, in, out.
  paperAnswers({1, 1, 0, 1, 1, 0, 1, 0});
  // Only a change from 0 to 1 feeds. In this script that happens at the fourth and seventh ticks,
  // hence two calls; a repeated 1 adds none.
  for (int tick = 0; tick < 8; ++tick) sheet.onTimer(ControlPanelSheet::kTimerId);
  EXPECT_EQ(fake->feedOnCalls, 2);

  // While the Scan button checks the paper, the timer feeds nothing.
  paperAnswers({0, 1});
  // Read by the timer, the answers 0 and 1 would count as an insertion, so an unchanged count
  // shows that the pause holds.
  sheet.pausePaperPolling(true);
  sheet.onTimer(ControlPanelSheet::kTimerId);
  sheet.onTimer(ControlPanelSheet::kTimerId);
  sheet.pausePaperPolling(false);
  EXPECT_EQ(fake->feedOnCalls, 2);
}

TEST_F(SheetTest, ResultCodesOfTheActivePage) {
  UiContext ctx = context();
  {
    ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageCustomSettings);
    sheet.create();
    params.resolution = 150;
    // The typed 200 differs from the stored 150, so finding 200 in both params and the settings
    // file proves that OK reads the control first and saves afterwards.
    sheet.customSettings().control(CustomSettingsPage::kResolutionList).text = "200";
    sheet.sendCommand(kCommandOk);
    EXPECT_TRUE(sheet.ended());
    EXPECT_EQ(sheet.result(), kSheetScan);
    EXPECT_EQ(params.resolution, 200);  // collected before saving
    EXPECT_EQ(
        platform::getProfileInt(settingsFile, profileName(settingsFile) + "_SET", "resolution", 0),
        200);
  }
  {
    ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageCustomSettings);
    sheet.create();
    sheet.selectPage(kPageInfo);
    // OK has no meaning on the Information page: the sheet reports no action and shows an error
    // box.
    sheet.sendCommand(kCommandOk);
    EXPECT_EQ(sheet.result(), kSheetNoAction);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, "coding error #1999081101");
  }
  {
    ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageLanguage);
    sheet.create();
    sheet.language().onCancel();  // Esc on any page
    EXPECT_EQ(sheet.result(), kSheetCancel);
  }
  {
    // Enter on the Language page before any click chooses nothing.
    ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageLanguage);
    sheet.create();
    sheet.sendCommand(kCommandOk);
    EXPECT_FALSE(sheet.ended());
  }
}

TEST_F(SheetTest, SensorValueThreeClosesThePanelAsCancel) {
  UiContext ctx = context();
  ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageCustomSettings);
  sheet.create();
  // The page's own timer reads the sensor here, not the sheet's. A reading of 3 must also stop
  // that timer, so that it does not go on ticking for an ended sheet.
  fake->paperDefault = 3;
  sheet.customSettings().onTimer(CustomSettingsPage::kTimerId);
  EXPECT_TRUE(sheet.ended());
  EXPECT_EQ(sheet.result(), kSheetCancel);
  EXPECT_FALSE(sheet.customSettings().timerRunning());
}

TEST_F(SheetTest, LanguageChangeReopensOnTheLanguagePageInTheNewLanguage) {
  UiContext ctx = context();
  // Builds a step that runs later, inside RunControlPanel, so the index is captured by value. The
  // click lands two pixels inside the button's corner.
  const auto clickLanguage = [](int index) {
    return [index](ControlPanelSheet& sheet) {
      sheet.selectPage(kPageLanguage);
      const PixelRect r = sheet.language().buttonRects()[static_cast<std::size_t>(index)];
      sheet.language().onLeftButtonDown(r.left + 2, r.top + 2);
    };
  };
  driver.sheetSteps.push_back(clickLanguage(1));  // French
  driver.sheetSteps.push_back(clickLanguage(7));  // Japanese
  driver.sheetSteps.push_back(clickLanguage(7));  // the stored language again still re-opens
  driver.sheetSteps.push_back([](ControlPanelSheet& sheet) { sheet.language().onCancel(); });

  EXPECT_EQ(RunControlPanel(ctx, nullptr), kSheetCancel);
  ASSERT_EQ(driver.sheetRuns, 4);
  // The first opening starts on page 0. Each language click ends that sheet and opens the next on
  // page 2, until Cancel breaks the loop on the fourth run.
  EXPECT_EQ(driver.sheetStartPages, (std::vector<int>{0, 2, 2, 2}));
  EXPECT_EQ(driver.sheetTitles[0],
            (std::vector<std::string>{"Custom Settings", "Information", "Language"}));
  EXPECT_EQ(driver.sheetTitles[1], (std::vector<std::string>{"Configuration par l’utilisateur",
                                                             "Informations", "Langue"}));
  EXPECT_EQ(driver.sheetTitles[2], (std::vector<std::string>{"カスタム設定", "情報", "言語"}));
  EXPECT_EQ(platform::getProfileInt(settingsFile, "MAIN", "Language", 0), 1217);
}

TEST_F(SheetTest, PageTextsFollowTheStoredLanguage) {
  setLanguage(1217);
  UiContext ctx = context();
  // The checks sit inside the step because the sheet exists only while RunControlPanel is running;
  // the closing cancel command lets that call return.
  driver.sheetSteps.push_back([](ControlPanelSheet& sheet) {
    CustomSettingsPage& page = sheet.customSettings();
    EXPECT_EQ(page.control(CustomSettingsPage::kScan).text, "スキャン");
    EXPECT_EQ(page.control(CustomSettingsPage::kCancel).text, "キャンセル");
    sheet.selectPage(kPageInfo);
    EXPECT_EQ(sheet.info().control(1049).text, "インターフェイス モード: ");
    sheet.sendCommand(kCommandCancel);
  });
  EXPECT_EQ(RunControlPanel(ctx, nullptr), kSheetCancel);
}

TEST_F(SheetTest, ScanButtonEndsWithScanOnlyAfterThePaperChecks) {
  UiContext ctx = context();
  ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageCustomSettings);
  sheet.create();
  // Two empty readings bring two prompts, and the third reading finds the paper and lets the scan
  // go ahead.
  paperAnswers({0, 0, 1});
  sheet.customSettings().onCommand(CustomSettingsPage::kScan);
  EXPECT_EQ(boxes.boxes.size(), 2u);  // asked twice for the item
  EXPECT_EQ(sheet.result(), kSheetScan);
  EXPECT_FALSE(sheet.paperPollingPaused());
  EXPECT_TRUE(sheet.customSettings().timerRunning());
}

TEST_F(SheetTest, CancelledCalibrationFromScanLeavesThePanelOpenAndPolling) {
  UiContext ctx = context();
  ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageCustomSettings);
  sheet.create();
  fake->calibrationNeeded = 1;
  driver.calibrationSteps.push_back([](CalibrationDialog& d) { d.onCancel(); });
  sheet.customSettings().onCommand(CustomSettingsPage::kScan);
  EXPECT_FALSE(sheet.ended());
  EXPECT_EQ(fake->calibrateCalls, 0);
  EXPECT_FALSE(sheet.paperPollingPaused());
  EXPECT_TRUE(sheet.customSettings().timerRunning());
  // A new reading reaching the sensor line shows that the page still polls after the cancelled
  // calibration.
  fake->paperDefault = 1;
  sheet.customSettings().onTimer(CustomSettingsPage::kTimerId);
  EXPECT_EQ(sheet.customSettings().control(CustomSettingsPage::kSensorLine).text,
            "  Paper sensor=1");
}

TEST_F(SheetTest, HelpOnTheSheetAndItsPages) {
  UiContext ctx = context();
  ControlPanelSheet sheet(ctx, "QuenScan M3", nullptr, kPageCustomSettings);
  sheet.create();
  sheet.onHelp();
  CustomSettingsPage& page = sheet.customSettings();
  for (int id : {1015, 1023, 1026, 1084, 1069, 1133, 4242}) EXPECT_TRUE(page.onHelp(id));
  EXPECT_EQ(services.helpContexts,
            (std::vector<int>{17050, 17053, 17073, 19063, 17077, 78011, 17051}));
  EXPECT_EQ(services.helpFile, helpFile);
}

}  // namespace
}  // namespace dunmere
