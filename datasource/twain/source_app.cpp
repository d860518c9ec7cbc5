// The application object: made by the module owner for the first triplet (never by static
// initialisation, which must not touch files), with the trace file deleted, so the file is gone
// before any triplet is handled.
#include "datasource/twain/source_app.h"

#include <cstring>

#include "datasource/twain/module_owner.h"
#include "platform/files.h"

namespace dunmere {

SourceApp& SourceApp::instance() { return DunmereModule::instance().app(); }

void SourceApp::recreate() { DunmereModule::instance().recreateApp(); }

SourceApp::SourceApp(DunmereModule& module) : module_(module) {
  platform::deleteFile(traceFilePath());
}

SourceApp::~SourceApp() = default;

std::string boundedText(const char* field, std::size_t fieldSize) {
  if (!field) return {};
  return std::string(field, strnlen(field, fieldSize));
}

std::string SourceApp::hostProductName() const {
  return boundedText(hostIdentity.ProductName, sizeof hostIdentity.ProductName);
}

bool SourceApp::hostIs(const char* productName) const {
  return equalsIgnoringCase(hostProductName(), productName);
}

AcquisitionDialogs& SourceApp::dialogs() { return module_.dialogs(); }

AcquisitionContext SourceApp::acquisitionContext() {
  return AcquisitionContext{io, dialogs(), settingsFile, conditionCode};
}

}  // namespace dunmere
