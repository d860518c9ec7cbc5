// A control-panel test bench: a private data folder with the settings and help files, the fake
// I/O library loaded behind an IoLibrary, recorded message boxes with scripted answers,
// recorded window-system services and a scripted dialog driver.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "datasource/scan/io_library.h"
#include "datasource/ui/calibration_dialog.h"
#include "datasource/ui/control_panel_sheet.h"
#include "datasource/ui/dialog_driver.h"
#include "datasource/ui/ui_context.h"
#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "tests/datasource/ui/bmp_fixture.h"
#include "tests/datasource/ui/fake_io/fake_io_control.h"

namespace dunmere::testing {

// Every request is recorded, even when no answer is scripted. Answers are used first in, first
// out, and an empty queue answers Ok, so a test only scripts the boxes where another button
// matters.
class RecordedBoxes : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    boxes.push_back(request);
    if (answers.empty()) return platform::MessageBoxAnswer::Ok;
    const auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<platform::MessageBoxRequest> boxes;
  std::deque<platform::MessageBoxAnswer> answers;
};

class RecordedServices : public UiServices {
 public:
  void showHelp(const std::string& file, int context) override {
    helpFile = file;
    helpContexts.push_back(context);
  }
  void beep() override { ++beeps; }
  void setWaitCursor(bool on) override { waitCursor = on; }
  void setCursor(UiCursor c) override { cursor = c; }
  void clipCursor(const PixelRect* rect) override {
    // A null rectangle releases the cursor. clip then keeps the last confinement, so a test can
    // still read it after the drag has ended.
    clipped = rect != nullptr;
    if (rect) clip = *rect;
  }
  void pumpMessages() override { ++pumps; }
  std::string helpFile;
  std::vector<int> helpContexts;
  int beeps = 0;
  bool waitCursor = false;
  UiCursor cursor = UiCursor::kArrow;
  bool clipped = false;
  PixelRect clip{};
  int pumps = 0;
};

// Runs each modal dialog through the next scripted step.
class ScriptedDriver : public DialogDriver {
 public:
  // The step leaves the queue before it runs, so a dialog opened from inside a step takes the
  // following one. With no step, or one that leaves the dialog open, the dialog is cancelled, so
  // the modal call does not return with it still running.
  void runCalibration(CalibrationDialog& dialog) override {
    ++calibrationRuns;
    if (!calibrationSteps.empty()) {
      auto step = calibrationSteps.front();
      calibrationSteps.pop_front();
      step(dialog);
    }
    if (!dialog.ended()) dialog.onCancel();
  }
  void runSheet(ControlPanelSheet& sheet) override {
    ++sheetRuns;
    // Titles and start page are taken before the step runs, since the step may change either.
    sheetTitles.push_back({sheet.pageTitle(0), sheet.pageTitle(1), sheet.pageTitle(2)});
    sheetStartPages.push_back(sheet.activePage());
    if (!sheetSteps.empty()) {
      auto step = sheetSteps.front();
      sheetSteps.pop_front();
      step(sheet);
    }
    // Commands posted during the step are delivered before the ended check. Without this a posted
    // kCommandOk would still be waiting and the sheet would be cancelled instead.
    sheet.processPostedCommands();
    if (!sheet.ended()) sheet.sendCommand(kCommandCancel);
  }
  std::deque<std::function<void(CalibrationDialog&)>> calibrationSteps;
  std::deque<std::function<void(ControlPanelSheet&)>> sheetSteps;
  int calibrationRuns = 0;
  int sheetRuns = 0;
  std::vector<std::vector<std::string>> sheetTitles;
  std::vector<int> sheetStartPages;
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsFile = folder.file("Ostrel.INI");
    helpFile = folder.file("Ostrel.hlp");
    auto library = platform::DynamicLibrary::load(QUEN_UI_FAKE_IO);
    // A failed load leaves SetUp here. The test body is then skipped but TearDown still runs, with
    // previousBoxes still null.
    ASSERT_TRUE(library) << platform::DynamicLibrary::lastError();
    // The symbol is looked up before the library moves into io. The counters live inside the
    // library, so they are reset for each test.
    fake = reinterpret_cast<FakeIoControlFunction>(library->symbol("FakeIo_Control"))();
    *fake = fake_io::Control{};
    io.attach(std::move(library));
    params = defaultParams();
    previousBoxes = platform::setMessageBoxResponder(&boxes);
  }
  void TearDown() override {
    platform::setMessageBoxResponder(previousBoxes);
    io.unload();
  }

  // Left and top stay zero, and the area is in hundredths of an inch: 417 by 687 is 4.17 by 6.87
  // inches.
  static quen::ScanParams defaultParams() {
    quen::ScanParams p{};
    p.scanMode = 4;
    p.resolution = 300;
    for (int g = 0; g < 4; ++g) {
      int16_t* t = p.toneGroup(g);
      t[2] = 10;
      t[3] = 255;
    }
    p.threshold = 128;
    p.right = 417;
    p.bottom = 687;
    return p;
  }

  void setLanguage(int id) {
    platform::writeProfileString(settingsFile, "MAIN", "Language", std::to_string(id));
  }
  // Replaces the script and rewinds it: {1, 0} answers 1, then 0, then paperDefault. At most 64
  // answers fit, and the paperChecks count is kept.
  void paperAnswers(std::initializer_list<int> answers) {
    fake->paperSequenceLength = 0;
    fake->paperIndex = 0;
    for (int a : answers) fake->paperSequence[fake->paperSequenceLength++] = a;
  }

  // The scratch folder is the data folder and the user's folder at once.
  UiContext context() {
    // The context works on the fixture's own params, so a test can change them after this call and
    // the panel sees it. It must not outlive the fixture.
    UiContext made{io, params, settingsFile, helpFile, services, previewScan, &driver};
    made.userFolder = folder.path().string();
    return made;
  }

  TempFolder folder;
  std::string settingsFile;
  std::string helpFile;
  IoLibrary io;
  // Points into the library held by io, so it must not be used after io.unload().
  fake_io::Control* fake = nullptr;
  quen::ScanParams params{};
  RecordedBoxes boxes;
  RecordedServices services;
  ScriptedDriver driver;
  std::function<int(const std::string&, const quen::ScanParams&)> previewScan;
  platform::MessageBoxResponder* previousBoxes = nullptr;
};

}  // namespace dunmere::testing
