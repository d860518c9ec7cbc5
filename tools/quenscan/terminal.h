// Terminal facts and the progress bar on stderr.
#pragma once

#include <cstdint>

namespace quenscan {

[[nodiscard]] bool stdinIsTerminal();
[[nodiscard]] bool stderrIsTerminal();

// Draws "[#####     ]  42%" on stderr when it is a terminal; does nothing otherwise.
class ProgressBar {
 public:
  void show(uint32_t done, uint32_t total);
  void finish();

 private:
  int lastPercent_ = -1;
  bool drawn_ = false;
};

}  // namespace quenscan
