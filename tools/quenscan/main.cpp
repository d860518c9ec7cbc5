// quenscan: a command-line TWAIN host for the Dunmere data source. It scans a page through
// DS_Entry (directly or through an installed source manager) with a native, file or memory
// transfer and writes it as PNG, TIFF, JPEG, PDF or BMP; it can also list scanners, calibrate
// and clean through the I/O library.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/ostrel.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/quenscan/image_writer.h"
#include "tools/quenscan/interrupt.h"
#include "tools/quenscan/io_library.h"
#include "tools/quenscan/last_settings.h"
#include "tools/quenscan/option_report.h"
#include "tools/quenscan/page_finish.h"
#include "tools/quenscan/terminal.h"
#include "tools/quenscan/twain_host.h"
#if QUENSCAN_HAVE_PDF
#include "tools/quenscan/pdf_writer.h"
#endif

namespace {

using quenscan::ScanOutcome;

// Parses the command line, rejects bad combinations, then lists scanners, runs calibration or
// cleaning, shows capabilities or scans. Checks that need no scanner, down to creating a trial
// output file, come before any library is loaded. Choices such as the virtual scanner and its
// sheet travel as environment variables, set before the step they are meant for. Maintenance and
// the readiness check open the I/O library and let it go again before the data source runs.
// Failures end in ScanOutcome values used as exit codes, and their messages go to standard error
// so that standard output can carry an image.
constexpr int kExitOk = 0;
constexpr int kExitUsage = static_cast<int>(ScanOutcome::Usage);

int exitWith(ScanOutcome outcome) { return static_cast<int>(outcome); }

// The model the data source serves when nothing names another.
constexpr const char* kDefaultModel = "QuenScan M3";

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// What -d names, against the library's device list: a model key or product text as --list
// shows them (the first such device), a device's own name ("usb:001:004"), or both as
// "MODEL@DEVICE". The model and the device (empty: the model's first) or why not.
bool chooseDevice(const std::string& ioPath, const std::string& typed, std::string& model,
                  std::string& deviceName, std::string& error) {
  std::vector<quenscan::ListedDevice> devices;
  if (!quenscan::listDevices(ioPath, devices, error)) return false;
  const auto at = typed.find('@');
  const std::string wantedModel = typed.substr(0, at);
  const std::string wantedDevice = at == std::string::npos ? "" : typed.substr(at + 1);
  for (const auto& device : devices) {
    const bool nameMatches = sameText(device.internalName, wantedModel);
    if (!wantedDevice.empty() && !sameText(device.internalName, wantedDevice)) continue;
    for (const std::string& key : device.models) {
      if (nameMatches || sameText(key, wantedModel) || sameText(device.product, wantedModel)) {
        if (nameMatches && device.models.size() > 1) {
          error = "the scanner " + device.internalName +
                  " may be any of several models that share its USB IDs; choose one with -d "
                  "MODEL@" +
                  device.internalName + ", MODEL one of:";
          for (const std::string& other : device.models) error += " \"" + other + "\"";
          return false;
        }
        model = key;
        // A model with one device needs no device name; naming it keeps the choice when
        // another of the model is plugged in later.
        deviceName = nameMatches || !wantedDevice.empty() ? device.internalName : "";
        return true;
      }
    }
  }
  error = "no scanner \"" + typed + "\" found; quenscan --list shows the scanners there are";
  return false;
}

const std::vector<std::string> kBuiltInSheets = {"sample-card", "chart", "calibration-card",
                                                 "cleaning",    "none",  "business-card",
                                                 "id-card",     "photo"};

// A sheet list for the virtual feeder: built-in names or image files that exist.
bool checkSheets(const std::string& list, std::string& error) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = std::min(list.find(',', start), list.size());
    std::string name = list.substr(start, end - start);
    // A built-in sheet may say where it lies: NAME@OFFSET[:ANGLE] (inches, degrees).
    if (const auto at = name.rfind('@'); at != std::string::npos) {
      const std::string placement = name.substr(at + 1);
      const bool numbers =
          !placement.empty() && placement.find_first_not_of("0123456789.:+-") == std::string::npos;
      if (numbers) name.resize(at);
    }
    const bool builtIn =
        std::find(kBuiltInSheets.begin(), kBuiltInSheets.end(), name) != kBuiltInSheets.end();
    std::error_code ec;
    if (!builtIn && !std::filesystem::is_regular_file(name, ec)) {
      // A name with a folder or an extension means a file the user expected to be there.
      const bool looksLikeFile = name.find_first_of("/\\.") != std::string::npos;
      error = looksLikeFile ? "the sheet file \"" + name + "\" is missing (or is not a file)"
                            : "unknown sheet \"" + name +
                                  "\": use sample-card, id-card, photo, chart, calibration-card, "
                                  "cleaning, none or an image file";
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string besideProgram(const std::string& name) {
  // The variable exists only for its address, which lies inside this program and gives
  // moduleDirectory something to find the folder by. If no folder comes back, the bare name is
  // returned.
  static int anchor = 0;
  const std::string folder = platform::moduleDirectory(&anchor);
  return folder.empty() ? name : platform::joinPath(folder, name);
}

// A tool beside the modules (a build folder) uses them; an installed tool uses the installed ones.
std::string besideProgramOrInstalled(const std::string& name) {
  const std::string beside = besideProgram(name);
  if (platform::fileExists(beside)) return beside;
#if defined(_WIN32) && defined(QUENSCAN_TWAIN_FOLDER)
  // The installer puts both modules into the TWAIN folder of the tool's own architecture.
  const std::string twain = platform::joinPath(platform::windowsDirectory(),
                                               sizeof(void*) == 8 ? "twain_64" : "twain_32");
  const std::string installed =
      platform::joinPath(platform::joinPath(twain, QUENSCAN_TWAIN_FOLDER), name);
  if (platform::fileExists(installed)) return installed;
#elif defined(QUENSCAN_INSTALLED_SOURCE)
  // The I/O library needs no such help: its run path finds it.
  if (name == "Dunmere.ds") return QUENSCAN_INSTALLED_SOURCE;
#endif
  return beside;
}

// The list comes from the I/O library itself, so it shows exactly the devices the data source
// will find through it.
int listScanners(const std::string& ioPath) {
  std::vector<quenscan::ListedDevice> devices;
  std::string error;
  if (!quenscan::listDevices(ioPath, devices, error)) {
    std::cerr << "quenscan: " << error << "\n";
    return static_cast<int>(quenscan::ScanOutcome::SourceMissing);
  }
  if (devices.empty()) {
    std::cout << "no scanners found (set --virtual MODEL to use the virtual scanner)\n";
    return kExitOk;
  }
  for (const auto& device : devices) {
    const std::string model = device.models.empty() ? device.product : device.models.front();
    std::cout << "device `" << model << "' is a " << device.vendor << " " << device.product
              << " sheet-fed scanner (" << device.internalName << ")\n";
    // Models that share the ID pair and whose texts the device did not tell apart.
    if (device.models.size() > 1) {
      std::cout << "  it may also be";
      for (std::size_t i = 1; i < device.models.size(); ++i) {
        std::cout << (i > 1 ? "," : "") << " `" << device.models[i] << "'";
      }
      std::cout << ": choose with -d MODEL@" << device.internalName << "\n";
    }
  }
  return kExitOk;
}

// Why a calibration failed, from the I/O library's answer.
const char* calibrationFailure(int result) {
  switch (result) {
    case -1:
      return "the scanner stopped answering (is it connected and switched on?)";
    case -2:
      return "the scanner is busy with another program";
    case -3:
      return "the calibration data could not be saved (the reason is given above)";
    case -4:
      return "the calibration card jammed";
    default:
      return "the sheet did not measure as the plain white calibration card (is it the card, "
             "inserted properly?)";
  }
}

// The command that calibrates this very scanner, for hints: the virtual scanner and another
// drive-C root must be named again, or the hint fails with "no scanner found".
std::string calibrateCommand(const std::string& virtualModel, const std::string& device,
                             const std::string& systemRoot) {
  std::string command = "quenscan";
  if (!virtualModel.empty()) command += " --virtual \"" + virtualModel + "\"";
  if (!device.empty()) command += " -d \"" + device + "\"";
  if (!systemRoot.empty()) command += " --system-root \"" + systemRoot + "\"";
  return command + " --calibrate";
}

// Why the scanner cannot be used, as the I/O library tells it, and the exit code for it.
int reportNoScanner(quenscan::IoLibrary& io) {
  std::string message;
  const int problem = io.problem(message);
  if (message.empty()) message = "no scanner found: is it connected and switched on?";
  std::cerr << "quenscan: " << message << "\n";
  switch (problem) {
    case OSTREL_PROBLEM_ACCESS_DENIED:
      return exitWith(ScanOutcome::AccessDenied);
    case OSTREL_PROBLEM_BUSY:
      return exitWith(ScanOutcome::Busy);
    case OSTREL_PROBLEM_TRANSFER:
      return exitWith(ScanOutcome::Failed);
    default:
      return exitWith(ScanOutcome::NoScanner);
  }
}

// Calibration and cleaning go straight to the I/O library: the card is inserted first, and the
// library is unloaded afterwards so that the data source starts with a fresh device.
int runMaintenance(const std::string& ioPath, const std::string& model, const std::string& sheet,
                   bool calibrate, bool onlyIfNeeded, bool clean) {
  if (!sheet.empty()) platform::setEnvironmentVariable("QUEN_VIRTUAL_SHEET", sheet);
  std::string error;
  auto io = quenscan::IoLibrary::open(ioPath, model, error);
  if (!io) {
    std::cerr << "quenscan: " << error << "\n";
    return static_cast<int>(quenscan::ScanOutcome::SourceMissing);
  }
  if (!io->scannerAnswers()) return reportNoScanner(*io);
  if (calibrate) {
    if (onlyIfNeeded && !io->calibrationNeeded()) {
      std::cerr << "quenscan: calibration data present\n";
    } else {
      if (io->paperState() == 0) {
        std::cerr << "quenscan: no paper: insert the calibration card (white, with the black band "
                     "first) into the feeder and run the calibration again\n";
        return exitWith(ScanOutcome::NoPaper);
      }
      const bool hadCalibration = !io->calibrationNeeded();
      std::cerr << "quenscan: calibrating with the calibration card...\n";
      int result = 0;
      {
        quenscan::handleInterrupts(static_cast<int>(ScanOutcome::Cancelled));
        const quenscan::InterruptHold hold;
        result = io->calibrate();
        if (result == 1) std::cerr << "quenscan: calibration done\n";
      }
      if (result != 1) {
        std::cerr << "quenscan: calibration failed: " << calibrationFailure(result)
                  << (hadCalibration ? "; the earlier calibration is kept\n"
                                     : "; the scanner is still not calibrated\n");
        if (result == -1 || result == -2) {
          std::string message;
          (void)io->problem(message);
          if (!message.empty()) std::cerr << "quenscan: " << message << "\n";
        }
        return exitWith(result == -1   ? ScanOutcome::NoScanner
                        : result == -2 ? ScanOutcome::Busy
                                       : ScanOutcome::CalibrationFailed);
      }
    }
  }
  if (clean) {
    if (io->paperState() != 1) {
      std::cerr << "quenscan: insert the cleaning sheet first\n";
      return static_cast<int>(quenscan::ScanOutcome::NoPaper);
    }
    if (!io->clean()) {
      std::cerr << "quenscan: cleaning failed\n";
      return static_cast<int>(quenscan::ScanOutcome::Failed);
    }
    std::cerr << "quenscan: cleaning done\n";
  }
  return kExitOk;
}

// Before a scan: the scanner is there, calibrated and has a sheet. The data source, without a
// person to ask, would calibrate on whatever sheet is in the feeder; the tool never lets it.
// -1 when the scan may go ahead, else the exit code.
// With the control panel the person at it sees the feeder and has the panel's Calibrate button,
// and the panel asks for paper itself: only the scanner must answer.
int checkReadyToScan(const std::string& ioPath, const std::string& model, bool isVirtual,
                     const std::string& sheet, bool calibrateIfNeeded, bool panelShown,
                     const std::string& calibrateHint) {
  std::string error;
  bool needed = false;
  {
    auto io = quenscan::IoLibrary::open(ioPath, model, error);
    if (!io) {
      std::cerr << "quenscan: " << error << "\n";
      return exitWith(ScanOutcome::SourceMissing);
    }
    if (!io->scannerAnswers()) return reportNoScanner(*io);
    if (panelShown) return -1;
    needed = io->calibrationNeeded();
    if (!needed && io->paperState() == 0) {
      std::cerr << "quenscan: the feeder is empty: insert the sheet to scan\n";
      return exitWith(ScanOutcome::NoPaper);
    }
  }
  if (!needed) return -1;
  if (!calibrateIfNeeded) {
    std::cerr << "quenscan: the scanner has no usable calibration data (not calibrated yet, or "
                 "damaged as said above), and a scan without calibration comes out striped. "
                 "Insert the calibration card and run\n"
                 "  "
              << calibrateHint
              << "\n"
                 "(or add --calibrate-if-needed to be asked for the card)\n";
    return exitWith(ScanOutcome::CalibrationNeeded);
  }
  if (!isVirtual) {
    if (!quenscan::stdinIsTerminal()) {
      std::cerr << "quenscan: the scanner needs calibrating with the calibration card first, and "
                   "nobody is at a terminal to insert it; run "
                << calibrateHint << " with the card in the feeder\n";
      return exitWith(ScanOutcome::CalibrationNeeded);
    }
    std::cerr << "quenscan: the scanner needs calibrating first: insert the calibration card and "
                 "press Enter (Ctrl-D stops) ";
    std::string line;
    if (!std::getline(std::cin, line)) {
      std::cerr << "\nquenscan: calibration not made\n";
      return exitWith(ScanOutcome::Cancelled);
    }
  } else {
    std::cerr << "quenscan: no calibration yet: the virtual scanner takes its calibration card\n";
  }
  const int rc =
      runMaintenance(ioPath, model, isVirtual ? "calibration-card" : "", true, false, false);
  if (rc != kExitOk) return rc;
  if (isVirtual) {
    platform::setEnvironmentVariable("QUEN_VIRTUAL_SHEET", sheet);
  } else {
    std::cerr << "quenscan: now insert the sheet to scan and press Enter ";
    std::string line;
    if (!std::getline(std::cin, line)) return exitWith(ScanOutcome::Cancelled);
  }
  return -1;
}

// A numbered file name from a batch pattern: the first %d (with an optional width, as %03d)
// takes the page number.
std::string batchName(const std::string& pattern, int number) {
  // The pattern serves as the printf format, so it must have passed validBatchPattern first:
  // another conversion would read an argument that is not there. "page%03d.png" with 7 gives
  // "page007.png"; results beyond 4095 characters are cut.
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, pattern.c_str(), number);
  return buffer;
}

// Waits at the terminal for the next card of a batch; false when the user ends the batch
// (Ctrl-D, end of input).
bool promptForNextCard(int pagesDone, bool feederEmpty) {
  std::cerr << "quenscan: " << pagesDone << " card(s) scanned; "
            << (feederEmpty ? "insert the next card" : "the next card is in")
            << " and press Enter (Ctrl-D ends the batch) ";
  std::string line;
  if (!std::getline(std::cin, line)) {
    std::cerr << "\n";
    return false;
  }
  return true;
}

int pixelTypeOf(const std::string& mode) { return mode == "lineart" ? 0 : mode == "gray" ? 1 : 2; }

bool validBatchPattern(const std::string& pattern) {
  // Accepts exactly one percent sign, followed by optional digits and d. "page%03d.png" passes;
  // "out%s.png", "out%%d.png" and "a%d-%d.png" are refused, the second because a percent sign
  // stands where a digit or d must.
  const auto at = pattern.find('%');
  if (at == std::string::npos) return false;
  std::size_t i = at + 1;
  while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) ++i;
  return i < pattern.size() && pattern[i] == 'd' && pattern.find('%', i + 1) == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"quenscan: scan through the Dunmere TWAIN data source"};
  std::string virtualModel;
  std::string device;
  std::string sheet;
  std::string mode = "color";
  int resolution = 300;
  std::vector<double> frame;
  double left = 0, top = 0, width = 0, height = 0;
  int brightness = 0;
  std::string transfer = "native";
  std::string output;
  std::string format;
  int pngLevel = quenscan::kDefaultPngLevel;
  int jpegQuality = quenscan::kDefaultJpegQuality;
  std::string batch;
  int batchCount = 0;
  int batchStart = 1;
  bool batchPrompt = false, progress = false;
  std::string systemRoot;
  std::string sourcePath = besideProgramOrInstalled("Dunmere.ds");
  std::string ioPath = besideProgramOrInstalled("Ostrel.dll");
  std::string sourceManager;
  std::string sourceName;
  bool calibrate = false, calibrateIfNeeded = false, clean = false, list = false, showUi = false;
  bool keepSettings = false, allOptions = false;

  app.set_version_flag("--version", std::string("quenscan ") + QUENSCAN_VERSION);
  app.add_option("--virtual", virtualModel,
                 "use the virtual scanner as this model (any model key); the data source "
                 "serves it");
  app.add_option("-d,--device", device,
                 "the scanner to use: a model or a device name as --list shows them "
                 "(usb:001:004), or MODEL@DEVICE");
  app.add_option("--sheet", sheet,
                 "sheet in the virtual scanner's feeder: sample-card, chart, calibration-card, "
                 "cleaning, none, or a BMP/PPM file; a comma-separated list stacks sheets");
  app.add_option("--mode", mode, "color, gray or lineart (any letter case)")
      ->transform(CLI::IsMember({"gray", "lineart", "color"}, CLI::ignore_case));
  auto* resolutionOption =
      app.add_option("--resolution", resolution, "dots per inch (default 300)");
  auto* frameOption =
      app.add_option("--frame", frame, "left top right bottom in inches")->expected(4);
  auto* leftOption = app.add_option("-l", left, "left edge of the area in mm");
  auto* topOption = app.add_option("-t", top, "top edge of the area in mm");
  auto* widthOption = app.add_option("-x", width, "width of the area in mm");
  auto* heightOption = app.add_option("-y", height, "height of the area in mm");
  auto* brightnessOption =
      app.add_option("--brightness", brightness,
                     "brightness, -1000 (darkest) .. 1000 (lightest) in steps of 10")
          ->check(CLI::Range(quenscan::kBrightnessLowest, quenscan::kBrightnessHighest));
  app.add_option("--transfer", transfer, "native, file or memory")
      ->transform(CLI::IsMember({"native", "file", "memory"}, CLI::ignore_case));
  app.add_option("--output,-o", output,
                 "image file to write: .png, .tif/.tiff, .jpg/.jpeg, .pdf or .bmp; - writes to "
                 "standard output (redirected to a file or a pipe)");
  app.add_option("--format", format,
                 "png, tiff, jpeg, pdf or bmp: must match the file name; for -o -");
  app.add_option("--png-level", pngLevel, "PNG compression 0 (none) .. 9 (smallest, slowest)")
      ->check(CLI::Range(0, 9));
  app.add_option("--jpeg-quality", jpegQuality,
                 "JPEG quality 1 (smallest) .. 100 (best), default 90")
      ->check(CLI::Range(1, 100));
  auto* batchOption =
      app.add_option("--batch", batch,
                     "scan sheet after sheet until the feeder is empty into numbered files "
                     "(default pattern out%d.png); a .pdf name without %d puts every sheet into "
                     "one PDF, a page each")
          ->expected(0, 1);
  app.add_option("--batch-count", batchCount, "with --batch: at most this many sheets")
      ->check(CLI::PositiveNumber);
  auto* batchStartOption =
      app.add_option("--batch-start", batchStart, "with --batch: the number of the first file")
          ->check(CLI::NonNegativeNumber);
  app.add_flag("--batch-prompt", batchPrompt,
               "with --batch: after each sheet wait at the terminal for the next one (Enter "
               "scans it, Ctrl-D ends the batch)");
  app.add_flag("-p,--progress", progress,
               "show the progress also when standard error is not a terminal");
  app.add_flag("--keep-settings", keepSettings,
               "take mode, resolution and area the source kept from the last run, where the "
               "command line does not give them (default: color, 300 dpi, the full area)");
  app.add_option("--system-root", systemRoot,
                 "folder that stands for drive C: (settings and calibration files live below it)");
  app.add_option("--source", sourcePath, "the data source to load");
  app.add_option("--source-manager", sourceManager,
                 "go through this installed TWAIN source manager (e.g. twain_32.dll) instead of "
                 "loading the data source directly");
  app.add_option("--source-name", sourceName,
                 "with --source-manager: the product name of the source to open (default: the "
                 "first source of this driver)");
  app.add_option("--io-library", ioPath, "the I/O library for --list, --calibrate, --clean");
  app.add_flag("--calibrate", calibrate,
               "calibrate with the calibration card (then scan, with -o)");
  app.add_flag("--calibrate-if-needed", calibrateIfNeeded,
               "when the scanner has no calibration, ask for the calibration card first");
  app.add_flag("--clean", clean, "run the cleaning sheet through the scanner");
  app.add_flag("-L,--list", list, "list the scanners the I/O library sees");
  app.add_flag("-A,--all-options", allOptions,
               "show every option with its allowed values and its current value");
  app.add_flag("--show-ui", showUi, "let the data source show its control panel");
  // The card as users want it: found on the page, turned straight and cropped (on unless
  // switched off).
  quenscan::PageFinish finish;
  app.add_flag("--auto-crop,!--no-auto-crop", finish.crop,
               "crop the page to the card found on it (default on)");
  app.add_flag("--deskew,!--no-deskew", finish.deskew,
               "turn a card fed at an angle straight (default on)");
  app.add_flag("--upside-down", finish.upsideDown, "turn the page by 180 degrees");
  bool sheetEnd = true;
  app.add_flag("--sheet-end,!--no-sheet-end", sheetEnd,
               "end the page with the sheet rather than the frame (default on)");
  app.footer(
      "Exit codes: 0 done, 1 scan or I/O failure, 2 usage, 3 no scanner, 4 no paper, 5 "
      "cancelled, 6 data source missing, 7 calibration needed, 8 calibration failed, 9 output "
      "file cannot be written, 10 no permission to open the scanner, 11 scanner busy.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    // In the tool's own voice, as every other usage error.
    std::cerr << "quenscan: " << e.what() << "\n(quenscan --help lists the options)\n";
    return kExitUsage;
  }

  const auto usage = [](const std::string& message) {
    std::cerr << "quenscan: " << message << "\n";
    return kExitUsage;
  };
  if (!device.empty() && !virtualModel.empty()) return usage("give either --device or --virtual");
  std::string model = virtualModel.empty() ? kDefaultModel : virtualModel;
  std::string deviceName;
  const bool isVirtual = !virtualModel.empty();
  if (!sheet.empty()) {
    std::string error;
    if (!checkSheets(sheet, error)) return usage(error);
  }
  const bool usesMm = *leftOption || *topOption || *widthOption || *heightOption;
  if (usesMm && *frameOption) return usage("give the area either with --frame or with -l -t -x -y");
  if (usesMm) {
    constexpr double kMmPerInch = 25.4;
    constexpr double kFullWidthMm = 4.16 * kMmPerInch, kFullHeightMm = 10.0 * kMmPerInch;
    struct Edge {
      const char* name;
      const CLI::Option* option;
      double value, highest;
    };
    for (const Edge& e :
         {Edge{"-l", leftOption, left, kFullWidthMm}, Edge{"-t", topOption, top, kFullHeightMm},
          Edge{"-x", widthOption, width, kFullWidthMm},
          Edge{"-y", heightOption, height, kFullHeightMm}}) {
      const bool isSize = e.name[1] == 'x' || e.name[1] == 'y';
      if (*e.option && (e.value < 0 || e.value > e.highest + 1e-6 || (isSize && e.value == 0))) {
        char range[64];
        std::snprintf(range, sizeof range, "%s0 .. %.1f mm", isSize ? "more than " : "", e.highest);
        return usage(std::string(e.name) + " " + std::to_string(e.value).substr(0, 6) +
                     " is out of range: it goes from " + range);
      }
    }
    if (!*widthOption) width = kFullWidthMm - left;
    if (!*heightOption) height = kFullHeightMm - top;
    frame = {left / kMmPerInch, top / kMmPerInch, (left + width) / kMmPerInch,
             (top + height) / kMmPerInch};
  }
  if (frame.size() == 4) {
    if (std::any_of(frame.begin(), frame.end(), [](double edge) { return edge < 0; })) {
      return usage("an edge of the area is out of range: edges go from 0 (left and top)");
    }
    if (frame[2] <= frame[0] || frame[3] <= frame[1]) {
      return usage("the area is empty or reversed: right must exceed left and bottom top");
    }
    if (frame[2] > 4.16 + 1e-6 || frame[3] > 10.0 + 1e-6) {
      return usage("the area reaches beyond what the scanner takes (4.16 by 10 inches)");
    }
  }
  if (brightness % quenscan::kBrightnessStep != 0) {
    return usage("--brightness goes in steps of " + std::to_string(quenscan::kBrightnessStep));
  }

  const bool batchMode = batchOption->count() > 0;
  // A batch into one PDF: every sheet a page of the one file.
  bool batchDocument = false;
  if (batchMode) {
    if (batch.empty()) batch = "out%d.png";
    batchDocument = batch.find('%') == std::string::npos &&
                    quenscan::formatForPath(batch) == quenscan::ImageFormat::Pdf;
    if (!batchDocument && !validBatchPattern(batch)) {
      return usage(
          "the --batch pattern needs one %d for the page number, e.g. page%03d.png "
          "(or a .pdf name for one document)");
    }
    if (!output.empty()) return usage("give either --output or --batch");
  } else if (batchCount > 0 || *batchStartOption || batchPrompt) {
    return usage("--batch-count, --batch-start and --batch-prompt need --batch");
  }
  if (batchPrompt && !quenscan::stdinIsTerminal()) {
    return usage("--batch-prompt waits for Enter at a terminal, and standard input is not one");
  }
  const auto pageName = [&](int number) {
    return batchDocument ? batch : batchName(batch, batchStart + number - 1);
  };
  const std::string target = batchMode ? pageName(1) : output;
  const bool wantsScan = !target.empty();

  // The format comes from the file name; --format may only agree with it (or name the format
  // of standard output).
  quenscan::ImageFormat imageFormat = quenscan::ImageFormat::Png;
  if (wantsScan) {
    std::optional<quenscan::ImageFormat> named;
    if (!format.empty()) {
      named = quenscan::formatForName(format);
      if (!named) {
        return usage("unknown --format \"" + format + "\": use png, tiff, jpeg, pdf or bmp");
      }
    }
    if (target == "-") {
      // An image is no text: on a terminal it would only garble the screen.
      if (quenscan::stdoutIsTerminal()) {
        return usage(
            "-o - writes the image to standard output, which is a terminal here: "
            "redirect it (-o - > card.png) or give a file name");
      }
      imageFormat = named.value_or(quenscan::ImageFormat::Png);
    } else {
      const auto fromName = quenscan::formatForPath(target);
      if (!fromName) {
        return usage("cannot tell the format of \"" + target +
                     "\": name the file .png, .tif, .tiff, .jpg, .jpeg, .pdf or .bmp");
      }
      if (named && *named != *fromName) {
        return usage("--format " + format + " contradicts the file name " + target);
      }
      imageFormat = *fromName;
    }
    if (!quenscan::formatAvailable(imageFormat)) {
      return usage("this build cannot write that format; use a .bmp file");
    }
    std::string error;
    if (!quenscan::outputWritable(target, error)) {
      std::cerr << "quenscan: " << error << "\n";
      return exitWith(ScanOutcome::OutputUnwritable);
    }
  }

  if (!systemRoot.empty()) platform::setEnvironmentVariable("QUEN_SYSTEM_ROOT", systemRoot);
  if (isVirtual) platform::setEnvironmentVariable("QUEN_VIRTUAL_SCANNER", model);
  const bool personAnswersBoxes = quenscan::arrangeMessageBoxAnswers(showUi);

  if (list) return listScanners(ioPath);

  if (isVirtual) {
    // The virtual scanner impersonates the models of the library's table; it lists itself only
    // as one of them.
    std::string error;
    std::vector<quenscan::ListedDevice> devices;
    if (!quenscan::listDevices(ioPath, devices, error)) {
      std::cerr << "quenscan: " << error << "\n";
      return exitWith(ScanOutcome::SourceMissing);
    }
    // The virtual alternate controller is listed as its vendor driver's device interface.
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const auto& device) {
      return device.internalName.rfind("quen-virtual-scanner:", 0) == 0 ||
             std::any_of(device.models.begin(), device.models.end(),
                         [&](const std::string& key) { return sameText(key, model); });
    });
    if (!listed) {
      return usage("unknown model \"" + virtualModel +
                   "\": the virtual scanner takes a model key of the table, such as \"" +
                   kDefaultModel + "\"");
    }
  }

  if (!device.empty()) {
    std::string error;
    if (!chooseDevice(ioPath, device, model, deviceName, error)) {
      std::cerr << "quenscan: " << error << "\n";
      return exitWith(ScanOutcome::NoScanner);
    }
  }
  // The data source serves the model (and device) it is told to; the tool's own calls to the
  // I/O library name the same.
  platform::setEnvironmentVariable("QUEN_MODEL", model);
  if (!deviceName.empty()) platform::setEnvironmentVariable("QUEN_DEVICE", deviceName);
  const std::string ioKey = deviceName.empty() ? model : model + "@" + deviceName;

  if (calibrate || clean) {
    // Without a page to scan, --sheet names what is in the virtual feeder for the calibration.
    std::string maintenanceSheet = isVirtual ? (clean ? "cleaning" : "calibration-card") : "";
    if (isVirtual && !sheet.empty() && !wantsScan) maintenanceSheet = sheet;
    const int rc = runMaintenance(ioPath, ioKey, maintenanceSheet, calibrate, false, clean);
    if (rc != kExitOk) return rc;
  }
  const std::string scanSheet = sheet.empty() ? "sample-card" : sheet;
  // Also without --virtual: a virtual scanner named by the environment takes the sheet.
  if (isVirtual || !sheet.empty())
    platform::setEnvironmentVariable("QUEN_VIRTUAL_SHEET", scanSheet);

  // What the command line does not give comes from the last run with --keep-settings, else
  // from the tool's defaults.
  const std::string lastSettingsFile = quenscan::lastSettingsPath();
  const quenscan::LastSettings last =
      keepSettings ? quenscan::loadLastSettings(lastSettingsFile) : quenscan::LastSettings{};
  const bool modeGiven = app.count("--mode") > 0;
  if (!modeGiven && last.mode) mode = *last.mode;
  if (!*resolutionOption && last.resolution) resolution = *last.resolution;
  if (!*brightnessOption && last.brightness) brightness = *last.brightness;
  if (frame.size() != 4 && last.frame) frame = *last.frame;
  const bool keptFrame = !*frameOption && !usesMm && last.frame.has_value();

  quenscan::ScanRequest request;
  request.sourcePath = sourcePath;
  request.sourceManagerPath = sourceManager;
  request.sourceName = sourceName;
  request.showUi = showUi;
  request.personAnswersBoxes = personAnswersBoxes;
  request.pageEndsWithSheet = sheetEnd;
  if (allOptions) {
    quenscan::SourceOptions options;
    const quenscan::ScanResult result = quenscan::readSourceOptions(request, options);
    if (result.outcome != ScanOutcome::Done) {
      std::cerr << "quenscan: " << result.message << "\n";
      return exitWith(result.outcome);
    }
    quenscan::ToolSettings tool;
    // The default mode gives way to the scanner's own where the scanner lacks it, as a scan
    // does: the source's current mode is what would be scanned then.
    const bool defaultOffered =
        !options.pixelType.known ||
        std::find(options.pixelType.items.begin(), options.pixelType.items.end(),
                  pixelTypeOf(mode)) != options.pixelType.items.end();
    if (modeGiven || last.mode || (!keepSettings && defaultOffered)) {
      tool.pixelType = pixelTypeOf(mode);
    }
    if (!keepSettings || *resolutionOption || last.resolution) tool.resolution = resolution;
    if (frame.size() == 4) {
      tool.frame = frame;
    } else if (!keepSettings || keptFrame) {
      tool.frame = std::vector<double>{};
    }
    tool.brightness = brightness;
    tool.mechanism = transfer == "file" ? 1 : transfer == "memory" ? 2 : 0;
    std::cout << "Options of the data source for " << model
              << " (allowed values, [current value]):\n"
              << quenscan::describeOptions(options, tool);
    return kExitOk;
  }
  if (!wantsScan) {
    if (calibrate || clean) return kExitOk;
    if (calibrateIfNeeded) {
      return usage("--calibrate-if-needed goes with a scan (-o FILE); use --calibrate alone");
    }
    return usage("nothing to do: give --output FILE to scan, or --list, --calibrate, --clean");
  }
  if (std::filesystem::path(sourcePath).is_absolute() && sourceManager.empty() &&
      !std::filesystem::exists(sourcePath)) {
    std::cerr << "quenscan: the data source " << sourcePath << " is not there\n";
    return exitWith(ScanOutcome::SourceMissing);
  }
  if (const int rc = checkReadyToScan(ioPath, ioKey, isVirtual, scanSheet, calibrateIfNeeded,
                                      showUi, calibrateCommand(virtualModel, device, systemRoot));
      rc >= 0) {
    return rc;
  }

  // Each setting is sent when it is known: given, kept from the last run, or the default; with
  // --keep-settings and no last run the source's stored value stays.
  const bool stated = !keepSettings;
  request.setPixelType = stated || modeGiven || last.mode.has_value();
  request.pixelType = pixelTypeOf(mode);
  request.pixelTypeAsked = modeGiven || last.mode.has_value();
  request.setResolution = stated || *resolutionOption || last.resolution.has_value();
  request.resolution = resolution;
  if (frame.size() == 4) {
    request.setFrame = true;
    request.left = frame[0];
    request.top = frame[1];
    request.right = frame[2];
    request.bottom = frame[3];
  } else {
    request.resetFrame = stated || keptFrame;
  }
  request.setBrightness = stated || *brightnessOption || last.brightness.has_value();
  request.brightness = brightness;
  request.transfer = transfer == "file"     ? quenscan::Transfer::File
                     : transfer == "memory" ? quenscan::Transfer::Memory
                                            : quenscan::Transfer::Native;
  request.pages = batchMode ? batchCount : 1;
  if (batchPrompt) request.waitForNextPage = promptForNextCard;

  // Every temporary file of the scan goes into a private folder that an interrupt clears.
  {
    std::string error;
    if (!quenscan::usePrivateTemporaryFolder(error)) {
      std::cerr << "quenscan: " << error << "\n";
      return exitWith(ScanOutcome::Failed);
    }
  }
  quenscan::handleInterrupts(static_cast<int>(ScanOutcome::Cancelled));
  quenscan::ProgressBar bar;
  if (progress) bar.showAlways();
