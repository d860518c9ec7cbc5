// Every kind of device fault at every stage of a page and of a calibration, through the data
// source's page routine and the I/O library as the source loads it, on the virtual scanner.
// Each run must end either with the scan error code (or calibration answer) its fault calls
// for, the page file gone and the calibration files untouched, or, where the fault could not
// touch the result, exactly as a run without it. Either way the next scan must give the very
// bytes a scan without any fault gives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datasource/scan/acquisition.h"
#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/scan/io_library.h"
#include "datasource/scan/scan_error.h"
#include "datasource/ui/calibration_dialog.h"
#include "datasource/ui/text_table.h"
#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "sim/fault.h"

namespace dunmere {
namespace {

namespace fs = std::filesystem;
using sim::FaultKind;

enum class Kind {
  ShortRead,
  StalledRead,
  LockTimeoutOnce,
  LockTimeoutAlways,
  StatusFailure,
  Unplug,
  OffLine,
  Jam,
  SheetPulled,
  DoubleFeed,
};
enum class Stage { Open, PageStart, MidPage, PageEnd, Calibration10, Calibration50, Calibration90 };

const char* nameOf(Kind kind) {
  static const char* const names[] = {
      "short read",     "stalled read", "lock timeout once", "lock timeout always",
      "status failure", "unplug",       "off line",          "jam",
      "sheet pulled",   "double feed"};
  return names[static_cast<int>(kind)];
}
const char* nameOf(Stage stage) {
  static const char* const names[] = {"open",           "page start",      "mid-page",
                                      "page end",       "calibration 10%", "calibration 50%",
                                      "calibration 90%"};
  return names[static_cast<int>(stage)];
}

// The scripted fault of a kind, at a raw transfer index.
struct Script {
  FaultKind kind;
  uint32_t times;
};
Script scriptOf(Kind kind) {
  switch (kind) {
    case Kind::ShortRead:
      return {FaultKind::ShortRead, 1};
    case Kind::StalledRead:
      return {FaultKind::StalledRead, 1};
    case Kind::LockTimeoutOnce:
      return {FaultKind::LockTimeout, 1};
    case Kind::LockTimeoutAlways:
      return {FaultKind::LockTimeout, 0};
    case Kind::StatusFailure:
      return {FaultKind::StatusReadFailure, 1};
    case Kind::Unplug:
      return {FaultKind::DisconnectAtTransfer, 1};
    case Kind::OffLine:
      return {FaultKind::GoOffline, 1};
    case Kind::Jam:
      return {FaultKind::PaperJam, 1};
    case Kind::SheetPulled:
      return {FaultKind::SheetRemovedAtTransfer, 1};
    case Kind::DoubleFeed:
      return {FaultKind::SecondSheetAtTransfer, 1};
  }
  return {FaultKind::ShortRead, 1};
}

// What a run must end with: a scan error code (10: the page as without the fault) or a
// calibration answer (1: calibrated as without the fault).
int expectedPageCode(Kind kind, Stage stage) {
  switch (kind) {
    case Kind::LockTimeoutOnce:
      return kScanSucceeded;  // the lock is asked for again; nothing had been sent
    case Kind::LockTimeoutAlways:
      // From its start to its end the page holds the device: another program that holds the
      // lock from then on is never waited for, and the page comes out whole.
      return stage == Stage::Open ? kScanPortBusy : kScanSucceeded;
    case Kind::ShortRead:
    case Kind::StalledRead:
      // After the last image read there is nothing left for them to spoil.
      return stage == Stage::PageEnd ? kScanSucceeded : kScanDeviceAbsent;
    case Kind::StatusFailure:
      // Before the page the status is only looked at for paper (and asked again at the page
      // start); in the page, up to the check after its last line, it is part of the page.
      return stage == Stage::Open ? kScanSucceeded : kScanDeviceAbsent;
    case Kind::Unplug:
    case Kind::OffLine:
      return stage == Stage::Open || stage == Stage::PageStart ? kScanNotReady : kScanDeviceAbsent;
    case Kind::Jam:
      // At the page end the card has long left the rollers.
      return stage == Stage::PageEnd ? kScanSucceeded : kScanPaperJam;
    case Kind::SheetPulled:
      // Gone before the paper prompt: the user is asked for the item (and cancels).
      if (stage == Stage::Open) return kScanNotReady;
      return stage == Stage::PageEnd ? kScanSucceeded : kScanPaperNotFed;
    case Kind::DoubleFeed:
      // The second card follows the first closely: the paper sensor sees it come in during
      // the page (a frame longer than the card) or while the page is fed out (the last line
      // read before the card's end), never lets it out unscanned behind the page.
      return kScanPaperNotFed;
  }
  return -1;
}

int expectedCalibration(Kind kind, Stage) {
  switch (kind) {
    case Kind::LockTimeoutOnce:
      return 1;
    case Kind::LockTimeoutAlways:
      // The calibration holds the device from its start: a lock taken elsewhere later is
      // never waited for.
      return 1;
    case Kind::Jam:
      return kCalibrationPaperJam;
    case Kind::SheetPulled:
      return 0;  // what was measured was not the calibration card
    case Kind::DoubleFeed:
      return 1;  // the card queued behind is never under the sensor line
    default:
      return kCalibrationDeviceFault;
  }
}

// Texts the user reads for the page codes, in English.
const std::map<int, std::string>& pageMessages() {
  static const std::map<int, std::string> texts = {
      {kScanDeviceAbsent,
       "Scanning is aborted due to scanner either not powered on or not connected to the PC "
       "properly.\n\nPlease check the hardware and try again."},
      {kScanNotReady,
       "Scanning is aborted due to scanner either not powered on or not connected to the PC "
       "properly.\n\nPlease check the hardware and try again."},
      {kScanPaperNotFed, "Scanning is aborted due to paper not feed properly!"},
      {kScanPaperJam, "Scanning is aborted due to paper jammed!"},
      {kScanPortBusy, "Scanning is aborted due to I/O port busy!"},
  };
  return texts;
}

// What the calibration dialog tells the user for each calibration answer, in English.
const std::map<int, std::string>& calibrationMessages() {
  static const std::map<int, std::string> texts = {
      {1,
       "The calibration data is successfully updated.\n\nYou should have a better picture for "
       "the next scanning!"},
      {0,
       "The calibration process has failed.\n\nCheck if the Calibration Paper is inserted "
       "properly and the scanner is ready."},
      {kCalibrationDeviceFault, pageMessages().at(kScanDeviceAbsent)},
      {kCalibrationBusy, pageMessages().at(kScanPortBusy)},
      {kCalibrationPaperJam, pageMessages().at(kScanPaperJam)},
  };
  return texts;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every file below a folder with its contents.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path());
  }
  return files;
}

