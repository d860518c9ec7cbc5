// The integer reading of a profile value, the same on every backend.
#include "platform/profile.h"

#include <climits>
#include <cstdint>

namespace platform {

int profileIntegerValue(std::string_view text, int defaultValue) {
  // The system's integer read cannot tell an empty value from a missing key.
  if (text.empty()) return defaultValue;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Saturates instead of wrapping on absurdly long numbers.
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > static_cast<int64_t>(INT_MAX) + 1)
      magnitude = static_cast<int64_t>(INT_MAX) + 1;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  if (result > INT_MAX) return INT_MAX;
  return static_cast<int>(result);
}

}  // namespace platform
