// The IO_ exports: unpack the 16-bit arguments from their 32-bit slots, keep null caller
// pointers away from the device code, and forward to the device facade. Before a graph exists
// every export answers its failure value (0, or nothing for the exports without a result), and
// no exception (an allocation failure deep inside) ever reaches the caller: it turns into the
// failure value as well.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/text_compare.h"
#include "iolib/altchip/zt_device_io.h"
#include "iolib/api/device_problem.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/text_encoding.h"
#include "iolib/engine/scanner_device.h"
#include "platform/device_interface.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/still_image.h"

namespace {

// Every export reaches the library's state through its owner, here.
ostrel::OstrelLibrary& library() { return ostrel::OstrelLibrary::instance(); }

// Null until a graph has been built and again after teardown. Non-null does not mean that a
// scanner answered: for a known model the facade is created even when the connection test returned
// 0.
ostrel::ScannerDevice* device() { return library().device(); }

// Runs an operation of the facade: `failure` when there is no facade or the operation throws.
template <typename Result, typename Operation>
Result withDevice(Result failure, Operation&& operation) {
  // Looked up afresh on each call and held in a local, so the pointer that is tested is the one
  // that is used. No export keeps a facade pointer between calls, which lets a teardown and
  // rebuild go unnoticed here.
  ostrel::ScannerDevice* d = device();
  // Result is deduced from this argument. The exports pass a literal 0, so Result is int and
  // whatever the operation returns is converted to that.
  if (!d) return failure;
  try {
    return operation(*d);
  } catch (...) {
    // The caller sees the same value as when there is no facade and cannot tell the two apart.
    // Whatever the operation did before it threw is not undone here.
    return failure;
  }
}

// The same for operations without a result.
template <typename Operation>
void withDevice(Operation&& operation) {
  // Chosen by argument count: one argument selects this form, two select the one with a failure
  // value. With no facade the call simply has no effect.
  ostrel::ScannerDevice* d = device();
  if (!d) return;
  try {
    operation(*d);
  } catch (...) {
  }
}

// Drops whatever the caller left in the upper half of the slot: 0x00012345 becomes 0x2345.
uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
// Keeps the sign of the low half whatever the upper half holds: both 0x0000FFFF and 0xFFFFFFFF
// become -1, and 0x00018000 becomes -32768.
int16_t low16Signed(int32_t value) { return static_cast<int16_t>(value & 0xFFFF); }
// Widens without sign extension, so the result lies between 0 and 65535. A facade result of -1
// reaches the caller as 65535, not as a negative number.
int32_t asResult16(uint32_t value) { return static_cast<int32_t>(value & 0xFFFF); }

// A caller's output pointer, or a scratch slot when the caller passed none.
template <typename T>
T* orScratch(T* pointer, T& scratch) {
  // Gives the facade a valid address in either case. The scratch variable must live until the
  // facade call returns, which is why callers declare it inside the same lambda; its value is then
  // dropped.
  return pointer ? pointer : &scratch;
}

// The models that drive a listed device: the virtual scanner names its own in its internal
// name; a real device is every model whose vendor and product texts it is listed with.
std::vector<std::string> modelsOf(const platform::sti::DeviceEntry& device) {
  constexpr std::string_view kVirtualPrefix = "quen-virtual-scanner:";
  if (device.internalName.rfind(kVirtualPrefix, 0) == 0) {
    return {device.internalName.substr(kVirtualPrefix.size())};
  }
  std::vector<std::string> models;
  for (const ostrel::ModelRow& row : ostrel::modelTable()) {
    // The alternate controller is never a still-image device: its texts are the family's
    // defaults, which would list it beside every register model that has them too.
    if (row.controller == ostrel::ControllerFamily::Alternate) continue;
    if (quen::equalsIgnoringCase(ostrel::toUtf16(device.vendorDescription),
                                 ostrel::modelVendorText(row)) &&
        quen::equalsIgnoringCase(ostrel::toUtf16(device.deviceDescription),
                                 ostrel::modelProductText(row))) {
      models.emplace_back(row.key);
    }
  }
  return models;
}

// One line per device (a device that several models' texts list, as models sharing an ID pair
// do, is one line naming every such model): vendor, product, internal name, models joined by
// '|'.
std::string deviceListText(const std::vector<platform::sti::DeviceEntry>& devices) {
  struct Line {
    const platform::sti::DeviceEntry* first;
    std::vector<std::string> models;
  };
  std::vector<Line> lines;
  for (const auto& device : devices) {
    auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
      return line.first->internalName == device.internalName;
    });
    if (same == lines.end()) same = lines.insert(lines.end(), Line{&device, {}});
    for (std::string& model : modelsOf(device)) {
      if (std::find(same->models.begin(), same->models.end(), model) == same->models.end()) {
        same->models.push_back(std::move(model));
      }
    }
  }
  std::string text;
  for (const Line& line : lines) {
    std::string models;
    for (const std::string& model : line.models) models += (models.empty() ? "" : "|") + model;
    text += line.first->vendorDescription + '\t' + line.first->deviceDescription + '\t' +
            line.first->internalName + '\t' + models + '\n';
  }
  return text;
}

