// Every physical constant of the virtual scanner in one place: sensor response, light sources,
// analog front end, feeder geometry, motor and clock. The calibration procedures of the driver
// converge on these values the way they do on the hardware, so change them with care.
#pragma once

namespace sim::physics {

// Controller clock in Hz. With the A6 models' 600-clock fast step and 2952 motor steps per inch
// the feed runs at about 1.7 inch/s; a 600-dpi colour line of 3 x 2601 clocks takes 2.6 ms.
inline constexpr double kControllerClockHz = 3.0e6;

// Sensor fixed pattern: a smooth bow across the line (lens and sensor chips, highest near the
// middle) plus per-pixel scatter; both seeded per pixel and channel.
inline constexpr double kBowAmplitude = 0.06;  // +-6 %
inline constexpr double kPixelScatter = 0.02;  // +-2 % (uniform)
inline constexpr double kDarkMinCounts = 1.0;  // dark signal per pixel, in output counts
inline constexpr double kDarkMaxCounts = 3.0;
inline constexpr double kNoiseSigmaCounts = 0.7;  // temporal noise, Gaussian

// Light-guide falloff: each light source is an LED at one end of a light guide (native pixel 0),
// so the illumination weakens along the line, by about a third from the LED end to the far end
// (contact-image sensors are specified with an output non-uniformity of up to about 30 %; this
// is what the shading correction is mainly for). Profile 1 - a u - b u^2, u from 0 at the LED to 1
// at the far end, scaled to a mean of 1 over the line so that the line's mean level stays as
// set by the LED intensities below; each light source's guide falls off a little differently.
inline constexpr double kLightGuideLinearFalloff = 0.26;     // a
inline constexpr double kLightGuideQuadraticFalloff = 0.10;  // b
inline constexpr double kLightGuideFalloffSpread = 0.05;     // +-5 % per light source

// LED intensities in counts per clock of exposure at reflectance 1 (before the front-end gain).
// With the A6 table's initial times (on 10, off 500: 490 clocks), gain code 1 and the white
// card (0.92) the channels read about 119, 102 and 91: the exposure passes must lengthen the
// LED times to reach their target.
inline constexpr double kLedIntensity[3] = {0.275, 0.235, 0.210};  // red, green, blue
// The fourth light source of the four-channel models (seen through the green slot).
inline constexpr double kFourthLedIntensity = 0.180;

// Analog front end. Offset code: bits 0-4 magnitude m adds 0.5 * m counts, bit 5 makes it
// subtract. Gain code c (low 6 bits): 0.896 + 0.067 c below 32, 2.79 + 0.201 (c - 32) above.
inline constexpr double kOffsetStepCounts = 0.5;
inline constexpr double kGainLowBase = 0.896;
inline constexpr double kGainLowStep = 0.067;
inline constexpr double kGainHighBase = 2.79;
inline constexpr double kGainHighStep = 0.201;

// Shading unit: a gain bank entry of 16384 is x1.0; dark bank entries are levels x 256.
inline constexpr double kUnityShadingGain = 16384.0;

// Reflectances of the built-in sheets and of what the sensor sees with no sheet under it.
inline constexpr double kCalibrationWhite = 0.92;
inline constexpr double kBlack = 0.03;
inline constexpr double kBackingReflectance = 0.05;  // dark roller opposite the sensor
// Level that the shading calibration gives the calibration white.
inline constexpr double kShadingTargetLevel = 239.0;

// Feeder path, in inches along the paper path from the entry (where the paper sensor is).
inline constexpr double kSensorLineFromEntry = 0.25;
inline constexpr double kExitFromEntry = 0.85;  // a sheet whose trailing edge passes it is ejected
// A sheet is put in until the feed rollers take it: its leading edge then lies this far past the
// entry, a little past the sensor line, so that a card is under the sensor without any feed
// (captures with the motor running bring the leading edge back to the sensor line first).
inline constexpr double kInsertDepth = 0.65;
// How far a sheet can be pulled back out of the entry before the rollers let go of it.
inline constexpr double kEntryRelease = 0.0;

// A second sheet pushed into the entry while one is being fed (or picked together with it) is
// taken by the rollers right behind the first: the paper sensor is clear only for this short
// stretch between the two, and the second follows the first out unless the driver stops.
inline constexpr double kSecondSheetGap = 0.1;

// How long a stalled read waits before it fails, in real-time mode (ms).
inline constexpr unsigned kStallTimeoutMs = 2000;

}  // namespace sim::physics
