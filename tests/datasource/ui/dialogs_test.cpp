// The calibration dialog's prompts and results, and the progress dialog's thumbnail sizing,
// reducers, row order, palettes, painting and cancel; the acquisition drives the real one.
#include <gtest/gtest.h>

#include "datasource/scan/acquisition.h"
#include "datasource/ui/calibration_dialog.h"
#include "datasource/ui/panel_dialogs.h"
#include "datasource/ui/progress_dialog.h"
#include "tests/datasource/ui/panel_fixture.h"

namespace dunmere {
namespace {

using platform::MessageBoxAnswer;
using testing::PanelTest;

// Exercises the calibration and progress dialogs without windows, first alone and then as the
// acquisition uses them. The calibration tests feed sensor readings and message box answers to a
// dialog, then compare the boxes shown with the library calls made. The progress tests push blocks
// of scan lines through update() and inspect the thumbnail rows, the bar and the painted pixels. A
// progress dialog must have been created before it takes lines. The last tests go through
// PanelDialogs, the interface that connects these dialogs with a scan.
class CalibrationDialogTest : public PanelTest {};

TEST_F(CalibrationDialogTest, CalibrateWithoutACardPromptsUntilCancel) {
  fake->paperDefault = 0;
  // One answer is used per prompt. The sensor stays empty, so the two Ok answers only bring the
  // prompt back, and the third ends it.
  boxes.answers = {MessageBoxAnswer::Ok, MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel};
  CalibrationDialog dialog(io, 0, 1210);
  dialog.initialise();
  dialog.onCommand(CalibrationDialog::kCalibrateButton);
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(
      boxes.boxes[0].text,
      "Insert the black & white calibration paper provided , and press the Calibrate button.");
  EXPECT_EQ(boxes.boxes[0].caption, "");
  EXPECT_EQ(boxes.boxes[0].buttons, platform::MessageBoxButtons::OkCancel);
  EXPECT_EQ(fake->calibrateCalls, 0);
  EXPECT_TRUE(dialog.ended());
  // Giving up at the paper prompt still closes the dialog with Ok; only its own Cancel button
  // yields Cancel.
  EXPECT_EQ(dialog.result(), DialogAnswer::Ok);
}

TEST_F(CalibrationDialogTest, PromptsAnsweredOkWithoutASheetEndAfterTenRounds) {
  // The sensor never reports a sheet, so only the limit of kMaxPaperPrompts ends the loop. Without
  // it, a stuck sensor would keep the user in the dialog.
  fake->paperDefault = 0;
  for (const int button : {CalibrationDialog::kCalibrateButton, CalibrationDialog::kCleanButton}) {
    SCOPED_TRACE(button);
    boxes.boxes.clear();
    CalibrationDialog dialog(io, 0, 1210);
    // A new dialog is needed for each button, as the previous one has already ended.
    dialog.initialise();
    dialog.onCommand(button);
    EXPECT_EQ(boxes.boxes.size(), static_cast<std::size_t>(kMaxPaperPrompts));
    EXPECT_EQ(fake->calibrateCalls, 0);
    EXPECT_EQ(fake->cleanCalls, 0);
    EXPECT_TRUE(dialog.ended());
  }
}

TEST_F(CalibrationDialogTest, CalibrateShowsTheResult) {
  CalibrationDialog dialog(io, 2, 1210);
  dialog.initialise();
  EXPECT_EQ(dialog.caption, "Calibration Page");
  dialog.onCalibrate();
  EXPECT_EQ(fake->calibrateCalls, 1);
  EXPECT_EQ(fake->lastCalibratePaperSource, 2);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "Calibration Page");
  EXPECT_EQ(boxes.boxes[0].icon, platform::MessageBoxIcon::Information);
  EXPECT_EQ(boxes.boxes[0].text.rfind("The calibration data is successfully updated.", 0), 0u);

