// Loading the I/O library and calling through its IO_ entries.
#include "sane/io_binding.h"

#include <algorithm>

#include "sane/debug_log.h"

namespace dunmere_sane {
namespace {

// Stores the looked-up address in `function` under the exact pointer type of the destination
// field, so callers need no casts. A missing name leaves a null pointer there, puts the library
// path and the entry name in `error`, and yields false.
template <typename Function>
bool resolve(const platform::DynamicLibrary& library, const char* name, Function& function,
             std::string& error) {
  function = reinterpret_cast<Function>(library.symbol(name));
  if (!function) error = library.path() + " has no entry " + name;
  return function != nullptr;
}

// The page size arrives in the library's unsigned form; the values are well below 2^31.
uint32_t* asUnsigned(int32_t& value) { return reinterpret_cast<uint32_t*>(&value); }

// 16-bit results travel in a 32-bit register; only the low half counts.
int low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

}  // namespace

std::unique_ptr<IoBinding> IoBinding::load(const std::string& path, std::string& error) {
  auto library = platform::DynamicLibrary::load(path);
  if (!library) {
    error = "cannot load the scanner I/O library " + path + ": " +
            platform::DynamicLibrary::lastError();
    return nullptr;
  }
  std::unique_ptr<IoBinding> io(new IoBinding(std::move(library)));
  const platform::DynamicLibrary& l = *io->library_;
  const bool complete = resolve(l, "IO_HasScanner", io->hasScanner_, error) &&
                        resolve(l, "IO_IsCalibrationNeeded", io->isCalibrationNeeded_, error) &&
                        resolve(l, "IO_CalibrateScanner", io->calibrateScanner_, error) &&
                        resolve(l, "IO_StartScan", io->startScan_, error) &&
                        resolve(l, "IO_EndScan", io->endScan_, error) &&
                        resolve(l, "IO_IsPaperOn", io->isPaperOn_, error) &&
                        resolve(l, "IO_FeedPage", io->feedPage_, error) &&
                        resolve(l, "IO_GetPageDimension", io->getPageDimension_, error) &&
                        resolve(l, "IO_StartScanPage", io->startScanPage_, error) &&
                        resolve(l, "IO_GetImageBlock", io->getImageBlock_, error) &&
                        resolve(l, "IO_EndScanPage", io->endScanPage_, error) &&
                        resolve(l, "IO_ListModels", io->listModels_, error);
  if (!complete) return nullptr;
  io->getDeviceProblem_ =
      reinterpret_cast<decltype(&IO_GetDeviceProblem)>(l.symbol("IO_GetDeviceProblem"));
  io->listDevices_ = reinterpret_cast<decltype(&IO_ListDevices)>(l.symbol("IO_ListDevices"));
  io->isCapableOf_ = reinterpret_cast<decltype(&IO_IsCapableOf)>(l.symbol("IO_IsCapableOf"));
  io->setMessageBoxLog_ =
      reinterpret_cast<decltype(&IO_SetMessageBoxLog)>(l.symbol("IO_SetMessageBoxLog"));
  // Told before any call that may show a box; the process environment stays as the frontend
  // has it, since its other threads may be reading it.
  if (io->setMessageBoxLog_) io->setMessageBoxLog_(messageBoxLogPrefix());
  return io;
}

bool IoBinding::scansColour() const {
  return !isCapableOf_ || isCapableOf_(OSTREL_CAPABILITY_COLOUR) != 0;
}

std::string IoBinding::modelList() const {
  const int32_t needed = listModels_(nullptr, 0);
  if (needed <= 1) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  const int32_t written = listModels_(text.data(), needed);
  // A list that grew between the two calls is cut at the buffer: the lines before still parse.
  text.resize(static_cast<std::size_t>(std::min(written, needed) - 1));
  return text;
}

std::string IoBinding::deviceList() const {
  if (!listDevices_) return {};
  // The list may grow between the two calls (a device plugged in): ask until it fits.
  std::string text;
  for (int32_t needed = listDevices_(nullptr, 0); needed > 0;) {
    text.assign(static_cast<std::size_t>(needed), '\0');
    const int32_t now = listDevices_(text.data(), needed);
    if (now <= needed) {
      text.resize(static_cast<std::size_t>(std::max(now, 1) - 1));
      return text;
    }
    needed = now;
  }
  return {};
}

int IoBinding::deviceProblem(std::string& message) const {
  message.clear();
  if (!getDeviceProblem_) return OSTREL_PROBLEM_NONE;
  char text[2048] = {};
  const int code = getDeviceProblem_(text, sizeof text);
  message = text;
  return code;
}

int IoBinding::pageDimension(const quen::ScanParams& params, int32_t& width,
                             int32_t& height) const {
  // The library gets the address of a converted local copy, so the caller's record is untouched
  // and the pointer is good only during the call.
  const quen::ScanParams wire = quen::wireRecord(params);
  return getPageDimension_(&wire, asUnsigned(width), asUnsigned(height));
}

int IoBinding::startScanPage(const quen::ScanParams& params, int32_t& width,
                             int32_t& height) const {
  const quen::ScanParams wire = quen::wireRecord(params);
  return startScanPage_(&wire, asUnsigned(width), asUnsigned(height));
}

int IoBinding::imageBlock(uint8_t* buffer, int rows, const quen::ScanParams& params, int32_t width,
                          int32_t height) const {
  const quen::ScanParams wire = quen::wireRecord(params);
  // The negative codes only appear after sign extension of the low half: a register holding
  // 0x0000FFFB becomes 0xFFFB and then -5. Without low16 the caller would see 65531 and take it
  // for a row count.
  return low16(getImageBlock_(buffer, static_cast<uint32_t>(rows), &wire,
                              static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
}

}  // namespace dunmere_sane
