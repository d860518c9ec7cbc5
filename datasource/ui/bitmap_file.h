// TBitmapFile: reads a device-independent bitmap file ("BM"), checks and normalises its
// headers, builds a bitmap section with its pixels, a logical palette from its colour table,
// tells gray images apart and draws a framed 100 x 100 thumbnail. Exported from Dunmere, so
// its member names are an interface of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "datasource/twain/dunmere_export.h"
#include "datasource/ui/dib_types.h"
#include "platform/global_memory.h"

namespace dunmere {

class Canvas;

// The device context a bitmap is made compatible with. The memory-only drawing of this
// product needs nothing from it; native views may pass theirs.
class DeviceContext;

// A bitmap section: the header it was created from and its own pixel memory.
class DUNMERE_EXPORT BitmapSection {
 public:
  BitmapSection(const BitmapInfoHeader& header, int64_t imageSize);
  ~BitmapSection();
  BitmapSection(const BitmapSection&) = delete;
  BitmapSection& operator=(const BitmapSection&) = delete;
  [[nodiscard]] uint8_t* bits() const { return bits_.get(); }
  [[nodiscard]] int64_t imageSize() const { return imageSize_; }
  [[nodiscard]] const BitmapInfoHeader& header() const { return header_; }

 private:
  BitmapInfoHeader header_;
  int64_t imageSize_;
  std::unique_ptr<uint8_t[]> bits_;
};

// A fixed global memory block, locked for as long as this object owns it, and freed with it.
class LockedGlobalBlock {
 public:
  LockedGlobalBlock() = default;
  // Allocates and locks; empty when the memory is not there.
  LockedGlobalBlock(uint32_t flags, std::size_t bytes);
  ~LockedGlobalBlock() { reset(); }
  LockedGlobalBlock(LockedGlobalBlock&& other) noexcept;
  LockedGlobalBlock& operator=(LockedGlobalBlock&& other) noexcept;
  LockedGlobalBlock(const LockedGlobalBlock&) = delete;
  LockedGlobalBlock& operator=(const LockedGlobalBlock&) = delete;

  void reset();
  [[nodiscard]] explicit operator bool() const { return data_ != nullptr; }
  [[nodiscard]] uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return platform::globalSize(handle_); }

 private:
  platform::GlobalHandle handle_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Open flags and the error record of the open call, in the platform class library's manner.
struct DUNMERE_EXPORT FileException {
  int cause = 0;  // 0 none, 1 generic, 2 file not found
};

class DUNMERE_EXPORT TBitmapFile {
 public:
  enum ERRORCODE {
    kOk = 0,
    kNoMemory = 1,
    kCannotOpen = 2,
    kBadHeader = 3,
    kCompressed = 4,
    kUnsupportedDepth = 5,
  };
  static constexpr unsigned modeRead = 0x0000;
  static constexpr int kInfoBlockSize = 1064;  // 40-byte header and 256 colour entries
  static constexpr int kThumbnailSide = 100;

  TBitmapFile();
  TBitmapFile(const TBitmapFile& other);
  TBitmapFile& operator=(const TBitmapFile& other);
  virtual ~TBitmapFile();

  // Objects made with new live in movable, zero-filled global memory, locked while they exist.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* object);

  // Reads and checks the headers; 1 when they are accepted, 0 with the error code set.
  virtual int Open(const char* name, unsigned openFlags = modeRead,
                   FileException* exception = nullptr);

  // Bitmap section with the file's pixels (replacing an earlier one); null when the file is not
  // open. The integer is ignored.
  BitmapSection* CreateCBitmap(DeviceContext* dc, int unused = 0);
  // Largest pixel data Open accepts. The preview and the host tools read small images; a
  // header asking for more is damaged or hostile, and honouring it would exhaust memory.
  static constexpr int64_t kMaxPixelBytes = int64_t{1} << 28;
  void CreateCBitmap001(DeviceContext* dc);
  // Palette of the colour table; null when the file is not open. The object owns it.
  LogPalette* CreateLogPalette();
  int IsGrayScale();

  int GetWidth();
  int GetHeight();
  int IsUpSideDown();
  int GetColorNum();
  int16_t GetXrel();
  int16_t GetYrel();
  int GetErrorCode() const { return errorCode_; }
  BitmapInfoHeader* GetBITMAPINFO() { return bitmapInfo_; }
  BitmapInfoHeader* GetBITMAPINFOHEADER() { return infoHeader_; }
  RgbQuad* GetRGBQUAD() { return colorTable_; }
  uint8_t* GetBmpbit() { return bits_; }
  BitmapFileHeader* GetBITMAPFILEHEADER() { return &fileHeader_; }
  uint32_t GetFileLength() const { return fileHeader_.size; }
  [[nodiscard]] const char* GetFileName() const { return fileName_; }
  [[nodiscard]] bool WasCoreHeader() const { return coreConverted_ != 0; }

  // Public for the preview and tests; the thumbnail itself is a protected operation.
  int MakeThumbNail(DeviceContext* dc, uint8_t* canvas) { return CreateThumbNail(dc, canvas); }

 protected:
  // Draws the framed thumbnail into a 100 x 100 canvas of blue, green, red pixels (rows
  // top-down, 300 bytes each); answers thumbnail height x 65536 + width.
  int CreateThumbNail(DeviceContext* dc, uint8_t* canvas);
  void ShrinkBW(int width, int height, int xOffset, int yOffset, uint8_t* canvas);
  void Shrink16(int width, int height, int xOffset, int yOffset, uint8_t* canvas);
  void Shrink256Color(int width, int height, int xOffset, int yOffset, uint8_t* canvas);
  void Shrink256gray(int width, int height, int xOffset, int yOffset, uint8_t* canvas);
  void ShrinkTrueColor(int width, int height, int xOffset, int yOffset, uint8_t* canvas);

 private:
  template <typename PixelSum>
  void shrink(int width, int height, int xOffset, int yOffset, uint8_t* canvas, int bits,
              PixelSum&& sum);
  void releaseInfoBlock();
  void releaseBitmap();
  void copyFrom(const TBitmapFile& other);
  int fail(int code);

  BitmapFileHeader fileHeader_;
  BitmapInfoHeader* bitmapInfo_ = nullptr;
  BitmapInfoHeader* infoHeader_ = nullptr;
  RgbQuad* colorTable_ = nullptr;
  uint8_t* bits_ = nullptr;
  LockedGlobalBlock infoBlock_;  // the 40-byte header and the colour table
  int errorCode_ = kCannotOpen;
  LockedGlobalBlock paletteBlock_;
  LogPalette* palette_ = nullptr;  // inside paletteBlock_
  int coreConverted_ = 0;
  std::unique_ptr<BitmapSection> bitmap_;  // the attached bitmap section
  char fileName_[260] = {};
};

}  // namespace dunmere
