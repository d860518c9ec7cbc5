// Finding and loading the virtual scanner module.
#include "iolib/transport/virtual_scanner_module.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/paths.h"

namespace ostrel {
namespace {

// An address inside this library, to find its folder by.
constexpr char kInThisLibrary = 0;

// A variable that is set but empty counts as not set, so QUEN_VIRTUAL_CONFIG= alone asks for
// nothing.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

// The entries are borrowed and never freed here. For a loaded module they come from the library,
// so one object keeps both together.
VirtualScannerModule::VirtualScannerModule(std::unique_ptr<platform::DynamicLibrary> library,
                                           const virtual_module::Entries* entries)
    : library_(std::move(library)), entries_(entries) {}

// The module's objects are gone with the module.
VirtualScannerModule::~VirtualScannerModule() = default;

std::unique_ptr<VirtualScannerModule> VirtualScannerModule::openIfEnabled() {
  // A linked scanner wins before the environment is looked at, so the variables neither enable nor
  // disable it and no file is loaded.
  if (virtual_module::OpenFunction open = virtual_module::linkedOpen.load()) {
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<VirtualScannerModule>(
        new VirtualScannerModule(nullptr, open(platform::clockState())));
  }
  if (!isSet("QUEN_VIRTUAL_SCANNER") && !isSet("QUEN_VIRTUAL_CONFIG")) return nullptr;
  // Beside this library, never on a search path: the module is the driver's own.
  const std::string path =
      platform::joinPath(platform::moduleDirectory(&kInThisLibrary), virtual_module::kFileName);
  std::unique_ptr<platform::DynamicLibrary> library = platform::DynamicLibrary::load(path);
  // A failed load and a missing entry both end as a null function, so one test below covers them;
  // whether library is null then tells which message applies.
  auto open = library ? reinterpret_cast<virtual_module::OpenFunction>(
                            library->symbol(virtual_module::kEntryName))
                      : nullptr;
  if (!open) {
    const std::string why = library ? "it has no entry " + std::string(virtual_module::kEntryName)
                                    : platform::DynamicLibrary::lastError();
    std::fprintf(stderr,
                 "The virtual scanner was asked for (QUEN_VIRTUAL_SCANNER or QUEN_VIRTUAL_CONFIG), "
                 "but its module %s cannot be loaded: %s. Install the virtual scanner module "
                 "beside the I/O library, or unset these variables.\n",
                 path.c_str(), why.c_str());
    return nullptr;
  }
  // The module gets this library's clock state, so sleeps skipped on either side move the same
  // time.
  const virtual_module::Entries* entries = open(platform::clockState());
  return std::unique_ptr<VirtualScannerModule>(
      new VirtualScannerModule(std::move(library), entries));
}

}  // namespace ostrel
