// The host side of a TWAIN session, written from the host's point of view: every triplet and
// its expected return code, as an imaging application issues them.
#include "tools/quenscan/twain_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "common/twain.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "tools/quenscan/source_connection.h"

using namespace twain;

namespace quenscan {
namespace {

// Condition codes and memory flags the host needs beyond what the source's header names.
constexpr TW_UINT16 kConditionCheckDeviceOnline = 23;
constexpr TW_UINT16 kConditionNoMedia = 29;
constexpr TW_UINT16 kConditionDenied = 16;
constexpr TW_UINT32 kMemoryAppOwns = 0x1;
constexpr TW_UINT32 kMemoryPointer = 0x8;
// Goes into ConType of a query, which leaves the choice of container to the source; the answer
// then carries the type actually used.
constexpr TW_UINT16 kContainerDontCare = 0xFFFF;
constexpr TW_UINT16 kTypeInt16 = 1;
// Without its own window the source has announced the page before MSG_ENABLEDS returns; with
// the control panel a person may take a while.
constexpr unsigned kNoticeTimeoutMs = 30'000;
constexpr unsigned kNoticeTimeoutWithUiMs = 3'600'000;

// The host's side of the open source: triplets and the capability helper.
class Session {
 public:
  // Only borrows the connection, which has to outlive the session.
  explicit Session(SourceConnection& connection) : connection_(connection) {}

  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return connection_.call(dg, dat, msg, data);
  }

  TW_UINT16 conditionCode() { return connection_.conditionCode(); }

  // Sends one capability value in a TWON_ONEVALUE container and returns the source's code
  // unchanged, so a caller can tell TWRC_CHECKSTATUS (value adjusted) from TWRC_SUCCESS. When the
  // container cannot be allocated the source is not called at all.
  TW_UINT16 setOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
    TW_CAPABILITY capability{};
    capability.Cap = cap;
    capability.ConType = TWON_ONEVALUE;
    // A container is a global memory block, as a Windows host hands it.
    platform::GlobalHandle one = platform::globalAlloc(
        platform::kGlobalMoveable | platform::kGlobalZeroInit, sizeof(TW_ONEVALUE));
    if (!one) return TWRC_FAILURE;
    auto* value = static_cast<TW_ONEVALUE*>(platform::globalLock(one));
    value->ItemType = itemType;
    value->Item = item;
    platform::globalUnlock(one);
    capability.hContainer = one;
    const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    // The host allocated the container, so the host frees it once MSG_SET has returned, whatever
    // the source answered.
    platform::globalFree(one);
    return rc;
  }

 private:
  SourceConnection& connection_;
};

// Converts to 16.16 fixed point, rounding half away from zero. For 4.16 the scaled value is
// 272629.76, which becomes 272630: Whole 4 and Frac 10486. A negative value keeps a positive
// fraction: -0.5 gives -32768, so Whole is -1 and Frac 32768, which add up to -0.5.
TW_FIX32 toFix32(double value) {
  TW_FIX32 fix{};
  const auto scaled = static_cast<int32_t>(value * 65536.0 + (value >= 0 ? 0.5 : -0.5));
  fix.Whole = static_cast<TW_INT16>(scaled >> 16);
  fix.Frac = static_cast<TW_UINT16>(scaled & 0xFFFF);
  return fix;
}

// The source truncates each frame edge to hundredths of an inch, and most hundredths have no
// exact TW_FIX32 (2.2 inches would arrive as 2.19): the edge goes as the nearest hundredth, in
// the smallest TW_FIX32 at or above it, so that it arrives whole.
TW_FIX32 frameEdge(double inches) {
  const double hundredths = std::round(inches * 100.0);
  const auto scaled = static_cast<int32_t>(std::ceil(hundredths * 65536.0 / 100.0));
  TW_FIX32 fix{};
  fix.Whole = static_cast<TW_INT16>(scaled >> 16);
  fix.Frac = static_cast<TW_UINT16>(scaled & 0xFFFF);
  return fix;
}

double fromFix32(const TW_FIX32& fix) { return fix.Whole + fix.Frac / 65536.0; }