#if QUENSCAN_HAVE_PDF
  std::unique_ptr<quenscan::PdfDocument> document;
#endif
  const auto sink = [&](const quenscan::Image& scanned, int number, std::string& error) {
    bar.finish();
    quenscan::Image page = scanned;
    if (!quenscan::finishPage(page, finish) && (finish.crop || finish.deskew)) {
      std::cerr << "quenscan: no card found against the backing; the page is kept as scanned\n";
    }
    const std::string name = batchMode ? pageName(number) : output;
#if QUENSCAN_HAVE_PDF
    if (batchDocument) {
      if (!document) document = quenscan::PdfDocument::create(name, error);
      if (!document || !document->addPage(page, error)) return false;
      std::cerr << "quenscan: " << page.width << " x " << page.height << " pixels at " << page.xDpi
                << " dpi added to " << name << " as page " << number << "\n";
      return true;
    }
#endif
    if (batchMode && number > 1 && !quenscan::outputWritable(name, error)) return false;
    if (!quenscan::writeImage(page, name, imageFormat, error, pngLevel, jpegQuality)) return false;
    std::cerr << "quenscan: " << page.width << " x " << page.height << " pixels at " << page.xDpi
              << " dpi written to " << (name == "-" ? "standard output" : name) << "\n";
    return true;
  };
  const quenscan::ScanResult result = quenscan::runTwainScan(
      request, [&](uint32_t done, uint32_t total) { bar.show(done, total); }, sink);
  bar.finish();
  // A batch that scanned some sheets and then found no more is done.
  const bool batchDone =
      batchMode && result.pagesDone > 0 &&
      (result.outcome == ScanOutcome::Done || result.outcome == ScanOutcome::NoPaper);
  if (result.outcome != ScanOutcome::Done && !batchDone) {
    std::cerr << "quenscan: " << result.message << "\n";
    return exitWith(result.outcome);
  }
