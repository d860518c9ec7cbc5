// The model descriptor: the row's values and the construction and teardown of its graph.
#include "iolib/api/scanner_model.h"

#include "iolib/altchip/scan_engine_z8.h"
#include "iolib/altchip/z8_family_state.h"
#include "iolib/altchip/zt_transport.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/scan_param_store.h"
#include "iolib/calibration/colour_engine.h"
#include "iolib/calibration/colour_positioning_engine.h"
#include "iolib/calibration/delegating_engine.h"
#include "iolib/calibration/four_channel_engine.h"
#include "iolib/calibration/gray_engine.h"
#include "iolib/calibration/gray_positioning_engine.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/scan_engine_9831.h"
#include "iolib/transport/sti_transport.h"
#include "platform/paths.h"

namespace ostrel {
namespace {

std::unique_ptr<CalibrationEngine> makeCalibrationEngine(CalibrationVariant variant,
                                                         DeviceContext context) {
  switch (variant) {
    case CalibrationVariant::Colour:
      return std::make_unique<ColourEngine>(context);
    case CalibrationVariant::ColourPositioning:
      return std::make_unique<ColourPositioningEngine>(context);
    case CalibrationVariant::GrayPositioning:
      return std::make_unique<GrayPositioningEngine>(context);
    case CalibrationVariant::Gray:
      return std::make_unique<GrayEngine>(context);
    case CalibrationVariant::FourChannel:
      return std::make_unique<FourChannelEngine>(context);
    case CalibrationVariant::Delegating:
      return std::make_unique<DelegatingEngine>(context);
  }
  return nullptr;
}

// Windows directory, "twain_32", the folder name, each joined with the platform's separator,
// and a closing separator so that file names can be appended directly.
std::string makeDataFolder(const char* folder) {
  const std::string twain = platform::joinPath(platform::windowsDirectory(), "twain_32");
  const std::string modelFolder = platform::joinPath(twain, folder);
  // The installer's job on Windows; a fresh system has no folder yet, and calibration results
  // must have somewhere to go.
  platform::createDirectories(modelFolder);
  const std::string probe = platform::joinPath("a", "b");
  const char separator = probe.size() == 3 ? probe[1] : '/';
  return modelFolder + separator;
}

}  // namespace

ScannerModel::ScannerModel(const ModelRow& row, DeviceContext context)
    : row_(row), context_(context) {
  // Base defaults are the member initialisers; the row's values follow.
  productId_ = row.productId;
  vendorId_ = row.vendorId;
  rotateFlag_ = row.rotateFlag;
  timingFactor_ = row.timingFactor;
  fastStepSize_ = row.fastStepSize;
  calibrationMode_ = row.calibrationMode;
  linePeriodCap_ = row.linePeriodCap;
  vendorText_ = modelVendorText(row);
  productText_ = modelProductText(row);
  dataFolder_ = makeDataFolder(row.folder);

  // Published before the components are built, so that their constructors can read the
  // model's values; each component is published before the next one is built because later
  // constructors use the earlier ones.
  DeviceGraph& g = context_.graph;
  g.model = this;

  resolutionTable_ = makeResolutionTable(row.resolutionTable);
  g.resolutionTable = resolutionTable_.get();

  calibrationEngine_ = makeCalibrationEngine(row.calibrationEngine, context_);
  g.calibrationEngine = calibrationEngine_.get();

  if (row.controller == ControllerFamily::Alternate) {
    alternate_ = std::make_unique<zt::Z8Family>(context_);
    transport_ = std::make_unique<ZtTransport>(*alternate_);
  } else {
    transport_ = std::make_unique<StiTransport>(vendorText_, productText_, &g);
  }
  g.transport = transport_.get();

  scanParamStore_ = std::make_unique<ScanParamStore>();
  g.scanParamStore = scanParamStore_.get();

  if (row.controller == ControllerFamily::Alternate) {
    scanEngine_ = std::make_unique<ScanEngineZ8>(*alternate_);
  } else {
    scanEngine_ = std::make_unique<ScanEngine9831>(context_, timingFactor_, fastStepSize_);
  }
  g.scanEngine = scanEngine_.get();
}

ScannerModel::~ScannerModel() {
  // The scan engine parks the controller through the transport, so it goes first; the
  // transport closes the device before the tables it was programmed from go.
  DeviceGraph& g = context_.graph;
  scanEngine_.reset();
  g.scanEngine = nullptr;
  scanParamStore_.reset();
  g.scanParamStore = nullptr;
  transport_.reset();
  g.transport = nullptr;
  calibrationEngine_.reset();
  g.calibrationEngine = nullptr;
  resolutionTable_.reset();
  g.resolutionTable = nullptr;
}

uint16_t ScannerModel::productId() const { return productId_; }
uint16_t ScannerModel::vendorId() const { return vendorId_; }
int16_t ScannerModel::rotateFlag() const { return rotateFlag_; }
void ScannerModel::setRotateFlag(int16_t value) { rotateFlag_ = value; }
int16_t ScannerModel::paperSensorPolarity() const { return paperSensorPolarity_; }
int32_t ScannerModel::timingFactor() const { return timingFactor_; }
int32_t ScannerModel::maxLinePeriod() const { return maxLinePeriod_; }
int32_t ScannerModel::linePeriodCap() const { return linePeriodCap_; }
int32_t ScannerModel::fastStepSize() const { return fastStepSize_; }
const std::string& ScannerModel::dataFolder() const { return dataFolder_; }
const std::u16string& ScannerModel::vendorText() const { return vendorText_; }
const std::u16string& ScannerModel::productText() const { return productText_; }
int32_t ScannerModel::calibrationResolutionMode() const { return calibrationMode_; }

}  // namespace ostrel