// A one-value container has a single 32-bit item, so a TW_FIX32 travels as its raw bytes and not
// as a converted number. Readers of such an item must copy the bytes back the same way, as the
// resolution check and the capability listing do.
TW_UINT32 fix32Bits(double value) {
  const TW_FIX32 fix = toFix32(value);
  TW_UINT32 bits = 0;
  std::memcpy(&bits, &fix, sizeof fix);
  return bits;
}

// A failed transfer's reason in the user's terms where the condition code alone tells it
// (the source shows its own message for the others); empty otherwise.
std::string conditionReason(TW_UINT16 condition) {
  switch (condition) {
    case TWCC_LOWMEMORY:
      return "there was not enough memory or disk space to hand the page over";
    case TWCC_PAPERJAM:
      return "the paper jammed: take the sheet out of the scanner and try again";
    default:
      return {};
  }
}

// Only the two conditions a user can put right get their own outcome; every other code becomes
// Failed.
ScanOutcome outcomeForCondition(TW_UINT16 condition) {
  switch (condition) {
    case kConditionCheckDeviceOnline:
      return ScanOutcome::NoScanner;
    case kConditionNoMedia:
      return ScanOutcome::NoPaper;
    default:
      return ScanOutcome::Failed;
  }
}

// A transfer the source refused: the outcome and, where the condition tells it, the reason.
void failedTransfer(Session& session, ScanResult& result) {
  // The status describes the last failure, so it is asked for before any further triplet is sent
  // to the source.
  const TW_UINT16 condition = session.conditionCode();
  result.outcome = outcomeForCondition(condition);
  // May be empty. runTwainScan then fills in the text from the outcome through pageFailure.
  result.message = conditionReason(condition);
}

