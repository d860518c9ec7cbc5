// The option list of --all-options.
#include "tools/quenscan/option_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quenscan {
namespace {

// Turns what a source reports and what the tool has set into the text a user reads, line by line.
// describeOptions puts the parts together, while the small helpers turn numbers into words and
// line up the columns. A setting of the tool wins over the source's current value for mode,
// resolution and frame; brightness and transfer show the tool's value alone. Lengths come in
// inches and are also shown in millimetres through this factor.
constexpr double kMmPerInch = 25.4;

std::string number(double value, int decimals = 0) {
  char buffer[32];
  // Rounds to the decimals asked for: 8.5 in times 25.4 with one decimal gives "215.9". A text
  // longer than 31 characters is cut at the buffer's end.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string modeName(double pixelType) {
  // A code without a name here still appears in the list, 5 as "type 5", so no allowed value is
  // dropped.
  switch (static_cast<int>(pixelType)) {
    case 0:
      return "lineart";
    case 1:
      return "gray";
    case 2:
      return "color";
    default:
      return "type " + number(pixelType);
  }
}

std::string mechanismName(double mechanism) {
  switch (static_cast<int>(mechanism)) {
    case 0:
      return "native";
    case 1:
      return "file";
    case 2:
      return "memory";
    default:
      return "mechanism " + number(mechanism);
  }
}

template <typename Name>
std::string choices(const AllowedValues& values, Name name) {
  // The bar goes in only once there is text, so 0 and 2 become "lineart|color" with modeName, and
  // an empty list gives an empty text.
  std::string text;
  for (double item : values.items) {
    if (!text.empty()) text += '|';
    text += name(item);
  }
  return text;
}

std::string line(const std::string& option, const std::string& allowed,
                 const std::string& current) {
  std::string text = "    " + option;
  // Pads to 20 characters so the allowed values line up: "--mode" with its indent takes 10 and
  // gets 10 spaces. A longer option still gets one space, from the size() + 1.
  text.resize(std::max<std::size_t>(text.size() + 1, 20), ' ');
  return text + allowed + " [" + current + "]\n";
}

}  // namespace

std::string describeOptions(const SourceOptions& options, const ToolSettings& tool) {
  std::string text = "  Scan mode:\n";
  if (options.pixelType.known) {
    text += line("--mode", choices(options.pixelType, modeName),
                 modeName(tool.pixelType.value_or(options.pixelType.current)));
  }
  if (options.resolution.known) {
    const AllowedValues& r = options.resolution;
    // A range reads like "100..600dpi in steps of 100", a list like "200|300dpi" with the unit
    // once. The lambda is needed because number loses its default for decimals when passed as a
    // function.
    const std::string allowed =
        r.isRange ? number(r.low) + ".." + number(r.high) + "dpi in steps of " + number(r.step)
                  : choices(r, [](double v) { return number(v); }) + "dpi";
    text += line("--resolution", allowed, number(tool.resolution.value_or(r.current)) + "dpi");
  }
  // The source takes the brightness but does not report it: the value is the tool's.
  text += line("--brightness",
               std::to_string(kBrightnessLowest) + ".." + std::to_string(kBrightnessHighest) +
                   " in steps of " + std::to_string(kBrightnessStep) + ", darker..lighter",
               std::to_string(tool.brightness));
  if (options.mechanism.known) {
    text += line("--transfer", choices(options.mechanism, mechanismName),
                 mechanismName(tool.mechanism));
  }

  // The scan area. The source's own full area reaches a hundredth of an inch past what the
  // scanner takes; the page never does, so the area is shown as it is scanned.
  const double width = options.physicalWidth.known ? options.physicalWidth.current : 0;
  // Zero stands for an unreported size and later leaves out the lines that depend on it.
  const double height = options.physicalHeight.known ? options.physicalHeight.current : 0;
  text += "  Geometry:\n";
  double frame[4] = {options.frame[0], options.frame[1], options.frame[2], options.frame[3]};
  // Four values from the tool replace the source's frame, and an empty vector takes the default
  // frame. With any other length the source's frame stays.
  if (tool.frame && tool.frame->size() == 4) {
    std::copy(tool.frame->begin(), tool.frame->end(), frame);
  }
  if (tool.frame && tool.frame->empty()) {
    std::copy(options.defaultFrame, options.defaultFrame + 4, frame);
  }
  if (width > 0 && height > 0 && (options.frameKnown || tool.frame)) {
    // Cuts each edge to the page: with a width of 8.5, a right edge of 8.51 shows as 215.9mm, not
    // 216.2mm.
    const double left = std::min(frame[0], width);
    const double top = std::min(frame[1], height);
    const double right = std::min(frame[2], width);
    const double bottom = std::min(frame[3], height);
    const std::string across = "0.." + number(width * kMmPerInch, 1) + "mm";
    const std::string down = "0.." + number(height * kMmPerInch, 1) + "mm";
    text += line("-l", across, number(left * kMmPerInch, 1) + "mm");
    text += line("-t", down, number(top * kMmPerInch, 1) + "mm");
    // -x and -y are sizes, not edges: left 1 and right 8.5 give 190.5mm. --frame below gives the
    // edges themselves.
    text += line("-x", across, number((right - left) * kMmPerInch, 1) + "mm");
    text += line("-y", down, number((bottom - top) * kMmPerInch, 1) + "mm");
    text += line(
        "--frame",
        "left top right bottom within 0 0 " + number(width, 2) + " " + number(height, 2) + " in",
        number(left, 2) + " " + number(top, 2) + " " + number(right, 2) + " " + number(bottom, 2) +
            " in");
  }
  text += "  Scanner:\n";
  if (width > 0 && height > 0) {
    text += "    widest page       " + number(width, 2) + " x " + number(height, 2) + " in (" +
            number(width * kMmPerInch, 1) + " x " + number(height * kMmPerInch, 1) + " mm)\n";
  }
  if (options.feederLoaded.known) {
    text += std::string("    feeder            ") +
            (options.feederLoaded.current != 0 ? "a sheet is in" : "empty") + "\n";
  }
  if (options.deviceOnline.known) {
    text += std::string("    scanner           ") +
            (options.deviceOnline.current != 0 ? "online" : "offline") + "\n";
  }
  return text;
}

}  // namespace quenscan
