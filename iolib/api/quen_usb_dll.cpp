// The placeholder class the library exports; nothing uses it.
#include <cstring>

#include "iolib/api/ostrel_api.h"

CQuenUSBDll::CQuenUSBDll() = default;

CQuenUSBDll& CQuenUSBDll::operator=(const CQuenUSBDll& other) {
  // The object is one byte; assignment copies it.
  std::memmove(static_cast<void*>(this), static_cast<const void*>(&other), 1);
  return *this;
}
