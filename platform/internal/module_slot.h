// Process-wide objects of a module (shared library or program) that are created on first use
// and released when the module is unloaded, so that a host loading and unloading the library
// many times leaves nothing behind. Other static objects may still reach the slot while the
// module's statics are destroyed: the slot's own state is trivially destructible and stays
// valid, and after the release `get` answers nullptr instead of a destroyed object.
#pragma once

#include <mutex>

namespace platform::internal {

template <typename T>
class ModuleSlot {
 public:
  constexpr ModuleSlot() = default;

  // The object, created on the first call; nullptr once the module is being unloaded.
  T* get() {
    if (released_) return nullptr;
    std::call_once(created_, [this] { object_ = new T(); });
    return released_ ? nullptr : object_;
  }

  void release() {
    released_ = true;
    delete object_;
    object_ = nullptr;
  }

 private:
  std::once_flag created_;
  T* object_ = nullptr;
  bool released_ = false;
};

// Releases a slot when the module's static objects are destroyed. Define it at namespace scope
// beside the slot: it is constructed at load, so it is destroyed after every object created
// later (function-local statics, exit handlers registered by the running program).
template <typename T>
class ModuleSlotRelease {
 public:
  explicit ModuleSlotRelease(ModuleSlot<T>& slot) : slot_(slot) {}
  ~ModuleSlotRelease() { slot_.release(); }
  ModuleSlotRelease(const ModuleSlotRelease&) = delete;
  ModuleSlotRelease& operator=(const ModuleSlotRelease&) = delete;

 private:
  ModuleSlot<T>& slot_;
};

}  // namespace platform::internal