bool transferNative(Session& session, ScanResult& result) {
  TW_HANDLE handle = nullptr;
  const TW_UINT16 rc = session.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
  if (rc == TWRC_CANCEL) {
    result.outcome = ScanOutcome::Cancelled;
    result.message = "the scan was cancelled";
    return false;
  }
  // A null handle counts as a failure even when the source reports the transfer as done, since
  // there is no block to read.
  if (rc != TWRC_XFERDONE || !handle) {
    failedTransfer(session, result);
    return false;
  }
  // The bitmap block is ours now; the source manager's memory functions free it.
  const auto* dib = static_cast<const uint8_t*>(platform::globalLock(handle));
  std::size_t size = platform::globalSize(handle);
  if (size == 0 && dib) {
    // A C-allocated handle carries no size: take the one the header announces.
    const uint32_t header = dib[0] | (dib[1] << 8) | (dib[2] << 16) | (dib[3] << 24);
    uint32_t imageBytes = 0;
    std::memcpy(&imageBytes, dib + 20, 4);
    uint32_t colours = 0;
    std::memcpy(&colours, dib + 32, 4);
    uint16_t bitCount = 0;
    std::memcpy(&bitCount, dib + 14, 2);
    // In a DIB header a colour count of 0 means the full palette for depths up to 8 bits: 2
    // entries at 1 bit, 256 at 8 bits. Deeper images then have none.
    if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
    if (imageBytes == 0) {
      int32_t width = 0, height = 0;
      std::memcpy(&width, dib + 4, 4);
      std::memcpy(&height, dib + 8, 4);
      // DIB rows are padded to 4 bytes: 1275 pixels at 24 bits are 30600 bits, rounded up to 957
      // words or 3828 bytes. The height may be negative, which marks a top-down image, hence the
      // absolute value. The 64-bit width keeps the bit count from overflowing.
      imageBytes = static_cast<uint32_t>(((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4 *
                                         std::abs(height));
    }
    // The block holds the header, then 4 bytes for each palette entry, then the pixels. With a
    // 40-byte header and 256 colours the pixels start at 40 + 1024 = 1064.
    size = header + 4ull * colours + imageBytes;
  }
  std::string error;
  // The conversion has to run while the block is locked. Its verdict is kept and acted on after
  // the unlock and free, so a malformed image does not leak the block. A block that could not be
  // locked also ends up here as malformed, with no further detail.
  const bool ok = dib && imageFromDib(dib, size, result.image, error);
  platform::globalUnlock(handle);
  platform::globalFree(handle);
  if (!ok) {
    result.message = "the native image is malformed: " + error;
    return false;
  }
  return true;
}

bool transferFile(Session& session, const ScanRequest& request, ScanResult& result) {
  std::string name = request.transferFile;
  // The file the source writes is made here first, exclusively and under a name of its own,
  // so that nobody's planted link or file at a guessed name is written through or shared.
  if (name.empty() && !platform::createTemporaryFile(std::string(), "quenscan-", ".bmp", name)) {
    result.message = std::string("cannot create the transfer file in the temporary folder ") +
                     platform::temporaryFolder() + " (" +
                     platform::describeFileError(platform::lastFileError()) + ")";
    return false;
  }
  struct RemoveOwnFile {
    const std::string& name;
    bool own;
    ~RemoveOwnFile() {
      std::error_code ec;
      if (own) std::filesystem::remove(name, ec);
    }
  } removeOwnFile{name, request.transferFile.empty()};
  TW_SETUPFILEXFER setup{};
  // The source takes the name in a fixed field: a longer one would be cut, and the source
  // would write to another file than the one read back.
  if (name.size() >= sizeof setup.FileName) {
    result.message = "the file transfer's file " + name + " has a name of " +
                     std::to_string(name.size()) + " characters, and the data source takes at " +
                     "most " + std::to_string(sizeof setup.FileName - 1) +
                     ": set TMPDIR to a folder with a shorter name, or use --transfer native";
    return false;
  }
  std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
  setup.Format = TWFF_BMP;
  if (session.call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup) != TWRC_SUCCESS) {
    result.message = "the source refused the file transfer setup";
    return false;
  }
  const TW_UINT16 rc = session.call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
  if (rc == TWRC_CANCEL) {
    result.outcome = ScanOutcome::Cancelled;
    result.message = "the scan was cancelled";
    return false;
  }
  if (rc != TWRC_XFERDONE) {
    failedTransfer(session, result);
    return false;
  }
  std::string error;
  const bool ok = imageFromBmpFile(name, result.image, error);
  if (!ok) result.message = "the transferred file is malformed: " + error;
  return ok;
}

bool transferMemory(Session& session, const TW_IMAGEINFO& info, ScanResult& result,
                    const std::function<void(uint32_t, uint32_t)>& progress) {
  TW_SETUPMEMXFER setup{};
  if (session.call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) {
    result.message = "the source gave no memory transfer setup";
    return false;
  }
  const uint32_t bufferSize = setup.Preferred ? setup.Preferred : setup.MinBufSize;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
  Image& image = result.image;
  image.width = static_cast<uint32_t>(info.ImageWidth);
  // A length of -1 is known only at the page's end: the rows grow as the strips come.
  const bool lengthUnknown = info.ImageLength < 0;
  image.height = lengthUnknown ? 0 : static_cast<uint32_t>(info.ImageLength);
  image.samplesPerPixel = static_cast<uint16_t>(info.SamplesPerPixel);
  image.bitsPerSample = static_cast<uint16_t>(info.BitsPerSample[0]);
  image.pixels.assign(static_cast<std::size_t>(image.bytesPerRow()) * image.height, 0);
  uint32_t rowsDone = 0;
  for (;;) {
    TW_IMAGEMEMXFER strip{};
    strip.Memory.Flags = kMemoryAppOwns | kMemoryPointer;
    strip.Memory.Length = bufferSize;
    strip.Memory.TheMem = buffer.get();
    const TW_UINT16 rc = session.call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
    if (rc == TWRC_CANCEL) {
      result.outcome = ScanOutcome::Cancelled;
      result.message = "the scan was cancelled";
      return false;
    }
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
      failedTransfer(session, result);
      return false;
    }
    // Copies of the packed structure's fields: they are not aligned for references.
    const uint32_t stripBytesPerRow = strip.BytesPerRow;
    const uint32_t stripRows = strip.Rows;
    const uint32_t stripOffset = strip.YOffset;
    const uint32_t rowBytes = std::min(stripBytesPerRow, image.bytesPerRow());
    if (lengthUnknown && stripOffset + stripRows > image.height &&
        static_cast<uint64_t>(stripRows) * stripBytesPerRow <= bufferSize) {
      image.height = stripOffset + stripRows;
      image.pixels.resize(static_cast<std::size_t>(image.bytesPerRow()) * image.height);
    }
    for (uint32_t r = 0; r < stripRows; ++r) {
      const uint32_t y = stripOffset + r;
      if (y >= image.height || static_cast<uint64_t>(r + 1) * stripBytesPerRow > bufferSize) break;
      std::memcpy(image.row(y), buffer.get() + static_cast<std::size_t>(r) * stripBytesPerRow,
                  rowBytes);
    }
    rowsDone = stripOffset + stripRows;
    if (progress) progress(std::min(rowsDone, image.height), image.height);
    if (rc == TWRC_XFERDONE) break;
  }
  // A page that ended early is delivered with the rows it has.
  if (rowsDone < image.height) {
    image.height = rowsDone;
    image.pixels.resize(static_cast<std::size_t>(image.bytesPerRow()) * image.height);
  }
  return true;
}

}  // namespace

