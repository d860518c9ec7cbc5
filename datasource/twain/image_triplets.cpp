// Image information, layout and the setup of memory and file transfers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "datasource/scan/acquisition.h"
#include "datasource/scan/bitmap_routines.h"
#include "datasource/scan/scan_profile.h"
#include "datasource/twain/containers.h"
#include "datasource/twain/debug_trace.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/source_app.h"

namespace dunmere {
namespace {

using namespace twain;

constexpr uint32_t kMinMemoryBuffer = 64'000;
constexpr uint32_t kMaxMemoryBuffer = 2'000'000;
// Above kMinMemoryBuffer, so a small image still gets a preferred size within the announced
// limits.
constexpr uint32_t kSmallImageMinimumPreferred = 74'000;

// Edges are in inches, while the settings hold hundredths, so callers divide by 100.0 to keep the
// fraction. Document, page and frame numbers are always 1.
void putFrame(TW_IMAGELAYOUT& layout, double left, double top, double right, double bottom) {
  layout.Frame.Left = toFix32(left);
  layout.Frame.Top = toFix32(top);
  layout.Frame.Right = toFix32(right);
  layout.Frame.Bottom = toFix32(bottom);
  layout.DocumentNumber = 1;
  layout.PageNumber = 1;
  layout.FrameNumber = 1;
}

void putDefaultFrame(TW_IMAGELAYOUT& layout) {
  putFrame(layout, kDefaultFrameLeft / 100.0, kDefaultFrameTop / 100.0, kDefaultFrameRight / 100.0,
           kDefaultFrameBottom / 100.0);
}

int16_t hundredths(TW_FIX32 edge) {
  // Inches become whole hundredths, cut toward zero: 4.169 gives 416, and -0.004 gives 0, which
  // chooseFrame() accepts as an edge.
  return static_cast<int16_t>(static_cast<int32_t>(std::trunc(fromFix32(edge) * 100.0)));
}

template <std::size_t N>
void putText(char (&field)[N], const std::string& text) {
  // With the field zeroed and at most N - 1 bytes copied, the text always ends in a terminator; a
  // longer file name is cut.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

TW_UINT16 handleImageInfo(SourceApp& app, TW_UINT16, void* data) {
  auto& info = *static_cast<TW_IMAGEINFO*>(data);
  const quen::ScanParams& p = app.scan().params();
  info.XResolution = toFix32(p.resolution);
  info.YResolution = toFix32(p.resolution);
  info.ImageWidth = app.transfers().announcedWidth();
  info.ImageLength = app.transfers().announcedHeight();
  // A host that takes pages of unknown length learns the length from the page itself.
  if ((p.trimEdge & quen::kTrimEdgeSheetEnd) != 0) info.ImageLength = -1;
  auto format = [&](int16_t samples, int16_t bits, int16_t pixelBits, int16_t type) {
    info.SamplesPerPixel = samples;
    for (auto& b : info.BitsPerSample) b = bits;
    info.BitsPerPixel = pixelBits;
    info.PixelType = type;
  };
  switch (p.scanMode) {
    case quen::kScanModeGray:
    case quen::kScanModeFourthLightGray:
      format(1, 8, 8, TWPT_GRAY);
      break;
    case quen::kScanModeLineArt:
    case quen::kScanModeHalftone:
      format(1, 1, 1, TWPT_BW);
      break;
    case quen::kScanModeColour:
      format(3, 8, 24, TWPT_RGB);
      break;
    default:
      DebugTrace("coding error in IMAGE_IMAGEINFO_GET");
      break;
  }
  info.Planar = 0;
  info.Compression = TWCP_NONE;
  return TWRC_SUCCESS;
}

TW_UINT16 handleImageLayout(SourceApp& app, TW_UINT16 msg, void* data) {
  auto& layout = *static_cast<TW_IMAGELAYOUT*>(data);
  const quen::ScanParams& p = app.scan().params();
  switch (msg) {
    case MSG_GET:
      // Stored hundredths go out as inches: a right edge of 416 is reported as 4.16.
      putFrame(layout, p.left / 100.0, p.top / 100.0, p.right / 100.0, p.bottom / 100.0);
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      putDefaultFrame(layout);
      return TWRC_SUCCESS;
    case MSG_RESET:
      // Resets the stored frame and then reports the same default constants, so the host's copy
      // matches what will be scanned.
      app.scan().resetFrame();
      putDefaultFrame(layout);
      return TWRC_SUCCESS;
    default: {  // MSG_SET
      const int16_t left = hundredths(layout.Frame.Left);
      const int16_t top = hundredths(layout.Frame.Top);
      const int16_t right = hundredths(layout.Frame.Right);
      const int16_t bottom = hundredths(layout.Frame.Bottom);
      // chooseFrame() checks all four edges before storing one, so a refused frame leaves the
      // previous one in force.
      if (!app.scan().chooseFrame(left, top, right, bottom)) {
        return app.session().checkStatus(TWCC_BADVALUE);
      }
      return TWRC_SUCCESS;
    }
  }
}

TW_UINT16 handleSetupMemoryTransfer(SourceApp& app, TW_UINT16, void* data) {
  auto& setup = *static_cast<TW_SETUPMEMXFER*>(data);
  const quen::ScanParams& p = app.scan().params();
  int bits = bitsPerPixelOfMode(p.scanMode);
  // A mode without a known depth is sized as one bit per pixel, so the estimate is not computed
  // from zero bits.
  if (bits == 0) bits = 1;
  // Hundredths of an inch times dots per inch, divided by 100: a frame 400 wide at 300 dpi is 1200
  // pixels.
  const int32_t width = (p.right - p.left) * p.resolution / 100;
  const int32_t height = (p.bottom - p.top) * p.resolution / 100;
  // A frame set right of its left edge computes a negative size; it asks for no image bytes.
  const int64_t imageBytes =
      std::max<int64_t>(0, int64_t{bytesPerRow(bits, std::max(width, 0))} * height);
  // The preferred buffer is 5 percent of the image, capped at the maximum: 3,600,000 bytes give
  // 180,000. Below the minimum, a tenth of the image is used instead, but no less than 74,000. So
  // 1,000,000 bytes give 50,000, then 100,000, while 400,000 bytes give 20,000, then 40,000, and
  // end at 74,000.
  int64_t preferred = std::min<int64_t>(imageBytes * 5 / 100, kMaxMemoryBuffer);
  if (preferred < kMinMemoryBuffer) {
    preferred = std::max<int64_t>(imageBytes / 10, kSmallImageMinimumPreferred);
  }
  setup.MinBufSize = kMinMemoryBuffer;
  setup.MaxBufSize = kMaxMemoryBuffer;
  setup.Preferred = static_cast<uint32_t>(preferred);
  return TWRC_SUCCESS;
}

TW_UINT16 handleSetupFileTransfer(SourceApp& app, TW_UINT16 msg, void* data) {
  auto& setup = *static_cast<TW_SETUPFILEXFER*>(data);
  switch (msg) {
    case MSG_GET:
      putText(setup.FileName, app.transfers().fileName());
      setup.Format = app.transfers().fileFormat();
      setup.VRefNum = 0;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
    case MSG_RESET:
      putText(setup.FileName, kDefaultTransferFile);
      setup.Format = TWFF_BMP;
      setup.VRefNum = 0;
      // Both messages answer with the defaults, but only MSG_RESET changes the stored choice;
      // MSG_GETDEFAULT leaves the host's file in place.
      if (msg == MSG_RESET) app.transfers().resetFile();
      return TWRC_SUCCESS;
    default:  // MSG_SET
      // The transfer setup decides whether the name and format are acceptable; its refusal becomes
      // TWCC_BADVALUE.
      if (!app.transfers().chooseFile(boundedText(setup.FileName, sizeof setup.FileName),
                                      setup.Format)) {
        return app.session().fail(TWCC_BADVALUE);
      }
      return TWRC_SUCCESS;
  }
}

}  // namespace dunmere