// The alternate controller's devices are its vendor driver's device interfaces: one line each,
// named by the interface path, driven by that model alone.
std::string alternateDeviceListText() {
  std::string text;
  for (const ostrel::ModelRow& row : ostrel::modelTable()) {
    if (row.controller != ostrel::ControllerFamily::Alternate) continue;
    for (const std::string& path :
         platform::devif::listedInterfacePaths(ostrel::zt::kInterfaceClass)) {
      if (path.empty()) continue;  // an interface that could not be queried
      text += ostrel::toUtf8(ostrel::modelVendorText(row)) + '\t' +
              ostrel::toUtf8(ostrel::modelProductText(row)) + '\t' + path + '\t' + row.key + '\n';
    }
  }
  return text;
}

// Receives a self-driven scan's blocks when the caller gave no receiver.
int32_t OSTREL_CALL discardBlock(void*, int32_t, int32_t) { return 0; }

}  // namespace

extern "C" {

// An exported variable, not a function. No export here reads or changes it.
int32_t nQuenUSBDll = 0;

// Answers the same constant in every state and does not create the library owner, so it works
// before IO_HasScanner.
int32_t OSTREL_CALL fnQuenUSBDll(void) { return 42; }

// Cannot go through withDevice, because this is the call that creates the facade. The owner's
// hasScanner catches construction failures itself and returns 0 for them.
int32_t OSTREL_CALL IO_HasScanner(const char* modelKey) { return library().hasScanner(modelKey); }

// The text must match a key of the model table. Once a graph exists the key is not looked at, so
// the answer then concerns the model already built, whichever it is.
int32_t OSTREL_CALL IO_M9Scanner(void) { return library().hasScanner("QuenScan M9"); }

int32_t OSTREL_CALL IO_HardwareCheck(char* modelName, char* interfaceType, char* attach,
                                     char* versionMajor, char* versionMinor, int16_t* first,
                                     int16_t* second, int16_t* third) {
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    // These sizes are a contract with the facade: with null pointers it writes here, so the model
    // name must fit in 8 bytes and each other text in 4, terminator included. Longer texts in the
    // facade need larger scratch arrays.
    char scratchName[8];
    std::array<std::array<char, 4>, 4> scratchTexts{};
    int16_t scratch[3] = {};
    // Each pointer is replaced on its own, so a caller may ask for any subset of the eight values.
    return d.HardwareCheck(
        orScratch(modelName, scratchName[0]), orScratch(interfaceType, scratchTexts[0][0]),
        orScratch(attach, scratchTexts[1][0]), orScratch(versionMajor, scratchTexts[2][0]),
        orScratch(versionMinor, scratchTexts[3][0]), orScratch(first, scratch[0]),
        orScratch(second, scratch[1]), orScratch(third, scratch[2]));
  });
}

int32_t OSTREL_CALL IO_GetVidPid(uint32_t* vendorId, uint32_t* productId) {
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    uint32_t scratchVendor = 0, scratchProduct = 0;
    return d.GetVidPid(orScratch(vendorId, scratchVendor), orScratch(productId, scratchProduct));
  });
}

