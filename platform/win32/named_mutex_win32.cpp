// The named mutex on Windows: a kernel mutex object.
#include <windows.h>

#include "platform/named_mutex.h"

namespace platform {

struct NamedMutexAccess {
  static std::unique_ptr<NamedMutex> make(HANDLE handle, bool owned) {
    std::unique_ptr<NamedMutex> mutex(new NamedMutex());
    mutex->handle_ = reinterpret_cast<intptr_t>(handle);
    mutex->owned_ = owned;
    return mutex;
  }
};

std::unique_ptr<NamedMutex> NamedMutex::create(const std::string& name, bool initiallyOwned,
                                               bool& alreadyExisted) {
  alreadyExisted = false;
  if (name.empty()) return nullptr;
  HANDLE handle = CreateMutexA(nullptr, initiallyOwned ? TRUE : FALSE, name.c_str());
  if (!handle) return nullptr;
  alreadyExisted = GetLastError() == ERROR_ALREADY_EXISTS;
  // An existing mutex is opened, not taken: the request to own it is ignored.
  return NamedMutexAccess::make(handle, initiallyOwned && !alreadyExisted);
}

NamedMutex::~NamedMutex() {
  release();
  if (handle_ != -1 && handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void NamedMutex::release() {
  if (!owned_) return;
  ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
  owned_ = false;
}

}  // namespace platform
