// The three transfers: native (one global-memory bitmap the host then owns), file (a BMP the
// host named) and memory (the page strip by strip into the host's buffers, with the page state
// kept between calls).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "datasource/scan/acquisition.h"
#include "datasource/scan/bitmap_routines.h"
#include "datasource/scan/scan_error.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/host_notifier.h"
#include "datasource/twain/source_app.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/message_box.h"

namespace dunmere {
namespace {

using namespace twain;

constexpr int kProgressTemplate = 600;

// The native transfer's page file: a name of its own in the user's temporary folder. A fixed
// name in the host's current folder was shared by every host scanning from that folder at the
// same time, so one page overwrote or deleted another's and its transfer failed (or handed
// over the other page). The random part keeps the name unguessable in a shared folder.
std::string nativeTransferFile() {
  static std::atomic<uint32_t> pages{0};
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder.clear();
  std::random_device random;
  const uint64_t tag = (uint64_t{random()} << 32) ^ random();
  char name[64];
  std::snprintf(name, sizeof name, "dunmere-page-%016llx-%u.bmp",
                static_cast<unsigned long long>(tag), static_cast<unsigned>(++pages));
  return (folder / name).string();
}

// Reads the page file after its 14-byte file header into one global block: the bitmap
// header, the palette and the bottom-up rows, as the host expects a device-independent bitmap.
platform::GlobalHandle loadPackedBitmap(const std::string& fileName) {
  auto file = platform::File::open(fileName, platform::File::Mode::ReadOnly);
  if (!file) return nullptr;
  const int64_t length = file->length();
  if (length <= static_cast<int64_t>(kBmpFileHeaderSize) ||
      file->seek(static_cast<int64_t>(kBmpFileHeaderSize), platform::File::Origin::Begin) < 0) {
    return nullptr;
  }
  const auto bytes = static_cast<std::size_t>(length - static_cast<int64_t>(kBmpFileHeaderSize));
  platform::GlobalHandle handle =
      platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit, bytes);
  if (!handle) return nullptr;
  void* block = platform::globalLock(handle);
  const bool read = block && file->read(block, bytes) == static_cast<int64_t>(bytes);
  platform::globalUnlock(handle);
  if (!read) {
    platform::globalFree(handle);
    return nullptr;
  }
  return handle;
}

// A page that failed: the user is told why in the interface language, and the host gets the
// condition that says the most.
TW_UINT16 failPage(SourceApp& app, int code) {
  // Code 1 is also a prompt the user cancelled: nothing to tell, the condition stays.
  if (code == kScanNotReady) return failWith(app, TWCC_OPERATIONERROR);
  std::string text;
  if (GetScanErrorCode(code, text, app.settingsFile) != 0) {
    platform::showMessageBox(nullptr, text, "Dunmere", platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Warning);
  }
  switch (code) {
    case kScanPaperJam:
      return failWith(app, TWCC_PAPERJAM);
    case kScanDeviceAbsent:
      return failWith(app, TWCC_CHECKDEVICEONLINE);
    case kScanOutOfMemory:
      return failWith(app, TWCC_LOWMEMORY);
    default:
      return failWith(app, TWCC_OPERATIONERROR);
  }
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
  MemoryTransferPage& page = app.memoryPage;
  page.rowsDone = 0;
  page.newPage = true;
  page.started = false;
  (void)app.io.feedPage();
  app.io.endScanPage();
  if (app.hostWindow) platform::enableWindow(app.hostWindow, true);
  page.progress.reset();
}

// Starts a page for the memory transfer. False (with the page not started) when the user
// cancelled a prompt.
bool startMemoryPage(SourceApp& app, uint32_t bufferLength) {
  MemoryTransferPage& page = app.memoryPage;
  AcquisitionContext context = app.acquisitionContext();
  if (ensurePaper(context) != kScanSucceeded) return false;
  page.width = 0;
  page.height = 0;
  page.startResult = app.io.startScanPage(app.params, page.width, page.height);
  page.started = true;
  applyPageSizeRule(app.params, page.width, page.height);
  int bits = bitsPerPixelOfMode(app.params.scanMode);
  if (bits == 0) bits = 1;
  page.rowBytes = bytesPerRow(bits, std::max(page.width, 0));
  page.rowsPerStrip =
      page.rowBytes
          ? static_cast<int32_t>(std::min<uint32_t>(bufferLength / page.rowBytes, INT16_MAX))
          : 0;
  if (page.rowsPerStrip > 1 && page.height > 0 && page.height % page.rowsPerStrip == 0) {
    --page.rowsPerStrip;
  }
  if (app.hostWindow) platform::enableWindow(app.hostWindow, false);
  page.progress = app.acquisitionContext().dialogs.startProgress(
      ProgressSetup{nullptr, kProgressTemplate, app.params.scanMode, app.indicators != 0,
                    page.width, page.height, page.rowsPerStrip});
  page.newPage = false;
  return true;
}

}  // namespace

