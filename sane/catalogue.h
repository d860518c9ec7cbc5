// What the backend knows of the models the I/O library serves, learnt from the library itself
// (IO_ListModels): the model key the library selects a model by, the names a frontend shows,
// the resolutions offered and the size of the scan area. And the backend's settings file,
// dunmere.conf.
#pragma once

#include <string>
#include <vector>

namespace dunmere_sane {

struct ModelInfo {
  std::string key;   // IO_HasScanner's model key
  std::string name;  // SANE device name: the key in lower case, blanks as '-'
  std::string vendor;
  std::string model;
  int opticalDpi = 0;  // 600 or 300
  int maxWidth = 0;    // scan area, hundredths of an inch
  int maxLength = 0;
};

// Takes the models from the library's list (lines of tab-separated key, vendor, product,
// optical dpi, width, length), replacing what was learnt before; malformed lines are skipped.
void learnModels(const std::string& modelList);
// Every model learnt, in the library's order.
[[nodiscard]] const std::vector<ModelInfo>& allModels();
// By device name or model key, any letter case; nullptr when unknown.
[[nodiscard]] const ModelInfo* findModel(const std::string& nameOrKey);
// Resolutions offered, ascending.
[[nodiscard]] std::vector<int> resolutionsOf(const ModelInfo& model);

struct BackendConfig {
  std::string ioLibrary;  // empty: libOstrel.so beside the backend, else the loader's search
  std::vector<std::string> modelKeys;    // the settings file's model lines
  std::vector<const ModelInfo*> models;  // models to look for (chooseModels)
};

// Reads dunmere.conf from the folders of SANE_CONFIG_DIR (colon-separated; a trailing colon
// adds the system folder) or the system folder. Lines: "io-library PATH", "model KEY",
// comments after '#'.
[[nodiscard]] BackendConfig readConfig();
// The models to look for: those of the model lines the library knows, or without model lines
// every model learnt.
void chooseModels(BackendConfig& config);

}  // namespace dunmere_sane
