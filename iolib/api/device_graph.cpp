// The process-wide graph, its owner for the library's lifetime, and the graph construction
// behind IO_HasScanner.
#include "iolib/api/device_graph.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/engine/scanner_device.h"
#include "iolib/transport/usb_transport.h"

namespace ostrel {
namespace {

// Defined before the owner so that they outlive its teardown at unload.
constinit DeviceGraph gGraph;
constinit ScanState gScanState;

// Owns the model descriptor, the device facade and the trace sink for the library's lifetime:
// created empty at load, it tears the graph down at unload.
class GraphOwner {
 public:
  GraphOwner() {
    gGraph.model = nullptr;
    gGraph.device = nullptr;
    gGraph.traceSink = nullptr;
  }
  ~GraphOwner() { tearDown(); }
  GraphOwner(const GraphOwner&) = delete;
  GraphOwner& operator=(const GraphOwner&) = delete;

  void setModel(std::unique_ptr<ScannerModel> model) {
    model_ = std::move(model);
    gGraph.model = model_.get();
  }
  void setDevice(std::unique_ptr<ScannerDevice> device) {
    device_ = std::move(device);
    gGraph.device = device_.get();
  }
  void setTraceSink(std::unique_ptr<ScanTrace> sink) {
    traceSink_ = std::move(sink);
    gGraph.traceSink = traceSink_.get();
  }
  void dropTraceSink() {
    traceSink_.reset();
    gGraph.traceSink = nullptr;
  }

  // The facade parks the controller through the model's components, so it goes first.
  void tearDown() {
    device_.reset();
    gGraph.device = nullptr;
    model_.reset();
    gGraph.model = nullptr;
    dropTraceSink();
  }

 private:
  std::unique_ptr<ScannerModel> model_;
  std::unique_ptr<ScannerDevice> device_;
  std::unique_ptr<ScanTrace> traceSink_;  // only when QUEN_TRACE asks for one
};

GraphOwner gOwner;

void tearDownAtUnload() { gOwner.tearDown(); }

// The graph holds devices of the device layer, whose backends are function-local statics
// created while the first graph is built, after the owner. Static objects are destroyed in the
// reverse order of their creation, so the owner's own destructor would run after those
// backends are gone. An unload handler registered once the first graph exists runs before
// them, whether the library is unloaded or the process ends.
void registerUnloadTeardown() {
  static const bool registered = std::atexit(tearDownAtUnload) == 0;
  (void)registered;
}

}  // namespace

DeviceGraph& graph() { return gGraph; }
ScanState& scanState() { return gScanState; }

namespace {

int32_t openOrBuild(const char* modelKey) {
  if (gGraph.model) {
    return gGraph.transport ? gGraph.transport->Open() : 0;
  }
  // No sink unless the user asks for one with QUEN_TRACE.
  gOwner.setTraceSink(traceSinkFromEnvironment());
  if (!modelKey) return 0;
  const ModelRow* row = findModelRow(modelKey);
  if (!row) return 0;
  gOwner.setModel(std::make_unique<ScannerModel>(*row));
  registerUnloadTeardown();
  const int32_t connected = gGraph.transport ? gGraph.transport->IsConnected() : 0;
  gOwner.setDevice(std::make_unique<ScannerDevice>());
  gScanState.upscaleFactor = 1;
  return connected;
}

}  // namespace

int32_t hasScanner(const char* modelKey) {
  try {
    return openOrBuild(modelKey);
  } catch (...) {
    // Out of memory half way: a component that was built is gone again, so nothing of the
    // graph may stay published. A later call starts afresh.
    if (gGraph.model && gGraph.device) return 0;  // the re-open of a complete graph failed
    gOwner.tearDown();
    gGraph = DeviceGraph{};
    return 0;
  }
}

void installTraceSink(std::unique_ptr<ScanTrace> sink) { gOwner.setTraceSink(std::move(sink)); }

void tearDownGraph() {
  gOwner.tearDown();
  gScanState = ScanState{};
}

}  // namespace ostrel
