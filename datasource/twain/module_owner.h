// The owner of everything the loaded data source holds: the application object and the
// dialogs the acquisition asks. One per loaded module, reached through instance() only at the
// module's edges: DS_Entry hands the application object down to the triplets, and the module's
// load installs the control-panel dialogs in it and hands them the owner by reference.
#pragma once

#include <memory>

#include "datasource/scan/acquisition_dialogs.h"

namespace dunmere {

class SourceApp;

class DunmereModule {
 public:
  // Made on first use; making it touches no file. Destroyed with the module's static objects,
  // after whatever installed dialogs in it during the module's load.
  [[nodiscard]] static DunmereModule& instance();

  DunmereModule(const DunmereModule&) = delete;
  DunmereModule& operator=(const DunmereModule&) = delete;

  // The application object, made by the first call (which deletes the trace file).
  [[nodiscard]] SourceApp& app();
  // Replaces the application object with a fresh one, as a fresh load of the module would.
  void recreateApp();

  // The dialogs the acquisition asks: the installed ones, or built-in headless ones.
  [[nodiscard]] AcquisitionDialogs& dialogs();
  // Installs dialogs (borrowed; nullptr restores the built-in ones); returns the previous.
  AcquisitionDialogs* installDialogs(AcquisitionDialogs* dialogs);

 private:
  DunmereModule();
  ~DunmereModule();

  HeadlessDialogs builtInDialogs_;
  AcquisitionDialogs* installedDialogs_ = nullptr;
  std::unique_ptr<SourceApp> app_;  // last member: it asks for the dialogs until it is gone
};

}  // namespace dunmere