  fake->calibrateResult = 0;
  // Just the first sensor reading is scripted as empty; the readings after it find a sheet. That
  // produces one prompt and then the calibration.
  fake->paperSequenceLength = 1;
  fake->paperSequence[0] = 0;
  CalibrationDialog enter(io, 0, 1210);
  enter.initialise();
  enter.onCommand(1);  // Enter: the prompt asks for the item
  // The boxes were not cleared in between: index 0 is the success message from the first dialog, 1
  // the paper prompt and 2 the failure message.
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[1].text, "Please insert the item to be scanned into the scanner now.");
  EXPECT_EQ(boxes.boxes[2].icon, platform::MessageBoxIcon::Error);
  // A failed calibration is reported in its box and not through the dialog's result, which stays
  // Ok.
  EXPECT_EQ(enter.result(), DialogAnswer::Ok);
}

TEST_F(CalibrationDialogTest, CleanWithTheSheetInsertedAsksNothing) {
  CalibrationDialog dialog(io, 0, 1210);
  dialog.initialise();
  dialog.onCommand(CalibrationDialog::kCleanButton);
  EXPECT_EQ(fake->cleanCalls, 1);
  // Unlike calibration, cleaning shows no message when it is done.
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(dialog.result(), DialogAnswer::Ok);

  CalibrationDialog cancel(io, 0, 1210);
  cancel.onCommand(CalibrationDialog::kCancelButton);
  EXPECT_EQ(cancel.result(), DialogAnswer::Cancel);
}

TEST_F(CalibrationDialogTest, WithoutTheLibraryNothingRunsAndTheDialogEndsOk) {
  // With the library unloaded no sheet can be detected, so both actions fall into the paper
  // prompt.
  io.unload();
  boxes.answers = {MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel, MessageBoxAnswer::Cancel};
  CalibrationDialog dialog(io, 0, 1210);
  dialog.onCalibrate();
  // The first dialog uses up Ok and Cancel, which makes two boxes. Cleaning then takes the
  // remaining Cancel, and the total becomes three.
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(dialog.result(), DialogAnswer::Ok);
  CalibrationDialog clean(io, 0, 1210);
  clean.onClean();
  EXPECT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(clean.result(), DialogAnswer::Ok);
}

TEST_F(CalibrationDialogTest, ButtonTextsByLanguage) {
  struct Case {
    int language;
    const char* calibrate;
    const char* clean;
    const char* cancel;
  };
  // French keeps the English captions for two of the buttons and translates only Cancel, so a
  // caption cannot be assumed to differ between languages.
  const Case cases[] = {{1210, "C&alibrate", "Cle&an", "Cancel"},
                        {1211, "C&alibrate", "Cle&an", "Annuler"},
                        {1214, "Kalibrieren", "Reinigen", "Abbrechen"},
                        {1217, "初期設定", "ｸﾘｰﾆﾝグ", "キャンセル"},
                        {1218, "Kalibreren", "Reinigen", "Annuleren"}};
  for (const Case& c : cases) {
    CalibrationDialog dialog(io, 0, c.language);
    dialog.initialise();
    EXPECT_EQ(dialog.control(CalibrationDialog::kCalibrateButton).text, c.calibrate);
    EXPECT_EQ(dialog.control(CalibrationDialog::kCleanButton).text, c.clean);
    EXPECT_EQ(dialog.control(CalibrationDialog::kCancelButton).text, c.cancel);
  }
}

class ProgressDialogTest : public PanelTest {};

