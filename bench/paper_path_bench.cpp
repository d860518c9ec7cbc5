// Cards per minute against the device's limit, and peak memory per page, for a batch of sheets
// through each of the data source's transfers (native, file, memory), with the I/O library and
// the virtual scanner as a host loads them.
//
// The scanner runs on the device's own timing (line period, feed speed) with that time passing
// on the virtual clock, so a batch of photos takes seconds. A card's period is the time from one
// transfer's start to the next one's (the capture starts inside it); the device's limit is the
// capture's lines at the line time plus the way the sheet still has to go to leave the exit at
// the feed speed, as the virtual scanner reports them. Peak memory is the most heap the
// blocks allocated during the transfer hold at once, counted by the allocator below, in pages
// (the bitmap's rows). The benchmark measures; it asserts nothing.
//
// PAPER_PATH_REAL_TIME=1 adds a batch of five cards in real time (about ten seconds), timed from
// the first transfer's start (the first capture follows within milliseconds) to the end of the
// last transfer, when the last page is written.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/twain.h"
#include "datasource/scan/bitmap_routines.h"
#include "datasource/twain/ds_entry.h"
#include "platform/dynamic_library.h"
#include "platform/global_memory.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/windows.h"

// ---- counting allocator ------------------------------------------------------------------
// Every allocation of the process (the loaded libraries' included) goes through these, so what
// a transfer holds is counted exactly, not sampled.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
// While a window is open, every block allocated is remembered (open addressing in a fixed
// table, so the hooks never allocate), and the bytes of those blocks still live are counted:
// what the measured code holds, however much older memory it frees meanwhile (a sheet's image
// when the sheet leaves the scanner, say).
constexpr std::size_t kSlots = std::size_t{1} << 20;
uintptr_t slotKeys[kSlots];
std::size_t slotSizes[kSlots];
constexpr uintptr_t kTombstone = 1;
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;
bool windowOpen = false;
int64_t windowLive = 0;
int64_t windowPeak = 0;

