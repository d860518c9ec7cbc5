// Reading, checking and thumbnailing of device-independent bitmap files.
#include "datasource/ui/bitmap_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "datasource/ui/canvas.h"
#include "platform/files.h"

namespace dunmere {
namespace {

// Opens a bitmap by loading its headers into one fixed 1064-byte block, which the header and
// colour table pointers then share, and turning a core header into the 40-byte form in place.
// Pixels come in a second step: CreateCBitmap reopens the file by the stored name and fills a
// section that bits_ points into. The palette and the thumbnail are derived from that block and
// section, so Open must succeed before either shows content, and the thumbnail also needs
// CreateCBitmap. errorCode_ is the gate between the steps: while it is not kOk, no section or
// palette is made and a thumbnail is an empty frame.
constexpr uint16_t kTypeBitmap = 0x4D42;  // "BM"
constexpr uint16_t kTypeAlternate = 0x4843;
constexpr std::size_t kReadPiece = 409600;
constexpr int kThumbnailInner = 88;

template <typename T>
T readLe(const uint8_t* p) {
  // Copying the bytes avoids a misaligned read, as p may point anywhere in a buffer. The value
  // comes out in the machine's own byte order.
  T value{};
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

BitmapSection::BitmapSection(const BitmapInfoHeader& header, int64_t imageSize)
    : header_(header), imageSize_(imageSize) {
  // The trailing parentheses zero the pixels, so whatever a short file read does not reach stays
  // 0. A failed allocation gives null instead of throwing.
  if (imageSize_ > 0)
    bits_.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(imageSize_)]());
  // Keeps imageSize() equal to the bytes really held, so a copy or loop bounded by it touches
  // nothing when there are no pixels.
  if (!bits_) imageSize_ = 0;
}

BitmapSection::~BitmapSection() = default;

LockedGlobalBlock::LockedGlobalBlock(uint32_t flags, std::size_t bytes)
    : handle_(platform::globalAlloc(flags, bytes)) {
  data_ = static_cast<uint8_t*>(platform::globalLock(handle_));
  // A block that was allocated but could not be locked is freed here, so the object is either
  // fully usable or empty.
  if (!data_) reset();
}

// Emptying the source leaves a single owner; otherwise both destructors would free the same
// handle.
LockedGlobalBlock::LockedGlobalBlock(LockedGlobalBlock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), data_(std::exchange(other.data_, nullptr)) {}

LockedGlobalBlock& LockedGlobalBlock::operator=(LockedGlobalBlock&& other) noexcept {
  if (this != &other) {
    // The block held so far is released before its handle is overwritten, or it would leak.
    // Without the self check this would free the very block being moved.
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

void LockedGlobalBlock::reset() {
  if (handle_) {
    // The unlock comes before the free, and only for a block whose lock succeeded. Clearing both
    // members afterwards makes a second reset harmless.
    if (data_) platform::globalUnlock(handle_);
    platform::globalFree(handle_);
  }
  handle_ = nullptr;
  data_ = nullptr;
}

TBitmapFile::TBitmapFile() = default;

TBitmapFile::TBitmapFile(const TBitmapFile& other) { copyFrom(other); }

TBitmapFile& TBitmapFile::operator=(const TBitmapFile& other) {
  if (this != &other) {
    // copyFrom fills only the blocks the other object has, so everything held here must go first.
    // Otherwise an old palette or section would survive next to the new headers.
    releaseBitmap();
    releaseInfoBlock();
    paletteBlock_.reset();
    palette_ = nullptr;
    copyFrom(other);
  }
  return *this;
}

// A copy owns copies of every block, so either object may be destroyed first.
void TBitmapFile::copyFrom(const TBitmapFile& other) {
  fileHeader_ = other.fileHeader_;
  errorCode_ = other.errorCode_;
  coreConverted_ = other.coreConverted_;
  // The name is needed as well as the headers, because a copy that later builds its section
  // reopens the file by it.
  std::memcpy(fileName_, other.fileName_, sizeof fileName_);
  if (other.infoBlock_) {
    infoBlock_ =
        LockedGlobalBlock(platform::kGlobalFixed | platform::kGlobalZeroInit, kInfoBlockSize);
    if (infoBlock_) {
      uint8_t* block = infoBlock_.data();
      std::memcpy(block, other.infoBlock_.data(), kInfoBlockSize);
      // The pointers are set into this object's own block. Taking over the other's pointers would
      // leave them dangling once that object is destroyed.
      bitmapInfo_ = infoHeader_ = reinterpret_cast<BitmapInfoHeader*>(block);
      colorTable_ = reinterpret_cast<RgbQuad*>(block + sizeof(BitmapInfoHeader));
    } else {
      // Replaces the error code copied above, so the copy refuses to build a section or palette
      // without headers.
      errorCode_ = kNoMemory;
    }
  }
  if (other.paletteBlock_) {
    const std::size_t bytes = other.paletteBlock_.size();
    paletteBlock_ = LockedGlobalBlock(platform::kGlobalFixed, bytes);
    if (paletteBlock_) {
      palette_ = reinterpret_cast<LogPalette*>(paletteBlock_.data());
      std::memcpy(palette_, other.palette_, bytes);
    }
  }
  if (other.bitmap_) {
    bitmap_.reset(new (std::nothrow)
                      BitmapSection(other.bitmap_->header(), other.bitmap_->imageSize()));
    // Either allocation can fail, and then the copy has headers but no pixels and bits_ is null.
    if (bitmap_ && bitmap_->bits())
      std::memcpy(bitmap_->bits(), other.bitmap_->bits(),
                  static_cast<std::size_t>(bitmap_->imageSize()));
    bits_ = bitmap_ ? bitmap_->bits() : nullptr;
  }
}

TBitmapFile::~TBitmapFile() = default;

void* TBitmapFile::operator new(std::size_t bytes) {
  // The handle is kept in front of the object so that delete can find it again.
  constexpr std::size_t kPrefix = alignof(std::max_align_t);
  // Movable memory is identified by its handle, not its address, and the lock keeps the address
  // valid for the object's lifetime. The prefix is a whole maximum alignment long, so the object
  // behind it is aligned as well as the block itself.
  platform::GlobalHandle handle =
      platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit, bytes + kPrefix);
  if (!handle) throw std::bad_alloc();
  auto* block = static_cast<uint8_t*>(platform::globalLock(handle));
  std::memcpy(block, &handle, sizeof handle);
  return block + kPrefix;
}

void TBitmapFile::operator delete(void* object) {
  if (!object) return;
  constexpr std::size_t kPrefix = alignof(std::max_align_t);
  auto* block = static_cast<uint8_t*>(object) - kPrefix;
  platform::GlobalHandle handle = nullptr;
  // The handle is copied out before the unlock and free, since it is stored inside the block they
  // give up.
  std::memcpy(&handle, block, sizeof handle);
  platform::globalUnlock(handle);
  platform::globalFree(handle);
}

void TBitmapFile::releaseInfoBlock() {
  infoBlock_.reset();
  // These pointers lead into the block just freed, so they are cleared together with it. Other
  // methods test them for null to learn whether there are headers.
  bitmapInfo_ = infoHeader_ = nullptr;
  colorTable_ = nullptr;
}

void TBitmapFile::releaseBitmap() {
  bitmap_.reset();
  bits_ = nullptr;
}

// Answers 0 so that Open can record the reason and leave in one statement.
int TBitmapFile::fail(int code) {
  errorCode_ = code;
  return 0;
}

int TBitmapFile::Open(const char* name, unsigned /*openFlags*/, FileException* exception) {
  std::memset(fileName_, 0, sizeof fileName_);
  // The buffer was zeroed and its last byte is never written, so the name is always terminated. A
  // name of more than 259 characters is cut.
  if (name) std::strncpy(fileName_, name, sizeof fileName_ - 1);
  // Only reading is offered: the class never writes a file.
  auto file = platform::File::open(fileName_, platform::File::Mode::ReadOnly);
  if (!file) {
    // The cause is 1 when the file exists but cannot be opened and 2 when it is absent. Later
    // failures are reported through the error code alone.
    if (exception) exception->cause = platform::fileExists(fileName_) ? 1 : 2;
    return fail(kCannotOpen);
  }
  uint8_t raw[sizeof(BitmapFileHeader)];
  if (file->read(raw, sizeof raw) != static_cast<int64_t>(sizeof raw)) return fail(kBadHeader);
  std::memcpy(&fileHeader_, raw, sizeof raw);
  if (fileHeader_.type != kTypeBitmap && fileHeader_.type != kTypeAlternate)
    return fail(kBadHeader);
  const int64_t fileLength = file->length();
  // The size claimed by the file is replaced by its real length, capped at 32 bits.
  // CreateCBitmap001 works out from it how many pixel bytes to read.
  fileHeader_.size = static_cast<uint32_t>(std::clamp<int64_t>(fileLength, 0, UINT32_MAX));

  // A second open replaces the headers of the first; the pixels of the earlier file go with
  // them, since the new header no longer describes them.
  releaseBitmap();
  releaseInfoBlock();
  infoBlock_ =
      LockedGlobalBlock(platform::kGlobalFixed | platform::kGlobalZeroInit, kInfoBlockSize);
  if (!infoBlock_) return fail(kNoMemory);
  uint8_t* block = infoBlock_.data();
  bitmapInfo_ = infoHeader_ = reinterpret_cast<BitmapInfoHeader*>(block);
  colorTable_ = reinterpret_cast<RgbQuad*>(block + sizeof(BitmapInfoHeader));

  // Headers and colour table must fit the block; a larger or smaller claim is a damaged file
  // and would otherwise overrun it.
  const int64_t headerBytes =
      static_cast<int64_t>(fileHeader_.offBits) - static_cast<int64_t>(sizeof(BitmapFileHeader));
  // The range runs from a bare 12-byte core header to a full block. An offBits of 1078, less the
  // 14-byte file header, gives 1064: 40 header bytes and 256 entries of 4.
  if (headerBytes < static_cast<int64_t>(sizeof(BitmapCoreHeader)) || headerBytes > kInfoBlockSize)
    return fail(kBadHeader);
  if (file->read(block, static_cast<std::size_t>(headerBytes)) != headerBytes)
    return fail(kBadHeader);

  // The first four bytes of either header form hold its own size, which tells 12-byte core headers
  // from 40-byte ones.
  const uint32_t headerSize = readLe<uint32_t>(block);
  if (headerSize == sizeof(BitmapCoreHeader)) {
    coreConverted_ = 1;
    BitmapCoreHeader core;
    std::memcpy(&core, block, sizeof core);
    // A depth of 8 gives 256 entries, while 24 gives over 16 million and so means no table. Depths
    // from 31 up yield 0 instead of an oversized shift.
    const int64_t colours = core.bitCount < 31 ? (int64_t{1} << core.bitCount) : 0;
    if (colours > 0 && colours <= 256) {
      // Widen the 3-byte entries to 4 bytes, last entry first, since the two tables overlap.
      const int64_t available = (headerBytes - 12) / 3;
      for (int64_t i = std::min(colours, available) - 1; i >= 0; --i) {
        const uint8_t* src = block + 12 + 3 * i;
        // Entry i moves from 12 + 3i to 40 + 4i, always upwards, so a write can only cover source
        // entries above i, which are already done. The last one, 255, ends at byte 1063, the end
        // of the block.
        uint8_t* dst = block + 40 + 4 * i;
        const uint8_t b = src[0], g = src[1], r = src[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
        dst[3] = 0;
      }
    }
    BitmapInfoHeader info;
    info.size = sizeof(BitmapInfoHeader);
    info.width = core.width;
    info.height = core.height;
    info.planes = 1;
    info.bitCount = core.bitCount;
    // Must follow the widening: the 40-byte header covers bytes 12 to 39, where the first 3-byte
    // entries were stored.
    std::memcpy(block, &info, sizeof info);
  } else if (headerSize != sizeof(BitmapInfoHeader) ||
             headerBytes < static_cast<int64_t>(sizeof(BitmapInfoHeader))) {
    return fail(kBadHeader);
  }
  if (infoHeader_->compression != 0) return fail(kCompressed);
  // The stored image size is dropped; the code works out the byte count from width, height and
  // depth wherever it needs it.
  infoHeader_->sizeImage = 0;
  const int bits = infoHeader_->bitCount;
  if (!((bits >= 1 && bits <= 8) || bits == 24)) return fail(kUnsupportedDepth);
  // The pixel data the header describes must lie in the file and stay below the sane limit;
  // otherwise the section would be sized by the header's claim, not by what the file holds.
  // Widths are positive; only the height's sign carries meaning (the row order).
  const int64_t width = infoHeader_->width, height = infoHeader_->height;
  // The most negative height is refused because its absolute value does not fit 32 bits.
  if (width <= 0 || height == 0 || height == INT32_MIN) return fail(kBadHeader);
  const int64_t stride = dibStride(width, bits);
  const int64_t rows = std::abs(height);
  // Dividing the limit by the rows, instead of multiplying first, keeps a huge width and height
  // from overflowing the product.
  if (stride > kMaxPixelBytes / rows) return fail(kBadHeader);
  if (stride * rows > fileLength - static_cast<int64_t>(fileHeader_.offBits))
    return fail(kBadHeader);
  // Set only after every check has passed. A refused header can remain in the block, so methods
  // that depend on a valid one test this code and not just the pointer.
  errorCode_ = kOk;
  return 1;
}

void TBitmapFile::CreateCBitmap001(DeviceContext* /*dc*/) {
  if (!infoHeader_) return;
  const int64_t imageSize =
      dibStride(std::abs(static_cast<int64_t>(infoHeader_->width)), infoHeader_->bitCount) *
      std::abs(static_cast<int64_t>(infoHeader_->height));
  bitmap_ = std::make_unique<BitmapSection>(*infoHeader_, imageSize);
  if (!bitmap_->bits()) return;
  bits_ = bitmap_->bits();
  auto file = platform::File::open(fileName_, platform::File::Mode::ReadOnly);
  if (!file) return;
  // Counts the bytes from the pixel offset to the end of the file, rounded down to whole groups of
  // 4 and limited to the section. With size 30056 and offset 54, 30002 bytes become 30000.
  int64_t toRead = static_cast<int64_t>(fileHeader_.size) - fileHeader_.offBits;
  toRead = std::min(toRead / 4 * 4, imageSize);
  if (toRead <= 0 || file->seek(fileHeader_.offBits, platform::File::Origin::Begin) < 0) return;
  int64_t done = 0;
  while (done < toRead) {
    const auto piece = static_cast<std::size_t>(std::min<int64_t>(toRead - done, kReadPiece));
    const int64_t got = file->read(bits_ + done, piece);
    // A read error or early end stops the loop, and the rest of the section keeps its zeros.
    if (got <= 0) break;
    done += got;
  }
}

BitmapSection* TBitmapFile::CreateCBitmap(DeviceContext* dc, int /*unused*/) {
  if (errorCode_ != kOk) return nullptr;
  // Releasing first leaves bits_ null if the new section gets no memory. It also ends the life of
  // any section an earlier call returned.
  releaseBitmap();
  CreateCBitmap001(dc);
  return bitmap_.get();
}

LogPalette* TBitmapFile::CreateLogPalette() {
  if (errorCode_ != kOk) return nullptr;
  const int colours = GetColorNum();
  // Depth 24 counts as over 16 million colours and is reduced to a single unused slot, giving a
  // palette with no entries. A 256-colour palette takes 256 x 4 + 8 = 1032 bytes.
  const int n = colours > 256 ? 1 : colours;
  paletteBlock_.reset();
  palette_ = nullptr;
  paletteBlock_ = LockedGlobalBlock(platform::kGlobalFixed | platform::kGlobalZeroInit,
                                    static_cast<std::size_t>(n) * 4 + 8);
  if (!paletteBlock_) return nullptr;
  palette_ = reinterpret_cast<LogPalette*>(paletteBlock_.data());
  palette_->version = 0x300;
  palette_->numEntries = static_cast<uint16_t>(n == 1 ? 0 : colours);
  if (n > 1) {
    for (int i = 0; i < n; ++i) {
      const RgbQuad& q = colorTable_[i];
      // The table stores blue first, the palette red first, so the fields are matched by name and
      // not copied as a block.
      palette_->entries[i] = PaletteEntry{q.red, q.green, q.blue, q.reserved};
    }
  }
  return palette_;
}

int TBitmapFile::IsGrayScale() {
  // Only 8-bit images can qualify; a gray table of 16 colours still answers 0.
  if (!colorTable_ || GetColorNum() != 256) return 0;
  for (int i = 0; i < 256; ++i) {
    const RgbQuad& q = colorTable_[i];
    if (q.red != q.green || q.green != q.blue) return 0;
  }
  return 1;
}

int TBitmapFile::GetWidth() { return infoHeader_ ? infoHeader_->width : 0; }
int TBitmapFile::GetHeight() {
  // A refused header may still be in the block; its most negative height has no positive twin.
  if (!infoHeader_) return 0;
  return static_cast<int>(std::min<int64_t>(std::abs(int64_t{infoHeader_->height}), INT32_MAX));
}
// A positive height means the file stores its bottom row first.
int TBitmapFile::IsUpSideDown() { return infoHeader_ && infoHeader_->height > 0 ? 1 : 0; }

int TBitmapFile::GetColorNum() {
  if (!infoHeader_ || infoHeader_->bitCount >= 31) return 0;
  return 1 << infoHeader_->bitCount;
}

namespace {

// Pixels per metre to dots per inch, truncated; resolutions beyond the 16-bit answer are
// clamped to its range instead of wrapping into nonsense.
int16_t dotsPerInch(int32_t pelsPerMeter) {
  // 2835 pixels per metre give 72.009 and so 72, while 11811 give 299.9994 and so 299, not 300.
  const double dpi = std::trunc(static_cast<double>(pelsPerMeter) * 2.54 / 100.0);
  return static_cast<int16_t>(std::clamp(dpi, double{INT16_MIN}, double{INT16_MAX}));
}

}  // namespace

int16_t TBitmapFile::GetXrel() {
  if (errorCode_ != kOk || !infoHeader_) return 0;
  return dotsPerInch(infoHeader_->xPelsPerMeter);
}

int16_t TBitmapFile::GetYrel() {
  if (errorCode_ != kOk || !infoHeader_) return 0;
  return dotsPerInch(infoHeader_->yPelsPerMeter);
}

int TBitmapFile::CreateThumbNail(DeviceContext* /*dc*/, uint8_t* canvas) {
  // Without an accepted header there is no image: only the frame of an empty thumbnail. The
  // scaled side is worked out in 64 bits, as width x 88 exceeds an int for wide images.
  const int64_t width = errorCode_ == kOk ? std::max(GetWidth(), 0) : 0;
  const int64_t height = errorCode_ == kOk ? GetHeight() : 0;
  int tw = 0, th = 0, x = 0;
  // Only images with a side over 88 are scaled, and smaller ones keep their size. At 640 x 480 the
  // width becomes 88 and the height 480 x 88 / 640 = 66.
  if (width > kThumbnailInner || height > kThumbnailInner) {
    if (height >= width) {
      th = kThumbnailInner;
      tw = static_cast<int>(width * kThumbnailInner / height);
    } else {
      tw = kThumbnailInner;
      th = static_cast<int>(height * kThumbnailInner / width);
    }
    // Centres the image but never starts left of 5, as the frame begins at x - 5. A width of 66
    // starts at 16, and 88 starts at 5.
    x = (98 - tw) / 2 > 4 ? (98 - tw) / 2 : 5;
  } else {
    tw = static_cast<int>(width);
    th = static_cast<int>(height);
    x = std::max((98 - tw) / 2, 5);
  }

  Canvas surface(kThumbnailSide, kThumbnailSide, kWhite);
  surface.setPen({Rgb{196, 196, 196}, 1, PenStyle::kSolid});
  surface.moveTo(x - 5, 0);
  surface.lineTo(x + tw + 4, 0);
  surface.lineTo(x + tw + 4, th + 9);
  surface.lineTo(x - 5, th + 9);
  surface.lineTo(x - 5, 0);
  // Two darker lines, one and two pixels outside the light frame, form a shadow at the right and
  // bottom. At the full 88 they reach x + tw + 6 = 99 and th + 11 = 99, the last column and row.
  surface.setPen({Rgb{127, 127, 127}, 1, PenStyle::kSolid});
  surface.moveTo(x - 4, th + 10);
  surface.lineTo(x + tw + 5, th + 10);
  surface.lineTo(x + tw + 5, 0);
  surface.moveTo(x - 3, th + 11);
  surface.lineTo(x + tw + 6, th + 11);
  surface.lineTo(x + tw + 6, 1);
  const std::vector<uint8_t> pixels = surface.toBgr24(false);
  // The frame is copied first because the reductions write straight into the caller's canvas, over
  // its blank middle. The canvas must hold 100 x 100 x 3 = 30000 bytes.
  std::memcpy(canvas, pixels.data(), pixels.size());

  // Without a section only the frame is drawn, though the size is still answered. A side can also
  // shrink to 0: a 1 x 1000 image gives 88 / 1000 = 0.
  if (bits_ && tw > 0 && th > 0) {
    switch (GetColorNum()) {
      case 2:
        ShrinkBW(tw, th, x, 5, canvas);
        break;
      case 16:
        Shrink16(tw, th, x, 5, canvas);
        break;
      case 256:
        if (IsGrayScale())
          Shrink256gray(tw, th, x, 5, canvas);
        else
          Shrink256Color(tw, th, x, 5, canvas);
        break;
      default:
        // Depths of 2, 3, 5, 6 or 7 bits have no reduction; reading them as 24-bit pixels
        // would run past the section.
        if (infoHeader_->bitCount == 24) ShrinkTrueColor(tw, th, x, 5, canvas);
        break;
    }
  }
  // An 88 x 66 thumbnail answers 66 x 65536 + 88 = 4325464.
  return th * 65536 + tw;
}

// Box averaging of the whole stored image into width x height target pixels. `sum` adds the
// source pixel (column, stored row) to a blue, green, red accumulator and answers nothing;
// the caller's finish step turns the sums into the target value.
template <typename PixelSum>
void TBitmapFile::shrink(int w, int h, int a, int b, uint8_t* canvas, int bits, PixelSum&& sum) {
  const int W = GetWidth(), H = GetHeight();
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0 || !bits_ || !canvas) return;
  const int64_t stride = dibStride(W, bits);
  // The remainder is spread over the target rows. For 480 rows into 66 the quotient is 7 and the
  // remainder 18, so rowAcc runs 18, 36, 54, 72; the fourth row is the first to pass 66 and takes
  // 8 source rows.
  const int rowsPer = H / h, R = H % h;
  const int colsPer = W / w, C = W % w;
  int rowAcc = 0, colAcc = 0;
  for (int i = 0; i < h; ++i) {
    int rowsHere = rowsPer;
    rowAcc += R;
    if (rowAcc > h) {
      rowAcc -= h;
      ++rowsHere;
    }
    // In the same example the fourth box starts at 21 + 54 / 66 = 21 and the fifth at 28 + 72 / 66
    // = 29, right after the longer one.
    const int firstRow = rowsPer * i + R * i / h;
    for (int j = 0; j < w; ++j) {
      int colsHere = colsPer;
      colAcc += C;
      if (colAcc > w) {
        colAcc -= w;
        ++colsHere;
      }
      const int firstCol = colsPer * j + C * j / w;
      int64_t acc[4] = {0, 0, 0, 0};  // blue, green, red, pixel count
      // The tests against H and W stop a lengthened box at the edge of the image, so no read goes
      // past the section.
      for (int y = firstRow; y < firstRow + rowsHere && y < H; ++y) {
        const uint8_t* row = bits_ + stride * y;
        for (int x = firstCol; x < firstCol + colsHere && x < W; ++x) {
          sum(row, x, acc);
          ++acc[3];
        }
      }
      // Stored row 0 lands lowest: with h = 66 and b = 5 the target rows run from 71 up to 6.
      const int cy = h + b - i, cx = a + j;
      // A box with no pixels is skipped, since finish divides by the count.
      if (cy < 0 || cy >= kThumbnailSide || cx < 0 || cx >= kThumbnailSide || acc[3] == 0) continue;
      uint8_t* out = canvas + (cy * kThumbnailSide + cx) * 3;
      sum.finish(acc, out);
    }
  }
}

namespace {

// Gray results keep to the 36 levels 3, 10, ..., 255 of the colour palette's gray ramp.
uint8_t grayLevel(int64_t value) { return static_cast<uint8_t>(value / 7 * 7 + 3); }

struct BilevelSum {
  void operator()(const uint8_t* row, int x, int64_t* acc) const {
    // The leftmost pixel is the highest bit, so column 10 is bit 0x20 of byte 1. Set bits count as
    // white without a look at the colour table.
    if (row[x / 8] & (0x80 >> (x % 8))) ++acc[0];
  }
  void finish(const int64_t* acc, uint8_t* out) const {
    // With 12 of 49 pixels set, 12 x 255 / 49 = 62, which becomes level 59.
    const uint8_t g = grayLevel(acc[0] * 255 / acc[3]);
    out[0] = out[1] = out[2] = g;
  }
};

struct IndexedSum {
  const RgbQuad* table;
  int bits;
  void operator()(const uint8_t* row, int x, int64_t* acc) const {
    // An even column is the high half of its byte: 0x3A holds index 3, then index 10. No index can
    // pass the table, as the block has room for all 256 entries.
    const int index = bits == 4 ? ((x % 2) ? row[x / 2] & 0x0F : row[x / 2] >> 4) : row[x];
    acc[0] += table[index].blue;
    acc[1] += table[index].green;
    acc[2] += table[index].red;
  }
  void finish(const int64_t* acc, uint8_t* out) const {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(acc[k] / acc[3]);
  }
};

struct GraySum {
  // The stored byte itself is averaged as the gray value; no table is needed.
  void operator()(const uint8_t* row, int x, int64_t* acc) const { acc[0] += row[x]; }
  void finish(const int64_t* acc, uint8_t* out) const {
    const uint8_t g = grayLevel(acc[0] / acc[3]);
    out[0] = out[1] = out[2] = g;
  }
};

struct TrueColourSum {
  void operator()(const uint8_t* row, int x, int64_t* acc) const {
    // File and canvas both keep blue, green, red order, so the channels need no swap.
    for (int k = 0; k < 3; ++k) acc[k] += row[3 * x + k];
  }
  void finish(const int64_t* acc, uint8_t* out) const {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(acc[k] / acc[3]);
  }
};

}  // namespace

void TBitmapFile::ShrinkBW(int w, int h, int a, int b, uint8_t* canvas) {
  shrink(w, h, a, b, canvas, 1, BilevelSum{});
}
void TBitmapFile::Shrink16(int w, int h, int a, int b, uint8_t* canvas) {
  // The table is read for each pixel, so without one nothing is drawn and the canvas stays as it
  // was.
  if (!colorTable_) return;
  shrink(w, h, a, b, canvas, 4, IndexedSum{colorTable_, 4});
}
void TBitmapFile::Shrink256Color(int w, int h, int a, int b, uint8_t* canvas) {
  if (!colorTable_) return;
  shrink(w, h, a, b, canvas, 8, IndexedSum{colorTable_, 8});
}
void TBitmapFile::Shrink256gray(int w, int h, int a, int b, uint8_t* canvas) {
  shrink(w, h, a, b, canvas, 8, GraySum{});
}
void TBitmapFile::ShrinkTrueColor(int w, int h, int a, int b, uint8_t* canvas) {
  shrink(w, h, a, b, canvas, 24, TrueColourSum{});
}

}  // namespace dunmere
