// The calibration measures only on the plain white of the calibration card: a printed page in
// the feeder is refused as the wrong sheet, and the earlier calibration stays byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "iolib/calibration/reference_sheet_check.h"
#include "tests/iolib/calibration/virtual_calibration_fixture.h"

namespace calibration_test {
namespace {

using ReferenceSheet = VirtualCalibrationTest;

// A colour model and the gray-measuring models: each measures its white line differently. Where
// the measured line falls on the sample card's blank stock across the whole sensor, that line is
// as plain as the card's and only the chart can be told apart.
struct ModelSheets {
  const char* model;
  bool sampleCardLineIsPrinted;
};
class ReferenceSheetOnModel : public VirtualCalibrationTest,
                              public ::testing::WithParamInterface<ModelSheets> {};

TEST_P(ReferenceSheetOnModel, PrintedSheetsAreRefusedAndTheEarlierCalibrationStays) {
  connect(GetParam().model);
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  scanner().removeSheet();
  const FileContents before = dataFiles();  // shading files and the settings file with its keys
  std::vector<sim::Sheet> printed = {sim::Sheet::colourChart()};
  if (GetParam().sampleCardLineIsPrinted) printed.push_back(sim::Sheet::sampleCard());
  for (const sim::Sheet& sheet : printed) {
    SCOPED_TRACE(sheet.name());
    scanner().insertSheet(sheet);
    EXPECT_EQ(IO_CalibrateScanner(0), 0);
    EXPECT_TRUE(lampOff());
    EXPECT_TRUE(dataFiles() == before);
    scanner().removeSheet();
  }
  // The card itself still calibrates after the refusals.
  scanner().insertSheet(sim::Sheet::calibrationCard());
  EXPECT_EQ(IO_CalibrateScanner(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ReferenceSheetOnModel,
                         ::testing::Values(ModelSheets{"QuenScan M3", true},
                                           ModelSheets{"QuenScan M4", true},
                                           ModelSheets{"QuenScan M6", false}));

TEST_F(ReferenceSheet, FirstCalibrationOnAPrintedSheetLeavesNoData) {
  connect("QuenScan M3", sim::Sheet::colourChart());
  EXPECT_EQ(IO_CalibrateScanner(0), 0);
  EXPECT_EQ(IO_IsCalibrationNeeded(), 1);
}

TEST(ReferenceLine, StructureIsFoundInOtherwiseWhiteLines) {
  const std::size_t width = 600;
  const std::vector<uint8_t> white(width, 200);
  std::vector<uint8_t> stroke = white;  // one printed stroke, 24 pixels wide
  std::fill(stroke.begin() + 300, stroke.begin() + 324, 40);
  std::vector<uint8_t> speck = white;  // a dust speck: shorter than any stroke
  std::fill(speck.begin() + 100, speck.begin() + 103, 40);
  std::vector<uint8_t> texture(width);  // halftone print: light, but never plain
  for (std::size_t i = 0; i < width; ++i) texture[i] = i % 4 < 2 ? 170 : 220;
  std::vector<uint8_t> falloff(width);  // the lamp's smooth fall-off towards the line's ends
  for (std::size_t i = 0; i < width; ++i) {
    const double fromCentre = (static_cast<double>(i) - 300.0) / 300.0;
    falloff[i] = static_cast<uint8_t>(215.0 - 60.0 * fromCentre * fromCentre);
  }
  struct Case {
    const char* name;
    const std::vector<uint8_t>& line;
    bool plain;
  };
  for (const Case& c :
       {Case{"white", white, true}, Case{"stroke", stroke, false}, Case{"speck", speck, true},
        Case{"texture", texture, false}, Case{"falloff", falloff, true}}) {
    EXPECT_EQ(ostrel::looksLikeWhiteReference(c.line, width), c.plain) << c.name;
  }
  std::vector<uint8_t> planes = white;  // colour: the stroke in the third plane only
  planes.insert(planes.end(), white.begin(), white.end());
  planes.insert(planes.end(), stroke.begin(), stroke.end());
  EXPECT_FALSE(ostrel::looksLikeWhiteReference(planes, width));
}

}  // namespace
}  // namespace calibration_test