namespace {

// Shows that a one-piece transfer is under way: the source delivers the whole page at the end.
// The pulse is for a person watching, so it waits real time on its own condition variable:
// a sleep on the platform clock would, with the virtual scanner's virtual time, return at once
// and move the clock the scanning thread and the virtual paper run on.
class TransferTicker {
 public:
  explicit TransferTicker(const Progress& progress) : progress_(progress) {
    // Started in the constructor body, when the mutex, the condition variable and the flag already
    // exist. An empty callback starts no thread, and the destructor then has nothing to join.
    if (progress_) thread_ = std::thread([this] { run(); });
  }
  // Sets the flag under the mutex so that the thread cannot miss it between its check and its
  // wait. The join guarantees that no pulse is reported after the ticker is gone.
  ~TransferTicker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  TransferTicker(const TransferTicker&) = delete;
  TransferTicker& operator=(const TransferTicker&) = delete;

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      // The callback runs without the mutex, so a slow one does not keep the destructor from
      // setting the flag.
      lock.unlock();
      progress_(0, 0);
      lock.lock();
      // Waits 200 ms between pulses, but a stop request ends the wait at once, so a finished
      // transfer is not held up by the remaining time.
      stopped_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; });
    }
  }
  const Progress& progress_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// Why a page failed, in the user's terms, from the outcome the condition code gave.
std::string pageFailure(ScanOutcome outcome, const char* mechanism) {
  switch (outcome) {
    case ScanOutcome::NoPaper:
      return "the feeder is empty: insert the sheet to scan";
    case ScanOutcome::NoScanner:
      return "the scanner stopped answering during the scan: is it connected and switched on?";
    default:
      return std::string("the scanner could not deliver the page (") + mechanism +
             " transfer; the message above, if any, says why)";
  }
}

// Any doubt counts as loaded: a refused query, a missing container or one that cannot be locked
// all return true. The batch then goes on, and an empty feeder shows up as the next page's
// failure.
bool feederLoaded(Session& session) {
  TW_CAPABILITY capability{};
  capability.Cap = CAP_FEEDERLOADED;
  capability.ConType = kContainerDontCare;
  if (session.call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) != TWRC_SUCCESS) return true;
  bool loaded = true;
  if (capability.hContainer) {
    const auto* value =
        static_cast<const TW_ONEVALUE*>(platform::globalLock(capability.hContainer));
    if (value) loaded = value->Item != 0;
    platform::globalUnlock(capability.hContainer);
    // A container returned by a query belongs to the host, which has to free it.
    platform::globalFree(capability.hContainer);
  }
  return loaded;
}

// The connection may be set while `open` is false, when loading worked but opening failed. Test
// `open`, not the pointer, before sending triplets.
struct OpenSession {
  std::unique_ptr<SourceConnection> connection;
  bool open = false;
};

