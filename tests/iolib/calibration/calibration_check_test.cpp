// The limits of calibration data a measurement can give, at their edges, and the settings
// values read strictly.
#include "iolib/calibration/calibration_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "iolib/api/settings_file.h"

namespace ostrel {
namespace {

// Builds a table as the data files hold it, two bytes per entry with the high byte first: 15355
// becomes 0x3B, 0xFB.
std::vector<uint8_t> entries(std::initializer_list<uint16_t> values, std::size_t repeat = 1) {
  std::vector<uint8_t> bytes;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (uint16_t v : values) {
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
  }
  return bytes;
}

TEST(CalibrationCheck, ShadingEntriesAtTheirLimits) {
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
    ShadingKind kind;
    bool plausible;
  };
  // A dark entry carries its level in the high byte, so 0x7F00 is level 127. A gain of 16384 means
  // 1.0, and the 2.0 limit applies to the median: 65535 passes beside 15355 and 16384, whose
  // median is 16384, while two entries of 32769 out of three fail.
  const Case cases[] = {
      {"dark levels up to 127", entries({0x0100, 0x7F00, 0}), ShadingKind::Dark, true},
      {"dark level 128", entries({0x0100, 0x8000}), ShadingKind::Dark, false},
      {"dark low byte set", entries({0x0101}), ShadingKind::Dark, false},
      {"dark all zero", entries({0, 0, 0}), ShadingKind::Dark, false},
      {"gain 15355 and the cap", entries({15355, 16384, 65535}), ShadingKind::Gain, true},
      {"gain 15354", entries({15354, 16384, 16384}), ShadingKind::Gain, false},
      {"gain zero", entries({0, 16384, 16384}), ShadingKind::Gain, false},
      {"median gain 2.0", entries({32768, 32768, 16384}), ShadingKind::Gain, true},
      {"median gain above 2.0", entries({32769, 32769, 16384}), ShadingKind::Gain, false},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(shadingEntriesPlausible(c.table, c.kind, reason), c.plausible)
        << c.what << ": " << reason;
    // The reason must be given exactly when the table is rejected.
    EXPECT_EQ(reason.empty(), c.plausible) << c.what;
  }
}

TEST(CalibrationCheck, SettingsValuesAreReadStrictly) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("quen-check-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "quenusb.ini").string();
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // anything reads it.
  std::ofstream(path) << "[S]\nA=63\nB=64\nC=-1\nD=12abc\nE=\nF=+7\nG=99999999999999999999\n";
  const SettingsFile settings(path);
  using State = SettingsFile::ValueState;
  struct Case {
    const char* key;
    State state;
  };
  // Key A at 63 and B at 64 mark the upper edge of the range. "12abc" is not cut down to 12, a
  // number too large for any integer type counts as out of range, and an empty value (E) differs
  // from an absent key (H).
  for (const Case& c :
       {Case{"A", State::Valid}, Case{"B", State::OutOfRange}, Case{"C", State::OutOfRange},
        Case{"D", State::NotANumber}, Case{"E", State::NotANumber}, Case{"F", State::Valid},
        Case{"G", State::OutOfRange}, Case{"H", State::Missing}}) {
    long long value = 0;
    EXPECT_EQ(settings.checkValue("S", c.key, kFrontEndCodeRange, value), c.state) << c.key;
  }
  // What reaches the arithmetic is within the key's range whatever the file holds.
  std::ofstream(path) << "[S]\nLine Offset R=2147483647\nAuto Clk End=-2147483648\n";
  // The same settings object sees the rewritten file, and values outside the range are moved to
  // its nearest end: 2147483647 to 63, and the negative one below to 0.
  EXPECT_EQ(settings.readResult("S", kKeyLineOffsetR), 63);
  EXPECT_EQ(settings.readResult("S", kKeyAutoClkEnd), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ostrel
