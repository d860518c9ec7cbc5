// The Custom Settings page driven as a user would: sliders, lists, size lines, Unit, Reset,
// Preview and the resolution list.
#include "datasource/ui/custom_settings_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "datasource/ui/control_panel_sheet.h"
#include "datasource/ui/text_table.h"
#include "platform/files.h"
#include "tests/datasource/ui/panel_fixture.h"

namespace dunmere {
namespace {

using testing::PanelTest;

// Checks the Custom Settings page without a window, by calling the handlers a user's actions would
// reach and reading back the controls and scan parameters. Each test prepares the shared params
// and the fake scanner first and then calls open(), because the page takes its initial state from
// them. From there a change travels from a control through its handler into params, and on to the
// texts and lists that show it. The preview tests go further and follow a command through the
// paper prompt, calibration and scan to the picture in the frame.
class CustomSettingsTest : public PanelTest {
 protected:
  // Stands in for the surrounding property sheet. Sent and posted commands go into one list, in
  // the order they were issued, and nothing is carried out.
  class NoSheet : public SheetCommands {
   public:
    void sendCommand(int c) override { sent.push_back(c); }
    void postCommand(int c) override { sent.push_back(c); }
    std::vector<int> sent;
  };
  // Builds a new context and page from the present fixture state. Tests call it again inside a
  // loop so that a changed scanner or parameter takes effect, and references to the previous
  // page's controls are invalid from then on.
  CustomSettingsPage& open() {
    ctx_ = std::make_unique<UiContext>(context());
    page_ = std::make_unique<CustomSettingsPage>(*ctx_, sheet_);
    page_->initialise();
    return *page_;
  }
  NoSheet sheet_;
  std::unique_ptr<UiContext> ctx_;
  // Declared last so that it is destroyed first, before the context and sheet it was constructed
  // with.
  std::unique_ptr<CustomSettingsPage> page_;
};

TEST_F(CustomSettingsTest, HighlightAndShadowStayFiveApart) {
  CustomSettingsPage& page = open();
  // Group 0 is the master tone group, and its element 4 is the same value as params.shadow, as the
  // check further down shows.
  params.toneGroup(0)[4] = 100;  // shadow
  // The bar that moves is the one that gives way: 102 is too close to a shadow of 100 and becomes
  // 105. Likewise a shadow of 104 is pushed back to 105 - 5 = 100.
  page.onTrackBar(CustomSettingsPage::kHighlight, 102);
  EXPECT_EQ(params.highlight, 105);
  EXPECT_EQ(page.control(CustomSettingsPage::kHighlight).position, 105);
  EXPECT_EQ(page.control(CustomSettingsPage::kHighlightValue).text, "105");
  page.onTrackBar(CustomSettingsPage::kShadow, 104);
  EXPECT_EQ(params.shadow, 100);
  EXPECT_EQ(page.control(CustomSettingsPage::kShadowValue).text, "100");
  // Gamma is held in tenths, so position 25 reads 2.5, padded on the left to four characters.
  page.onTrackBar(CustomSettingsPage::kGamma, 25);
  EXPECT_EQ(page.control(CustomSettingsPage::kGammaValue).text, " 2.5");
  page.onTrackBar(CustomSettingsPage::kBrightness, -40);
  EXPECT_EQ(page.control(CustomSettingsPage::kBrightnessValue).text, "-40%");
  // The same position reported twice by the same bar is handled once.
  params.brightness = 7;
  // The 7 set just before is a marker: had the repeated position been handled again, brightness
  // would be back at -40.
  page.onTrackBar(CustomSettingsPage::kBrightness, -40);
  EXPECT_EQ(params.brightness, 7);
}

// The keyboard starts on the mode in use, not on the group's first button.
TEST_F(CustomSettingsTest, TheModeInUseTakesTheFocus) {
  struct Case {
    int16_t mode;
    int focused;
  };
  const Case cases[] = {{quen::kScanModeColour, CustomSettingsPage::kColour},
                        {quen::kScanModeGray, CustomSettingsPage::kGray},
                        {quen::kScanModeLineArt, CustomSettingsPage::kBlackWhite}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    params.scanMode = c.mode;
    // The page has to be built after the mode is set, since the focus is chosen while it
    // initialises.
    CustomSettingsPage& page = open();
    for (int id : {CustomSettingsPage::kBlackWhite, CustomSettingsPage::kGray,
                   CustomSettingsPage::kColour}) {
      EXPECT_EQ(page.control(id).focused, id == c.focused) << id;
    }
  }
}

TEST_F(CustomSettingsTest, SizeListAreaAndSizeLinesInBothUnits) {
  CustomSettingsPage& page = open();
  const ControlState& sizes = page.control(CustomSettingsPage::kSizeList);
  ASSERT_EQ(sizes.items.size(), 5u);
  EXPECT_EQ(sizes.items[0], "User Defined");
  EXPECT_EQ(sizes.selection, 0);  // the default frame is no paper size
  // Changing the selection alone does nothing. The handler call that follows is what a real list
  // would trigger, and it reads the selection stored here.
  page.control(CustomSettingsPage::kSizeList).selection = 2;
  page.onSelectionChange(CustomSettingsPage::kSizeList);
  EXPECT_EQ(params.right, 350);
  EXPECT_EQ(params.bottom, 500);
  EXPECT_EQ(params.scanSize, 2);
  EXPECT_EQ(page.control(CustomSettingsPage::kWidthLine).text, "Width:  3.5 in");
  EXPECT_EQ(page.control(CustomSettingsPage::kHeightLine).text, "Height:  5.0 in");
  // Colour at 300 dpi: 1050 pixels, stride 3152 bytes.
  EXPECT_EQ(page.control(CustomSettingsPage::kImageSizeLine).text, "Image size: 4617 KB");
  // The unit changes only what is displayed: 3.5 x 2.54 = 8.89 is shown as 8.9, and 5.0 x 2.54 as
  // 12.7.
  page.onCommand(CustomSettingsPage::kUnit);
  EXPECT_EQ(page.control(CustomSettingsPage::kWidthLine).text, "Width:  8.9 cm");
  EXPECT_EQ(page.control(CustomSettingsPage::kHeightLine).text, "Height: 12.7 cm");
  EXPECT_EQ(page.control(CustomSettingsPage::kUnitCorner).text, "Cm");
  EXPECT_FALSE(page.horizontalRuler().inches());
}

TEST_F(CustomSettingsTest, HandDrawnAreaShowsUserDefined) {
  CustomSettingsPage& page = open();
  page.control(CustomSettingsPage::kSizeList).selection = 1;
  page.onSelectionChange(CustomSettingsPage::kSizeList);
  PreviewFrame& frame = page.frame();
  const int w = frame.clientWidth(), h = frame.clientHeight();
  // Drag a new rectangle of about 2 x 4 inches away from the current one.
  frame.onLeftButtonDown(w * 100 / 417, h * 500 / 1000);
  frame.onMouseMove(w * 300 / 417, h * 900 / 1000);
  frame.onLeftButtonUp(w * 300 / 417, h * 900 / 1000);
  EXPECT_EQ(page.control(CustomSettingsPage::kSizeList).selection, 0);
  EXPECT_EQ(page.control(CustomSettingsPage::kSizeList).text, "User Defined");
  // The paper-size pop-up matches a size again.
  frame.onMenuCommand(1196);
  EXPECT_EQ(page.control(CustomSettingsPage::kSizeList).selection, 1);
}

TEST_F(CustomSettingsTest, ResolutionListFollowsTheMaximum) {
  struct Case {
    int highest;
    std::vector<std::string> list;
  };
  // Standard steps above the maximum are dropped and the maximum is appended. When it is itself a
  // standard step, such as 300, it therefore appears twice, while at 9600 the full list ends with
  // it once.
  const Case cases[] = {
      {9600,
       {"50", "75", "100", "150", "200", "300", "400", "600", "1200", "2400", "4800", "9600"}},
      {450, {"50", "75", "100", "150", "200", "300", "400", "450"}},
      {300, {"50", "75", "100", "150", "200", "300", "300"}},
      {100, {"50", "75", "100", "150", "200", "200"}},  // raised to 200
  };
  for (const Case& c : cases) {
    fake->highestResolution = c.highest;
    CustomSettingsPage& page = open();
    EXPECT_EQ(page.control(CustomSettingsPage::kResolutionList).items, c.list) << c.highest;
  }
}

TEST_F(CustomSettingsTest, ResolutionTypedOrChosenIsLimited) {
  fake->highestResolution = 450;
  CustomSettingsPage& page = open();
  ControlState& list = page.control(CustomSettingsPage::kResolutionList);
  // Seven standard steps from 50 to 400 fit below 450, so index 7 is the appended entry.
  list.selection = 7;  // the appended maximum
  page.onSelectionChange(CustomSettingsPage::kResolutionList);
  EXPECT_EQ(params.resolution, 450);
  list.text = "20";
  // Typed text takes effect only when the field loses the focus. It is then held between 50 and
  // the scanner's maximum, and the corrected number is written back into the field.
  page.onResolutionFocusLost();
  EXPECT_EQ(params.resolution, 50);
  EXPECT_EQ(list.text, "50");
  list.text = "5000";
  page.onResolutionFocusLost();
  EXPECT_EQ(params.resolution, 450);
  EXPECT_EQ(list.text, "450");
  // Text that is no number leaves the last valid resolution in place, beeps once and returns the
  // focus to the field.
  list.text = "abc";
  page.onResolutionFocusLost();
  EXPECT_EQ(params.resolution, 450);
  EXPECT_EQ(services.beeps, 1);
  EXPECT_TRUE(list.focused);
}

TEST_F(CustomSettingsTest, ResetOnAScannerWithoutColour) {
  fake->colour = 0;
  params.scanMode = 1;
  params.brightness = 40;
  // A single channel's value is changed as well, to show that Reset restores the channel tones and
  // not just the master group.
  params.redHighlight = 100;
  params.right = 350;
  params.bottom = 220;
  params.scanSize = 1;
  CustomSettingsPage& page = open();
  EXPECT_FALSE(page.control(CustomSettingsPage::kColour).enabled);
  page.onCommand(CustomSettingsPage::kReset);
  // Reset returns to colour mode even though this scanner reports none. The button is then checked
  // but still disabled.
  EXPECT_EQ(params.scanMode, 4);
  EXPECT_TRUE(page.control(CustomSettingsPage::kColour).checked);
  EXPECT_FALSE(page.control(CustomSettingsPage::kColour).enabled);
  EXPECT_EQ(params.resolution, 300);
  EXPECT_EQ(params.brightness, 0);
  EXPECT_EQ(params.redHighlight, 255);
  EXPECT_EQ(params.threshold, 128);
  EXPECT_EQ(params.right, 350);  // area and size stay
  EXPECT_EQ(params.scanSize, 1);
  EXPECT_EQ(page.control(CustomSettingsPage::kResolutionList).text, "300");
}

TEST_F(CustomSettingsTest, ModesChannelsAndFilters) {
  fake->filterCount = 2;
  CustomSettingsPage& page = open();
  // Entry 0 is "None", followed by one entry for each filter the scanner reports, here two with
  // the same name.
  EXPECT_EQ(page.control(CustomSettingsPage::kFilterList).items,
            (std::vector<std::string>{"None", "Descreen", "Descreen"}));
  params.redBrightness = 33;
  // Choosing a channel points the sliders at that channel's own values, so the brightness bar
  // moves to the 33 stored for red.
  page.onCommand(CustomSettingsPage::kChannelRed);
  EXPECT_EQ(params.channel, 1);
  EXPECT_EQ(page.control(CustomSettingsPage::kBrightness).position, 33);
  page.onCommand(CustomSettingsPage::kGray);
  EXPECT_EQ(params.scanMode, 1);
  // The channel is checked only after a refresh, which is where the page brings it into line with
  // the new mode.
  page.refresh();
  EXPECT_EQ(params.channel, 0);  // no channels outside colour
  EXPECT_FALSE(page.control(CustomSettingsPage::kChannelRed).enabled);
  page.control(CustomSettingsPage::kInvert).checked = true;
  // As with a real check box, the state is set first and the command then reads it.
  page.onCommand(CustomSettingsPage::kInvert);
  EXPECT_EQ(params.inversion, 1);
}

TEST_F(CustomSettingsTest, PreviewReplacesThePictureOnlyOnSuccess) {
  fake->previewResolution = 20;
  quen::ScanParams seen{};
  int status = 10;
  // Replaces the scan itself: it keeps the parameters for the checks below and writes a small
  // picture only when it reports success, which is code 10.
  previewScan = [&](const std::string& file, const quen::ScanParams& p) {
    seen = p;
    if (status == 10) {
      testing::BmpLayout layout;
      layout.width = 8;
      layout.height = 8;
      testing::writeBmp(file, layout);
    }
    return status;
  };
  params.paperSource = 2;
  params.bottom = 500;
  CustomSettingsPage& page = open();
  EXPECT_FALSE(page.frame().imageLoaded());
  // The sensor first reports no sheet and then one, so exactly one prompt is shown before the scan
  // goes ahead.
  paperAnswers({0, 1});
  page.onCommand(CustomSettingsPage::kPreview);
  EXPECT_EQ(boxes.boxes.size(), 1u);  // one request to insert the item
  EXPECT_EQ(seen.scanMode, 4);
  EXPECT_EQ(seen.resolution, 30);  // raised to 30
  EXPECT_EQ(seen.paperSource, 2);
  EXPECT_EQ(seen.bottom, 500);
  // The preview covers the whole feed width from the top edge with neutral tones, while the length
  // and paper source come from the user's settings.
  EXPECT_EQ(seen.right, 417);
  EXPECT_EQ(seen.top, 0);
  EXPECT_EQ(seen.redGamma, 10);
  EXPECT_EQ(seen.blueHighlight, 255);
  EXPECT_EQ(fake->endScanCalls, 1);
  EXPECT_TRUE(platform::fileExists(folder.file("Ostrel.bmp")));
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    // Searching backwards from position 0 can match only at the start, so this fails for a name
    // that begins with "pvtmp".
    EXPECT_EQ(entry.path().filename().string().rfind("pvtmp", 0), std::string::npos)
        << "the preview's temporary file is left: " << entry.path();
  }
  EXPECT_TRUE(page.frame().imageLoaded());

