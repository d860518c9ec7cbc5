// OEM settings file name from the host's product name.
#include "datasource/twain/oem_settings.h"

namespace dunmere {

std::string oemSettingsFileName(const std::string& productName) {
  const std::string original = productName.substr(0, 8);
  std::string stem = original;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto c = static_cast<unsigned char>(original[i]);
    // A dot next to another dot, or last before ".INI", could form "..".
    const bool dotRun = c == '.' && ((i > 0 && original[i - 1] == '.') ||
                                     (i + 1 < original.size() && original[i + 1] == '.') ||
                                     i + 1 == original.size());
    if (c == ' ' || c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F || dotRun) {
      stem[i] = '_';
    }
  }
  return stem + ".INI";
}

}  // namespace dunmere