TW_UINT16 handleNativeTransfer(SourceApp& app, TW_UINT16, void* data) {
  AcquisitionContext context = app.acquisitionContext();
  const std::string pageFile = nativeTransferFile();
  const int code = scanbmpfile(context, app.hostWindow, pageFile, app.params, app.indicators != 0);
  app.state = 7;
  TW_UINT16 result = TWRC_FAILURE;
  if (code == kScanUserCancelled) {
    result = TWRC_CANCEL;
  } else if (code < kScanSucceeded) {
    result = failPage(app, code);
  } else {
    platform::GlobalHandle bitmap = loadPackedBitmap(pageFile);
    platform::deleteFile(pageFile);
    if (bitmap) {
      *static_cast<TW_HANDLE*>(data) = bitmap;
      result = TWRC_XFERDONE;
    } else {
      result = failWith(app, TWCC_LOWMEMORY);
    }
  }
  if (!app.hostIs("TwainTest")) postNudge(app);
  return result;
}

TW_UINT16 handleFileTransfer(SourceApp& app, TW_UINT16, void*) {
  AcquisitionContext context = app.acquisitionContext();
  const int code =
      scanbmpfile(context, app.hostWindow, app.transferFileName, app.params, app.indicators != 0);
  app.state = 7;
  if (code == kScanUserCancelled) return TWRC_CANCEL;
  if (code >= kScanSucceeded) return TWRC_XFERDONE;
  return failPage(app, code);
}

TW_UINT16 handleMemoryTransfer(SourceApp& app, TW_UINT16, void* data) {
  auto& transfer = *static_cast<TW_IMAGEMEMXFER*>(data);
  MemoryTransferPage& page = app.memoryPage;

  if (page.newPage && app.hostIs("PageManager")) {
    // PageManager asks for a further page after each one; every second page start is refused
    // so that it gets one page per enable.
    if (page.pageManagerToggle) {
      page.pageManagerToggle = false;
    } else {
      page.pageManagerToggle = true;
      app.pendingTransfers = 0;
      postNudge(app);
      return TWRC_CANCEL;
    }
  }

  if (!transfer.Memory.TheMem) return failWith(app, TWCC_BADVALUE);
  const bool locked = (transfer.Memory.Flags & TWMF_HANDLE) != 0;
  auto* strip = static_cast<uint8_t*>(locked ? platform::globalLock(transfer.Memory.TheMem)
                                             : transfer.Memory.TheMem);
  auto finish = [&](TW_UINT16 result) {
    if (locked) platform::globalUnlock(transfer.Memory.TheMem);
    return result;
  };
  if (!strip) return finish(failWith(app, TWCC_BADVALUE));

  AcquisitionContext context = app.acquisitionContext();
  if (!ensureCalibrated(context, app.params)) return finish(TWRC_FAILURE);
  if (page.newPage && !startMemoryPage(app, transfer.Memory.Length)) {
    return finish(TWRC_FAILURE);
  }

  // Rows this call's buffer can hold: a host may hand a smaller buffer than at the page start.
  const int32_t capacity = page.rowBytes ? static_cast<int32_t>(std::min<uint32_t>(
                                               transfer.Memory.Length / page.rowBytes, INT16_MAX))
                                         : 0;
  if (page.startResult > 0 && (page.width <= 0 || page.height <= 0 || capacity == 0)) {
    // Nothing can be delivered into this buffer or from this frame.
    endMemoryPage(app);
    return finish(failWith(app, capacity == 0 ? TWCC_BADVALUE : TWCC_OPERATIONERROR));
  }

  int got = page.startResult;
  int32_t asked = 0;
  const int32_t stripRows = std::min(page.rowsPerStrip, capacity);
  if (page.startResult > 0) {
    asked = std::min(stripRows, page.height - page.rowsDone);
    got = app.io.getImageBlock(strip, asked, app.params, page.width, page.height);
    if (got > asked) got = asked;
    if (got == kBlockPageEnded) {
      std::memset(strip, 0, page.rowBytes);
      got = 1;
    }
  }
  if (got <= 0) {
    const int code = memoryPageCode(page.startResult, got);
    endMemoryPage(app);
    return finish(failPage(app, code));
  }
  int32_t reported = got;
  if (app.hostIs("Microsoft Photo Editor")) {
    // This host only takes full strips.
    if (stripRows > got) {
      std::memset(strip + static_cast<std::size_t>(got) * page.rowBytes, 0,
                  static_cast<std::size_t>(stripRows - got) * page.rowBytes);
    }
    reported = asked;
  }

  page.rowsDone += reported;
  const bool goOn = page.progress->update(
      static_cast<int>(int64_t{page.rowsDone} * 100 / page.height), got, strip);
  transfer.Compression = TWCP_NONE;
  transfer.BytesPerRow = page.rowBytes;
  transfer.Columns = static_cast<TW_UINT32>(page.width);
  transfer.Rows = static_cast<TW_UINT32>(reported);
  transfer.XOffset = 0;
  transfer.YOffset = static_cast<TW_UINT32>(page.rowsDone - reported);
  transfer.BytesWritten = page.rowBytes * static_cast<TW_UINT32>(reported);
  // The library delivers bottom-up rows with blue first; the host takes top-down RGB.
  flipRows(strip, got, page.rowBytes);
  if (app.params.scanMode == 4) swapRedBlue(strip, got, page.rowBytes);

  TW_UINT16 result = TWRC_SUCCESS;
  if (!goOn) {
    endMemoryPage(app);
    app.pendingTransfers = 0;
    result = TWRC_CANCEL;
  } else if (reported < asked || page.rowsDone >= page.height) {
    endMemoryPage(app);
    result = TWRC_XFERDONE;
  }
  if (result != TWRC_SUCCESS && !app.hostIs("TwainTest")) postNudge(app);
  return finish(result);
}

}  // namespace dunmere
