// The faults scheduled on the virtual scanner and the bookkeeping of which have fired.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/fault.h"

namespace sim {

class FaultScript {
 public:
  void add(const Fault& fault) { faults_.push_back({fault, 0}); }
  void clear() { faults_.clear(); }
  // A counted fault of this kind that is due at this transfer: uses one of its times and returns
  // true.
  bool consume(FaultKind kind, uint64_t transferIndex);
  // Whether a fault of this kind is due (transfer or line index reached); a once-only fault is
  // used up by returning true.
  bool due(FaultKind kind, uint64_t index);
  // The sheet of the SecondSheetAtLine fault that due() just fired (may be null).
  [[nodiscard]] const Fault* lastFired() const { return lastFired_; }

 private:
  struct Entry {
    Fault fault;
    uint32_t used;
  };
  std::vector<Entry> faults_;
  const Fault* lastFired_ = nullptr;
};

}  // namespace sim
