// Per-resolution sensor tables: pixel window, shortest line period, LED times, two controller
// register values, the settings section and the shading file number of each optical resolution.
// Selecting an entry resets the geometry; LED times set by the constructor or by calibration
// persist across selections.
#pragma once

#include <cstdint>
#include <memory>

#include "iolib/api/scanner_model.h"

namespace ostrel {

// LED on/off times in controller clocks, red, green, blue.
struct LedTimes {
  int32_t redOn = 0, redOff = 0, greenOn = 0, greenOff = 0, blueOn = 0, blueOff = 0;
  friend bool operator==(const LedTimes&, const LedTimes&) = default;
};

// The geometry of one optical resolution.
struct ResolutionEntry {
  int32_t opticalResolution;  // dpi
  int32_t startPixel;
  int32_t width;          // active pixels per line
  int32_t minLinePeriod;  // controller clocks
  int32_t register11;
  int32_t fileNumber;       // in the shading file names
  const char* sectionName;  // "Shadding 600" or "Shadding 300"
};

class ResolutionTable {
 public:
  static constexpr int32_t kRegister8Value = 10;
  static constexpr int32_t kFixedResolution = 1200;
  static constexpr std::size_t kSectionNameSize = 13;  // with the terminator

  ResolutionTable();
  ResolutionTable(const ResolutionTable&) = delete;
  ResolutionTable& operator=(const ResolutionTable&) = delete;

  virtual ~ResolutionTable();
  [[nodiscard]] virtual int32_t opticalResolution() const;
  [[nodiscard]] virtual int32_t register8Value() const;
  [[nodiscard]] virtual int32_t startPixel() const;
  [[nodiscard]] virtual int32_t minLinePeriod() const;
  virtual void setMinLinePeriod(int32_t clocks);
  [[nodiscard]] virtual int32_t width() const;
  [[nodiscard]] virtual int32_t grayRedOn() const;
  [[nodiscard]] virtual int32_t grayRedOff() const;
  [[nodiscard]] virtual int32_t grayGreenOn() const;
  [[nodiscard]] virtual int32_t grayGreenOff() const;
  [[nodiscard]] virtual int32_t grayBlueOn() const;
  [[nodiscard]] virtual int32_t grayBlueOff() const;
  [[nodiscard]] virtual int32_t grayFourthOn() const;
  [[nodiscard]] virtual int32_t grayFourthOff() const;
  virtual void setGrayRedOn(int32_t clocks);
  virtual void setGrayRedOff(int32_t clocks);
  virtual void setGrayGreenOn(int32_t clocks);
  virtual void setGrayGreenOff(int32_t clocks);
  virtual void setGrayBlueOn(int32_t clocks);
  virtual void setGrayBlueOff(int32_t clocks);
  virtual void setGrayFourthOn(int32_t clocks);
  virtual void setGrayFourthOff(int32_t clocks);
  [[nodiscard]] virtual int32_t colourRedOn() const;
  [[nodiscard]] virtual int32_t colourRedOff() const;
  [[nodiscard]] virtual int32_t colourGreenOn() const;
  [[nodiscard]] virtual int32_t colourGreenOff() const;
  [[nodiscard]] virtual int32_t colourBlueOn() const;
  [[nodiscard]] virtual int32_t colourBlueOff() const;
  [[nodiscard]] virtual int32_t fourthOn() const;
  [[nodiscard]] virtual int32_t fourthOff() const;
  virtual void setColourRedOn(int32_t clocks);
  virtual void setColourRedOff(int32_t clocks);
  virtual void setColourGreenOn(int32_t clocks);
  virtual void setColourGreenOff(int32_t clocks);
  virtual void setColourBlueOn(int32_t clocks);
  virtual void setColourBlueOff(int32_t clocks);
  virtual void setFourthOn(int32_t clocks);
  virtual void setFourthOff(int32_t clocks);
  [[nodiscard]] virtual int32_t register11Value() const;
  [[nodiscard]] virtual int32_t fileNumber() const;
  [[nodiscard]] virtual int32_t fixedResolution() const;
  // NUL-terminated, 12 characters.
  [[nodiscard]] virtual const char* sectionName() const;
  virtual void select600();
  virtual void select300();

  // Convenience views of the LED times.
  [[nodiscard]] LedTimes colourLedTimes() const;
  [[nodiscard]] LedTimes grayLedTimes() const;

 protected:
  void selectEntry(const ResolutionEntry& entry);

  int32_t opticalResolution_ = 0;
  int32_t register8_ = kRegister8Value;
  int32_t startPixel_ = 0;
  int32_t minLinePeriod_ = 0;
  int32_t width_ = 0;
  LedTimes colour_;
  LedTimes gray_;
  int32_t fourthOn_ = 0, fourthOff_ = 0;          // colour captures
  int32_t grayFourthOn_ = 0, grayFourthOff_ = 0;  // gray captures
  int32_t register11_ = 0;
  char sectionName_[kSectionNameSize] = {};
  int32_t fileNumber_ = 0;
  int32_t fixedResolution_ = kFixedResolution;
};

// Scanners with an A4-wide sensor.
class A4ResolutionTable : public ResolutionTable {
 public:
  A4ResolutionTable();
  void select600() override;
  void select300() override;
};

// Business-card scanners.
class CardResolutionTable : public ResolutionTable {
 public:
  CardResolutionTable();
  void select600() override;
  void select300() override;
};

// Scanners with an A6-wide sensor.
class A6ResolutionTable : public ResolutionTable {
 public:
  A6ResolutionTable();
  void select600() override;
  void select300() override;
};

// Scanners with an A5-wide sensor and a fourth light source.
class A5ResolutionTable : public ResolutionTable {
 public:
  A5ResolutionTable();
  void select600() override;
  void select300() override;
};

// 300-dpi sensors: both entries are the same 300-dpi entry.
class Dpi300ResolutionTable : public ResolutionTable {
 public:
  Dpi300ResolutionTable();
  void select600() override;
  void select300() override;
};

[[nodiscard]] std::unique_ptr<ResolutionTable> makeResolutionTable(ResolutionTableKind kind);

}  // namespace ostrel
