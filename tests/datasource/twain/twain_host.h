// A test host for the data source: a private system root with the settings file pointing at
// the stand-in I/O library, a fresh application object, recorded message boxes and diagnostic
// texts, scripted dialogs, and helpers that send triplets through DS_Entry as a host would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/twain.h"
#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/twain/debug_trace.h"
#include "datasource/twain/ds_entry.h"
#include "datasource/twain/module_owner.h"
#include "datasource/twain/source_app.h"
#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/windows.h"
#include "tests/datasource/standin/standin_control.h"
#include "tests/platform/temp_folder.h"

namespace dunmere_test {

using namespace twain;

class RecordingBoxes : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    boxes.push_back(request);
    if (!answers.empty()) {
      const auto next = answers.front();
      answers.erase(answers.begin());
      return next;
    }
    return platform::MessageBoxAnswer::Ok;
  }
  std::vector<platform::MessageBoxRequest> boxes;
  std::vector<platform::MessageBoxAnswer> answers;
};

class TwainHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    root_ = std::make_unique<platform_test::ScopedEnvironment>("QUEN_SYSTEM_ROOT",
                                                               (folder_ / "c").c_str());
    // The single-instance lock lives here, so tests running side by side do not meet.
    runtime_ = std::make_unique<platform_test::ScopedEnvironment>("XDG_RUNTIME_DIR",
                                                                  folder_.path().c_str());
    platform::createDirectories(platform::windowsDirectory());
    platform::createDirectories(folder_ / "work");
    oldDirectory_ = platform::currentDirectory();
    ASSERT_EQ(::chdir((folder_ / "work").c_str()), 0);
    setDriver(0, QUEN_STANDIN_IO);

    standin_ = platform::DynamicLibrary::load(QUEN_STANDIN_IO);
    ASSERT_TRUE(standin_) << platform::DynamicLibrary::lastError();
    control_ = reinterpret_cast<StandinControlFunction>(standin_->symbol("Standin_Control"))();
    *control_ = standin::Control{};

    recreateApp();
    previousBoxes_ = platform::setMessageBoxResponder(&boxes_);
    previousDialogs_ = dunmere::DunmereModule::instance().installDialogs(&dialogs_);
    dunmere::setDebugTraceSink([this](const std::string& text) { traces_.push_back(text); });
    drainMessages();

    std::memset(&appIdentity_, 0, sizeof appIdentity_);
    setHostName("Test Host");
    // The source's notices need a way to the host: this host has no source manager, so it
    // gives a window of its own, as a Windows host does.
    hostWindow_ = platform::createMessageWindow("TestHost", nullptr);
    ASSERT_NE(hostWindow_, nullptr);
  }

  void TearDown() override {
    DS_Entry(&appIdentity_, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    recreateApp();
    platform::destroyWindow(hostWindow_);
    dunmere::setDebugTraceSink({});
    dunmere::DunmereModule::instance().installDialogs(previousDialogs_);
    platform::setMessageBoxResponder(previousBoxes_);
    if (!oldDirectory_.empty()) (void)::chdir(oldDirectory_.c_str());
  }

  // The module owner's application object, as DS_Entry hands it to the handlers.
  dunmere::SourceApp& app() { return dunmere::DunmereModule::instance().app(); }
  // A fresh one, as a fresh load of the module would make.
  void recreateApp() { dunmere::DunmereModule::instance().recreateApp(); }
  standin::Control& io() { return *control_; }

  void setHostName(const char* name) {
    std::memset(appIdentity_.ProductName, 0, sizeof appIdentity_.ProductName);
    std::memcpy(appIdentity_.ProductName, name,
                std::min(std::strlen(name), sizeof appIdentity_.ProductName));
  }
  void setDriver(int index, const std::string& name) {
    char key[16];
    std::snprintf(key, sizeof key, "Driver%02d", index);
    platform::writeProfileString(dunmere::kSettingsFileName, "Drivers", key, name);
  }
  std::string settingsValue(const char* section, const char* key) {
    return platform::getProfileString(dunmere::kSettingsFileName, section, key, "<none>");
  }

  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return DS_Entry(&appIdentity_, dg, dat, msg, data);
  }
  TW_UINT16 control(TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return call(DG_CONTROL, dat, msg, data);
  }
  TW_UINT16 image(TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return call(DG_IMAGE, dat, msg, data);
  }

  TW_UINT16 conditionCode() {
    TW_STATUS status{};
    control(DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }

  TW_UINT16 open(const char* product = "QuenScan M3") {
    TW_IDENTITY source{};
    std::strncpy(source.ProductName, product, sizeof source.ProductName - 1);
    source.Id = 77;
    return control(DAT_IDENTITY, MSG_OPENDS, &source);
  }
  void openOrFail() {
    ASSERT_EQ(open(), TWRC_SUCCESS) << "condition " << conditionCode();
    ASSERT_EQ(app().session().state(), 4);
  }

  // Without a parent the host's own window is given.
  TW_UINT16 enable(bool showUi = false, platform::WindowHandle parent = nullptr) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUi ? 1 : 0;
    ui.hParent = parent ? parent : hostWindow_;
    return control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  }
  TW_UINT16 disable() {
    TW_USERINTERFACE ui{};
    return control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  }
  TW_UINT16 endTransfer(TW_PENDINGXFERS* pending = nullptr) {
    TW_PENDINGXFERS local{};
    return control(DAT_PENDINGXFERS, MSG_ENDXFER, pending ? pending : &local);
  }

  // Takes every message waiting in this thread's queue and counts them by number.
  std::map<uint32_t, int> drainMessages() {
    std::map<uint32_t, int> counts;
    platform::Message message;
    while (platform::peekMessage(message, true)) ++counts[message.message];
    return counts;
  }

  bool traced(const std::string& text) const {
    for (const auto& t : traces_) {
      if (t == text) return true;
    }
    return false;
  }

  platform_test::TempFolder folder_;
  std::unique_ptr<platform_test::ScopedEnvironment> root_, runtime_;
  std::string oldDirectory_;
  std::unique_ptr<platform::DynamicLibrary> standin_;
  standin::Control* control_ = nullptr;
  RecordingBoxes boxes_;
  dunmere::HeadlessDialogs dialogs_;
  std::vector<std::string> traces_;
  TW_IDENTITY appIdentity_{};
  platform::WindowHandle hostWindow_ = nullptr;

 private:
  platform::MessageBoxResponder* previousBoxes_ = nullptr;
  dunmere::AcquisitionDialogs* previousDialogs_ = nullptr;
};

}  // namespace dunmere_test
