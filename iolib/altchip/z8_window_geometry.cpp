// Scan-window geometry of the alternate controller.
#include "iolib/altchip/z8_window_geometry.h"

namespace ostrel::zt {
namespace {

// Outputs counted over `steps` input steps; the last step always yields one.
uint32_t countOutputs(uint32_t optical, uint32_t target, uint32_t steps) {
  // Starting one target short of the optical value makes the first step a hit. For 600 to 300 over
  // 4 steps, steps 1 and 3 are hits and step 4 counts only because it is the last, so the result
  // is 3.
  uint32_t accumulator = optical - target;
  uint32_t outputs = 0;
  for (uint32_t step = 1; step <= steps; ++step) {
    accumulator += target;
    if (accumulator >= optical) {
      ++outputs;
      accumulator -= optical;
    } else if (step == steps) {
      ++outputs;
    }
  }
  return outputs;
}

// Input steps needed to yield `outputs` outputs; a step that is no hit yields the last output
// when only that one is missing.
uint32_t stepsForOutputs(uint32_t optical, uint32_t target, uint32_t outputs) {
  // Mirrors the stepping of countOutputs, so both must change together. For 600 to 300 and 64
  // outputs, the 63rd hit falls on step 125 and step 126 yields the last output without a hit.
  uint32_t accumulator = optical - target;
  uint32_t counted = 0;
  uint32_t steps = 0;
  while (counted < outputs) {
    ++steps;
    accumulator += target;
    if (accumulator >= optical) {
      ++counted;
      accumulator -= optical;
    } else if (counted + 1 == outputs) {
      ++counted;
    }
  }
  return steps;
}

// A value so large that the sum wraps comes out as 0 for a multiple of 4, which
// computeWindowGeometry refuses as an empty width.
uint32_t roundUp(uint32_t value, uint32_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

uint32_t inputPixelsFor(uint32_t optical, uint32_t target, uint32_t outputPixels) {
  // A target above the optical value would wrap the unsigned start of the accumulator, and a
  // target of 0 would stop producing hits, leaving the loop without an end for larger counts.
  if (target == 0 || target > optical) return 0;
  return stepsForOutputs(optical, target, outputPixels);
}

std::vector<PixelSpan> outputSpans(uint32_t optical, uint32_t target, uint32_t inputPixels,
                                   uint32_t outputPixels) {
  std::vector<PixelSpan> spans;
  if (target == 0 || target > optical || outputPixels == 0) return spans;
  spans.reserve(outputPixels);
  uint32_t accumulator = optical - target;
  uint32_t first = 0;
  // For 600 to 300 over 4 input pixels the spans are [0,1), [1,3) and [3,4): the first hit comes
  // at once, so the first span is a single pixel.
  for (uint32_t step = 0; step < inputPixels && spans.size() < outputPixels; ++step) {
    accumulator += target;
    const bool hit = accumulator >= optical;
    if (hit) accumulator -= optical;
    if (hit || step + 1 == inputPixels) {
      spans.push_back({first, step + 1});
      first = step + 1;
    }
  }
  // With no input pixels there is no span to repeat, so the first sensor pixel stands in and no
  // span is ever empty.
  const PixelSpan last = spans.empty() ? PixelSpan{0, 1} : spans.back();
  spans.resize(outputPixels, last);
  return spans;
}

bool computeWindowGeometry(uint32_t opticalAcross, uint32_t opticalAlong, uint32_t targetAcross,
                           uint32_t targetAlong, uint32_t widthPixels, uint32_t lineCount,
                           WindowGeometry& geometry) {
  // These checks come before any stepping, which relies on 0 < target <= optical. `geometry` is
  // written only at the end, so a refused window leaves it as it was.
  if (targetAcross == 0 || targetAcross > opticalAcross) return false;
  if (targetAlong == 0 || targetAlong > opticalAlong) return false;
  const uint32_t roundedWidth = roundUp(widthPixels, 4);
  if (roundedWidth == 0 || roundedWidth > kMaxWindowExtent) return false;
  if (lineCount == 0 || lineCount > kMaxWindowExtent) return false;

  const uint32_t counted = countOutputs(opticalAcross, targetAcross, roundedWidth);
  // Padding the line widens the sensor span too. A width of 1000 at 600 to 300 counts 501 outputs,
  // which become 512, and those need 1022 input pixels.
  const uint32_t outputPixels = roundUp(roundUp(counted, 2), kLineAlignment);
  const uint32_t inputPixels = stepsForOutputs(opticalAcross, targetAcross, outputPixels);
  // A step yields at most one output, so once the input span fits 16 bits the output width does as
  // well.
  if (inputPixels > UINT16_MAX) return false;

  // Unlike the pixel count, a last line that is no hit yields nothing: 4 lines at 600 to 300
  // deliver 2, where 4 pixels would count 3. The first line is a hit, so there is at least one.
  uint32_t accumulator = opticalAlong - targetAlong;
  uint32_t outputLines = 0;
  for (uint32_t step = 0; step < lineCount; ++step) {
    accumulator += targetAlong;
    if (accumulator >= opticalAlong) {
      ++outputLines;
      accumulator -= opticalAlong;
    }
  }

  geometry.inputPixels = static_cast<uint16_t>(inputPixels);
  geometry.inputLines = static_cast<uint16_t>(lineCount);
  geometry.outputPixels = static_cast<uint16_t>(outputPixels);
  geometry.outputLines = static_cast<uint16_t>(outputLines);
  return true;
}

}  // namespace ostrel::zt