// Puts every file below the folder back as the snapshot has it.
void restore(const fs::path& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [path, contents] : snapshot(folder)) {
    if (!files.count(path)) fs::remove(path);
  }
  for (const auto& [path, contents] : files) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  }
}

// Records every message box and answers Cancel where it can, so no prompt loops.
class RecordingResponder : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    return request.buttons == platform::MessageBoxButtons::Ok ? platform::MessageBoxAnswer::Ok
                                                              : platform::MessageBoxAnswer::Cancel;
  }
  std::vector<std::string> texts;
};

// The scanner's control surface inside the loaded library.
struct Control {
  int (*powerOn)(const char*, uint64_t) = nullptr;
  void (*insertSheet)(int) = nullptr;
  void (*schedule)(int, uint64_t, uint32_t) = nullptr;
  uint64_t (*transfers)() = nullptr;
  void (*clearLog)() = nullptr;
  int64_t (*imageReadIndex)(int) = nullptr;
};

constexpr uint64_t kSeed = 7;
constexpr int kSampleCard = 0;
constexpr int kCalibrationCard = 1;

class FaultTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("quen-fault-table-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    ::setenv("QUEN_SYSTEM_ROOT", root_.c_str(), 1);
    ::setenv("QUEN_VIRTUAL_SCANNER", kModelKey, 1);
    ::setenv("QUEN_VIRTUAL_SHEET", "none", 1);
    platform::setMessageBoxResponder(&responder_);

    auto library = platform::DynamicLibrary::load(QUEN_FAULT_TABLE_IO);
    ASSERT_TRUE(library);
    bind(*library, "FaultTable_PowerOn", control_.powerOn);
    bind(*library, "FaultTable_InsertSheet", control_.insertSheet);
    bind(*library, "FaultTable_Schedule", control_.schedule);
    bind(*library, "FaultTable_Transfers", control_.transfers);
    bind(*library, "FaultTable_ClearLog", control_.clearLog);
    bind(*library, "FaultTable_ImageReadIndex", control_.imageReadIndex);
    io_ = new IoLibrary();
    io_->attach(std::move(library));
    ASSERT_TRUE(io_->loaded());
    // The first open reads the environment; every run after it starts from power-on.
    (void)io_->hasScanner(kModelKey);

    // The calibration every run must leave as it was (or make again, identically).
    openWith(kCalibrationCard);
    control_.clearLog();
    ASSERT_EQ(io_->calibrate(0), 1);
    // The stages lie in the measuring, which ends with the last image read; the card is fed
    // out after it.
    calibrationTransfers_ = static_cast<uint64_t>(control_.imageReadIndex(1)) + 1;
    ASSERT_GT(calibrationTransfers_, 1u);
    calibration_ = snapshot(root_ / "windows");
    ASSERT_FALSE(calibration_.empty());

    // The page without faults, and where its stages lie in transfers.
    openWith(kSampleCard);
    control_.clearLog();
    pageStart_ = control_.transfers();
    int code = 0;
    reference_ = scan(code);
    ASSERT_EQ(code, kScanSucceeded);
    firstImageRead_ = control_.imageReadIndex(0);
    lastImageRead_ = control_.imageReadIndex(1);
    ASSERT_GT(firstImageRead_, 0);
    ASSERT_GT(lastImageRead_, firstImageRead_);
  }

  static void TearDownTestSuite() {
    delete io_;
    io_ = nullptr;
    platform::setMessageBoxResponder(nullptr);
    std::error_code error;
    fs::remove_all(root_, error);
  }

  template <typename Fn>
  static void bind(const platform::DynamicLibrary& library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(library.symbol(name));
    ASSERT_NE(fn, nullptr) << name;
  }

  // Power-on, a sheet in the feeder, the source opening the scanner.
  static void openWith(int sheet, bool open = true) {
    ASSERT_EQ(control_.powerOn(kModelKey, kSeed), 1);
    control_.insertSheet(sheet);
    if (open) {
      ASSERT_NE(io_->hasScanner(kModelKey), 0);
      (void)io_->startScan();
    }
  }

  static quen::ScanParams pageRecord(int16_t bottom = 350) {
    quen::ScanParams params{};
    params.scanMode = 4;
    params.resolution = 200;
    params.gamma = params.redGamma = params.greenGamma = params.blueGamma = 10;
    params.highlight = params.redHighlight = params.greenHighlight = params.blueHighlight = 255;
    params.halftone = 1;
    params.threshold = 128;
    params.right = 350;
    params.bottom = bottom;
    return params;
  }

  // One page through the data source's routine, with progress (blocks of about a thirtieth).
  static std::string scan(int& code, int16_t bottom = 350) {
    HeadlessDialogs dialogs;
    AcquisitionContext context{*io_, dialogs, (root_ / "windows" / "Ostrel.INI").string(),
                               [](uint16_t) {}};
    const fs::path page = root_ / "page.bmp";
    code = scanbmpfile(context, nullptr, page.string(), pageRecord(bottom), true);
    if (!fs::exists(page)) return {};
    std::string bytes = readFile(page);
    fs::remove(page);
    return bytes;
  }

  // The transfer index of a page stage, counted from the page routine's start.
  static uint64_t pageStageOffset(Stage stage) {
    const auto first = static_cast<uint64_t>(firstImageRead_);
    const auto last = static_cast<uint64_t>(lastImageRead_);
    switch (stage) {
      case Stage::PageStart:
        return first / 2;  // programming the page
      case Stage::MidPage:
        return first + (last - first) / 4;  // the card under the sensor
      case Stage::PageEnd:
        return last + 1;  // the feed after the last line
      default:
        return 0;
    }
  }

  static void expectNextScan(const std::string& cell, const std::string& expected) {
    openWith(kSampleCard);
    int code = 0;
    const std::string page = scan(code);
    EXPECT_EQ(code, kScanSucceeded) << cell << ": the next scan";
    EXPECT_TRUE(page == expected) << cell << ": the next scan differs from one without faults";
  }

  static inline fs::path root_;
  static inline RecordingResponder responder_;
  static inline Control control_;
  static inline IoLibrary* io_ = nullptr;
  static inline std::map<std::string, std::string> calibration_;
  static inline uint64_t calibrationTransfers_ = 0;
  static inline std::string reference_;
  static inline uint64_t pageStart_ = 0;
  static inline int64_t firstImageRead_ = -1;
  static inline int64_t lastImageRead_ = -1;
};

