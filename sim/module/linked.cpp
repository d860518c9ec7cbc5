// Linked into a program (or a test's own I/O library) that carries the virtual scanner itself:
// the I/O library code in the same program then uses it without loading the module.
#include "sim/module_entry.h"

namespace {

[[maybe_unused]] const bool linked = (virtual_module::linkedOpen = &sim::openModule, true);

}  // namespace
