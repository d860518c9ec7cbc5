// Default window-system services and the context's derived facts.
#include "datasource/ui/ui_context.h"

#include "datasource/scan/scan_error.h"
#include "platform/paths.h"
#include "platform/windows.h"

namespace dunmere {

// Supplies the do-nothing window services a UiContext falls back on, and derives its folders and
// language from its stored paths at each call.
void UiServices::showHelp(const std::string&, int) {}
void UiServices::beep() {}
void UiServices::setWaitCursor(bool) {}
void UiServices::setCursor(UiCursor) {}
void UiServices::clipCursor(const PixelRect*) {}

// Handlers run inside this call, so a caller's state can change before it returns.
void UiServices::pumpMessages() {
  platform::Message message;
  while (platform::peekMessage(message, true)) {
    platform::translateMessage(message);
    platform::dispatchMessage(message);
  }
}

UiServices& defaultUiServices() {
  static UiServices services;
  return services;
}

// Cuts at the last slash of either kind: "C:\Scan\a.hlp" gives "C:\Scan", a bare file name gives
// an empty string.
std::string UiContext::dataFolder() const {
  const auto slash = helpFile.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : helpFile.substr(0, slash);
}

std::string UiContext::previewFolder() const {
  return userFolder.empty() ? platform::userDataFolder() : userFolder;
}

int UiContext::languageId() const { return storedLanguageId(settingsFile); }

}  // namespace dunmere