OpenSession openSource(const ScanRequest& request, ScanResult& result) {
  OpenSession s;
  std::string error;
  s.connection = request.sourceManagerPath.empty()
                     ? connectDirectly(request.sourcePath, error)
                     : connectThroughManager(request.sourceManagerPath, request.sourceName, error);
  if (!s.connection) {
    result.outcome = ScanOutcome::SourceMissing;
    result.message = error;
    return s;
  }
  TW_UINT16 condition = TWCC_SUCCESS;
  const OpenResult opened = s.connection->open(error, condition);
  if (opened != OpenResult::Opened) {
    result.message = error;
    result.outcome =
        opened == OpenResult::SourceNotFound ? ScanOutcome::SourceMissing : ScanOutcome::Failed;
    if (opened == OpenResult::SourceRefused) {
      if (condition == TWCC_MAXCONNECTIONS) {
        result.outcome = ScanOutcome::Busy;
        result.message = "the scanner is busy: another program is using it";
      } else if (condition == kConditionDenied) {
        result.outcome = ScanOutcome::AccessDenied;
        result.message = "no permission to use the scanner (the message above says how to mend it)";
      } else {
        result.outcome = ScanOutcome::NoScanner;
        result.message = "no scanner found: is it connected and switched on?";
      }
    }
    s.connection->close();
    return s;
  }
  s.open = true;
  return s;
}

// The page the source gave up on because no sheet came: the person asked for one said Cancel;
// with nobody to ask, the feeder is simply empty.
void declinedAtPaperPrompt(const ScanRequest& request, ScanResult& result) {
  if (request.personAnswersBoxes) {
    result.outcome = ScanOutcome::Cancelled;
    result.message = "the scan was cancelled: no sheet was inserted when asked";
  } else {
    result.outcome = ScanOutcome::NoPaper;
    result.message = pageFailure(ScanOutcome::NoPaper, "");
  }
}

// One page: enable, wait for the notice, transfer, end the transfer, disable.
bool scanOnePage(Session& session, SourceConnection& connection, const ScanRequest& request,
                 ScanResult& result, const Progress& progress) {
  TW_USERINTERFACE ui{};
  ui.ShowUI = request.showUi ? 1 : 0;
  ui.ModalUI = 1;
  ui.hParent = nullptr;
  bool ok = session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS;
  if (!ok) {
    result.outcome = outcomeForCondition(session.conditionCode());
    result.message = result.outcome == ScanOutcome::Failed ? "the source could not start the scan"
                                                           : pageFailure(result.outcome, "");
    return false;
  }
  const TW_UINT16 notice =
      connection.waitForNotice(request.showUi ? kNoticeTimeoutWithUiMs : kNoticeTimeoutMs);
  if (notice != MSG_XFERREADY) {
    result.outcome = ScanOutcome::Cancelled;
    result.message =
        notice == MSG_CLOSEDSREQ ? "the scan was cancelled" : "the source announced no transfer";
    ok = false;
  }
  if (ok) {
    TW_IMAGEINFO info{};
    ok = session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS;
    if (!ok) result.message = "the source gave no image information";
    // With no sheet in the feeder the source asks for one before it scans; a page it then
    // fails without a reason of its own ended at that prompt.
    const bool feederEmptyBefore = ok && !feederLoaded(session);
    if (ok) {
      switch (request.transfer) {
        case Transfer::Native: {
          TransferTicker ticker(progress);
          ok = transferNative(session, result);
          break;
        }
        case Transfer::File: {
          TransferTicker ticker(progress);
          ok = transferFile(session, request, result);
          break;
        }
        case Transfer::Memory:
          ok = transferMemory(session, info, result, progress);
          break;
      }
      if (ok && request.transfer != Transfer::Memory && progress) {
        progress(result.image.height, result.image.height);
      }
      result.image.xDpi = result.image.yDpi = static_cast<uint32_t>(info.XResolution.Whole);
      if (!ok && feederEmptyBefore && result.outcome == ScanOutcome::Failed &&
          result.message.empty() && !feederLoaded(session)) {
        declinedAtPaperPrompt(request, result);
      }
    }
    TW_PENDINGXFERS pending{};
    session.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (pending.Count != 0) session.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  }
  session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  return ok;
}

