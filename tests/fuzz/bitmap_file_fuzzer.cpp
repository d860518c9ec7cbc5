// The bitmap reader on arbitrary files: open, pixels, palette, gray test, thumbnail, copies.
#include <cstdint>
#include <vector>

#include "datasource/ui/bitmap_file.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const auto path = quen_fuzz::scratchFolder("bitmap") / "input.bmp";
  quen_fuzz::writeFile(path, data, size);
  dunmere::TBitmapFile bmp;
  // Three bytes for each pixel of a square thumbnail; a write past that lands outside the vector,
  // where a memory checker can report it.
  std::vector<uint8_t> canvas(dunmere::TBitmapFile::kThumbnailSide *
                              dunmere::TBitmapFile::kThumbnailSide * 3);
  if (!bmp.Open(path.c_str())) {
    // A thumbnail is requested even after a failed Open, which must leave the object usable.
    bmp.MakeThumbNail(nullptr, canvas.data());
    return 0;
  }
  bmp.GetXrel();
  bmp.GetYrel();
  bmp.IsUpSideDown();
  bmp.CreateLogPalette();
  bmp.IsGrayScale();
  bmp.MakeThumbNail(nullptr, canvas.data());
  if (bmp.CreateCBitmap(nullptr)) {
    bmp.MakeThumbNail(nullptr, canvas.data());
    // The copy is made once CreateCBitmap has succeeded and is destroyed before bmp, so a buffer
    // owned by both would be freed twice.
    dunmere::TBitmapFile copy(bmp);
    copy.MakeThumbNail(nullptr, canvas.data());
  }
  return 0;
}
