// The owner of everything a loaded I/O library holds: the device backends, the device graph
// of the chosen model (descriptor, device facade, trace sink) and the scan state. One instance
// per loaded library, reached through instance() alone; the IO_ exports and the parts not yet
// handed a DeviceContext go through it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "iolib/api/device_graph.h"

namespace ostrel {

class DeviceBackends;
class VirtualScannerModule;

class OstrelLibrary final : public DeviceBackendsSource {
 public:
  // Created on the first call, never during static initialisation; destroyed when the library
  // is unloaded (or the process ends), before the virtual scanner it may hold devices of.
  [[nodiscard]] static OstrelLibrary& instance();

  OstrelLibrary(const OstrelLibrary&) = delete;
  OstrelLibrary& operator=(const OstrelLibrary&) = delete;

  [[nodiscard]] DeviceGraph& graph() { return graph_; }
  [[nodiscard]] ScanState& scanState() { return scanState_; }
  [[nodiscard]] DeviceContext context() { return {graph_, scanState_}; }
  [[nodiscard]] ScannerDevice* device() { return graph_.device; }

  // See ostrel::hasScanner.
  int32_t hasScanner(const char* modelKey);
  void installTraceSink(std::unique_ptr<ScanTrace> sink);
  // Deletes the facade, then the model (which deletes its components), then the trace sink,
  // clears every pointer and resets the scan state.
  void tearDownGraph();

  // Creates and registers the device backends unless they exist; safe from any thread.
  void ensureDeviceBackends() override;

 private:
  OstrelLibrary();
  ~OstrelLibrary();

  int32_t openOrBuild(const char* modelKey);
  void setTraceSink(std::unique_ptr<ScanTrace> sink);
  void releaseGraph();

  // Only when the virtual scanner is asked for; first built, last gone.
  std::unique_ptr<VirtualScannerModule> virtualScanner_;
  DeviceGraph graph_;
  ScanState scanState_;
  std::unique_ptr<ScannerModel> model_;
  std::unique_ptr<ScannerDevice> device_;
  std::unique_ptr<ScanTrace> traceSink_;  // only when QUEN_TRACE (or a test) asks for one
  std::mutex backendsLock_;
  std::unique_ptr<DeviceBackends> backends_;
};

}  // namespace ostrel
