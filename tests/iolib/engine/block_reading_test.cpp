// Image-block reading through the engine: what is asked of the controller per block and per
// upscaled line, how the lines are ordered, and which records smooth or invert.
#include <gtest/gtest.h>

#include <vector>

#include "engine_test_graph.h"
#include "iolib/engine/block_assembler.h"

namespace ostrel {
namespace {

using engine_test::EngineGraph;
using engine_test::Event;
using engine_test::pageRecord;
using Bytes = std::vector<uint8_t>;

// Starts a page and forgets the packets of the start.
uint32_t beginPage(EngineGraph& g, const quen::ScanParams& record) {
  uint32_t width = 0, height = 0;
  EXPECT_EQ(g.device().GetPageDimension(&record, &width, &height), 1);
  EXPECT_EQ(g.device().StartScanPage(&record, &width, &height), 1);
  g.log.clear();
  return width;
}

void supply(EngineGraph& g, const Bytes& bytes) {
  g.transport.imageData.insert(g.transport.imageData.end(), bytes.begin(), bytes.end());
}

// A gray raw line of `width` equal bytes and its trailer.
Bytes grayLine(uint32_t width, uint8_t value) {
  Bytes line(width, value);
  line.push_back(0xEE);
  line.push_back(0xEE);
  return line;
}

TEST(BlockReading, GrayBlockIsOneReadAndArrivesFlipped) {
  EngineGraph g("QuenScan M3");
  const uint32_t width = beginPage(g, pageRecord(1, 100, 0, 4));  // 4 pixels
  ASSERT_EQ(width, 4u);
  for (uint8_t v : {1, 2, 3}) supply(g, grayLine(4, v));
  Bytes block(12);
  EXPECT_EQ(g.device().GetImageBlock(block.data(), 3, nullptr, width, 0), 3);
  EXPECT_EQ(g.log, (std::vector<Event>{engine_test::read(0, 18), engine_test::read(2, 1)}));
  EXPECT_EQ(block, (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST(BlockReading, ColourBlockWithAndWithoutTheRotateFlag) {
  const Bytes raw = {0x10, 0x11, 0x12, 0x13, 0xE1, 0xE2, 0x20, 0x21, 0x22,
                     0x23, 0xE3, 0xE4, 0x30, 0x31, 0x32, 0x33, 0xE5, 0xE6};
  for (bool rotate : {false, true}) {
    EngineGraph g("QuenScan M3");
    g.model().setRotateFlag(rotate ? 1 : 0);
    const uint32_t width = beginPage(g, pageRecord(4, 100, 0, 4));
    supply(g, raw);
    Bytes block(12);
    g.device().GetImageBlock(block.data(), 1, nullptr, width, 0);
    EXPECT_EQ(g.log, (std::vector<Event>{engine_test::read(0, 18), engine_test::read(2, 1)}));
    const Bytes turned = {0x13, 0x23, 0x33, 0x12, 0x22, 0x32, 0x11, 0x21, 0x31, 0x10, 0x20, 0x30};
    const Bytes flipped = {0x30, 0x20, 0x10, 0x31, 0x21, 0x11, 0x32, 0x22, 0x12, 0x33, 0x23, 0x13};
    EXPECT_EQ(block, rotate ? turned : flipped);
  }
}

TEST(BlockReading, DoubledGrayPageReadsARawLineForEverySecondOutputLine) {
  // 1200 dpi over 0.04 inch: 48 pixels, raw lines of 24 pixels. Two blocks of three lines:
  // raw lines are read before page lines 0, 2 and 4, so the page comes in identical pairs.
  EngineGraph g("QuenScan M3");
  const uint32_t width = beginPage(g, pageRecord(1, 1200, 0, 4));
  ASSERT_EQ(width, 48u);
  for (uint8_t v : {1, 2, 3}) supply(g, grayLine(24, v));
  Bytes first(3 * 48), second(3 * 48);
  g.device().GetImageBlock(first.data(), 3, nullptr, width, 0);
  EXPECT_EQ(g.log, (std::vector<Event>{engine_test::read(0, 26), engine_test::read(0, 26),
                                       engine_test::read(2, 1)}));
  g.log.clear();
  g.device().GetImageBlock(second.data(), 3, nullptr, width, 0);
  EXPECT_EQ(g.log, (std::vector<Event>{engine_test::read(0, 26), engine_test::read(2, 1)}));
  // Within a block the last line comes first: page lines 2, 1, 0 then 5, 4, 3.
  const auto lineOf = [](const Bytes& block, int line) {
    return Bytes(block.begin() + line * 48, block.begin() + (line + 1) * 48);
  };
  EXPECT_EQ(lineOf(first, 0), Bytes(48, 2));
  EXPECT_EQ(lineOf(first, 1), Bytes(48, 1));
  EXPECT_EQ(lineOf(first, 2), Bytes(48, 1));
  EXPECT_EQ(lineOf(second, 0), Bytes(48, 3));
  EXPECT_EQ(lineOf(second, 1), Bytes(48, 3));
  EXPECT_EQ(lineOf(second, 2), Bytes(48, 2));
  EXPECT_EQ(g.engine().blockLineCounter(), 6);
}

TEST(BlockReading, DoubledColourLineIsThreePlaneRequests) {
  EngineGraph g("QuenScan M3");
  const uint32_t width = beginPage(g, pageRecord(4, 1200, 0, 1));  // 12 pixels
  ASSERT_EQ(width, 8u);
  // Planes of 4 pixels; each request's trailer is overwritten by the next plane.
  supply(g, {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE, 9, 10, 11, 12, 0xEE, 0xEE});
  Bytes block(24);
  g.device().GetImageBlock(block.data(), 1, nullptr, width, 0);
  EXPECT_EQ(g.log, (std::vector<Event>{engine_test::read(0, 6), engine_test::read(0, 6),
                                       engine_test::read(0, 6), engine_test::read(2, 1)}));
  EXPECT_EQ(block,
            (Bytes{9, 5, 1, 9, 5, 1, 10, 6, 2, 10, 6, 2, 11, 7, 3, 11, 7, 3, 12, 8, 4, 12, 8, 4}));
}

TEST(BlockReading, DoubledLineArtRepeatsEachPixel) {
  EngineGraph g("QuenScan M3");
  const uint32_t width = beginPage(g, pageRecord(2, 1200, 0, 6));  // 72 -> 64 pixels
  ASSERT_EQ(width, 64u);
  supply(g, {0x80, 0x00, 0xFF, 0x01, 0xEE, 0xEE});
  Bytes block(8);
  g.device().GetImageBlock(block.data(), 1, nullptr, width, 0);
  EXPECT_EQ(g.log, (std::vector<Event>{engine_test::read(0, 6), engine_test::read(2, 1)}));
  EXPECT_EQ(block, (Bytes{0xC0, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x03}));
}

TEST(BlockReading, SmoothingOnlyForFilterOneOnGrayAndColour) {
  struct Case {
    int mode, filter;
    bool smoothed;
  };
  const Case cases[] = {{1, 1, true},   {1, 2, false}, {1, 3, false},
                        {64, 1, false}, {4, 1, true},  {4, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " filter " << c.filter);
    EngineGraph g("QuenScan M3");
    quen::ScanParams record = pageRecord(c.mode, 100, 0, 4);
    record.filterType = static_cast<int16_t>(c.filter);
    const uint32_t width = beginPage(g, record);
    const uint32_t planes = c.mode == 4 ? 3 : 1;
    // One line with a bright second pixel in every plane.
    Bytes raw;
    for (uint32_t p = 0; p < planes; ++p) raw.insert(raw.end(), {0, 110, 0, 0, 0xEE, 0xEE});
    supply(g, raw);
    Bytes block(4 * planes);
    g.device().GetImageBlock(block.data(), 1, nullptr, width, 0);
    EXPECT_EQ(block[planes], c.smoothed ? 50 : 110);
  }
}

TEST(BlockReading, InversionAppliesToEveryMode) {
  EngineGraph g("QuenScan M3");
  quen::ScanParams record = pageRecord(2, 100, 0, 32);  // 32 pixels of line art
  record.inversion = 1;
  const uint32_t width = beginPage(g, record);
  supply(g, {0xF0, 0x0F, 0x00, 0xFF, 0xEE, 0xEE});
  Bytes block(4);
  g.device().GetImageBlock(block.data(), 1, nullptr, width, 0);
  EXPECT_EQ(block, (Bytes{0x0F, 0xF0, 0xFF, 0x00}));
}

TEST(BlockReading, UnreadableBlockLeavesNoCrashAndOversizedBlocksAreRefused) {
  EngineGraph g("QuenScan M3");
  const uint32_t width = beginPage(g, pageRecord(1, 1200, 0, 4));
  // The page end releases the upscale line; a caller reading on from a scanner that stopped
  // answering gets the device fault, not a crash.
  g.device().EndScanPage();
  EXPECT_EQ(g.engine().upscaleLineBytes(), 0u);
  g.transport.readsSucceed = false;
  Bytes block(2 * width);
  EXPECT_EQ(g.device().GetImageBlock(block.data(), 2, nullptr, width, 0), kBlockDeviceFault);
  // A width no page can have: nothing is read or written.
  Bytes small(16, 0x55);
  g.log.clear();
  EXPECT_EQ(g.device().GetImageBlock(small.data(), 1000, nullptr, 0x40000000u, 0), 0);
  EXPECT_TRUE(g.log.empty());
  EXPECT_EQ(small, Bytes(16, 0x55));
}

// The engine assembles a block in the pieces it reads between two paper-sensor checks (12 lines
// at 300 dpi); the block must equal the one assembled whole from the same raw lines, smoothing
// (which looks at the lines on both sides of a piece's edge), inversion and half-turn included.
TEST(BlockReading, ABlockReadInPiecesEqualsTheBlockAssembledWhole) {
  constexpr uint32_t kLines = 30;
  for (const int mode : {1, 4}) {
    for (const int filter : {0, 1}) {
      for (const bool rotate : {false, true}) {
        for (const bool invert : {false, true}) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " filter " << filter << " rotate "
                                          << rotate << " invert " << invert);
          EngineGraph g("QuenScan M3");
          g.model().setRotateFlag(rotate ? 1 : 0);
          quen::ScanParams record = pageRecord(mode, 300, 0, 8);
          record.filterType = static_cast<int16_t>(filter);
          record.inversion = invert ? 1 : 0;
          const uint32_t width = beginPage(g, record);
          ASSERT_EQ(width, 24u);
          const PixelFormat format = pixelFormatForMode(mode);
          Bytes raw(std::size_t{kLines} * rawLineBytes(format, width));
          uint32_t seed = 12345;
          for (uint8_t& b : raw) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
          }
          supply(g, raw);
          const std::size_t blockBytes = std::size_t{kLines} * deliveredLineBytes(format, width);
          Bytes block(blockBytes);
          ASSERT_EQ(g.device().GetImageBlock(block.data(), kLines, nullptr, width, 0), kLines);

          BlockAssembler whole;
          BlockOptions options;
          options.format = format;
          options.width = width;
          options.rotate = rotate;
          options.smooth = filter == 1;
          options.invert = invert;
          whole.configure(options);
          Bytes expected(blockBytes);
          whole.assembleBlock(raw.data(), kLines, expected.data());
          EXPECT_EQ(block, expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
