// ControlPanelSheet: the modal property sheet of the control panel with its three pages
// (Custom Settings, Information, Language), the paper polling that feeds an inserted sheet in,
// and the result code the enable operation acts on. RunControlPanel shows it, re-opening it
// after a language change.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "datasource/ui/custom_settings_page.h"
#include "datasource/ui/info_page.h"
#include "datasource/ui/language_page.h"
#include "datasource/ui/sheet_commands.h"
#include "datasource/ui/ui_context.h"
#include "platform/windows.h"

namespace dunmere {

// Results of the sheet's modal run.
inline constexpr int kSheetCancel = -1;
inline constexpr int kSheetNoAction = 0;
inline constexpr int kSheetScan = 1000;
// 1210..1218: the language changed to that id.

inline constexpr int kPageCustomSettings = 0;
inline constexpr int kPageInfo = 1;
inline constexpr int kPageLanguage = 2;

class ControlPanelSheet : public SheetCommands {
 public:
  static constexpr int kTimerId = 1;
  static constexpr int kTimerPeriodMs = 200;
  static constexpr int kSheetHelpContext = 17050;
  static constexpr int kTitleBytes = 64;
  static constexpr int kPaperStateStart = 99;

  ControlPanelSheet(UiContext& context, std::string caption, platform::WindowHandle parent,
                    int startPage);
  ~ControlPanelSheet() override;

  // Window creation: the timer starts, the paper state is 99, the start page is created.
  void create();
  // The sheet becomes visible: its standard buttons are hidden and cut away.
  void show();
  void onTimer(int timerId);
  void onActivate(bool active);
  // Help for the sheet's own tab strip, and for the Language page which has none of its own.
  void onHelp();
  // The user selects a tab: the active page is deactivated, the new one created on first use
  // and activated.
  void selectPage(int index);

  void sendCommand(int command) override;
  void postCommand(int command) override;
  void pausePaperPolling(bool paused) override { paperPollingPaused_ = paused; }
  // Handles the posted commands, as the sheet's message loop does between events.
  void processPostedCommands();

  [[nodiscard]] bool ended() const { return ended_; }
  [[nodiscard]] int result() const { return result_; }
  [[nodiscard]] int activePage() const { return activePage_; }
  [[nodiscard]] int paperState() const { return paperState_; }
  [[nodiscard]] bool timerRunning() const { return timerRunning_; }
  [[nodiscard]] bool paperPollingPaused() const { return paperPollingPaused_; }
  [[nodiscard]] bool standardButtonsVisible() const { return standardButtonsVisible_; }
  [[nodiscard]] const std::string& caption() const { return caption_; }
  [[nodiscard]] platform::WindowHandle parent() const { return parent_; }
  // Title of a page as its tab shows it (at most 63 bytes of the text).
  [[nodiscard]] std::string pageTitle(int index) const;
  [[nodiscard]] int languageId() const { return languageId_; }
  [[nodiscard]] int feedOnRequests() const { return feedOnRequests_; }

  [[nodiscard]] CustomSettingsPage& customSettings() { return *customSettings_; }
  [[nodiscard]] InfoPage& info() { return *info_; }
  [[nodiscard]] LanguagePage& language() { return *language_; }
  [[nodiscard]] bool pageCreated(int index) const {
    return created_[static_cast<std::size_t>(index)];
  }

 private:
  void createPage(int index);
  void end(int result);
  void onOk();

  UiContext& context_;
  std::string caption_;
  platform::WindowHandle parent_;
  int languageId_;
  std::unique_ptr<CustomSettingsPage> customSettings_;
  std::unique_ptr<InfoPage> info_;
  std::unique_ptr<LanguagePage> language_;
  std::array<std::array<char, kTitleBytes>, 3> titles_{};
  std::array<bool, 3> created_{};
  int activePage_;
  int paperState_ = kPaperStateStart;
  bool timerRunning_ = false;
  bool paperPollingPaused_ = false;
  bool standardButtonsVisible_ = true;
  bool ended_ = false;
  int result_ = kSheetCancel;
  int feedOnRequests_ = 0;
  std::deque<int> posted_;
};

// Shows the control panel and answers -1 (Cancel), 0 (no action) or 1000 (scan now). After a
// language change a new sheet opens on the Language page in the new language.
int RunControlPanel(UiContext& context, platform::WindowHandle parent);

}  // namespace dunmere
