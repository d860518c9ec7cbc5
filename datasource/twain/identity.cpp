// DAT_IDENTITY: who the source is, opening it for one host (single-instance mutex, files,
// driver binding, scanner check, OEM settings, profile) and closing it.
#include <cstring>

#include "common/ostrel.h"
#include "datasource/scan/scan_error.h"
#include "datasource/scan/scan_profile.h"
#include "datasource/twain/debug_trace.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/source_app.h"
#include "datasource/ui/text_table.h"
#include "platform/message_box.h"
#include "platform/profile.h"

namespace dunmere {
namespace {

using namespace twain;

template <std::size_t N>
void putText(char (&field)[N], const char* text) {
  // Zeroing the whole field first leaves no stale bytes behind a short text. strncpy then writes
  // at most N - 1 characters, so the last byte stays zero and longer text is cut.
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

void fillIdentity(TW_IDENTITY& identity) {
  identity.Id = 0;
  identity.Version.MajorNum = 3;
  identity.Version.MinorNum = 2;
  identity.Version.Language = TWLG_USA;
  identity.Version.Country = TWCY_USA;
  putText(identity.Version.Info, "1.00");
  identity.ProtocolMajor = 1;
  identity.ProtocolMinor = 5;
  identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  putText(identity.Manufacturer, "Orrin Inc.");
  putText(identity.ProductFamily, "Pemrose");
  putText(identity.ProductName, servedModelKey().c_str());
}

TW_UINT16 openSource(SourceApp& app, TW_IDENTITY& requested) {
  OpenedDriver& driver = app.driver();
  const int language = storedLanguageId(driver.settingsFile());
  app.session().moveTo(3);
  bool scannerPresent = false;
  int problem = OSTREL_PROBLEM_NONE;

  bool alreadyOpen = false;
  bool loadedHere = false;
  auto mutex = platform::NamedMutex::create(servedIoKey(), true, alreadyOpen);
  if (mutex && !mutex->owned()) alreadyOpen = true;
  if (alreadyOpen || driver.io().loaded()) {
    // The mutex of an earlier open in this process stays as it is.
    mutex.reset();
  } else {
    loadedHere = true;
    const std::string triedLibrary = driver.open(std::move(mutex));
    if (!driver.io().loaded()) {
      DebugTrace("no driver");
      platform::showMessageBox(nullptr, triedLibrary, "load dll failure!");
    } else {
      scannerPresent = driver.io().hasScanner(servedIoKey().c_str()) != 0;
      if (!scannerPresent) {
        // No permission and a scanner in use are the user's to mend: the library's message
        // says which device and how; everything else gets the usual "no scanner" text.
        std::string message;
        problem = driver.io().deviceProblem(message);
        const bool told = problem == OSTREL_PROBLEM_ACCESS_DENIED || problem == OSTREL_PROBLEM_BUSY;
        platform::showMessageBox(nullptr, told ? message : TextTable::text(4, language), "OpenDS");
      }
    }
  }

  if (platform::getProfileInt(driver.settingsFile(), "Scan Settings", "OEM", 0) == 1) {
    driver.useSettingsOfHost(app.host().productName());
  }
  quen::ScanParams profile = app.scan().params();
  loadProfile(profile, driver.settingsFile(), driver.io());
  app.scan().replace(profile);
  app.transfers().resetForOpen();

  const std::string requestedName =
      boundedText(requested.ProductName, sizeof requested.ProductName);
  // A manager that opens "the default source" may pass an identity without a name: it means
  // this source, whose identity is filled in as MSG_GET gives it, with the manager's Id.
  if (requestedName.empty()) {
    const TW_UINT32 id = requested.Id;
    fillIdentity(requested);
    requested.Id = id;
  }
  if ((requestedName.empty() || equalsIgnoringCase(requestedName, servedModelKey())) &&
      scannerPresent) {
    app.host().keepOwnIdentity(requested);
    app.session().moveTo(4);
    return TWRC_SUCCESS;
  }
  // A refused open leaves nothing behind that would make the next open fail: the library and
  // the lock it took go again.
  if (loadedHere) driver.close();
  if (alreadyOpen || problem == OSTREL_PROBLEM_BUSY) return app.session().fail(TWCC_MAXCONNECTIONS);
  return app.session().fail(problem == OSTREL_PROBLEM_ACCESS_DENIED ? TWCC_DENIED : TWCC_NODS);
}

TW_UINT16 closeSource(SourceApp& app) {
  app.driver().close();
  app.session().moveTo(3);
  return TWRC_SUCCESS;
}

}  // namespace

// MSG_GET and MSG_OPENDS need data to point at a TW_IDENTITY; closing does not touch it.
TW_UINT16 handleIdentity(SourceApp& app, TW_UINT16 msg, void* data) {
  switch (msg) {
    case MSG_GET:
      fillIdentity(*static_cast<TW_IDENTITY*>(data));
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      return openSource(app, *static_cast<TW_IDENTITY*>(data));
    default:  // MSG_CLOSEDS
      return closeSource(app);
  }
}

}  // namespace dunmere
