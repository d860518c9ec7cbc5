// Tone tables: black-and-white thresholds, identity, gamma control points and the curve.
#include "iolib/calibration/tone_curve.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel {
namespace {

// Checks the tables that map input levels to output levels: hard black-and-white steps, and curves
// through five control points. A curve has 256 levels, and expandCurve stretches it to the 4096
// entries of a ToneTable. The curve tests allow a difference of 1 at inner control points, and two
// of them also check that the curve does not fall between points. The helper here finds where a
// table turns white and returns the table's size if no entry is 255.
int firstWhite(const ToneTable& table) {
  for (std::size_t j = 0; j < table.size(); ++j) {
    if (table[j] == 255) return static_cast<int>(j);
  }
  return static_cast<int>(table.size());
}

TEST(ThresholdToneTable, BrightnessMovesTheStepBySixteenPerUnit) {
  // The step lies at 2048 - 16 * brightness, so 10 gives 1888. It is held between 0 and 4096: at 0
  // the whole table is white, and at 4096 no entry is, which firstWhite reports as the size.
  const std::pair<int, int> cases[] = {{0, 2048}, {10, 1888}, {-1, 2064}, {1000, 0}, {-1000, 4096}};
  for (const auto& [brightness, threshold] : cases) {
    const ToneTable table = thresholdToneTable(brightness);
    EXPECT_EQ(firstWhite(table), threshold) << brightness;
    for (int j = 0; j < threshold && j < 4096; ++j) ASSERT_EQ(table[j], 0) << brightness;
    for (int j = threshold; j < 4096; ++j) ASSERT_EQ(table[j], 255) << brightness;
  }
}

TEST(ColourChannelCurve, NeutralSettingsOrFixedGiveIdentity) {
  EXPECT_EQ(colourChannelCurve(false, 1.0f, 1.0f, 255, 0), identityCurve());
  EXPECT_EQ(colourChannelCurve(true, 1.8f, 1.8f, 200, 20), identityCurve());
  const ToneTable table = expandCurve(identityCurve());
  EXPECT_EQ(table[0], 0);
  // Sixteen table entries share one level: 0 to 15 give 0, and 16 starts level 1.
  EXPECT_EQ(table[15], 0);
  EXPECT_EQ(table[16], 1);
  EXPECT_EQ(table[4095], 255);
}

TEST(ColourChannelCurve, GammaOnePointEightRaisesTheControlLevels) {
  const ControlPoints points = withGamma(ControlPoints{}, 1.8f);
  // The levels follow 255 * (x / 255)^(1 / 1.8), so input 63 gives 117.
  EXPECT_EQ(points.y, (std::array<int32_t, 5>{0, 117, 173, 217, 255}));
  const LevelCurve curve = colourChannelCurve(false, 1.8f, 1.8f, 255, 0);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_LE(std::abs(curve[points.x[k]] - points.y[k]), 1) << k;
  }
  for (std::size_t i = 1; i < curve.size(); ++i) EXPECT_GE(curve[i], curve[i - 1]) << i;
  EXPECT_EQ(curve[255], 255);
}

TEST(ColourChannelCurve, HighlightSqueezesTheInputLevels) {
  const LevelCurve curve = colourChannelCurve(false, 1.0f, 1.0f, 200, 0);
  for (int i = 200; i < 256; ++i) EXPECT_EQ(curve[i], 255) << i;
  // Control inputs 0, 50, 100, 150, 200 carry the outputs 0, 63, 127, 191, 255.
  EXPECT_LE(std::abs(curve[50] - 63), 1);
  EXPECT_LE(std::abs(curve[100] - 127), 1);
  EXPECT_LE(std::abs(curve[150] - 191), 1);
}

TEST(ColourChannelCurve, CoincidingControlInputsStillGiveAValidCurve) {
  // Shadow 200 and highlight 201 put four inputs on 200: a step instead of a polynomial.
  const LevelCurve curve = colourChannelCurve(false, 1.0f, 1.0f, 201, 200);
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[199], 0);
  EXPECT_EQ(curve[201], 255);
  // Entry 200, on the step itself, has no exact expected value; this loop only holds it between
  // its neighbours.
  for (std::size_t i = 1; i < curve.size(); ++i) EXPECT_GE(curve[i], curve[i - 1]) << i;
}

TEST(GrayChannelCurve, StoredPointsUnlessFixed) {
  ControlPoints stored;
  stored.y = {0, 100, 160, 210, 255};
  const LevelCurve fromSettings = grayChannelCurve(false, 1.0f, 1.0f, stored);
  EXPECT_LE(std::abs(fromSettings[63] - 100), 1);
  // For gray, the fixed flag drops the stored points but not the gamma, as the 1.8 case below
  // shows. For colour, the same flag gives the identity even with gamma 1.8.
  EXPECT_EQ(grayChannelCurve(true, 1.0f, 1.0f, stored), identityCurve());
  const LevelCurve gamma = grayChannelCurve(true, 1.8f, 1.8f, stored);
  EXPECT_LE(std::abs(gamma[63] - 117), 1);
}

}  // namespace
}  // namespace ostrel
