// Reading and writing the per-model settings file through the platform's profile functions.
#include "iolib/api/settings_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "iolib/api/scanner_model.h"
#include "platform/profile.h"

namespace ostrel {

// Gives typed access to one settings file, addressed by path alone, through the platform's profile
// functions. Nothing is cached: a read goes to the file again, and an empty path skips the
// platform, so reads end in their defaults and writes fail. The typed readers at the end pair a
// fixed section and key with a default and go through readInt() or readText(). Calibration results
// have two ways in: readResult() silently clamps to the range of the key, while checkValue()
// reports what is wrong with the stored text.
std::string gammaPointKeyX(unsigned index) { return "Bx" + std::to_string(index); }
std::string gammaPointKeyY(unsigned index) { return "By" + std::to_string(index); }

// No separator is put between folder and file name, so dataFolder() has to end with one.
SettingsFile SettingsFile::forModel(const ScannerModel* model) {
  if (!model) return SettingsFile(std::string());
  return SettingsFile(model->dataFolder() + kSettingsFileName);
}

int SettingsFile::readInt(const char* section, const char* key, int defaultValue) const {
  if (path_.empty()) return defaultValue;
  return platform::getProfileInt(path_, section, key, defaultValue);
}

// The default is cut like a stored text. With a size of 4, "1.25" comes back as "1.2"; a size of 0
// gives an empty text, as the subtraction must not wrap around.
std::string SettingsFile::readText(const char* section, const char* key, const char* defaultValue,
                                   std::size_t bufferSize) const {
  std::string value = path_.empty() ? std::string(defaultValue)
                                    : platform::getProfileString(path_, section, key, defaultValue);
  const std::size_t limit = bufferSize > 0 ? bufferSize - 1 : 0;
  if (value.size() > limit) value.resize(limit);
  return value;
}

// Goes by the prefix of the key. The maxima have to be tested first, because "Line Gain MAX R"
// also starts with "Line Gain" and would get the 0..63 range. A key that matches no prefix is
// taken for a clock count.
ValueRange resultRange(const char* key) {
  // "Line Offset R", "Line Gain F" and the like are front-end codes; the gain maxima levels.
  if (std::strncmp(key, "Line Gain MAX", 13) == 0) return kLevelRange;
  if (std::strncmp(key, "Line Offset", 11) == 0 || std::strncmp(key, "Line Gain", 9) == 0) {
    return kFrontEndCodeRange;
  }
  return kClockRange;
}

// A stored 99 for "Line Gain R" gives 63 and -5 gives 0; a missing key gives 0 as well, so callers
// cannot tell it from a stored zero.
int SettingsFile::readResult(const char* section, const char* key) const {
  const ValueRange range = resultRange(key);
  return std::clamp(readInt(section, key, kDefaultResolutionValue), range.low, range.high);
}

// `value` is set only for Valid and OutOfRange. An empty text or a lone sign is NotANumber;
// "70000" for a clock key is OutOfRange with value 70000.
SettingsFile::ValueState SettingsFile::checkValue(const char* section, const char* key,
                                                  ValueRange range, long long& value) const {
  // A default no written value can equal tells a missing key from a present one.
  static const std::string kAbsent(
      "\x01"
      "absent");
  const std::string text =
      path_.empty() ? kAbsent : platform::getProfileString(path_, section, key, kAbsent);
  if (text == kAbsent) return ValueState::Missing;
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at == text.size()) return ValueState::NotANumber;
  long long number = 0;
  bool huge = false;
  for (; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (!std::isdigit(c)) return ValueState::NotANumber;
    // Accumulation stops here, long before long long could overflow, but the loop goes on so that
    // a later non-digit still makes the text NotANumber. `value` then holds just the leading
    // digits.
    if (number > 1'000'000'000'000LL) huge = true;
    if (!huge) number = number * 10 + (c - '0');
  }
  if (negative) number = -number;
  value = number;
  if (huge || number < range.low || number > range.high) return ValueState::OutOfRange;
  return ValueState::Valid;
}

bool SettingsFile::writeInt(const char* section, const char* key, long value) const {
  if (path_.empty()) return false;
  return platform::writeProfileString(path_, section, key, std::to_string(value));
}

int SettingsFile::previewResolution() const {
  // A resolution no scan table has is damaged data: the preview keeps its default then.
  const int value = readInt(kSectionMain, kKeyPreviewRes, kDefaultPreviewRes);
  // 1200 is accepted, 1201 gives 75. So does a text that is no number, since it reads as 0.
  return value >= 1 && value <= kMaxPreviewRes ? value : kDefaultPreviewRes;
}
int SettingsFile::motorSwitch() const {
  return readInt(kSectionMain, kKeyMotorSw, kDefaultMotorSw);
}
int SettingsFile::testProgram() const {
  return readInt(kSectionMain, kKeyTestProgram, kDefaultTestProgram);
}
int SettingsFile::fastStepSize(int modelFastStepSize) const {
  return readInt(kSectionMain, kKeyFastStepSize, modelFastStepSize);
}
int SettingsFile::testCalib() const { return readInt(kSectionTest, kKeyCalib, 0); }
int SettingsFile::testLR() const { return readInt(kSectionTest, kKeyLR, 0); }
std::string SettingsFile::modelName() const {
  return readText(kSectionGeneral, kKeyModelName, kDefaultModelName, kModelNameSize);
}
std::string SettingsFile::interfaceType() const {
  return readText(kSectionGeneral, kKeyInterfaceType, kDefaultInterfaceType, kShortTextSize);
}
std::string SettingsFile::attach() const {
  return readText(kSectionGeneral, kKeyAttach, kDefaultAttach, kShortTextSize);
}
std::string SettingsFile::versionMajor() const {
  return readText(kSectionGeneral, kKeyVersionMajor, kDefaultVersionMajor, kShortTextSize);
}
std::string SettingsFile::versionMinor() const {
  return readText(kSectionGeneral, kKeyVersionMinor, kDefaultVersionMinor, kShortTextSize);
}

}  // namespace ostrel
