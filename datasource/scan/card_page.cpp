// Finishing the card in a page file.
#include "datasource/scan/card_page.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/card_finish.h"
#include "datasource/scan/bitmap_routines.h"
#include "platform/files.h"

namespace dunmere {
namespace {

// Loads a whole BMP page into memory, checks that its headers agree with its length, lets
// finishPage crop or straighten it, and writes the result back under the same name. The new file
// reuses the old headers and palette with only the size fields changed. All work is done on memory
// copies until the final write, so each earlier false return leaves the file untouched.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool finishesCard(const quen::ScanParams& params) {
  // trimEdge is a set of flags, so other bits in it do not matter here; deskew counts only when it
  // is exactly 1.
  return (params.trimEdge & quen::kTrimEdgeCrop) != 0 || params.deskew == 1;
}

bool finishCardInBmpFile(const std::string& fileName, const quen::ScanParams& params) {
  // Nothing requested counts as success, and the file is not even opened.
  if (!finishesCard(params)) return true;
  std::vector<uint8_t> bytes;
  {
    // The enclosing block closes the file before the rewrite at the end replaces it by name.
    auto file = platform::File::open(fileName, platform::File::Mode::ReadOnly);
    if (!file) return false;
    const int64_t length = file->length();
    // At least 54 bytes must be present, which keeps the fixed header offsets read below inside
    // the buffer.
    if (length < static_cast<int64_t>(kBmpFileHeaderSize + kBmpInfoHeaderSize)) return false;
    bytes.resize(static_cast<std::size_t>(length));
    if (file->read(bytes.data(), bytes.size()) != length) return false;
  }
  const uint8_t* info = bytes.data() + kBmpFileHeaderSize;
  const uint32_t pixelsAt = le32(bytes.data() + 10);
  const auto width = static_cast<int32_t>(le32(info + 4));
  const auto height = static_cast<int32_t>(le32(info + 8));
  const uint16_t bits = static_cast<uint16_t>(info[14] | info[15] << 8);
  // A negative height would mean top-down rows, which the row arithmetic below does not handle. A
  // depth of 4 bits is refused because no layout is chosen for it.
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 8 && bits != 24)) return false;
  const uint32_t rowBytes = bytesPerRow(bits, static_cast<uint32_t>(width));
  // The offset is tested first so that the subtraction cannot wrap, and the product is taken in 64
  // bits.
  if (pixelsAt > bytes.size() || bytes.size() - pixelsAt < uint64_t{rowBytes} * uint32_t(height)) {
    return false;
  }
  using quen::finish::Layout;
  // The page's palette has black first, so a set bit is white, as the finishing takes it.
  const Layout layout = bits == 24 ? Layout::Rgb24 : bits == 8 ? Layout::Gray8 : Layout::Bits1;
  // Bottom-up rows: the top row is the last in the file.
  const quen::finish::PageView view{
      bytes.data() + pixelsAt + std::size_t{rowBytes} * static_cast<uint32_t>(height - 1),
      -static_cast<std::ptrdiff_t>(rowBytes), static_cast<uint32_t>(width),
      static_cast<uint32_t>(height), layout};
  quen::finish::FinishOptions options;
  options.crop = (params.trimEdge & quen::kTrimEdgeCrop) != 0;
  options.deskew = params.deskew == 1;
  // Makes the finished rows padded as BMP requires, so they can be copied whole with out.stride as
  // the row size.
  options.rowAlignment = 4;
  quen::finish::FinishedPage out;
  if (!quen::finish::finishPage(view, options, out)) return false;

  std::vector<uint8_t> page(bytes.begin(), bytes.begin() + pixelsAt);  // headers and palette
  uint8_t* header = page.data() + kBmpFileHeaderSize;
  put32(header + 4, out.width);
  put32(header + 8, out.height);
  put32(header + 20, static_cast<uint32_t>(out.stride * out.height));
  page.resize(pixelsAt + out.stride * out.height);
  for (uint32_t y = 0; y < out.height; ++y) {
    // Turns the top-down result back into bottom-up order: of 3 rows, row 0 goes to position 2 and
    // row 2 to position 0.
    std::memcpy(page.data() + pixelsAt + std::size_t{out.height - 1 - y} * out.stride,
                out.pixels.data() + std::size_t{y} * out.stride, out.stride);
  }
  // Done after the resize, because the file size field must count the headers, palette and new
  // pixels together.
  put32(page.data() + 2, static_cast<uint32_t>(page.size()));
  // The scanned page stays whole until the finished one is.
  return platform::writeFileAtomically(fileName, page.data(), page.size());
}

}  // namespace dunmere
