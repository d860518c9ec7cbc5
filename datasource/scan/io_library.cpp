// Binding of the IO_ entries by name and the calls through them with their defaults.
#include "datasource/scan/io_library.h"

#include <cstring>
#include <vector>

#include "common/ostrel.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "platform/profile.h"

namespace dunmere {
namespace {

// clang-format off
constexpr std::array<const char*, kIoEntryCount> kEntryNames = {
    "IO_StartScan",          "IO_EndScan",          "IO_ResetHardware",
    "IO_ProcessPaperJam",    "IO_TrueColor",        "IO_StartScanPage",
    "IO_GetPageDimension",   "IO_EndScanPage",      "IO_ResolutionInfo",
    "IO_DoCalibration",      "IO_CalibrateScanner", "IO_FeedOn",
    "IO_FeedPage",           "IO_FeedBack",         "IO_Clean",
    "IO_IsPaperOn",          "IO_IsButtonOn",       "IO_GetImageBlock",
    "IO_GetHalftonePattern", "IO_GetPatternData",   "IO_AdjustChannelValue",
    "IO_HardwareCheck",      "IO_HasScanner",       "IO_IsCalibrationNeeded",
    "IO_IsCapableOf",        "IO_IsADFAttached",    "IO_IsTransA4Attached",
    "IO_IsTransA5Attached",  "IO_IsSlideAttached",  "IO_GetPaperNames",
    "IO_GetFilterNames",     "IO_GetPreviewResolution", "IO_GetDriverName",
    "IO_GetDeviceProblem",
};
// clang-format on

// Every entry is called through a pointer of exactly the type the interface header declares
// for it, so a change of an exported signature breaks this build instead of a call at run
// time. The library is bound by name and never linked: decltype only reads the declarations.
// The two older entries without a declaration there take nothing and answer an integer.
using OlderEntry = int32_t(OSTREL_CALL*)(void);

// The page size arrives in the library's unsigned form; the values are well below 2^31.
uint32_t* asUnsigned(int32_t& value) { return reinterpret_cast<uint32_t*>(&value); }

// Calls the scanner's I/O library through addresses looked up by name at run time. attach swaps
// the library and refills the table; each wrapper then fetches its entry, casts it to the declared
// type and calls it, or falls back to an older entry or a fixed answer when the address is null.
// Scan parameters go out as a local copy made by quen::wireRecord, so the caller's record is not
// what the library receives. The settings functions stand apart from the table and work out which
// model and device are served.
template <typename Function>
Function entryOf(const IoEntryTable& table, IoEntry entry) {
  return reinterpret_cast<Function>(table.address(entry));
}

}  // namespace

namespace {

// The environment variable wins over the MAIN section of Ostrel.INI. A variable that is set but
// empty counts as not set, so it cannot blank out the value from the file.
std::string servedSetting(const char* variable, const char* key, const char* fallback) {
  const std::string value = platform::environmentVariable(variable).value_or("");
  if (!value.empty()) return value;
  return platform::getProfileString("Ostrel.INI", "MAIN", key, fallback);
}

}  // namespace

std::string servedModelKey() { return servedSetting("QUEN_MODEL", "Model", kModelKey); }

std::string servedIoKey() {
  const std::string device = servedSetting("QUEN_DEVICE", "Device", "");
  // With model "M1" and device "D2" the key is "M1@D2"; without a device it is the model key
  // alone.
  return device.empty() ? servedModelKey() : servedModelKey() + "@" + device;
}

// The enumerator's number is the index, so the order of IoEntry must match kEntryNames exactly.
// bind fills the addresses in that same order, and a mismatch would call a function through the
// wrong type.
const char* ioEntryName(IoEntry entry) { return kEntryNames[static_cast<std::size_t>(entry)]; }

void IoEntryTable::bind(const platform::DynamicLibrary& library) {
  for (std::size_t i = 0; i < kIoEntryCount; ++i) addresses_[i] = library.symbol(kEntryNames[i]);
}

void IoLibrary::attach(std::unique_ptr<platform::DynamicLibrary> library) {
  // Cleared before the assignment below releases the previous library, so no address into an
  // unloaded module remains. Attaching null therefore leaves the table empty.
  table_.clear();
  library_ = std::move(library);
  if (library_) table_.bind(*library_);
}

int IoLibrary::deviceProblem(std::string& message) {
  // Emptied first so that an earlier message does not survive when the entry is missing.
  message.clear();
  auto call = entryOf<decltype(&IO_GetDeviceProblem)>(table_, IoEntry::GetDeviceProblem);
  if (!call) return OSTREL_PROBLEM_NONE;
  // The size is passed along with the buffer. The text is then taken up to its first zero byte,
  // which the zero fill provides when the library writes nothing.
  std::vector<char> text(2048, '\0');
  const int code = call(text.data(), static_cast<int32_t>(text.size()));
  message = text.data();
  return code;
}

int IoLibrary::startScan() {
  auto call = entryOf<decltype(&IO_StartScan)>(table_, IoEntry::StartScan);
  return call ? call() : 0;
}

void IoLibrary::endScan() {
  if (auto call = entryOf<decltype(&IO_EndScan)>(table_, IoEntry::EndScan)) call();
}

void IoLibrary::processPaperJam() {
  if (auto call = entryOf<decltype(&IO_ProcessPaperJam)>(table_, IoEntry::ProcessPaperJam)) call();
}

int IoLibrary::startScanPage(const quen::ScanParams& params, int32_t& width, int32_t& height) {
  auto call = entryOf<decltype(&IO_StartScanPage)>(table_, IoEntry::StartScanPage);
  if (!call) return 0;
  const quen::ScanParams wire = quen::wireRecord(params);
  // The library writes through these pointers straight into the caller's variables. When the entry
  // is missing they keep the values they came in with.
  return call(&wire, asUnsigned(width), asUnsigned(height));
}

int IoLibrary::getPageDimension(const quen::ScanParams& params, int32_t& width, int32_t& height) {
  if (!library_) return 0;
  if (auto call = entryOf<decltype(&IO_GetPageDimension)>(table_, IoEntry::GetPageDimension)) {
    const quen::ScanParams wire = quen::wireRecord(params);
    return call(&wire, asUnsigned(width), asUnsigned(height));
  }
  // Without the dimension entry, the size is learned by starting a page and ending it at once. The
  // page is ended whatever the start answered, and 0, -1 and -9 count as failure; other answers
  // are reduced to 1.
  const int started = startScanPage(params, width, height);
  endScanPage();
  return started != 0 && started != -1 && started != -9 ? 1 : 0;
}

void IoLibrary::endScanPage() {
  if (auto call = entryOf<decltype(&IO_EndScanPage)>(table_, IoEntry::EndScanPage)) call();
}

ResolutionRange IoLibrary::resolutionInfo() {
  ResolutionRange range;
  if (auto call = entryOf<decltype(&IO_ResolutionInfo)>(table_, IoEntry::ResolutionInfo)) {
    int16_t highest = 0, lowest = 0, step = 0;
    call(&highest, &lowest, &step);
    // Of the three values only the highest is used, and never below 200: an answer of 150 becomes
    // 200, while 600 stays. Without the entry the range keeps its initial values.
    range.highest = highest < 200 ? 200 : highest;
  }
  return range;
}

int IoLibrary::calibrate(int paperSource) {
  if (auto call = entryOf<decltype(&IO_CalibrateScanner)>(table_, IoEntry::CalibrateScanner))
    return call(paperSource);
  // The older entry takes no argument, so the paper source is lost on this path. It is tried only
  // when the newer one is absent.
  if (auto call = entryOf<OlderEntry>(table_, IoEntry::DoCalibration)) return call();
  return 0;
}

void IoLibrary::feedOn() {
  if (auto call = entryOf<decltype(&IO_FeedOn)>(table_, IoEntry::FeedOn)) call();
}

int IoLibrary::feedPage() {
  auto call = entryOf<decltype(&IO_FeedPage)>(table_, IoEntry::FeedPage);
  return call ? call() : 0;
}

int IoLibrary::clean() {
  auto call = entryOf<decltype(&IO_Clean)>(table_, IoEntry::Clean);
  return call ? call() : 0;
}

int IoLibrary::isPaperOn() {
  auto call = entryOf<decltype(&IO_IsPaperOn)>(table_, IoEntry::IsPaperOn);
  return call ? call() : 0;
}

int IoLibrary::getImageBlock(void* buffer, int rows, const quen::ScanParams& params, int32_t width,
                             int32_t height) {
  auto call = entryOf<decltype(&IO_GetImageBlock)>(table_, IoEntry::GetImageBlock);
  // A missing entry answers 0 and leaves the buffer as it was.
  if (!call) return 0;
  const quen::ScanParams wire = quen::wireRecord(params);
  return low16(call(static_cast<uint8_t*>(buffer), static_cast<uint32_t>(rows), &wire,
                    static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
}

void IoLibrary::adjustChannelValue(uint8_t table[256], int brightness, int contrast, int gamma,
                                   int highlight, int shadow) {
  // When the entry is missing the table is left as the caller filled it, so it must hold usable
  // values beforehand.
  if (auto call = entryOf<decltype(&IO_AdjustChannelValue)>(table_, IoEntry::AdjustChannelValue)) {
    call(table, brightness, contrast, gamma, highlight, shadow);
  }
}

int IoLibrary::hardwareCheck(HardwareFacts* facts) {
  auto call = entryOf<decltype(&IO_HardwareCheck)>(table_, IoEntry::HardwareCheck);
  if (!call) return 0;
  // The library fills the texts from its settings file without being told their size, so each
  // area is generous and the copy out is bounded.
  constexpr std::size_t kTextArea = 1024;
  // One zeroed buffer holds all five texts, 1024 bytes apart: the text at index 3 starts at byte
  // 3072.
  std::vector<char> texts(5 * kTextArea, '\0');
  int16_t values[3] = {0, 0, 0};
  const int result =
      call(&texts[0], &texts[kTextArea], &texts[2 * kTextArea], &texts[3 * kTextArea],
           &texts[4 * kTextArea], &values[0], &values[1], &values[2]);
  // A null pointer is allowed; the check still runs, and the caller gets just its result.
  if (facts) {
    auto text = [&](int index) {
      const char* start = &texts[static_cast<std::size_t>(index) * kTextArea];
      // Stops at the first zero byte or after 1023 characters, so a text that fills its area is
      // cut and does not run on into the next one.
      return std::string(start, strnlen(start, kTextArea - 1));
    };
    facts->modelName = text(0);
    facts->interfaceType = text(1);
    facts->attach = text(2);
    facts->versionMajor = text(3);
    facts->versionMinor = text(4);
    std::memcpy(facts->values, values, sizeof values);
  }
  return result;
}

int IoLibrary::hasScanner(const char* modelKey) {
  auto call = entryOf<decltype(&IO_HasScanner)>(table_, IoEntry::HasScanner);
  return call ? call(modelKey) : 0;
}

int IoLibrary::isCalibrationNeeded() {
  if (!library_) return 0;
  auto call = entryOf<decltype(&IO_IsCalibrationNeeded)>(table_, IoEntry::IsCalibrationNeeded);
  // No library at all answers quietly above, whereas a library lacking this entry is reported to
  // the user. Both give 0, which callers take as no calibration needed.
  if (!call) {
    platform::showMessageBox(nullptr, "function not found", "");
    return 0;
  }
  return call();
}

int IoLibrary::isCapableOf(int question) {
  if (!library_) return 0;
  if (auto call = entryOf<decltype(&IO_IsCapableOf)>(table_, IoEntry::IsCapableOf))
    return call(static_cast<uint32_t>(question));
  // Without the capability entry, colour is answered by the older IO_TrueColor if it exists. A
  // sheet feeder is assumed present, and any other question is answered no.
  if (question == kCapabilityColour) {
    auto trueColor = entryOf<OlderEntry>(table_, IoEntry::TrueColor);
    return trueColor ? trueColor() : 0;
  }
  return question == kCapabilitySheetFeeder ? 1 : 0;
}

int IoLibrary::filterNames(std::string* names) {
  auto call = entryOf<decltype(&IO_GetFilterNames)>(table_, IoEntry::GetFilterNames);
  if (!call) return 0;
  std::vector<char> buffer(512, '\0');
  const int highest = low16(call(buffer.data()));
  // Copies 511 bytes without stopping at a zero, so names separated by zero bytes all arrive. The
  // string therefore has a fixed length with zeros at its end, and a caller must not take size()
  // as the length of the text.
  if (names) names->assign(buffer.data(), buffer.size() - 1);
  return highest;
}

int IoLibrary::previewResolution(int paperSource) {
  auto call = entryOf<decltype(&IO_GetPreviewResolution)>(table_, IoEntry::GetPreviewResolution);
  // Falls back to 50 rather than 0 when the entry is missing, so the caller still gets a
  // resolution it can work with.
  return call ? call(static_cast<uint32_t>(paperSource)) : 50;
}

}  // namespace dunmere
