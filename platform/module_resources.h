// Pictures the driver's own module carries as resources (Windows bitmaps, icons and cursors), as
// plain pixels a native dialog's canvas can show. Windows modules carry them in their resource
// section; shared objects carry copies of the same files compiled in, which the module registers
// when it loads. Where a module carries none the pictures are empty and callers draw without
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// width x height 24-bit pixels in blue, green, red order, top row first, rows `stride` bytes
// apart (3 x width rounded up to 4).
struct ModulePicture {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bgr;
  [[nodiscard]] bool empty() const { return bgr.empty(); }
};

// A cursor's picture: width x height pixels of red, green, blue and alpha (not premultiplied),
// top row first, rows 4 x width bytes apart; the hot spot is the pixel that points.
struct ModuleCursorPicture {
  int width = 0, height = 0;
  int hotX = 0, hotY = 0;
  std::vector<uint8_t> rgba;
  [[nodiscard]] bool empty() const { return rgba.empty(); }
};

// A bitmap resource of the module that holds the platform layer.
[[nodiscard]] ModulePicture moduleBitmap(int resourceId);
// An icon resource of that module drawn at size x size pixels over a background colour.
[[nodiscard]] ModulePicture moduleIcon(int resourceId, int size, uint8_t red, uint8_t green,
                                       uint8_t blue);

enum class ModuleResourceType { kBitmap, kIcon, kCursor };

// The bytes of a resource file (.bmp, .ico, .cur) compiled into a module.
struct EmbeddedResource {
  ModuleResourceType type = ModuleResourceType::kBitmap;
  int id = 0;
  const uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// Called once by a module's static initialiser, before anything asks for a picture; the table
// must live as long as the module. A later call replaces the table.
void registerEmbeddedResources(std::span<const EmbeddedResource> resources);
// The file bytes registered for a resource; empty when there are none (always on Windows,
// whose modules keep their resources in their resource section).
[[nodiscard]] std::span<const uint8_t> embeddedResource(ModuleResourceType type, int resourceId);
// The id of the module's own icon: its icon resource with the lowest id, the one a Windows
// shell shows for a module; 0 when none is registered.
[[nodiscard]] int embeddedModuleIconId();

}  // namespace platform
