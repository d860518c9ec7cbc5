// The last scan's settings as "key=value" lines.
#include "tools/quenscan/last_settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace quenscan {

std::string lastSettingsPath() {
#if defined(_WIN32)
  // A user may not write to the Windows folder: the file goes to the user's own data.
  if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) {
    // The folder need not exist yet; saveLastSettings creates it.
    return platform::joinPath(platform::joinPath(local, "quenscan"), "quenscan-last.ini");
  }
#endif
  return platform::joinPath(platform::windowsDirectory(), "quenscan-last.ini");
}

LastSettings loadLastSettings(const std::string& path) {
  LastSettings settings;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = text.substr(0, equals);
    std::istringstream value(text.substr(equals + 1));
    if (key == "mode") {
      std::string mode;
      // Any other word leaves the mode unknown, and the caller's own value then stands.
      if (value >> mode && (mode == "color" || mode == "gray" || mode == "lineart")) {
        settings.mode = mode;
      }
    } else if (key == "resolution") {
      int dpi = 0;
      if (value >> dpi && dpi > 0) settings.resolution = dpi;
    } else if (key == "brightness") {
      int brightness = 0;
      if (value >> brightness) settings.brightness = brightness;
    } else if (key == "frame") {
      std::vector<double> edges;
      double edge = 0;
      while (value >> edge) edges.push_back(edge);
      // "frame=" without numbers is a known setting, the full area, unlike a missing line. One to
      // three edges, or more than four, are dropped as damaged.
      if (edges.empty() || edges.size() == 4) settings.frame = edges;
    }
  }
  return settings;
}

bool saveLastSettings(const std::string& path, const LastSettings& settings) {
  std::ostringstream text;
  // An unknown setting gets no line, so loading gives it back as unknown rather than as a default.
  if (settings.mode) text << "mode=" << *settings.mode << "\n";
  if (settings.resolution) text << "resolution=" << *settings.resolution << "\n";
  if (settings.brightness) text << "brightness=" << *settings.brightness << "\n";
  if (settings.frame) {
    text << "frame=";
    // Streams write six significant digits: an edge at 10 mm, 0.3937007... inches, is kept as
    // 0.393701.
    for (double edge : *settings.frame) text << edge << " ";
    text << "\n";
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // An error here is not checked, because without the folder the temporary file cannot be opened
  // and the flush below reports that.
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    // The stream remembers earlier failures, so this one test covers opening, writing and
    // flushing. The file is closed before it is removed because Windows does not delete a file
    // this stream holds open.
    if (!out.flush()) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  // The block above has closed the file by now, and both names are in one folder, so the rename
  // replaces the old settings without copying.
  fs::rename(temporary, path, ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

}  // namespace quenscan
