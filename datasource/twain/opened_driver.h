// The I/O library the source drives the scanner with while it is open, the lock that keeps the
// scanner to one host at a time, and the files that go with them: the settings file (which an
// OEM build swaps for one named after the host) and the help file.
#pragma once

#include <memory>
#include <string>

#include "datasource/scan/io_library.h"
#include "platform/named_mutex.h"

namespace dunmere {

inline constexpr const char* kSettingsFileName = "Ostrel.INI";
inline constexpr const char* kHelpFileName = "Ostrel.hlp";

class OpenedDriver {
 public:
  [[nodiscard]] IoLibrary& io() { return io_; }
  [[nodiscard]] const IoLibrary& io() const { return io_; }
  [[nodiscard]] const std::string& settingsFile() const { return settingsFile_; }
  [[nodiscard]] const std::string& helpFile() const { return helpFile_; }

  // Holds the single-instance lock, points the settings and help files at the source's own and
  // loads the I/O library the settings file names. Answers the library name last tried: what
  // the user is told when none loaded.
  std::string open(std::unique_ptr<platform::NamedMutex> lock);
  // An OEM build keeps its settings in a file named after the host.
  void useSettingsOfHost(const std::string& hostProductName);
  // Lets the library and the lock go and returns to the settings file of before the open.
  void close();

 private:
  void pointAtSourceFiles();

  IoLibrary io_;
  std::unique_ptr<platform::NamedMutex> lock_;
  std::string helpFile_;
  std::string settingsFile_ = kSettingsFileName;
  std::string settingsBeforeOpen_ = kSettingsFileName;
};

}  // namespace dunmere
