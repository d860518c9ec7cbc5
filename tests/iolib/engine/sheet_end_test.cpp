// Pages that end with their sheet, through the IO_ interface on the virtual scanner: with the
// record's trim-edge field at 1 a frame longer than the sheet ends where the sheet's trailing
// edge reaches the sensor line. Over sheet lengths, frames, resolutions and modes, and with the
// sheet stopping or pulled out anywhere in its last third of an inch, every page must be either
// the sheet to the row (the very page of a run without the fault) or a reported jam; a page
// with rows repeating the stopped line or backing where the card should be is the fault. The
// trailing edge is known to the row: the page ends on the sheet's last row or the one after.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "iolib/engine/scan_engine.h"
#include "sim/motor_model.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
  int answer = 1;  // 1 the page ended normally, else the block answer that ended it
  int rows = 0;
  uint32_t lineBytes = 0;
  Bytes data;  // top row first
  double pitchRatio = 1;
};

double pitchRatio(int resolution) {
  const auto r = sim::VirtualScanner::instance().registers();
  const sim::MotorRegisters motor = sim::motorRegistersOf(r);
  return sim::advancePerLineInches(motor, OstrelLibrary::instance().graph().model->timingFactor()) *
         resolution;
}

class SheetEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ =
        std::filesystem::temp_directory_path() / ("quen-sheet-end-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    ::setenv("QUEN_SYSTEM_ROOT", root_.c_str(), 1);
    auto& scanner = sim::VirtualScanner::instance();
    ASSERT_TRUE(scanner.enable("QuenScan M3"));
    ASSERT_EQ(IO_HasScanner("QuenScan M3"), 1);
    std::filesystem::create_directories(OstrelLibrary::instance().graph().model->dataFolder());
    scanner.insertSheet(sim::Sheet::calibrationCard());
    ASSERT_EQ(IO_CalibrateScanner(0), 1);
    scanner.removeSheet();
  }
  static void TearDownTestSuite() {
    OstrelLibrary::instance().tearDownGraph();
    sim::VirtualScanner::instance().disable();
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  // One page of `sheet` in blocks of 50 rows, as a caller that stops at the first short block.
  static Outcome scan(const sim::Sheet& sheet, int mode, int resolution, int top, int bottom,
                      bool endWithSheet, const sim::Fault* fault = nullptr) {
    auto& scanner = sim::VirtualScanner::instance();
    scanner.clearFaults();
    scanner.removeSheet();
    scanner.insertSheet(sheet);
    if (fault) scanner.scheduleFault(*fault);
    quen::ScanParams record;
    record.scanMode = int16_t(mode);
    record.resolution = int16_t(resolution);
    record.gamma = 10;
    record.highlight = 255;
    record.top = int16_t(top);
    record.bottom = int16_t(bottom);
    record.right = 400;
    record.trimEdge = endWithSheet ? 1 : 0;
    Outcome out;
    EXPECT_EQ(IO_StartScan(), 1);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(IO_GetPageDimension(&record, &width, &height), 1);
    EXPECT_EQ(IO_StartScanPage(&record, &width, &height), 1);
    out.pitchRatio = pitchRatio(resolution);
    out.lineBytes = mode == 4 ? 3 * width : mode == 2 ? width / 8 : width;
    constexpr uint32_t kRows = 50;
    Bytes block(size_t(kRows) * out.lineBytes);
    for (uint32_t done = 0; done < height;) {
      const uint32_t n = std::min(kRows, height - done);
      const int got = int16_t(IO_GetImageBlock(block.data(), n, &record, width, height));
      if (got <= 0) {
        if (got != kBlockPageEnded) out.answer = got;
        break;
      }
      for (int i = 0; i < got; ++i) {
        const uint8_t* row = block.data() + size_t(got - 1 - i) * out.lineBytes;
        out.data.insert(out.data.end(), row, row + out.lineBytes);
      }
      done += uint32_t(got);
      out.rows += got;
      if (uint32_t(got) < n) break;
    }
    IO_EndScanPage();
    IO_EndScan();
    scanner.clearFaults();
    return out;
  }

  static std::filesystem::path root_;
};

std::filesystem::path SheetEnd::root_;

struct SheetCase {
  const char* name;
  sim::Sheet (*make)();
};

sim::Sheet longCard() { return sim::Sheet::sampleCard().placed({0.2, 0}); }

const SheetCase kSheets[] = {
    {"business card", &sim::Sheet::sampleCard},
    {"ID card", &sim::Sheet::idCard},
    {"photo", &sim::Sheet::photo},
    {"business card moved across", &longCard},
};

