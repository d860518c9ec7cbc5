// Process environment variables, read and set portably (the virtual scanner and the tools are
// configured through them).
#pragma once

#include <optional>
#include <string>

namespace platform {

[[nodiscard]] std::optional<std::string> environmentVariable(const std::string& name);
bool setEnvironmentVariable(const std::string& name, const std::string& value);
bool unsetEnvironmentVariable(const std::string& name);

}  // namespace platform
