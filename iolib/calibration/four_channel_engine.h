// Calibration of the models with a fourth light source: red, green and blue as the colour
// engine (with fixed front-end gains), then the fourth source, read as one gray channel through
// the blue front-end channel, with its own offset, exposure, gain, shading files and tone table.
#pragma once

#include <span>

#include "iolib/calibration/colour_engine.h"

namespace ostrel {

class FourChannelEngine : public ColourEngine {
 public:
  // Register 90 selects the light in the green slot: the green LED or the fourth source.
  static constexpr uint8_t kColourLight = 22;
  static constexpr uint8_t kFourthLight = 150;

  explicit FourChannelEngine(DeviceContext context);
  ~FourChannelEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
  // Reloads and refreshes the registers and clears the offset codes; the card stays where it is.
  void PrepareCalibration() override;
  // The variant's offset search takes the lamp state and is called directly; this slot keeps
  // the base behaviour.
  [[nodiscard]] int32_t LineOffset() override;
  using ColourEngine::LineOffset;
  void FillFGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue) override;
  void FillFCalibData() override;

  [[nodiscard]] uint16_t fourthOffsetCode() const { return fourthOffset_; }
  [[nodiscard]] uint16_t fourthGainCode() const { return fourthGain_; }

 protected:
  [[nodiscard]] bool GetOneLine(uint8_t* buffer, Lamp lamp, uint32_t lines) override;
  [[nodiscard]] bool GetOneGrayLine(uint8_t* buffer, Lamp lamp, uint32_t lines) override;
  [[nodiscard]] uint8_t measuringGainCode(std::size_t channel) const override;
  [[nodiscard]] bool setsFrontEndGains() const override;
  void afterRegisterReload() override;

 private:
  void setLight(uint8_t light);
  [[nodiscard]] bool runColourSteps();
  [[nodiscard]] bool runFourthSteps();
  // Gray capture lit by the fourth source at its gray times.
  [[nodiscard]] bool captureFourth(uint8_t* buffer, Lamp lamp, uint32_t lines);
  // Starts the capture the image is set up for and averages its lines into `buffer`.
  [[nodiscard]] bool startCapture(uint8_t* raw, uint8_t* buffer, std::size_t lineBytes,
                                  uint32_t lines, uint32_t warmUpMs, uint32_t startWaitMs);
  // Front-end registers of the fourth-channel steps: the fourth codes on the blue channel.
  void setFourthFrontEndImage();
  [[nodiscard]] bool fourthLineOffset(Lamp lamp);
  [[nodiscard]] bool fourthLineGain();
  [[nodiscard]] bool fourthPixelOffset();
  [[nodiscard]] bool fourthPixelGain();
  // Fits a fourth-source table to the scan, applies its switch and loads it into a bank.
  void loadFourthTable(std::span<uint8_t> entries, const char* switchKey, bool gain, uint8_t bank);

  uint8_t light_ = kColourLight;
  uint16_t fourthOffset_ = 0;
  uint16_t fourthGain_ = 1;
};

}  // namespace ostrel