  status = 6;  // paper jammed
  boxes.boxes.clear();
  page.onCommand(CustomSettingsPage::kPreview);
  EXPECT_EQ(fake->jamCalls, 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "QuenScan M3");
  EXPECT_EQ(boxes.boxes[0].icon, platform::MessageBoxIcon::Warning);
  // The picture of the earlier, successful preview must still be there after the jam.
  EXPECT_TRUE(platform::fileExists(folder.file("Ostrel.bmp")));

  // Cancel at the paper prompt: no scan at all.
  paperAnswers({0});
  boxes.answers.push_back(platform::MessageBoxAnswer::Cancel);
  // Counted as a difference, because the two previews before have already started scans.
  const int scans = fake->startScanCalls;
  page.onCommand(CustomSettingsPage::kPreview);
  EXPECT_EQ(fake->startScanCalls, scans);
}

// A preview that needs calibration asks for it first. Cancelling it (or a calibration that
// fails and says so itself) ends the preview without blaming the scanner's power or cable.
TEST_F(CustomSettingsTest, PreviewNeedingCalibration) {
  int scans = 0;
  previewScan = [&](const std::string& file, const quen::ScanParams&) {
    ++scans;
    testing::writeBmp(file, testing::BmpLayout{});
    return 10;
  };
  CustomSettingsPage& page = open();
  struct Case {
    const char* what;
    std::function<void(CalibrationDialog&)> step;  // nullptr: the dialog is cancelled
    int calibrateResult;
    size_t boxes;  // message boxes seen
    int scans;
  };
  const Case cases[] = {
      {"cancelled", nullptr, 1, 0, 0},
      {"failed", [](CalibrationDialog& d) { d.onCalibrate(); }, 0, 1, 0},
      {"calibrated", [](CalibrationDialog& d) { d.onCalibrate(); }, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for every case, so that none depends on the state an earlier calibration left
    // behind.
    fake->calibrationNeeded = 1;
    fake->calibrateResult = c.calibrateResult;
    // A sheet is present throughout, so no paper prompt adds to the number of boxes.
    fake->paperDefault = 1;
    boxes.boxes.clear();
    scans = 0;
    const int startScans = fake->startScanCalls;
    // The counters in the fake and the driver run on through the loop and are compared as
    // differences, whereas boxes and scans are cleared for each case.
    const int runs = driver.calibrationRuns;
    // Without a queued step the driver cancels the dialog, which is the first case.
    if (c.step) driver.calibrationSteps.push_back(c.step);
    page.onCommand(CustomSettingsPage::kPreview);
    EXPECT_EQ(driver.calibrationRuns, runs + 1);
    EXPECT_EQ(fake->startScanCalls - startScans, c.scans);
    EXPECT_EQ(scans, c.scans);
    ASSERT_EQ(boxes.boxes.size(), c.boxes);
    // The only message is the calibration's own result.
    for (const auto& box : boxes.boxes) {
      EXPECT_EQ(box.caption, TextTable::text(23, 1210));
      EXPECT_EQ(box.text.find("not powered on"), std::string::npos);
    }
  }
}

TEST_F(CustomSettingsTest, FreeSpaceAndSensorLines) {
  setLanguage(1216);
  CustomSettingsPage& page = open();
  const std::string& line = page.control(CustomSettingsPage::kFreeSpaceLine).text;
  EXPECT_EQ(line.rfind("可用磁盘空间", 0), 0u) << line;
  EXPECT_NE(line.find(" MB"), std::string::npos);
  // The text table's line carries a placeholder for the number, which must have been replaced.
  EXPECT_EQ(line.find("xxxxx"), std::string::npos);  // the test folder's disk answers
  fake->paperDefault = 0;
  // The sensor is read again on the timer, so the reading changed after the page was opened
  // appears only with this tick.
  page.onTimer(CustomSettingsPage::kTimerId);
  EXPECT_EQ(page.control(CustomSettingsPage::kSensorLine).text, "  纸张感应 = 0");
}

}  // namespace
}  // namespace dunmere
