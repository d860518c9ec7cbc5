// A TWAIN host session against the Dunmere data source, either loaded by the tool itself or
// reached through an installed source manager (see source_connection.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/quenscan/image.h"

namespace quenscan {

enum class Transfer { Native, File, Memory };

struct ScanRequest {
  std::string sourcePath;         // Dunmere.ds, when the tool loads the source itself
  std::string sourceManagerPath;  // e.g. "twain_32.dll": go through this source manager instead
  std::string sourceName;         // the source's product name there (empty: the first of ours)
  // Each setting is sent only when its flag is set; otherwise the source keeps what it stored.
  bool setPixelType = true;
  int pixelType = 2;  // TWPT_BW 0, TWPT_GRAY 1, TWPT_RGB 2
  // The user named the mode (or kept it from a run that did): another one is refused. The
  // default mode gives way to the scanner's own (gray on a scanner that reads gray only).
  bool pixelTypeAsked = true;
  bool setResolution = true;
  int resolution = 300;  // dpi, both directions
  bool setFrame = false;
  bool resetFrame = false;                          // the source's full area
  double left = 0, top = 0, right = 0, bottom = 0;  // inches
  bool setBrightness = false;
  int brightness = 0;  // -1000..1000
  // Pages to scan from the feeder in one session; 0 scans until the feeder is empty.
  int pages = 1;
  // Called before each sheet after the first (told the sheets done and whether the feeder is
  // empty); false ends the session. Without it a batch ends when the feeder is empty.
  std::function<bool(int pagesDone, bool feederEmpty)> waitForNextPage;
  Transfer transfer = Transfer::Native;
  std::string transferFile;  // for the file transfer; a temporary name when empty
  bool showUi = false;
  // A person answers the source's message boxes (its paper prompt among them): a page the
  // source gave up on at that prompt was then declined, not lost.
  bool personAnswersBoxes = false;
  bool pageEndsWithSheet = true;  // ask for the page to end with its sheet
};

// Outcome of a session, with the exit codes the tool reports.
enum class ScanOutcome {
  Done = 0,
  Failed = 1,     // the source refused or the transfer failed
  Usage = 2,      // the command line asks for something the tool or the source cannot do
  NoScanner = 3,  // the source could not find the scanner
  NoPaper = 4,
  Cancelled = 5,
  SourceMissing = 6,      // the data source (or its source manager) could not be loaded
  CalibrationNeeded = 7,  // no calibration yet, and none may be made without a person
  CalibrationFailed = 8,  // the calibration card did not calibrate; the earlier data stays
  OutputUnwritable = 9,   // the image file cannot be written where it was asked for
  AccessDenied = 10,      // the scanner is there, but this user may not open it
  Busy = 11               // another program is using the scanner
};

struct ScanResult {
  ScanOutcome outcome = ScanOutcome::Failed;
  std::string message;
  Image image;
  int pagesDone = 0;
  bool feederEmpty = false;    // a batch ended because no sheet was left
  bool stoppedByUser = false;  // waitForNextPage ended the batch
};

// Told the rows received so far out of the page height (memory transfer strips). While a
// native or file transfer runs, which delivers the page in one piece, it is called about five
// times a second with done = 0 and total = 0, then once with the whole page.
using Progress = std::function<void(uint32_t done, uint32_t total)>;
// Takes each page as it arrives; false stops the session with its own message.
using PageSink = std::function<bool(const Image& page, int number, std::string& error)>;

// Runs open, capability setup, then enable, transfer, end transfer and disable for each page,
// and close. Without a sink the one page is left in the result's image.
ScanResult runTwainScan(const ScanRequest& request, const Progress& progress,
                        const PageSink& sink = {});

// What a capability allows, as the source answers MSG_GET: a list (enumeration), a range, or
// one value; `known` is false when the source does not answer.
struct AllowedValues {
  bool known = false;
  bool isRange = false;
  std::vector<double> items;  // the enumeration's items, or the one value
  double low = 0, high = 0, step = 0;
  double current = 0;
};

// The source's options as a scanner user sees them.
struct SourceOptions {
  AllowedValues pixelType;  // TWPT_BW 0, TWPT_GRAY 1, TWPT_RGB 2
  AllowedValues resolution;
  AllowedValues mechanism;                      // TWSX_NATIVE 0, TWSX_FILE 1, TWSX_MEMORY 2
  AllowedValues physicalWidth, physicalHeight;  // inches
  AllowedValues feederLoaded, deviceOnline;
  bool frameKnown = false;
  double frame[4] = {};         // left, top, right, bottom in inches
  double defaultFrame[4] = {};  // the source's full area (what a reset gives)
};

// Opens the source and reads its options.
ScanResult readSourceOptions(const ScanRequest& request, SourceOptions& options);

}  // namespace quenscan
