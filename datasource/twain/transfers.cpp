// The three transfers: native (one global-memory bitmap the host then owns), file (a BMP the
// host named) and memory (the page strip by strip into the host's buffers, with the page state
// kept between calls).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ostrel.h"
#include "datasource/scan/acquisition.h"
#include "datasource/scan/bitmap_routines.h"
#include "datasource/scan/card_page.h"
#include "datasource/scan/scan_error.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/host_binding.h"
#include "datasource/twain/source_app.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace dunmere {
namespace {

using namespace twain;

constexpr int kProgressTemplate = 600;

// The native transfer's page file: a file of its own in the user's temporary folder, made
// exclusively (never through a link someone planted there, readable by the user alone) under a
// name drawn from the system's random source. A fixed name in the host's current folder was
// shared by every host scanning from that folder at the same time, so one page overwrote or
// deleted another's. Empty when no such file can be made.
// The page file of a native transfer, made in the temporary folder; empty (with the system's
// answer in `error`) when none can be made there.
std::string nativeTransferFile(platform::FileError& error) {
  std::string path;
  if (!platform::createTemporaryFile(std::string(), "dunmere-page-", ".bmp", path)) {
    error = platform::lastFileError();
    return {};
  }
  return path;
}

// Reads the page file after its 14-byte file header into one block of host memory: the bitmap
// header, the palette and the bottom-up rows, as the host expects a device-independent bitmap.
TW_HANDLE loadPackedBitmap(const HostMemory& memory, const std::string& fileName) {
  auto file = platform::File::open(fileName, platform::File::Mode::ReadOnly);
  if (!file) return nullptr;
  const int64_t length = file->length();
  if (length <= static_cast<int64_t>(kBmpFileHeaderSize) ||
      file->seek(static_cast<int64_t>(kBmpFileHeaderSize), platform::File::Origin::Begin) < 0) {
    return nullptr;
  }
  const auto bytes = static_cast<std::size_t>(length - static_cast<int64_t>(kBmpFileHeaderSize));
  TW_HANDLE handle = memory.allocate(bytes);
  if (!handle) return nullptr;
  void* block = memory.lock(handle);
  const bool read = block && file->read(block, bytes) == static_cast<int64_t>(bytes);
  memory.unlock(handle);
  if (!read) {
    memory.free(handle);
    return nullptr;
  }
  return handle;
}

// The condition a device fault leaves for the host: the code for a jam, a second sheet or a
// scanner gone away to hosts that know them, the general operation error to older ones.
TW_UINT16 deviceCondition(const SourceApp& app, int code, int deviceFault) {
  if (code == kScanOutOfMemory) return TWCC_LOWMEMORY;
  if (!app.host().knowsDeviceConditions()) return TWCC_OPERATIONERROR;
  if (deviceFault == kBlockDoubleFeed) return TWCC_PAPERDOUBLEFEED;
  switch (code) {
    case kScanPaperJam:
      return TWCC_PAPERJAM;
    case kScanDeviceAbsent:
      return TWCC_CHECKDEVICEONLINE;
    default:
      return TWCC_OPERATIONERROR;
  }
}

// A page that failed: the user is told why in the interface language, and the host gets the
// condition that says the most. A page file that could not be written is told by what the
// system said about it (`pageFile`, `fileError`).
TW_UINT16 failPage(SourceApp& app, int code, int deviceFault, const std::string& pageFile = {},
                   platform::FileError fileError = platform::FileError::None) {
  // A transfer that stalled, came back short or got no answer (in the page or at its start) is
  // not a scanner switched off: the library says what happened and to which device.
  std::string problem;
  const bool transferFault = (code == kScanDeviceAbsent || code == kScanNotReady) &&
                             app.driver().io().deviceProblem(problem) == OSTREL_PROBLEM_TRANSFER &&
                             !problem.empty();
  if (transferFault) {
    platform::showMessageBox(nullptr, problem, "Dunmere", platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Warning);
    return app.session().fail(TWCC_OPERATIONERROR);
  }
  // Code 1 is also a prompt the user cancelled: nothing to tell, the condition stays.
  if (code == kScanNotReady) return app.session().fail(TWCC_OPERATIONERROR);
  std::string text;
  if (code == kScanDiskError) {
    platform::showMessageBox(
        nullptr, pageFileFailureText(fileError, pageFile, app.driver().settingsFile()), "Dunmere",
        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
  } else if (GetScanErrorCode(code, text, app.driver().settingsFile()) != 0) {
    platform::showMessageBox(nullptr, text, "Dunmere", platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Warning);
  }
  return app.session().fail(deviceCondition(app, code, deviceFault));
}

// The scan error code of a memory page that could not go on.
int memoryPageCode(int startResult, int blockResult) {
  if (startResult <= 0 || startResult == kStartPageBusy) {
    if (startResult == kStartPageBusy) return kScanPortBusy;
    if (startResult == -9) return kScanOutOfMemory;
    return kScanNotReady;
  }
  return SetErroecode(blockResult);
}

void endMemoryPage(SourceApp& app) {
  (void)app.driver().io().feedPage();
  app.driver().io().endScanPage();
  app.host().enableWindow(true);
  app.memoryPage().end();
}

// Starts a page for the memory transfer. False (with the page not started) when the user
// cancelled a prompt.
bool startMemoryPage(SourceApp& app, uint32_t bufferLength) {
  MemoryPage& page = app.memoryPage();
  const quen::ScanParams& params = app.scan().params();
  AcquisitionContext context = app.acquisitionContext();
  if (ensurePaper(context) != kScanSucceeded) return false;
  int32_t width = 0;
  int32_t height = 0;
  const int startResult = app.driver().io().startScanPage(params, width, height);
  applyPageSizeRule(params, width, height);
  int bits = bitsPerPixelOfMode(params.scanMode);
  if (bits == 0) bits = 1;
  page.begin(startResult, width, height, bits, bufferLength);
  app.host().enableWindow(false);
  page.showProgress(app.acquisitionContext().dialogs.startProgress(
      ProgressSetup{nullptr, kProgressTemplate, params.scanMode, app.transfers().showsProgress(),
                    page.width(), page.height(), page.rowsPerStrip()}));
  return true;
}

}  // namespace

TW_UINT16 handleNativeTransfer(SourceApp& app, TW_UINT16, void* data) {
  AcquisitionContext context = app.acquisitionContext();
  const std::string pageFile = nativeTransferFile(context.pageFileError);
  // No page file, no page: the disk or the folder is what failed (scan code 7).
  const int code = pageFile.empty()
                       ? kScanDiskError
                       : scanbmpfile(context, app.host().window(), pageFile, app.scan().params(),
                                     app.transfers().showsProgress());
  if (code < kScanSucceeded && !pageFile.empty()) platform::deleteFile(pageFile);
  app.session().moveTo(7);
  TW_UINT16 result = TWRC_FAILURE;
  if (code == kScanUserCancelled) {
    result = TWRC_CANCEL;
  } else if (code < kScanSucceeded) {
    // A page file that could not be made is told by the folder it was to be made in.
    const std::string toldFile =
        pageFile.empty() ? platform::joinPath(platform::temporaryFolder(), "dunmere-page.bmp")
                         : pageFile;
    result = failPage(app, code, context.deviceFault, toldFile, context.pageFileError);
  } else {
    (void)finishCardInBmpFile(pageFile, app.scan().params());
    TW_HANDLE bitmap = loadPackedBitmap(app.host().memory(), pageFile);
    platform::deleteFile(pageFile);
    if (bitmap) {
      *static_cast<TW_HANDLE*>(data) = bitmap;
      result = TWRC_XFERDONE;
    } else {
      result = app.session().fail(TWCC_LOWMEMORY);
    }
  }
  if (!app.host().is("TwainTest")) app.host().postNudge();
  return result;
}

TW_UINT16 handleFileTransfer(SourceApp& app, TW_UINT16, void*) {
  AcquisitionContext context = app.acquisitionContext();
  const int code = scanbmpfile(context, app.host().window(), app.transfers().fileName(),
                               app.scan().params(), app.transfers().showsProgress());
  app.session().moveTo(7);
  if (code == kScanUserCancelled) return TWRC_CANCEL;
  if (code >= kScanSucceeded) {
    (void)finishCardInBmpFile(app.transfers().fileName(), app.scan().params());
    return TWRC_XFERDONE;
  }
  return failPage(app, code, context.deviceFault, app.transfers().fileName(),
                  context.pageFileError);
}

TW_UINT16 handleMemoryTransfer(SourceApp& app, TW_UINT16, void* data) {
  auto& transfer = *static_cast<TW_IMAGEMEMXFER*>(data);
  MemoryPage& page = app.memoryPage();

  if (!transfer.Memory.TheMem) return app.session().fail(TWCC_BADVALUE);
  const bool locked = (transfer.Memory.Flags & TWMF_HANDLE) != 0;
  const HostMemory& memory = app.host().memory();
  auto* strip =
      static_cast<uint8_t*>(locked ? memory.lock(transfer.Memory.TheMem) : transfer.Memory.TheMem);
  auto finish = [&](TW_UINT16 result) {
    if (locked) memory.unlock(transfer.Memory.TheMem);
    return result;
  };
  if (!strip) return finish(app.session().fail(TWCC_BADVALUE));

  AcquisitionContext context = app.acquisitionContext();
  if (!ensureCalibrated(context, app.scan().params())) return finish(TWRC_FAILURE);
  if (page.isNew() && !startMemoryPage(app, transfer.Memory.Length)) {
    return finish(TWRC_FAILURE);
  }

  // Rows this call's buffer can hold: a host may hand a smaller buffer than at the page start.
  const int32_t capacity = page.rowsFitting(transfer.Memory.Length);
  if (page.scannerStarted() && (!page.hasArea() || capacity == 0)) {
    // Nothing can be delivered into this buffer or from this frame.
    endMemoryPage(app);
    return finish(app.session().fail(capacity == 0 ? TWCC_BADVALUE : TWCC_OPERATIONERROR));
  }

  int got = page.startResult();
  int32_t asked = 0;
  bool sheetEnded = false;
  const int32_t stripRows = std::min(page.rowsPerStrip(), capacity);
  if (page.scannerStarted()) {
    asked = std::min(stripRows, page.rowsLeft());
    got = app.driver().io().getImageBlock(strip, asked, app.scan().params(), page.width(),
                                          page.height());
    if (got > asked) got = asked;
    // A page that ends with its sheet, on the last row of the strip before: the transfer is
    // done with what it gave.
    sheetEnded = got == kBlockPageEnded &&
                 (app.scan().params().trimEdge & quen::kTrimEdgeSheetEnd) != 0 &&
                 page.rowsLeft() < page.height();
    if (sheetEnded) {
      got = 0;
    } else if (got == kBlockPageEnded) {
      std::memset(strip, 0, page.rowBytes());
      got = 1;
    }
  }
  if (got <= 0 && !sheetEnded) {
    const int code = memoryPageCode(page.startResult(), got);
    endMemoryPage(app);
    return finish(failPage(app, code, got));
  }
  int32_t reported = got;
  if (app.host().is("Microsoft Photo Editor")) {
    // This host only takes full strips.
    if (stripRows > got) {
      std::memset(strip + static_cast<std::size_t>(got) * page.rowBytes(), 0,
                  static_cast<std::size_t>(stripRows - got) * page.rowBytes());
    }
    reported = asked;
  }

  const bool goOn = page.advance(reported, got, strip);
  page.describeStrip(transfer, reported);
  // The library delivers bottom-up rows with blue first; the host takes top-down RGB.
  flipRows(strip, got, page.rowBytes());
  if (app.scan().params().scanMode == quen::kScanModeColour)
    swapRedBlue(strip, got, page.rowBytes());

  TW_UINT16 result = TWRC_SUCCESS;
  if (!goOn) {
    endMemoryPage(app);
    app.transfers().cancelPages();
    result = TWRC_CANCEL;
  } else if (reported < asked || page.complete()) {
    endMemoryPage(app);
    result = TWRC_XFERDONE;
  }
  if (result != TWRC_SUCCESS && !app.host().is("TwainTest")) app.host().postNudge();
  return finish(result);
}

}  // namespace dunmere
