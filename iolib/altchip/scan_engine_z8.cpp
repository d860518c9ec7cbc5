// The scan engine of the alternate controller.
#include "iolib/altchip/scan_engine_z8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "iolib/altchip/sci_commands.h"
#include "iolib/altchip/z8_family_state.h"
#include "iolib/altchip/z8_window_geometry.h"
#include "iolib/engine/block_assembler.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace ostrel {
namespace {

// The device classes talk to the controller silently, without an owner window.
constexpr int kSilent = 0;

// Front end: offset and gain code per channel. Exposure: LED on and off time per channel.
constexpr uint8_t kFrontEnd[6] = {0, 1, 0, 1, 0, 1};
constexpr uint16_t kExposure[6] = {4, 75, 4, 145, 4, 75};

// Reading buffers are never smaller than this.
constexpr std::size_t kMinimumReadBuffer = 65535;
constexpr std::size_t kReadBufferSlack = 1024;
// Lines read beyond a calibration capture's count, for a controller that sends a few more.
constexpr uint32_t kCaptureExtraLines = 10;

constexpr char kDarkFileName[] = "ZT_Z8.oft";
constexpr char kWhiteFileName[] = "ZT_Z8.gan";
constexpr char kDarkListName[] = "c:\\ZT_Z8_Oft.txt";
constexpr char kWhiteListName[] = "c:\\ZT_Z8_Gan.txt";
constexpr char kLampLineListName[] = "c:\\ZT_Z8line.txt";

// Line art: a corrected level of this or above is white (a set bit).
constexpr uint8_t kLineArtThreshold = 128;

// Mode-word bits 13, 14 and 15, as every window of the device classes sets them.
constexpr uint16_t kModeBits = 0xE000;

// 8-bit gray, one channel, window flag set: the arguments every window of this engine shares.
zt::ScanWindowArgs windowArgs(const zt::WindowGeometry& geometry, uint16_t startOffset,
                              uint16_t resolution, bool lampOn) {
  zt::ScanWindowArgs args;
  args.startOffset = startOffset;
  args.inputPixels = geometry.inputPixels;
  args.inputLines = geometry.inputLines;
  args.resolution = resolution;
  args.outputPixels = geometry.outputPixels;
  args.outputLines = geometry.outputLines;
  args.colourMode = 3;
  args.bitsPerPixel = 8;
  args.modeBits = kModeBits;
  args.lampOff = !lampOn;
  args.lineResolution = resolution;
  args.word24 = 8;
  return args;
}

// One value per line, "%03u", for looking at a calibration with a text editor.
void writeLineList(const char* windowsName, const std::vector<uint8_t>& line) {
  const std::string path = platform::nativePath(windowsName);
  platform::deleteFile(path);
  std::string text;
  text.reserve(line.size() * 4);
  char value[8];
  for (uint8_t level : line) {
    std::snprintf(value, sizeof value, "%03u\n", static_cast<unsigned>(level));
    text += value;
  }
  (void)platform::writeFileAtomically(path, text.data(), text.size());
}

// The stored calibration line: entry x is sensor pixel x, as the calibration window starts at
// the sensor's first pixel. Empty when the file cannot be read or holds less than a whole line:
// a partial line cannot say which pixels it misses.
std::vector<uint8_t> loadCalibrationLine(const std::string& path) {
  std::vector<uint8_t> line(ScanEngineZ8::kCalibrationWidth);
  auto file = platform::File::open(path, platform::File::Mode::ReadOnly);
  if (!file || file->read(line.data(), line.size()) != static_cast<int64_t>(line.size())) {
    line.clear();
  }
  return line;
}

// The correction entry of each delivered pixel: the mean calibration of the sensor pixels it
// averages (the window starting at sensor pixel `start`), rounded. A sensor pixel past the
// calibrated line takes the line's last entry: the calibration window is narrower than the
// sensor, its response changes slowly along the line, and a guess from the neighbour is far
// better than the black an unknown entry would give. Without a line every entry stands for
// "not calibrated".
void buildCorrection(std::vector<uint8_t>& table, const std::vector<uint8_t>& line,
                     const std::vector<zt::PixelSpan>& spans, uint32_t start) {
  if (line.empty()) {
    table.assign(spans.size(), zt::kUncalibratedEntry);
    return;
  }
  table.resize(spans.size());
  const std::size_t lastEntry = line.size() - 1;
  for (std::size_t p = 0; p < spans.size(); ++p) {
    uint32_t sum = 0;
    for (uint32_t step = spans[p].first; step < spans[p].last; ++step) {
      sum += line[std::min<std::size_t>(start + step, lastEntry)];
    }
    const uint32_t count = std::max<uint32_t>(spans[p].last - spans[p].first, 1);
    table[p] = static_cast<uint8_t>((sum + count / 2) / count);
  }
}

// The corrected level of one raw sample: dark removed, scaled so the white line reads 255.
uint8_t correctedLevel(uint8_t raw, uint8_t dark, uint8_t white) {
  if (raw <= dark) return 0;
  const uint32_t lifted = static_cast<uint32_t>(raw - dark) * 255u;
  // A white entry of 0 (a pixel that saw no light while calibrating) keeps the low 8 bits.
  if (white == 0) return static_cast<uint8_t>(lifted & 0xFFu);
  return static_cast<uint8_t>(std::min<uint32_t>(lifted / white, 255u));
}

// Where the page lies in the window the controller is given.
struct WindowPlan {
  zt::WindowGeometry geometry;
  uint32_t start = 0;        // sensor pixel of the window's first step
  uint32_t firstOutput = 0;  // delivered pixel that begins at the frame's first sensor pixel
  uint32_t binning = 1;      // delivered pixels (and lines) per page pixel (and line)
};

// Chooses a window that holds the whole page on the sensor. Lines come in whole transfers, so
// a window spans more sensor pixels than the page; where that would run past the sensor's end
// the window starts left of the frame instead, and the delivered pixels before and after the
// page are cut. Where even the whole sensor cannot hold the padded line (at the lowest
// resolutions a transfer spans many sensor pixels), the window is read at a multiple of the
// resolution and every page pixel is the mean of that many pixels and lines. False when no
// window holds the page.
bool planWindow(uint32_t resolution, uint32_t frameStart, uint32_t pageWidth, uint32_t sensorLines,
                WindowPlan& plan) {
  constexpr uint32_t kOptical = zt::kOpticalResolution;
  for (uint32_t binning = 1; resolution * binning <= kOptical; ++binning) {
    const uint32_t target = resolution * binning;
    const uint32_t outputs = pageWidth * binning;
    const uint32_t pagePixels = (outputs * kOptical + target - 1) / target;
    zt::WindowGeometry geometry;
    if (!zt::computeWindowGeometry(kOptical, kOptical, target, target, pagePixels, sensorLines,
                                   geometry)) {
      continue;
    }
    for (uint32_t line = geometry.outputPixels; line <= zt::kMaxWindowExtent;
         line += zt::kLineAlignment) {
      const uint32_t input = zt::inputPixelsFor(kOptical, target, line);
      if (input > zt::kSensorPixels) break;
      const uint32_t start = std::min(frameStart, zt::kSensorPixels - input);
      const uint32_t wanted = frameStart - start;
      // The delivered pixel whose span begins nearest the frame's first sensor pixel.
      const std::vector<zt::PixelSpan> spans = zt::outputSpans(kOptical, target, input, line);
      uint32_t first = 0;
      uint32_t bestGap = UINT32_MAX;
      for (uint32_t p = 0; p < spans.size(); ++p) {
        const uint32_t at = spans[p].first;
        const uint32_t gap = at > wanted ? at - wanted : wanted - at;
        if (gap < bestGap) {
          bestGap = gap;
          first = p;
        }
        if (at > wanted) break;
      }
      if (first + outputs > line) continue;
      geometry.outputPixels = static_cast<uint16_t>(line);
      geometry.inputPixels = static_cast<uint16_t>(input);
      plan = {geometry, start, first, binning};
      return true;
    }
  }
  return false;
}

}  // namespace

