// The driver list walk and the library probe.
#include "datasource/twain/driver_binding.h"

#include <cstdio>

#include "common/text_compare.h"
#include "datasource/scan/io_library.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace dunmere {
namespace {

using quen::equalsIgnoringCase;

// Finds the scanner's I/O library from a numbered list in the settings file. findDriverLibrary
// reads the entries in order and passes each name to probeDriverLibrary, which loads it and asks
// whether it drives the scanner. The first that qualifies is written to slot 0, so the next search
// starts with it. If none does, slot 0 or the default library is loaded without a probe.
constexpr const char* kDriversSection = "Drivers";
// The list is numbered in two digits; a file cannot make the walk go on without end.
constexpr int kMaxDriverIndex = 100;
// Only its address matters: it lies inside this module and so leads moduleDirectory to the data
// source's folder.
const int kModuleAnchor = 0;

std::string driverKey(int index) {
  char key[32];
  std::snprintf(key, sizeof key, "Driver%02d", index);
  return key;
}

// A missing key reads as kNoDriver, which ends the walk. Trailing blanks are cut so that they
// spoil neither that comparison nor the file name.
std::string readDriver(const std::string& settingsFile, int index) {
  std::string value =
      platform::getProfileString(settingsFile, kDriversSection, driverKey(index), kNoDriver);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n')) {
    value.pop_back();
  }
  return value;
}

bool isBareName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find(':') == std::string::npos;
}

}  // namespace

std::unique_ptr<platform::DynamicLibrary> loadDriverLibrary(const std::string& name) {
  if (isBareName(name)) {
    const std::string folder = platform::moduleDirectory(&kModuleAnchor);
    if (!folder.empty()) {
      if (auto library = platform::DynamicLibrary::load(platform::joinPath(folder, name))) {
        return library;
      }
    }
  }
  // Reached for names with a path, and for bare names that did not load from the module's folder.
  return platform::DynamicLibrary::load(name);
}

std::unique_ptr<platform::DynamicLibrary> probeDriverLibrary(const std::string& name) {
  IoLibrary candidate;
  candidate.attach(loadDriverLibrary(name));
  if (!candidate.loaded()) return nullptr;
  bool qualifies = false;
  if (candidate.has(IoEntry::HasScanner)) {
    qualifies = candidate.hasScanner(servedIoKey().c_str()) != 0;
  } else if (candidate.has(IoEntry::HardwareCheck)) {
    qualifies = candidate.hardwareCheck() != 0;
  }
  if (!qualifies) return nullptr;
  return candidate.detach();
}

DriverSearch findDriverLibrary(const std::string& settingsFile) {
  DriverSearch search;
  int index = 0;
  search.currentName = readDriver(settingsFile, 0);
  const bool listed = !equalsIgnoringCase(search.currentName, kNoDriver);
  const std::string firstName = listed ? search.currentName : std::string();
  int qualifiedAt = -1;
  while (!equalsIgnoringCase(search.currentName, kNoDriver) && index < kMaxDriverIndex) {
    if ((search.library = probeDriverLibrary(search.currentName))) {
      qualifiedAt = index;
      break;
    }
    ++index;
    search.currentName = readDriver(settingsFile, index);
    // The entry that was moved to the front still repeats the first name; it was tried already.
    if (listed && equalsIgnoringCase(search.currentName, firstName)) {
      ++index;
      search.currentName = readDriver(settingsFile, index);
    }
  }
  if (!search.library) {
    // The walk has moved currentName on, so slot 0 is read again for the load and for the name
    // reported. With an empty list it stays kNoDriver while the default is loaded. The library may
    // still be null.
    search.currentName = readDriver(settingsFile, 0);
    search.library = loadDriverLibrary(
        equalsIgnoringCase(search.currentName, kNoDriver) ? kDefaultDriver : search.currentName);
    return search;
  }
  // A match at slot 0 needs no write. Otherwise only slot 0 changes, and the later entry keeps its
  // name.
  if (qualifiedAt != 0) {
    platform::writeProfileString(settingsFile, kDriversSection, driverKey(0), search.currentName);
  }
  return search;
}

}  // namespace dunmere
