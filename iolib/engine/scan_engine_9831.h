// The scan engine of the register-programmed controller: page programming through the
// register image, image-block assembly, and the motor, sensor and button primitives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "iolib/api/device_graph.h"
#include "iolib/engine/block_assembler.h"
#include "iolib/engine/page_timing.h"
#include "iolib/engine/register_io.h"
#include "iolib/engine/scan_engine.h"

namespace ostrel {

class ResolutionTable;
class ScanTrace;
class SettingsFile;

class ScanEngine9831 : public ScanEngine {
 public:
  // Resets the controller and loads the initial register values; needs the transport and the
  // resolution table of the context's graph. The context outlives the engine.
  ScanEngine9831(DeviceContext context, int32_t timingFactor, int32_t fastStepSize);

  int32_t EngineCalibrate() override;
  void StopFeedDelayed() override;
  void Park(int32_t flag) override;
  int32_t PaperPresent() override;
  int32_t ButtonPressed() override;
  void FeedForwardStart() override;
  void FeedBackwardStart() override;
  int32_t MoveFinished() override;
  void Placeholder() override;
  void FeedOn() override;
  void FeedFor(uint32_t milliseconds) override;
  void CleanMotion() override;
  void Stop() override;
  void FeedBackFor(uint32_t milliseconds) override;
  void LoadRegisters() override;
  void LoadRegistersAlt() override;
  uint16_t ReadBlock(uint8_t* destination, uint16_t lines, const quen::ScanParams* params,
                     uint32_t width, uint32_t height, int32_t recompute) override;
  int32_t StartPage(const quen::ScanParams* params, uint32_t* width, uint32_t* height,
                    uint32_t sensorWidth) override;
  // Writes 0x20 and then 0 to the command register.
  ~ScanEngine9831() override;
  void ResetSequence() override;
  void ReleaseUpscaleBuffer() override;
  bool pageJammed() const override { return pageEnd_ == kBlockPaperJam; }
  double sheetPastEntryInches() const override;
  void forgetSheetPosition() override { sheetPositionKnown_ = false; }
  double feedInchesPerSecond() const override;
  void noteFastStep(int32_t clocks) override { programmedFastStep_ = clocks; }
  void StopFeed() override;

  // The paper path as the driver knows it: the entry's paper sensor lies this far before the
  // sensor line, and the items the scanner takes are this short and this long at most.
  static constexpr double kEntryToSensorLineInches = 0.25;
  static constexpr double kShortestItemInches = 1.9;
  static constexpr double kLongestItemInches = 6.5;
  // Two sheets taken one right after the other leave at least this much clear paper path
  // between them at the sensor.
  static constexpr double kShortestSheetGapInches = 0.08;
  // A sheet whose trailing edge has gone this far past the entry has left the exit rollers.
  static constexpr double kEntryToExitInches = 0.85;
  // The controller's clock: a feed makes one motor step of 1 / (4 x timing factor) inch every
  // fast-step size clocks.
  static constexpr double kControllerClockHz = 3.0e6;
  // Rows of a sheet's end kept for the check that it left the sensor line.
  static constexpr int kTailLines = 2;

  [[nodiscard]] int32_t timingFactor() const { return timingFactor_; }
  [[nodiscard]] int32_t fastStepSize() const { return fastStepSize_; }
  // Output lines delivered on the current page.
  [[nodiscard]] int32_t blockLineCounter() const { return blockLineCounter_; }
  // Size of the upscale line buffer; 0 while none is held.
  [[nodiscard]] std::size_t upscaleLineBytes() const { return upscaleLineBytes_; }

  // The most bytes one block may take in the delivered or the raw form; a block beyond it is
  // refused (nothing read, nothing written) rather than allocated.
  static constexpr uint64_t kMaxBlockBytes = uint64_t{256} << 20;
  // Bound of the first image read of a page: the motor has just started and the sheet still
  // has to reach the sensor line, which takes longer than a steady block.
  static constexpr uint32_t kFirstBlockTimeoutMs = 10000;

 private:
  [[nodiscard]] ScanTrace* trace() const { return context_.graph.traceSink; }
  void fillCommonRegisters();

