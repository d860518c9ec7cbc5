// Acquisition of one page through the I/O library into a bottom-up BMP file, and the prompts
// and trace lines the transfers share with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/scan_params.h"
#include "platform/files.h"
#include "platform/windows.h"

namespace dunmere {

class IoLibrary;
class AcquisitionDialogs;

// What an acquisition works with. keepCondition hands the TWAIN condition code of a cancelled
// prompt to whoever reports it to the host (the session); it is the only write the acquisition
// makes outside its own fields.
struct AcquisitionContext {
  IoLibrary& io;
  AcquisitionDialogs& dialogs;
  std::string settingsFile;  // for the interface language
  std::function<void(uint16_t)> keepCondition;
  // The library's answer that stopped the last page (a kBlock* value), 0 when none did: the
  // scan error code alone does not tell a second sheet from a sheet pulled out.
  int deviceFault = 0;
  // What the system said when the page file could not be made or written (scan code 7).
  platform::FileError pageFileError = platform::FileError::None;
};

// The trace file of both libraries ("c:\quenusb.txt" on the system drive).
[[nodiscard]] std::string traceFilePath();
// Appends one line to the trace file.
void AppendTrace(const std::string& text);

// Bits per pixel of a scan mode: 8 for 1 and 64, 24 for 4, 1 for 2 and 3; 0 for other modes.
[[nodiscard]] int bitsPerPixelOfMode(int scanMode);

// The page-size rule: a width or height the library left at 0 comes from the frame.
void applyPageSizeRule(const quen::ScanParams& params, int32_t& width, int32_t& height);

// Rounds of an insert-paper prompt answered OK while the sensor still sees no sheet. A person
// who confirmed ten times without the sensor ever seeing a sheet has a feeding or sensor fault
// that asking again will not mend, and a host that answers every box by itself (a service, a
// batch job) gets its no-paper result at once instead of spinning for ever.
inline constexpr int kMaxPaperPrompts = 10;

// Shows the calibration dialog while the library says calibration is needed. False when the
// user cancelled (TWCC_OPERATIONERROR is then stored).
[[nodiscard]] bool ensureCalibrated(AcquisitionContext& context, const quen::ScanParams& params);
// Asks for the item to be inserted while the paper sensor reports none, a bounded number of
// times. Returns the scan error code: 10 when a sheet is there, 1 on Cancel, 5 (no paper) when
// the prompts ran out; TWCC_OPERATIONERROR is stored on both failures.
[[nodiscard]] int ensurePaper(AcquisitionContext& context);

// Turns a failed block result into a scan error code (0), telling the user and the trace file.
int SetErroecode(int blockResult);

// Scans one page into fileName. Returns the scan error code: 10 scanned (the file holds the
// whole BMP), 4 cancelled by the user, another value below 10 on failure (the file is deleted).
int scanbmpfile(AcquisitionContext& context, platform::WindowHandle owner,
                const std::string& fileName, const quen::ScanParams& params, bool showProgress);

}  // namespace dunmere
