// The per-model settings file "quenusb.ini" in the model's data folder: calibration results, one
// section per optical resolution, and a handful of switches. Every key with its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ostrel {

class ScannerModel;

inline constexpr char kSettingsFileName[] = "quenusb.ini";

// Sections.
inline constexpr char kSectionMain[] = "Main";
inline constexpr char kSectionTest[] = "Test";
inline constexpr char kSectionGeneral[] = "GENERAL";
inline constexpr char kSectionGamma[] = "Gamma";
inline constexpr char kSectionGammaF[] = "GammaF";

// "Main".
inline constexpr char kKeyPreviewRes[] = "Preview Res";
inline constexpr int kDefaultPreviewRes = 75;
inline constexpr int kMaxPreviewRes = 1200;
inline constexpr char kKeyMotorSw[] = "Motor SW";
inline constexpr int kDefaultMotorSw = 1;
inline constexpr char kKeyTestProgram[] = "Test Program";  // also in the resolution sections
inline constexpr int kDefaultTestProgram = 0;
inline constexpr char kKeyFastStepSize[] = "Fast Step Size";  // default: the model's value
inline constexpr char kKeyPixelOffset[] = "PixelOffset";
inline constexpr char kKeyPixelGain[] = "PixelGain";
inline constexpr int kDefaultPixelSwitch = 1;
// Shading capture line counts; default: the engine's line count.
inline constexpr char kKeyPixelOffsetLines[] = "PixelOffsetLines";
inline constexpr char kKeyPixelGainLines[] = "PixelGainLines";
inline constexpr char kKeyGrayPixelsOffsetLines[] = "GrayPixelsOffsetLines";
inline constexpr char kKeyGrayPixelsGainLines[] = "GrayPixelsGainLines";
inline constexpr char kKeyFourPixelsOffsetLines[] = "FourPixelsOffsetLines";
inline constexpr char kKeyFourPixelsGainLines[] = "FourPixelsGainLines";
inline constexpr int kDefaultShadingLines = 512;
inline constexpr char kKeyFixGamma[] = "FixGamma";
inline constexpr char kKeyFixGammaF[] = "FixGammaF";
inline constexpr int kDefaultFixGamma = 0;
inline constexpr char kKeyPixelOffsetF[] = "PixelOffsetF";
inline constexpr char kKeyPixelGainF[] = "PixelGainF";

// "Test".
inline constexpr char kKeyCalib[] = "Calib";  // non-zero keeps the card in after calibration
inline constexpr char kKeyLR[] = "LR";        // 1 enables the streaming test mode

// "GENERAL": texts with their buffer sizes (terminator included) and defaults.
inline constexpr char kKeyModelName[] = "ModelName";
inline constexpr std::size_t kModelNameSize = 8;
inline constexpr char kDefaultModelName[] = "Release";
inline constexpr char kKeyInterfaceType[] = "Interface Type";
inline constexpr char kDefaultInterfaceType[] = "USB";
inline constexpr char kKeyAttach[] = "Attach";
inline constexpr char kDefaultAttach[] = "---";
inline constexpr char kKeyVersionMajor[] = "Version Major";
inline constexpr char kDefaultVersionMajor[] = "1";
inline constexpr char kKeyVersionMinor[] = "Version Minor";
inline constexpr char kDefaultVersionMinor[] = "0";
inline constexpr std::size_t kShortTextSize = 4;

