// The two ways to the data source: loaded by the tool itself, or through a source manager.
#include "tools/quenscan/source_connection.h"

#include <cstring>

#include "common/twain.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/windows.h"

using namespace twain;

namespace {

// What the source told the tool through the tool's own source-manager entry.
struct DirectNotices {
  bool transferReady = false;
  bool closeRequested = false;
};
DirectNotices directNotices;

}  // namespace

// The tool's own DSM_Entry must be visible in the process for the source to find it.
#if defined(_WIN32)
#define QUENSCAN_EXPORT __declspec(dllexport)
#else
#define QUENSCAN_EXPORT __attribute__((visibility("default")))
#endif

// When the tool plays the source manager, the source finds this entry in the process and
// announces MSG_XFERREADY and MSG_CLOSEDSREQ through it.
extern "C" QUENSCAN_EXPORT TW_UINT16 TWAIN_CALL DSM_Entry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32 dg,
                                                          TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
  if (dg == DG_CONTROL && dat == DAT_NULL) {
    if (msg == MSG_XFERREADY) directNotices.transferReady = true;
    if (msg == MSG_CLOSEDSREQ) directNotices.closeRequested = true;
    return TWRC_SUCCESS;
  }
  return TWRC_FAILURE;
}

namespace quenscan {
namespace {

// Values the host needs beyond what the interface header names.
constexpr TW_UINT16 kMsgGetFirst = 0x4;
constexpr TW_UINT16 kMsgGetNext = 0x5;
constexpr TW_UINT16 kMsgOpenDsm = 0x301;
constexpr TW_UINT16 kMsgCloseDsm = 0x302;
constexpr const char* kOurManufacturer = "Orrin Inc.";
// A source manager lists a handful of sources; a manager that never ends its list cannot keep
// the tool in the loop.
constexpr int kMaxListedSources = 64;

using DsEntry = TW_UINT16(TWAIN_CALL*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);
using DsmEntry = TW_UINT16(TWAIN_CALL*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16,
                                        TW_MEMREF);

TW_IDENTITY applicationIdentity() {
  TW_IDENTITY app;
  std::memset(&app, 0, sizeof app);
  app.Version.MajorNum = 1;
  app.Version.Language = TWLG_USA;
  app.Version.Country = TWCY_USA;
  std::strncpy(app.Version.Info, "quenscan " QUENSCAN_VERSION, sizeof app.Version.Info - 1);
  app.ProtocolMajor = 1;
  app.ProtocolMinor = 9;
  app.SupportedGroups = DG_CONTROL | DG_IMAGE;
  std::strncpy(app.Manufacturer, "Quen driver project", sizeof app.Manufacturer - 1);
  std::strncpy(app.ProductFamily, "Tools", sizeof app.ProductFamily - 1);
  std::strncpy(app.ProductName, "quenscan", sizeof app.ProductName - 1);
  return app;
}

// A host identity's text field, which a source may fill to the last byte.
std::string fieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Hands every window event to the source until it announces something or the time is up. The
// event block is laid out as a Windows MSG: the message fields first, then time and position.
struct WindowEvent {
  platform::Message message;
  uint32_t time = 0;
  int32_t x = 0, y = 0;
  uint32_t reserved = 0;
};

template <typename Call>
TW_UINT16 pumpUntilNotice(Call&& processEvent, unsigned timeoutMs) {
  const uint64_t deadline = platform::monotonicMilliseconds() + timeoutMs;
  for (;;) {
    const uint64_t now = platform::monotonicMilliseconds();
    if (now >= deadline) return MSG_NULL;
    WindowEvent event{};
    if (!platform::waitMessage(event.message, static_cast<uint32_t>(deadline - now))) {
      return MSG_NULL;
    }
    TW_EVENT twainEvent{};
    twainEvent.pEvent = &event;
    twainEvent.TWMessage = MSG_NULL;
    if (processEvent(twainEvent) == TWRC_DSEVENT) {
      if (twainEvent.TWMessage == MSG_XFERREADY || twainEvent.TWMessage == MSG_CLOSEDSREQ) {
        return twainEvent.TWMessage;
      }
      continue;
    }
    platform::translateMessage(event.message);
    platform::dispatchMessage(event.message);
  }
}

class DirectConnection : public SourceConnection {
 public:
  DirectConnection(std::unique_ptr<platform::DynamicLibrary> library, DsEntry entry)
      : library_(std::move(library)), entry_(entry), app_(applicationIdentity()) {
    app_.Id = 1;
  }

  OpenResult open(std::string& error, TW_UINT16& condition) override {
    directNotices = {};
    // As a source manager does: ask the source for its identity, give it an Id, open it.
    std::memset(&source_, 0, sizeof source_);
    call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &source_);
    source_.Id = 2;
    if (call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_) != TWRC_SUCCESS) {
      condition = conditionCode();
      error = "the data source did not open";
      return OpenResult::SourceRefused;
    }
    opened_ = true;
    return OpenResult::Opened;
  }

  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) override {
    return entry_(&app_, dg, dat, msg, data);
  }

  TW_UINT16 waitForNotice(unsigned timeoutMs) override {
    if (directNotices.transferReady) return MSG_XFERREADY;
    if (directNotices.closeRequested) return MSG_CLOSEDSREQ;
    // Where the source cannot see the tool's entry (Windows looks for it in "twain_32.dll"),
    // it posts its notice to the host's queue instead.
    return pumpUntilNotice(
        [&](TW_EVENT& event) { return call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event); },
        timeoutMs);
  }

  void close() override {
    if (!opened_) return;
    call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
    opened_ = false;
  }

  ~DirectConnection() override { close(); }

 private:
  std::unique_ptr<platform::DynamicLibrary> library_;
  DsEntry entry_;
  TW_IDENTITY app_;
  TW_IDENTITY source_{};
  bool opened_ = false;
};

