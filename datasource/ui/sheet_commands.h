// The commands a page gives its property sheet (its parent window).
#pragma once

namespace dunmere {

inline constexpr int kCommandOk = 1;
inline constexpr int kCommandCancel = 2;

class SheetCommands {
 public:
  virtual ~SheetCommands() = default;
  // Handled before the call returns.
  virtual void sendCommand(int command) = 0;
  // Queued; handled by the sheet's message loop after the current handler.
  virtual void postCommand(int command) = 0;
  // While paused, the sheet's timer feeds no paper in: the Scan button pauses it while it checks
  // the paper itself. A sheet without a paper timer ignores it.
  virtual void pausePaperPolling(bool /*paused*/) {}
};

}  // namespace dunmere