namespace {

// A list into the caller's buffer: at most bufferSize bytes with the terminating zero; the
// answer is the size the whole list needs.
int32_t copyList(const std::string& text, char* buffer, int32_t bufferSize) {
  const auto needed = static_cast<int32_t>(text.size() + 1);
  if (buffer && bufferSize > 0) {
    const auto copied = static_cast<std::size_t>(std::min(bufferSize - 1, needed - 1));
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return needed;
}

}  // namespace

int32_t OSTREL_CALL IO_ListDevices(char* buffer, int32_t bufferSize) {
  try {
    library().ensureDeviceBackends();
    std::vector<platform::sti::DeviceEntry> devices;
    auto stillImage = platform::sti::StillImage::create();
    if (!stillImage || stillImage->getDeviceList(devices) < 0) devices.clear();
    std::string text = deviceListText(devices);
    text += alternateDeviceListText();
    return copyList(text, buffer, bufferSize);
  } catch (...) {
    return 0;
  }
}

int32_t OSTREL_CALL IO_ListModels(char* buffer, int32_t bufferSize) {
  try {
    std::string text;
    for (const ostrel::ModelRow& row : ostrel::modelTable()) {
      const ostrel::ModelArea area = ostrel::modelArea(row);
      text += std::string(row.key) + '\t' + ostrel::toUtf8(ostrel::modelVendorText(row)) + '\t' +
              ostrel::toUtf8(ostrel::modelProductText(row)) + '\t' +
              std::to_string(area.opticalDpi) + '\t' + std::to_string(area.width) + '\t' +
              std::to_string(area.length) + '\n';
    }
    return copyList(text, buffer, bufferSize);
  } catch (...) {
    return 0;
  }
}

void OSTREL_CALL IO_SetMessageBoxLog(const char* prefix) {
  try {
    platform::setUnseenMessageBoxLog(prefix);
  } catch (...) {
  }
}

int32_t OSTREL_CALL IO_GetDeviceProblem(char* buffer, int32_t bufferSize) {
  try {
    const ostrel::DeviceGraph& graph = library().graph();
    const ostrel::DeviceProblem problem =
        graph.model ? ostrel::describeDeviceProblem(graph.transport, graph.model)
                    : ostrel::DeviceProblem{};
    if (buffer && bufferSize > 0) {
      const auto copied =
          std::min<std::size_t>(static_cast<std::size_t>(bufferSize - 1), problem.message.size());
      std::memcpy(buffer, problem.message.data(), copied);
      buffer[copied] = '\0';
    }
    return problem.code;
  } catch (...) {
    return OSTREL_PROBLEM_NONE;
  }
}

int32_t OSTREL_CALL IO_IsCapableOf(uint32_t capability16) {
  return withDevice(0,
                    [&](ostrel::ScannerDevice& d) { return d.IsCapableOf(low16(capability16)); });
}

int32_t OSTREL_CALL IO_IsADFAttached(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.IsADFAttached(); });
}

int32_t OSTREL_CALL IO_IsTransA5Attached(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.IsTransA5Attached(); });
}

int32_t OSTREL_CALL IO_IsTransA4Attached(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.IsTransA4Attached(); });
}

int32_t OSTREL_CALL IO_IsSlideAttached(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.IsSlideAttached(); });
}

int32_t OSTREL_CALL IO_GetPaperNames(char* buffer) {
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    return asResult16(static_cast<uint32_t>(d.GetPaperNames(buffer)));
  });
}

int32_t OSTREL_CALL IO_GetFilterNames(char* buffer) {
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    // Sized by the facade's own constant, so the array follows when the list of names grows.
    std::array<char, ostrel::ScannerDevice::kFilterNamesSize> scratch{};
    return asResult16(static_cast<uint32_t>(d.GetFilterNames(buffer ? buffer : scratch.data())));
  });
}

