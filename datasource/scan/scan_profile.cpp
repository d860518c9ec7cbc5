// Saving and loading ScanParams profiles, with the load defaults and limits of every field.
#include "datasource/scan/scan_profile.h"

#include <array>
#include <optional>
#include <string_view>

#include "datasource/scan/io_library.h"
#include "platform/profile.h"

namespace dunmere {
namespace {

constexpr const char* kSettingsSection = "Scan Settings";
constexpr const char* kDefaultProfile = "Untitle";

// Field indexes (offset / 2) of the record.
enum Field : int {
  kScanMode = 0,
  kScanSize = 1,
  kResolution = 2,
  kToneFirst =
      3,  // 20 tone fields: A, R, G, B groups of bright, contrast, gamma, highlight, shadow
  kHalftone = 23,
  kCompress = 25,
  kTrimEdge = 26,
  kDeskew = 27,
  kScanPage = 28,
  kAutoScan = 29,
  kPaperSource = 30,
  kQualityScan = 31,
  kThreshold = 32,
  kFilterType = 33,
  kInversion = 34,
  kColorMatch = 35,
  kChannel = 36,
  kTop = 37,
  kLeft = 38,
  kBottom = 39,
  kRight = 40,
  kPaperType = 41,
  kExposureTime = 42,
};

// Both ends are inclusive. A value outside them becomes the replacement and is not moved to the
// nearer end, so a brightness of 150 loads as 0, not 100.
struct Limits {
  int low;
  int high;
  int replacement;
};

struct KeyRule {
  // A null key marks a field whose key is not stored here: the tone fields, whose keys toneKey
  // builds, and field 24, which has none.
  int field;
  const char* key;
  int loadDefault;
  std::optional<Limits> limits;  // fixed limits; the library-dependent ones are applied apart
};

// The prefix follows the group number, and the three tone arrays below run in parallel, so a
// tone's name, default and limits must keep the same position in each.
constexpr std::array<const char*, 4> kGroupPrefix = {"A_", "R_", "G_", "B_"};
constexpr std::array<const char*, 5> kToneName = {"bright", "contrast", "gamma", "highlight",
                                                  "shadow"};
constexpr std::array<int, 5> kToneDefault = {0, 0, 10, 255, 0};
constexpr std::array<Limits, 5> kToneLimits = {Limits{-100, 100, 0}, Limits{-100, 100, 0},
                                               Limits{1, 99, 10}, Limits{1, 255, 255},
                                               Limits{0, 254, 0}};

// The index counts from the first tone field, five tones to a group. Index 7 is group 7 / 5 = 1
// and tone 7 % 5 = 2, which gives "R_gamma".
std::string toneKey(int toneIndex) {
  return std::string(kGroupPrefix[static_cast<std::size_t>(toneIndex / 5)]) +
         kToneName[static_cast<std::size_t>(toneIndex % 5)];
}

// The table is built once, on the first call, and lives as long as the program, so the returned
// reference stays valid. Each rule sits at its own field number; a field outside the table must
// not be passed, as the index is not checked.
const KeyRule& ruleOf(int field) {
  static const std::array<KeyRule, quen::kScanParamsFieldCount> rules = [] {
    std::array<KeyRule, quen::kScanParamsFieldCount> s{};
    s[kScanMode] = {kScanMode, "scan mode", 4, std::nullopt};
    s[kScanSize] = {kScanSize, "scan size", 0, std::nullopt};
    s[kResolution] = {kResolution, "resolution", 300, std::nullopt};
    for (int i = 0; i < 20; ++i) {
      s[static_cast<std::size_t>(kToneFirst + i)] = {kToneFirst + i, nullptr,
                                                     kToneDefault[static_cast<std::size_t>(i % 5)],
                                                     kToneLimits[static_cast<std::size_t>(i % 5)]};
    }
    s[kHalftone] = {kHalftone, "halftone", 1, std::nullopt};
    // Field 24 is in none of the save or load orders, so loading leaves the caller's value in
    // place and saving skips it. It must not reach keyOf, because a std::string cannot be made
    // from its null key.
    s[24] = {24, nullptr, 0, std::nullopt};
    s[kCompress] = {kCompress, "compress", 0, std::nullopt};
    s[kTrimEdge] = {kTrimEdge, "trimedge", 0, std::nullopt};
    s[kDeskew] = {kDeskew, "Deskew", 0, std::nullopt};
    s[kScanPage] = {kScanPage, "Scan Page", 0, std::nullopt};
    s[kAutoScan] = {kAutoScan, "Auto Scan", 0, std::nullopt};
    s[kPaperSource] = {kPaperSource, "Paper Source", 0, std::nullopt};
    s[kQualityScan] = {kQualityScan, "Quality Scan", 0, std::nullopt};
    s[kThreshold] = {kThreshold, "Threshold", 128, Limits{0, 255, 128}};
    s[kFilterType] = {kFilterType, "Filter Type", 0, std::nullopt};
    s[kInversion] = {kInversion, "Inversion", 0, std::nullopt};
    s[kColorMatch] = {kColorMatch, "Color Match", 0, std::nullopt};
    s[kChannel] = {kChannel, "Channel", 0, Limits{0, 3, 0}};
    s[kTop] = {kTop, "Top", 0, Limits{0, 1000, 0}};
    s[kLeft] = {kLeft, "Left", 0, Limits{0, 416, 0}};
    s[kBottom] = {kBottom, "Bottom", 687, Limits{0, 1000, 687}};
    // The default 417 lies one past the upper limit and is also the replacement, so a stored 417
    // comes back unchanged and larger or negative values turn into it.
    s[kRight] = {kRight, "Right", 417, Limits{0, 416, 417}};
    s[kPaperType] = {kPaperType, "Paper Type", 0, std::nullopt};
    s[kExposureTime] = {kExposureTime, "Exposure Time", 0, Limits{0, 255, 0}};
    return s;
  }();
  return rules[static_cast<std::size_t>(field)];
}

// Fields 3 to 22 have to be caught first, since their rules carry a null key.
std::string keyOf(int field) {
  if (field >= kToneFirst && field < kToneFirst + 20) return toneKey(field - kToneFirst);
  return ruleOf(field).key;
}

// The orders in which keys are written and read (the two are not the same); the tone keys
// come after the options, the frame after the tone keys.
constexpr std::array kSaveOrder = {
    kScanMode,  kResolution, kCompress,    kTrimEdge,    kDeskew,    kScanPage,
    kAutoScan,  kHalftone,   kPaperSource, kQualityScan, kThreshold, kExposureTime,
    kPaperType, kFilterType, kInversion,   kColorMatch,  kChannel};
// Holds the same 17 fields as kSaveOrder. A new option must go into both lists, or it is saved and
// not read back, or read and never saved.
constexpr std::array kLoadOrder = {
    kScanMode,     kResolution, kCompress,    kTrimEdge,   kDeskew,      kScanPage,
    kAutoScan,     kHalftone,   kPaperSource, kPaperType,  kQualityScan, kThreshold,
    kExposureTime, kFilterType, kInversion,   kColorMatch, kChannel};
constexpr std::array kSaveFrameOrder = {kTop, kLeft, kBottom, kRight, kScanSize};
constexpr std::array kLoadFrameOrder = {kTop, kBottom, kLeft, kRight, kScanSize};

int limited(int value, const Limits& limits) {
  return value < limits.low || value > limits.high ? limits.replacement : value;
}

struct PaperSize {
  int right;
  int bottom;
};
// Position i holds paper size number i + 1; setPaperSize and paperSizeOfFrame both rely on this.
constexpr std::array<PaperSize, 4> kPaperSizes = {PaperSize{350, 220}, PaperSize{350, 500},
                                                  PaperSize{400, 600}, PaperSize{400, 800}};

}  // namespace

std::string profileName(const std::string& settingsFile, const std::string& requested) {
  const std::string fallback = requested.empty() ? std::string(kDefaultProfile) : requested;
  return platform::getProfileString(settingsFile, kSettingsSection, "Current Setting", fallback);
}

int loadProfile(quen::ScanParams& params, const std::string& settingsFile, IoLibrary& io,
                const std::string& requested) {
  // Declared ahead of the first lookup so that the profile name and all the key reads happen while
  // it is alive.
  const platform::ProfileReadScope fileReadOnce;
  const std::string section = profileName(settingsFile, requested) + "_SET";
  // The limits are tested on the full int before it is narrowed to 16 bits. A stored threshold of
  // 70000 therefore becomes 128; narrowed first, it would wrap to 4464 and hide how it was stored.
  // A missing key's default goes through the same test.
  auto read = [&](int field) {
    const int value =
        platform::getProfileInt(settingsFile, section, keyOf(field), ruleOf(field).loadDefault);
    const KeyRule& s = ruleOf(field);
    params.field(static_cast<std::size_t>(field)) =
        static_cast<int16_t>(s.limits ? limited(value, *s.limits) : value);
  };
  for (int field : kLoadOrder) read(field);
  for (int i = 0; i < 20; ++i) read(kToneFirst + i);
  for (int field : kLoadFrameOrder) read(field);

  // Limits that depend on the scanner, asked at load time.
  // A scanner that reads gray only starts in gray: colour would be a current pixel type its
  // own list of types lacks. Before a library is there, nothing is known either way.
  const bool colour = io.isCapableOf(kCapabilityColour) != 0;
  // With a gray-only scanner loaded, a stored mode 4 exceeds the upper limit 3 and becomes gray.
  // With no library, the replacement is 4, so a stored 4 is still 4 even if the colour question is
  // answered with no.
  const int16_t outOfRange = io.loaded() && !colour ? quen::kScanModeGray : int16_t{4};
  params.scanMode =
      static_cast<int16_t>(limited(params.scanMode, Limits{1, colour ? 4 : 3, outOfRange}));
  const ResolutionRange range = io.resolutionInfo();
  // Only the ends of the range are tested, not its step, so 310 is kept when the highest value is
  // 600.
  params.resolution =
      static_cast<int16_t>(limited(params.resolution, Limits{range.lowest, range.highest, 300}));
  // Without the filter entry the highest number is 0, which leaves 0 as the only value that
  // passes.
  params.filterType =
      static_cast<int16_t>(limited(params.filterType, Limits{0, io.filterNames(), 0}));

  // Runs after the limits of each edge, which cannot see how the edges relate. Reversed edges give
  // a negative difference and fail too. One bad pair resets all four: left 380 with right 417 is
  // only 37 wide, so top and bottom are replaced as well.
  if (params.right - params.left < 50 || params.bottom - params.top < 50) {
    params.top = kDefaultFrameTop;
    params.left = kDefaultFrameLeft;
    params.bottom = kDefaultFrameBottom;
    params.right = kDefaultFrameRight;
  }
  // Drops the number just read from the file; paperSizeOfFrame can work it out again from the
  // frame.
  params.scanSize = 0;
  return 1;
}

int saveProfile(const quen::ScanParams& params, const std::string& settingsFile,
                const std::string& requested) {
  const std::string section = profileName(settingsFile, requested) + "_SET";
  bool written = true;
  auto write = [&](int field) {
    // The write stands to the left of && so that it still runs after an earlier key has failed.
    // The other way round, the first failure would skip all later keys. Once false, the result
    // stays false.
    written = platform::writeProfileString(
                  settingsFile, section, keyOf(field),
                  std::to_string(params.field(static_cast<std::size_t>(field)))) &&
              written;
  };
  // The three loops write 17 options, 20 tones and 5 frame keys: 42 fields, all of 0 to 42 but 24.
  for (int field : kSaveOrder) write(field);
  for (int i = 0; i < 20; ++i) write(kToneFirst + i);
  for (int field : kSaveFrameOrder) write(field);
  return written ? 1 : 0;
}

void setPaperSize(quen::ScanParams& params, int number) {
  if (number < 1 || number > 4) return;
  const PaperSize& size = kPaperSizes[static_cast<std::size_t>(number - 1)];
  params.scanSize = static_cast<int16_t>(number);
  params.top = 0;
  params.left = 0;
  params.right = static_cast<int16_t>(size.right);
  params.bottom = static_cast<int16_t>(size.bottom);
}

// Compares the edges exactly and ignores the scanSize field, so the answer also holds after
// loadProfile has cleared it. A frame of 350 by 500 at the origin gives 2; shifted or one unit
// larger, it gives 0.
int paperSizeOfFrame(const quen::ScanParams& params) {
  if (params.top != 0 || params.left != 0) return 0;
  for (std::size_t i = 0; i < kPaperSizes.size(); ++i) {
    if (params.right == kPaperSizes[i].right && params.bottom == kPaperSizes[i].bottom) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

}  // namespace dunmere
