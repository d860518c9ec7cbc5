// The calibration engine of the alternate controller: the scan engine calibrates itself.
#include "iolib/calibration/delegating_engine.h"

#include "iolib/api/device_graph.h"
#include "iolib/engine/scan_engine.h"

namespace ostrel {

DelegatingEngine::DelegatingEngine(DeviceContext context) : CalibrationEngine(context) {}
DelegatingEngine::~DelegatingEngine() = default;

int32_t DelegatingEngine::Calibrate() {
  ScanEngine* engine = context_.graph.scanEngine;
  return engine ? engine->EngineCalibrate() : 0;
}

CalibrationVerdict DelegatingEngine::checkStoredCalibration() const {
  const ScanEngine* engine = context_.graph.scanEngine;
  if (!engine) return {CalibrationState::Missing, "no scanner model"};
  return engine->storedCalibration();
}

}  // namespace ostrel