TEST_F(ProgressDialogTest, ThumbnailSizing) {
  struct Case {
    int type;
    int32_t width, height;
    int32_t tw, th;
  };
  // The box of 196 x 238 leaves 188 x 230 for the picture, 8 less each way. The tighter side sets
  // the scale, and fractions are cut off: 1000 x 230 / 3000 = 76.7 gives 76.
  const Case cases[] = {
      {4, 1000, 3000, 76, 230},  // height-limited: 1000 x 230 / 3000
      {4, 3000, 1000, 188, 62},  // width-limited: 1000 x 188 / 3000
      {1, 50, 30, 48, 30},       // never enlarged; width lowered to a multiple of 4
      {2, 188, 100, 188, 100},
  };
  for (const Case& c : cases) {
    ProgressDialog dialog(services, 1210, c.type, true, c.width, c.height, 196, 238);
    ASSERT_TRUE(dialog.create());
    EXPECT_EQ(dialog.thumbnailWidth(), c.tw) << c.width << "x" << c.height;
    EXPECT_EQ(dialog.thumbnailHeight(), c.th) << c.width << "x" << c.height;
    // A negative height in a bitmap header marks the rows as stored from the top down.
    EXPECT_EQ(dialog.thumbnailHeader().height, -c.th);
    EXPECT_EQ(dialog.thumbnailStride() % 4, 0);
  }
  // With the visible flag off the dialog is still created in full, caption included, so callers
  // need no separate path for a hidden one.
  ProgressDialog hidden(services, 1210, 4, false, 1000, 3000, 196, 238);
  ASSERT_TRUE(hidden.create());
  EXPECT_FALSE(hidden.visible());
  EXPECT_EQ(hidden.caption, "QuenScan M3");
}

TEST_F(ProgressDialogTest, RowsAccumulateAndArriveInPageOrder) {
  // Gray 300 x 300 page, thumbnail 8 x 10 (box 18 x 18): 30 lines per thumbnail row.
  ProgressDialog dialog(services, 1210, 1, true, 300, 300, 18, 18);
  ASSERT_TRUE(dialog.create());
  ASSERT_EQ(dialog.thumbnailHeight(), 10);
  ASSERT_EQ(dialog.thumbnailWidth(), 8);
  std::vector<uint8_t> block(300 * 60);
  // One line: not enough for a thumbnail row.
  EXPECT_TRUE(dialog.update(0, 1, block.data()));
  // The line is kept and counts towards the first row, which needs 30.
  EXPECT_EQ(dialog.rowsProduced(), 0);
  // 59 more lines, last-scanned first: the first 30 page lines dark (10), the next 30 light.
  for (int line = 0; line < 59; ++line)
    std::fill_n(block.begin() + line * 300, 300, static_cast<uint8_t>(line < 29 ? 200 : 10));
  EXPECT_TRUE(dialog.update(20, 59, block.data()));
  // The line held back and these 59 make 60, enough for two rows of 30.
  EXPECT_EQ(dialog.rowsProduced(), 2);
  EXPECT_EQ(dialog.thumbnailRow(0)[0], 10);  // the page's top row first
  EXPECT_EQ(dialog.thumbnailRow(1)[0], 200);
  EXPECT_EQ(dialog.control(ProgressDialog::kProgressBar).position, 20);
  // Every update lets waiting messages through once, even one that completes no row, so that
  // Cancel stays responsive.
  EXPECT_EQ(services.pumps, 2);
  // More lines than announced never write past the thumbnail.
  std::vector<uint8_t> big(300 * 600, 7);
  // 600 lines would make 20 more rows, but the thumbnail has only 10, and the surplus is dropped.
  EXPECT_TRUE(dialog.update(100, 600, big.data()));
  EXPECT_EQ(dialog.rowsProduced(), 10);
}