#if QUENSCAN_HAVE_PDF
  if (document) {
    std::string error;
    if (!document->finish(error)) {
      std::cerr << "quenscan: " << error << "\n";
      return exitWith(ScanOutcome::OutputUnwritable);
    }
    std::cerr << "quenscan: " << document->pages() << " page(s) written to " << batch << "\n";
  }
#endif
  if (batchMode && (result.feederEmpty || result.outcome == ScanOutcome::NoPaper)) {
    std::cerr << "quenscan: the feeder is empty after " << result.pagesDone << " sheet(s)\n";
  } else if (batchMode && result.stoppedByUser) {
    std::cerr << "quenscan: the batch ends after " << result.pagesDone << " sheet(s)\n";
  }
  // What this run scanned with, for the next --keep-settings; a value the source kept stays
  // unknown.
  quenscan::LastSettings used;
  if (request.setPixelType) used.mode = mode;
  if (request.setResolution) used.resolution = resolution;
  if (request.setBrightness) used.brightness = brightness;
  if (request.setFrame) used.frame = frame;
  if (request.resetFrame) used.frame = std::vector<double>{};
  if (!quenscan::saveLastSettings(lastSettingsFile, used)) {
    std::cerr << "quenscan: note: the settings of this scan could not be kept for "
                 "--keep-settings in "
              << lastSettingsFile << "\n";
  }
  return kExitOk;
}
