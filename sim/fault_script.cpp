// Fault bookkeeping.
#include "sim/fault_script.h"

namespace sim {

// Fires the first scheduled fault of a kind whose index has been reached, and marks its use.
// lastFired_ points into faults_, so read it before the next add() or clear().
bool FaultScript::consume(FaultKind kind, uint64_t transferIndex) {
  for (Entry& entry : faults_) {
    if (entry.fault.kind != kind || transferIndex < entry.fault.at) continue;
    if (entry.fault.times != 0 && entry.used >= entry.fault.times) continue;
    ++entry.used;
    lastFired_ = &entry.fault;
    return true;
  }
  return false;
}

bool FaultScript::due(FaultKind kind, uint64_t index) {
  for (Entry& entry : faults_) {
    // Unlike consume(), this ignores times: each entry fires once.
    if (entry.fault.kind != kind || index < entry.fault.at || entry.used > 0) continue;
    entry.used = 1;
    lastFired_ = &entry.fault;
    return true;
  }
  return false;
}

}  // namespace sim
