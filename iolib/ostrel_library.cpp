// The shared library's own translation unit. Its load and unload entry is the toolchain's
// default, which only reports success: all state belongs to the library owner
// (OstrelLibrary), created by the first export that needs it and destroyed with the module's
// static objects at unload. The exports themselves live in ostrel_core, linked in whole.
namespace ostrel {
namespace {
[[maybe_unused]] constexpr int kLibraryAnchor = 0;
}  // namespace
}  // namespace ostrel

#include "platform/system_info.h"

// The Info page of the data source shows this library file's version.
QUEN_STAMP_FILE_VERSION("1.0.0.0");