// Rows of the sheet below the frame's top at the page's real line pitch.
int sheetRows(const sim::Sheet& sheet, int top, int resolution, double ratio) {
  return int(std::ceil((sheet.pathLengthInches() - top / 100.0) * resolution / ratio - 1e-6));
}

TEST_F(SheetEnd, APageLongerThanItsSheetEndsWithTheSheet) {
  struct Frame {
    int top, bottom;
  };
  const Frame frames[] = {{0, 687}, {30, 687}, {0, 650}};
  const int modes[] = {4, 1, 2};
  const int resolutions[] = {150, 300, 600};
  for (const SheetCase& s : kSheets) {
    const sim::Sheet sheet = s.make();
    for (const Frame& frame : frames) {
      if (frame.bottom / 100.0 <= sheet.pathLengthInches()) continue;
      for (int mode : modes) {
        for (int resolution : resolutions) {
          if (resolution == 600 && mode != 1) continue;  // keeps the table quick
          SCOPED_TRACE(std::string(s.name) + " mode " + std::to_string(mode) + " at " +
                       std::to_string(resolution) + " dpi, top " + std::to_string(frame.top));
          const Outcome page = scan(sheet, mode, resolution, frame.top, frame.bottom, true);
          EXPECT_EQ(page.answer, 1);
          EXPECT_NEAR(page.rows, sheetRows(sheet, frame.top, resolution, page.pitchRatio), 1);
        }
      }
    }
  }
  // Without the field the frame's whole length comes, as the sheet's end does not matter.
  const Outcome full = scan(sim::Sheet::sampleCard(), 1, 300, 0, 687, false);
  EXPECT_EQ(full.answer, 1);
  EXPECT_EQ(full.rows, 2061);
}

// Mean absolute difference of two rows.
double rowDifference(const Outcome& a, const Outcome& b, int row) {
  const uint8_t* x = a.data.data() + size_t(row) * a.lineBytes;
  const uint8_t* y = b.data.data() + size_t(row) * b.lineBytes;
  double sum = 0;
  for (uint32_t i = 0; i < a.lineBytes; ++i) sum += std::abs(int(x[i]) - int(y[i]));
  return sum / a.lineBytes;
}

// A page scanned with a fault is either a reported jam (or a sheet that left too early) or the
// fault-free page to the row, counted in `jams` or `pages`. The trailing edge is known to a
// row: a sheet pulled out just as its last row passes leaves that row to the backing, so the
// last row is not compared. Line art rows differ by a few noisy threshold pixels; stopped rows
// by far more.
void expectJamOrTheSheet(const Outcome& page, const Outcome& reference, int mode, int& jams,
                         int& pages) {
  if (page.answer != 1) {
    EXPECT_TRUE(page.answer == kBlockPaperJam || page.answer == kBlockSheetEndedEarly)
        << page.answer;
    ++jams;
    return;
  }
  ++pages;
  const int rows = reference.rows;
  ASSERT_EQ(page.rows, rows) << "a page that is not the sheet";
  const double limit = mode == 2 ? 40.0 : 6.0;
  double worst = 0;
  int worstRow = -1, bad = 0;
  for (int row = 0; row + 1 < rows; ++row) {
    const double d = rowDifference(page, reference, row);
    if (d >= limit) ++bad;
    if (d > worst) worst = d, worstRow = row;
  }
  EXPECT_LT(worst, limit) << "a page that is not the sheet, row " << worstRow << " bad " << bad;
}

TEST_F(SheetEnd, ASheetThatStopsOrIsPulledInItsLastInchesIsAJamNotAPage) {
  struct Mode {
    int mode, resolution;
  };
  const Mode modes[] = {{1, 300}, {4, 300}, {2, 300}, {1, 150}};
  int jams = 0, pages = 0;
  for (const SheetCase& s : {kSheets[0], kSheets[1]}) {
    const sim::Sheet sheet = s.make();
    for (const Mode& m : modes) {
      const Outcome reference = scan(sheet, m.mode, m.resolution, 0, 687, true);
      ASSERT_EQ(reference.answer, 1);
      const int rows = reference.rows;
      // Faults from a third of an inch before the end to just past it, every few rows.
      const int from = rows - int(0.34 * m.resolution);
      const int step = std::max(1, m.resolution / 60);
      for (sim::FaultKind kind :
           {sim::FaultKind::PaperJamAtLine, sim::FaultKind::SheetRemovedAtLine}) {
        for (int at = from; at <= rows + 2; at += step) {
          SCOPED_TRACE(std::string(s.name) + " mode " + std::to_string(m.mode) + " at " +
                       std::to_string(m.resolution) + " dpi, " +
                       (kind == sim::FaultKind::PaperJamAtLine ? "jam" : "pulled") + " at line " +
                       std::to_string(at) + " of " + std::to_string(rows));
          const sim::Fault fault(kind, uint64_t(at));
          const Outcome page = scan(sheet, m.mode, m.resolution, 0, 687, true, &fault);
          ASSERT_NO_FATAL_FAILURE(expectJamOrTheSheet(page, reference, m.mode, jams, pages));
        }
      }
    }
  }
  EXPECT_GT(jams, 0);
  EXPECT_GT(pages, 0);
  std::printf("sheet-end faults: %d reported jams, %d pages equal to the sheet\n", jams, pages);
}

