// The settings file name of an OEM build, made from the host's product name. The name stays a
// plain file name in the Windows directory whatever the host calls itself.
#pragma once

#include <string>

namespace dunmere {

// First eight characters of the product name, spaces as "_", followed by ".INI". Characters
// that could make it a path (separators, drive colons, "..", control characters) become "_".
[[nodiscard]] std::string oemSettingsFileName(const std::string& productName);

}  // namespace dunmere