int32_t OSTREL_CALL IO_GetPreviewResolution(uint32_t ignored16) {
  return withDevice(
      0, [&](ostrel::ScannerDevice& d) { return d.GetPreviewResolution(low16(ignored16)); });
}

int32_t OSTREL_CALL IO_ResolutionInfo(int16_t* highest, int16_t* lowest, int16_t* third) {
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    int16_t scratch[3] = {};
    return d.ResolutionInfo(orScratch(highest, scratch[0]), orScratch(lowest, scratch[1]),
                            orScratch(third, scratch[2]));
  });
}

void OSTREL_CALL IO_GetDriverName(char* buffer) {
  withDevice([&](ostrel::ScannerDevice& d) { d.GetDriverName(buffer); });
}

int32_t OSTREL_CALL IO_IsCalibrationNeeded(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.IsCalibrationNeeded(); });
}

int32_t OSTREL_CALL IO_CalibrateScanner(int32_t ignored) {
  return withDevice(0, [&](ostrel::ScannerDevice& d) { return d.CalibrateScanner(ignored); });
}

int32_t OSTREL_CALL IO_FindFirstLine(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.FindFirstLine(); });
}

void OSTREL_CALL IO_AdjustChannelValue(uint8_t* table, int32_t brightness16, int32_t contrast16,
                                       int32_t gamma16, int32_t highlight16, int32_t shadow16) {
  // The table is both input and output, so a scratch table would serve no purpose; without one
  // there is nothing to do.
  if (!table) return;
  withDevice([&](ostrel::ScannerDevice& d) {
    // All five settings may be negative, hence the signed narrowing: -10 arrives as -10 whether
    // the caller filled the slot as 0x0000FFF6 or 0xFFFFFFF6.
    d.AdjustChannelValue(table, low16Signed(brightness16), low16Signed(contrast16),
                         low16Signed(gamma16), low16Signed(highlight16), low16Signed(shadow16));
  });
}

int32_t OSTREL_CALL IO_StartScan(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) {
    // The stored calibration codes are dozens of keys of one settings file.
    const platform::ProfileReadScope settingsReadOnce;
    // The scope object above is destroyed after this call returns or throws, so it covers the
    // whole start of the scan.
    return d.StartScan();
  });
}

int32_t OSTREL_CALL IO_GetPageDimension(const quen::ScanParams* params, uint32_t* width,
                                        uint32_t* height) {
  if (!params) return 0;
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    uint32_t scratchWidth = 0, scratchHeight = 0;
    return d.GetPageDimension(params, orScratch(width, scratchWidth),
                              orScratch(height, scratchHeight));
  });
}

int32_t OSTREL_CALL IO_StartScanPage(const quen::ScanParams* params, uint32_t* width,
                                     uint32_t* height) {
  if (!params) return 0;
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    // A page start reads dozens of calibration keys from one settings file.
    const platform::ProfileReadScope settingsReadOnce;
    uint32_t scratchWidth = 0, scratchHeight = 0;
    return d.StartScanPage(params, orScratch(width, scratchWidth),
                           orScratch(height, scratchHeight));
  });
}

int32_t OSTREL_CALL IO_GetImageBlock(uint8_t* buffer, uint32_t lines16,
                                     const quen::ScanParams* params, uint32_t width,
                                     uint32_t height) {
  const uint16_t lines = low16(lines16);
  // Tests the narrowed count, the one the facade will see. A null buffer is accepted for zero
  // lines, and 0x10000 in the slot counts as zero.
  if (!buffer && lines > 0) return 0;
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    return asResult16(d.GetImageBlock(buffer, lines, params, width, height));
  });
}

void OSTREL_CALL IO_EndScanPage(void) {
  withDevice([](ostrel::ScannerDevice& d) { d.EndScanPage(); });
}

void OSTREL_CALL IO_EndScan(void) {
  withDevice([](ostrel::ScannerDevice& d) { d.EndScan(); });
}

