// Cost of finishing a 300-dpi card (find its edges, turn it straight, crop it) next to the time
// the scanner takes to capture that page. The pages are scanned once, before timing, from the
// virtual scanner through the I/O library: the business card turned by 3.1 degrees and moved
// across the path, in colour, gray and line art, with the page ending at the sheet. The
// "capture_ms" counter is the page's capture time at the line rate its registers program (what
// the hardware takes; the virtual scanner itself runs in virtual time), beside the finishing's
// processor time per page on one core. No time is asserted.
//
//   taskset -c 1 bench_card_finish --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/card_finish.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "sim/motor_model.h"
#include "sim/physics_constants.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"

namespace {

struct Page {
  uint32_t width = 0, height = 0, lineBytes = 0;
  std::vector<uint8_t> data;
  double captureSeconds = 0;
  quen::finish::Layout layout = quen::finish::Layout::Gray8;
};

Page scan(int mode) {
  quen::ScanParams record;
  record.scanMode = int16_t(mode);
  record.resolution = 300;
  record.gamma = 10;
  record.highlight = 255;
  record.right = 416;
  record.bottom = 687;
  record.trimEdge = 1;
  auto& scanner = sim::VirtualScanner::instance();
  scanner.removeSheet();
  scanner.insertSheet(sim::Sheet::sampleCard().placed({0.3, 3.1}));
  Page page;
  (void)IO_StartScan();
  (void)IO_GetPageDimension(&record, &page.width, &page.height);
  (void)IO_StartScanPage(&record, &page.width, &page.height);
  const auto r = scanner.registers();
  const sim::MotorRegisters motor = sim::motorRegistersOf(r);
  page.lineBytes = mode == 4 ? 3 * page.width : mode == 2 ? page.width / 8 : page.width;
  std::vector<uint8_t> block(std::size_t{page.lineBytes} * 100);
  uint32_t rows = 0;
  for (;;) {
    const int got = int16_t(IO_GetImageBlock(block.data(), 100, &record, page.width, page.height));
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      const uint8_t* row = block.data() + std::size_t(got - 1 - i) * page.lineBytes;
      page.data.insert(page.data.end(), row, row + page.lineBytes);
    }
    rows += uint32_t(got);
    if (got < 100) break;
  }
  IO_EndScanPage();
  IO_EndScan();
  page.height = rows;
  page.captureSeconds = rows * sim::lineClocks(motor) / sim::physics::kControllerClockHz;
  page.layout = mode == 4   ? quen::finish::Layout::Rgb24
                : mode == 1 ? quen::finish::Layout::Gray8
                            : quen::finish::Layout::Bits1;
  return page;
}

// The three pages, scanned on first use with a calibrated virtual scanner.
const Page& pageFor(int mode) {
  static std::map<int, Page> pages = [] {
    const auto root =
        std::filesystem::temp_directory_path() / ("quen-bench-card-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    ::setenv("QUEN_SYSTEM_ROOT", root.c_str(), 1);
    auto& scanner = sim::VirtualScanner::instance();
    std::map<int, Page> scanned;
    if (!scanner.enable("QuenScan M3") || IO_HasScanner("QuenScan M3") != 1) return scanned;
    std::filesystem::create_directories(
        ostrel::OstrelLibrary::instance().graph().model->dataFolder());
    scanner.insertSheet(sim::Sheet::calibrationCard());
    (void)IO_CalibrateScanner(0);
    for (int mode : {4, 1, 2}) scanned[mode] = scan(mode);
    ostrel::OstrelLibrary::instance().tearDownGraph();
    scanner.disable();
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return scanned;
  }();
  return pages[mode];
}

void finishCard(benchmark::State& state) {
  const Page& page = pageFor(int(state.range(0)));
  if (page.data.empty()) {
    state.SkipWithError("the virtual scanner gave no page");
    return;
  }
  const quen::finish::PageView view{page.data.data(), std::ptrdiff_t(page.lineBytes), page.width,
                                    page.height, page.layout};
  quen::finish::FinishedPage out;
  for (auto _ : state) {
    if (!quen::finish::finishPage(view, {}, out)) {
      state.SkipWithError("no card found");
      return;
    }
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.counters["capture_ms"] = page.captureSeconds * 1000;
  state.counters["page_px"] = double(page.width) * page.height;
  state.counters["card_px"] = double(out.width) * out.height;
}

}  // namespace

BENCHMARK(finishCard)->ArgName("mode")->Arg(4)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
