// What stands between the user and the scanner, told in the user's terms: the problem the last
// device operation met (the transport's fault), with the device it concerns and, where the
// user can mend it, how.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

class UsbTransport;
class ScannerModel;

struct DeviceProblem {
  int32_t code = 0;  // OSTREL_PROBLEM_*
  std::string message;
};

// The problem of a graph's transport, or "not found" when there is none; the model names the
// device when the transport has no device name.
[[nodiscard]] DeviceProblem describeDeviceProblem(const UsbTransport* transport,
                                                  const ScannerModel* model);

}  // namespace ostrel
