// Acquisition of one page into a BMP file, written block by block in place so the page is never
// held whole in memory when progress is shown.
#include "datasource/scan/acquisition.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "common/twain.h"
#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/scan/bitmap_routines.h"
#include "datasource/scan/io_library.h"
#include "datasource/scan/scan_error.h"
#include "datasource/twain/debug_trace.h"
#include "datasource/ui/text_table.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace dunmere {
namespace {

// With progress shown, a block is a thirtieth of the image, held between these two sizes.
constexpr std::size_t kMinBlockBytes = 60'000;
constexpr std::size_t kMaxBlockBytes = 2'000'000;
// A scan that ends with fewer rows than this is reported as paper not fed instead of leaving a
// sliver as a page.
constexpr int32_t kMinRowsForAPage = 20;
constexpr int kProgressTemplate = 600;

}  // namespace

std::string traceFilePath() { return platform::nativePath("c:\\quenusb.txt"); }

// Opens the file afresh for each line and appends at its end. When it cannot be opened or
// positioned the line is dropped silently, so a missing trace does not stop a scan.
void AppendTrace(const std::string& text) {
  auto file = platform::File::open(traceFilePath(), platform::File::Mode::OpenAlways);
  if (!file || file->seek(0, platform::File::Origin::End) < 0) return;
  const std::string line = text + "\n";
  (void)file->write(line.data(), line.size());
}

// Zero means that the mode has no pixel depth here; scanbmpfile checks for it before it works out
// row sizes.
int bitsPerPixelOfMode(int scanMode) {
  switch (scanMode) {
    case 1:
    case 64:
      return 8;
    case 4:
      return 24;
    case 2:
    case 3:
      return 1;
    default:
      return 0;
  }
}

// Fills in only a dimension the library left at zero, from the frame in hundredths of an inch:
// right 850, left 0 at 300 dpi gives 850 * 300 / 100 = 2550 pixels. An inverted frame gives a
// negative size, which the caller has to reject.
void applyPageSizeRule(const quen::ScanParams& params, int32_t& width, int32_t& height) {
  if (width == 0) width = (params.right - params.left) * params.resolution / 100;
  if (height == 0) height = (params.bottom - params.top) * params.resolution / 100;
}

// Asks the scanner again after each calibration run, so one that did not take effect brings the
// dialog back; only Cancel ends the loop without a calibrated scanner.
bool ensureCalibrated(AcquisitionContext& context, const quen::ScanParams& params) {
  while (context.io.isCalibrationNeeded() != 0) {
    if (context.dialogs.runCalibration(nullptr, context.io, params) == DialogAnswer::Cancel) {
      context.keepCondition(twain::TWCC_OPERATIONERROR);
      return false;
    }
  }
  return true;
}

// Looks for paper before each prompt, so a loaded sheet causes no box. Cancel gives kScanNotReady;
// confirming kMaxPaperPrompts times without paper gives kScanNoPaper. The limit ends the loop
// where OK is answered but no sheet ever comes.
int ensurePaper(AcquisitionContext& context) {
  for (int prompts = 0; context.io.isPaperOn() == 0; ++prompts) {
    if (prompts == kMaxPaperPrompts) {
      context.keepCondition(twain::TWCC_OPERATIONERROR);
      return kScanNoPaper;
    }
    const std::string& text = TextTable::text(2, storedLanguageId(context.settingsFile));
    if (platform::showMessageBox(nullptr, text, "", platform::MessageBoxButtons::OkCancel) ==
        platform::MessageBoxAnswer::Cancel) {
      context.keepCondition(twain::TWCC_OPERATIONERROR);
      return kScanNotReady;
    }
  }
  return kScanSucceeded;
}

