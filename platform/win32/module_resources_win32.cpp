// Bitmap and icon resources of the module that holds this code, read back as 24-bit pixels
// through a top-down DIB section.
#include <windows.h>

#include <cstring>

#include "platform/module_resources.h"

namespace platform {
namespace {

// Loads a bitmap or an icon from this module's resources and hands it back as plain pixel rows.
// moduleBitmap and moduleIcon both draw into a PixelSurface, which lets GDI convert to 24 bits,
// and take() copies the rows out before the surface is destroyed. A default picture is the answer
// when the resource or the surface cannot be had. Resources are looked up by the address of this
// function, so they are found in a DLL too.
HMODULE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

// A memory DC with a width x height 24-bit top-down DIB section selected; everything drawn into
// it is copied out by take().
class PixelSurface {
 public:
  PixelSurface(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, so take() can copy without turning the
    // rows over.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_) bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) previous_ = SelectObject(dc_, bitmap_);
  }
  ~PixelSurface() {
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    if (previous_) SelectObject(dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  PixelSurface(const PixelSurface&) = delete;
  PixelSurface& operator=(const PixelSurface&) = delete;

  // Null also when just the DIB section is missing, so callers test this one value before drawing.
  [[nodiscard]] HDC dc() const { return bits_ ? dc_ : nullptr; }

  ModulePicture take() const {
    ModulePicture picture;
    if (!bits_) return picture;
    // GDI batches drawing calls; without the flush the memory could lack the last ones.
    GdiFlush();
    picture.width = width_;
    picture.height = height_;
    // Rows are rounded up to 4 bytes as in the DIB itself: width 5 gives 15 bytes and a stride of
    // 16, width 4 stays at 12.
    picture.stride = (width_ * 3 + 3) & ~3;
    picture.bgr.resize(static_cast<std::size_t>(picture.stride) * height_);
    std::memcpy(picture.bgr.data(), bits_, picture.bgr.size());
    return picture;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace

ModulePicture moduleBitmap(int resourceId) {
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(thisModule(), MAKEINTRESOURCEW(resourceId),
                                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return {};
  ModulePicture picture;
  BITMAP facts{};
  if (GetObjectW(bitmap, sizeof facts, &facts) && facts.bmWidth > 0 && facts.bmHeight > 0) {
    PixelSurface surface(facts.bmWidth, facts.bmHeight);
    HDC source = CreateCompatibleDC(nullptr);
    if (surface.dc() && source) {
      const HGDIOBJ previous = SelectObject(source, bitmap);
      BitBlt(surface.dc(), 0, 0, facts.bmWidth, facts.bmHeight, source, 0, 0, SRCCOPY);
      SelectObject(source, previous);
      picture = surface.take();
    }
    if (source) DeleteDC(source);
  }
  DeleteObject(bitmap);
  return picture;
}

ModulePicture moduleIcon(int resourceId, int size, uint8_t red, uint8_t green, uint8_t blue) {
  if (size <= 0) return {};
  HICON icon = static_cast<HICON>(
      LoadImageW(thisModule(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, size, size, 0));
  if (!icon) return {};
  ModulePicture picture;
  PixelSurface surface(size, size);
  if (surface.dc()) {
    HBRUSH background = CreateSolidBrush(RGB(red, green, blue));
    RECT all{0, 0, size, size};
    // The result carries no transparency, so the icon is drawn over the caller's colour, which
    // shows wherever the icon is clear.
    FillRect(surface.dc(), &all, background);
    DeleteObject(background);
    DrawIconEx(surface.dc(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    picture = surface.take();
  }
  DestroyIcon(icon);
  return picture;
}

}  // namespace platform
