// The virtual "ZT Z8" scanner: enabling, presence and faults.
#include "sim/z8/virtual_z8.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/text_compare.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "sim/virtual_scanner.h"

namespace sim::z8 {

// Keeps one process-wide simulated device and decides whether it is listed, from direct calls, the
// environment or config file, and the virtual scanner's state. The decision is lazy: enabled()
// consults the environment at most once, then compares itself with the virtual scanner on each
// call. Enabling, disabling and replugging advance a shared generation number, which cuts off
// pipes opened under an earlier one. Sheets reach the controller as a function giving reflectance
// per sensor pixel and line.
VirtualZ8& VirtualZ8::instance() {
  static VirtualZ8 z8;
  return z8;
}

VirtualZ8::VirtualZ8() : controller_(kDefaultSeed) {}

constexpr double kWhiteBacking = physics::kCalibrationWhite;
// Sensor pixels left of the scan area: the sheet's edge lies under the next one.
constexpr uint32_t kPixelsBeforeSheet = 10;

void VirtualZ8::enable(uint64_t seed) {
  enabled_ = true;
  // A direct call settles the question, so a later enabled() does not let the environment replace
  // this seed.
  environmentChecked_ = true;
  explicitlyDisabled_ = false;
  followingVirtualScanner_ = false;
  present_ = true;
  presentFrom_ = 0;
  transferFaults_ = {};
  controller_.faults() = {};
  controller_.setSeed(seed);
  controller_.setNoiseSigma(physics::kNoiseSigmaCounts);
  // Drops any earlier sheet, so a sheet has to be set after enabling, not before.
  controller_.setTarget([](uint32_t, uint32_t) { return kWhiteBacking; });
  controller_.powerUp();
  controller_.clearLogs();
  pipeOpens_ = 0;
  ++generation_;
}

void VirtualZ8::disable() {
  enabled_ = false;
  environmentChecked_ = true;
  explicitlyDisabled_ = true;
  followingVirtualScanner_ = false;
  ++generation_;
}

void VirtualZ8::release() {
  disable();
  // Clearing the flag disable() set lets enabled() follow the virtual scanner again; the
  // environment is still not reread.
  explicitlyDisabled_ = false;
}

bool VirtualZ8::enabledByEnvironment() {
  const char* config = std::getenv("QUEN_VIRTUAL_CONFIG");
  const std::string configFile = config ? config : "";
  const char* modelVariable = std::getenv("QUEN_VIRTUAL_SCANNER");
  std::string model = modelVariable ? modelVariable : "";
  if (model.empty() && !configFile.empty()) {
    model = platform::getProfileString(configFile, "VirtualScanner", "Model", "");
  }
  if (!quen::equalsIgnoringCase(model, kModelName)) return false;
  uint64_t seed = kDefaultSeed;
  if (const char* text = std::getenv("QUEN_VIRTUAL_SEED")) {
    // The variable wins over the file's key even when empty; text without a leading number gives
    // seed 0.
    seed = std::strtoull(text, nullptr, 10);
  } else if (!configFile.empty()) {
    seed = static_cast<uint64_t>(
        platform::getProfileInt(configFile, "VirtualScanner", "Seed", kDefaultSeed));
  }
  enable(seed);
  return true;
}

bool VirtualZ8::enabled() {
  const VirtualScanner& scanner = VirtualScanner::instance();
  const HardwareModel* model = scanner.isEnabled() ? scanner.model() : nullptr;
  const bool scannerIsZ8 = model != nullptr && model->alternateController;
  // The sheet the virtual scanner was given lies under this scanner's sensor: it has no feeder
  // of its own.
  const auto takeScannersSheet = [&] {
    if (!scannerIsZ8) return;
    if (const std::shared_ptr<const Sheet> sheet = scanner.firstSheet()) setSheet(*sheet);
  };
  if (!environmentChecked_) {
    environmentChecked_ = true;
    if (enabledByEnvironment()) takeScannersSheet();
  }
  // Follow the virtual scanner when it is switched to this model in-process.
  if (scannerIsZ8 && !enabled_ && !explicitlyDisabled_) {
    enable(scanner.seed());
    followingVirtualScanner_ = true;
    takeScannersSheet();
  } else if (!scannerIsZ8 && followingVirtualScanner_) {
    // Only a device listed by following gets here; one enabled directly or by the environment
    // stays listed.
    release();
  }
  return enabled_;
}

void VirtualZ8::setSheet(const Sheet& sheet) {
  if (sheet.empty()) {
    controller_.setTarget([](uint32_t, uint32_t) { return kWhiteBacking; });
    return;
  }
  // The target function outlives this call, so it shares ownership of its own copy.
  auto copy = std::make_shared<Sheet>(sheet);
  controller_.setTarget([copy](uint32_t x, uint32_t y) {
    if (x < kPixelsBeforeSheet) return kWhiteBacking;
    // Samples at pixel centres: x = 610 gives 600.5 / 600, about 1.0008 inches. The check above
    // keeps the unsigned subtraction from wrapping.
    const double xInches = (x - kPixelsBeforeSheet + 0.5) / kOpticalDpi;
    const double yInches = (y + 0.5) / kOpticalDpi;
    if (xInches >= copy->widthInches() || yInches >= copy->heightInches()) return kWhiteBacking;
    // On a sheet 2 inches and 600 pixels wide, 1.0008 inches falls in column 300; the clamp guards
    // against rounding past the last column.
    const int px = std::min(copy->pixelsWide() - 1,
                            static_cast<int>(xInches / copy->widthInches() * copy->pixelsWide()));
    const int py = std::min(copy->pixelsHigh() - 1,
                            static_cast<int>(yInches / copy->heightInches() * copy->pixelsHigh()));
    const uint8_t* rgb = copy->row(py) + 3 * px;
    return (rgb[0] + rgb[1] + rgb[2]) / (3.0 * 255.0);
  });
}

void VirtualZ8::setPresent(bool present) {
  // Resetting on removal means old pipes stay dead and firmware stays lost once the device
  // returns.
  if (present_ && !present) replug();
  present_ = present;
  // Cancels a delay left by appearAfter().
  presentFrom_ = 0;
}

void VirtualZ8::appearAfter(uint32_t milliseconds) {
  present_ = true;
  presentFrom_ = platform::monotonicMilliseconds() + milliseconds;
}

bool VirtualZ8::present() const {
  return present_ && platform::monotonicMilliseconds() >= presentFrom_;
}

void VirtualZ8::replug() {
  ++generation_;
  controller_.powerUp();
}

}  // namespace sim::z8