class ManagerConnection : public SourceConnection {
 public:
  ManagerConnection(std::unique_ptr<platform::DynamicLibrary> library, DsmEntry entry,
                    std::string productName)
      : library_(std::move(library)),
        entry_(entry),
        productName_(std::move(productName)),
        app_(applicationIdentity()) {}

  OpenResult open(std::string& error, TW_UINT16& condition) override {
    // The manager wants a window of the application's; a message-only one serves.
    window_ = platform::createMessageWindow(
        "quenscan",
        [](platform::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    if (!window_) {
      error = "cannot create the window the source manager needs";
      return OpenResult::ManagerFailed;
    }
    if (manager(DG_CONTROL, DAT_PARENT, kMsgOpenDsm, &window_) != TWRC_SUCCESS) {
      error = "the source manager did not open";
      return OpenResult::ManagerFailed;
    }
    managerOpen_ = true;
    if (!findSource()) {
      error = productName_.empty()
                  ? "the source manager lists no data source of this driver: is it installed?"
                  : "the source manager lists no data source named \"" + productName_ + "\"";
      return OpenResult::SourceNotFound;
    }
    if (manager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_) != TWRC_SUCCESS) {
      condition = managerCondition();
      error = "the data source did not open";
      return OpenResult::SourceRefused;
    }
    sourceOpen_ = true;
    return OpenResult::Opened;
  }

  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) override {
    return entry_(&app_, &source_, dg, dat, msg, data);
  }

  TW_UINT16 waitForNotice(unsigned timeoutMs) override {
    return pumpUntilNotice(
        [&](TW_EVENT& event) { return call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event); },
        timeoutMs);
  }

  void close() override {
    if (sourceOpen_) manager(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
    sourceOpen_ = false;
    if (managerOpen_) manager(DG_CONTROL, DAT_PARENT, kMsgCloseDsm, &window_);
    managerOpen_ = false;
    if (window_) platform::destroyWindow(window_);
    window_ = nullptr;
  }

  ~ManagerConnection() override { close(); }

 private:
  TW_UINT16 manager(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return entry_(&app_, nullptr, dg, dat, msg, data);
  }

  TW_UINT16 managerCondition() {
    TW_STATUS status{};
    manager(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }

  bool findSource() {
    TW_IDENTITY listed;
    std::memset(&listed, 0, sizeof listed);
    TW_UINT16 rc = manager(DG_CONTROL, DAT_IDENTITY, kMsgGetFirst, &listed);
    // The list ends with TWRC_ENDOFLIST (or a failure).
    for (int n = 0; rc == TWRC_SUCCESS && n < kMaxListedSources; ++n) {
      const bool wanted =
          productName_.empty()
              ? fieldText(listed.Manufacturer, sizeof listed.Manufacturer) == kOurManufacturer
              : fieldText(listed.ProductName, sizeof listed.ProductName) == productName_;
      if (wanted) {
        source_ = listed;
        return true;
      }
      std::memset(&listed, 0, sizeof listed);
      rc = manager(DG_CONTROL, DAT_IDENTITY, kMsgGetNext, &listed);
    }
    return false;
  }

  std::unique_ptr<platform::DynamicLibrary> library_;
  DsmEntry entry_;
  std::string productName_;
  TW_IDENTITY app_;
  TW_IDENTITY source_{};
  platform::WindowHandle window_ = nullptr;
  bool managerOpen_ = false;
  bool sourceOpen_ = false;
};

}  // namespace

TW_UINT16 SourceConnection::conditionCode() {
  TW_STATUS status{};
  call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  return status.ConditionCode;
}

std::unique_ptr<SourceConnection> connectDirectly(const std::string& sourcePath,
                                                  std::string& error) {
  auto library = platform::DynamicLibrary::load(sourcePath);
  if (!library) {
    error =
        "cannot load the data source " + sourcePath + ": " + platform::DynamicLibrary::lastError();
    return nullptr;
  }
  auto entry = reinterpret_cast<DsEntry>(library->symbol("DS_Entry"));
  if (!entry) {
    error = sourcePath + " exports no DS_Entry";
    return nullptr;
  }
  return std::make_unique<DirectConnection>(std::move(library), entry);
}

std::unique_ptr<SourceConnection> connectThroughManager(const std::string& managerPath,
                                                        const std::string& productName,
                                                        std::string& error) {
  auto library = platform::DynamicLibrary::load(managerPath);
  if (!library) {
    error = "cannot load the source manager " + managerPath + ": " +
            platform::DynamicLibrary::lastError();
    return nullptr;
  }
  auto entry = reinterpret_cast<DsmEntry>(library->symbol("DSM_Entry"));
  if (!entry) {
    error = managerPath + " exports no DSM_Entry";
    return nullptr;
  }
  return std::make_unique<ManagerConnection>(std::move(library), entry, productName);
}

}  // namespace quenscan
