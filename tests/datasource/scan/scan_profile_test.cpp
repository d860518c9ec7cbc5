// ScanParams profiles: defaults, limits, the frame rule, key orders and the profile name.
#include "datasource/scan/scan_profile.h"

#include <gtest/gtest.h>

#include <sstream>

#include "datasource/scan/io_library.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/datasource/standin/standin_control.h"
#include "tests/platform/temp_folder.h"

namespace {

class ScanProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::createDirectories(platform::windowsDirectory());
    io_.attach(platform::DynamicLibrary::load(QUEN_STANDIN_IO));
    ASSERT_TRUE(io_.loaded());
    // A second load of the same file yields the library io_ already holds, so the knobs set
    // through control_ are the ones the loader's questions are answered from. The local handle
    // ends with SetUp; io_ keeps the library loaded for control_.
    auto library = platform::DynamicLibrary::load(QUEN_STANDIN_IO);
    control_ = reinterpret_cast<StandinControlFunction>(library->symbol("Standin_Control"));
    *control_() = standin::Control{};
  }
  void store(const char* key, const char* value, const char* section = "Untitle_SET") {
    platform::writeProfileString(settings_, section, key, value);
  }
  quen::ScanParams load(const std::string& name = {}) {
    quen::ScanParams params;
    EXPECT_EQ(dunmere::loadProfile(params, settings_, io_, name), 1);
    return params;
  }

  // Members are built in declaration order and root_ takes its path from folder_, so folder_ has
  // to stay above it.
  platform_test::TempFolder folder_;
  platform_test::ScopedEnvironment root_{"QUEN_SYSTEM_ROOT", (folder_ / "c").c_str()};
  const std::string settings_ = "Ostrel.INI";
  dunmere::IoLibrary io_;
  StandinControlFunction control_ = nullptr;
};

TEST_F(ScanProfileTest, MissingSectionGivesTheDefaults) {
  const quen::ScanParams p = load();
  EXPECT_EQ(p.scanMode, 4);
  EXPECT_EQ(p.resolution, 300);
  // Four tone groups share one layout. The indexes agree with the key order in the save test:
  // bright 0, contrast 1, gamma 2, highlight 3, shadow 4.
  for (int group = 0; group < 4; ++group) {
    EXPECT_EQ(p.toneGroup(group)[0], 0);
    EXPECT_EQ(p.toneGroup(group)[2], 10);
    EXPECT_EQ(p.toneGroup(group)[3], 255);
  }
  EXPECT_EQ(p.threshold, 128);
  EXPECT_EQ(p.halftone, 1);
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.bottom, 687);
  EXPECT_EQ(p.right, 417);
}

TEST_F(ScanProfileTest, ValuesOutsideTheLimitsAreReplaced) {
  // Each case alone, so one replacement cannot hide another.
  const std::tuple<const char*, const char*, int16_t quen::ScanParams::*, int16_t> cases[] = {
      {"scan mode", "64", &quen::ScanParams::scanMode, 4},
      {"scan mode", "2", &quen::ScanParams::scanMode, 2},
      {"resolution", "1200", &quen::ScanParams::resolution, 300},
      {"resolution", "600", &quen::ScanParams::resolution, 600},
      {"resolution", "49", &quen::ScanParams::resolution, 300},
      {"R_gamma", "0", &quen::ScanParams::redGamma, 10},
      {"R_gamma", "120", &quen::ScanParams::redGamma, 10},
      {"B_shadow", "255", &quen::ScanParams::blueShadow, 0},
      {"A_bright", "-101", &quen::ScanParams::brightness, 0},
      {"G_highlight", "0", &quen::ScanParams::greenHighlight, 255},
      {"Threshold", "256", &quen::ScanParams::threshold, 128},
      {"Filter Type", "2", &quen::ScanParams::filterType, 0},
      {"Filter Type", "1", &quen::ScanParams::filterType, 1},
      {"Channel", "4", &quen::ScanParams::channel, 0},
      {"Exposure Time", "300", &quen::ScanParams::exposureTime, 0},
      {"Right", "417", &quen::ScanParams::right, 417},
      {"Bottom", "1001", &quen::ScanParams::bottom, 687},
      {"scan size", "3", &quen::ScanParams::scanSize, 0},
      {"Inversion", "7", &quen::ScanParams::inversion, 7},
  };
  // A value outside its limits becomes the field's default, not the nearest limit: resolution 1200
  // loads as 300 although 600 is accepted, and 49 also loads as 300. Rows that load as stored,
  // such as Right 417, pin values that must be kept.
  for (const auto& [key, value, field, loaded] : cases) {
    platform::deleteProfileSection(settings_, "Untitle_SET");
    store(key, value);
    EXPECT_EQ(load().*field, loaded) << key << "=" << value;
  }
}