// Reads the current value as a raw 32-bit item. `found` tells a real 0 from a capability that is
// missing or came in another container type, and `itemType` is written only when `found` is true.
// The container is freed in either case.
TW_UINT32 currentOneValue(Session& session, TW_UINT16 cap, bool& found, TW_UINT16& itemType) {
  TW_CAPABILITY capability{};
  capability.Cap = cap;
  capability.ConType = kContainerDontCare;
  found = false;
  if (session.call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &capability) != TWRC_SUCCESS ||
      !capability.hContainer) {
    return 0;
  }
  TW_UINT32 item = 0;
  if (capability.ConType == TWON_ONEVALUE) {
    const auto* value =
        static_cast<const TW_ONEVALUE*>(platform::globalLock(capability.hContainer));
    if (value) {
      item = value->Item;
      itemType = value->ItemType;
      found = true;
    }
    platform::globalUnlock(capability.hContainer);
  }
  platform::globalFree(capability.hContainer);
  return item;
}

// The source's default frame reaches 4.17 inches across, beyond the physical width it reports
// (4.16) and beyond what a host may set: the tool's full area ends at the physical width, as
// every other front end's does, so that the same area gives the same pixels.
bool keepWithinPhysicalWidth(Session& session, TW_IMAGELAYOUT& layout) {
  bool found = false;
  TW_UINT16 type = 0;
  const TW_UINT32 item = currentOneValue(session, ICAP_PHYSICALWIDTH, found, type);
  if (!found || type != TWTY_FIX32) return true;
  TW_FIX32 width{};
  std::memcpy(&width, &item, sizeof width);
  if (fromFix32(layout.Frame.Right) <= fromFix32(width)) return true;
  TW_FRAME& frame = layout.Frame;
  frame = {frameEdge(fromFix32(frame.Left)), frameEdge(fromFix32(frame.Top)),
           frameEdge(fromFix32(width)), frameEdge(fromFix32(frame.Bottom))};
  return session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout) == TWRC_SUCCESS;
}

}  // namespace

