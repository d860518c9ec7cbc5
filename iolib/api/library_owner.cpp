// The library owner: its lifetime, the graph construction behind IO_HasScanner and the
// teardown order at unload.
#include "iolib/api/library_owner.h"

#include <string_view>
#include <utility>

#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/engine/scanner_device.h"
#include "iolib/transport/device_backends.h"
#include "iolib/transport/usb_transport.h"
#include "iolib/transport/virtual_scanner_module.h"

namespace ostrel {

OstrelLibrary& OstrelLibrary::instance() {
  // A function-local object: built on first use, and destroyed with the module's other static
  // objects in the reverse order of their construction.
  static OstrelLibrary library;
  return library;
}

// Opened devices of the graph may belong to the virtual scanner's backends, process-wide
// objects of their own. Opened here, before this object is complete, they outlive it: the
// graph is always gone first.
OstrelLibrary::OstrelLibrary() : virtualScanner_(VirtualScannerModule::openIfEnabled()) {
  graph_.backends = this;
}

// The graph holds devices of the backends and the facade parks the controller through them,
// so the graph goes first, and the virtual scanner's module last.
OstrelLibrary::~OstrelLibrary() {
  releaseGraph();
  backends_.reset();
  virtualScanner_.reset();
}

void OstrelLibrary::setTraceSink(std::unique_ptr<ScanTrace> sink) {
  traceSink_ = std::move(sink);
  graph_.traceSink = traceSink_.get();
}

// The facade parks the controller through the model's components, so it goes first.
void OstrelLibrary::releaseGraph() {
  device_.reset();
  graph_.device = nullptr;
  model_.reset();
  graph_.model = nullptr;
  setTraceSink(nullptr);
}

int32_t OstrelLibrary::openOrBuild(const char* modelKey) {
  if (graph_.model) {
    return graph_.transport ? graph_.transport->Open() : 0;
  }
  // No sink unless the user asks for one with QUEN_TRACE.
  setTraceSink(traceSinkFromEnvironment());
  if (!modelKey) return 0;
  const std::string_view key(modelKey);
  const std::size_t at = key.find('@');
  const ModelRow* row = findModelRow(key.substr(0, at));
  if (!row) return 0;
  graph_.wantedDevice =
      at == std::string_view::npos ? std::string() : std::string(key.substr(at + 1));
  model_ = std::make_unique<ScannerModel>(*row, context());
  graph_.model = model_.get();
  const int32_t connected = graph_.transport ? graph_.transport->IsConnected() : 0;
  device_ = std::make_unique<ScannerDevice>(context());
  graph_.device = device_.get();
  scanState_.upscaleFactor = 1;
  return connected;
}

int32_t OstrelLibrary::hasScanner(const char* modelKey) {
  try {
    return openOrBuild(modelKey);
  } catch (...) {
    // Out of memory half way: a component that was built is gone again, so nothing of the
    // graph may stay published. A later call starts afresh.
    if (graph_.model && graph_.device) return 0;  // the re-open of a complete graph failed
    releaseGraph();
    graph_ = DeviceGraph{};
    graph_.backends = this;
    return 0;
  }
}

void OstrelLibrary::installTraceSink(std::unique_ptr<ScanTrace> sink) {
  setTraceSink(std::move(sink));
}

void OstrelLibrary::tearDownGraph() {
  releaseGraph();
  scanState_ = ScanState{};
}

void OstrelLibrary::ensureDeviceBackends() {
  std::lock_guard lock(backendsLock_);
  if (!backends_) backends_ = std::make_unique<DeviceBackends>(virtualScanner_.get());
}

void ensureDeviceBackends(const DeviceGraph* graph) {
  if (graph && graph->backends) {
    graph->backends->ensureDeviceBackends();
  } else {
    OstrelLibrary::instance().ensureDeviceBackends();
  }
}

}  // namespace ostrel