struct TableGuard {
  TableGuard() {
    while (tableLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~TableGuard() { tableLock.clear(std::memory_order_release); }
};

std::size_t slotOf(uintptr_t key) { return (key >> 4) * 0x9E3779B97F4A7C15ull >> 44; }

void counted(void* p) {
  if (!p) return;
  TableGuard guard;
  if (!windowOpen) return;
  const auto key = reinterpret_cast<uintptr_t>(p);
  for (std::size_t i = slotOf(key), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
    if (slotKeys[i] == 0 || slotKeys[i] == kTombstone) {
      slotKeys[i] = key;
      slotSizes[i] = malloc_usable_size(p);
      windowLive += static_cast<int64_t>(slotSizes[i]);
      windowPeak = std::max(windowPeak, windowLive);
      return;
    }
  }
}
void uncounted(void* p) {
  if (!p) return;
  TableGuard guard;
  if (!windowOpen) return;
  const auto key = reinterpret_cast<uintptr_t>(p);
  for (std::size_t i = slotOf(key), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
    if (slotKeys[i] == 0) return;
    if (slotKeys[i] == key) {
      slotKeys[i] = kTombstone;
      windowLive -= static_cast<int64_t>(slotSizes[i]);
      return;
    }
  }
}

void openWindow() {
  TableGuard guard;
  std::memset(slotKeys, 0, sizeof slotKeys);
  windowLive = windowPeak = 0;
  windowOpen = true;
}
// The most bytes the window's own blocks held at once.
int64_t closeWindow() {
  TableGuard guard;
  windowOpen = false;
  return windowPeak;
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  counted(p);
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  counted(p);
  return p;
}
void* realloc(void* old, size_t size) {
  uncounted(old);
  void* p = __libc_realloc(old, size);
  // A failed realloc leaves the old block in place.
  counted(p ? p : (size ? old : nullptr));
  return p;
}
void free(void* p) {
  uncounted(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  counted(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using namespace twain;

// ---- the scanner's control surface inside the loaded library ------------------------------

struct Control {
  int (*powerOn)(const char*) = nullptr;
  void (*setTiming)(int) = nullptr;
  void (*addSheet)(int, double, double, int) = nullptr;
  void (*removeSheets)() = nullptr;
  uint64_t (*now)() = nullptr;
  void (*lastCapture)(double*, double*) = nullptr;
  int32_t (*hasScanner)(const char*) = nullptr;
  int32_t (*startScan)() = nullptr;
  int32_t (*calibrate)(int32_t) = nullptr;
};

constexpr const char* kModel = "QuenScan M3";
constexpr int kSampleCard = 0;
constexpr int kCalibrationCard = 1;
constexpr int kUniformSheet = 2;
constexpr int kTimingFast = 0;
constexpr int kTimingDeviceOnVirtualClock = 1;
constexpr int kTimingRealTime = 2;

struct SheetSize {
  const char* name;
  int kind;
  double width, height;  // inches
};
const SheetSize kSheets[] = {
    {"business card", kSampleCard, 3.5, 2.0},
    {"ID card", kUniformSheet, 3.375, 2.125},
    {"4x6 photo", kUniformSheet, 4.0, 6.0},
};
enum class Transfer { Native, File, Memory };
const char* const kTransferNames[] = {"native", "file", "memory"};

class Bench {
 public:
  static Bench& instance() {
    static Bench bench;
    return bench;
  }
  bool ready() const { return ready_; }
  Control& control() { return control_; }
  const std::string& folder() const { return folder_; }

 private:
  Bench() {
    char folder[] = "/tmp/quen-paper-path-XXXXXX";
    if (!::mkdtemp(folder)) return;
    folder_ = folder;
    ::setenv("QUEN_SYSTEM_ROOT", (folder_ + "/c").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    ::setenv("QUEN_VIRTUAL_SCANNER", kModel, 1);
    ::setenv("QUEN_VIRTUAL_SHEET", "none", 1);
    if (::chdir(folder) != 0) return;
    platform::createDirectories(platform::windowsDirectory());
    platform::writeProfileString("Ostrel.INI", "Drivers", "Driver00", PAPER_PATH_IO);
    library_ = platform::DynamicLibrary::load(PAPER_PATH_IO);
    if (!library_) return;
    bool bound = true;
    auto bind = [&](const char* name, auto& fn) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library_->symbol(name));
      bound = bound && fn != nullptr;
    };
    bind("PaperPath_PowerOn", control_.powerOn);
    bind("PaperPath_SetTiming", control_.setTiming);
    bind("PaperPath_AddSheet", control_.addSheet);
    bind("PaperPath_RemoveSheets", control_.removeSheets);
    bind("PaperPath_Now", control_.now);
    bind("PaperPath_LastCapture", control_.lastCapture);
    bind("IO_HasScanner", control_.hasScanner);
    bind("IO_StartScan", control_.startScan);
    bind("IO_CalibrateScanner", control_.calibrate);
    if (!bound) return;
    // The first open reads the environment; the calibration files it leaves serve every batch.
    (void)control_.hasScanner(kModel);
    if (control_.powerOn(kModel) != 1) return;
    control_.addSheet(kCalibrationCard, 0, 0, 0);
    if (control_.hasScanner(kModel) == 0 || control_.startScan() != 1) return;
    ready_ = control_.calibrate(0) == 1;
    control_.removeSheets();
  }
  ~Bench() {
    if (!folder_.empty()) {
      std::error_code error;
      std::filesystem::remove_all(folder_, error);
    }
  }

  std::unique_ptr<platform::DynamicLibrary> library_;
  Control control_;
  std::string folder_;
  bool ready_ = false;
};

TW_UINT16 entry(TW_IDENTITY& host, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data) {
  return DS_Entry(&host, group, dat, msg, data);
}

bool setIndicators(TW_IDENTITY& host, bool on) {
  TW_HANDLE container = platform::globalAlloc(platform::kGlobalMoveable, sizeof(TW_ONEVALUE));
  auto* value = static_cast<TW_ONEVALUE*>(platform::globalLock(container));
  value->ItemType = TWTY_BOOL;
  value->Item = on ? 1 : 0;
  platform::globalUnlock(container);
  TW_CAPABILITY capability{CAP_INDICATORS, TWON_ONEVALUE, container};
  const TW_UINT16 rc = entry(host, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  platform::globalFree(container);
  return rc == TWRC_SUCCESS;
}

struct BatchResult {
  int pages = 0;
  double firstToLastStartSeconds = 0;  // from the first transfer's start to the last one's
  double firstStartToLastEndSeconds = 0;
  double limitSeconds = 0;  // the device's time per page, averaged
  double peakPages = 0;     // the most any page's transfer held, in pages
  int64_t peakBytes = 0;    // and in bytes, with the largest page's size
  int64_t pageBytes = 0;
};

// One transfer of a page; the heap it held at most above the heap before it, and the page's
// size, are stored.
TW_UINT16 transferPage(TW_IDENTITY& host, Transfer transfer, int64_t& held, int64_t& pageBytes) {
  TW_IMAGEINFO info{};
  if (entry(host, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) return TWRC_FAILURE;
  pageBytes = static_cast<int64_t>(dunmere::bytesPerRow(info.BitsPerPixel, info.ImageWidth)) *
              info.ImageLength;
  std::vector<uint8_t> strip;
  if (transfer == Transfer::Memory) {
    TW_SETUPMEMXFER setup{};
    entry(host, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    strip.assign(setup.Preferred, 0);  // the host's buffer, before the baseline
  }
  openWindow();
  TW_UINT16 rc = TWRC_FAILURE;
  if (transfer == Transfer::Native) {
    TW_HANDLE handle = nullptr;
    rc = entry(host, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    held = closeWindow();
    platform::globalFree(handle);
  } else if (transfer == Transfer::File) {
    rc = entry(host, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    held = closeWindow();
  } else {
    do {
      TW_IMAGEMEMXFER memory{};
      memory.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(strip.size()),
                       strip.data()};
      rc = entry(host, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &memory);
    } while (rc == TWRC_SUCCESS);
    held = closeWindow();
  }
  return rc;
}

// A batch of `count` sheets on the tray, one transfer per sheet, several pages per enable
// where the source keeps the transfers pending and a new enable where it does not.
BatchResult runBatch(const SheetSize& sheet, Transfer transfer, bool indicators, int count,
                     int timing, int resolution) {
  Bench& bench = Bench::instance();
  Control& c = bench.control();
  BatchResult result;
  const std::string section = "Untitle_SET";
  platform::writeProfileString("Ostrel.INI", section, "scan mode", "4");
  platform::writeProfileString("Ostrel.INI", section, "resolution", std::to_string(resolution));
  platform::writeProfileString("Ostrel.INI", section, "Left", "0");
  platform::writeProfileString("Ostrel.INI", section, "Top", "0");
  platform::writeProfileString("Ostrel.INI", section, "Right",
                               std::to_string(static_cast<int>(sheet.width * 100 + 0.5)));
  platform::writeProfileString("Ostrel.INI", section, "Bottom",
                               std::to_string(static_cast<int>(sheet.height * 100 + 0.5)));
  if (c.powerOn(kModel) != 1) return result;
  c.setTiming(timing);
  for (int i = 0; i < count; ++i) c.addSheet(sheet.kind, sheet.width, sheet.height, 1);

  TW_IDENTITY host{};
  std::strcpy(host.ProductName, "Paper path");
  TW_IDENTITY source{};
  std::strcpy(source.ProductName, kModel);
  if (entry(host, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) return result;
  setIndicators(host, indicators);
  TW_USERINTERFACE ui{0, 0, platform::createMessageWindow("Paper path host", nullptr)};
  bool enabled = entry(host, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS;
  uint64_t firstStart = 0, lastStart = 0, lastEnd = 0;
  double limit = 0;
  for (int page = 0; page < count && enabled; ++page) {
    const uint64_t start = c.now();
    int64_t held = 0, pageBytes = 0;
    const TW_UINT16 rc = transferPage(host, transfer, held, pageBytes);
    const uint64_t end = c.now();
    if (std::getenv("PAPER_PATH_TRACE"))
      std::fprintf(stderr, "page %d: %llu..%llu rc %u\n", page,
                   static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                   rc);
    if (rc != TWRC_XFERDONE || pageBytes <= 0) break;
    if (page == 0) firstStart = start;
    lastStart = start;
    lastEnd = end;
    double lines = 0, eject = 0;
    c.lastCapture(&lines, &eject);
    limit += lines + eject;
    result.peakPages = std::max(result.peakPages, static_cast<double>(held) / pageBytes);
    result.peakBytes = std::max(result.peakBytes, held);
    result.pageBytes = std::max(result.pageBytes, pageBytes);
    ++result.pages;
    TW_PENDINGXFERS pending{};
    entry(host, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (pending.Count == 0) {
      entry(host, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
      enabled = entry(host, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS;
    }
  }
  TW_PENDINGXFERS pending{};
  entry(host, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  entry(host, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  entry(host, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  c.setTiming(kTimingFast);
  c.removeSheets();
  result.firstToLastStartSeconds = static_cast<double>(lastStart - firstStart) / 1000.0;
  result.firstStartToLastEndSeconds = static_cast<double>(lastEnd - firstStart) / 1000.0;
  if (result.pages > 0) result.limitSeconds = limit / result.pages;
  return result;
}

constexpr int kBatch = 6;

void BM_Batch(benchmark::State& state, const SheetSize& sheet, Transfer transfer, bool indicators) {
  if (!Bench::instance().ready()) {
    state.SkipWithError("the virtual scanner could not be calibrated");
    return;
  }
  BatchResult result;
  for (auto _ : state) {
    result = runBatch(sheet, transfer, indicators, kBatch, kTimingDeviceOnVirtualClock, 300);
  }
  if (result.pages < 2) {
    state.SkipWithError("the batch stopped before its second page");
    return;
  }
  const double perMinute = 60.0 * (result.pages - 1) / result.firstToLastStartSeconds;
  const double limitPerMinute = 60.0 / result.limitSeconds;
  state.counters["pages"] = result.pages;
  state.counters["cards_per_min"] = perMinute;
  state.counters["limit_per_min"] = limitPerMinute;
  state.counters["of_limit"] = perMinute / limitPerMinute;
  state.counters["peak_pages"] = result.peakPages;
  // What a page adds with its size: one page at 600 dpi over the same page at 100 dpi, the
  // transfer's fixed needs (tables, the progress thumbnail) cancelling out.
  const BatchResult fine = runBatch(sheet, transfer, indicators, 1, kTimingFast, 600);
  const BatchResult coarse = runBatch(sheet, transfer, indicators, 1, kTimingFast, 100);
  if (fine.pages == 1 && coarse.pages == 1 && fine.pageBytes > coarse.pageBytes) {
    state.counters["growth_pages"] = (fine.peakBytes - coarse.peakBytes) /
                                     static_cast<double>(fine.pageBytes - coarse.pageBytes);
  }
}

void BM_RealTimeFiveCards(benchmark::State& state) {
  if (!Bench::instance().ready()) {
    state.SkipWithError("the virtual scanner could not be calibrated");
    return;
  }
  BatchResult result;
  for (auto _ : state) {
    result = runBatch(kSheets[0], Transfer::File, true, 5, kTimingRealTime, 300);
  }
  state.counters["pages"] = result.pages;
  state.counters["first_capture_to_last_page_s"] = result.firstStartToLastEndSeconds;
  state.counters["limit_s"] = result.limitSeconds * result.pages;
}

int registerAll() {
  for (const SheetSize& sheet : kSheets) {
    for (const Transfer transfer : {Transfer::Native, Transfer::File, Transfer::Memory}) {
      for (const bool indicators : {true, false}) {
        const std::string name = std::string("Batch/") + sheet.name + "/" +
                                 kTransferNames[static_cast<int>(transfer)] +
                                 (indicators ? "/progress" : "/no progress");
        benchmark::RegisterBenchmark(name.c_str(), BM_Batch, sheet, transfer, indicators)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  if (const char* real = std::getenv("PAPER_PATH_REAL_TIME"); real && std::strcmp(real, "1") == 0) {
    benchmark::RegisterBenchmark("RealTime/five business cards/file", BM_RealTimeFiveCards)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
