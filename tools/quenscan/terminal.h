// Terminal facts and the progress bar on stderr.
#pragma once

#include <cstdint>

namespace quenscan {

[[nodiscard]] bool stdinIsTerminal();
[[nodiscard]] bool stderrIsTerminal();

// Draws "[#####     ]  42%" on stderr when it is a terminal; does nothing otherwise. A total
// of 0 means the size of what is done is unknown: the bar then only shows activity.
class ProgressBar {
 public:
  void show(uint32_t done, uint32_t total);
  void finish();

 private:
  int lastPercent_ = -1;
  bool drawn_ = false;
  int pulse_ = 0;
};

}  // namespace quenscan
