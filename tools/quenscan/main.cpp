// quenscan: a command-line TWAIN host for the Dunmere data source. It scans a page through
// DS_Entry (directly or through an installed source manager) with a native, file or memory
// transfer and writes it as PNG, TIFF or BMP; it can also list scanners, calibrate and clean
// through the I/O library.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "tools/quenscan/image_writer.h"
#include "tools/quenscan/io_library.h"
#include "tools/quenscan/terminal.h"
#include "tools/quenscan/twain_host.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

std::string besideProgram(const std::string& name) {
  static int anchor = 0;
  const std::string folder = platform::moduleDirectory(&anchor);
  return folder.empty() ? name : platform::joinPath(folder, name);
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
    std::cout << device.vendor << " | " << device.product << " | " << device.internalName << "\n";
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
      return "the calibration files could not be written (is the disk full?)";
    case -4:
      return "the calibration card jammed";
    default:
      return "the card did not measure as the calibration card (is it inserted properly?)";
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
  if (!io->scannerAnswers()) {
    std::cerr << "quenscan: no scanner found: is it connected and switched on?\n";
    return static_cast<int>(quenscan::ScanOutcome::NoScanner);
  }
  if (calibrate) {
    if (onlyIfNeeded && !io->calibrationNeeded()) {
      std::cerr << "quenscan: calibration data present\n";
    } else {
      std::cerr << "quenscan: calibrating with the calibration card...\n";
      const int result = io->calibrate();
      if (result != 1) {
        std::cerr << "quenscan: calibration failed: " << calibrationFailure(result)
                  << "; the earlier calibration is kept\n";
        return static_cast<int>(quenscan::ScanOutcome::Failed);
      }
      std::cerr << "quenscan: calibration done\n";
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"quenscan: scan through the Dunmere TWAIN data source"};
  std::string virtualModel;
  std::string sheet;
  std::string mode = "color";
  int resolution = 300;
  std::vector<double> frame;
  std::string transfer = "native";
  std::string output;
  std::string format;
  std::string systemRoot;
  std::string sourcePath = besideProgram("Dunmere.ds");
  std::string ioPath = besideProgram("Ostrel.dll");
  std::string sourceManager;
  std::string sourceName;
  bool calibrate = false, calibrateIfNeeded = false, clean = false, list = false, showUi = false;

  app.add_option("--virtual", virtualModel,
                 "use the virtual scanner as this model (e.g. \"QuenScan M3\")");
  app.add_option("--sheet", sheet,
                 "sheet in the virtual scanner's feeder: sample-card, chart, calibration-card, "
                 "cleaning, none, or an image file");
  app.add_option("--mode", mode, "gray, lineart or color")
      ->check(CLI::IsMember({"gray", "lineart", "color"}));
  app.add_option("--resolution", resolution, "dots per inch")->check(CLI::Range(50, 1200));
  app.add_option("--frame", frame, "left top right bottom in inches")->expected(4);
  app.add_option("--transfer", transfer, "native, file or memory")
      ->check(CLI::IsMember({"native", "file", "memory"}));
  app.add_option("--output,-o", output, "image file to write (.png, .tif, .bmp)");
  app.add_option("--format", format, "png, tiff or bmp (default: from the file name)")
      ->check(CLI::IsMember({"png", "tiff", "bmp"}));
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
  app.add_flag("--calibrate", calibrate, "calibrate with the calibration card before scanning");
  app.add_flag("--calibrate-if-needed", calibrateIfNeeded, "calibrate only when no data exists");
  app.add_flag("--clean", clean, "run the cleaning sheet through the scanner");
  app.add_flag("--list", list, "list the scanners the I/O library sees");
  app.add_flag("--show-ui", showUi, "let the data source show its control panel");
  CLI11_PARSE(app, argc, argv);

  if (!systemRoot.empty()) platform::setEnvironmentVariable("QUEN_SYSTEM_ROOT", systemRoot);
  const std::string model = virtualModel.empty() ? "QuenScan M3" : virtualModel;
  if (!virtualModel.empty()) platform::setEnvironmentVariable("QUEN_VIRTUAL_SCANNER", virtualModel);
  // Without a person at the terminal every box the driver shows is answered with Cancel, so no
  // prompt can wait forever.
  platform::setEnvironmentVariable("QUEN_MESSAGEBOX_ANSWER",
                                   quenscan::stdinIsTerminal() ? "ask" : "cancel");

  if (list) return listScanners(ioPath);

  const bool wantsScan = !output.empty();
  if (calibrate || calibrateIfNeeded || clean) {
    const std::string maintenanceSheet =
        virtualModel.empty() ? "" : (clean ? "cleaning" : "calibration-card");
    const int rc = runMaintenance(ioPath, model, maintenanceSheet, calibrate || calibrateIfNeeded,
                                  calibrateIfNeeded && !calibrate, clean);
    if (rc != kExitOk || !wantsScan) return rc;
  }
  if (!wantsScan) {
    std::cerr << "quenscan: nothing to do: give --output FILE to scan, or --list, --calibrate, "
                 "--clean\n";
    return kExitUsage;
  }
  if (!virtualModel.empty()) {
    platform::setEnvironmentVariable("QUEN_VIRTUAL_SHEET", sheet.empty() ? "sample-card" : sheet);
  }

  quenscan::ImageFormat imageFormat = quenscan::formatForPath(output);
  if (format == "png") imageFormat = quenscan::ImageFormat::Png;
  if (format == "tiff") imageFormat = quenscan::ImageFormat::Tiff;
  if (format == "bmp") imageFormat = quenscan::ImageFormat::Bmp;
  if (!quenscan::formatAvailable(imageFormat)) {
    std::cerr << "quenscan: this build cannot write that format; use a .bmp file\n";
    return kExitUsage;
  }

  quenscan::ScanRequest request;
  request.sourcePath = sourcePath;
  request.sourceManagerPath = sourceManager;
  request.sourceName = sourceName;
  request.pixelType = mode == "lineart" ? 0 : mode == "gray" ? 1 : 2;
  request.resolution = resolution;
  request.showUi = showUi;
  if (frame.size() == 4) {
    request.setFrame = true;
    request.left = frame[0];
    request.top = frame[1];
    request.right = frame[2];
    request.bottom = frame[3];
  }
  request.transfer = transfer == "file"     ? quenscan::Transfer::File
                     : transfer == "memory" ? quenscan::Transfer::Memory
                                            : quenscan::Transfer::Native;

  quenscan::ProgressBar bar;
  const quenscan::ScanResult result = quenscan::runTwainScan(
      request, [&](uint32_t done, uint32_t total) { bar.show(done, total); });
  bar.finish();
  if (result.outcome != quenscan::ScanOutcome::Done) {
    std::cerr << "quenscan: " << result.message << "\n";
    return static_cast<int>(result.outcome);
  }
  std::string error;
  if (!quenscan::writeImage(result.image, output, imageFormat, error)) {
    std::cerr << "quenscan: " << error << "\n";
    return static_cast<int>(quenscan::ScanOutcome::Failed);
  }
  std::cerr << "quenscan: " << result.image.width << " x " << result.image.height << " pixels at "
            << result.image.xDpi << " dpi written to " << output << "\n";
  return kExitOk;
}
