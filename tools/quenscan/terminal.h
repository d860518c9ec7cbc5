// Terminal facts and the progress bar on stderr.
#pragma once

#include <cstdint>

namespace quenscan {

[[nodiscard]] bool stdinIsTerminal();
[[nodiscard]] bool stderrIsTerminal();
[[nodiscard]] bool stdoutIsTerminal();

// Who answers the driver's message boxes. While the control panel is shown on a display the
// boxes are windows beside it; otherwise a person at the terminal answers a prompt; with
// neither, each box is printed and answered with Cancel so that nothing waits for nobody. An
// answer the caller's environment already names (QUEN_MESSAGEBOX_ANSWER) is left as it is.
// True when a person answers the boxes.
bool arrangeMessageBoxAnswers(bool panelShown);

// Draws "[#####     ]  42%" on stderr when it is a terminal; does nothing otherwise (unless
// told to show it always). A total
// of 0 means the size of what is done is unknown: the bar then only shows activity.
class ProgressBar {
 public:
  // Shown also when stderr is not a terminal (-p): as a line for every tenth of the page.
  void showAlways() { always_ = true; }
  void show(uint32_t done, uint32_t total);
  void finish();

 private:
  int lastPercent_ = -1;
  bool drawn_ = false;
  int pulse_ = 0;
  bool always_ = false;
};

}  // namespace quenscan
