// Enabling and disabling the source, and the events a host passes back from its message loop.
#include <cstdio>
#include <string>

#include "datasource/scan/acquisition.h"
#include "datasource/scan/scan_error.h"
#include "datasource/twain/debug_trace.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/host_binding.h"
#include "datasource/twain/source_app.h"
#include "platform/message_box.h"
#include "platform/windows.h"

namespace dunmere {
namespace {

using namespace twain;

// Host windows of these classes only take line art.
constexpr const char* kLineArtHostClasses[] = {"PCCRPro", "ServerW32Class"};
// Window class names are read with room for 64 characters.
constexpr std::size_t kClassNameRoom = 63;

// An answer outside -2 to 1 is traced and then counts as a successful start, so enabling goes on.
int scanCodeOfStartScan(int answer) {
  switch (answer) {
    case -2:
      return kScanDeviceAbsent;
    case -1:
      return kScanPortBusy;
    case 0:
      return kScanNotReady;
    case 1:
      return kScanSucceeded;
    default:
      DebugTrace("coding error 96111312");
      return kScanSucceeded;
  }
}

// The cut to 63 characters cannot cause a false match, since both listed names are much shorter.
bool hostWantsLineArt(platform::WindowHandle window) {
  const std::string className = platform::windowClassName(window).substr(0, kClassNameRoom);
  for (const char* lineArtClass : kLineArtHostClasses) {
    if (equalsIgnoringCase(className, lineArtClass)) return true;
  }
  return false;
}

// Empties this thread's queue without waiting: each message is removed as it is read, and the loop
// ends when none is left.
void pumpMessages() {
  platform::Message message;
  while (platform::peekMessage(message, true)) {
    platform::translateMessage(message);
    platform::dispatchMessage(message);
  }
}

}  // namespace

TW_UINT16 handleEnable(SourceApp& app, TW_UINT16, void* data) {
  auto& ui = *static_cast<TW_USERINTERFACE*>(data);
  app.host().attachWindow(ui.hParent);
  if (!app.host().reachable()) {
    // The transfer-ready notice would be lost and the host would wait for it forever: refuse
    // before the scanner or the panel is touched, so the host can close the source.
    const char* text =
        "Dunmere: MSG_ENABLEDS refused: no source manager entry (DSM_Entry) and no host window "
        "to send the transfer-ready notice to";
    DebugTrace(text);
    std::fprintf(stderr, "%s\n", text);
    return app.session().fail(TWCC_BUMMER);
  }
  app.session().moveTo(5);
  ui.ModalUI = 1;

  int panel = kPanelNoInterface;
  if (ui.ShowUI != 0) {
    // The panel edits a copy, handed back whole however the panel ends, as it always was.
    quen::ScanParams params = app.scan().params();
    panel = app.dialogs().runControlPanel(app.host().window(), servedModelKey(), params);
    app.scan().replace(params);
  }
  IoLibrary& io = app.driver().io();
  int code = scanCodeOfStartScan(io.startScan());
  if (panel >= kPanelNoInterface && code == kScanSucceeded) {
    app.transfers().announcePages(io.isCapableOf(kCapabilitySheetFeeder) != 0,
                                  app.host().is("PageManager"));
    int32_t width = 0, height = 0;
    if (io.getPageDimension(app.scan().params(), width, height) == 0) code = kScanDeviceAbsent;
    if (code == kScanSucceeded) {
      applyPageSizeRule(app.scan().params(), width, height);
      app.transfers().announcePageSize(width, height);
      if (hostWantsLineArt(app.host().window())) app.scan().useLineArt();
    }
  }

  pumpMessages();

  if (panel >= kPanelNoInterface && code >= kScanSucceeded) {
    app.host().notify(MSG_XFERREADY);
    app.session().moveTo(6);
  } else {
    if (panel >= kPanelNoInterface) {
      std::string text;
      GetScanErrorCode(code, text, app.driver().settingsFile());
      platform::showMessageBox(nullptr, text, "Dunmere", platform::MessageBoxButtons::Ok,
                               platform::MessageBoxIcon::Warning);
    }
    app.host().notify(MSG_CLOSEDSREQ);
  }
  return TWRC_SUCCESS;
}

TW_UINT16 handleDisable(SourceApp& app, TW_UINT16, void* data) {
  // Ends the scan before any check, so this happens even when the call is then refused.
  app.driver().io().endScan();
  if (!app.session().isAt(5)) return app.session().fail(TWCC_SEQERROR);
  // Tested before the state changes: a refused call leaves the source enabled at 5.
  if (!data) return app.session().fail(TWCC_BADVALUE);
  app.session().moveTo(4);
  platform::setForegroundWindow(static_cast<TW_USERINTERFACE*>(data)->hParent);
  return TWRC_SUCCESS;
}

TW_UINT16 handleEvent(SourceApp&, TW_UINT16, void* data) {
  auto& event = *static_cast<TW_EVENT*>(data);
  // The host's window message; its number sits where a Windows MSG keeps it.
  const auto* message = static_cast<const platform::Message*>(event.pEvent);
  // Without a message the number is 0, which matches neither notice, so the event goes back to the
  // host as not the source's.
  const uint32_t number = message ? message->message : 0;
  if (number == MSG_XFERREADY || number == MSG_CLOSEDSREQ) {
    event.TWMessage = static_cast<TW_UINT16>(number);
    return TWRC_DSEVENT;
  }
  // Cleared so that the host does not act on a value left from an earlier event.
  event.TWMessage = MSG_NULL;
  return TWRC_NOTDSEVENT;
}

}  // namespace dunmere
