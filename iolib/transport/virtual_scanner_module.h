// The virtual scanner, a module of its own: loaded beside the I/O library only when the user
// asks for it (QUEN_VIRTUAL_SCANNER or QUEN_VIRTUAL_CONFIG set), or taken from the program
// when that links the scanner in. The shipped library never carries it.
#pragma once

#include <memory>

#include "common/virtual_module.h"
#include "platform/dynamic_library.h"

namespace ostrel {

class VirtualScannerModule {
 public:
  // The linked scanner, else the module when the environment asks for the virtual scanner;
  // nullptr when it is not asked for, or (after a message on the error stream naming the file
  // it looked for) when the module cannot be loaded.
  [[nodiscard]] static std::unique_ptr<VirtualScannerModule> openIfEnabled();

  ~VirtualScannerModule();
  VirtualScannerModule(const VirtualScannerModule&) = delete;
  VirtualScannerModule& operator=(const VirtualScannerModule&) = delete;

  [[nodiscard]] const virtual_module::Entries& entries() const { return *entries_; }

 private:
  VirtualScannerModule(std::unique_ptr<platform::DynamicLibrary> library,
                       const virtual_module::Entries* entries);
  std::unique_ptr<platform::DynamicLibrary> library_;  // empty for a linked scanner
  const virtual_module::Entries* entries_;
};

}  // namespace ostrel
