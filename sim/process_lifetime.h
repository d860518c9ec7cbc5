// Objects of the virtual device that live until the process ends, on purpose: drivers still
// use the device while their own static objects are destroyed at exit. When the library that
// holds them is unloaded the memory stays behind; the leak checker is told that this is meant.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUEN_SIM_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUEN_SIM_LEAK_CHECKER 1
#endif

#if QUEN_SIM_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace sim {

template <typename T>
T* keepForProcess(T* object) {
#if QUEN_SIM_LEAK_CHECKER
  __lsan_ignore_object(object);
#endif
  return object;
}

}  // namespace sim
