// The scanner model descriptor and the model table: one row per model key, chosen by
// IO_HasScanner. Constructing a descriptor builds the model's device graph in a fixed order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "iolib/api/device_graph.h"

namespace ostrel {

class ResolutionTable;
class CalibrationEngine;
class UsbTransport;
class ScanParamStore;
class ScanEngine;
namespace zt {
class Z8Family;
}  // namespace zt

enum class ResolutionTableKind { A4, Card, A6, A5, Dpi300 };
enum class CalibrationVariant {
  Colour,
  ColourPositioning,
  GrayPositioning,
  Gray,
  FourChannel,
  Delegating
};
// Register-programmed controller (STI transport, register scan engine) or the alternate,
// firmware-loaded controller (its own transport and scan engine).
enum class ControllerFamily { Register, Alternate };

// One row of the model table. Null texts keep the base texts.
struct ModelRow {
  const char* key;
  uint16_t productId;
  uint16_t vendorId;
  int16_t rotateFlag;
  int32_t timingFactor;
  int32_t fastStepSize;
  int32_t calibrationMode;
  int32_t linePeriodCap;
  const char16_t* vendorText;
  const char16_t* productText;
  bool productTextByLanguage;  // the product text depends on the system's default language
  const char* folder;
  ResolutionTableKind resolutionTable;
  CalibrationVariant calibrationEngine;
  ControllerFamily controller;
};

// The rows in match order.
[[nodiscard]] std::span<const ModelRow> modelTable();

// What a host shows of a model: optical resolution and scan area (hundredths of an inch), which
// follow from the row's resolution table, i.e. its sensor.
struct ModelArea {
  int opticalDpi;
  int width;
  int length;
};
[[nodiscard]] ModelArea modelArea(const ModelRow& row);
// First row whose key equals `key` ignoring letter case; nullptr when none does.
[[nodiscard]] const ModelRow* findModelRow(std::string_view key);

// Base defaults of every descriptor.
inline constexpr uint16_t kDefaultVendorId = 0x3E17;
inline constexpr int32_t kDefaultMaxLinePeriod = 10000;
inline constexpr int32_t kDefaultFastStepSize = 350;
inline constexpr char16_t kDefaultVendorText[] = u"Orrin Inc";
inline constexpr char16_t kDefaultProductText[] = u"Pemrose M10";
// Calibration resolution modes: only the 300-dpi set, only the 600-dpi set, or the 600-dpi set
// above 300 dpi and the 300-dpi set at and below.
inline constexpr int32_t kCalibrationMode300 = 1;
inline constexpr int32_t kCalibrationMode600 = 2;
inline constexpr int32_t kCalibrationModeBoth = 3;

// The product text of the docking model for a language identifier (Japanese, Traditional
// Chinese, anything else): the device description its installation registers.
[[nodiscard]] std::u16string dockPortProductText(uint16_t languageId);

// The vendor and product texts a model's device is listed under: the row's texts, the
// language-dependent text where the row asks for it, or the base texts.
[[nodiscard]] std::u16string modelVendorText(const ModelRow& row);
[[nodiscard]] std::u16string modelProductText(const ModelRow& row);

class ScannerModel {
 public:
  // Builds the graph of the row: resolution table, calibration engine, transport, scan
  // parameter store, scan engine, each published in the context's graph before the next is
  // built. The context outlives the descriptor.
  ScannerModel(const ModelRow& row, DeviceContext context);
  ScannerModel(const ScannerModel&) = delete;
  ScannerModel& operator=(const ScannerModel&) = delete;

  // Deletes the scan engine, the parameter store, the transport, the calibration engine and
  // the resolution table, in this order.
  virtual ~ScannerModel();
  [[nodiscard]] virtual uint16_t productId() const;
  [[nodiscard]] virtual uint16_t vendorId() const;
  [[nodiscard]] virtual int16_t rotateFlag() const;
  virtual void setRotateFlag(int16_t value);
  [[nodiscard]] virtual int16_t paperSensorPolarity() const;
  [[nodiscard]] virtual int32_t timingFactor() const;
  [[nodiscard]] virtual int32_t maxLinePeriod() const;
  [[nodiscard]] virtual int32_t linePeriodCap() const;
  [[nodiscard]] virtual int32_t fastStepSize() const;
  // Windows directory + "\twain_32\" + folder name + separator, with the platform's separator.
  [[nodiscard]] virtual const std::string& dataFolder() const;
  [[nodiscard]] virtual const std::u16string& vendorText() const;
  [[nodiscard]] virtual const std::u16string& productText() const;
  [[nodiscard]] virtual int32_t calibrationResolutionMode() const;

  [[nodiscard]] const ModelRow& row() const { return row_; }

 private:
  const ModelRow& row_;
  DeviceContext context_;
  uint16_t productId_ = 0;
  uint16_t vendorId_ = kDefaultVendorId;
  int16_t paperSensorPolarity_ = 0;
  int16_t rotateFlag_ = 0;
  int32_t timingFactor_ = 0;
  int32_t maxLinePeriod_ = kDefaultMaxLinePeriod;
  int32_t linePeriodCap_ = 0;
  int32_t fastStepSize_ = kDefaultFastStepSize;
  std::u16string vendorText_ = kDefaultVendorText;
  std::u16string productText_ = kDefaultProductText;
  std::string dataFolder_;
  int32_t calibrationMode_ = kCalibrationMode600;

  // What the alternate controller's transport and scan engine share; declared before them so
  // that it is deleted after them.
  std::unique_ptr<zt::Z8Family> alternate_;
  std::unique_ptr<ResolutionTable> resolutionTable_;
  std::unique_ptr<CalibrationEngine> calibrationEngine_;
  std::unique_ptr<UsbTransport> transport_;
  std::unique_ptr<ScanParamStore> scanParamStore_;
  std::unique_ptr<ScanEngine> scanEngine_;
};

}  // namespace ostrel
