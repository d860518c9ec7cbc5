// The register map of the scanner's USB controller: the register numbers, values and bit fields
// that the I/O library programs and the virtual controller obeys. Registers are 8-bit; a 16-bit
// value takes two registers, high byte first. Timing values are in controller clocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quen::controller {

inline constexpr std::size_t kRegisterCount = 128;

// Bulk-out packet: byte 0 one of these codes, byte 1 the first register, bytes 2-3 the count
// (high byte first), then for writes the data. At a fixed address every byte goes to or comes
// from the same register (the data ports); incrementing packets walk the register file.
inline constexpr uint8_t kPacketWriteFixed = 0;
inline constexpr uint8_t kPacketReadFixed = 1;
inline constexpr uint8_t kPacketWriteIncrement = 2;
inline constexpr uint8_t kPacketReadIncrement = 3;
inline constexpr uint32_t kMaxWriteData = 60;

// --- read-only ports and status ---------------------------------------------------------------
inline constexpr uint8_t kRegImagePort = 0;  // image data of a running capture
// Status byte: capture running, paper at the entry, motor moving.
inline constexpr uint8_t kRegStatusByte = 1;
inline constexpr uint8_t kStatusByteCapture = 0x01;
inline constexpr uint8_t kStatusBytePaper = 0x02;
inline constexpr uint8_t kStatusByteMoving = 0x80;
// Status: the paper sensor (its sense depends on the model), the scan button, motor moving.
inline constexpr uint8_t kRegStatus = 2;
inline constexpr uint8_t kStatusPaper = 0x01;
inline constexpr uint8_t kStatusButton = 0x10;
inline constexpr uint8_t kStatusMoving = 0x80;

// --- calibration memory -----------------------------------------------------------------------
// Registers 3 (bank), 4-5 (byte offset) address it; register 6 streams the bytes.
inline constexpr uint8_t kRegBankSelect = 3;
inline constexpr uint8_t kRegBankOffsetHigh = 4;
inline constexpr uint8_t kRegBankOffsetLow = 5;
inline constexpr uint8_t kRegBankData = 6;
// Banks per front-end channel (red, green, blue): dark entries, gain entries, tone tables.
inline constexpr std::array<uint8_t, 3> kDarkBanks = {0, 4, 8};
inline constexpr std::array<uint8_t, 3> kGainBanks = {1, 5, 9};
inline constexpr std::array<uint8_t, 3> kToneBanks = {2, 6, 10};

// --- command ----------------------------------------------------------------------------------
inline constexpr uint8_t kRegCommand = 7;
inline constexpr uint8_t kCommandStop = 0;
inline constexpr uint8_t kCommandForward = 1;  // feed at the fast-step rate
inline constexpr uint8_t kCommandBackward = 2;
inline constexpr uint8_t kCommandScan = 3;  // start a capture
inline constexpr uint8_t kCommandStepForward = 5;
inline constexpr uint8_t kCommandStepBackward = 6;
inline constexpr uint8_t kCommandPark = 0x10;
inline constexpr uint8_t kCommandRefresh = 0x20;  // opens every register load

// --- sensor and data format -------------------------------------------------------------------
// Registers 8 and 11 take the values of the resolution table's entry; register 11 = 9 makes a
// 600-dpi sensor read at 300 dpi, each pixel the mean of two neighbours.
inline constexpr uint8_t kRegSensorSetup = 8;
inline constexpr uint8_t kRegSensorResolution = 11;
inline constexpr uint8_t kSensorHalfResolution = 9;
// Data format: bits 3-4 set for 8-bit data, clear for 1-bit; bits 0-2 the horizontal divider.
inline constexpr uint8_t kRegFormat = 9;
inline constexpr uint8_t kFormat8Bit = 0x18;
inline constexpr uint8_t kFormat1Bit = 0;
inline constexpr uint8_t kFormatDividerMask = 0x07;

// --- register refresh -------------------------------------------------------------------------
// Every load opens with 24 <- 24 and the refresh command, then 25 <- 6; the reset sequence
// writes 23 and 24.
inline constexpr uint8_t kRegRefreshReset = 23;
inline constexpr uint8_t kRegRefreshOpen = 24;
inline constexpr uint8_t kRegRefreshFollow = 25;
inline constexpr uint8_t kRefreshOpenValue = 24;
inline constexpr uint8_t kRefreshFollowValue = 6;