// One test per fault kind, each over every stage: the kinds run as separate programs in
// parallel, and each stays well inside the per-test time limit under the sanitizers.
class FaultTableByKind : public FaultTable, public ::testing::WithParamInterface<Kind> {};

TEST_P(FaultTableByKind, EveryStageEndsAsItMust) {
  const Kind kind = GetParam();
  const Stage stages[] = {Stage::Open,         Stage::PageStart,     Stage::MidPage,
                          Stage::PageEnd,      Stage::Calibration10, Stage::Calibration50,
                          Stage::Calibration90};
  for (Stage stage : stages) {
    const std::string cell = std::string(nameOf(kind)) + " at " + nameOf(stage);
    const Script script = scriptOf(kind);
    responder_.texts.clear();
    const bool calibration = stage == Stage::Calibration10 || stage == Stage::Calibration50 ||
                             stage == Stage::Calibration90;
    // A calibration starts from what the one before it stored, so one that succeeds despite
    // its fault is held against a calibration without the fault from the same start.
    const int expectedResult = calibration ? expectedCalibration(kind, stage) : 0;
    std::map<std::string, std::string> calibrated = calibration_;
    std::string nextPage = reference_;
    if (expectedResult == 1) {
      openWith(kCalibrationCard);
      ASSERT_EQ(io_->calibrate(0), 1);
      calibrated = snapshot(root_ / "windows");
      openWith(kSampleCard);
      int code = 0;
      nextPage = scan(code);
      restore(root_ / "windows", calibration_);
    }
    if (calibration) {
      openWith(kCalibrationCard);
      const uint64_t percent = stage == Stage::Calibration10   ? 10
                               : stage == Stage::Calibration50 ? 50
                                                               : 90;
      control_.schedule(static_cast<int>(script.kind),
                        control_.transfers() + calibrationTransfers_ * percent / 100, script.times);
      // Through the dialog, as the user calibrates: the answer is the message it shows.
      CalibrationDialog dialog(*io_, 0, kLanguageIdFirst);
      dialog.onCalibrate();
      ASSERT_FALSE(responder_.texts.empty()) << cell;
      EXPECT_EQ(responder_.texts.back(), calibrationMessages().at(expectedResult)) << cell;
    } else {
      if (stage == Stage::Open) {
        openWith(kSampleCard, false);
        control_.schedule(static_cast<int>(script.kind), control_.transfers(), script.times);
        (void)io_->hasScanner(kModelKey);
        (void)io_->startScan();
      } else {
        openWith(kSampleCard);
        control_.schedule(static_cast<int>(script.kind),
                          control_.transfers() + pageStageOffset(stage), script.times);
      }
      int code = 0;
      const std::string page = scan(code);
      const int expected = expectedPageCode(kind, stage);
      EXPECT_EQ(code, expected) << cell;
      if (expected == kScanSucceeded) {
        EXPECT_TRUE(page == reference_) << cell << ": a page taken as good differs";
      } else {
        EXPECT_TRUE(page.empty()) << cell << ": a failed page left its file";
        std::string text;
        EXPECT_EQ(GetScanErrorCode(code, text, (root_ / "windows" / "Ostrel.INI").string()), 1);
        EXPECT_EQ(text, pageMessages().at(expected)) << cell;
      }
      // Nothing but the paper prompt (answered Cancel) may have been put to the user.
      for (const std::string& shown : responder_.texts) {
        EXPECT_EQ(shown.find("coding error"), std::string::npos) << cell << ": " << shown;
      }
    }
    EXPECT_TRUE(snapshot(root_ / "windows") == calibrated)
        << cell << ": the calibration files are not as without the fault";
    expectNextScan(cell, nextPage);
    restore(root_ / "windows", calibration_);
  }
}

