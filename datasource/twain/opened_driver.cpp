// Binding the I/O library at open and letting it go at close.
#include "datasource/twain/opened_driver.h"

#include "datasource/twain/driver_binding.h"
#include "datasource/twain/oem_settings.h"
#include "platform/paths.h"

namespace dunmere {
namespace {

const int kModuleAnchor = 0;

}  // namespace

void OpenedDriver::pointAtSourceFiles() {
  const std::string folder = platform::moduleDirectory(&kModuleAnchor);
  helpFile_ =
      folder.empty() ? std::string(kHelpFileName) : platform::joinPath(folder, kHelpFileName);
  // The settings file carries the help file's name with "INI" for its extension.
  std::string settings = kHelpFileName;
  settings.replace(settings.size() - 3, 3, "INI");
  settingsBeforeOpen_ = settingsFile_;
  settingsFile_ = settings;
}

std::string OpenedDriver::open(std::unique_ptr<platform::NamedMutex> lock) {
  lock_ = std::move(lock);
  pointAtSourceFiles();
  DriverSearch search = findDriverLibrary(settingsFile_);
  io_.attach(std::move(search.library));
  return search.currentName;
}

void OpenedDriver::useSettingsOfHost(const std::string& hostProductName) {
  settingsFile_ = oemSettingsFileName(hostProductName);
}

void OpenedDriver::close() {
  lock_.reset();
  io_.unload();
  settingsFile_ = settingsBeforeOpen_;
}

}  // namespace dunmere
