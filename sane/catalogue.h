// What the backend knows of the models the I/O library serves: the model key the library
// selects a model by, the names a frontend shows, the resolutions offered and the size of the
// scan area. And the backend's settings file, dunmere.conf.
#pragma once

#include <string>
#include <vector>

namespace dunmere_sane {

struct ModelInfo {
  const char* key;   // IO_HasScanner's model key
  const char* name;  // SANE device name: the key in lower case, blanks as '-'
  const char* vendor;
  const char* model;
  int opticalDpi;  // 600 or 300
  int maxWidth;    // scan area, hundredths of an inch
  int maxLength;
};

// Every model of the family, in probing order. Models that answer to the same USB identity
// appear once.
[[nodiscard]] const std::vector<ModelInfo>& allModels();
// By device name or model key, any letter case; nullptr when unknown.
[[nodiscard]] const ModelInfo* findModel(const std::string& nameOrKey);
// Resolutions offered, ascending.
[[nodiscard]] std::vector<int> resolutionsOf(const ModelInfo& model);

struct BackendConfig {
  std::string ioLibrary;  // empty: libOstrel.so beside the backend, else the loader's search
  std::vector<const ModelInfo*> models;  // models to look for
};

// Reads dunmere.conf from the folders of SANE_CONFIG_DIR (colon-separated; a trailing colon
// adds the system folder) or the system folder. Lines: "io-library PATH", "model KEY",
// comments after '#'. Without model lines every model is looked for.
[[nodiscard]] BackendConfig readConfig();

}  // namespace dunmere_sane