ScanEngineZ8::ScanEngineZ8(zt::Z8Family& family) : family_(family) {}
ScanEngineZ8::~ScanEngineZ8() = default;

std::string ScanEngineZ8::darkFilePath() {
  return platform::joinPath(platform::windowsDirectory(), kDarkFileName);
}

std::string ScanEngineZ8::whiteFilePath() {
  return platform::joinPath(platform::windowsDirectory(), kWhiteFileName);
}

bool ScanEngineZ8::startWindowScan() {
  const zt::DeviceHandle device = family_.currentDevice();
  auto& status = family_.state().lastStatus;
  status = family_.commands().ProcessCommandSetAFEGain(nullptr, kSilent, device, zt::kConnectionUsb,
                                                       kFrontEnd[0], kFrontEnd[1], kFrontEnd[2],
                                                       kFrontEnd[3], kFrontEnd[4], kFrontEnd[5]);
  bool ok = status != 0;
  status = family_.commands().ProcessCommandSetExposureTime(
      nullptr, kSilent, device, zt::kConnectionUsb, kExposure[0], kExposure[1], kExposure[2],
      kExposure[3], kExposure[4], kExposure[5]);
  ok = ok && status != 0;
  status =
      family_.commands().ProcessCommandSetStartScan(nullptr, kSilent, device, zt::kConnectionUsb);
  ok = ok && status != 0;
  if (!ok) return false;
  return family_.commands().ProcessWaitReady(nullptr, kSilent, device, zt::kConnectionUsb,
                                             zt::kReadyQueryBudget) != 0;
}

