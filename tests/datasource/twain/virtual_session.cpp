// Helper process for the end-to-end test with the I/O library and the virtual scanner (which
// reads its sheet from the environment once per process): calibrates, or scans one page
// through a TWAIN transfer or straight through the IO_ calls, and writes the page as
// "width height\n" followed by top-down RGB rows without padding.
// A failed transfer writes "condition N" (the host's condition code) instead.
// Usage: dunmere_virtual_session calibrate|native|file|memory|direct <output file> [MAJOR.MINOR]
// (the host's protocol, 2.4 by default)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datasource/scan/bitmap_routines.h"
#include "datasource/scan/io_library.h"
#include "datasource/twain/ds_entry.h"
#include "datasource/twain/module_owner.h"
#include "datasource/twain/source_app.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/profile.h"
#include "platform/windows.h"

namespace {

using namespace twain;

// Runs one scanner session in its own process and leaves the page, or the reason there is none, in
// a file. main() takes one of two routes: directScan() uses the I/O library alone, while the other
// modes act as a TWAIN host and go through DS_Entry(). Either route fills a Page and ends in
// writePage(), so the output of different transfers can be compared byte for byte. The TWAIN calls
// depend on their order: open, enable, transfer, end the transfer, disable, close. The exit code
// is 0 on success and otherwise names the stage that stopped, such as 2 for bad arguments or 7 for
// an unwritable output file.
struct Page {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top-down, 3 bytes per pixel, no padding
};

bool writePage(const Page& page, const char* path) {
  std::string data = std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
  // Appended with an explicit length because pixel data may hold zero bytes. A page of 2 x 1
  // becomes the text "2 1", a newline and 6 bytes.
  data.append(reinterpret_cast<const char*>(page.rgb.data()), page.rgb.size());
  return platform::writeFileAtomically(path, data.data(), data.size());
}

// A device-independent bitmap (info header, no palette, bottom-up BGR rows) as a page.
Page pageOfDib(const uint8_t* dib) {
  Page page;
  std::memcpy(&page.width, dib + 4, 4);
  std::memcpy(&page.height, dib + 8, 4);
  // Bitmap rows are padded to a multiple of 4 bytes, which Page rows are not: 5 pixels are 15
  // bytes of colour in a row of 16.
  const uint32_t stride = dunmere::bytesPerRow(24, page.width);
  page.rgb.resize(static_cast<std::size_t>(page.width) * 3 * page.height);
  for (int32_t r = 0; r < page.height; ++r) {
    // The pixels follow the 40-byte info header. Counting from the bottom turns the picture over:
    // with a height of 3, output row 0 comes from stored row 2.
    const uint8_t* row = dib + 40 + static_cast<std::size_t>(page.height - 1 - r) * stride;
    uint8_t* out = &page.rgb[static_cast<std::size_t>(r) * page.width * 3];
    for (int32_t x = 0; x < page.width; ++x) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  }
  return page;
}

int directScan(const char* output) {
  dunmere::IoLibrary io;
  // The library's name comes from the profile, with Ostrel.dll as the default when no entry is
  // set.
  io.attach(platform::DynamicLibrary::load(
      platform::getProfileString("Ostrel.INI", "Drivers", "Driver00", "Ostrel.dll")));
  if (!io.loaded() || !io.hasScanner(dunmere::kModelKey) || io.startScan() != 1) return 4;
  quen::ScanParams params{};
  // Mode 4 is colour, so each pixel takes 3 bytes below. The area is in hundredths of an inch,
  // 4.17 x 6.87 inches, and a gamma of 10 means 1.0.
  params.scanMode = 4;
  params.resolution = 300;
  params.gamma = params.redGamma = params.greenGamma = params.blueGamma = 10;
  params.highlight = params.redHighlight = params.greenHighlight = params.blueHighlight = 255;
  params.halftone = 1;
  params.threshold = 128;
  params.right = 417;
  params.bottom = 687;
  Page page;
  // The library decides the size in pixels. The page buffer, the row length and the loop's end all
  // rest on these two values, so this comes before any allocation.
  if (!io.getPageDimension(params, page.width, page.height)) return 5;
  int32_t w = 0, h = 0;
  if (io.startScanPage(params, w, h) <= 0) return 6;
  const std::size_t rowBytes = static_cast<std::size_t>(page.width) * 3;
  page.rgb.resize(rowBytes * page.height);
  std::vector<uint8_t> block(rowBytes * 64);
  int32_t done = 0;
  while (done < page.height) {
    // The last request shrinks to what is left, so a page of 150 rows is read as 64, 64 and 22 and
    // never runs past the buffer.
    const int asked = std::min<int32_t>(64, page.height - done);
    const int got = io.getImageBlock(block.data(), asked, params, page.width, page.height);
    if (got <= 0) break;
    // Last-scanned row first, blue first.
    for (int i = 0; i < got; ++i) {
      // Only the rows within a block are reversed; the blocks themselves arrive from the top of
      // the page down. With 64 rows received, row 63 of the block is the topmost and goes to
      // position done.
      const uint8_t* row = &block[static_cast<std::size_t>(got - 1 - i) * rowBytes];
      uint8_t* out = &page.rgb[static_cast<std::size_t>(done + i) * rowBytes];
      for (int32_t x = 0; x < page.width; ++x) {
        out[3 * x] = row[3 * x + 2];
        out[3 * x + 1] = row[3 * x + 1];
        out[3 * x + 2] = row[3 * x];
      }
    }
    // Advances by the rows received, not those asked for, so a short block leaves no gap.
    done += got;
  }
  io.endScanPage();
  io.endScan();
  (void)io.feedPage();
  return writePage(page, output) ? 0 : 7;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::string mode = argv[1];
  // Leaves before any TWAIN call, so the data source is not opened as well.
  if (mode == "direct") return directScan(argv[2]);

  TW_IDENTITY host{};
  std::strcpy(host.ProductName, "Virtual Session");
  host.ProtocolMajor = 2;
  host.ProtocolMinor = 4;
  if (argc == 4) {
    unsigned major = 0, minor = 0;
    // Both numbers are required: "2.4" gives 2 and 4, while "2" alone converts one field and ends
    // with code 2.
    if (std::sscanf(argv[3], "%u.%u", &major, &minor) != 2) return 2;
    host.ProtocolMajor = static_cast<TW_UINT16>(major);
    host.ProtocolMinor = static_cast<TW_UINT16>(minor);
  }
  TW_IDENTITY source{};
  std::strcpy(source.ProductName, "QuenScan M3");
  if (DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) return 4;
  // The data source is linked into this process, so its application object can be reached directly
  // for calibration and for checking the session's state.
  dunmere::SourceApp& app = dunmere::DunmereModule::instance().app();
  if (mode == "calibrate") {
    const int result = app.driver().io().calibrate(0);
    std::printf("calibration %d, needed afterwards %d\n", result,
                app.driver().io().isCalibrationNeeded());
    DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    return result ? 0 : 5;
  }
  // No source manager here: the notices go to a window of this host.
  TW_USERINTERFACE ui{0, 0, platform::createMessageWindow("Host", nullptr)};
  // ShowUI is 0, so enabling must lead straight to state 6, where a transfer is ready. Any other
  // state means there is no page to fetch.
  if (DS_Entry(&host, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS ||
      !app.session().isAt(6)) {
    return 6;
  }
  Page page;
  TW_UINT16 rc = TWRC_FAILURE;
  if (mode == "native") {
    TW_HANDLE handle = nullptr;
    rc = DS_Entry(&host, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    if (rc == TWRC_XFERDONE) page = pageOfDib(static_cast<uint8_t*>(platform::globalLock(handle)));
    // In a native transfer the host owns the handle it receives and has to free it, here after the
    // pixels were copied into the page.
    platform::globalFree(handle);
  } else if (mode == "file") {
    rc = DS_Entry(&host, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    std::string file;
    if (rc == TWRC_XFERDONE && platform::readWholeFile("TWAIN.BMP", file)) {
      // A bitmap file puts a 14-byte file header before the info header that pageOfDib() expects.
      page = pageOfDib(reinterpret_cast<const uint8_t*>(file.data()) + 14);
    }
  } else {
    TW_IMAGEINFO info{};
    DS_Entry(&host, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    page.width = info.ImageWidth;
    page.height = info.ImageLength;
    page.rgb.resize(static_cast<std::size_t>(page.width) * 3 * page.height);
    // The host supplies this buffer and reuses it for every strip. A row of 1251 pixels takes 3756
    // bytes with padding, so at most 79 such rows fit.
    std::vector<uint8_t> strip(300'000);
    do {
      TW_IMAGEMEMXFER transfer{};
      transfer.Memory = {0x9, static_cast<TW_UINT32>(strip.size()), strip.data()};
      rc = DS_Entry(&host, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer);
      // TWRC_SUCCESS means more strips follow and TWRC_XFERDONE marks the last one. Both carry
      // rows, so the copy below runs before the loop tests for the end.
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
      for (TW_UINT32 r = 0; r < transfer.Rows && transfer.YOffset + r < TW_UINT32(page.height);
           ++r) {
        // Memory transfers deliver red first and top row first, so rows are copied unchanged, less
        // their padding. YOffset places the strip in the page.
        std::memcpy(&page.rgb[(transfer.YOffset + r) * static_cast<std::size_t>(page.width) * 3],
                    &strip[r * transfer.BytesPerRow], static_cast<std::size_t>(page.width) * 3);
      }
    } while (rc == TWRC_SUCCESS);
  }
  TW_STATUS status{};
  // The condition code belongs to the call that just failed, so it is fetched before the closing
  // calls below can replace it.
  if (rc == TWRC_FAILURE) DS_Entry(&host, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  TW_PENDINGXFERS pending{};
  // These three calls step the session back in the reverse order of its opening, and they run
  // after a failed transfer too.
  DS_Entry(&host, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  DS_Entry(&host, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  if (rc == TWRC_FAILURE) {
    const std::string text = "condition " + std::to_string(status.ConditionCode) + "\n";
    return platform::writeFileAtomically(argv[2], text.data(), text.size()) ? 8 : 7;
  }
  // What remains here is neither a failure nor a finished page, for example a cancelled transfer.
  // It ends with 8 and writes no file.
  if (rc != TWRC_XFERDONE) return 8;
  return writePage(page, argv[2]) ? 0 : 7;
}