// A second card right behind the first is caught whatever the page's length: in the page when
// the frame runs past the first card's end, while the page is fed out when the frame ends on
// the card. A page without it is never taken for one.
TEST_F(FaultTable, DoubleFeedIsCaughtOnEveryPageLength) {
  for (const int16_t bottom : {int16_t{100}, int16_t{190}, int16_t{200}, int16_t{350}}) {
    const std::string cell = "a frame of " + std::to_string(bottom) + " hundredths";
    openWith(kSampleCard);
    int code = 0;
    EXPECT_FALSE(scan(code, bottom).empty()) << cell;
    EXPECT_EQ(code, kScanSucceeded) << cell << " without a second card";

    openWith(kSampleCard);
    control_.schedule(static_cast<int>(FaultKind::SecondSheetAtTransfer), control_.transfers(), 1);
    EXPECT_TRUE(scan(code, bottom).empty()) << cell;
    EXPECT_EQ(code, kScanPaperNotFed) << cell;
    expectNextScan(cell, reference_);
  }
  EXPECT_TRUE(snapshot(root_ / "windows") == calibration_);
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultTableByKind,
                         ::testing::Values(Kind::ShortRead, Kind::StalledRead,
                                           Kind::LockTimeoutOnce, Kind::LockTimeoutAlways,
                                           Kind::StatusFailure, Kind::Unplug, Kind::OffLine,
                                           Kind::Jam, Kind::SheetPulled, Kind::DoubleFeed),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char c : std::string(nameOf(info.param))) {
                             if (c == ' ' || c == '-') {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(c)) : c;
                             upper = false;
                           }
                           return name;
                         });

}  // namespace
}  // namespace dunmere