sim::Sheet whiteCard() { return sim::Sheet::uniform(0.9, 2.0, 3.5); }
sim::Sheet turnedCard() { return sim::Sheet::idCard().placed({0.3, 4.5}); }

// Frames that end on the sheet (the paper sensor still sees it at the frame's end) and frames
// past it without the sheet-end field: a sheet that stops or is pulled out anywhere, mid-card
// or in the frame's last rows, must give the page of a run without the fault or a reported
// jam. Uniform sheets (a white card, the calibration card's white, the chart's patches) keep
// lines unchanged for long stretches while they move: they must not read as jams.
// One sheet per case, so that the cases run side by side.
class FrameOnStoppedSheet : public SheetEnd, public testing::WithParamInterface<SheetCase> {};

const SheetCase kFrameSheets[] = {
    kSheets[0],
    kSheets[2],
    {"white card", &whiteCard},
    {"calibration card", &sim::Sheet::calibrationCard},
    {"chart", &sim::Sheet::colourChart},
    {"turned ID card", &turnedCard},
};

TEST_P(FrameOnStoppedSheet, AFrameThatEndsOnAStoppedOrPulledSheetIsAJamNotAPage) {
  struct Mode {
    int mode, resolution;
  };
  const Mode modes[] = {{1, 300}, {2, 300}, {4, 150}};
  int jams = 0, pages = 0, frames = 0;
  {
    const SheetCase& s = GetParam();
    const sim::Sheet sheet = s.make();
    const int length = int(sheet.pathLengthInches() * 100);
    struct Frame {
      int top, bottom;
      bool endWithSheet;
    };
    // Ending half an inch before the sheet, ending mid-sheet below a top, and past the sheet
    // with the frame's whole length (the sheet's end does not end the page).
    const Frame framesOf[] = {
        {0, length - 50, true}, {30, length / 2, false}, {0, std::max(length + 40, 400), false}};
    for (const Frame& frame : framesOf) {
      for (const Mode& m : modes) {
        SCOPED_TRACE(std::string(s.name) + " mode " + std::to_string(m.mode) + " at " +
                     std::to_string(m.resolution) + " dpi, frame " + std::to_string(frame.top) +
                     "-" + std::to_string(frame.bottom));
        const Outcome reference =
            scan(sheet, m.mode, m.resolution, frame.top, frame.bottom, frame.endWithSheet);
        ASSERT_EQ(reference.answer, 1) << "a moving sheet read as a fault";
        ++frames;
        const int rows = reference.rows;
        const int onSheet =
            std::min(rows, sheetRows(sheet, frame.top, m.resolution, reference.pitchRatio));
        // Mid-card, then every few rows of the last third of an inch of the sheet in the frame.
        std::vector<int> at = {onSheet / 3, 2 * onSheet / 3};
        for (int line = onSheet - int(0.34 * m.resolution); line <= onSheet + 2;
             line += std::max(1, m.resolution / 30))
          at.push_back(line);
        for (sim::FaultKind kind :
             {sim::FaultKind::PaperJamAtLine, sim::FaultKind::SheetRemovedAtLine}) {
          for (int line : at) {
            SCOPED_TRACE(std::string(kind == sim::FaultKind::PaperJamAtLine ? "jam" : "pulled") +
                         " at line " + std::to_string(line) + " of " + std::to_string(rows));
            const sim::Fault fault(kind, uint64_t(line));
            const Outcome page = scan(sheet, m.mode, m.resolution, frame.top, frame.bottom,
                                      frame.endWithSheet, &fault);
            ASSERT_NO_FATAL_FAILURE(expectJamOrTheSheet(page, reference, m.mode, jams, pages));
          }
        }
      }
    }
  }
  EXPECT_GT(jams, 0);
  EXPECT_GT(pages, 0);
  std::printf(
      "%s, frames on the sheet: %d fault-free pages whole, %d reported jams, %d pages equal "
      "to the sheet\n",
      GetParam().name, frames, jams, pages);
}

INSTANTIATE_TEST_SUITE_P(Sheets, FrameOnStoppedSheet, testing::ValuesIn(kFrameSheets),
                         [](const testing::TestParamInfo<SheetCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace ostrel