// Turns a failed block result into a scan code. Several results share a code, so the caller keeps
// the raw one beside it. An unknown result is shown, traced and treated as an absent device.
int SetErroecode(int blockResult) {
  switch (blockResult) {
    case 0:
      return kScanDeviceAbsent;
    case kBlockSheetEndedEarly:
    case kBlockDoubleFeed:
      return kScanPaperNotFed;
    case kBlockPaperJam:
      return kScanPaperJam;
    case kBlockBusy:
      return kScanPortBusy;
    default:
      break;
  }
  const std::string text = "coding error in scanner.cpp::SetErroecode()->unknow code";
  platform::showMessageBox(nullptr, text, "");
  AppendTrace(text);
  return kScanDeviceAbsent;
}

int scanbmpfile(AcquisitionContext& context, platform::WindowHandle owner,
                const std::string& fileName, const quen::ScanParams& params, bool showProgress) {
  IoLibrary& io = context.io;
  // These two checks come before the start call, so leaving here needs neither endScanPage nor a
  // file deletion.
  if (!ensureCalibrated(context, params)) return kScanNotReady;
  if (const int paper = ensurePaper(context); paper != kScanSucceeded) return paper;

  int code = kScanSucceeded;
  int32_t width = 0, height = 0;
  const int started = io.startScanPage(params, width, height);
  int bits = 0;
  if (started == 0 || started == -1) {
    code = kScanNotReady;
  } else if (started == kStartPageBusy) {
    code = kScanPortBusy;
  } else if (started == -9) {
    code = kScanOutOfMemory;
  } else {
    applyPageSizeRule(params, width, height);
    bits = bitsPerPixelOfMode(params.scanMode);
    if (bits == 0) {
      DebugTrace("error scanbmpfile() 01");
      code = kScanNotReady;
    } else if (width <= 0 || height <= 0) {
      // An empty or inverted frame has no rows to scan.
      code = kScanNotReady;
    }
  }

  std::unique_ptr<platform::File> file;
  if (code == kScanSucceeded) {
    // The file gets its full size up front, so that the blocks can be written at their final
    // places from the end backwards. A negative result means memory, zero the disk.
    const int written =
        WriteNullBMP(fileName, bits, params.resolution, width, height, &context.pageFileError);
    if (written < 0) {
      code = kScanOutOfMemory;
    } else if (written == 0) {
      code = kScanDiskError;
    } else {
      file = platform::File::open(fileName, platform::File::Mode::OpenExisting);
      if (!file) {
        context.pageFileError = platform::lastFileError();
        code = kScanDiskError;
      }
    }
  }

  if (code == kScanSucceeded) {
    const uint32_t rowBytes = bytesPerRow(bits, width);
    const uint64_t imageBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
    uint64_t bufferSize = imageBytes;
    if (showProgress) {
      bufferSize = std::clamp<uint64_t>(imageBytes / 30, kMinBlockBytes, kMaxBlockBytes);
    }
    // At least one row, and at most INT16_MAX because the library counts a block's lines in 16
    // bits.
    int32_t rowsPerBlock = static_cast<int32_t>(
        std::min<uint64_t>(std::max<uint64_t>(bufferSize / rowBytes, 1), INT16_MAX));
    // Avoids an even split. A gray page 1000 bytes wide and 1200 rows high has a thirtieth of
    // 40,000 bytes, raised to 60,000, thus 60 rows; 1200 divides by 60, so it becomes 59: twenty
    // blocks of 59 and a last one of 20.
    if (rowsPerBlock > 1 && height % rowsPerBlock == 0) --rowsPerBlock;
    char trace[64];
    std::snprintf(trace, sizeof trace, "Fenwick.DS->buffersize=%lu",
                  static_cast<unsigned long>(bufferSize));
    AppendTrace(trace);
    // A single row can be larger than the chosen size; the buffer must still hold a whole block.
    const auto bufferBytes =
        std::max<uint64_t>(bufferSize, static_cast<uint64_t>(rowBytes) * rowsPerBlock);
    std::unique_ptr<uint8_t[]> buffer(bufferBytes <= SIZE_MAX
                                          ? new (std::nothrow)
                                                uint8_t[static_cast<std::size_t>(bufferBytes)]()
                                          : nullptr);
    if (!buffer) {
      code = kScanOutOfMemory;
      file.reset();
    } else {
      if (owner) platform::enableWindow(owner, false);
      auto progress = context.dialogs.startProgress(ProgressSetup{
          owner, kProgressTemplate, params.scanMode, showProgress, width, height, rowsPerBlock});
      // BMP rows run from the bottom up, so the page's first rows belong at the end of the file
      // and later blocks move towards its start.
      const int64_t fileEnd = file->length();
      int32_t rowsDone = 0;
      while (rowsDone < height) {
        const int32_t asked = std::min(rowsPerBlock, height - rowsDone);
        int got = io.getImageBlock(buffer.get(), asked, params, width, height);
        if (got > 0) {
          // A library that claims more rows than asked delivered no more than the buffer holds.
          got = std::min(got, asked);
          const int64_t bytes = static_cast<int64_t>(got) * rowBytes;
          // With 1000-byte rows and 59-row blocks the first block starts 59,000 bytes before the
          // end, the second 118,000.
          const int64_t at = fileEnd - static_cast<int64_t>(rowsDone + got) * rowBytes;
          if (file->seek(at, platform::File::Origin::Begin) != at ||
              file->write(buffer.get(), static_cast<std::size_t>(bytes)) != bytes) {
            context.pageFileError = platform::lastFileError();
            code = kScanDiskError;
            break;
          }
          rowsDone += got;
          // Fewer rows than asked mean that the page is over: progress jumps to 100 and the code
          // stays a success.
          if (got < asked) {
            (void)progress->update(100, got, buffer.get());
            break;
          }
          // A false answer is the user's cancel. The product is 64-bit so that it cannot overflow;
          // 59 of 1200 rows show as 4 percent.
          if (!progress->update(static_cast<int>(int64_t{rowsDone} * 100 / height), got,
                                buffer.get())) {
            code = kScanUserCancelled;
            break;
          }
        } else if (got == kBlockPageEnded) {
          (void)progress->update(100, 0, buffer.get());
          break;
        } else {
          // Keeps the raw result, since SetErroecode gives a double feed and an early sheet end
          // the same code.
          context.deviceFault = got;
          code = SetErroecode(got);
          break;
        }
      }
      // Closed first, because the trimming and the deletion below open or remove the file by name.
      file.reset();
      if (code == kScanSucceeded && rowsDone < kMinRowsForAPage) code = kScanPaperNotFed;
      // The feed runs after a cancel or an error too, but its result is used only while the code
      // is still a success, so the first failure is the one reported.
      const int fed = io.feedPage();
      if (code == kScanSucceeded && fed == 0) code = kScanPaperJam;
      if (code == kScanSucceeded && fed == kFeedDeviceFault) code = kScanDeviceAbsent;
      if (code == kScanSucceeded && fed == kFeedBusy) code = kScanPortBusy;
      if (code == kScanSucceeded && fed == kFeedDoubleFeed) {
        context.deviceFault = kBlockDoubleFeed;
        code = SetErroecode(kBlockDoubleFeed);
      }
      // The page ended early: the file is cut to the rows received. The block buffer serves as
      // working memory here, so it is released only afterwards.
      if (code == kScanSucceeded && rowsDone < height) {
        (void)trimBmpFile(fileName, rowsDone, buffer.get(), static_cast<std::size_t>(bufferBytes));
      }
      buffer.reset();
      // The owner is enabled before the progress window goes; on Windows a window that is still
      // disabled could not become active again when its dialog closes.
      if (owner) platform::enableWindow(owner, true);
      progress.reset();
    }
  }

  // Negative codes are failures and leave no partial page behind.
  if (code < kScanSucceeded) platform::deleteFile(fileName);
  // Every page that reached the start call is closed, whatever happened after it.
  io.endScanPage();
  return code;
}

}  // namespace dunmere
