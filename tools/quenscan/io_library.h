// Direct use of the scanner I/O library for the jobs that need no TWAIN session: listing
// scanners, calibrating, cleaning.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {
class DynamicLibrary;
}

namespace quenscan {

// One scanner as the I/O library's device backends list it.
struct ListedDevice {
  std::string vendor;
  std::string product;
  std::string internalName;
  // The model keys that drive it: one, or several where models share its ID pair and its
  // texts do not tell them apart.
  std::vector<std::string> models;
};

// Loads the library (without selecting a model) and asks it for its device list. False with a
// reason when the library cannot be loaded or cannot list.
bool listDevices(const std::string& path, std::vector<ListedDevice>& devices, std::string& error);

class IoLibrary {
 public:
  // Loads the library and selects the model; nullptr with a reason when it cannot be loaded.
  static std::unique_ptr<IoLibrary> open(const std::string& path, const std::string& modelKey,
                                         std::string& error);
  ~IoLibrary();

  [[nodiscard]] bool scannerAnswers() const { return scannerAnswers_; }
  // IO_GetDeviceProblem: the code (OSTREL_PROBLEM_*) and the library's message; a library
  // without the entry answers "not found" with no message.
  [[nodiscard]] int problem(std::string& message);
  [[nodiscard]] bool calibrationNeeded();
  // IO_CalibrateScanner's answer: 1 calibrated, 0 the card did not measure as the calibration
  // card, -1 scanner failed or gone, -2 busy, -3 files not written, -4 card jammed.
  [[nodiscard]] int calibrate();
  [[nodiscard]] bool clean();
  [[nodiscard]] int paperState();  // 1 paper, 0 none, 3 status unreadable

 private:
  IoLibrary() = default;
  std::unique_ptr<platform::DynamicLibrary> library_;
  bool scannerAnswers_ = false;
};

}  // namespace quenscan
