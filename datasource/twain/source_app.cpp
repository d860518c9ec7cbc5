// The application object and its lifetime: made by the first triplet (never by static
// initialisation, which must not touch files), with the trace file deleted, so the file is gone
// before any triplet is handled.
#include "datasource/twain/source_app.h"

#include <cctype>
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

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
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
