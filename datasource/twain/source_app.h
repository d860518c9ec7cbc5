// SourceApp: the data source's one application object, made and owned by the module owner and
// handed to every triplet handler. Its state is kept in parts, each with the operations that
// keep its rules: the TWAIN session, the host binding, the transfer setup, the opened driver,
// the scan settings and the page of a memory transfer. Everything runs on the host's thread;
// nothing here is locked.
#pragma once

#include "common/text_compare.h"
#include "datasource/scan/acquisition.h"
#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/twain/host_binding.h"
#include "datasource/twain/memory_page.h"
#include "datasource/twain/opened_driver.h"
#include "datasource/twain/scan_settings.h"
#include "datasource/twain/transfer_setup.h"
#include "datasource/twain/twain_session.h"

namespace dunmere {

class DunmereModule;

class SourceApp {
 public:
  // Made by the module owner, which outlives it; deletes the trace file.
  explicit SourceApp(DunmereModule& module);
  ~SourceApp();
  SourceApp(const SourceApp&) = delete;
  SourceApp& operator=(const SourceApp&) = delete;

  [[nodiscard]] TwainSession& session() { return session_; }
  [[nodiscard]] const TwainSession& session() const { return session_; }
  [[nodiscard]] HostBinding& host() { return host_; }
  [[nodiscard]] const HostBinding& host() const { return host_; }
  [[nodiscard]] TransferSetup& transfers() { return transfers_; }
  [[nodiscard]] const TransferSetup& transfers() const { return transfers_; }
  [[nodiscard]] OpenedDriver& driver() { return driver_; }
  [[nodiscard]] const OpenedDriver& driver() const { return driver_; }
  [[nodiscard]] ScanSettings& scan() { return scan_; }
  [[nodiscard]] const ScanSettings& scan() const { return scan_; }
  [[nodiscard]] MemoryPage& memoryPage() { return memoryPage_; }

  // The dialogs the acquisition asks (the module's installed ones).
  [[nodiscard]] AcquisitionDialogs& dialogs();
  // Everything an acquisition needs, bound to this object.
  [[nodiscard]] AcquisitionContext acquisitionContext();

 private:
  DunmereModule& module_;
  TwainSession session_;
  HostBinding host_;
  TransferSetup transfers_;
  OpenedDriver driver_;
  ScanSettings scan_;
  // Last: its progress dialog goes before the library it reports on.
  MemoryPage memoryPage_;
};

using quen::equalsIgnoringCase;

}  // namespace dunmere