// --- pixel window and line timing (16-bit each) -----------------------------------------------
inline constexpr uint8_t kRegWindowLead = 30;
inline constexpr uint8_t kRegLinePeriod = 32;
inline constexpr uint8_t kRegWindowStart = 34;
inline constexpr uint8_t kRegWindowEnd = 36;

// Sensor mode: one plane (gray and 1-bit) or three colour planes in a row.
inline constexpr uint8_t kRegSensorMode = 38;
inline constexpr uint8_t kSensorModeSingle = 20;
inline constexpr uint8_t kSensorModeColour = 21;

// Lamp: off, the LEDs in turn for colour, all three for gray.
inline constexpr uint8_t kRegLamp = 41;
inline constexpr uint8_t kLampOff = 0;
inline constexpr uint8_t kLampColour = 2;
inline constexpr uint8_t kLampGray = 3;

// LED on and off times, 16-bit each. The green slot also carries the fourth light source.
inline constexpr uint8_t kRegLedTimes = 44;
inline constexpr uint8_t kRegRedOn = 44;
inline constexpr uint8_t kRegRedOff = 46;
inline constexpr uint8_t kRegGreenOn = 48;
inline constexpr uint8_t kRegGreenOff = 50;
inline constexpr uint8_t kRegBlueOn = 52;
inline constexpr uint8_t kRegBlueOff = 54;
inline constexpr std::size_t kLedTimeRegisters = 12;

// --- analog front end -------------------------------------------------------------------------
// 6-bit offset codes (sign-magnitude) and gain codes of red, green and blue, then four
// configuration registers that always hold the same values.
inline constexpr uint8_t kRegAfeOffset = 56;
inline constexpr uint8_t kRegAfeGain = 59;
inline constexpr uint8_t kRegAfeConfig = 62;
inline constexpr std::array<uint8_t, 4> kAfeConfig = {0, 0, 0x40, 0};

// Shading unit: tone tables, dark subtraction and gain correction, one bit each.
inline constexpr uint8_t kRegShading = 66;
inline constexpr uint8_t kShadingGain = 0x02;
inline constexpr uint8_t kShadingDark = 0x04;
inline constexpr uint8_t kShadingTone = 0x20;
inline constexpr uint8_t kShadingToneOnly = kShadingTone;
inline constexpr uint8_t kShadingDarkAndTone = kShadingTone | kShadingDark;

// --- motor ------------------------------------------------------------------------------------
// Clock scaling when the line period had to be divided (mode 0xFF, the divisor) and for the
// 400- and 200-dpi special cases (0xFE, 3).
inline constexpr uint8_t kRegClockScaleMode = 67;
inline constexpr uint8_t kRegClockScaleDivisor = 68;
// Motor mode: the medium moves with the capture or the feed, or is held still.
inline constexpr uint8_t kRegMotorMode = 69;
inline constexpr uint8_t kMotorModeMove = 0x13;
inline constexpr uint8_t kMotorModeHeld = 0;
inline constexpr uint8_t kRegMotorPeriod = 70;  // 16-bit
inline constexpr uint8_t kRegFastStep = 72;     // 16-bit: the rate of feeds and steps
// Lines to move before capturing (the top margin); with 76-77 the count of a step command.
inline constexpr uint8_t kRegTopMargin = 74;
inline constexpr uint8_t kRegStepCount = 76;
// Written before each capture of the leading-edge search.
inline constexpr uint8_t kRegEdgeSearch = 78;
inline constexpr uint8_t kEdgeSearchValue = 2;

// --- output ports -----------------------------------------------------------------------------
// Port A: idle (also the fourth light source in the green slot) or switched off (the green LED).
inline constexpr uint8_t kRegOutputA = 90;
inline constexpr uint8_t kOutputAOn = 150;
inline constexpr uint8_t kOutputAOff = 22;
// Port B: idle or switched off; 1 while a page runs.
inline constexpr uint8_t kRegOutputB = 91;
inline constexpr uint8_t kOutputBOn = 9;
inline constexpr uint8_t kOutputBOff = 1;
inline constexpr uint8_t kOutputBPageRunning = 1;

// --- register runs ----------------------------------------------------------------------------
// Registers 8-94 go out as one incrementing run after a refresh; a page start sends 8-127.
// Registers 92-127 are cleared before every load.
inline constexpr uint8_t kRunFirst = 8;
inline constexpr uint8_t kRunLast = 94;
inline constexpr uint8_t kRegClearedFirst = 92;

}  // namespace quen::controller
