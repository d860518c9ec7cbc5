// The model list and the settings file.
#include "sane/catalogue.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef DUNMERE_SANE_CONFIG_DIR
// Used unless the build defines its own folder.
#define DUNMERE_SANE_CONFIG_DIR "/etc/sane.d"
#endif

namespace dunmere_sane {
namespace {

std::vector<ModelInfo>& learntModels() {
  static std::vector<ModelInfo> models;
  return models;
}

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

void readFile(const std::string& path, BackendConfig& config, bool& found) {
  std::ifstream file(path);
  if (!file) return;
  found = true;
  std::string line;
  while (std::getline(file, line)) {
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = trim(line);
    const std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    const std::string value = trim(line.substr(blank));
    if (key == "io-library") {
      config.ioLibrary = value;
    } else if (key == "model") {
      config.modelKeys.push_back(value);
    }
  }
}

// The device name a frontend shows: the key in lower case, blanks as '-'.
std::string deviceName(const std::string& key) {
  std::string name = lower(key);
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name;
}

bool toNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value > 0;
}

}  // namespace

void learnModels(const std::string& modelList) {
  std::vector<ModelInfo>& models = learntModels();
  models.clear();
  std::istringstream lines(modelList);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    ModelInfo model;
    if (fields.size() != 6 || fields[0].empty() || !toNumber(fields[3], model.opticalDpi) ||
        !toNumber(fields[4], model.maxWidth) || !toNumber(fields[5], model.maxLength)) {
      continue;
    }
    model.key = fields[0];
    model.name = deviceName(model.key);
    model.vendor = fields[1];
    model.model = fields[2];
    models.push_back(std::move(model));
  }
}

const std::vector<ModelInfo>& allModels() { return learntModels(); }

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

BackendConfig readConfig() {
  BackendConfig config;
  std::vector<std::string> folders;
  const char* list = std::getenv("SANE_CONFIG_DIR");
  std::string dirs = list ? list : "";
  bool withSystem = dirs.empty() || dirs.back() == ':';
  std::size_t start = 0;
  while (start < dirs.size()) {
    const std::size_t colon = dirs.find(':', start);
    const std::string folder =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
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
  return config;
}

void chooseModels(BackendConfig& config) {
  config.models.clear();
  for (const std::string& key : config.modelKeys) {
    if (const ModelInfo* model = findModel(key)) config.models.push_back(model);
  }
  if (config.modelKeys.empty()) {
    for (const ModelInfo& model : allModels()) config.models.push_back(&model);
  }
}

}  // namespace dunmere_sane
