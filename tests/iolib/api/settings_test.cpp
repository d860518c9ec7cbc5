// The per-model settings file and the trace files: defaults with no file, values and their
// limits from a file, and a trace that is only ever deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "tests/iolib/api/library_fixture.h"

namespace api_test {
namespace {

// The fields start with filler ("xxx", 9, -1) so that an output the call leaves untouched cannot
// pass for a default. The array sizes count the terminator: 8 bytes hold 7 characters, 4 bytes
// hold 3.
struct HardwareTexts {
  char modelName[8] = "xxxxxxx";
  char interfaceType[4] = "xxx";
  char attach[4] = "xxx";
  char versionMajor[4] = "xxx";
  char versionMinor[4] = "xxx";
  int16_t first = 9, second = 9, third = 9;
  int32_t result = -1;
};

// The call is given no buffer sizes, so it has to keep to the lengths declared in HardwareTexts by
// itself; longer text would run into the next field.
HardwareTexts hardwareCheck() {
  HardwareTexts t;
  t.result = IO_HardwareCheck(t.modelName, t.interfaceType, t.attach, t.versionMajor,
                              t.versionMinor, &t.first, &t.second, &t.third);
  return t;
}

// loadedSettings looks up the model at the moment of the call, so a test that wants a real path
// has to call IO_HasScanner first.
class SettingsTest : public LibraryTest {
 protected:
  // The settings file of the loaded library's model.
  static ostrel::SettingsFile loadedSettings() {
    return ostrel::SettingsFile::forModel(ostrel::OstrelLibrary::instance().graph().model);
  }
  // This is the path for "QuenScan M3"; other models may use another folder below twain_32.
  std::string settingsPath() const { return windowsDirectory() + "/twain_32/Ostrel/quenusb.ini"; }
  // An ofstream does not create folders, hence the first step. The stream is a temporary that
  // closes at the end of its statement, so the contents are on file before the next library call.
  void writeSettings(const std::string& contents) const {
    std::filesystem::create_directories(std::filesystem::path(settingsPath()).parent_path());
    std::ofstream(settingsPath()) << contents;
  }
};

TEST_F(SettingsTest, WithoutAFileEveryKeyHasItsDefault) {
  IO_HasScanner("QuenScan M3");
  EXPECT_EQ(IO_GetPreviewResolution(0), 75);
  const HardwareTexts t = hardwareCheck();
  EXPECT_EQ(t.result, 1);
  EXPECT_STREQ(t.modelName, "Release");
  EXPECT_STREQ(t.interfaceType, "USB");
  EXPECT_STREQ(t.attach, "---");
  EXPECT_STREQ(t.versionMajor, "1");
  EXPECT_STREQ(t.versionMinor, "0");
  EXPECT_EQ(t.first, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.third, 0);

  const ostrel::SettingsFile settings = loadedSettings();
  EXPECT_EQ(settings.path(), settingsPath());
  EXPECT_EQ(settings.motorSwitch(), 1);
  EXPECT_EQ(settings.testProgram(), 0);
  // The model's own step size is passed in as the fallback, so with no file the 600 comes from the
  // model.
  EXPECT_EQ(settings.fastStepSize(ostrel::OstrelLibrary::instance().graph().model->fastStepSize()),
            600);
  EXPECT_EQ(settings.testCalib(), 0);
  EXPECT_EQ(settings.testLR(), 0);
  EXPECT_EQ(settings.readInt("Shadding 600", ostrel::kKeyAutoClkEnd, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));  // reading creates nothing
}

// The texts are longer than their buffers on purpose: "ReleaseCandidate" is cut to 7 characters
// and "3456" to "345", while "12" fits and stays whole.
TEST_F(SettingsTest, ValuesComeFromTheModelsFileCutToTheirBuffers) {
  writeSettings(
      "[Main]\nPreview Res=150\nMotor SW=abc\n"
      "[GENERAL]\nModelName=ReleaseCandidate\nInterface Type=USB2\nAttach=Dock\n"
      "Version Major=12\nVersion Minor=3456\n");
  IO_HasScanner("QuenScan M3");
  EXPECT_EQ(IO_GetPreviewResolution(0), 150);
  EXPECT_EQ(loadedSettings().motorSwitch(), 0);  // not a number
  const HardwareTexts t = hardwareCheck();
  EXPECT_STREQ(t.modelName, "Release");  // first 7 characters
  EXPECT_STREQ(t.interfaceType, "USB");
  EXPECT_STREQ(t.attach, "Doc");
  EXPECT_STREQ(t.versionMajor, "12");
  EXPECT_STREQ(t.versionMinor, "345");
}

// The file with 150 lies in the other model's folder. The T60 looks in its own folder, finds
// nothing and falls back to 75.
TEST_F(SettingsTest, EachModelHasItsOwnFile) {
  writeSettings("[Main]\nPreview Res=150\n");
  IO_HasScanner("Tessan T60");
  EXPECT_EQ(loadedSettings().path(), windowsDirectory() + "/twain_32/T60/quenusb.ini");
  EXPECT_EQ(IO_GetPreviewResolution(0), 75);
}

TEST_F(SettingsTest, WritesCreateTheFileAndSectionAndReadBack) {
  IO_HasScanner("QuenScan M3");
  // Only the folder is prepared here; the file and its section are left for writeInt to create.
  std::filesystem::create_directories(std::filesystem::path(settingsPath()).parent_path());
  const ostrel::SettingsFile settings = loadedSettings();
  EXPECT_TRUE(settings.writeInt("Shadding 600", ostrel::kKeyLineOffsetR, -12));
  EXPECT_TRUE(settings.writeInt("Shadding 600", ostrel::kKeyAutoClkEnd, 2608));
  // Read after the second write to the same section, so it also shows that a later key does not
  // displace an earlier one, and that the sign is kept.
  EXPECT_EQ(settings.readInt("Shadding 600", ostrel::kKeyLineOffsetR, 0), -12);
  // The lower-case section name is deliberate: the lookup ignores case.
  EXPECT_EQ(settings.readInt("shadding 600", ostrel::kKeyAutoClkEnd, 0), 2608);
  EXPECT_EQ(settings.readInt("Shadding 300", ostrel::kKeyAutoClkEnd, 0), 0);
}

// No IO_HasScanner call comes first, so there is no model to derive a path from. Reads still
// answer with defaults, but a write has nowhere to go and returns false.
TEST_F(SettingsTest, WithoutAModelReadsGiveDefaultsAndWritesFail) {
  const ostrel::SettingsFile settings = loadedSettings();
  EXPECT_TRUE(settings.path().empty());
  EXPECT_EQ(settings.previewResolution(), 75);
  EXPECT_EQ(settings.modelName(), "Release");
  EXPECT_FALSE(settings.writeInt("Main", "Preview Res", 1));
}

TEST_F(SettingsTest, GammaPointKeys) {
  EXPECT_EQ(ostrel::gammaPointKeyX(0), "Bx0");
  EXPECT_EQ(ostrel::gammaPointKeyY(4), "By4");
}

TEST_F(SettingsTest, TheTraceFilesAreDeletedWhenTheFacadeIsCreatedAndNeverWritten) {
  const std::string trace = root() + "/quenusb.txt";
  const std::string gainTrace = root() + "/usbgan.txt";
  // Both files must exist beforehand, otherwise their absence later would not prove a deletion.
  std::ofstream(trace) << "old\n";
  std::ofstream(gainTrace) << "old\n";
  ASSERT_TRUE(scanner().enable("QuenScan M3"));
  IO_HasScanner("QuenScan M3");
  EXPECT_FALSE(std::filesystem::exists(trace));
  EXPECT_FALSE(std::filesystem::exists(gainTrace));

  // A run through several entry points, including a scan start and end, to see that none of them
  // brings the trace back.
  char names[100];
  IO_GetFilterNames(names);
  IO_GetPreviewResolution(0);
  hardwareCheck();
  IO_StartScan();
  IO_EndScan();
  EXPECT_FALSE(std::filesystem::exists(trace));
}

// The sink is still alive when the file is read, so each Write must have reached the file by the
// time it returns. Write adds the newline itself.
TEST_F(SettingsTest, AnInstalledSinkAppendsLinesToTheTraceFile) {
  ostrel::ScanTrace sink;
  sink.Write("first");
  sink.Write("second");
  std::ifstream file(root() + "/quenusb.txt");
  const std::string contents((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "first\nsecond\n");
}

}  // namespace
}  // namespace api_test
