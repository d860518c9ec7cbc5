// The owner of everything a loaded I/O library holds: the device backends, the device graph
// of the chosen model (descriptor, device facade, trace sink) and the scan state. One instance
// per loaded library, reached through instance(): the flat C interface has no object to carry,
// so the IO_ exports reach it through their one accessor; a component built without a graph
// gets its device backends from it; tests that drive the exports reset its graph directly.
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

  // IO_HasScanner: with a graph, re-opens the scanner connection and returns its result (the
  // key is not looked at). A key "KEY@DEVICE" selects the model KEY and only the device of that
  // internal name (two scanners of one model are told apart so). Without one, builds the graph
  // of the key's model, asks the transport whether the scanner answers, creates the device
  // facade (whatever the answer) and returns the answer; an unknown or null key builds nothing
  // and returns 0.
  int32_t hasScanner(const char* modelKey);
  // Installs a trace sink (tests). The next hasScanner that builds a graph replaces it by the
  // one QUEN_TRACE asks for, or by none.
  void installTraceSink(std::unique_ptr<ScanTrace> sink);
  // Deletes the facade, then the model (which deletes its components), then the trace sink,
  // clears every pointer and resets the scan state. Runs at library unload; tests call it to
  // start from an empty graph.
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
