#include "platform/posix/gtk_api.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/module_resources.h"
#include "platform/picture_files.h"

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

// The icon file decoded over black and over white: the difference gives each pixel's coverage,
// and the picture over black is already the colour premultiplied by it, as cairo stores it.
GdkPixbuf* loadModuleIcon(const GtkApi& gtk) {
  constexpr int kSize = 32;
  const std::span<const uint8_t> file =
      embeddedResource(ModuleResourceType::kIcon, embeddedModuleIconId());
  const ModulePicture black = decodeIconFile(file, kSize, 0, 0, 0);
  const ModulePicture white = decodeIconFile(file, kSize, 255, 255, 255);
  if (black.empty() || white.empty() || black.width != white.width || black.height != white.height)
    return nullptr;
  cairo_surface_t* surface =
      gtk.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, black.width, black.height);
  gtk.cairo_surface_flush(surface);
  unsigned char* data = gtk.cairo_image_surface_get_data(surface);
  const int rowBytes = gtk.cairo_image_surface_get_stride(surface);
  GdkPixbuf* icon = nullptr;
  if (data) {
    for (int y = 0; y < black.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * rowBytes);
      const std::size_t at = static_cast<std::size_t>(y) * black.stride;
      for (int x = 0; x < black.width; ++x) {
        const uint8_t* b = &black.bgr[at + static_cast<std::size_t>(x) * 3];
        const uint8_t* w = &white.bgr[at + static_cast<std::size_t>(x) * 3];
        const int spread = std::max({w[0] - b[0], w[1] - b[1], w[2] - b[2], 0});
        const auto alpha = static_cast<uint32_t>(255 - std::min(spread, 255));
        const auto part = [alpha](uint8_t c) { return std::min<uint32_t>(c, alpha); };
        row[x] = alpha << 24 | part(b[2]) << 16 | part(b[1]) << 8 | part(b[0]);
      }
    }
    gtk.cairo_surface_mark_dirty(surface);
    icon = gtk.gdk_pixbuf_get_from_surface(surface, 0, 0, black.width, black.height);
  }
  gtk.cairo_surface_destroy(surface);
  return icon;
}

}  // namespace

void setModuleWindowIcon(const GtkApi& gtk, GtkWindow* window) {
  // Made once and kept: every window of the process shows the same picture.
  static GdkPixbuf* const icon = loadModuleIcon(gtk);
  if (icon && window) gtk.gtk_window_set_icon(window, icon);
}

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
