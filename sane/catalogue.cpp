// The model list and the settings file.
#include "sane/catalogue.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#ifndef DUNMERE_SANE_CONFIG_DIR
// Used unless the build defines its own folder.
#define DUNMERE_SANE_CONFIG_DIR "/etc/sane.d"
#endif

namespace dunmere_sane {
namespace {

// Scan-area widths by sensor: A4, A5 and A6 sensors, card sensors as A6. The length is what the
// feed allows in one page, ten inches.
constexpr int kA4Width = 850;
// In hundredths of an inch: 583 is 5.83 inches, the 148 mm of A5.
constexpr int kA5Width = 583;
constexpr int kA6Width = 416;
constexpr int kLength = 1000;

std::string lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// For text that is all blanks `begin` reaches `end`, the second loop does not run, and the result
// is empty.
std::string trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Adds one file's settings to `config`. `found` is set as soon as the file opens, even if it holds
// nothing useful. A later io-library line replaces an earlier one, while model lines add up in
// file order.
void readFile(const std::string& path, BackendConfig& config, bool& found) {
  std::ifstream file(path);
  if (!file) return;
  found = true;
  std::string line;
  while (std::getline(file, line)) {
    // A '#' anywhere in the line starts the comment, so no value can contain one. The trim that
    // follows also removes the carriage return of a CRLF file.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = trim(line);
    // Splits at the first blank, so the value may hold blanks itself: "model QuenScan M3" gives
    // the key "model" and the value "QuenScan M3". A key without a value is skipped.
    const std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    const std::string value = trim(line.substr(blank));
    if (key == "io-library") {
      config.ioLibrary = value;
    } else if (key == "model") {
      // Unknown models are dropped silently.
      if (const ModelInfo* model = findModel(value)) config.models.push_back(model);
    }
  }
}

}  // namespace

// Built once and never changed, so the ModelInfo pointers that findModel returns and BackendConfig
// keeps stay valid. The row order decides which scanner is listed first when several are connected
// and no model lines are set.
const std::vector<ModelInfo>& allModels() {
  static const std::vector<ModelInfo> models = {
      {"QuenScan M3", "quenscan-m3", "Orrin Inc", "Pemrose M3", 600, kA6Width, kLength},
      {"QuenScan M4", "quenscan-m4", "Orrin Inc", "Pemrose M4", 600, kA6Width, kLength},
      {"QuenScan M5", "quenscan-m5", "Orrin Inc", "Pemrose M5", 600, kA6Width, kLength},
      {"QuenScan M1", "quenscan-m1", "Orrin Inc", "Pemrose M1", 600, kA4Width, kLength},
      {"QuenScan M2", "quenscan-m2", "Orrin Inc", "Pemrose M2", 600, kA4Width, kLength},
      {"QuenScan M6", "quenscan-m6", "Orrin Inc", "Pemrose M6", 600, kA6Width, kLength},
      {"QuenScan M7", "quenscan-m7", "Orrin Inc", "Pemrose M7", 600, kA5Width, kLength},
      {"QuenScan M8", "quenscan-m8", "Orrin Inc", "Pemrose M8", 600, kA5Width, kLength},
      {"QuenScan M9", "quenscan-m9", "Orrin Inc", "Pemrose M9 433", 300, kA6Width, kLength},
      {"QuenScan M10", "quenscan-m10", "Orrin Inc", "QuenScan M10", 300, kA6Width, kLength},
      {"Business Card", "business-card", "Orrin Inc", "QM11", 600, kA6Width, kLength},
      {"DockPort", "dockport", "Hallow", "BCPort", 600, kA6Width, kLength},
      {"Vmobile", "vmobile", "Varga", "Vmobile", 300, kA6Width, kLength},
      {"IDREL-READER 8", "idrel-reader-8", "Idrel Solutions", "IDREL-READER 8", 600, kA6Width,
       kLength},
      {"Sallow sCard", "sallow-scard", "Sallow Inc", "sCard", 600, kA6Width, kLength},
      {"Tessan T60", "tessan-t60", "Tessan Systems Corporation", "TessanCard 60", 600, kA6Width,
       kLength},
      {"Lorimer Business Card", "lorimer-business-card", "Lorimer Systems Corp.",
       "Lorimer Business Card", 600, kA6Width, kLength},
      {"ZT Z8", "zt-z8", "Orrin Inc", "ZT Z8", 600, kA6Width, kLength},
  };
  return models;
}

const ModelInfo* findModel(const std::string& nameOrKey) {
  const std::string wanted = lower(trim(nameOrKey));
  for (const ModelInfo& model : allModels()) {
    // Just the key is lowered here; a name must be in lower case in the table already, or it would
    // never match.
    if (wanted == model.name || wanted == lower(model.key)) return &model;
  }
  return nullptr;
}

std::vector<int> resolutionsOf(const ModelInfo& model) {
  // The 600 dpi list adds 400 and 600; the other ends at 300.
  if (model.opticalDpi >= 600) return {50, 100, 150, 200, 300, 400, 600};
  return {50, 100, 150, 200, 300};
}

// Collects the folders in search order, then takes the first one that has the file; settings from
// several folders are not merged.
BackendConfig readConfig() {
  BackendConfig config;
  std::vector<std::string> folders;
  const char* list = std::getenv("SANE_CONFIG_DIR");
  std::string dirs = list ? list : "";
  // "/a:/b" searches /a and /b alone, "/a:" searches /a and then the system folder, and an unset
  // or empty variable gives just the system folder.
  bool withSystem = dirs.empty() || dirs.back() == ':';
  std::size_t start = 0;
  while (start < dirs.size()) {
    const std::size_t colon = dirs.find(':', start);
    const std::string folder =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Skips the empty piece that a doubled or leading colon leaves.
    if (!folder.empty()) folders.push_back(folder);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (withSystem) folders.emplace_back(DUNMERE_SANE_CONFIG_DIR);
  for (const std::string& folder : folders) {
    bool found = false;
    readFile(folder + "/dunmere.conf", config, found);
    if (found) break;
  }
  // Also reached when the file's model lines named no known model.
  if (config.models.empty()) {
    for (const ModelInfo& model : allModels()) config.models.push_back(&model);
  }
  return config;
}

}  // namespace dunmere_sane