// A gray-only scanner offers no colour pixel type, so colour cannot be the current one.
TEST_F(ScanProfileTest, ColourModeWithoutAColourScannerLoadsAsGray) {
  control_()->colour = 0;
  // Only colour mode is converted: 4 becomes gray, while 3 below loads unchanged from the same
  // scanner.
  store("scan mode", "4");
  EXPECT_EQ(load().scanMode, quen::kScanModeGray);
  store("scan mode", "3");
  EXPECT_EQ(load().scanMode, 3);
}

TEST_F(ScanProfileTest, NarrowOrLowFrameFallsBackToTheWholeDefaultFrame) {
  // This frame is 400 high but only 40 wide (340 - 300). All four edges return to their defaults
  // together, so Top and Bottom are not kept beside a replaced Left and Right.
  store("Top", "100");
  store("Left", "300");
  store("Right", "340");
  store("Bottom", "500");
  const quen::ScanParams p = load();
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.right, 417);
  EXPECT_EQ(p.bottom, 687);
}

TEST_F(ScanProfileTest, WithoutALibraryTheLimitsUseTheirDefaults) {
  dunmere::IoLibrary none;
  store("resolution", "300");
  store("scan mode", "4");
  quen::ScanParams p;
  dunmere::loadProfile(p, settings_, none);
  EXPECT_EQ(p.resolution, 300);  // 50..200 without a library: replaced by 300
  EXPECT_EQ(p.scanMode, 4);
  // 150 lies inside 50..200 and is kept, so stored values are still read when no library is
  // attached.
  store("resolution", "150");
  dunmere::loadProfile(p, settings_, none);
  EXPECT_EQ(p.resolution, 150);
}

TEST_F(ScanProfileTest, SaveWritesEveryKeyInOrderAndTheCurrentSettingChoosesTheSection) {
  quen::ScanParams p = load();
  p.resolution = 150;
  p.scanSize = 2;
  ASSERT_EQ(dunmere::saveProfile(p, settings_), 1);
  const auto keys = platform::getProfileKeys(settings_, "Untitle_SET");
  const std::vector<std::string> expected = {
      "scan mode",   "resolution",  "compress",     "trimedge",     "Deskew",     "Scan Page",
      "Auto Scan",   "halftone",    "Paper Source", "Quality Scan", "Threshold",  "Exposure Time",
      "Paper Type",  "Filter Type", "Inversion",    "Color Match",  "Channel",    "A_bright",
      "A_contrast",  "A_gamma",     "A_highlight",  "A_shadow",     "R_bright",   "R_contrast",
      "R_gamma",     "R_highlight", "R_shadow",     "G_bright",     "G_contrast", "G_gamma",
      "G_highlight", "G_shadow",    "B_bright",     "B_contrast",   "B_gamma",    "B_highlight",
      "B_shadow",    "Top",         "Left",         "Bottom",       "Right",      "scan size"};
  // Comparing whole vectors checks names, number and order at once, so a key added to the profile
  // needs its place in this list too.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(platform::getProfileInt(settings_, "Untitle_SET", "scan size", -1), 2);
  EXPECT_EQ(load().resolution, 150);

  // The Current Setting entry outranks the name passed in: saving as "Other" writes Office_SET.
  // Untitle_SET still holds 150 from the first save, so the 200 that load("Other") returns cannot
  // have come from there.
  platform::writeProfileString(settings_, "Scan Settings", "Current Setting", "Office");
  p.resolution = 200;
  dunmere::saveProfile(p, settings_, "Other");
  EXPECT_EQ(platform::getProfileInt(settings_, "Office_SET", "resolution", -1), 200);
  EXPECT_EQ(load("Other").resolution, 200);
}

TEST_F(ScanProfileTest, PaperSizes) {
  quen::ScanParams p;
  dunmere::setPaperSize(p, 1);
  EXPECT_EQ(p.scanSize, 1);
  EXPECT_EQ(p.right, 350);
  EXPECT_EQ(p.bottom, 220);
  EXPECT_EQ(dunmere::paperSizeOfFrame(p), 1);
  dunmere::setPaperSize(p, 4);
  EXPECT_EQ(dunmere::paperSizeOfFrame(p), 4);
  // Bottom and right still match size 4, but moving the top edge by one unit is enough to give 0,
  // the answer for a frame that matches no paper size.
  p.top = 1;
  EXPECT_EQ(dunmere::paperSizeOfFrame(p), 0);
}

}  // namespace
