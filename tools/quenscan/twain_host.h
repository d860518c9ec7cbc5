// A TWAIN host session against the Dunmere data source, either loaded by the tool itself or
// reached through an installed source manager (see source_connection.h).
#pragma once

#include <functional>
#include <string>

#include "tools/quenscan/image.h"

namespace quenscan {

enum class Transfer { Native, File, Memory };

struct ScanRequest {
  std::string sourcePath;         // Dunmere.ds, when the tool loads the source itself
  std::string sourceManagerPath;  // e.g. "twain_32.dll": go through this source manager instead
  std::string sourceName;         // the source's product name there (empty: the first of ours)
  int pixelType = 2;        // TWPT_BW 0, TWPT_GRAY 1, TWPT_RGB 2
  int resolution = 300;     // dpi, both directions
  bool setFrame = false;
  double left = 0, top = 0, right = 0, bottom = 0;  // inches
  Transfer transfer = Transfer::Native;
  std::string transferFile;  // for the file transfer; a temporary name when empty
  bool showUi = false;
};

// Outcome of a session, with the exit codes the tool reports.
enum class ScanOutcome {
  Done = 0,
  Failed = 1,        // the source refused or the transfer failed
  NoScanner = 3,     // the source could not find the scanner
  NoPaper = 4,
  Cancelled = 5,
  SourceMissing = 6  // the data source (or its source manager) could not be loaded
};

struct ScanResult {
  ScanOutcome outcome = ScanOutcome::Failed;
  std::string message;
  Image image;
};

// Runs open, capability setup, enable, transfer, end transfer, disable and close. `progress`
// is told the rows received so far out of the page height (memory transfer strips; the native
// and file transfers report once at their end).
ScanResult runTwainScan(const ScanRequest& request,
                        const std::function<void(uint32_t done, uint32_t total)>& progress);

}  // namespace quenscan
