// Environment variables on POSIX.
#include <cstdlib>

#include "platform/environment.h"

namespace platform {

// Reads, sets and removes variables of the process environment; an unset variable reads as
// nullopt, one set to nothing as an empty string, and setting replaces an earlier value.
std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unsetEnvironmentVariable(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

}  // namespace platform