// Resolution sections ("Shadding 600", "Shadding 300"); every integer defaults to 0.
inline constexpr char kKeyLineOffsetR[] = "Line Offset R";
inline constexpr char kKeyLineOffsetG[] = "Line Offset G";
inline constexpr char kKeyLineOffsetB[] = "Line Offset B";
inline constexpr char kKeyLineGainR[] = "Line Gain R";
inline constexpr char kKeyLineGainG[] = "Line Gain G";
inline constexpr char kKeyLineGainB[] = "Line Gain B";
inline constexpr char kKeyLineGainMaxR[] = "Line Gain MAX R";
inline constexpr char kKeyLineGainMaxG[] = "Line Gain MAX G";
inline constexpr char kKeyLineGainMaxB[] = "Line Gain MAX B";
inline constexpr char kKeyAutoRedEnd[] = "Auto Red End";
inline constexpr char kKeyAutoGreenEnd[] = "Auto Green End";
inline constexpr char kKeyAutoBlueEnd[] = "Auto Blue End";
inline constexpr char kKeyAutoGrayRedEnd[] = "Auto GrayRed End";
inline constexpr char kKeyAutoGrayGreenEnd[] = "Auto GrayGreen End";
inline constexpr char kKeyAutoGrayBlueEnd[] = "Auto GrayBlue End";
inline constexpr char kKeyAutoClkEnd[] = "Auto Clk End";
inline constexpr char kKeyLineOffsetF[] = "Line Offset F";
inline constexpr char kKeyLineGainF[] = "Line Gain F";
inline constexpr char kKeyAutoFourClkEnd[] = "Auto Four Clk End";
inline constexpr char kKeyLineGainMaxF[] = "Line Gain MAX F";
inline constexpr char kKeyAutoFourEnd[] = "Auto Four End";
inline constexpr char kKeyAutoGrayFourEnd[] = "Auto GrayFour End";
inline constexpr int kDefaultResolutionValue = 0;

// The values a calibration result can take: front-end codes are six bits, LED and line times
// are 16-bit controller clocks. A value outside its range is damaged data, never a measurement.
struct ValueRange {
  int low;
  int high;
};
inline constexpr ValueRange kFrontEndCodeRange{0, 63};
inline constexpr ValueRange kClockRange{0, 65535};
inline constexpr ValueRange kLevelRange{0, 255};
// The range of a key of a resolution section.
[[nodiscard]] ValueRange resultRange(const char* key);
// A settings file larger than this is no settings file of this library (it holds a few dozen
// short lines).
inline constexpr int64_t kMaxSettingsFileBytes = 1 << 20;

// Tone-curve control points in "Gamma" and "GammaF": "Bx0".."Bx4" and "By0".."By4".
[[nodiscard]] std::string gammaPointKeyX(unsigned index);
[[nodiscard]] std::string gammaPointKeyY(unsigned index);

class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}
  // The settings file of a model (its data folder + "quenusb.ini"); without a model an empty
  // path, whose reads give the defaults and whose writes fail.
  [[nodiscard]] static SettingsFile forModel(const ScannerModel* model);

  [[nodiscard]] const std::string& path() const { return path_; }

  // Integer of a key, the default when the key or the file is missing, 0 for a non-number.
  [[nodiscard]] int readInt(const char* section, const char* key, int defaultValue) const;
  // Text of a key cut to bufferSize - 1 characters (the terminator takes the last byte).
  [[nodiscard]] std::string readText(const char* section, const char* key, const char* defaultValue,
                                     std::size_t bufferSize) const;
  // A calibration result of a resolution section limited to its range (resultRange), so that
  // no damaged value reaches the timing and register arithmetic.
  [[nodiscard]] int readResult(const char* section, const char* key) const;
  // How a value stands in the file, read strictly: a decimal integer (optional sign, nothing
  // after the digits) within `range`.
  enum class ValueState { Valid, Missing, NotANumber, OutOfRange };
  [[nodiscard]] ValueState checkValue(const char* section, const char* key, ValueRange range,
                                      long long& value) const;
  // Decimal text; creates the file and the section as needed. False when not written.
  bool writeInt(const char* section, const char* key, long value) const;

  // Typed readers of the fixed sections.
  [[nodiscard]] int previewResolution() const;
  [[nodiscard]] int motorSwitch() const;
  [[nodiscard]] int testProgram() const;
  [[nodiscard]] int fastStepSize(int modelFastStepSize) const;
  [[nodiscard]] int testCalib() const;
  [[nodiscard]] int testLR() const;
  [[nodiscard]] std::string modelName() const;
  [[nodiscard]] std::string interfaceType() const;
  [[nodiscard]] std::string attach() const;
  [[nodiscard]] std::string versionMajor() const;
  [[nodiscard]] std::string versionMinor() const;

 private:
  std::string path_;
};

}  // namespace ostrel
