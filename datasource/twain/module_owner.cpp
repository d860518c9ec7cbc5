// The module owner's lifetime and the application object it makes on first use.
#include "datasource/twain/module_owner.h"

#include "datasource/twain/source_app.h"

namespace dunmere {

DunmereModule& DunmereModule::instance() {
  static DunmereModule module;
  return module;
}

DunmereModule::DunmereModule() = default;
// Defined here, where SourceApp is a complete type, because unique_ptr needs that to delete it.
DunmereModule::~DunmereModule() = default;

SourceApp& DunmereModule::app() {
  if (!app_) app_ = std::make_unique<SourceApp>(*this);
  return *app_;
}

void DunmereModule::recreateApp() {
  // The old object goes first, so two never exist together and its destructor finishes before the
  // new constructor deletes the trace file.
  app_.reset();
  app_ = std::make_unique<SourceApp>(*this);
}

AcquisitionDialogs& DunmereModule::dialogs() {
  // Chosen on each call, so newly installed dialogs take effect without recreating the application
  // object.
  return installedDialogs_ ? *installedDialogs_ : builtInDialogs_;
}

AcquisitionDialogs* DunmereModule::installDialogs(AcquisitionDialogs* dialogs) {
  AcquisitionDialogs* previous = installedDialogs_;
  installedDialogs_ = dialogs;
  return previous;
}

}  // namespace dunmere