  // The steps of a page start. What the page is scanned at, as the facade set it up.
  struct PageSetup {
    uint32_t optical = 0;
    uint32_t scanResolution = 0;
    int requested = 0;
    bool colour = false;
    bool calibratesAt300 = false;  // the model calibrates at 300 dpi (alone or with 600)
  };
  void beginPage(const quen::ScanParams& page, const PageSetup& setup, uint32_t sensorWidth);
  // The line period and vertical reduction the page's exposure needs.
  [[nodiscard]] LinePeriodDivision pageTiming(const quen::ScanParams& page, const PageSetup& setup,
                                              ResolutionTable& table,
                                              const SettingsFile& settings) const;
  [[nodiscard]] uint32_t programScanMode(int16_t scanMode, const ResolutionTable& table) const;
  void programMotor(const PageSetup& setup, const LinePeriodDivision& division,
                    uint32_t bytesFactor) const;
  void programWindow(const quen::ScanParams& page, const PageSetup& setup,
                     const LinePeriodDivision& division, const ResolutionTable& table,
                     uint32_t sensorWidth, const SettingsFile& settings) const;
  void sendPageAndStart(const quen::ScanParams& page, const char* section,
                        const SettingsFile& settings) const;
  // Buffers that grow (keeping their bytes) and never throw: false when memory ran out.
  [[nodiscard]] bool ensureUpscaleLine(std::size_t bytes);
  [[nodiscard]] bool ensureRawBlock(std::size_t bytes);
  // False (with the page's end answer set) when a transfer of the page failed.
  [[nodiscard]] bool readUpscaledLine();
  // The answer for the transport's fault.
  [[nodiscard]] int16_t faultAnswer() const;
  // Ends the page with an answer; every later block gives it.
  uint16_t endPage(int16_t answer);
  // Watches the entry's paper sensor after `rawLines` more lines of the page: the sheet must
  // leave the entry once, no sooner than the shortest item and no later than the longest
  // allows at the lines' pitch, and no sheet may follow it into the page. False (with the
  // page's end answer set) when it did not.
  [[nodiscard]] bool checkPaperPath(uint32_t rawLines);
  // Length of sheet that has passed the entry's sensor after the page's raw lines so far.
  [[nodiscard]] double passedInches() const;
  // Raw lines to read before the next look at the paper sensor.
  [[nodiscard]] uint32_t linesPerCheck() const;
  [[nodiscard]] uint32_t regularLinesPerCheck() const;
  // Keeps the tail line when it is among the `lines` raw lines just read (starting at raw
  // line `first` of the page).
  void keepTailLine(const uint8_t* raw, uint64_t first, uint32_t lines, uint32_t rawLine);
  // At the sheet's end: reads a few lines past it and tells whether the sheet left the sensor
  // line (false: it stopped there, or was gone before; the page is a jam).
  [[nodiscard]] bool sheetLeftSensorLine(PixelFormat format, uint32_t rawLine);
  // Follows the raw lines just read: how many of the last ones repeat the line before them,
  // noise aside (a stopped sheet shows the same line however far the motor turns).
  // `first` is the page's raw line index of the first of them.
  void followLineChanges(const uint8_t* raw, uint64_t first, uint32_t lines, PixelFormat format,
                         uint32_t rawLine);
  // False when the trailing edge's stretch has been read without the image changing in it: the
  // sheet stopped (its line repeats) or was pulled out (the backing came before the edge).
  [[nodiscard]] bool edgeShowed();
  // At the frame's end: 1 when the page is the sheet, else the block answer that ends it. A
  // sheet still at the entry whose last lines stopped changing is followed past the frame: a
  // moving one changes its lines or clears the sensor within the longest item's travel and
  // shows its edge; a stopped one does neither.
  [[nodiscard]] int16_t checkFrameEnd(PixelFormat format, uint32_t rawLine);

  DeviceContext context_;
  RegisterIo io_;
  int32_t timingFactor_;
  int32_t fastStepSize_;
  int32_t blockLineCounter_ = 0;
  std::unique_ptr<uint8_t[]> upscaleLine_;
  std::size_t upscaleLineBytes_ = 0;
  BlockAssembler assembler_;
  std::unique_ptr<uint8_t[]> rawBlock_;  // kept between blocks; grows only
  std::size_t rawBlockBytes_ = 0;

  // The page in progress: how it ended (1 while it runs), where its top is, how many raw lines
  // it has read at which resolution, and whether the sheet has left the entry.
  int16_t pageEnd_ = 1;
  double pageTopInches_ = 0;
  uint32_t pageResolution_ = 0;
  uint64_t pageRawLines_ = 0;
  bool sheetLeftEntry_ = false;
  // Raw lines read when the paper sensor was first seen clear; meaningful while the position
  // is known (from that sighting until a movement other than the page's own lines).
  uint64_t clearSeenAtRawLines_ = 0;
  bool sheetPositionKnown_ = false;
  // The fast-step size last written to the controller (0: none yet, the feed does not move).
  int32_t programmedFastStep_ = 0;
  // With the record's sheet-end bit in the trim-edge field the page ends where the sheet
  // does: its trailing edge reaches the sensor line this many raw lines into the page (known
  // once the entry's sensor saw the edge; -1 before).
  bool endWithSheet_ = false;
  int64_t sheetEndRawLine_ = -1;
  // The sheet's last raw lines, kept to compare with what the sensor line sees just past the
  // end: a sheet that left shows the backing there, one that stopped (or was pulled out early)
  // shows its own rows on both sides.
  std::unique_ptr<uint8_t[]> tailLines_;
  uint32_t tailLineBytes_ = 0;
  uint32_t tailLinesKept_ = 0;  // one bit per kept row
  // The page's last raw line, and the last raw line that differed from the one before it.
  std::unique_ptr<uint8_t[]> lastLine_;
  uint32_t lastLineBytes_ = 0;
  bool lastLineKept_ = false;
  int64_t lastChangeRawLine_ = -1;
  // Once the entry's sensor has cleared, the raw lines within which the trailing edge passes
  // the sensor line, the line before them, and whether the image changed across them.
  std::unique_ptr<uint8_t[]> edgeLine_;
  int64_t edgeFromRawLine_ = -1;
  // The last check that saw the sheet at the entry, and the last change up to the edge's lines.
  int64_t edgeClearedRawLine_ = -1;
  int64_t changeBeforeEdge_ = -1;
  int64_t edgeToRawLine_ = -1;
  bool edgeChanged_ = false;
  bool edgeDecided_ = false;
};

}  // namespace ostrel
