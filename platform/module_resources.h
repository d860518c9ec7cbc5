// Pictures the driver's own module carries as resources (Windows bitmaps and icons), as plain
// pixels a native dialog's canvas can show. Where modules carry no resources the pictures are
// empty and callers draw without them.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// width x height 24-bit pixels in blue, green, red order, top row first, rows `stride` bytes
// apart (3 x width rounded up to 4).
struct ModulePicture {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bgr;
  [[nodiscard]] bool empty() const { return bgr.empty(); }
};

// A bitmap resource of the module that holds the platform layer.
[[nodiscard]] ModulePicture moduleBitmap(int resourceId);
// An icon resource of that module drawn at size x size pixels over a background colour.
[[nodiscard]] ModulePicture moduleIcon(int resourceId, int size, uint8_t red, uint8_t green,
                                       uint8_t blue);

}  // namespace platform
