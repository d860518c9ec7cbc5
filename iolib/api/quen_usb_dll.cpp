// The placeholder class the library exports; nothing uses it. Both members are defined here,
// out of line, so that the library exports them.
#include "iolib/api/ostrel_api.h"

CQuenUSBDll::CQuenUSBDll() = default;

CQuenUSBDll& CQuenUSBDll::operator=(const CQuenUSBDll& other) = default;