ScanResult runTwainScan(const ScanRequest& request, const Progress& progress,
                        const PageSink& sink) {
  ScanResult result;
  OpenSession opened = openSource(request, result);
  if (!opened.open) return result;
  SourceConnection& connection = *opened.connection;
  Session session(connection);

  const TW_UINT16 mechanism = request.transfer == Transfer::Native ? TWSX_NATIVE
                              : request.transfer == Transfer::File ? TWSX_FILE
                                                                   : TWSX_MEMORY;
  const auto accepted = [](TW_UINT16 rc) { return rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS; };
  bool ok = accepted(session.setOneValue(ICAP_XFERMECH, TWTY_UINT16, mechanism));
  if (!ok) result.message = "the source refused the transfer mechanism";
  if (ok && request.setPixelType) {
    const TW_UINT16 rc =
        session.setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, static_cast<TW_UINT32>(request.pixelType));
    // TWRC_CHECKSTATUS: the source took another mode (gray for colour on a scanner that reads
    // gray only). A page in another mode than asked for is not what the user wanted.
    if (rc == TWRC_CHECKSTATUS && request.pixelTypeAsked) {
      result.outcome = ScanOutcome::Usage;
      result.message = "the scanner does not offer that mode (quenscan -A lists the modes it has)";
      ok = false;
    } else if (!accepted(rc)) {
      result.message = "the source refused the mode";
      ok = false;
    }
  }
  if (ok && request.setResolution) {
    // TWRC_CHECKSTATUS: the source stored the nearest value it can scan with. A page at
    // another resolution than asked for is not what the user wanted: refuse instead.
    for (TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
      const TW_UINT16 rc = session.setOneValue(cap, TWTY_FIX32, fix32Bits(request.resolution));
      if (rc == TWRC_CHECKSTATUS) {
        bool found = false;
        TW_UINT16 type = 0;
        const TW_UINT32 stored = currentOneValue(session, cap, found, type);
        TW_FIX32 fix{};
        std::memcpy(&fix, &stored, sizeof fix);
        result.outcome = ScanOutcome::Usage;
        result.message = "the scanner cannot scan at " + std::to_string(request.resolution) +
                         " dpi" +
                         (found ? " (the nearest it can is " + std::to_string(fix.Whole) + " dpi)"
                                : std::string());
        ok = false;
        break;
      }
      if (rc != TWRC_SUCCESS) {
        result.message = "the source refused the resolution";
        ok = false;
        break;
      }
    }
  }
  if (ok && request.setBrightness) {
    const TW_UINT16 rc =
        session.setOneValue(ICAP_BRIGHTNESS, TWTY_FIX32, fix32Bits(request.brightness));
    if (!accepted(rc)) {
      result.outcome = ScanOutcome::Usage;
      result.message = "the source refused the brightness";
      ok = false;
    }
  }
  // A page that ends with its sheet: its length is known only at its end (the memory transfer
  // grows the page strip by strip). A source that does not know this keeps the frame's length.
  if (ok && request.pageEndsWithSheet)
    (void)session.setOneValue(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, 1);
  if (ok && (request.setFrame || request.resetFrame)) {
    TW_IMAGELAYOUT layout{};
    layout.Frame.Left = frameEdge(request.left);
    layout.Frame.Top = frameEdge(request.top);
    layout.Frame.Right = frameEdge(request.right);
    layout.Frame.Bottom = frameEdge(request.bottom);
    layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 1;
    ok = session.call(DG_IMAGE, DAT_IMAGELAYOUT, request.setFrame ? MSG_SET : MSG_RESET, &layout) ==
         TWRC_SUCCESS;
    if (ok && request.resetFrame) ok = keepWithinPhysicalWidth(session, layout);
    if (!ok) {
      result.outcome = ScanOutcome::Usage;
      result.message = "the source refused the frame (at most 4.16 by 10 inches)";
    }
  }

  while (ok && (request.pages == 0 || result.pagesDone < request.pages)) {
    // After the first sheet a batch ends when the feeder is empty, or, with a person to ask,
    // when they say so.
    if (result.pagesDone > 0 && request.waitForNextPage) {
      bool loaded = feederLoaded(session);
      for (;;) {
        if (!request.waitForNextPage(result.pagesDone, !loaded)) {
          result.stoppedByUser = true;
          break;
        }
        loaded = feederLoaded(session);
        if (loaded) break;
      }
      if (result.stoppedByUser) break;
    } else if (result.pagesDone > 0 && !feederLoaded(session)) {
      result.feederEmpty = true;
      break;
    }
    result.image = Image{};
    ok = scanOnePage(session, connection, request, result, progress);
    if (!ok) {
      if (result.message.empty()) {
        const char* name = request.transfer == Transfer::Native ? "native"
                           : request.transfer == Transfer::File ? "file"
                                                                : "memory";
        result.message = pageFailure(result.outcome, name);
      }
      break;
    }
    ++result.pagesDone;
    if (sink) {
      std::string error;
      if (!sink(result.image, result.pagesDone, error)) {
        result.outcome = ScanOutcome::OutputUnwritable;
        result.message = error;
        ok = false;
      }
    }
  }
  connection.close();
  if (ok) {
    result.outcome = ScanOutcome::Done;
    result.message.clear();
  } else if (result.message.empty()) {
    result.message = "the scan failed";
  }
  return result;
}

