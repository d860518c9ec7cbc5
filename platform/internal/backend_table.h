// The list behind a device registry: the backends the driving library registered, in order. A
// fixed table rather than a container: it owns no memory, so nothing of it outlives an unloaded
// library, and it stays usable while other static objects are destroyed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace platform::internal {

template <typename Backend>
class BackendTable {
 public:
  static constexpr std::size_t kMaxBackends = 8;

  // False when the table is full or the backend is null; adding one twice keeps one entry.
  bool add(Backend* backend) {
    if (!backend || count_ == kMaxBackends) return false;
    if (std::find(begin(), end(), backend) != end()) return true;
    backends_[count_++] = backend;
    return true;
  }
  void remove(Backend* backend) {
    const auto found = std::find(begin(), end(), backend);
    if (found == end()) return;
    std::copy(found + 1, end(), found);
    backends_[--count_] = nullptr;
  }
  // A test's replacement, while set, stands for every registered backend.
  void overrideForTesting(Backend* backend) { testOverride_ = backend; }
  [[nodiscard]] std::vector<Backend*> list() const {
    if (testOverride_) return {testOverride_};
    return {begin(), end()};
  }

 private:
  [[nodiscard]] Backend* const* begin() const { return backends_.data(); }
  [[nodiscard]] Backend* const* end() const { return backends_.data() + count_; }
  Backend** begin() { return backends_.data(); }
  Backend** end() { return backends_.data() + count_; }

  std::array<Backend*, kMaxBackends> backends_{};
  std::size_t count_ = 0;
  Backend* testOverride_ = nullptr;
};

}  // namespace platform::internal