// Passes its arguments on as they came, since IO_Scan_New does the narrowing and the null check of
// the callback. The window is 3.6 inches from top to bottom and 2.2 inches from left to right.
void OSTREL_CALL IO_Scan(int32_t mode16, int32_t resolution16, uint32_t totalLines16,
                         uint32_t linesPerBlock16, OstrelScanCallback callback) {
  // The fixed window of the plain self-driven scan, 1/100 inch.
  IO_Scan_New(mode16, resolution16, totalLines16, linesPerBlock16, callback, 0, 360, 0, 220);
}

void OSTREL_CALL IO_Scan_New(int32_t mode16, int32_t resolution16, uint32_t totalLines16,
                             uint32_t linesPerBlock16, OstrelScanCallback callback, int32_t top16,
                             int32_t bottom16, int32_t left16, int32_t right16) {
  withDevice([&](ostrel::ScannerDevice& d) {
    // Line counts are narrowed unsigned, so 40000 stays 40000 where a signed 16-bit value would be
    // -25536. Mode, resolution and window edges keep their sign. A missing callback becomes
    // discardBlock, so the scan has a receiver to call.
    d.Scan(low16Signed(mode16), low16Signed(resolution16), low16(totalLines16),
           low16(linesPerBlock16), callback ? callback : discardBlock, low16Signed(top16),
           low16Signed(bottom16), low16Signed(left16), low16Signed(right16));
  });
}

void OSTREL_CALL IO_AbortScan(void) {
  withDevice([](ostrel::ScannerDevice& d) { d.AbortScan(); });
}

void OSTREL_CALL SetFunc(OstrelScanCallback callback) {
  // Null is handed on as null here, not replaced by discardBlock. Before a graph exists the
  // callback is not remembered anywhere, so this must follow IO_HasScanner.
  withDevice([&](ostrel::ScannerDevice& d) { d.SetFunc(callback); });
}

void OSTREL_CALL IO_GetHalftonePattern(uint32_t first, uint32_t second) {
  withDevice([&](ostrel::ScannerDevice& d) { d.GetHalftonePattern(first, second); });
}

int32_t OSTREL_CALL IO_GetPatternData(uint32_t value16, uint32_t first, uint32_t second,
                                      uint32_t third) {
  return withDevice(0, [&](ostrel::ScannerDevice& d) {
    return d.GetPatternData(low16(value16), first, second, third);
  });
}

int32_t OSTREL_CALL IO_IsPaperOn(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.IsPaperOn(); });
}

int32_t OSTREL_CALL IO_IsButtonOn(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.IsButtonOn(); });
}

int32_t OSTREL_CALL IO_FeedPage(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.FeedPage(); });
}

int32_t OSTREL_CALL IO_FeedBack(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.FeedBack(); });
}

void OSTREL_CALL IO_FeedOn(void) {
  withDevice([](ostrel::ScannerDevice& d) { d.FeedOn(); });
}

void OSTREL_CALL IO_FeedOn_S(uint32_t milliseconds) {
  // The duration uses its full 32 bits, unlike the 16-bit arguments of other exports.
  withDevice([&](ostrel::ScannerDevice& d) { d.FeedOn_S(milliseconds); });
}

void OSTREL_CALL IO_Step(int32_t steps, int32_t timing) {
  // Both values are passed on unnarrowed, sign included.
  withDevice([&](ostrel::ScannerDevice& d) { d.Step(steps, timing); });
}

void OSTREL_CALL IO_SetLED(int32_t first, int32_t second) {
  withDevice([&](ostrel::ScannerDevice& d) { d.SetLED(first, second); });
}

int32_t OSTREL_CALL IO_Clean(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.Clean(); });
}

int32_t OSTREL_CALL IO_Beep(void) {
  return withDevice(0, [](ostrel::ScannerDevice& d) { return d.Beep(); });
}

void OSTREL_CALL IO_ResetHardware(void) {
  withDevice([](ostrel::ScannerDevice& d) { d.ResetHardware(); });
}

void OSTREL_CALL IO_ProcessPaperJam(void) {
  // As with the other exports without a result, the caller gets no sign when there is no facade or
  // the operation throws.
  withDevice([](ostrel::ScannerDevice& d) { d.ProcessPaperJam(); });
}

}  // extern "C"
