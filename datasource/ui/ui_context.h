// What the panel models work with: the I/O library, the current scan settings, the settings
// and help files, the data folder, and the few services of the window system that are not
// plain control state (help pop-ups, beeps, cursors, the message pump, preview scans).
#pragma once

#include <functional>
#include <string>

#include "common/scan_params.h"
#include "datasource/ui/canvas.h"

namespace dunmere {

class IoLibrary;
class AcquisitionDialogs;
class DialogDriver;

enum class UiCursor {
  kArrow,
  kWait,
  kLanguageHand,  // cursor resource IDC_LANGUAGE_HAND
  kZoom,          // cursor resource IDC_ZOOM
  kSizeNwse,
  kSizeNesw,
  kSizeNs,
  kSizeWe,
  kSizeAll,
};

class UiServices {
 public:
  virtual ~UiServices() = default;
  // Pop-up help topic of the help file.
  virtual void showHelp(const std::string& helpFile, int context);
  virtual void beep();
  virtual void setWaitCursor(bool on);
  virtual void setCursor(UiCursor cursor);
  // Confines the mouse to a rectangle in screen pixels of the window; nullptr releases it.
  virtual void clipCursor(const PixelRect* rect);
  // Dispatches every pending message of the thread.
  virtual void pumpMessages();
};

// Services that do nothing visible: the default when no view is installed.
UiServices& defaultUiServices();

struct UiContext {
  IoLibrary& io;
  quen::ScanParams& params;
  std::string settingsFile;  // the data source's settings file ("Ostrel.INI")
  std::string helpFile;      // full path of the help file; its folder is the data folder
  UiServices& services = defaultUiServices();
  // Runs a preview acquisition of one page into a file with the progress window hidden and
  // answers the scan error code (10 scanned). Empty: the data source's own acquisition.
  std::function<int(const std::string& file, const quen::ScanParams& params)> previewScan;
  // Runs the modal dialogs the panels open; nullptr: automaticDialogDriver().
  DialogDriver* driver = nullptr;
  // The dialogs the data source's own preview acquisition asks; nullptr: headless ones that
  // calibrate when asked.
  AcquisitionDialogs* dialogs = nullptr;

  // The user's own folder for the last preview; empty: the platform's per-user data folder.
  // The preview is the user's: beside the module it would be unwritable once installed and
  // shared with every other user of the machine.
  std::string userFolder{};

  [[nodiscard]] std::string dataFolder() const;
  // Where "Ostrel.bmp" is written and read.
  [[nodiscard]] std::string previewFolder() const;
  [[nodiscard]] int languageId() const;
};

}  // namespace dunmere