namespace {

constexpr TW_UINT16 kTypeUint32 = 5;
constexpr TW_UINT16 kTypeInt32 = 2;

std::size_t itemSize(TW_UINT16 type) {
  return type == TWTY_FIX32 || type == kTypeUint32 || type == kTypeInt32 ? 4 : 2;
}

double itemValue(TW_UINT16 type, const uint8_t* at) {
  if (type == TWTY_FIX32) {
    TW_FIX32 fix{};
    std::memcpy(&fix, at, sizeof fix);
    return fix.Whole + fix.Frac / 65536.0;
  }
  if (itemSize(type) == 4) {
    uint32_t v = 0;
    std::memcpy(&v, at, 4);
    return type == kTypeInt32 ? static_cast<int32_t>(v) : v;
  }
  uint16_t v = 0;
  std::memcpy(&v, at, 2);
  return type == kTypeInt16 ? static_cast<int16_t>(v) : v;
}

// One capability's MSG_GET answer, whatever its container.
AllowedValues allowedValues(Session& session, TW_UINT16 cap) {
  AllowedValues values;
  TW_CAPABILITY capability{};
  capability.Cap = cap;
  capability.ConType = kContainerDontCare;
  if (session.call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) != TWRC_SUCCESS ||
      !capability.hContainer) {
    return values;
  }
  const auto* block = static_cast<const uint8_t*>(platform::globalLock(capability.hContainer));
  // A C-allocated container carries no size: its own counts are all there is to go by.
  std::size_t size = platform::globalSize(capability.hContainer);
  if (size == 0) size = SIZE_MAX;
  if (block) {
    if (capability.ConType == TWON_ONEVALUE && size >= sizeof(TW_ONEVALUE)) {
      TW_ONEVALUE one{};
      std::memcpy(&one, block, sizeof one);
      values.known = true;
      values.current = itemValue(one.ItemType, block + offsetof(TW_ONEVALUE, Item));
      values.items = {values.current};
    } else if (capability.ConType == TWON_RANGE && size >= sizeof(TW_RANGE)) {
      TW_RANGE range{};
      std::memcpy(&range, block, sizeof range);
      values.known = values.isRange = true;
      values.low = itemValue(range.ItemType, block + offsetof(TW_RANGE, MinValue));
      values.high = itemValue(range.ItemType, block + offsetof(TW_RANGE, MaxValue));
      values.step = itemValue(range.ItemType, block + offsetof(TW_RANGE, StepSize));
      values.current = itemValue(range.ItemType, block + offsetof(TW_RANGE, CurrentValue));
    } else if (capability.ConType == TWON_ENUMERATION &&
               size >= offsetof(TW_ENUMERATION, ItemList)) {
      TW_ENUMERATION list{};
      std::memcpy(&list, block, offsetof(TW_ENUMERATION, ItemList));
      const std::size_t width = itemSize(list.ItemType);
      const std::size_t room = (size - offsetof(TW_ENUMERATION, ItemList)) / width;
      const std::size_t count = std::min<std::size_t>(list.NumItems, room);
      for (std::size_t i = 0; i < count; ++i) {
        values.items.push_back(
            itemValue(list.ItemType, block + offsetof(TW_ENUMERATION, ItemList) + i * width));
      }
      values.known = count > 0;
      if (values.known)
        values.current = values.items[std::min<std::size_t>(list.CurrentIndex, count - 1)];
    }
  }
  platform::globalUnlock(capability.hContainer);
  platform::globalFree(capability.hContainer);
  return values;
}

}  // namespace

ScanResult readSourceOptions(const ScanRequest& request, SourceOptions& options) {
  ScanResult result;
  OpenSession opened = openSource(request, result);
  if (!opened.open) return result;
  Session session(*opened.connection);
  options.pixelType = allowedValues(session, ICAP_PIXELTYPE);
  options.resolution = allowedValues(session, ICAP_XRESOLUTION);
  options.mechanism = allowedValues(session, ICAP_XFERMECH);
  options.physicalWidth = allowedValues(session, ICAP_PHYSICALWIDTH);
  options.physicalHeight = allowedValues(session, ICAP_PHYSICALHEIGHT);
  options.feederLoaded = allowedValues(session, CAP_FEEDERLOADED);
  options.deviceOnline = allowedValues(session, CAP_DEVICEONLINE);
  TW_IMAGELAYOUT layout{};
  if (session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) == TWRC_SUCCESS) {
    const auto inches = [](TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; };
    options.frameKnown = true;
    options.frame[0] = inches(layout.Frame.Left);
    options.frame[1] = inches(layout.Frame.Top);
    options.frame[2] = inches(layout.Frame.Right);
    options.frame[3] = inches(layout.Frame.Bottom);
  }
  TW_IMAGELAYOUT full{};
  if (session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &full) == TWRC_SUCCESS) {
    const auto inches = [](TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; };
    options.defaultFrame[0] = inches(full.Frame.Left);
    options.defaultFrame[1] = inches(full.Frame.Top);
    options.defaultFrame[2] = inches(full.Frame.Right);
    options.defaultFrame[3] = inches(full.Frame.Bottom);
  }
  opened.connection->close();
  result.outcome = ScanOutcome::Done;
  return result;
}

}  // namespace quenscan
