// The application object and its lifetime: made by the first triplet (never by static
// initialisation, which must not touch files), with the trace file deleted, so the file is gone
// before any triplet is handled.
#include "datasource/twain/source_app.h"

#include <cstring>

#include "platform/files.h"

namespace dunmere {
namespace {
std::unique_ptr<SourceApp>& slot() {
  static std::unique_ptr<SourceApp> app;
  return app;
}
}  // namespace

SourceApp& SourceApp::instance() {
  auto& app = slot();
  if (!app) app = std::make_unique<SourceApp>();
  return *app;
}

void SourceApp::recreate() {
  slot().reset();
  slot() = std::make_unique<SourceApp>();
}

SourceApp::SourceApp() { platform::deleteFile(traceFilePath()); }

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

AcquisitionContext SourceApp::acquisitionContext() {
  return AcquisitionContext{io, acquisitionDialogs(), settingsFile, conditionCode};
}

}  // namespace dunmere
