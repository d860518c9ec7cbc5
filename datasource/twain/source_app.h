// SourceApp: the data source's one application object. It keeps the TWAIN state, the stored
// condition code, the host window and identity, the loaded I/O library with its entry table,
// the settings file, ScanParams, the process-wide transfer values and the page state of the
// memory transfer. Everything runs on the host's thread; nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/scan_params.h"
#include "common/text_compare.h"
#include "datasource/scan/acquisition.h"
#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/scan/io_library.h"
#include "datasource/twain/twain.h"
#include "platform/named_mutex.h"
#include "platform/windows.h"

namespace dunmere {

inline constexpr const char* kSettingsFileName = "Ostrel.INI";
inline constexpr const char* kHelpFileName = "Ostrel.hlp";
inline constexpr const char* kDefaultTransferFile = "TWAIN.BMP";

// Page state of the memory transfer, kept between DAT_IMAGEMEMXFER calls.
struct MemoryTransferPage {
  bool newPage = true;
  bool started = false;
  int startResult = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rowBytes = 0;
  int32_t rowsPerStrip = 0;
  int32_t rowsDone = 0;
  std::unique_ptr<ProgressReporter> progress;
  bool pageManagerToggle = true;
};

class DunmereModule;

class SourceApp {
 public:
  // The module owner's application object (DunmereModule::app()).
  static SourceApp& instance();
  // Replaces it with a fresh one, as a fresh load of the library would.
  static void recreate();

  // Made by the module owner, which outlives it; deletes the trace file.
  explicit SourceApp(DunmereModule& module);
  ~SourceApp();
  SourceApp(const SourceApp&) = delete;
  SourceApp& operator=(const SourceApp&) = delete;

  // TWAIN state and stored condition code.
  uint16_t state = 0;
  uint16_t conditionCode = twain::TWCC_SUCCESS;
  uint16_t statusData = 0;
  platform::WindowHandle hostWindow = nullptr;
  twain::TW_IDENTITY hostIdentity{};
  // Our own identity as the source manager gave it with MSG_OPENDS (its Id is the manager's).
  twain::TW_IDENTITY ownIdentity{};
  // The manager's DSM_Entry as a manager handed it with DAT_ENTRYPOINT; valid while the manager
  // keeps this library loaded, so for the life of this object.
  twain::TW_MEMREF managerEntry = nullptr;

  // Process-wide transfer values.
  int16_t pendingTransfers = -1;
  int32_t transferCount = -1;
  int16_t transferMechanism = twain::TWSX_MEMORY;
  int32_t indicators = 1;
  std::string transferFileName = kDefaultTransferFile;
  uint16_t transferFileFormat = twain::TWFF_BMP;
  int32_t announcedWidth = 0;
  int32_t announcedHeight = 0;

  // Open/close.
  IoLibrary io;
  std::unique_ptr<platform::NamedMutex> mutex;
  std::string helpFilePath;
  std::string settingsFile = kSettingsFileName;
  std::string savedSettingsFile = kSettingsFileName;
  std::string productNameText;

  quen::ScanParams params{};
  MemoryTransferPage memoryPage;

  // The host's ProductName, bounded even when the host left no terminator.
  [[nodiscard]] std::string hostProductName() const;
  // Case-insensitive comparison with the host's ProductName.
  [[nodiscard]] bool hostIs(const char* productName) const;

  // The dialogs the acquisition asks (the module's installed ones).
  [[nodiscard]] AcquisitionDialogs& dialogs();
  // Everything an acquisition needs, bound to this object.
  [[nodiscard]] AcquisitionContext acquisitionContext();

 private:
  DunmereModule& module_;
};

// Bounded copy of a fixed text field of a host structure: stops at the terminator or at the end
// of the field, whichever comes first.
[[nodiscard]] std::string boundedText(const char* field, std::size_t fieldSize);
using quen::equalsIgnoringCase;

}  // namespace dunmere
