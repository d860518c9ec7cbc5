// Turns the controller's raw sensor lines into delivered image lines: trailer removal, line and
// pixel replication, top-to-bottom flip or half-turn, plane interleave, smoothing and inversion.
#pragma once

#include <cstdint>
#include <vector>

#include "iolib/engine/block_assembler_kernels.h"

namespace ostrel {

// How one delivered pixel is stored.
enum class PixelFormat : uint8_t {
  Gray8,     // one byte per pixel
  Bits1,     // eight pixels per byte, first pixel in the highest bit
  Colour24,  // three bytes per pixel; the controller sends three plane lines per pixel line
};

// Scan modes 1, 64 and 65 are 8-bit gray, 2 and 3 are 1-bit; the controller scans every other
// mode as three colour planes.
[[nodiscard]] PixelFormat pixelFormatForMode(int mode);

// Every sensor line (every plane line in colour) ends with this many bytes of controller status
// that are not image data.
inline constexpr uint32_t kLineTrailerBytes = 2;

// Bytes of one delivered line of `width` pixels: width, width / 8 or 3 x width.
[[nodiscard]] uint32_t deliveredLineBytes(PixelFormat format, uint32_t width);
// Bytes the controller streams for one pixel line when no upscaling applies, trailers included.
[[nodiscard]] uint32_t rawLineBytes(PixelFormat format, uint32_t width);

struct BlockOptions {
  PixelFormat format = PixelFormat::Gray8;
  uint32_t width = 0;   // delivered pixels per line
  uint32_t scale = 1;   // upscale factor: each raw pixel and line is repeated this often
  bool rotate = false;  // half-turn of the block instead of a top-to-bottom flip
  bool smooth = false;  // 3x3 smoothing (gray and colour only)
  bool invert = false;  // deliver 255 - value
};

// Assembles blocks for one page. Keeps its scratch lines between blocks, so a page allocates
// only when its first block needs a wider line than seen before. The line moves are those of
// rowKernels() at the time of configure.
class BlockAssembler {
 public:
  void configure(const BlockOptions& options);
  [[nodiscard]] const BlockOptions& options() const { return options_; }

  // Bytes of one delivered line.
  [[nodiscard]] uint32_t lineBytes() const { return lineBytes_; }
  // Scale 1: bytes the controller sends for `lines` pixel lines, trailers included.
  [[nodiscard]] uint32_t rawBlockBytes(uint32_t lines) const;
  // Scale above 1: bytes of one plane of a raw line as the reader stores it (colour keeps three
  // planes at 0, planeBytes and 2 x planeBytes), and the bytes asked from the controller per
  // plane (or per line in gray and 1-bit), trailer included.
  [[nodiscard]] uint32_t upscaledPlaneBytes() const;
  [[nodiscard]] uint32_t upscaledRequestBytes() const;
  // Room the reader must provide for one stored raw line (the last request's trailer included).
  [[nodiscard]] uint32_t upscaledBufferBytes() const;

  // Scale 1: `raw` holds `lines` pixel lines exactly as streamed. Fills the whole block of
  // `lines` delivered lines, finishing included.
  void assembleBlock(const uint8_t* raw, uint32_t lines, uint8_t* destination);
  // Scale 1 with smoothing, a block taken in pieces: `raw` holds the `count` lines from arrival
  // index `first` on, with line first - 1 (when first > 0) just before them, since a line is
  // smoothed with both its neighbours. The pieces come in order; the last one (ending at
  // `lines`) finishes the block. Equal to assembleBlock over the whole block.
  void assembleSmoothedLines(const uint8_t* raw, uint32_t first, uint32_t count, uint32_t lines,
                             uint8_t* destination);
  [[nodiscard]] bool smoothing() const { return smoothing_; }

  // Scale above 1: places the `copies` output lines with arrival indices `index` on of a block
  // of `lines`, all replicated from the stored raw line (a raw line serves `scale` output lines,
  // which a block boundary may split). Lines come in arrival order, 0 first; call finishBlock
  // once all lines of the block are placed.
  void assembleUpscaledLines(const uint8_t* rawLine, uint32_t index, uint32_t copies,
                             uint32_t lines, uint8_t* destination) {
    // Most raw lines at scale 2 are one move writing both copies; inline, as at a few hundred
    // bytes a line the calls around the move cost a good part of it.
    if (copies == 2 && doubleLine_ && !smoothing_) {
      uint8_t* out = destination + std::size_t(lines - 1 - index) * lineBytes_;
      doubleLine_(rawLine, out, out - lineBytes_, doublingCount_, lineMask());
      return;
    }
    placeUpscaledLines(rawLine, index, copies, lines, destination);
  }
  // Completes a block of upscaled lines. When smoothing, each line is written only once its
  // neighbours are known, so the last one placed (delivered first) is written here.
  void finishBlock(uint8_t* destination, uint32_t lines);

 private:
  // One arrival-order line (planes a, b, c of `width` bytes for colour) into its delivered line.
  void emitLine(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out) const;
  void placeUpscaledLines(const uint8_t* rawLine, uint32_t index, uint32_t copies, uint32_t lines,
                          uint8_t* destination);
  // Makes the upscaled line, and writes it into `twin` as well (answering whether it did) where
  // the move can; `twin` may be nullptr.
  [[nodiscard]] bool emitUpscaled(const uint8_t* raw, uint8_t* out, uint8_t* twin);
  void emitReplicatedFast(const uint8_t* raw, uint8_t* out) const;
  void replicateToWorkLine(const uint8_t* raw);
  [[nodiscard]] uint8_t lineMask() const { return options_.invert && !smoothing_ ? 0xFF : 0x00; }
  // Smoothing goes through a block in one pass, a line at a time (see RowKernels::smoothPass):
  // each call takes in `line` (nullptr after the last) and delivers the line before it, whose
  // unfiltered bytes are `centre`, into `out` (nullptr for the first). At scale 1 the lines are
  // the raw ones; upscaled lines are first made in delivered form into `window_`.
  void smoothRawLine(const uint8_t* raw, const uint8_t* centre, uint8_t* out);
  void smoothWindowLine(const uint8_t* line, const uint8_t* centre, uint8_t* out);

  BlockOptions options_;
  const RowKernels* kernels_ = nullptr;
  uint32_t lineBytes_ = 0;
  bool smoothing_ = false;
  bool fastReplication_ = false;
  // Scale 2 has a move of its own for line art and for 8-bit lines of even width, which writes a
  // twin: one of these, chosen at configure, with the count it takes.
  void (*doubleLine_)(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t count,
                      uint8_t mask) = nullptr;
  void (*doubleColourLine_)(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                            uint8_t* twin, uint32_t pixels, uint8_t mask) = nullptr;
  uint32_t doublingCount_ = 0;
  std::vector<uint8_t> workLine_;  // one replicated line when the fast path does not apply
  // While smoothing upscaled lines: the line just made, then a line of which only the first and
  // last pixel of the line before it are kept (all the smoothing needs of it).
  std::vector<uint8_t> window_;
  std::vector<uint8_t> scratch_;  // a smoothed line before it is moved into place
  std::vector<uint16_t> sums_;    // what the lines so far add to the smoothing
};

// Bit order reversal of a byte (bit j to bit 7 - j).
[[nodiscard]] uint8_t reverseBits(uint8_t value);

}  // namespace ostrel