bool ScanEngineZ8::captureLine(std::vector<uint8_t>& line, bool lampOn, uint32_t count) {
  zt::WindowGeometry geometry;
  if (!zt::computeWindowGeometry(zt::kOpticalResolution, zt::kOpticalResolution,
                                 zt::kOpticalResolution, zt::kOpticalResolution, kCalibrationWidth,
                                 count, geometry)) {
    return false;
  }
  family_.state().geometry = geometry;
  const zt::DeviceHandle device = family_.currentDevice();
  auto& status = family_.state().lastStatus;
  status = family_.commands().ProcessCommandSetScanWindowN(
      nullptr, kSilent, device, zt::kConnectionUsb,
      windowArgs(geometry, 0, zt::kOpticalResolution, lampOn));
  if (status == 0) return false;
  const bool started = startWindowScan();

  const std::size_t width = geometry.outputPixels;
  std::vector<uint8_t> raw(width * (count + kCaptureExtraLines));
  uint32_t got = 0;
  const int read = started ? family_.deviceIo().readData(zt::kConnectionUsb, device, raw.data(),
                                                         static_cast<uint32_t>(raw.size()), got)
                           : 0;
  status =
      family_.commands().ProcessCommandSetEndScan(nullptr, kSilent, device, zt::kConnectionUsb);
  if (!read || got < width * count) return false;

  line.assign(width, 0);
  for (std::size_t j = 0; j < width; ++j) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += raw[i * width + j];
    line[j] = static_cast<uint8_t>(sum / count);
  }
  return true;
}

int32_t ScanEngineZ8::EngineCalibrate() {
  if (family_.currentDevice() == zt::kInvalidHandle) return 0;

  std::vector<uint8_t> dark;
  if (!captureLine(dark, false, kCalibrationLines)) return 0;
  writeLineList(kDarkListName, dark);
  std::vector<uint8_t> lampLine;
  if (!captureLine(lampLine, true, 1)) return 0;
  writeLineList(kLampLineListName, lampLine);
  std::vector<uint8_t> white;
  if (!captureLine(white, true, kCalibrationLines)) return 0;

  // Both lines are in hand; only now are the files replaced, so a failed capture leaves the
  // previous calibration whole.
  const std::string darkPath = darkFilePath();
  std::string previousDark;
  const bool hadDark = platform::readWholeFile(darkPath, previousDark);
  if (!platform::writeFileAtomically(darkPath, dark.data(), dark.size())) {
    platform::showMessageBox(nullptr, darkPath, "create oft File Error");
    return 0;
  }

  const std::string whitePath = whiteFilePath();
  if (!platform::writeFileAtomically(whitePath, white.data(), white.size())) {
    // Keep the pair consistent: the old dark line goes back with the old white line.
    if (hadDark) {
      (void)platform::writeFileAtomically(darkPath, previousDark.data(), previousDark.size());
    } else {
      platform::deleteFile(darkPath);
    }
    platform::showMessageBox(nullptr, whitePath, "create gan File Error");
    return 0;
  }
  writeLineList(kWhiteListName, white);
  return 1;
}

