// Binds the few I/O library entries the tool calls directly, by name as the data source does.
#include "tools/quenscan/io_library.h"

#include <cstdint>
#include <type_traits>

#include "iolib/api/ostrel_api.h"
#include "platform/dynamic_library.h"

namespace quenscan {
namespace {
// Pointer types taken from the library's declarations, so the calls match the exports.
using HasScannerFn = decltype(&IO_HasScanner);
using NoArgFn = decltype(&IO_IsCalibrationNeeded);
using CalibrateFn = decltype(&IO_CalibrateScanner);
static_assert(std::is_same_v<decltype(&IO_Clean), NoArgFn> &&
              std::is_same_v<decltype(&IO_IsPaperOn), NoArgFn>);

template <typename Fn>
Fn bind(platform::DynamicLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(library.symbol(name));
}
}  // namespace

std::unique_ptr<IoLibrary> IoLibrary::open(const std::string& path, const std::string& modelKey,
                                           std::string& error) {
  std::unique_ptr<IoLibrary> io(new IoLibrary);
  io->library_ = platform::DynamicLibrary::load(path);
  if (!io->library_) {
    error = "cannot load the I/O library " + path + ": " + platform::DynamicLibrary::lastError();
    return nullptr;
  }
  auto hasScanner = bind<HasScannerFn>(*io->library_, "IO_HasScanner");
  if (!hasScanner) {
    error = path + " is not the scanner I/O library (no IO_HasScanner)";
    return nullptr;
  }
  io->scannerAnswers_ = hasScanner(modelKey.c_str()) == 1;
  return io;
}

IoLibrary::~IoLibrary() = default;

bool IoLibrary::calibrationNeeded() {
  auto fn = bind<NoArgFn>(*library_, "IO_IsCalibrationNeeded");
  return fn && fn() != 0;
}

bool IoLibrary::calibrate() {
  auto fn = bind<CalibrateFn>(*library_, "IO_CalibrateScanner");
  return fn && fn(0) != 0;
}

bool IoLibrary::clean() {
  auto fn = bind<NoArgFn>(*library_, "IO_Clean");
  return fn && fn() != 0;
}

int IoLibrary::paperState() {
  auto fn = bind<NoArgFn>(*library_, "IO_IsPaperOn");
  return fn ? fn() : 3;
}

}  // namespace quenscan