TEST_F(ProgressDialogTest, ReducerValues) {
  // Colour: a 2 x 2 window averaged per byte.
  const uint8_t colour[] = {10, 20, 30, 50, 60, 70, 0, 0,  // row stride 8
                            30, 40, 50, 70, 80, 90, 0, 0};
  uint8_t target[4] = {};
  // Each colour byte is averaged separately over the four pixels: (10 + 50 + 30 + 70) / 4 = 40 for
  // the first. The two zeros that end each row are padding and must not be counted.
  reduceBlock(4, colour, 2, 2, target, 1, 1);
  EXPECT_EQ(target[0], 40);
  EXPECT_EQ(target[1], 50);
  EXPECT_EQ(target[2], 60);
  // Gray: the average in all three bytes.
  const uint8_t gray[] = {0, 100, 0, 0, 50, 51, 0, 0};
  // (0 + 100 + 50 + 51) / 4 = 50.25, cut off to 50.
  reduceBlock(64, gray, 2, 2, target, 1, 1);
  EXPECT_EQ(target[0], 50);
  EXPECT_EQ(target[2], 50);
  // Bilevel: 3 of 8 bits set: 3 x 255 / 8 = 95.
  const uint8_t bits[] = {0xE0, 0, 0, 0};
  reduceBlock(2, bits, 8, 1, target, 1, 1);
  EXPECT_EQ(target[1], 95);
  // Uneven split: 5 columns into 2 (remainder 1): the second column takes 3 pixels.
  const uint8_t row[] = {0, 0, 90, 90, 90, 0, 0, 0};
  uint8_t two[8] = {};
  // 5 / 2 gives 2 pixels per column, and the one left over goes to the last. The first column
  // averages two zeros, the second three values of 90.
  reduceBlock(1, row, 5, 1, two, 2, 1);
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[3], 90);
  // Nothing happens for empty sizes.
  uint8_t untouched[4] = {1, 2, 3, 4};
  // A target width of 0 must return before any division or write, which the unchanged first byte
  // confirms.
  reduceBlock(1, row, 5, 1, untouched, 0, 1);
  EXPECT_EQ(untouched[0], 1);
}

TEST_F(ProgressDialogTest, Palettes) {
  const auto c = colourPalette();
  EXPECT_EQ(c[0].red, 3);
  // The first 36 entries are checked at their ends, 3 and 248, which fits a gray ramp in steps of
  // 7: 3 + 35 x 7 = 248.
  EXPECT_EQ(c[35].green, 248);
  // From entry 36 on, the checked values fit a colour cube with six levels per channel, 51 apart,
  // at index 36 + r + 6g + 36b. One step of red is 37, of green 42 and of blue 72, and the last
  // entry, 36 + 215 = 251, is white.
  EXPECT_EQ((std::array<int, 3>{c[37].red, c[37].green, c[37].blue}),
            (std::array<int, 3>{51, 0, 0}));
  EXPECT_EQ((std::array<int, 3>{c[42].red, c[42].green, c[42].blue}),
            (std::array<int, 3>{0, 51, 0}));
  EXPECT_EQ((std::array<int, 3>{c[72].red, c[72].green, c[72].blue}),
            (std::array<int, 3>{0, 0, 51}));
  EXPECT_EQ(c[251].blue, 255);
  EXPECT_EQ(c[255].red, 255);
  EXPECT_EQ(grayPalette()[77].green, 77);
  ProgressDialog colourDialog(services, 1210, 4, true, 10, 10, 100, 100);
  ASSERT_TRUE(colourDialog.create());
  EXPECT_EQ(colourDialog.palette()[37].red, 51);
}

TEST_F(ProgressDialogTest, PaintingPlacesTheRowsAboveTheBottom) {
  ProgressDialog dialog(services, 1210, 1, true, 8, 20, 16, 28);  // thumbnail 8 x 20
  ASSERT_TRUE(dialog.create());
  std::vector<uint8_t> block(8 * 10, 99);
  // Page and thumbnail have the same size, so each line makes one row, and these 10 lines fill
  // half of the 20.
  ASSERT_TRUE(dialog.update(50, 10, block.data()));
  ASSERT_EQ(dialog.rowsProduced(), 10);
  Canvas c(40, 40, kBlack);
  const PixelRect box{0, 0, 30, 30};
  dialog.paint(c, box);
  EXPECT_EQ(c.pixel(1, 20), kWhite);                 // bevel left
  EXPECT_EQ(c.pixel(10, 1), kWhite);                 // bevel top
  EXPECT_EQ(c.pixel(30, 10), (Rgb{128, 128, 128}));  // bevel right
  EXPECT_EQ(c.pixel(10, 30), (Rgb{128, 128, 128}));  // bevel bottom
  // Centred: x from (30 - 8) / 2 = 11; last row at 30 - 4 - 1 = 25, first at 16.
  EXPECT_EQ(c.pixel(11, 25), (Rgb{99, 99, 99}));
  // The right end of the first row: 11 + 8 - 1 = 18. The checks after it lie one pixel outside the
  // painted rows, above, to the left and below.
  EXPECT_EQ(c.pixel(18, 16), (Rgb{99, 99, 99}));
  EXPECT_EQ(c.pixel(11, 15), kBlack);
  EXPECT_EQ(c.pixel(10, 20), kBlack);
  EXPECT_EQ(c.pixel(11, 26), kBlack);
}

