// Environment variables on Windows, through the C runtime so that getenv in every module of
// the process sees the change.
#include <cstdlib>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
  return ::_putenv_s(name.c_str(), value.c_str()) == 0;
}

bool unsetEnvironmentVariable(const std::string& name) {
  return ::_putenv_s(name.c_str(), "") == 0;
}

}  // namespace platform
