// The application object: made by the module owner for the first triplet (never by static
// initialisation, which must not touch files), with the trace file deleted, so the file is gone
// before any triplet is handled.
#include "datasource/twain/source_app.h"

#include "datasource/twain/module_owner.h"
#include "platform/files.h"

namespace dunmere {

SourceApp::SourceApp(DunmereModule& module) : module_(module) {
  platform::deleteFile(traceFilePath());
}

SourceApp::~SourceApp() = default;

AcquisitionDialogs& SourceApp::dialogs() { return module_.dialogs(); }

AcquisitionContext SourceApp::acquisitionContext() {
  return AcquisitionContext{driver_.io(), dialogs(), driver_.settingsFile(),
                            [this](uint16_t code) { session_.keepCondition(code); }};
}

}  // namespace dunmere
