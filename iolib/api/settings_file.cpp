// Reading and writing the per-model settings file through the platform's profile functions.
#include "iolib/api/settings_file.h"

#include <string>

#include "iolib/api/scanner_model.h"
#include "platform/profile.h"

namespace ostrel {

// Maps typed reads and writes of model settings onto the platform's profile functions, passing the
// path, section and key with each call. No value is cached here, so a read after a write goes back
// to the platform layer. An empty path stands for "no model" and is tested before each platform
// call: reads then yield the caller's default and writes return false. The named readers only
// supply a section, a key and a default to the two generic ones.
std::string gammaPointKeyX(unsigned index) { return "Bx" + std::to_string(index); }
std::string gammaPointKeyY(unsigned index) { return "By" + std::to_string(index); }

SettingsFile SettingsFile::forModel(const ScannerModel* model) {
  if (!model) return SettingsFile(std::string());
  return SettingsFile(model->dataFolder() + kSettingsFileName);
}

int SettingsFile::readInt(const char* section, const char* key, int defaultValue) const {
  if (path_.empty()) return defaultValue;
  return platform::getProfileInt(path_, section, key, defaultValue);
}

std::string SettingsFile::readText(const char* section, const char* key, const char* defaultValue,
                                   std::size_t bufferSize) const {
  std::string value = path_.empty() ? std::string(defaultValue)
                                    : platform::getProfileString(path_, section, key, defaultValue);
  // The default is cut like a stored value. A size of 0 gives an empty text instead of wrapping
  // around in the subtraction. The model name's size of 8 leaves 7 characters, which "Release"
  // fills exactly.
  const std::size_t limit = bufferSize > 0 ? bufferSize - 1 : 0;
  if (value.size() > limit) value.resize(limit);
  return value;
}

bool SettingsFile::writeInt(const char* section, const char* key, long value) const {
  if (path_.empty()) return false;
  return platform::writeProfileString(path_, section, key, std::to_string(value));
}

int SettingsFile::previewResolution() const {
  return readInt(kSectionMain, kKeyPreviewRes, kDefaultPreviewRes);
}
int SettingsFile::motorSwitch() const {
  return readInt(kSectionMain, kKeyMotorSw, kDefaultMotorSw);
}
int SettingsFile::testProgram() const {
  return readInt(kSectionMain, kKeyTestProgram, kDefaultTestProgram);
}
int SettingsFile::fastStepSize(int modelFastStepSize) const {
  // The model's own step size is the default, so the file overrides it only when it has the key.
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
