// Turns the controller's raw sensor lines into delivered image lines: trailer removal, line and
// pixel replication, top-to-bottom flip or half-turn, plane interleave, smoothing and inversion.
#pragma once

#include <cstdint>
#include <vector>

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
  uint32_t width = 0;    // delivered pixels per line
  uint32_t scale = 1;    // upscale factor: each raw pixel and line is repeated this often
  bool rotate = false;   // half-turn of the block instead of a top-to-bottom flip
  bool smooth = false;   // 3x3 smoothing (gray and colour only)
  bool invert = false;   // deliver 255 - value
};

// Assembles blocks for one page. Keeps its scratch lines between blocks, so a page allocates
// only when its first block needs a wider line than seen before.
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

  // Scale above 1: places the output line with arrival index `index` of a block of `lines`,
  // replicated from the stored raw line. Call finishBlock once all lines of the block are placed.
  void assembleUpscaledLine(const uint8_t* rawLine, uint32_t index, uint32_t lines,
                            uint8_t* destination);
  // Smoothing and inversion of a block whose lines are all placed (inversion is already folded
  // into the line pass when no smoothing applies).
  void finishBlock(uint8_t* destination, uint32_t lines);

 private:
  // One arrival-order line (planes a, b, c of `width` bytes for colour) into its delivered line.
  void emitLine(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out) const;
  void emitReplicatedFast(const uint8_t* raw, uint8_t* out) const;
  void replicateToWorkLine(const uint8_t* raw);
  // Line art at scale 2 whose source pixels fill whole bytes.
  [[nodiscard]] bool doublesWholeBytes() const;
  void smooth(uint8_t* destination, uint32_t lines);
  [[nodiscard]] bool invertInLinePass() const { return options_.invert && !smoothing_; }

  BlockOptions options_;
  uint32_t lineBytes_ = 0;
  bool smoothing_ = false;
  bool fastReplication_ = false;
  std::vector<uint8_t> workLine_;   // one replicated line when the fast path does not apply
  std::vector<uint8_t> rowAbove_;   // unfiltered copy of the previous line while smoothing
  std::vector<uint8_t> rowHere_;    // unfiltered copy of the current line
  std::vector<uint16_t> columnSums_;
};

// Bit order reversal of a byte (bit j to bit 7 - j).
[[nodiscard]] uint8_t reverseBits(uint8_t value);

}  // namespace ostrel