int32_t ScanEngineZ8::StartPage(const quen::ScanParams* params, uint32_t* width, uint32_t* height,
                                uint32_t) {
  if (params == nullptr) return 0;
  const int32_t resolution = params->resolution;
  const int32_t frameWidth = params->right - params->left;
  const int32_t frameHeight = params->bottom - params->top;
  if (resolution <= 0 || frameWidth <= 0 || frameHeight <= 0 || params->left < 0) return 0;
  // The frame's sensor pixels, counted from the sensor's first pixel that sees the sheet.
  const uint32_t frameStart =
      kPageStartOffset + static_cast<uint32_t>(params->left) * zt::kOpticalResolution / 100;
  const uint32_t frameEnd =
      frameStart + static_cast<uint32_t>(frameWidth) * zt::kOpticalResolution / 100;
  if (frameEnd > zt::kSensorPixels) return 0;
  // The page is as wide and as long as the library announced it (the frame, aligned), or the
  // frame itself for a caller that announced nothing or more than the frame.
  const auto framePixels = static_cast<uint32_t>(frameWidth * resolution / 100);
  const auto frameLines = static_cast<uint32_t>(frameHeight * resolution / 100);
  uint32_t pageWidth = (width && *width != 0 && *width <= framePixels) ? *width : framePixels;
  const uint32_t pageLines =
      (height && *height != 0 && *height <= frameLines) ? *height : frameLines;
  // Line art packs eight pixels a byte, and every line starts a byte.
  if (pixelFormatForMode(params->scanMode) == PixelFormat::Bits1) pageWidth -= pageWidth % 8;
  if (pageWidth == 0 || pageLines == 0) return 0;
  const auto sensorLines =
      static_cast<uint32_t>(frameHeight * static_cast<int32_t>(zt::kOpticalResolution) / 100);

  WindowPlan plan;
  if (!planWindow(static_cast<uint32_t>(resolution), frameStart, pageWidth, sensorLines, plan) ||
      plan.geometry.outputLines < pageLines * plan.binning) {
    return 0;
  }
  const zt::WindowGeometry& geometry = plan.geometry;
  const uint32_t start = plan.start;
  const uint32_t windowResolution = static_cast<uint32_t>(resolution) * plan.binning;
  family_.state().geometry = geometry;
  family_.state().windowStart = static_cast<uint16_t>(start);
  family_.state().scanMode = params->scanMode;
  family_.state().pageWidth = pageWidth;
  family_.state().pageLines = pageLines;
  family_.state().firstOutput = plan.firstOutput;
  family_.state().binning = plan.binning;
  if (width) *width = pageWidth;
  if (height) *height = pageLines;

  const zt::DeviceHandle device = family_.currentDevice();
  auto& status = family_.state().lastStatus;
  status = family_.commands().ProcessCommandSetScanWindowN(
      nullptr, kSilent, device, zt::kConnectionUsb,
      windowArgs(geometry, static_cast<uint16_t>(start), static_cast<uint16_t>(windowResolution),
                 true));
  if (status == 0) return 0;
  if (!startWindowScan()) {
    status =
        family_.commands().ProcessCommandSetEndScan(nullptr, kSilent, device, zt::kConnectionUsb);
    return 0;
  }

  // Below 600 dpi a delivered pixel averages several sensor pixels, and every window starts
  // past the calibration's first pixel: each pixel is corrected with the calibration of the
  // very sensor pixels it covers.
  const std::vector<zt::PixelSpan> spans = zt::outputSpans(
      zt::kOpticalResolution, windowResolution, geometry.inputPixels, geometry.outputPixels);
  buildCorrection(family_.state().dark, loadCalibrationLine(darkFilePath()), spans, start);
  buildCorrection(family_.state().white, loadCalibrationLine(whiteFilePath()), spans, start);
  return 1;
}

