// The device object graph: one pointer per component, written while the model descriptor
// builds the graph and read by every component that needs another one. The library's owner
// object (OstrelLibrary) holds the one graph and scan state of a loaded library.
#pragma once

#include <cstdint>
#include <string>

#include "iolib/engine/register_image.h"

namespace ostrel {

class ScannerModel;
class ResolutionTable;
class CalibrationEngine;
class UsbTransport;
class ScanParamStore;
class ScanEngine;
class ScannerDevice;
class ScanTrace;

// The receiver of a self-driven scan's blocks: a movable global memory handle (not locked)
// with the block's lines, the number of valid lines, and the constant 1. Result ignored.
using ScanCallback = int32_t (*)(void* blockHandle, int32_t lines, int32_t one);

// What makes the device backends of the library that owns a graph exist (the library owner):
// a transport asks it before it lists or opens devices.
class DeviceBackendsSource {
 public:
  virtual void ensureDeviceBackends() = 0;

 protected:
  ~DeviceBackendsSource() = default;
};

// Borrowed pointers; ownership stays with the library owner (model, facade, trace sink) and
// with the model descriptor (its components). Null until built.
struct DeviceGraph {
  ScannerModel* model = nullptr;
  ResolutionTable* resolutionTable = nullptr;
  CalibrationEngine* calibrationEngine = nullptr;
  UsbTransport* transport = nullptr;
  ScanParamStore* scanParamStore = nullptr;
  ScanEngine* scanEngine = nullptr;
  ScannerDevice* device = nullptr;
  // Installed only when the user asks for it (QUEN_TRACE); every trace call checks it first.
  ScanTrace* traceSink = nullptr;
  // The owner of the graph, set for the graph's whole life; null in a graph built on its own.
  DeviceBackendsSource* backends = nullptr;
  // The one device the transport may open (its internal name, "usb:001:004"), from a model key
  // of the form "KEY@DEVICE"; empty: the first device of the model.
  std::string wantedDevice;
};

// Scan state shared by the facade, the scan engine and calibration.
struct ScanState {
  uint16_t scanResolution = 0;  // dpi at which the controller scans the current page
  uint16_t upscaleFactor = 1;   // requested resolution / scan resolution
  int32_t running = 0;          // 1 while a self-driven scan may go on
  ScanCallback callback = nullptr;
  // Handle of the alternate controller's opened pipe: 0 until its transport runs, -1 when
  // that transport could not open the device.
  intptr_t deviceHandleMarker = 0;
  // What the register-programmed controller's registers were last set to (or are about to be
  // sent as); scan programming and calibration both build on it.
  RegisterImage registers;
};

inline constexpr intptr_t kInvalidDeviceHandle = -1;

// What a component reaches the others through: the graph and scan state of the library that
// owns it. Handed to the components when they are built; both outlive every component.
struct DeviceContext {
  DeviceGraph& graph;
  ScanState& scanState;
};

}  // namespace ostrel
