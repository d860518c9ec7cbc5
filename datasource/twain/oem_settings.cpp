// OEM settings file name from the host's product name.
#include "datasource/twain/oem_settings.h"

namespace dunmere {

std::string oemSettingsFileName(const std::string& productName) {
  std::string stem = productName.substr(0, 8);
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto c = static_cast<unsigned char>(stem[i]);
    const bool dotRun = c == '.' && ((i > 0 && stem[i - 1] == '.') ||
                                     (i + 1 < stem.size() && stem[i + 1] == '.') ||
                                     i + 1 == stem.size());
    if (c == ' ' || c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F || dotRun) {
      stem[i] = '_';
    }
  }
  return stem + ".INI";
}

}  // namespace dunmere