uint16_t ScanEngineZ8::ReadBlock(uint8_t* destination, uint16_t lines, const quen::ScanParams*,
                                 uint32_t width, uint32_t, int32_t) {
  const zt::Z8FamilyState& state = family_.state();
  const std::size_t lineWidth = state.geometry.outputPixels;
  const std::size_t pageWidth = state.pageWidth;
  const std::size_t binning = state.binning;
  if (destination == nullptr || lineWidth == 0 || pageWidth == 0 || binning == 0) return 0;
  // The caller's buffer holds `lines` lines of `width` pixels; never write past it. A block
  // is never longer than the page.
  if (width != 0 && width < pageWidth) return 0;
  if (lines > state.pageLines) return 0;
  // The correction belongs to the page window StartPage programmed.
  if (state.dark.size() != lineWidth || state.white.size() != lineWidth) return 0;
  const std::size_t rawBytes = lineWidth * lines * binning;
  std::vector<uint8_t> raw;
  try {
    raw.resize(std::max(kMinimumReadBuffer, rawBytes + kReadBufferSlack));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  uint32_t got = 0;
  if (!family_.deviceIo().readData(zt::kConnectionUsb, family_.currentDevice(), raw.data(),
                                   static_cast<uint32_t>(rawBytes), got)) {
    return 0;
  }
  if (got < rawBytes) {
    family_.deviceIo().noteShortImageRead();
    return 0;
  }

  const auto& dark = state.dark;
  const auto& white = state.white;
  const PixelFormat layout = pixelFormatForMode(state.scanMode);
  const std::size_t n = pageWidth * lines;
  if (layout == PixelFormat::Bits1) std::memset(destination, 0, n / 8);
  const std::size_t cells = binning * binning;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t line = k / pageWidth;
    // The page pixel's delivered pixels: the window's padding before the frame is skipped.
    const std::size_t column = state.firstOutput + (k % pageWidth) * binning;
    uint32_t sum = 0;
    for (std::size_t a = 0; a < binning; ++a) {
      const uint8_t* row = raw.data() + (line * binning + a) * lineWidth;
      for (std::size_t b = 0; b < binning; ++b) {
        const std::size_t j = column + b;
        sum += correctedLevel(row[j], dark[j], white[j]);
      }
    }
    const auto level = static_cast<uint8_t>((sum + cells / 2) / cells);
    const std::size_t at = n - 1 - k;
    switch (layout) {
      case PixelFormat::Gray8:
        destination[at] = level;
        break;
      case PixelFormat::Bits1:
        // The page width is a multiple of 8, so every line starts a byte.
        if (level >= kLineArtThreshold) destination[at / 8] |= uint8_t(0x80u >> (at % 8));
        break;
      case PixelFormat::Colour24:
        std::memset(destination + 3 * at, level, 3);
        break;
    }
  }
  return lines;
}

CalibrationVerdict ScanEngineZ8::storedCalibration() const {
  struct Line {
    const char* name;
    std::string path;
  };
  const Line lines[] = {{kDarkFileName, darkFilePath()}, {kWhiteFileName, whiteFilePath()}};
  int missing = 0;
  CalibrationVerdict firstMissing;
  for (const Line& line : lines) {
    if (!platform::fileExists(line.path)) {
      if (missing++ == 0) {
        firstMissing = {CalibrationState::Missing, std::string(line.name) + " is missing"};
      }
      continue;
    }
    auto file = platform::File::open(line.path, platform::File::Mode::ReadOnly);
    const int64_t length = file ? file->length() : -1;
    if (length < 0) {
      return {CalibrationState::Unreadable, std::string(line.name) + " cannot be read"};
    }
    if (length != kCalibrationWidth) {
      return {CalibrationState::Damaged, std::string(line.name) + " holds " +
                                             std::to_string(length) + " bytes, not " +
                                             std::to_string(kCalibrationWidth)};
    }
  }
  if (missing == 2) return firstMissing;
  if (missing == 1) return {CalibrationState::Damaged, firstMissing.reason};
  return {};
}

void ScanEngineZ8::Stop() {
  family_.state().lastStatus = family_.commands().ProcessCommandSetEndScan(
      nullptr, kSilent, family_.currentDevice(), zt::kConnectionUsb);
}

// Motor, paper and button: this scanner has nothing to drive or report.
void ScanEngineZ8::StopFeedDelayed() {}
void ScanEngineZ8::Park(int32_t) {}
int32_t ScanEngineZ8::PaperPresent() { return 1; }
int32_t ScanEngineZ8::ButtonPressed() { return 1; }
void ScanEngineZ8::FeedForwardStart() {}
void ScanEngineZ8::FeedBackwardStart() {}
int32_t ScanEngineZ8::MoveFinished() { return 1; }
void ScanEngineZ8::Placeholder() {}
void ScanEngineZ8::FeedOn() {}
void ScanEngineZ8::FeedFor(uint32_t) {}
void ScanEngineZ8::CleanMotion() {}
void ScanEngineZ8::FeedBackFor(uint32_t) {}
void ScanEngineZ8::LoadRegisters() {}
void ScanEngineZ8::LoadRegistersAlt() {}
void ScanEngineZ8::ResetSequence() {}

}  // namespace ostrel
