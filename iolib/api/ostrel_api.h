// The library's side of the flat I/O interface: the C declarations it implements, the typed
// settings record they carry, and the exported placeholder class.
#pragma once

#include "common/ostrel.h"
#include "common/scan_params.h"

// Placeholder class: empty; construction leaves the object as it is, assignment copies nothing.
class OSTREL_EXPORT CQuenUSBDll {
 public:
  CQuenUSBDll();
  CQuenUSBDll& operator=(const CQuenUSBDll& other);
};
