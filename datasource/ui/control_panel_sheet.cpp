// The control-panel sheet: pages, titles, paper polling, commands and the language re-open loop.
#include "datasource/ui/control_panel_sheet.h"

#include <cstring>
#include <string>

#include "datasource/scan/io_library.h"
#include "datasource/scan/scan_profile.h"
#include "datasource/ui/dialog_driver.h"
#include "datasource/ui/text_table.h"
#include "platform/message_box.h"
#include "platform/profile.h"

namespace dunmere {
namespace {

constexpr const char* kProductName = "QuenScan M3";
// Text-table rows of the tab titles, in the order of the page indexes 0 to 2.
constexpr int kTitleRows[3] = {34, 27, 19};

// Copies at most 63 bytes, never ending inside a multi-byte character.
void copyTitle(std::array<char, ControlPanelSheet::kTitleBytes>& buffer, const std::string& text) {
  // One byte is kept free for the terminating zero.
  std::size_t length = std::min(text.size(), buffer.size() - 1);
  // Steps back while the first byte left out is a continuation byte. If a two-byte character sits
  // at bytes 62 and 63 of a longer text, the length goes from 63 to 62 and the character is
  // dropped whole. A text that fits is not shortened.
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  std::memcpy(buffer.data(), text.data(), length);
  buffer[length] = '\0';
}

}  // namespace

// The language is read once here and the titles are copied in it, so a sheet keeps its language
// for life; RunControlPanel builds a new one after a change. A start page outside 0 to 2 falls
// back to Custom Settings.
ControlPanelSheet::ControlPanelSheet(UiContext& context, std::string caption,
                                     platform::WindowHandle parent, int startPage)
    : context_(context),
      caption_(std::move(caption)),
      parent_(parent),
      languageId_(context.languageId()),
      customSettings_(std::make_unique<CustomSettingsPage>(context, *this)),
      info_(std::make_unique<InfoPage>(context, *this)),
      language_(std::make_unique<LanguagePage>(context, *this)),
      activePage_(startPage >= 0 && startPage <= 2 ? startPage : 0) {
  for (int i = 0; i < 3; ++i)
    copyTitle(titles_[static_cast<std::size_t>(i)], TextTable::text(kTitleRows[i], languageId_));
}

ControlPanelSheet::~ControlPanelSheet() = default;

std::string ControlPanelSheet::pageTitle(int index) const {
  if (index < 0 || index > 2) return {};
  return titles_[static_cast<std::size_t>(index)].data();
}

// Pages are initialised on first use and only once. The index is used unchecked, so callers must
// pass 0 to 2.
void ControlPanelSheet::createPage(int index) {
  if (created_[static_cast<std::size_t>(index)]) return;
  created_[static_cast<std::size_t>(index)] = true;
  switch (index) {
    case kPageCustomSettings:
      customSettings_->initialise();
      break;
    case kPageInfo:
      info_->initialise();
      break;
    case kPageLanguage:
      language_->initialise();
      language_->paint();
      break;
    default:
      break;
  }
}

void ControlPanelSheet::create() {
  timerRunning_ = true;
  // With 99, paper already in place is not fed: onTimer feeds only on a change from 0.
  paperState_ = kPaperStateStart;
  createPage(activePage_);
  if (activePage_ == kPageCustomSettings) customSettings_->onActivate();
  if (activePage_ == kPageInfo) info_->onActivate();
}

void ControlPanelSheet::show() { standardButtonsVisible_ = false; }

void ControlPanelSheet::selectPage(int index) {
  // Selecting the current page again does nothing, so its activation handlers do not run twice.
  if (index < 0 || index > 2 || index == activePage_ || ended_) return;
  if (activePage_ == kPageCustomSettings) customSettings_->onDeactivate();
  activePage_ = index;
  // Must come before onActivate, which would otherwise reach a page whose controls are not yet set
  // up.
  createPage(index);
  if (index == kPageCustomSettings) customSettings_->onActivate();
  if (index == kPageInfo) info_->onActivate();
}

void ControlPanelSheet::onTimer(int timerId) {
  if (timerId != kTimerId || !timerRunning_ || paperPollingPaused_) return;
  // Feed the sheet in once per insertion; paper already there when the sheet opened (state 99)
  // waits until it has been taken out.
  if (context_.io.isPaperOn() == 0) {
    // Paper gone re-arms the feed. Readings of paper, paper, none, paper, paper take the state
    // through 99, 99, 0, 1, 1, with one feed at the fourth.
    paperState_ = 0;
  } else if (paperState_ == 0) {
    // Set even if the library is not loaded, so the same sheet is not fed later when the library
    // becomes available.
    paperState_ = 1;
    if (context_.io.loaded()) {
      context_.io.feedOn();
      ++feedOnRequests_;
    }
  }
}

void ControlPanelSheet::onActivate(bool active) {
  if (active && activePage_ == kPageCustomSettings && created_[kPageCustomSettings])
    customSettings_->refreshFreeDiskSpace();
}

void ControlPanelSheet::onHelp() {
  context_.services.showHelp(context_.helpFile, kSheetHelpContext);
}

// Runs the command at once, inside the caller's own handler; postCommand queues it until
// processPostedCommands instead. Once the sheet has ended, commands are ignored.
void ControlPanelSheet::sendCommand(int command) {
  if (ended_) return;
  if (command == kCommandOk) onOk();
  if (command == kCommandCancel) end(kSheetCancel);
}

void ControlPanelSheet::postCommand(int command) { posted_.push_back(command); }

void ControlPanelSheet::processPostedCommands() {
  while (!posted_.empty() && !ended_) {
    const int command = posted_.front();
    // Taken off the queue before it runs, so a handler that posts further commands or re-enters
    // this loop does not meet it again.
    posted_.pop_front();
    sendCommand(command);
  }
}

void ControlPanelSheet::onOk() {
  switch (activePage_) {
    case kPageCustomSettings:
      // The controls must be read into the parameters before they are saved, or the file would
      // receive the older values.
      customSettings_->collect();
      saveProfile(context_.params, context_.settingsFile);
      end(kSheetScan);
      break;
    case kPageLanguage: {
      const int selection = language_->selection();
      // Enter before any click carries no choice; the language must stay valid.
      if (selection < 1 || selection > kLanguageCount) return;
      // The first list entry has selection 1 and gives 1210.
      const int code = 1209 + selection;
      platform::writeProfileString(context_.settingsFile, "MAIN", "Language", std::to_string(code));
      // Ending with the language id as the result is what makes RunControlPanel open the sheet
      // again.
      end(code);
      break;
    }
    default:
      // The Information page is the one that gets here, as it has nothing for OK to apply.
      platform::showMessageBox(parent_, "coding error #1999081101", "");
      end(kSheetNoAction);
      break;
  }
}

// Only records the outcome and stops the timer. Whoever runs the sheet sees it through ended() and
// result().
void ControlPanelSheet::end(int result) {
  ended_ = true;
  result_ = result;
  timerRunning_ = false;
}

int RunControlPanel(UiContext& context, platform::WindowHandle parent) {
  DialogDriver& driver = context.driver ? *context.driver : automaticDialogDriver();
  int startPage = kPageCustomSettings;
  int result = kSheetCancel;
  do {
    // A fresh sheet for each pass, so that titles and pages are built in the language then in
    // force.
    ControlPanelSheet sheet(context, kProductName, parent, startPage);
    sheet.create();
    sheet.show();
    driver.runSheet(sheet);
    result = sheet.result();
    // Applies to a second pass only, so the user returns to the page where the language was
    // chosen.
    startPage = kPageLanguage;
  } while (result >= kLanguageIdFirst);
  return result;
}

}  // namespace dunmere