TEST_F(ProgressDialogTest, CancelTwiceIsOneCancellation) {
  ProgressDialog dialog(services, 1210, 4, true, 100, 100, 196, 238);
  ASSERT_TRUE(dialog.create());
  std::vector<uint8_t> block(300 * 4);
  EXPECT_TRUE(dialog.update(10, 4, block.data()));
  dialog.onCancel();
  dialog.onCancel();
  EXPECT_FALSE(dialog.update(20, 4, block.data()));
  // An update after the cancellation is refused before it touches the bar, which therefore stays
  // at 10 and does not move to 20.
  EXPECT_EQ(dialog.control(ProgressDialog::kProgressBar).position, 10);
}

TEST_F(ProgressDialogTest, TheAcquisitionDrivesTheRealProgressDialog) {
  fake->pageWidth = 64;
  fake->pageHeight = 300;
  params.scanMode = 1;
  params.resolution = 100;
  // The environment is supplied by a function, so the dialogs ask for the library and file names
  // when they need them.
  PanelDialogs dialogs(
      [this] {
        return PanelEnvironment{&io, settingsFile, helpFile};
      },
      &driver, &services);
  int32_t rows = 0, thumbWidth = 0, thumbHeight = 0;
  uint8_t topLeft = 0;
  // The values are copied out here, while the dialog still exists; after the scan there is nothing
  // left to ask.
  dialogs.onProgressFinished = [&](ProgressDialog& d) {
    rows = d.rowsProduced();
    thumbWidth = d.thumbnailWidth();
    thumbHeight = d.thumbnailHeight();
    topLeft = d.thumbnailRow(0) ? d.thumbnailRow(0)[0] : 0;
  };
  AcquisitionContext acquisition{io, dialogs, settingsFile, [](uint16_t) {}};
  const int code = scanbmpfile(acquisition, nullptr, folder.file("page.bmp"), params, true);
  EXPECT_EQ(code, 10);
  EXPECT_EQ(thumbWidth, 48);  // height-limited: 64 x 230 / 300 = 49, lowered to 48
  EXPECT_EQ(thumbHeight, 230);
  // 300 lines do not divide evenly into 230 rows, so this shows that the accumulation loses none
  // and fills the thumbnail to its last row.
  EXPECT_EQ(rows, thumbHeight);
  EXPECT_LT(topLeft, 10);  // the page's first rows are dark (row + column levels)
}

}  // namespace
}  // namespace dunmere

namespace dunmere {
namespace {

TEST_F(ProgressDialogTest, ControlPanelThroughTheAcquisitionInterface) {
  PanelDialogs dialogs(
      [this] {
        return PanelEnvironment{&io, settingsFile, helpFile};
      },
      nullptr, &services);
  // Without a view, the panel acts as a user pressing Scan at once.
  EXPECT_EQ(dialogs.runControlPanel(nullptr, "QuenScan M3", params), 1000);
  // Calibration through the same interface: Calibrate pressed, the library calibrates.
  EXPECT_EQ(dialogs.runCalibration(nullptr, io, params), DialogAnswer::Ok);
  EXPECT_EQ(fake->calibrateCalls, 1);
}

}  // namespace
}  // namespace dunmere
