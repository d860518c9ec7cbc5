// Who the source serves and how notices reach it: the host's identity and window, the identity
// the source manager gave this source, and the manager's entry point. Window messages go to the
// host window (or, before the host gave one, to the calling thread's queue). A transfer-ready or
// close-request notice goes through the source manager's DSM_Entry when the source can find one
// (the way of source managers without window messages), else as a window message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/twain.h"
#include "datasource/twain/dunmere_export.h"
#include "datasource/twain/host_memory.h"
#include "platform/windows.h"

namespace dunmere {

// The nudge a host window gets after most triplets: a key-down message, wParam 0x30, lParam 2.
inline constexpr uint32_t kNudgeMessage = 0x0100;
inline constexpr uintptr_t kNudgeWParam = 0x30;
inline constexpr intptr_t kNudgeLParam = 2;

using DsmEntryFunction = twain::TW_UINT16(TWAIN_CALL*)(twain::TW_IDENTITY* origin,
                                                       twain::TW_IDENTITY* destination,
                                                       twain::TW_UINT32 dg, twain::TW_UINT16 dat,
                                                       twain::TW_UINT16 msg, twain::TW_MEMREF data);

class HostBinding {
 public:
  // The origin of MSG_OPENDS; a host that gave none is one without a name.
  void rememberHost(const twain::TW_IDENTITY* origin);
  // Our own identity as the source manager gave it with MSG_OPENDS (its Id is the manager's).
  void keepOwnIdentity(const twain::TW_IDENTITY& identity) { ownIdentity_ = identity; }
  // The manager's DSM_Entry as a manager handed it with DAT_ENTRYPOINT; valid while the manager
  // keeps this library loaded, so for the life of this object.
  void keepManagerEntry(twain::TW_MEMREF entry) { managerEntry_ = entry; }
  // Where the memory handed to the host comes from: the manager's functions once it gave them.
  [[nodiscard]] HostMemory& memory() { return memory_; }
  [[nodiscard]] const HostMemory& memory() const { return memory_; }
  // The parent window the host gave with MSG_ENABLEDS.
  void attachWindow(platform::WindowHandle window) { window_ = window; }

  [[nodiscard]] platform::WindowHandle window() const { return window_; }
  // Keeps the user out of the host window while a page is read, when the host gave one.
  void enableWindow(bool enabled) const;

  // The host's ProductName, bounded even when the host left no terminator.
  [[nodiscard]] std::string productName() const;
  // Case-insensitive comparison with the host's ProductName: some hosts need their own ways.
  [[nodiscard]] bool is(const char* productName) const;
  // A host of protocol 1.8 or later, which introduced the condition codes of device faults
  // (a jam, a second sheet, a device gone away) and of an unsupported capability: an older host
  // knows only the general ones.
  [[nodiscard]] bool knowsDeviceConditions() const {
    return hostIdentity_.ProtocolMajor > 1 ||
           (hostIdentity_.ProtocolMajor == 1 && hostIdentity_.ProtocolMinor >= 8);
  }

  void postNudge() const;
  // MSG_XFERREADY or MSG_CLOSEDSREQ.
  void notify(twain::TW_UINT16 message);
  // The source manager's entry: the one the manager handed over, else one exported to the whole
  // process, else the one of a manager library that is loaded but keeps its symbols to itself.
  // nullptr when there is none.
  [[nodiscard]] DsmEntryFunction managerEntry() const;
  // Whether a notice can reach the host at all: through the manager's entry, to a live host
  // window, or to a thread queue that the host reads.
  [[nodiscard]] bool reachable() const;

 private:
  platform::WindowHandle window_ = nullptr;
  twain::TW_IDENTITY hostIdentity_{};
  twain::TW_IDENTITY ownIdentity_{};
  twain::TW_MEMREF managerEntry_ = nullptr;
  HostMemory memory_;
};

// Bounded copy of a fixed text field of a host structure: stops at the terminator or at the end
// of the field, whichever comes first.
[[nodiscard]] std::string boundedText(const char* field, std::size_t fieldSize);

}  // namespace dunmere
