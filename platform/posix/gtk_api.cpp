#include "platform/posix/gtk_api.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform::internal {
namespace {

bool variableSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The toolkit registers types and global state it never releases, so it stays mapped even when
// the module that opened it is unloaded (RTLD_NODELETE); a reload finds it initialised.
const GtkApi* loadGtk() {
  if (!displayNamed()) return nullptr;
  void* library = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) return nullptr;
  static GtkApi api;
  bool complete = true;
#define QUEN_GTK_RESOLVE(name)                                             \
  api.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  complete = complete && api.name != nullptr;
  QUEN_GTK_FUNCTIONS(QUEN_GTK_RESOLVE)
#undef QUEN_GTK_RESOLVE
  if (!complete || !api.gtk_init_check(nullptr, nullptr)) return nullptr;
  return &api;
}

}  // namespace

bool displayNamed() { return variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY"); }

const GtkApi* gtkApi() {
  static const GtkApi* const api = loadGtk();
  return api;
}

void runPendingGtkEvents(const GtkApi& gtk) {
  // Bounded: a burst of redraws cannot keep the caller here for ever.
  for (int i = 0; i < 1000 && gtk.gtk_events_pending(); ++i) gtk.gtk_main_iteration_do(FALSE);
}

}  // namespace platform::internal
